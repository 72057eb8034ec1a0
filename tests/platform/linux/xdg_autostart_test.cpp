/*
 * Checks the autostart entry from its quoted Exec line to the file on disk. autostart_exec_line is
 * tested alone on awkward paths, then LinuxHost::set_autostart writes, replaces and removes the
 * entry under a temporary config_home. The folder is also counted afterwards, so a leftover
 * working file would be noticed.
 */
#include "platform/linux/xdg_autostart.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/linux/linux_host.h"
#include "support/temp_dir.h"

namespace cutloom::platform::linux_host {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// The file holds the quoted argument with the string escapes on top: a literal `$` is
// written `\\$`, a literal backslash as four of them.
TEST(AutostartExecLine, QuotesAndEscapesTheProgramPath) {
  struct Case {
    const char* program;
    const char* exec;
  } cases[] = {
      {"/usr/bin/cutloom-desktop", R"("/usr/bin/cutloom-desktop" --background)"},
      {"/opt/Cutloom Desktop/cutloom", R"("/opt/Cutloom Desktop/cutloom" --background)"},
      {R"(/opt/a"b)", R"("/opt/a\\"b" --background)"},
      {"/opt/a$HOME`x`", R"("/opt/a\\$HOME\\`x\\`" --background)"},
      {R"(/opt/a\b)", R"("/opt/a\\\\b" --background)"},
      {"/opt/100%/x", R"("/opt/100%%/x" --background)"},
      {"/opt/a\nb", R"("/opt/a\nb" --background)"},
  };
  // Two layers of escaping add up: a double quote becomes \" inside the quoted argument, then \\"
  // in the file. A percent sign is doubled because Exec uses it for field codes, and a newline is
  // written as backslash and n, which keeps the entry on one line.
  for (const Case& c : cases) EXPECT_EQ(autostart_exec_line(c.program), c.exec) << c.program;
}

TEST(Autostart, WritesReplacesAndRemovesTheEntry) {
  testing::TempDir dir;
  std::string config = dir.file("config");  // does not exist yet
  LinuxHost host({.config_home = config, .program_path = "/opt/Cutloom Desktop/cutloom"});
  fs::path entry = fs::path(config) / "autostart" / kAutostartFileName;

  // Neither config nor its autostart folder exists yet, so enabling has to create both.
  ASSERT_TRUE(host.set_autostart(true).has_value());
  EXPECT_EQ(read_file(entry),
            "[Desktop Entry]\nType=Application\nName=Cutloom Desktop\n"
            "Exec=\"/opt/Cutloom Desktop/cutloom\" --background\n"
            "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
  // The temporary stream closes at the end of this statement, so the stale text is on disk before
  // the entry is written again.
  std::ofstream(entry) << "stale";
  ASSERT_TRUE(host.set_autostart(true).has_value());
  EXPECT_TRUE(read_file(entry).starts_with("[Desktop Entry]\n"));
  EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), fs::directory_iterator()),
            1);

  ASSERT_TRUE(host.set_autostart(false).has_value());
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_TRUE(host.set_autostart(false).has_value());  // already gone

  // Disabling succeeds even when the whole config folder is absent: the wanted state, no entry,
  // already holds.
  LinuxHost nowhere({.config_home = dir.file("never-made")});
  EXPECT_TRUE(nowhere.set_autostart(false).has_value());
}

TEST(Autostart, EntryOfTheRunningProgramByDefault) {
  testing::TempDir dir;
  // With no program_path given, the entry must name the running executable, which the test reads
  // from /proc/self/exe.
  LinuxHost host({.config_home = dir.path().string()});
  ASSERT_TRUE(host.set_autostart(true).has_value());
  std::string self = fs::read_symlink("/proc/self/exe").string();
  EXPECT_NE(read_file(dir.path() / "autostart" / kAutostartFileName)
                .find("Exec=" + autostart_exec_line(self) + "\n"),
            std::string::npos);
}

TEST(Autostart, FailuresCarryTheSystemText) {
  testing::TempDir dir;
  std::ofstream(dir.file("file")) << "x";
  // config_home is a regular file here, so no folder can be made below it and the system answers
  // ENOTDIR (20).
  LinuxHost host({.config_home = dir.file("file"), .program_path = "/bin/true"});
  auto written = host.set_autostart(true);
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().ends_with("(os error 20)")) << written.error();

  // The entry path is a folder: it cannot be replaced or removed.
  fs::create_directories(dir.path() / "cfg" / "autostart" / kAutostartFileName / "x");
  // The folder at the entry's path holds a child "x", so it is not empty: a file cannot be renamed
  // over it, and a plain remove fails as well.
  LinuxHost blocked({.config_home = dir.file("cfg"), .program_path = "/bin/true"});
  EXPECT_FALSE(blocked.set_autostart(true).has_value());
  EXPECT_FALSE(blocked.set_autostart(false).has_value());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "cfg" / "autostart"),
                          fs::directory_iterator()),
            1);  // no partial file left behind
}

}  // namespace
}  // namespace cutloom::platform::linux_host
