/*
 * Checks the settings record in its JSON form and in the store. Writing gives one compact text
 * with fixed key order; reading accepts an object or an array, fills what is missing with defaults
 * and refuses wrong types with an exact message. Stored text is read with line and column in its
 * errors, while command arguments, already parsed, go through the same field rules without a
 * position. The store tests then open a real database file in a temporary directory and check the
 * one 'preferences' row, including malformed values and failing statements.
 */
#include "tracker/settings.h"

#include <gtest/gtest.h>

#include "database/store.h"
#include "support/store_fixtures.h"
#include "support/temp_dir.h"

namespace cutloom {
namespace {

// The writer's output must match this byte for byte: no spaces, and the Cyrillic name as plain
// UTF-8 without escapes. The order of the keys is also the order of the elements in the array
// form.
constexpr const char* kDefaultsText =
    R"({"tracking":true,"paused":false,"pauseUntil":null,"activeIdleMinutes":5,)"
    R"("sessionIdleMinutes":15,"autostart":false,"profileName":"Монтажёр",)"
    R"("weeklyGoalHours":10,"automaticBackups":true,"globalShortcut":"Ctrl+Alt+K",)"
    R"("launcherShortcut":"Ctrl+K","unassignedReminders":true})";

TEST(SettingsJson, DefaultsAreWrittenCompactWithEveryKeyInOrder) {
  EXPECT_EQ(write_settings_json(default_settings()), kDefaultsText);
}

TEST(SettingsJson, WrittenTextReadsBackToTheSameRecord) {
  Settings s;
  s.paused = true;
  // The lowest 64-bit value, spelled as a subtraction because 9223372036854775808 does not fit a
  // signed literal before the minus is applied.
  s.pause_until = -9223372036854775807LL - 1;
  s.active_idle_minutes = 4294967295u;
  // The quotes, the backslash and the control characters all need escaping in JSON, so a writer
  // that copied them raw would not read back.
  s.profile_name = "Имя \"в кавычках\"\\\n\t\x01";
  s.global_shortcut = "";
  auto read = parse_settings_text(write_settings_json(s));
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, s);
}

// Reading checks types, not the bounds that apply_settings enforces: an activeIdleMinutes of 0 is
// accepted here. Unknown keys are skipped with their whole value, and "Tracking" counts as unknown
// because of its capital.
TEST(SettingsJson, StoredTextsKeepDefaultsForMissingFieldsAndIgnoreOthers) {
  Settings paused = default_settings();
  paused.paused = true;
  Settings idle_zero = default_settings();
  idle_zero.active_idle_minutes = 0;
  Settings from_array = default_settings();
  from_array.tracking = false;
  from_array.pause_until = 1700000000;
  // An array fills fields by position and may stop early: [false,false,1700000000] sets tracking,
  // paused and pauseUntil and leaves the rest at their defaults.
  const std::pair<const char*, Settings> cases[] = {
      {"{}", default_settings()},
      {"[]", default_settings()},
      {" \n{\"paused\":true}\r\n\t", paused},
      {R"({"paused":true,"theme":{"dark":[1,2,{"x":null}]},"Tracking":false})", paused},
      {R"({"activeIdleMinutes":0})", idle_zero},
      {R"([false,false,1700000000])", from_array},
      {kDefaultsText, default_settings()},
  };
  for (const auto& [text, expected] : cases) {
    auto read = parse_settings_text(text);
    ASSERT_TRUE(read.has_value()) << text << ": " << read.error();
    EXPECT_EQ(*read, expected) << text;
  }
}

TEST(SettingsJson, MalformedStoredTextsFailWithTheReaderMessageAndPosition) {
  // Columns count from 1 and start again on a new line. A wrong scalar is reported at its last
  // character: in {"pauseUntil":1.5} the number covers columns 15 to 17, so the error says 17. A
  // duplicate is reported at the end of the second key, before its value is read. The numbers
  // 9223372036854775808 and 4294967296 are each one past their type's maximum, and 1e1 is refused
  // as floating point although it equals ten. In the long array, column 54 is the thirteenth
  // element, one more than there are fields.
  const std::pair<const char*, const char*> cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"tracking":1})", "invalid type: integer `1`, expected a boolean at line 1 column 13"},
      {R"({"paused":true,"paused":false})", "duplicate field `paused` at line 1 column 23"},
      {R"({"pauseUntil":1.5})",
       "invalid type: floating point `1.5`, expected i64 at line 1 column 17"},
      {R"({"pauseUntil":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 33"},
      {R"({"activeIdleMinutes":-1})",
       "invalid value: integer `-1`, expected u32 at line 1 column 23"},
      {R"({"weeklyGoalHours":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 29"},
      {R"({"weeklyGoalHours":1e1})",
       "invalid type: floating point `10.0`, expected u32 at line 1 column 22"},
      {R"({"profileName":null})", "invalid type: null, expected a string at line 1 column 19"},
      {R"({"tracking":null})", "invalid type: null, expected a boolean at line 1 column 16"},
      {R"([true,false,true])", "invalid type: boolean `true`, expected i64 at line 1 column 16"},
      {R"([true,false,null,5,15,false,"n",10,true,"a","b",true,1])",
       "trailing characters at line 1 column 54"},
      {R"("x")", "invalid type: string \"x\", expected struct Settings at line 1 column 3"},
      {R"({"tracking":true} x)", "trailing characters at line 1 column 19"},
      {R"({"tracking":tru})", "expected ident at line 1 column 16"},
      {R"({"tracking":true,)", "EOF while parsing a value at line 1 column 17"},
      {"{\n  \"tracking\": 2\n}",
       "invalid type: integer `2`, expected a boolean at line 2 column 15"},
  };
  for (const auto& [text, message] : cases) {
    auto read = parse_settings_text(text);
    // An accepted text becomes "ok", so a case that wrongly succeeds fails the comparison instead
    // of asking a successful result for its error.
    EXPECT_EQ(read ? "ok" : read.error(), message) << text;
  }
}

