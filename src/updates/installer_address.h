// The installer address rule: an offered installer is taken only from the one address the
// program expects for that version on SITE.
//
// The manifest's address is first brought to a strict normal form (scheme and host in
// lower case, ":443" dropped, everything else byte for byte); forms that different
// parsers read differently (user info, dot segments, percent-escapes, backslashes, a
// host ending in a dot) are refused rather than normalised. The normal form must then
// equal the expected address, and the download goes to the expected address the program
// built itself, never to the manifest's text. Pure functions; any thread; no locks.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace cutloom::updates {

inline constexpr std::string_view kUnknownInstallerAddress =
    "Сервер вернул неизвестный адрес установщика.";

// The normal form of an absolute address, or an English reason for refusing it.
Result<std::string> normalise_address(std::string_view address);

// The address to download `version` from, when `manifest_address` names exactly it;
// otherwise kUnknownInstallerAddress.
Result<std::string> expected_installer_address(std::string_view manifest_address,
                                               std::string_view version);

}  // namespace cutloom::updates
