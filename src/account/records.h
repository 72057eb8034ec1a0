// The records of the site account link: what the site sends (Pairing, SiteProfile with
// its Badge and Background values), and what the account commands answer the profile
// page (ConnectCode, AccountStatus, AccountConnection).
//
// Replies are decoded strictly from their text: one JSON object and nothing after it,
// keys matched exactly, unknown keys skipped, a known key twice refused, each value of
// its field's exact type and range. Records are written for the pages with every field,
// in declared order, absent values as null. A Pairing is never written: its token must
// not reach a page. Pure functions; any thread; no locks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.h"
#include "json/record.h"

namespace cutloom::account {

struct ConnectCode {
  std::string code;
  std::uint32_t expires_in = 0;
};

struct Pairing {
  std::string token;
  ConnectCode code;
};

struct Badge {
  std::string key;
  std::string title;
  std::string tier;
  std::optional<std::string> icon;
};

struct Background {
  std::optional<std::string> image;
  std::optional<std::string> video;
  std::uint8_t blur = 0;
  std::uint8_t dim = 0;
};

struct SiteProfile {
  std::uint64_t id = 0;
  std::string username;
  std::optional<std::string> avatar;
  std::optional<std::string> avatar_video;
  std::optional<std::string> banner;
  std::optional<std::string> banner_video;
  std::uint8_t banner_focal_y = 0;
  std::string bio;
  std::string prefix;
  std::optional<std::string> squad_tag;
  bool pro = false;
  bool verified_seller = false;
  std::string accent;
  std::string accent2;
  std::string name_color;
  std::string name_effect;
  std::string avatar_frame;
  bool reduced_motion = false;
  std::vector<Badge> badges;
  std::optional<Background> background;
  std::optional<Background> profile_background;
};

// The answer of account_status and of a profile fetch.
struct StatusSuperseded {};
struct StatusSignedOut {};
struct StatusPending {};
struct StatusLinked {
  SiteProfile profile;
};
struct AccountStatus {
  std::variant<StatusSuperseded, StatusSignedOut, StatusPending, StatusLinked> value;
  bool superseded() const { return std::holds_alternative<StatusSuperseded>(value); }
};

// The answer of account_connection.
struct ConnectionSignedOut {};
struct ConnectionPending {
  ConnectCode code;
};
struct ConnectionLinked {
  std::optional<std::string> username;
};
struct AccountConnection {
  std::variant<ConnectionSignedOut, ConnectionPending, ConnectionLinked> value;
};

// The decoders; a failure's text is for tests and diagnostics, never for the user.
Result<Pairing> decode_pairing(std::string_view body);
Result<SiteProfile> decode_site_profile(std::string_view body);

// The JSON the pages receive: as trees (what a command's answer is written from) and as
// texts.
void to_json(json::OrderedValue& out, const AccountStatus& status);
void to_json(json::OrderedValue& out, const AccountConnection& connection);
void append_json(std::string& out, const ConnectCode& code);
void append_json(std::string& out, const SiteProfile& profile);
void append_json(std::string& out, const AccountStatus& status);
void append_json(std::string& out, const AccountConnection& connection);

}  // namespace cutloom::account

namespace cutloom::json {
template <>
struct RecordOf<account::ConnectCode> {
  static const RecordSpec<account::ConnectCode>& spec();
};
template <>
struct RecordOf<account::Badge> {
  static const RecordSpec<account::Badge>& spec();
};
template <>
struct RecordOf<account::Background> {
  static const RecordSpec<account::Background>& spec();
};
template <>
struct RecordOf<account::SiteProfile> {
  static const RecordSpec<account::SiteProfile>& spec();
};
}  // namespace cutloom::json