// Skipping an unknown value must cope with any depth a stored text has; 10,000 nested arrays would
// be a heavy load for a reader that calls itself once per level.
TEST(SettingsJson, DeeplyNestedUnknownValuesAreSkipped) {
  std::string deep = R"({"extra":)" + std::string(10000, '[') + std::string(10000, ']') + "}";
  EXPECT_TRUE(parse_settings_text(deep).has_value());
}

// A key that matches no field exactly is ignored rather than refused. The match is on the JSON
// spelling, so the C++ member name "pause_until" is unknown too.
TEST(SettingsJson, FieldKeysMatchExactly) {
  EXPECT_EQ(visit_settings_field("tracking"), SettingsField::kTracking);
  EXPECT_EQ(visit_settings_field("pauseUntil"), SettingsField::kPauseUntil);
  EXPECT_EQ(visit_settings_field("unassignedReminders"), SettingsField::kUnassignedReminders);
  EXPECT_EQ(visit_settings_field("Tracking"), SettingsField::kIgnored);
  EXPECT_EQ(visit_settings_field("pause_until"), SettingsField::kIgnored);
  EXPECT_EQ(visit_settings_field(""), SettingsField::kIgnored);
}

// Each visitor handles one shape and refuses the other, so the caller has to choose by the value's
// type. The messages carry no position because the value no longer knows its place in the text.
TEST(SettingsJson, VisitorsTakeTheirOwnFormOnly) {
  EXPECT_EQ(visit_settings_map(json::Value::array()).error(),
            "invalid type: sequence, expected struct Settings");
  EXPECT_EQ(visit_settings_seq(json::Value::object()).error(),
            "invalid type: map, expected struct Settings");
  EXPECT_EQ(visit_settings_map(json::Value("x")).error(),
            "invalid type: string \"x\", expected struct Settings");
  EXPECT_EQ(visit_settings_seq(json::Value::parse("[1]")).error(),
            "invalid type: integer `1`, expected a boolean");
  // Apart from pauseUntil, the twelve values differ from the defaults, so an element that was
  // skipped or put in the wrong field shows up in the written text.
  auto twelve = visit_settings_seq(
      json::Value::parse(R"([false,true,null,1,2,true,"n",3,false,"","",false])"));
  ASSERT_TRUE(twelve.has_value()) << twelve.error();
  EXPECT_EQ(write_settings_json(*twelve),
            R"({"tracking":false,"paused":true,"pauseUntil":null,"activeIdleMinutes":1,)"
            R"("sessionIdleMinutes":2,"autostart":true,"profileName":"n","weeklyGoalHours":3,)"
            R"("automaticBackups":false,"globalShortcut":"","launcherShortcut":"",)"
            R"("unassignedReminders":false})");
}

// The settings argument of save_settings goes through the command-layer reader.
TEST(SettingsJson, CommandArgumentFormsAndRefusals) {
  // Parses the whole argument object first and then reads its "settings" entry, as for a command
  // call.
  auto read = [](const char* arguments_text) -> Result<Settings> {
    json::Value arguments = json::Value::parse(arguments_text);
    return json::read_argument<json::kind::Record<Settings>>("save_settings", "settings",
                                                             json::Arguments(arguments));
  };
  EXPECT_EQ(*read(R"({"settings":[]})"), default_settings());
  EXPECT_EQ(*read(R"({"settings":{}})"), default_settings());
  Settings two = default_settings();
  two.tracking = false;
  two.paused = true;
  EXPECT_EQ(*read(R"({"settings":[false,true]})"), two);
  // Refusals name the argument and the command before the reader's own text. The same
  // thirteen-element array that fails as trailing characters in stored text is refused here by its
  // length, since the parsed array already knows its size. A null is not taken as "use the
  // defaults", unlike an empty object or array.
  const std::string prefix = "invalid args `settings` for command `save_settings`: ";
  EXPECT_EQ(read(R"({"settings":[true,true,true]})").error(),
            prefix + "invalid type: boolean `true`, expected i64");
  EXPECT_EQ(read(R"({"settings":[true,false,null,5,15,false,"n",10,true,"a","b",true,1]})").error(),
            prefix + "invalid length 13, expected fewer elements in array");
  EXPECT_EQ(read(R"({"settings":null})").error(),
            prefix + "invalid type: null, expected struct Settings");
  EXPECT_EQ(read(R"({"settings":{"activeIdleMinutes":-5}})").error(),
            prefix + "invalid value: integer `-5`, expected u32");
  EXPECT_EQ(read(R"({})").error(), prefix + "command save_settings missing required key settings");
}

}  // namespace
}  // namespace cutloom

