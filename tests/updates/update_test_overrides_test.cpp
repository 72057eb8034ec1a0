/*
 * Checks two environment variables that exist for test builds: one replaces the update's public
 * key, the other makes the installer hook record what it was asked to start. Without
 * CUTLOOM_TEST_OVERRIDES the file contributes no tests.
 */
#include "updates/update_test_overrides.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "config/app_config.h"
#include "support/file_text.h"
#include "support/temp_dir.h"
#include "updates/install.h"
#include "updates/update_check.h"

#ifdef CUTLOOM_TEST_OVERRIDES

namespace cutloom::updates {
namespace {

// Sets an environment variable for the life of the object.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() { ::unsetenv(name_); }

 private:
  // Holds the caller's pointer without copying the text, so the name must outlive the object; the
  // tests pass string literals.
  const char* name_;
};

TEST(UpdateTestOverrides, TheKeyIsReplacedOnlyWhileTheVariableIsSet) {
  // The settings are fetched anew for each expectation, so the variable has to be read on every
  // call and not cached at first use.
  EXPECT_EQ(configured_updater().public_key, config::kUpdatePublicKey);
  {
    ScopedVariable key("CUTLOOM_TEST_UPDATE_PUBKEY", "dGVzdCBrZXk=");
    EXPECT_EQ(configured_updater().public_key, "dGVzdCBrZXk=");
  }
  ScopedVariable empty("CUTLOOM_TEST_UPDATE_PUBKEY", "");
  EXPECT_EQ(configured_updater().public_key, config::kUpdatePublicKey);
}

TEST(UpdateTestOverrides, TheRecorderKeepsTheArgumentsAndTheInstallerItWasGiven) {
  testing::TempDir dir;
  const auto setup = dir.path() / "Cutloom-Desktop-setup.exe";
  const auto package = dir.path() / "Cutloom-Desktop.msi";
  testing::write_file_text(setup, "MZ setup bytes");
  testing::write_file_text(package, "package bytes");
  const auto record = dir.path() / "record";
  {
    ScopedVariable folder("CUTLOOM_TEST_INSTALLER_RECORD", record.string());
    ASSERT_TRUE(default_installer_hooks().start({setup.string(), "/P", "/UPDATE"}).has_value());
  }
  // One argument per line, the program first, each line ended by a newline.
  EXPECT_EQ(testing::read_file_text(record / "argv"), setup.string() + "\n/P\n/UPDATE\n");
  EXPECT_EQ(testing::read_file_text(record / "installer"), "MZ setup bytes");

  // When the program is msiexec.exe, the file kept is the package named in its arguments, not the
  // program. The second recording also replaces the copy left by the first.
  ASSERT_TRUE(record_installer_start(record)(
                  {"msiexec.exe", "/i", package.string(), "/passive", "/promptrestart"})
                  .has_value());
  EXPECT_EQ(testing::read_file_text(record / "installer"), "package bytes");
  // An installer that does not exist cannot be copied, and the start reports that as an error.
  EXPECT_FALSE(record_installer_start(record)({(dir.path() / "gone.exe").string()}).has_value());
}

}  // namespace
}  // namespace cutloom::updates

#endif
