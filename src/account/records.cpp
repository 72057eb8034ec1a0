/*
 * Converts the account records between JSON text and structs. A RecordSpec ties each JSON key to a
 * member and a value kind, and for the profile the same spec both decodes the site's reply and
 * writes the page's copy. The two variant answers have no spec: to_json builds their tree by hand
 * around a "status" key, and append_json turns that tree into text.
 */
#include "account/records.h"

#include "json/writer.h"

namespace cutloom::account {

namespace {

using json::field;
using json::Missing;
using json::RecordSpec;
namespace kind = json::kind;

constexpr Missing kRequired = Missing::kRequired;

// The pairing reply as the site sends it: the ConnectCode's fields beside the token.
struct PairingReply {
  std::string token;
  std::string code;
  std::uint32_t expires_in = 0;
};

// Kept local instead of being a RecordOf specialization, so the generic record writers have no
// spec for a struct that holds the token. The static is built once, on first use, and the
// reference stays valid afterwards.
const RecordSpec<PairingReply>& pairing_reply_spec() {
  static const RecordSpec<PairingReply> spec(
      "struct Pairing", {field<&PairingReply::token, kind::Text>("token", kRequired),
                         field<&PairingReply::code, kind::Text>("code", kRequired),
                         field<&PairingReply::expires_in, kind::U32>("expiresIn", kRequired)});
  return spec;
}

}  // namespace

Result<Pairing> decode_pairing(std::string_view body) {
  auto reply = json::parse_record_text(body, pairing_reply_spec(), json::Form::kObjectOnly);
  if (!reply) return fail(std::move(reply).error());
  // The flat reply is split here: the token stays beside a nested ConnectCode, the part that may
  // go to a page.
  return Pairing{std::move(reply->token), ConnectCode{std::move(reply->code), reply->expires_in}};
}

Result<SiteProfile> decode_site_profile(std::string_view body) {
  return json::parse_record_text(body, json::RecordOf<SiteProfile>::spec(),
                                 json::Form::kObjectOnly);
}

void append_json(std::string& out, const ConnectCode& code) { json::append_record(out, code); }

void append_json(std::string& out, const SiteProfile& profile) {
  json::append_record(out, profile);
}

// Whatever the tree held is replaced by a new object, so a signed-out status gives exactly
// {"status":"signedOut"}.
void to_json(json::OrderedValue& out, const AccountStatus& status) {
  out = json::OrderedValue::object();
  std::visit(
      [&out](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        // The visitor receives a const reference, so T must be the decayed type for these
        // comparisons to match. The last branch is meant for StatusLinked; a new alternative
        // without a branch of its own would land there and fail to compile unless it had a profile
        // member.
        if constexpr (std::is_same_v<T, StatusSuperseded>) {
          out["status"] = "superseded";
        } else if constexpr (std::is_same_v<T, StatusSignedOut>) {
          out["status"] = "signedOut";
        } else if constexpr (std::is_same_v<T, StatusPending>) {
          out["status"] = "pending";
        } else {
          out["status"] = "linked";
          out["profile"] = json::record_to_json(value.profile);
        }
      },
      status.value);
}

void to_json(json::OrderedValue& out, const AccountConnection& connection) {
  out = json::OrderedValue::object();
  std::visit(
      [&out](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, ConnectionSignedOut>) {
          out["status"] = "signedOut";
        } else if constexpr (std::is_same_v<T, ConnectionPending>) {
          out["status"] = "pending";
          // The code is a nested object: a code "AB12" with expires_in 600 gives
          // {"status":"pending","code":{"code":"AB12","expiresIn":600}}.
          out["code"] = json::record_to_json(value.code);
        } else {
          out["status"] = "linked";
          // A linked account whose name could not be read back still has the key, with null as its
          // value, so the page can tell it from a signed-out one.
          out["username"] =
              value.username ? json::OrderedValue(*value.username) : json::OrderedValue();
        }
      },
      connection.value);
}

