// The three requests the account link makes of SITE (pairing, profile, revocation), the
// mapping of every answer to a result or to the user's message, and the profile fetch
// that also completes a pairing and keeps the stored credential in step with the site.
//
// Requests run on the calling thread without any lock; a fetch takes the account's
// pending lock only to compare its token with the one in use and apply its outcome, so
// an answer for a token that was replaced meanwhile is dropped ("superseded"). Callers
// run these on threads that may block (the blocking pool, the account's own threads).
#pragma once

#include <string>
#include <string_view>

#include "account/account.h"
#include "account/records.h"
#include "common/result.h"
#include "net/http_client.h"

namespace cutloom::account {

inline constexpr std::string_view kSiteUnreachable =
    "Не удалось связаться с Cutloom. Попробуйте ещё раз.";
inline constexpr std::string_view kSiteNotReady = "На сайте ещё недоступно подключение Desktop.";
inline constexpr std::string_view kTooManyAttempts =
    "Слишком много попыток. Попробуйте через несколько минут.";
inline constexpr std::string_view kSiteBusy =
    "Сайт временно не может обновить профиль. Попробуйте ещё раз.";
inline constexpr std::string_view kProfileUnknown = "Сайт вернул профиль в неизвестном формате.";
inline constexpr std::string_view kPairingInvalid = "Сайт вернул некорректный код подключения.";

inline constexpr std::string_view kPairPath = "/api/desktop/pair";
inline constexpr std::string_view kProfilePath = "/api/desktop/profile";

// POST SITE/api/desktop/pair and its checks: a pairing with a token and an expiresIn of
// 1 to 600, or the message.
Result<Pairing> request_pairing(const net::HttpClient& client);

// GET SITE/api/desktop/profile for the token, applied under the pending lock. A raised
// `cancel` drops the fetch without applying anything (the result is then a failure).
Result<AccountStatus> fetch_site_profile(Account& account, const std::string& token,
                                         const net::CancelFlag* cancel = nullptr);

// DELETE SITE/api/desktop/profile for the token: true only for 204.
bool request_revocation(const net::HttpClient& client, const std::string& token);

// Starts the start-up profile fetch on a thread of the account's and gives its state, or
// null when the system refused the thread.
std::shared_ptr<TaskState<RefreshEnd>> spawn_refresh_profile_task(Account& account,
                                                                  std::string token);

}  // namespace cutloom::account
