#include "platform/linux/proc_processes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace cutloom::platform::linux_host {
namespace {

namespace fs = std::filesystem;

std::string name_of(const ProcessEntry& entry) { return std::get<std::string>(entry.exe_file); }

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A /proc look-alike with the situations the real one produces.
struct FakeProc {
  testing::TempDir dir;
  FakeProc() {
    auto make = [this](const char* pid) {
      return fs::create_directories(dir.path() / pid), dir.path() / pid;
    };
    // The kernel adds " (deleted)" to the link once the program file is removed; the expected name
    // and path come without it.
    fs::create_symlink("/opt/Blender Foundation/blender.exe (deleted)", make("123") / "exe");
    // An exe that is no link fails like one we may not read (another user's process).
    write_file(make("124") / "exe", "");
    write_file(dir.path() / "124" / "comm", "some daemon\n");
    fs::path cut = make("125");
    write_file(cut / "exe", "");
    // comm keeps at most 15 characters and this one has exactly 15, so it may be cut; the full
    // name then comes from the first argument in cmdline.
    write_file(cut / "comm", "averyveryverylo\n");
    write_file(make("128") / "comm", "kworker/0:1\n");  // kernel thread: no exe at all
    // The explicit length keeps the embedded NULs: 34 characters of path, a NUL, "--x" and a last
    // NUL make 39. Without it the string would end at the first NUL.
    write_file(cut / "cmdline", std::string("/usr/bin/averyveryverylongname.exe\0--x\0", 39));
    make("126");  // ended between the listing and the read
    fs::create_symlink("/usr/bin/true", make("self") / "exe");
    make("abc");
    write_file(dir.path() / "127", "not a process folder");
    write_file(make("130") / "cgroup", "0::/user.slice/user-1000.slice/session-1000.scope\n");
    write_file(make("131") / "status", "Name:\tx\nUmask:\t0022\nUid:\t1000\t1000\t1000\t1000\n");
    write_file(make("132") / "cgroup", "0::/system.slice/cron.service\n");
    write_file(make("132") / "status", "Name:\tcron\nUid:\t0\t0\t0\t0\n");
  }
  std::string root() const { return dir.path().string(); }
};

TEST(ListProcesses, NamesComeFromTheExeLinkWithSensibleFallbacks) {
  FakeProc proc;
  auto listed = list_processes(proc.root());
  ASSERT_TRUE(listed.has_value()) << listed.error();
  std::map<uint32_t, std::string> names;
  for (const auto& entry : *listed) names[entry.pid] = name_of(entry);
  // Only three entries qualify: 128 and 130 to 132 have no exe, 126 is empty, 127 is a plain file,
  // and "self" and "abc" are not numbers.
  std::map<uint32_t, std::string> expected = {
      {123, "blender.exe"}, {124, "some daemon"}, {125, "averyveryverylongname.exe"}};
  EXPECT_EQ(names, expected);
  EXPECT_EQ(executable_path(123, proc.root()), "/opt/Blender Foundation/blender.exe");
  EXPECT_EQ(executable_path(124, proc.root()), std::nullopt);
  EXPECT_EQ(self_executable(proc.root()), "/usr/bin/true");
}

TEST(ListProcesses, AMissingProcFolderIsAnOsError) {
  testing::TempDir dir;
  auto listed = list_processes(dir.file("absent"));
  ASSERT_FALSE(listed.has_value());
  EXPECT_TRUE(listed.error().ends_with("(os error 2)")) << listed.error();
}

TEST(ListProcesses, SeesALongNamedCopyOfAProgramWithItsPathAndOurSession) {
  testing::TempDir dir;
  std::string copy = dir.file("a-long-editor-name.exe");  // longer than comm keeps
  fs::copy_file("/bin/sleep", copy);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // execl returns only on failure; _exit then ends the child at once, so it never goes on
    // running the tests as a second copy.
    execl(copy.c_str(), copy.c_str(), "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Wait until the child has replaced its image.
  std::optional<std::string> path;
  // Until the exec is done the child's exe link still names the test binary, so the loop waits for
  // the copy's path, for about 2 s at most (200 times 10 ms).
  for (int i = 0; i < 200 && path != copy; ++i) {
    usleep(10'000);
    path = executable_path(static_cast<uint32_t>(child));
  }
  auto listed = list_processes();
  // The list is taken while the child is alive, and the child is killed and reaped before any
  // assertion that could return early and leave it running.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(path, copy);
  ASSERT_TRUE(listed.has_value()) << listed.error();
  auto it = std::ranges::find(*listed, static_cast<uint32_t>(child), &ProcessEntry::pid);
  ASSERT_NE(it, listed->end());
  EXPECT_EQ(name_of(*it), "a-long-editor-name.exe");
  auto own = std::ranges::find(*listed, static_cast<uint32_t>(getpid()), &ProcessEntry::pid);
  ASSERT_NE(own, listed->end());
  EXPECT_EQ(name_of(*own), fs::path(*self_executable()).filename().string());
}

std::map<uint32_t, std::string> names_of(const std::vector<ProcessEntry>& listed) {
  std::map<uint32_t, std::string> names;
  for (const auto& entry : listed) names[entry.pid] = name_of(entry);
  return names;
}

// A kernel thread is asked once for as long as its folder stays; every other process, and a
// pid that comes back as another folder, is read on every listing.
TEST(ProcessLister, RemembersOnlyKernelThreadsAndOnlyWhileTheirFolderStays) {
  FakeProc proc;
  auto stat = [](const char* pid, const char* state, const char* flags) {
    return std::string(pid) + " (kworker/0:1) " + state + " 2 0 0 0 -1 " + flags +
           " 0 0 0 0 0 0 0 0 20 0 1 0 25 0 0\n";
  };
  write_file(proc.dir.path() / "128" / "stat", stat("128", "I", "69238880"));  // PF_KTHREAD
  fs::create_directories(proc.dir.path() / "129");  // a zombie: gone for good, but not cached
  write_file(proc.dir.path() / "129" / "stat", stat("129", "Z", "4194560"));
  ProcessLister lister(proc.root());
  const std::map<uint32_t, std::string> first = {
      {123, "blender.exe"}, {124, "some daemon"}, {125, "averyveryverylongname.exe"}};
  EXPECT_EQ(names_of(lister.list().value()), first);

  // Each gains an executable in place: only the kernel thread is not asked again.
  fs::create_symlink("/usr/bin/kthread.exe", proc.dir.path() / "128" / "exe");
  fs::create_symlink("/usr/bin/zombie.exe", proc.dir.path() / "129" / "exe");
  fs::remove(proc.dir.path() / "123" / "exe");
  fs::create_symlink("/usr/bin/after-exec.exe", proc.dir.path() / "123" / "exe");
  auto second = first;
  second[123] = "after-exec.exe";
  second[129] = "zombie.exe";
  EXPECT_EQ(names_of(lister.list().value()), second);

  // The kernel thread ends and its pid is taken by a new process: another folder (made
  // before the old one goes, so that it cannot get the old inode back).
  fs::create_directories(proc.dir.path() / "new");
  fs::create_symlink("/usr/bin/reused.exe", proc.dir.path() / "new" / "exe");
  fs::remove_all(proc.dir.path() / "128");
  fs::rename(proc.dir.path() / "new", proc.dir.path() / "128");
  second[128] = "reused.exe";
  EXPECT_EQ(names_of(lister.list().value()), second);
  // A fresh listing agrees with the one that remembers.
  EXPECT_EQ(names_of(list_processes(proc.root()).value()), second);
}

// On the real /proc: the remembering listing sees what the plain one sees, and a child
// that execs after it was first listed is seen under its new name.
TEST(ProcessLister, SeesAProcessUnderItsNewNameOnceItExecs) {
  testing::TempDir dir;
  std::string copy = dir.file("late-editor.exe");
  fs::copy_file("/bin/sleep", copy);
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(go[1]);
    char byte;
    if (read(go[0], &byte, 1) == 1) execl(copy.c_str(), copy.c_str(), "30", nullptr);
    _exit(127);
  }
  close(go[0]);
  ProcessLister lister;
  auto find = [&](const std::vector<ProcessEntry>& listed) -> std::optional<std::string> {
    auto it = std::ranges::find(listed, static_cast<uint32_t>(child), &ProcessEntry::pid);
    if (it == listed.end()) return std::nullopt;
    return name_of(*it);
  };
  auto before = lister.list();
  ASSERT_TRUE(before.has_value()) << before.error();
  EXPECT_EQ(find(*before), fs::path(*self_executable()).filename().string());
  ASSERT_EQ(write(go[1], "x", 1), 1);
  std::optional<std::string> after;
  for (int i = 0; i < 200 && after != "late-editor.exe"; ++i) {
    usleep(10'000);
    after = find(lister.list().value());
  }
  close(go[1]);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(after, "late-editor.exe");
}

TEST(Sessions, LogindSessionFirstThenTheUser) {
  struct Case {
    const char* cgroup;
    std::optional<std::string> session;
  } cases[] = {
      {"0::/user.slice/user-1000.slice/session-3.scope\n", "3"},
      {"12:pids:/\n1:name=systemd:/user.slice/user-1000.slice/session-c2.scope\n0::/\n", "c2"},
      {"0::/system.slice/cron.service\n", std::nullopt},
      {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-x.scope\n", std::nullopt},
      {"0::/session-.scope\n", std::nullopt},
  };
  // The second row has its session on the second line, so looking at the first line alone is not
  // enough; an empty id, as in "session-.scope", counts as no session.
  for (const Case& c : cases) EXPECT_EQ(session_from_cgroup(c.cgroup), c.session) << c.cgroup;

  FakeProc proc;
  EXPECT_EQ(session_of("130", proc.root()), logind_session_id("1000"));
  EXPECT_EQ(session_of("131", proc.root()), user_session_id(1000));
  EXPECT_EQ(session_of("132", proc.root()), user_session_id(0));
  // Folder 126 has neither cgroup nor status, so the answer is no session, not user 0.
  EXPECT_EQ(session_of("126", proc.root()), std::nullopt);
  // A session named like a user id is still another session than that user's.
  EXPECT_NE(logind_session_id("1000"), user_session_id(1000));
  EXPECT_NE(logind_session_id("c1"), logind_session_id("1"));
  EXPECT_EQ(session_of("self"), session_of(std::to_string(getpid())));
}

}  // namespace
}  // namespace cutloom::platform::linux_host
