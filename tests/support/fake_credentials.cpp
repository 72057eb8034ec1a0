/*
 * Keeps credentials in a vector under one mutex and answers the backend calls from it. The four
 * backend operations open the same way: take the lock, wait while the store is hung, then count
 * the call and check for an injected failure, so a failing call leaves the items as they were. The
 * inspection methods get, targets and calls skip both the wait and the count, so a test can look
 * at the store even while it hangs.
 */
#include "support/fake_credentials.h"

#include <algorithm>

namespace cutloom::testing {

namespace {
platform::CredentialError access_denied() { return {5, "Access is denied."}; }
}  // namespace

// The caller must hold mutex_ through `lock`. The wait gives it up while blocked, which lets
// hang(false) get in, and holds it again on return.
void FakeCredentials::wait_while_hung(std::unique_lock<std::mutex>& lock) {
  unhung_.wait(lock, [this] { return !hung_; });
}

void FakeCredentials::hang(bool hung) {
  {
    std::lock_guard lock(mutex_);
    hung_ = hung;
  }
  unhung_.notify_all();
}

// Counts before it looks for a failure, so calls() includes failed calls. Needs mutex_ held.
bool FakeCredentials::failing(const std::string& operation) {
  ++calls_[operation];
  return failing_.contains(operation);
}

platform::CredentialResult<std::optional<platform::RawCredential>> FakeCredentials::read(
    std::string_view target) {
  std::unique_lock lock(mutex_);
  wait_while_hung(lock);
  if (failing("read")) return std::unexpected(access_denied());
  for (const auto& item : items_) {
    if (item.target == target) return std::optional<platform::RawCredential>(item);
  }
  // A missing target is a success with nothing in it, not an error.
  return std::optional<platform::RawCredential>();
}

platform::CredentialResult<void> FakeCredentials::write(
    std::string_view target, std::string_view blob, const std::optional<std::u16string>& comment) {
  std::unique_lock lock(mutex_);
  wait_while_hung(lock);
  // failing("write") stands first so that a write refused by its prefix is still counted.
  if (failing("write") || (failing_prefix_ && target.starts_with(*failing_prefix_))) {
    return std::unexpected(access_denied());
  }
  for (auto& item : items_) {
    if (item.target == target) {
      // Replaced in place, so a rewritten credential keeps its position; a write without a comment
      // clears the old one.
      item.blob = std::string(blob);
      item.comment = comment;
      return {};
    }
  }
  items_.push_back({std::string(target), std::string(blob), comment});
  return {};
}

platform::CredentialResult<void> FakeCredentials::remove(std::string_view target) {
  std::unique_lock lock(mutex_);
  wait_while_hung(lock);
  if (failing("remove")) return std::unexpected(access_denied());
  std::erase_if(items_, [&](const auto& item) { return item.target == target; });
  return {};
}

platform::CredentialResult<std::vector<platform::RawCredential>> FakeCredentials::list(
    std::string_view prefix) {
  std::unique_lock lock(mutex_);
  wait_while_hung(lock);
  if (failing("list")) return std::unexpected(access_denied());
  std::vector<platform::RawCredential> found;
  for (const auto& item : items_) {
    if (item.target.starts_with(prefix)) found.push_back(item);
  }
  return found;
}

void FakeCredentials::fail_on(const std::string& operation, bool on) {
  std::lock_guard lock(mutex_);
  if (on) {
    failing_.insert(operation);
  } else {
    failing_.erase(operation);
  }
}

void FakeCredentials::fail_writes_under(std::string prefix) {
  std::lock_guard lock(mutex_);
  failing_prefix_ = std::move(prefix);
}

void FakeCredentials::put(const std::string& target, std::string blob,
                          std::optional<std::u16string> comment) {
  (void)write(target, blob, comment);
}

std::optional<platform::RawCredential> FakeCredentials::get(const std::string& target) const {
  std::lock_guard lock(mutex_);
  for (const auto& item : items_) {
    if (item.target == target) return item;
  }
  return std::nullopt;
}

std::vector<std::string> FakeCredentials::targets() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& item : items_) names.push_back(item.target);
  return names;
}

std::size_t FakeCredentials::calls(const std::string& operation) const {
  std::lock_guard lock(mutex_);
  auto found = calls_.find(operation);
  return found == calls_.end() ? 0 : found->second;
}

}  // namespace cutloom::testing
