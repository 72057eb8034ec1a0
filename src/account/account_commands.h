// The account commands of the main window's profile page: account_connection,
// account_begin, account_status, account_sign_out, account_open_browser, and the
// download page of the separate curve tool.
//
// Bodies are plain functions over the registered Account; the command table runs the
// account bodies on the blocking pool (they wait for the pending lock, the credential
// store and the site) and the download page on the event loop. Each account body
// checks the calling window first, before any lock is taken. The token never leaves
// these functions: no result, message or error line carries it. `window` is the calling
// window's label.
#pragma once

#include <functional>
#include <string_view>

#include "account/account.h"
#include "account/records.h"
#include "common/result.h"
#include "shell/app.h"

namespace cutloom::account {

// The refusal of a call from any window but the main one.
inline constexpr std::string_view kAccountWindowGuard =
    "Откройте настройки аккаунта в главном окне.";
inline constexpr std::string_view kSignOutFirst = "Сначала выйдите из подключённого аккаунта.";
inline constexpr std::string_view kPairingUnderWay = "Завершите или отмените текущее подключение.";
inline constexpr std::string_view kConnectPath = "/desktop/connect";
inline constexpr std::string_view kProfilePagePath = "/profile";
inline constexpr std::string_view kSlopeforgeDownloadPath =
    "/tools/slopeforge-2-0/Cutloom-Slopeforge2.0.exe";
// How long account_status may wait for the start-up fetch instead of asking again.
inline constexpr std::chrono::seconds kRefreshReuseWindow{15};

using AccountRef = std::reference_wrapper<Account>;

Result<AccountConnection> account_connection(std::string_view window, AccountRef account);
Result<ConnectCode> account_begin(std::string_view window, AccountRef account);
Result<AccountStatus> account_status(std::string_view window, AccountRef account);
Status account_sign_out(std::string_view window, AccountRef account);
Status account_open_browser(std::string_view window, std::reference_wrapper<shell::App> app,
                            bool profile);

// Opens the curve tool's download address on SITE through the shell; only the main
// window may ask.
Status open_slopeforge_download(std::string_view window, std::reference_wrapper<shell::App> app);

}  // namespace cutloom::account