namespace cutloom {
namespace {

// GoogleTest builds a new fixture for each test, so the tests never share a store file. The
// connections are locals of the test bodies and close before dir_ is destroyed.
class SettingsStore : public ::testing::Test {
 protected:
  // Opens the store file, creating it if it is not there; a test that needs an older file has to
  // build it first. The check is an EXPECT because ASSERT can only be used in functions returning
  // void.
  database::Connection open() {
    auto connection = database::open_store(dir_.file("cutloom.sqlite3"));
    EXPECT_TRUE(connection.has_value()) << connection.error();
    return std::move(*connection);
  }
  testing::TempDir dir_;
};

// No 'preferences' row is a normal state and reads as the defaults. Onboarding is tracked by a row
// of its own, so it does not depend on settings having been saved.
TEST_F(SettingsStore, NewStoreHasDefaultsAndNeedsOnboarding) {
  auto db = open();
  auto settings = load_settings(db);
  ASSERT_TRUE(settings.has_value()) << settings.error();
  EXPECT_EQ(*settings, default_settings());
  EXPECT_FALSE(settings->pause_until.has_value());
  EXPECT_EQ(needs_onboarding(db), true);
  ASSERT_TRUE(db.exec("INSERT INTO settings (key, value) VALUES ('onboarding_complete', '1')"));
  EXPECT_EQ(needs_onboarding(db), false);
}

TEST_F(SettingsStore, OlderStoreIsOnboardedByItsMigration) {
  {
    // The builder is closed and gone before open() runs, so the migration finds a finished file
    // with no other connection on it. Unlike a new store, a migrated one must not ask for
    // onboarding.
    testing::StoreBuilder builder(dir_.file("cutloom.sqlite3"), 3);
    builder.close();
  }
  auto db = open();
  EXPECT_EQ(needs_onboarding(db), false);
}

// The second save must replace the first row, not add one beside it.
TEST_F(SettingsStore, SaveInsertsThenReplacesTheOneRow) {
  auto db = open();
  Settings first = default_settings();
  first.paused = true;
  first.pause_until = 1'700'000'900;
  ASSERT_TRUE(save_preferences(db, first));
  Settings second = first;
  second.profile_name = "Ася";
  ASSERT_TRUE(save_preferences(db, second));
  EXPECT_EQ(load_settings(db), second);
  EXPECT_EQ(db.query_int64("SELECT count(*) FROM settings WHERE key = 'preferences'"), 1);
  auto stored = db.prepare("SELECT value FROM settings WHERE key = 'preferences'");
  // Checks that the statement was prepared and that it produced a row, before the column is read.
  ASSERT_TRUE(stored && *stored->step());
  EXPECT_EQ(stored->column_text(0), write_settings_json(second));
}

// A value that cannot be read must be reported; returning defaults would hide the damaged record.
// An empty text is damaged as well, which sets it apart from a missing row.
TEST_F(SettingsStore, MalformedStoredValueIsAnErrorNotDefaults) {
  auto db = open();
  ASSERT_TRUE(
      db.exec("INSERT INTO settings (key, value) VALUES ('preferences', '{\"paused\":\"yes\"}')"));
  EXPECT_EQ(load_settings(db).error(),
            "invalid type: string \"yes\", expected a boolean at line 1 column 15");
  ASSERT_TRUE(db.exec("UPDATE settings SET value = '' WHERE key = 'preferences'"));
  EXPECT_EQ(load_settings(db).error(), "EOF while parsing a value at line 1 column 0");
}

// Errors from the store come through with SQLite's text unchanged and no prefix. After the refused
// save the load still gives defaults, so no row was left. A missing table, unlike a missing row,
// is an error for both readers.
TEST_F(SettingsStore, StoreFailuresPassTheStoreText) {
  auto db = open();
  ASSERT_TRUE(
      db.exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON settings "
              "BEGIN SELECT RAISE(ABORT, 'settings are read-only'); END"));
  EXPECT_EQ(save_preferences(db, default_settings()).error(), "settings are read-only");
  EXPECT_EQ(load_settings(db), default_settings());
  ASSERT_TRUE(db.exec("DROP TABLE settings"));
  EXPECT_EQ(needs_onboarding(db).error(), "no such table: settings");
  EXPECT_EQ(load_settings(db).error(), "no such table: settings");
}

}  // namespace
}  // namespace cutloom