void append_json(std::string& out, const AccountStatus& status) {
  out += json::write_json(json::OrderedValue(status));
}

void append_json(std::string& out, const AccountConnection& connection) {
  out += json::write_json(json::OrderedValue(connection));
}

}  // namespace cutloom::account

namespace cutloom::json {

using namespace account;
namespace {
// The using-directive also makes the constant of the same name in account visible, but as if
// declared in cutloom, so this nearer one hides it and the name is not ambiguous.
constexpr Missing kRequired = Missing::kRequired;
}

const RecordSpec<ConnectCode>& RecordOf<ConnectCode>::spec() {
  static const RecordSpec<ConnectCode> spec(
      "struct ConnectCode", {field<&ConnectCode::code, kind::Text>("code", kRequired),
                             field<&ConnectCode::expires_in, kind::U32>("expiresIn", kRequired)});
  return spec;
}

// Only the icon may be absent; a badge lacking any other key is refused, and the profile that
// contains it with it.
const RecordSpec<Badge>& RecordOf<Badge>::spec() {
  static const RecordSpec<Badge> spec("struct Badge",
                                      {field<&Badge::key, kind::Text>("key", kRequired),
                                       field<&Badge::title, kind::Text>("title", kRequired),
                                       field<&Badge::tier, kind::Text>("tier", kRequired),
                                       field<&Badge::icon, kind::OptionalText>("icon")});
  return spec;
}

// Both numbers must fit in eight bits, so a blur of 255 decodes while 256 fails the whole reply
// instead of being clamped.
const RecordSpec<Background>& RecordOf<Background>::spec() {
  static const RecordSpec<Background> spec("struct Background",
                                           {field<&Background::image, kind::OptionalText>("image"),
                                            field<&Background::video, kind::OptionalText>("video"),
                                            field<&Background::blur, kind::U8>("blur", kRequired),
                                            field<&Background::dim, kind::U8>("dim", kRequired)});
  return spec;
}

// The order of this list is the order in which the page's JSON is written. Marking a new field
// kRequired makes every reply without it fail to decode, so the site must send it first. The
// badges key must be present even for a user with none, while either background may be absent; one
// that is present must carry its own required fields.
const RecordSpec<SiteProfile>& RecordOf<SiteProfile>::spec() {
  using P = SiteProfile;
  static const RecordSpec<P> spec(
      "struct SiteProfile",
      {field<&P::id, kind::U64>("id", kRequired),
       field<&P::username, kind::Text>("username", kRequired),
       field<&P::avatar, kind::OptionalText>("avatar"),
       field<&P::avatar_video, kind::OptionalText>("avatarVideo"),
       field<&P::banner, kind::OptionalText>("banner"),
       field<&P::banner_video, kind::OptionalText>("bannerVideo"),
       field<&P::banner_focal_y, kind::U8>("bannerFocalY", kRequired),
       field<&P::bio, kind::Text>("bio", kRequired),
       field<&P::prefix, kind::Text>("prefix", kRequired),
       field<&P::squad_tag, kind::OptionalText>("squadTag"),
       field<&P::pro, kind::Bool>("pro", kRequired),
       field<&P::verified_seller, kind::Bool>("verifiedSeller", kRequired),
       field<&P::accent, kind::Text>("accent", kRequired),
       field<&P::accent2, kind::Text>("accent2", kRequired),
       field<&P::name_color, kind::Text>("nameColor", kRequired),
       field<&P::name_effect, kind::Text>("nameEffect", kRequired),
       field<&P::avatar_frame, kind::Text>("avatarFrame", kRequired),
       field<&P::reduced_motion, kind::Bool>("reducedMotion", kRequired),
       field<&P::badges, kind::Array<kind::Object<Badge>>>("badges", kRequired),
       field<&P::background, kind::OptionalObject<Background>>("background"),
       field<&P::profile_background, kind::OptionalObject<Background>>("profileBackground")});
  return spec;
}

}  // namespace cutloom::json
