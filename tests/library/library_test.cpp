#include "library/library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/store.h"
#include "platform/canonical_path.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace cutloom::library {
namespace {

using Strings = std::vector<std::string>;

// Success maps to an empty string, so a single comparison with a message checks both that the call
// failed and why.
template <class T>
std::string error_of(const Result<T>& result) {
  return result ? std::string() : result.error();
}

class LibraryTest : public ::testing::Test {
 protected:
  // ASSERT_TRUE returns from the enclosing function, which a constructor cannot do, so the store
  // opens here; a fatal failure also keeps the test body from running without a store.
  void SetUp() override {
    auto opened = database::open_store(dir.file("cutloom.sqlite3"), clock);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    db = std::move(*opened);
  }
  void exec(const std::string& sql) {
    auto done = db.exec(sql);
    ASSERT_TRUE(done.has_value()) << done.error();
  }
  std::string touch(const std::string& name, std::string_view content = "MZ") {
    const std::string path = dir.file(name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  Strings names() {
    auto list = list_library_applications(db);
    EXPECT_TRUE(list.has_value());
    Strings out;
    for (const auto& a : list.value_or(std::vector<LibraryApplication>{})) out.push_back(a.name);
    return out;
  }

  // Destruction runs in reverse, so db closes before the clock it was opened with and the folder
  // holding its file go away.
  testing::TempDir dir;
  testing::FakeClock clock;
  database::Connection db;
};

TEST_F(LibraryTest, ListsOnlyLibraryApplicationsByNameFoldingAsciiCase) {
  exec("UPDATE applications SET in_library = 1 WHERE id IN ('blender', 'maya', 'unity')");
  // By bytes 'BLENDER Tools' would come first, as 'B' is 0x42 and 'b' 0x62; with case folded the
  // two share a prefix and the shorter name leads.
  exec("UPDATE applications SET name = 'blender' WHERE id = 'blender'");
  exec("UPDATE applications SET in_library = 1, deleted = 1 WHERE id = 'zbrush'");
  exec(
      "INSERT INTO applications (id, name, developer, category_id, in_library, from_catalog, "
      "created_at) VALUES ('u1', 'Ёлка', '', 'other', 1, 0, 0), "
      "('u2', 'BLENDER Tools', '', 'other', 1, 0, 0)");
  EXPECT_EQ(names(), (Strings{"blender", "BLENDER Tools", "Maya", "Unity", "Ёлка"}));
}

TEST_F(LibraryTest, RecordShowsStoredValuesAndComputesInstalled) {
  const std::string exe = touch("blender.exe");
  exec(
      "UPDATE applications SET in_library = 1, pinned = 1, args = '[\"--a\",\"b\"]', "
      "executable_path = '" +
      exe + "' WHERE id = 'blender'");
  exec(
      "UPDATE applications SET in_library = 1, args = '[1]', "
      "executable_path = '/nowhere/maya.exe' WHERE id = 'maya'");
  exec(
      "UPDATE applications SET in_library = 1, launchable = 0, args = '[] x', "
      "executable_path = '" +
      exe + "' WHERE id = 'unity'");
  auto list = list_library_applications(db);
  ASSERT_TRUE(list.has_value()) << list.error();
  ASSERT_EQ(list->size(), 3u);
  const auto& blender = (*list)[0];
  EXPECT_EQ(blender.args, (Strings{"--a", "b"}));
  EXPECT_TRUE(blender.installed);
  EXPECT_TRUE(blender.pinned);
  EXPECT_EQ(
      json::record_to_json(blender).dump(),
      "{\"id\":\"blender\",\"name\":\"Blender\",\"developer\":\"Blender Foundation\","
      "\"categoryId\":\"3d\",\"executablePath\":" +
          nlohmann::json(exe).dump() +  // a Windows path holds backslashes
          ",\"args\":[\"--a\",\"b\"],"
          "\"icon\":null,\"cover\":null,\"tracking\":true,\"installed\":true,\"pinned\":true}");
  const auto& maya = (*list)[1];  // file gone: listed, not installed, path kept
  EXPECT_FALSE(maya.installed);
  EXPECT_EQ(maya.executable_path, "/nowhere/maya.exe");
  EXPECT_TRUE(maya.args.empty());
  const auto& unity = (*list)[2];
  EXPECT_FALSE(unity.installed);
  EXPECT_TRUE(unity.args.empty());

  auto installed = installed_application_ids(db);
  ASSERT_TRUE(installed.has_value());
  EXPECT_EQ(*installed, Strings{"blender"});
}

TEST_F(LibraryTest, ExecutablePathsMustNameAnExistingExeFile) {
  const std::string upper = touch("Tool.EXE");
  touch("notes.exe.txt");
  touch(".exe");
  std::filesystem::create_directory(dir.file("folder.exe"));
  const std::string message(kExecutableMessage);
  struct Case {
    std::string path;
    bool accepted;
  } cases[] = {
      {"relative/tool.exe", false},     {dir.file("notes.exe.txt"), false},
      {dir.file("folder.exe"), false},  {dir.file(".exe"), false},
      {dir.file("missing.exe"), false}, {upper, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto result = validate_executable_path(c.path);
    if (c.accepted) {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(*result, platform::canonical_path(c.path).value());
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), message);
    }
  }
  // A link is followed; its target must be an .exe too.
  std::filesystem::create_symlink(dir.file("notes.exe.txt"), dir.file("link.exe"));
  EXPECT_EQ(error_of(validate_executable_path(dir.file("link.exe"))), message);
}

TEST_F(LibraryTest, ImagesBecomeDataUrlsByTheirBytes) {
  const std::string png = touch("cover.jpg", std::string_view("\x89PNG\r\n\x1a\nab", 10));
  EXPECT_EQ(image_data_url(png).value(), "data:image/png;base64,iVBORw0KGgphYg==");
  EXPECT_EQ(image_data_url(touch("a.bin", "\xFF\xD8\xFF")).value(), "data:image/jpeg;base64,/9j/");
  EXPECT_EQ(image_data_url(touch("w", "RIFF1234WEBP")).value(),
            "data:image/webp;base64,UklGRjEyMzRXRUJQ");
  EXPECT_EQ(image_data_url(std::nullopt).value(), std::nullopt);
  EXPECT_EQ(image_data_url(std::string()).value(), std::string());
  EXPECT_EQ(error_of(image_data_url(touch("e", ""))), kImageTypeMessage);
  // Eleven bytes, one short of the twelve that RIFF, a four-byte size and WEBP take up.
  EXPECT_EQ(error_of(image_data_url(touch("t", "RIFF1234WEB"))), kImageTypeMessage);

  std::string big(2 * 1024 * 1024, 'x');
  // Three bytes replace three, so the size stays 2,097,152: that is accepted, and one byte more is
  // too large.
  big.replace(0, 3, "\xFF\xD8\xFF");
  EXPECT_TRUE(image_data_url(touch("exact.jpg", big)).has_value());
  EXPECT_EQ(error_of(image_data_url(touch("big.jpg", big + "x"))), kImageTooLargeMessage);
  // A file that cannot be opened or read answers with the system's reason, not a guess
  // at the image type; a NUL never shortens the name to another file.
  const std::string png_path = touch("p.png", std::string_view("\x89PNG\r\n\x1a\n", 8));
  // The length 2 keeps the NUL in the string. p.png is a valid PNG header by itself, so a name cut
  // at the NUL would succeed, error_of would return an empty string and the search would fail.
  for (const std::string& unreadable :
       {dir.file("missing.png"), dir.path().string(), png_path + std::string("\0x", 2)}) {
    SCOPED_TRACE(unreadable);
    EXPECT_NE(error_of(image_data_url(unreadable)).find("(os error "), std::string::npos);
  }
}

TEST_F(LibraryTest, ExactRuleIsReplacedAndPatternRulesStay) {
  auto count = [&](const char* where) {
    return db
        .query_int64(std::string("SELECT COUNT(*) FROM process_rules WHERE "
                                 "application_id = 'blender' AND ") +
                     where)
        .value();
  };
  ASSERT_TRUE(store_executable_rule(db, "blender", "/Opt/Blender/Blender.exe").has_value());
  // The second path takes the first one's place, so one rule with a path remains, under the new
  // file's name.
  ASSERT_TRUE(store_executable_rule(db, "blender", "/opt/b2/blender-x.exe").has_value());
  EXPECT_EQ(count("process_path <> ''"), 1);
  EXPECT_EQ(count("process_name = 'blender-x.exe' AND process_path <> ''"), 1);
  // No path removes the exact rule and adds none; the 'blender.exe' rule still counted has an
  // empty path.
  ASSERT_TRUE(store_executable_rule(db, "blender", std::nullopt).has_value());
  EXPECT_EQ(count("process_path <> ''"), 0);
  EXPECT_EQ(count("process_name = 'blender.exe'"), 1);
}

TEST_F(LibraryTest, OwnerOfAnExecutableIsTheFirstNotDeletedByPathKey) {
  exec(
      "UPDATE applications SET executable_path = 'C:\\Tools\\Maya.exe', deleted = 1 "
      "WHERE id = 'maya'");
  // Case and slash direction differ from the stored path, so only a match by key could find it;
  // the deleted row still yields no owner.
  EXPECT_EQ(application_for_executable(db, "c:/tools/maya.exe").value(), std::nullopt);
  exec("UPDATE applications SET executable_path = 'C:\\Tools\\Maya.exe' WHERE id = 'unity'");
  EXPECT_EQ(application_for_executable(db, "c:/tools/MAYA.exe").value(), "unity");

  EXPECT_EQ(load_application_origin(db, "unity").value().executable_path, "C:\\Tools\\Maya.exe");
  EXPECT_TRUE(load_application_origin(db, "unity").value().from_catalog);
  EXPECT_FALSE(load_application_origin(db, "maya").has_value());
}

}  // namespace
}  // namespace cutloom::library
