/*
 * Builds the site requests and turns each answer into a result or a message for the user. The
 * profile fetch works in two stages: it first reduces the HTTP answer to an outcome without
 * holding a lock, then takes the pending lock, checks that its token is still the one in use, and
 * applies the outcome to the pending pairing or the credential store. That order keeps the network
 * wait out of the lock and lets a late answer be discarded. The start-up task runs the same fetch
 * on an account thread and passes the end on through a shared task state.
 */
#include "account/site.h"

#include <mutex>

#include "config/app_config.h"
#include "json/text_reader.h"

namespace cutloom::account {

namespace {

// No separator is put between the two parts, so the slash must come with the path, as it does in
// kPairPath and kProfilePath.
std::string site_address(std::string_view path) {
  return std::string(config::kSite) + std::string(path);
}

net::Request site_request(net::Method method, std::string_view path) {
  net::Request request;
  request.method = method;
  request.url = site_address(path);
  return request;
}

net::Request bearer_request(net::Method method, const std::string& token) {
  net::Request request = site_request(method, kProfilePath);
  request.headers.push_back("Authorization: Bearer " + token);
  return request;
}

// The statuses both the pairing and the profile request name alike.
std::string status_message(long status) {
  // Whatever is not listed here falls through to the busy message: 500 does, and so does an
  // unexpected success such as 200 in answer to a pairing request.
  if (status == 404 || status == 405) return std::string(kSiteNotReady);
  if (status == 429) return std::string(kTooManyAttempts);
  return std::string(kSiteBusy);
}

// A 401 means the site has let the token go only when it says so: {"error":
// "invalid_session"}.
bool is_invalid_session(const std::optional<std::string>& body) {
  // A missing body, text that does not parse, a value that is not an object and an error that is
  // not a string all give false, so the caller keeps the credential.
  if (!body) return false;
  auto value = json::parse_json_text(*body);
  if (!value || !value->is_object()) return false;
  auto error = value->find("error");
  return error != value->end() && error->is_string() && *error == "invalid_session";
}

// What an answer means, decided before the pending lock is taken and acted on after it.
enum class Outcome { kSignedOut, kPending, kLinked };

}  // namespace

Result<Pairing> request_pairing(const net::HttpClient& client) {
  auto answer = client.send(site_request(net::Method::kPost, kPairPath));
  if (!answer) return fail(std::string(kSiteUnreachable));
  if (answer->status != 201) return fail(status_message(answer->status));
  if (!answer->body) return fail(std::string(kPairingInvalid));
  auto pairing = decode_pairing(*answer->body);
  // The decode check must come first because the rest dereferences the pairing. Both ends of the
  // range are accepted: 1 and 600 pass, 0 and 601 are refused.
  if (!pairing || !is_token(pairing->token) || pairing->code.expires_in < 1 ||
      pairing->code.expires_in > 600) {
    return fail(std::string(kPairingInvalid));
  }
  return pairing;
}

Result<AccountStatus> fetch_site_profile(Account& account, const std::string& token,
                                         const net::CancelFlag* cancel) {
  auto client = CUTLOOM_TRY(account.site_client());
  net::Request request = bearer_request(net::Method::kGet, token);
  request.cancel = cancel;
  auto answer = client->send(request);
  if (!answer) return fail(std::string(kSiteUnreachable));

  Outcome outcome = Outcome::kPending;
  // Filled only together with kLinked, which is why the linked path at the end may dereference it
  // without a check.
  std::optional<SiteProfile> profile;
  switch (answer->status) {
    case 200: {
      if (!answer->body) return fail(std::string(kProfileUnknown));
      auto decoded = decode_site_profile(*answer->body);
      if (!decoded) return fail(std::string(kProfileUnknown));
      profile = std::move(*decoded);
      outcome = Outcome::kLinked;
      break;
    }
    case 202:
      outcome = Outcome::kPending;
      break;
    case 401:
      // A 401 without the expected error body counts as a failed request; treating it as a
      // sign-out would delete a credential the site has not given up.
      if (!is_invalid_session(answer->body)) return fail(std::string(kSiteUnreachable));
      outcome = Outcome::kSignedOut;
      break;
    default:
      return fail(status_message(answer->status));
  }
  // Spares a cancelled fetch the wait for the lock.
  if (cancel != nullptr && cancel->raised()) return fail("cancelled");

  std::lock_guard lock(account.pending_lock());
  // Read under the lock and before any reset below, since it decides whether the outcome belongs
  // to the pending pairing or to the stored credential.
  const bool was_pending = account.pending().has_value();
  auto in_use = CUTLOOM_TRY(current_token(account));
  // Even a sign-out answer must not touch anything here: it speaks of the old token, while the
  // store or the pending pairing may already hold a new one.
  if (!in_use || *in_use != token) return AccountStatus{StatusSuperseded{}};
  // A fetch cancelled while it waited for the lock applies nothing either.
  if (cancel != nullptr && cancel->raised()) return fail("cancelled");

  switch (outcome) {
    case Outcome::kSignedOut:
      if (was_pending) {
        account.pending().reset();
      } else {
        CUTLOOM_TRY(account.store().delete_credential(account.main_target()));
      }
      return AccountStatus{StatusSignedOut{}};
    case Outcome::kPending:
      return AccountStatus{StatusPending{}};
    case Outcome::kLinked:
      break;
  }
  if (was_pending) {
    // The pending pairing is cleared only after the write succeeds; a failed write returns first,
    // so the pairing stays pending and a later fetch can complete it.
    CUTLOOM_TRY(account.store().write_credential(account.main_target(), token, profile->username));
    account.pending().reset();
  } else {
    auto stored = account.store().read_credential(account.main_target());
    // A failed read, an absent entry and a different name all count as not the same and lead to a
    // write.
    const bool same = stored && *stored && (*stored)->username == profile->username;
    if (!same) {
      // A name that cannot be rewritten now is rewritten by a later fetch.
      (void)account.store().write_credential(account.main_target(), token, profile->username);
    }
  }
  return AccountStatus{StatusLinked{std::move(*profile)}};
}

bool request_revocation(const net::HttpClient& client, const std::string& token) {
  auto answer = client.send(bearer_request(net::Method::kDelete, token));
  return answer && answer->status == 204;
}

std::shared_ptr<TaskState<RefreshEnd>> spawn_refresh_profile_task(Account& account,
                                                                  std::string token) {
  auto state = std::make_shared<TaskState<RefreshEnd>>();
  auto cancel = std::make_shared<net::CancelFlag>();
  // The cancel callback and the thread share ownership of the flag, so it outlives whichever of
  // them finishes first, and the raw pointer given to the fetch stays valid throughout.
  state->on_cancel([cancel] { cancel->raise(); });
  auto started = account.spawn([&account, state, cancel, token = std::move(token)] {
    RefreshEnd end;
    end.result = fetch_site_profile(account, token, cancel.get());
    if (cancel->raised()) end.abnormal = "the start-up profile fetch was cancelled";
    state->finish(std::move(end));
  });
  if (!started) return nullptr;
  return state;
}

}  // namespace cutloom::account
