/*
 * Drives observe_host and activate_app_window against a FakeHost, which serves scripted processes,
 * windows, input ticks and failures and counts the queries it receives. Attribution is tested from
 * a table: each case gives rules and host state, then expects a whole HostObservation together
 * with the exact number of path reads and window enumerations, so a needless query fails like a
 * wrong result. The activation tests read back which window handles were restored and which were
 * asked to come to the front.
 */
#include "windows_host/windows_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "support/fake_host.h"

namespace cutloom::windows_host {

// Readable failure output for whole observations.
void PrintTo(const HostObservation& o, std::ostream* os) {
  // GoogleTest finds PrintTo through the namespace of its argument, so this function has to stay
  // outside the unnamed namespace below. Absent values are printed as "-", which keeps them apart
  // from zero and from empty text.
  auto list = [os](const char* label, const std::vector<std::string>& ids) {
    *os << ' ' << label << "=[";
    for (const auto& id : ids) *os << id << ' ';
    *os << ']';
  };
  *os << "{idle=" << (o.idle_seconds ? std::to_string(*o.idle_seconds) : "-")
      << " fg=" << o.foreground.value_or("-") << " running=[";
  for (const auto& [id, app] : o.running) {
    *os << id << ":(";
    for (uint32_t pid : app.process_ids) *os << pid << ' ';
    *os << "path=" << app.executable_path.value_or("-") << ") ";
  }
  *os << ']';
  list("min", o.minimized);
  list("nowin", o.without_window);
  list("rejected", o.rejected_processes);
  *os << '}';
}

namespace {

using platform::WindowInfo;
using testing::FakeHost;
using testing::FakeProcess;

// Has to differ from FakeHost::kOwnSession. The case with the cut names writes the own session as
// a literal 1.
constexpr platform::SessionId kOther = 2;

// The helper takes tracked before missing, while the record it fills has them the other way round.
// Both are bool, so a swap would compile without complaint.
ProcessRule rule(std::string app, std::string pattern, std::string path = "", bool tracked = true,
                 bool missing = false) {
  return {std::move(app), std::move(pattern), std::move(path), missing, tracked};
}

// By default the process is in the own session and has no readable path. An empty session stands
// for one that could not be read, which is different from belonging to another session.
FakeProcess proc(uint32_t pid, std::string name, std::optional<std::string> path = std::nullopt,
                 std::optional<platform::SessionId> session = FakeHost::kOwnSession) {
  FakeProcess p{pid, std::move(name), session, std::nullopt};
  if (path) p.path = *path;
  return p;
}

WindowInfo window(uint32_t pid, bool visible, bool iconic) {
  WindowInfo w;
  // Multiplying by 8 leaves the low bits free for the two flags, so windows of one process in
  // different states get different handles: for process 70, hidden gives 816 and hidden with
  // iconic gives 817. Two windows with the same process and state would share a handle. The 0x100
  // keeps the value above zero even for process 0.
  w.handle = 0x100 + pid * 8 + (visible ? 2 : 0) + (iconic ? 1 : 0);
  w.owner_pid = pid;
  w.visible = visible;
  w.iconic = iconic;
  return w;
}

RunningApplication app(std::vector<uint32_t> pids, std::optional<std::string> path = std::nullopt) {
  return {std::move(pids), std::move(path)};
}

// The zero defaults are expectations as well: a case that leaves out path_reads or
// window_enumerations asserts that no such query was made. Designated initialisers must follow the
// order in which the fields are declared here.
struct Case {
  std::string name{};
  std::vector<ProcessRule> rules{};
  std::vector<FakeProcess> processes{};
  std::vector<WindowInfo> windows{};
  // 0 means that no window is in front.
  uint32_t foreground_pid = 0;
  HostObservation expected{};
  int path_reads = 0;
  int window_enumerations = 0;
  bool windows_fail = false;
};

// Rule paths are written in lower case with backslashes. The path a process reports is brought to
// the same form for the comparison, so "D:/Games/Resolve.exe" satisfies a rule for
// "d:\games\resolve.exe".
const char kResolveKey[] = "c:\\program files\\blackmagic design\\davinci resolve\\resolve.exe";

// A process goes to one application at most. Rules that match its name compete: one whose exact
// path fits wins over one without a path, and a rule with a path never accepts a process whose
// path is unreadable. So resolvex.exe in the portable folder goes to "custom", while one without a
// path, or at E:\elsewhere.exe, goes to "generic". A tracked application that matched by name but
// received no process at all is listed as rejected.
std::vector<Case> cases() {
  // The observation returns the path in the spelling the host gave, not in the lower-case form
  // used for comparing.
  const std::string resolve_path =
      "C:\\Program Files\\Blackmagic Design\\DaVinci Resolve\\Resolve.exe";
  // resolve.exe and photo.exe are common names, so a rule without a path accepts them only in a
  // fitting maker's folder. For photo.exe that folder also decides between applications: under
  // Affinity it is affinity_photo, under Blackmagic Design other_photo, and process 32 in C:\Tools
  // belongs to neither. An untracked application still takes the process it accepts, which leaves
  // "tracked" rejected with nothing running. In the cut-name case the explicit length 16 keeps the
  // NUL and the text after it in the string.
  return {
      {.name = "matched by name alone: running, in front, nothing opened",
       .rules = {rule("blender", "blender.exe")},
       .processes = {proc(10, "notepad.exe"), proc(11, "Blender.EXE"), proc(12, "blender.exe")},
       .windows = {window(12, true, false)},
       .foreground_pid = 11,
       .expected = {.foreground = "blender", .running = {{"blender", app({11, 12})}}},
       .window_enumerations = 1},
      {.name = "another session or an unreadable session is invisible",
       .rules = {rule("blender", "blender.exe")},
       .processes = {proc(11, "blender.exe", {}, kOther),
                     proc(12, "blender.exe", {}, std::nullopt)},
       .foreground_pid = 11,
       .expected = {}},
      {.name = "resolve.exe outside the maker's folder is rejected",
       .rules = {rule("davinci_resolve", "resolve.exe")},
       .processes = {proc(20, "ReSoLvE.exe", "D:\\Games\\Resolve.exe")},
       .expected = {.rejected_processes = {"davinci_resolve"}},
       .path_reads = 1},
      {.name = "resolve.exe without a readable path is rejected",
       .rules = {rule("davinci_resolve", "resolve.exe")},
       .processes = {proc(20, "resolve.exe")},
       .expected = {.rejected_processes = {"davinci_resolve"}},
       .path_reads = 1},
      {.name = "resolve.exe in the maker's folder runs with its path",
       .rules = {rule("davinci_resolve", "resolve.exe")},
       .processes = {proc(20, "RESOLVE.EXE", resolve_path)},
       .expected = {.without_window = {"davinci_resolve"},
                    .running = {{"davinci_resolve", app({20}, resolve_path)}}},
       .path_reads = 1,
       .window_enumerations = 1},
      {.name = "resolve.exe accepted by an exact path rule anywhere",
       .rules = {rule("davinci_resolve", "resolve.exe", "d:\\games\\resolve.exe")},
       .processes = {proc(20, "resolve.exe", "D:/Games/Resolve.exe")},
       .expected = {.without_window = {"davinci_resolve"},
                    .running = {{"davinci_resolve", app({20}, "D:/Games/Resolve.exe")}}},
       .path_reads = 1,
       .window_enumerations = 1},
      {.name = "photo.exe belongs to affinity_photo only under an affinity folder",
       .rules = {rule("affinity_photo", "photo.exe"), rule("other_photo", "photo.exe")},
       .processes = {proc(30, "Photo.exe", "C:\\Program Files\\Affinity\\Photo 2\\Photo.exe"),
                     proc(31, "photo.exe", "C:\\Program Files\\Blackmagic Design\\Photo.exe"),
                     proc(32, "photo.exe", "C:\\Tools\\Photo.exe")},
       .expected = {.without_window = {"affinity_photo", "other_photo"},
                    .running = {{"affinity_photo",
                                 app({30}, "C:\\Program Files\\Affinity\\Photo 2\\Photo.exe")},
                                {"other_photo",
                                 app({31}, "C:\\Program Files\\Blackmagic Design\\Photo.exe")}}},
       .path_reads = 3,
       .window_enumerations = 1},
      {.name = "an exact path rule goes before a pathless one",
       .rules = {rule("custom", "resolve*.exe", "d:\\portable\\resolvex.exe"),
                 rule("generic", "resolve*.exe")},
       .processes = {proc(40, "resolvex.exe", "D:\\Portable\\ResolveX.exe")},
       .expected = {.without_window = {"custom"},
                    .rejected_processes = {"generic"},
                    .running = {{"custom", app({40}, "D:\\Portable\\ResolveX.exe")}}},
       .path_reads = 1,
       .window_enumerations = 1},
      {.name = "without a readable path the pathless rule accepts",
       .rules = {rule("custom", "resolve*.exe", "d:\\portable\\resolvex.exe"),
                 rule("generic", "resolve*.exe")},
       .processes = {proc(40, "resolvex.exe"), proc(41, "resolvex.exe", "E:\\elsewhere.exe")},
       .expected = {.without_window = {"generic"},
                    .rejected_processes = {"custom"},
                    .running = {{"generic", app({40, 41}, "E:\\elsewhere.exe")}}},
       .path_reads = 2,
       .window_enumerations = 1},
      {.name = "two rules of one application, path readable or not: the application runs",
       .rules = {rule("resolve", "resolve.exe", kResolveKey), rule("resolve", "resolve.exe")},
       .processes = {proc(42, "resolve.exe", resolve_path)},
       .expected = {.without_window = {"resolve"},
                    .running = {{"resolve", app({42}, resolve_path)}}},
       .path_reads = 1,
       .window_enumerations = 1},
      {.name = "a process accepted by an untracked application counts for nobody",
       .rules = {rule("paused", "editor.exe", "", false), rule("tracked", "editor.exe")},
       .processes = {proc(50, "editor.exe")},
       .foreground_pid = 50,
       .expected = {.rejected_processes = {"tracked"}}},
      {.name = "rejected only when no process of the application was attributed",
       .rules = {rule("exact", "editor.exe", "c:\\a\\editor.exe"), rule("any", "edit*.exe")},
       .processes = {proc(51, "editor.exe", "C:\\A\\editor.exe"),
                     proc(52, "editor.exe", "C:\\B\\editor.exe")},
       .expected = {.without_window = {"any", "exact"},
                    .running = {{"exact", app({51}, "C:\\A\\editor.exe")},
                                {"any", app({52}, "C:\\B\\editor.exe")}}},
       .path_reads = 2,
       .window_enumerations = 1},
      {.name = "a missing executable asks for the path; the first readable path is kept",
       .rules = {rule("blender", "blender.exe", "", true, true)},
       .processes = {proc(60, "blender.exe"), proc(61, "blender.exe", "/opt/b/blender.exe"),
                     proc(62, "blender.exe", "/opt/c/blender.exe")},
       .expected = {.without_window = {"blender"},
                    .running = {{"blender", app({60, 61, 62}, "/opt/b/blender.exe")}}},
       .path_reads = 3,
       .window_enumerations = 1},
      {.name = "window states: hidden only, minimised only, minimised and shown",
       .rules = {rule("hidden", "hidden.exe"), rule("mini", "mini.exe"),
                 rule("mixed", "mixed.exe")},
       .processes = {proc(70, "hidden.exe"), proc(71, "mini.exe"), proc(72, "mixed.exe"),
                     proc(73, "mixed.exe"), proc(74, "unrelated.exe")},
       .windows = {window(70, false, false), window(70, false, true), window(71, true, true),
                   window(71, false, false), window(72, true, true), window(73, true, false),
                   window(74, true, false)},
       .expected = {.minimized = {"mini"},
                    .without_window = {"hidden"},
                    .running = {{"hidden", app({70})},
                                {"mini", app({71})},
                                {"mixed", app({72, 73})}}},
       .window_enumerations = 1},
      {.name = "a failed window enumeration leaves both lists empty",
       .rules = {rule("blender", "blender.exe")},
       .processes = {proc(80, "blender.exe")},
       .expected = {.running = {{"blender", app({80})}}},
       .window_enumerations = 1,
       .windows_fail = true},
      {.name = "no foreground window is not the process with id 0",
       .rules = {rule("idle", "system idle process")},
       .processes = {proc(0, "System Idle Process")},
       .windows = {window(0, true, false)},
       .foreground_pid = 0,
       .expected = {.running = {{"idle", app({0})}}},
       .window_enumerations = 1},
      {.name = "untracked matches reject nothing and open nothing",
       .rules = {rule("paused", "blender.exe", "", false)},
       .processes = {proc(90, "blender.exe")},
       .expected = {}},
      {.name = "names are cut at the first NUL and decoded lossily",
       .rules = {rule("blender", "blender.exe"), rule("odd", "odd*.exe")},
       .processes = {{91, std::u16string(u"blender.exe\0junk", 16), 1, std::nullopt},
                     {92,
                      std::u16string{u'o', u'd', u'd', char16_t(0xD800), u'.', u'e', u'x', u'e'}, 1,
                      std::nullopt},
                     {93, std::string("odd\xff.exe"), 1, std::nullopt}},
       .expected = {.without_window = {"blender", "odd"},
                    .running = {{"blender", app({91})}, {"odd", app({92, 93})}}},
       .window_enumerations = 1},
  };
}

TEST(ObserveHost, AttributesProcessesByTheRules) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    host.set_processes(c.processes);
    // Window state is judged per application, over all its processes. Windows that are not visible
    // do not count, even if iconic, so "hidden" has no window. "mini" has one visible window and
    // it is iconic, so it is minimised. "mixed" has an iconic window in process 72 and a normal
    // one in 73, which puts it in neither list.
    host.set_windows(c.windows);
    // The foreground process counts only if it was attributed to a tracked application. Process 0
    // can be running under a rule and still not be in front, because 0 is how the host says there
    // is no foreground window.
    host.set_foreground_pid(c.foreground_pid);
    // A failed enumeration is not an error of the observation: the running applications are still
    // returned, and both window lists stay empty because nothing is known about them.
    if (c.windows_fail) host.fail_window_enumeration("Access is denied. (os error 5)");
    auto got = observe_host(c.rules, host);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, c.expected);
    // The path is read at most once per process, however many rules look at it: three photo.exe
    // processes against two rules make three reads. It is read when a rule names a path, when the
    // process name is one of the ambiguous ones, or when the application's executable is missing.
    // A plain name match costs no read.
    EXPECT_EQ(host.path_reads(), c.path_reads);
    // One enumeration serves all applications, and there is none when no tracked application is
    // running.
    EXPECT_EQ(host.window_enumerations(), c.window_enumerations);
    // An application is never both running and rejected, even when one of its rules turned down a
    // process that another rule accepted.
    for (const auto& [id, running] : got->running) {
      EXPECT_EQ(std::ranges::count(got->rejected_processes, id), 0) << id;
    }
  }
}

