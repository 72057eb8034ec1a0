// FakeCredentials: an in-memory credential store for tests, in the order credentials
// were first written (as a store lists them), with failures injected per operation and
// a count of calls. Thread-safe: the account's threads and the test share it.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/credentials.h"

namespace cutloom::testing {

class FakeCredentials : public platform::CredentialBackend {
 public:
  platform::CredentialResult<std::optional<platform::RawCredential>> read(
      std::string_view target) override;
  platform::CredentialResult<void> write(std::string_view target, std::string_view blob,
                                         const std::optional<std::u16string>& comment) override;
  platform::CredentialResult<void> remove(std::string_view target) override;
  platform::CredentialResult<std::vector<platform::RawCredential>> list(
      std::string_view prefix) override;

  // Operations ("read", "write", "remove", "list") that fail with code 5.
  void fail_on(const std::string& operation, bool failing = true);
  // A write whose target begins with this fails (e.g. only the queue).
  void fail_writes_under(std::string prefix);
  void put(const std::string& target, std::string blob,
           std::optional<std::u16string> comment = std::nullopt);
  std::optional<platform::RawCredential> get(const std::string& target) const;
  std::vector<std::string> targets() const;
  std::size_t calls(const std::string& operation) const;
  // While hung, every operation waits (a store that does not answer).
  void hang(bool hung);

 private:
  bool failing(const std::string& operation);
  void wait_while_hung(std::unique_lock<std::mutex>& lock);
  mutable std::mutex mutex_;
  std::condition_variable unhung_;
  bool hung_ = false;
  std::vector<platform::RawCredential> items_;
  std::set<std::string> failing_;
  std::optional<std::string> failing_prefix_;
  std::map<std::string, std::size_t> calls_;
};

}  // namespace cutloom::testing
