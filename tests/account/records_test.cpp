/*
 * Checks how the site's JSON replies are decoded into account records and how records are written
 * back as JSON. Profiles are decoded strictly for known keys and leniently for unknown ones, then
 * written in a fixed key order with null for absent optional values. A pairing reply arrives flat
 * and is split into a token and a code record, and the status and connection variants are written
 * with their status first. The writers append to a string the caller owns, so the tests start each
 * one from an empty string.
 */
#include "account/records.h"

#include <gtest/gtest.h>

#include <string>

namespace cutloom::account {
namespace {

// A complete profile with the keys in an order of the site's choosing; `replace`
// swaps one "key":value pair (written as `"key":` + value) for another text.
std::string profile_body(const std::string& extra = "", const std::string& drop = "") {
  // The nullable keys, such as avatar and squadTag, are left out here, so the plain body also
  // shows that they may be absent. A test replaces a field by naming it in `drop` and passing its
  // new text in `extra`; passing `extra` alone for a key listed here makes a duplicate.
  std::vector<std::pair<std::string, std::string>> fields = {
      {"username", R"("mira")"},
      {"id", "42"},
      {"bannerFocalY", "40"},
      {"bio", R"("<b>hi</b>")"},
      {"prefix", R"("")"},
      {"pro", "true"},
      {"verifiedSeller", "false"},
      {"accent", R"("#112233")"},
      {"accent2", R"("#445566")"},
      {"nameColor", R"("#778899")"},
      {"nameEffect", R"("glow")"},
      {"avatarFrame", R"("gold")"},
      {"reducedMotion", "false"},
      {"badges",
       R"([{"key":"a","title":"A","tier":"gold","icon":"star"},{"key":"b","title":"B","tier":"x"}])"},
      {"background", R"({"image":"https://i","blur":3,"dim":255})"},
  };
  std::string body = "{";
  bool first = true;
  for (const auto& [key, value] : fields) {
    // Skipping before the comma is written keeps the body valid even when the first field is the
    // one dropped.
    if (key == drop) continue;
    if (!first) body += ',';
    first = false;
    body += '"' + key + "\":" + value;
  }
  // The text is pasted in unescaped, so a case can supply a value of the wrong type or bytes that
  // are not UTF-8.
  if (!extra.empty()) body += (first ? "" : ",") + extra;
  return body + "}";
}

TEST(SiteRecordsTest, AProfileIsWrittenWithAllKeysInTableOrder) {
  // The unknown newField is accepted and then missing from the output below.
  auto profile = decode_site_profile(profile_body(R"("newField":{"deep":[1,2]})"));
  ASSERT_TRUE(profile) << profile.error();
  EXPECT_EQ(profile->bio, "<b>hi</b>");  // markup is text, passed on as it came
  std::string out;
  append_json(out, *profile);
  // Absent optional values come out as null rather than being left out, also inside nested
  // records: badge b gets a null icon and the background a null video.
  EXPECT_EQ(out, R"({"id":42,"username":"mira","avatar":null,"avatarVideo":null,"banner":null,)"
                 R"("bannerVideo":null,"bannerFocalY":40,"bio":"<b>hi</b>","prefix":"",)"
                 R"("squadTag":null,"pro":true,"verifiedSeller":false,"accent":"#112233",)"
                 R"("accent2":"#445566","nameColor":"#778899","nameEffect":"glow",)"
                 R"("avatarFrame":"gold","reducedMotion":false,)"
                 R"("badges":[{"key":"a","title":"A","tier":"gold","icon":"star"},)"
                 R"({"key":"b","title":"B","tier":"x","icon":null}],)"
                 R"("background":{"image":"https://i","video":null,"blur":3,"dim":255},)"
                 R"("profileBackground":null})");
}

TEST(SiteRecordsTest, ProfileDecodingRefusesWhatIsNotExactlyTheRecord) {
  struct Case {
    const char* name;
    std::string body;
    bool decodes;
  };
  // The focal point and blur have to fit 0 to 255. The decoder goes by how a number is written, so
  // 1.0 and 1e2 are refused though their values are whole. The largest id is 2^64 - 1, one below
  // the refused case. Null is fine for optional keys but not for bio or badges, while an empty
  // badge list is fine. A repeated known key is refused, a repeated unknown one is skipped.
  const Case cases[] = {
      {"optional null", profile_body(R"("avatar":null,"squadTag":null)"), true},
      {"focal 255", profile_body(R"("bannerFocalY":255)", "bannerFocalY"), true},
      {"focal 256", profile_body(R"("bannerFocalY":256)", "bannerFocalY"), false},
      {"focal -1", profile_body(R"("bannerFocalY":-1)", "bannerFocalY"), false},
      {"focal 50.5", profile_body(R"("bannerFocalY":50.5)", "bannerFocalY"), false},
      {"focal 1.0", profile_body(R"("bannerFocalY":1.0)", "bannerFocalY"), false},
      {"focal 1e2", profile_body(R"("bannerFocalY":1e2)", "bannerFocalY"), false},
      {"id max", profile_body(R"("id":18446744073709551615)", "id"), true},
      {"id 2^64", profile_body(R"("id":18446744073709551616)", "id"), false},
      {"id as string", profile_body(R"("id":"42")", "id"), false},
      {"blur 256", profile_body(R"("profileBackground":{"blur":256,"dim":0})"), false},
      {"bio missing", profile_body("", "bio"), false},
      {"bio null", profile_body(R"("bio":null)", "bio"), false},
      {"prefix missing", profile_body("", "prefix"), false},
      {"badges empty", profile_body(R"("badges":[])", "badges"), true},
      {"badges null", profile_body(R"("badges":null)", "badges"), false},
      {"badges missing", profile_body("", "badges"), false},
      {"badge without tier", profile_body(R"("badges":[{"key":"a","title":"A"}])", "badges"),
       false},
      {"username twice", profile_body(R"("username":"other")"), false},
      {"unknown key twice", profile_body(R"("x":1,"x":2)"), true},
      {"trailing bytes", profile_body() + " x", false},
      {"trailing space", profile_body() + " \n", true},
      {"array form", "[42,\"mira\"]", false},
      {"pro as number", profile_body(R"("pro":1)", "pro"), false},
      {"not utf-8", profile_body(std::string("\"nameEffect\":\"\xff\""), "nameEffect"), false},
      // An unknown key is skipped whatever its value, however deep, without recursion.
      {"deep unknown value",
       profile_body("\"x\":" + std::string(5000, '[') + std::string(5000, ']')), true},
      {"deep known value", profile_body("\"background\":" + std::string(5000, '{'), "background"),
       false},
  };
  for (const auto& c : cases) {
    // Failures are labelled by case name because one of the bodies holds 10000 brackets.
    EXPECT_EQ(decode_site_profile(c.body).has_value(), c.decodes) << c.name;
  }
}

TEST(SiteRecordsTest, PairingReplyDecodesFlatAndRefusesOtherShapes) {
  const std::string token(64, 'a');
  // The reply has token, code and expiresIn side by side, and the decoder moves the last two into
  // the nested `code` record. The unknown key `more` is ignored.
  auto pairing =
      decode_pairing(R"({"token":")" + token + R"(","code":"AB-12","expiresIn":300,"more":true})");
  ASSERT_TRUE(pairing) << pairing.error();
  EXPECT_EQ(pairing->token, token);
  EXPECT_EQ(pairing->code.code, "AB-12");
  EXPECT_EQ(pairing->code.expires_in, 300u);
  std::string out;
  append_json(out, pairing->code);
  // Writing the code record gives only its own two keys, so the token does not appear in this
  // output.
  EXPECT_EQ(out, R"({"code":"AB-12","expiresIn":300})");

  // 5000000000 is above 4294967295, the largest unsigned 32-bit value. The third body nests the
  // code the way the decoded record does, which is refused because the reply has to be flat.
  for (const std::string body : {
           R"({"token":"t","code":"c","expiresIn":-5})",
           R"({"token":"t","code":"c","expiresIn":5000000000})",
           R"({"token":"t","code":{"code":"c","expiresIn":5}})",
           R"({"code":"c","expiresIn":5})",
           R"(["t","c",5])",
       }) {
    EXPECT_FALSE(decode_pairing(body)) << body;
  }
}

TEST(SiteRecordsTest, StatusAndConnectionAreWrittenWithStatusFirst) {
  // The outer braces build the status object and the inner ones choose the state it holds.
  const std::pair<AccountStatus, const char*> statuses[] = {
      {{StatusSuperseded{}}, R"({"status":"superseded"})"},
      {{StatusSignedOut{}}, R"({"status":"signedOut"})"},
      {{StatusPending{}}, R"({"status":"pending"})"},
  };
  for (const auto& [status, text] : statuses) {
    std::string out;
    // append_json adds to what is already there, so a string shared between turns would carry the
    // earlier results along.
    append_json(out, status);
    EXPECT_EQ(out, text);
  }
  // A pending connection nests its code under a key, unlike the flat pairing reply. A linked
  // account without a known name still writes username, as null, so the key is present in both
  // linked forms.
  const std::pair<AccountConnection, const char*> connections[] = {
      {{ConnectionSignedOut{}}, R"({"status":"signedOut"})"},
      {{ConnectionPending{{"X1", 600}}},
       R"({"status":"pending","code":{"code":"X1","expiresIn":600}})"},
      {{ConnectionLinked{"mira"}}, R"({"status":"linked","username":"mira"})"},
      {{ConnectionLinked{std::nullopt}}, R"({"status":"linked","username":null})"},
  };
  for (const auto& [connection, text] : connections) {
    std::string out;
    append_json(out, connection);
    EXPECT_EQ(out, text);
  }
}

}  // namespace
}  // namespace cutloom::account