TEST(ObserveHost, ProcessesThatMatchNoRuleAreNeverAsked) {
  FakeHost host;
  host.set_processes(
      {proc(1, "explorer.exe", "C:\\Windows\\explorer.exe"), proc(2, "svchost.exe")});
  // The rule asks for a path in both possible ways, yet nothing is queried: the name is compared
  // first, and even the session is read only for processes whose name matches.
  std::vector<ProcessRule> rules = {
      rule("blender", "blender.exe", "c:\\b\\blender.exe", true, true)};
  auto got = observe_host(rules, host);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, HostObservation{});
  EXPECT_EQ(host.session_reads(), 0);
  EXPECT_EQ(host.path_reads(), 0);
  EXPECT_EQ(host.window_enumerations(), 0);
}

TEST(ObserveHost, SessionWideFailureIsTheReadingsError) {
  FakeHost host;
  host.fail_snapshot("The handle is invalid. (os error 6)");
  // Without a process list there is nothing to report, so this failure becomes the result and its
  // text is passed on unchanged. A failed window enumeration, by contrast, is tolerated.
  auto got = observe_host(std::vector<ProcessRule>{rule("blender", "blender.exe")}, host);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "The handle is invalid. (os error 6)");
}

TEST(ObserveHost, IdleSecondsSurviveTheCounterWrap) {
  struct Ticks {
    uint32_t now, last;
    uint64_t seconds;
  };
  // The ticks are 32-bit milliseconds that wrap to zero, so the difference has to be taken in
  // unsigned 32-bit arithmetic. For 5 and 4294966296 it is 1005 ms, which is 1 second. Part
  // seconds are dropped: 999 ms gives 0. The last pair gives the largest difference, 4294967295 ms
  // or 4294967 seconds.
  for (Ticks t : {Ticks{5, 4'294'966'296u, 1}, Ticks{10'000, 10'000, 0}, Ticks{10'999, 10'000, 0},
                  Ticks{12'000, 10'000, 2}, Ticks{0, 1, 4'294'967}}) {
    FakeHost host;
    host.set_input_ticks(platform::InputTicks{t.now, t.last});
    // Idle time is reported even when there are no rules.
    auto got = observe_host({}, host);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->idle_seconds, t.seconds) << t.now << " " << t.last;
  }
  // No ticks were set on this host. The idle time must then be absent and not 0, which would read
  // as a user active just now.
  FakeHost unknown;
  auto got = observe_host({}, unknown);
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE(got->idle_seconds.has_value());
}

// --- activation ---

WindowInfo top(platform::WindowHandle handle, uint32_t pid) {
  // Sets only what an ordinary window needs. The tests rely on WindowInfo's defaults for the rest:
  // not iconic, no owner, not a tool window.
  WindowInfo w;
  w.handle = handle;
  w.owner_pid = pid;
  w.visible = true;
  return w;
}

TEST(ActivateAppWindow, ChoosesTheFirstNormalUnownedWindow) {
  // The first four windows each miss one condition: visible, not a tool window, without an owner,
  // belonging to a wanted process. Being iconic does not disqualify, so window 5 is chosen ahead
  // of the normal window 6 because it comes first in the list.
  WindowInfo hidden = top(1, 7);
  hidden.visible = false;
  WindowInfo tool = top(2, 7);
  tool.tool_window = true;
  WindowInfo owned = top(3, 7);
  owned.has_owner = true;
  WindowInfo stranger = top(4, 99);
  WindowInfo main_window = top(5, 7);
  main_window.iconic = true;

  FakeHost host;
  host.set_windows({hidden, tool, owned, stranger, main_window, top(6, 7)});
  uint32_t pids[] = {7};
  EXPECT_TRUE(activate_app_window(pids, host).has_value());
  // The chosen window is iconic, so it has to be restored as well as brought to the front.
  EXPECT_EQ(host.restored(), std::vector<platform::WindowHandle>{5});
  EXPECT_EQ(host.foreground_requests(), std::vector<platform::WindowHandle>{5});

  // Only an owned window: it is the fallback.
  FakeHost owned_only;
  // The hidden window stays excluded even as a fallback. Window 3 is not iconic, so no restore is
  // requested.
  owned_only.set_windows({hidden, owned});
  EXPECT_TRUE(activate_app_window(pids, owned_only).has_value());
  EXPECT_EQ(owned_only.foreground_requests(), std::vector<platform::WindowHandle>{3});
  EXPECT_TRUE(owned_only.restored().empty());
}

TEST(ActivateAppWindow, TargetsTheLastActivePopupOfTheSameProcessWhenVisible) {
  WindowInfo invisible_popup = top(21, 7);
  invisible_popup.visible = false;
  // A dialog may be open above the main window, and then the dialog should come to the front. The
  // target moves from window 10 to the popup only if the popup is visible and has the same
  // process; otherwise window 10 is kept.
  struct PopupCase {
    const char* name;
    WindowInfo popup;
    platform::WindowHandle target;
  } popup_cases[] = {{"own visible popup", top(20, 7), 20},
                     {"popup of another process", top(20, 8), 10},
                     {"invisible popup", invisible_popup, 10}};
  for (const PopupCase& c : popup_cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    WindowInfo popup = c.popup;
    // With an owner the popup is not a first choice by itself, so it can become the target only
    // through the link set below.
    popup.has_owner = true;
    host.set_windows({top(10, 7), popup});
    host.set_popup(10, popup.handle);
    uint32_t pids[] = {7};
    EXPECT_TRUE(activate_app_window(pids, host).has_value());
    EXPECT_EQ(host.foreground_requests(), std::vector<platform::WindowHandle>{c.target});
  }
}

TEST(ActivateAppWindow, ReportsTheTwoFailures) {
  uint32_t pids[] = {7, 8};
  FakeHost none;
  WindowInfo tool = top(1, 7);
  tool.tool_window = true;
  // Unlike an owned window, a tool window is not accepted even as a fallback, and window 2 belongs
  // to a process that was not asked for.
  none.set_windows({tool, top(2, 9)});
  EXPECT_EQ(activate_app_window(pids, none).error(), kNoWindowToActivate);

  FakeHost broken;
  broken.fail_window_enumeration("Access is denied. (os error 5)");
  // A failed enumeration gives the same message as finding no window; the system's own text is not
  // passed on.
  EXPECT_EQ(activate_app_window(pids, broken).error(), kNoWindowToActivate);

  FakeHost refused;
  // The window belongs to process 8, while the last check puts process 7 in front. A refusal is
  // therefore forgiven when any of the given processes is in front, not only the one that owns the
  // target.
  refused.set_windows({top(3, 8)});
  refused.set_foreground_accepted(false);
  // Process 42 is not among those given, so the refusal has to be reported.
  refused.set_foreground_pid(42);
  EXPECT_EQ(activate_app_window(pids, refused).error(), kForegroundRefused);

  // Refused, but one of the processes is already in front: nothing to complain about.
  refused.set_foreground_pid(7);
  EXPECT_TRUE(activate_app_window(pids, refused).has_value());
}

}  // namespace
}  // namespace cutloom::windows_host
