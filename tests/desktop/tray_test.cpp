#include "desktop/tray.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <ctime>

#include "common/calendar.h"
#include "support/error_lines.h"
#include "support/headless_shell.h"

namespace cutloom::desktop {
namespace {

using testing::HeadlessApp;
using testing::HeadlessMenuItem;
using testing::HeadlessSubmenu;
using testing::kPngSignature;

// The services read these results when they are called, so a test may change them after
// services_for. The object must outlive the services.
struct Calls {
  std::vector<std::string> made;
  std::optional<TrayHandles> handles;
  // By default there are no recent projects and none is active.
  Result<TrayProjects> projects = TrayProjects{};
  Status select_result = ok();
  Status thread_result = ok();
};

// Fake services over the given Calls. Their lambdas capture it by reference.
std::shared_ptr<TrayServices> services_for(Calls& calls) {
  auto services = std::make_shared<TrayServices>();
  services->read_projects = [&] { return calls.projects; };
  services->toggle_pause = [&] {
    calls.made.push_back("toggle");
    return ok();
  };
  services->pause_for = [&](int minutes) {
    calls.made.push_back("pause " + std::to_string(minutes));
    // Timed pauses fail here every time, yet the pause cases below expect no error line: the tray
    // drops this failure without reporting it.
    return fail("ignored");
  };
  services->select_project = [&](const std::optional<std::string>& id) {
    calls.made.push_back("select " + id.value_or("<none>"));
    return calls.select_result;
  };
  services->start_tracker_loop = [&](TrayHandles handles) -> Status {
    // Kept before the result is returned, so the handles are recorded even when the thread is
    // refused.
    calls.handles = handles;
    return calls.thread_result;
  };
  services->icon_png = kPngSignature;
  return services;
}

// Flattens an entry to text: "---" for a null entry, which is a separator, "id|text" for an item
// with "|off" when disabled, and "id|text[child;child;]" for a submenu, whose children go through
// the same function.
std::string text_of(const shell::MenuEntry& entry) {
  if (!entry) return "---";
  if (auto* item = dynamic_cast<HeadlessMenuItem*>(entry.get())) {
    return entry->id() + "|" + item->text + (item->enabled ? "" : "|off");
  }
  auto* sub = dynamic_cast<HeadlessSubmenu*>(entry.get());
  std::string out = entry->id() + "|" + sub->text + "[";
  for (const auto& child : sub->children) out += text_of(child) + ";";
  return out + "]";
}

using testing::ErrorLines;

TEST(Tray, BuildsTheMenuAndHandsTheLiveEntriesToTheTrackerThread) {
  HeadlessApp app;
  Calls calls;
  // p2 is active and its name contains an ampersand, so one entry shows both the check mark and
  // the doubling of "&" in menu labels.
  calls.projects = TrayProjects{"p2", {{"p2", "Клип & промо"}, {"p1", "Сериал"}}};
  ASSERT_TRUE(build_tray(app, services_for(calls)));
  ASSERT_TRUE(app.tray);
  EXPECT_EQ(app.tray->id, "cutloom");
  EXPECT_EQ(app.tray->tooltip, "Cutloom Desktop");
  EXPECT_FALSE(app.tray->menu_on_left_click);
  std::vector<std::string> menu;
  for (const auto& entry : app.tray->menu) menu.push_back(text_of(entry));
  // The status and today lines are disabled because they only display text. The id "project:" with
  // nothing after the colon is the entry for no project.
  EXPECT_EQ(menu, (std::vector<std::string>{
                      "status|Трекер запускается…|off",
                      "today|Сегодня: 0 мин|off",
                      "---",
                      "home|Главная",
                      "library|Библиотека",
                      "quick|Быстрый запуск",
                      "switcher|Проекты и наборы",
                      "tray-projects|Проект[project:|Без проекта;project:p2|✓  Клип && промо;"
                      "project:p1|Сериал;]",
                      "pause|Приостановить трекинг",
                      "timed-pause|Пауза на время[pause-15|15 минут;pause-30|30 минут;"
                      "pause-60|60 минут;]",
                      "settings|Настройки",
                      "---",
                      "exit|Выход",
                  }));
  ASSERT_TRUE(calls.handles);
  EXPECT_EQ(calls.handles->app, &app);
  // These compare pointers, so the handles must be the very entries in the menu, not copies with
  // equal text. Separators count in the index: entry 2 is one, which puts the projects at 7.
  EXPECT_EQ(calls.handles->status, app.tray->menu[0]);
  EXPECT_EQ(calls.handles->today, app.tray->menu[1]);
  EXPECT_EQ(calls.handles->projects, app.tray->menu[7]);
  EXPECT_EQ(calls.handles->pause, app.tray->menu[8]);
  EXPECT_EQ(calls.handles->timed_pause, app.tray->menu[9]);
}

// Each case breaks one thing after the services are made, and the build must return that failure's
// own message.
TEST(Tray, AnyFailureWhileBuildingEndsSetupWithoutAThread) {
  struct Case {
    const char* name;
    std::function<void(HeadlessApp&, Calls&, TrayServices&)> arrange;
    const char* message;
  };
  const Case cases[] = {
      {"poisoned lock",
       [](HeadlessApp&, Calls& calls, TrayServices&) {
         calls.projects = fail("Хранилище трекера временно недоступно.");
       },
       "Хранилище трекера временно недоступно."},
      {"bad image",
       [](HeadlessApp&, Calls&, TrayServices& s) {
         s.icon_png = {1, 2, 3};
       },
       "the tray icon is not a PNG image"},
      {"menu", [](HeadlessApp& app, Calls&, TrayServices&) { app.fail_menu_creation = true; },
       "menu item creation failed"},
      {"tray", [](HeadlessApp& app, Calls&, TrayServices&) { app.fail_tray = true; },
       "tray creation failed"},
      {"thread refused",
       [](HeadlessApp&, Calls& calls, TrayServices&) {
         calls.thread_result = fail("Resource temporarily unavailable (os error 11)");
       },
       "Resource temporarily unavailable (os error 11)"},
  };
  for (const auto& c : cases) {
    HeadlessApp app;
    Calls calls;
    auto services = services_for(calls);
    c.arrange(app, calls, *services);
    auto built = build_tray(app, services);
    ASSERT_FALSE(built) << c.name;
    EXPECT_EQ(built.error(), c.message) << c.name;
    // A refused thread was still asked to start and so received the handles; in the other cases
    // the build must stop before that. The string_view makes this a comparison of text, not of
    // pointers.
    if (c.name != std::string_view("thread refused")) {
      EXPECT_FALSE(calls.handles) << c.name;
    }
  }
}

TEST(TrayProjectsMenu, MarksExactlyTheActiveEntry) {
  // Every ampersand is doubled on its own, so "&&" becomes four.
  EXPECT_EQ(tray_project_label("A & B && C", false), "A && B &&&& C");
  EXPECT_EQ(tray_project_label("Промо", true), "\u2713  Промо");

  HeadlessApp app;
  HeadlessSubmenu menu("tray-projects", "Проект", true, {});
  // The default value has no active id, so the entry for no project carries the mark.
  ASSERT_TRUE(rebuild_tray_projects(app, menu, {}));
  EXPECT_EQ(menu.texts(), std::vector<std::string>{"✓  Без проекта"});
  ASSERT_TRUE(rebuild_tray_projects(app, menu, {"b", {{"a", "Альфа"}, {"b", "Бета"}}}));
  EXPECT_EQ(menu.texts(), (std::vector<std::string>{"Без проекта", "Альфа", "✓  Бета"}));
  // An active id that is not among the recent ones marks nothing.
  ASSERT_TRUE(rebuild_tray_projects(app, menu, {"z", {{"a", "Альфа"}}}));
  EXPECT_EQ(menu.texts(), (std::vector<std::string>{"Без проекта", "Альфа"}));

  // A failed creation leaves the submenu as it was.
  app.fail_menu_creation = true;
  // The new entries must therefore be created before the old ones are removed.
  EXPECT_FALSE(rebuild_tray_projects(app, menu, {}));
  EXPECT_EQ(menu.texts(), (std::vector<std::string>{"Без проекта", "Альфа"}));
}

// Clicks each id in a fresh app and compares everything it may cause: service calls, a navigation
// event, error lines and an exit code.
TEST(TrayActions, EachItemReachesItsActionAndReportsAsSpecified) {
  struct Case {
    std::string id;
    std::vector<std::string> calls;
    // The payload of the single event expected, with the main window shown as well; without a
    // value, no event may be sent.
    std::optional<std::string> navigate;
    std::vector<std::string> lines;
    bool exits = false;
  };
  // Ids match exactly, so "Home", the unoffered "pause-45" and the submenu's own id do nothing.
  // "project:" selects no project, while "project:42" passes on "42".
  const std::vector<Case> cases = {
      {"home", {}, "home", {}},
      {"library", {}, "library", {}},
      {"settings", {}, "settings", {}},
      {"pause", {"toggle"}, std::nullopt, {}},
      {"pause-15", {"pause 15"}, std::nullopt, {}},
      {"pause-60", {"pause 60"}, std::nullopt, {}},
      {"project:", {"select <none>"}, std::nullopt, {"Project switch: Проект не найден.\n"}},
      {"project:42", {"select 42"}, std::nullopt, {"Project switch: Проект не найден.\n"}},
      {"exit", {}, std::nullopt, {}, true},
      {"Home", {}, std::nullopt, {}},
      {"pause-45", {}, std::nullopt, {}},
      {"tray-projects", {}, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    HeadlessApp app;
    Calls calls;
    // Selecting fails in every case, so the project entries must write their error line; entries
    // that select nothing are unaffected.
    calls.select_result = fail("Проект не найден.");
    ASSERT_TRUE(build_tray(app, services_for(calls)));
    // Starts after the build, so the lines collected come from the click alone.
    ErrorLines errors;
    app.click_menu(c.id);
    EXPECT_EQ(calls.made, c.calls) << c.id;
    EXPECT_EQ(errors.lines, c.lines) << c.id;
    EXPECT_EQ(app.exit_code.has_value(), c.exits) << c.id;
    if (c.exits) {
      EXPECT_EQ(*app.exit_code, 0);
    }
    if (c.navigate) {
      ASSERT_EQ(app.events.size(), 1u) << c.id;
      EXPECT_EQ(app.events[0].payload, *c.navigate);
      EXPECT_TRUE(app.win("main").visible);
    } else {
      EXPECT_TRUE(app.events.empty()) << c.id;
    }
  }
}

TEST(TrayActions, PaletteItemsOpenThePalettesOrWriteTheirLine) {
  HeadlessApp app;
  Calls calls;
  ASSERT_TRUE(build_tray(app, services_for(calls)));
  app.click_menu("switcher");
  EXPECT_TRUE(app.win("switcher").visible);
  EXPECT_EQ(app.events.back().event, "switcher-opened");
  ErrorLines errors;
  // Without its window the launcher cannot open, and the click must end in one error line.
  app.remove_window("launcher");
  app.click_menu("quick");
  EXPECT_EQ(errors.lines,
            std::vector<std::string>{"launcher: Панель быстрого доступа недоступна.\n"});
}

TEST(TrayActions, OnlyALeftButtonReleaseShowsTheMainWindow) {
  using shell::ButtonState;
  using shell::MouseButton;
  using Kind = shell::TrayEvent::Kind;
  HeadlessApp app;
  Calls calls;
  ASSERT_TRUE(build_tray(app, services_for(calls)));
  // Each event differs from the accepted one in a single field: the button, the button state or
  // the kind. Together they show that all three are checked.
  for (const shell::TrayEvent event :
       {shell::TrayEvent{Kind::kClick, MouseButton::kRight, ButtonState::kUp},
        shell::TrayEvent{Kind::kClick, MouseButton::kLeft, ButtonState::kDown},
        shell::TrayEvent{Kind::kDoubleClick, MouseButton::kLeft, ButtonState::kUp},
        shell::TrayEvent{Kind::kEnter, MouseButton::kLeft, ButtonState::kUp}}) {
    app.tray_event(event);
  }
  EXPECT_FALSE(app.win("main").visible);
  // Shows and focuses the window but sends no navigation event, unlike the home entry, so the page
  // in view is left alone.
  app.tray_event({Kind::kClick, MouseButton::kLeft, ButtonState::kUp});
  EXPECT_TRUE(app.win("main").visible && app.win("main").focused);
  EXPECT_TRUE(app.events.empty());  // no route
}

// Pins the local zone, so that a fixed timestamp gives the same clock time and the same midnight
// on every machine.
class LocalZone : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "Europe/Berlin", 1);
    // The C library keeps the zone it has read, so a change of TZ takes effect reliably only after
    // this call.
    tzset();
  }
  void TearDown() override {
    unsetenv("TZ");
    tzset();
  }
};

TEST_F(LocalZone, StatusTextFollowsTheFirstRuleThatApplies) {
  // 2026-03-10 10:17 in Berlin (CET, UTC+1).
  const std::int64_t ten_seventeen = 1773134220;
  struct Case {
    TrayStatusInput input;
    const char* text;
  };
  // The defaults mean tracking is on, not paused and available, so each case sets only what it is
  // about.
  TrayStatusInput base;
  auto with = [&](auto change) {
    TrayStatusInput input = base;
    change(input);
    return input;
  };
  // The cases overlap to fix the precedence: tracking off, then paused, unavailable, a foreground
  // application, idle, and last the running count. So an idle reading with a foreground name still
  // shows the name. A pause end of 2^62 seconds lies in a year too large for the calendar
  // conversion, and the text falls back to the one without a time.
  const Case cases[] = {
      {with([](auto& i) { i.tracking = false, i.paused = true, i.available = false; }),
       "Трекинг выключен"},
      {with([&](auto& i) { i.paused = true, i.pause_until = ten_seventeen; }), "Пауза до 10:17"},
      {with([](auto& i) { i.paused = true, i.pause_until = std::int64_t{1} << 62; }),
       "Трекинг на паузе"},
      {with([](auto& i) { i.paused = true, i.available = false; }), "Трекинг на паузе"},
      {with([](auto& i) { i.available = false, i.foreground_name = "Blender"; }),
       "Трекер недоступен"},
      {with([](auto& i) { i.idle = true, i.running_count = 2; }), "Простой"},
      {with([](auto& i) { i.running_count = 3; }), "Отслеживается приложений: 3"},
      {with([](auto& i) { i.foreground_name = "Blender", i.current_seconds = 3599; }),
       "Blender · 59 мин"},
      {with(
           [](auto& i) { i.foreground_name = "Blender", i.current_seconds = 3600, i.idle = true; }),
       "Blender · 1 ч 0 мин"},
  };
  for (const auto& c : cases) EXPECT_EQ(tray_status_text(c.input), c.text);
  // Durations round down to whole minutes, and hours do not roll over into days: 90061 seconds are
  // 25 hours and 61 seconds, shown as 25 h 1 min.
  EXPECT_EQ(format_tray_duration(0), "0 мин");
  EXPECT_EQ(format_tray_duration(7199), "1 ч 59 мин");
  EXPECT_EQ(format_tray_duration(90061), "25 ч 1 мин");
}

TEST_F(LocalZone, TodaysSecondsCountOnlyIntervalsThatStartedToday) {
  auto connection =
      database::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(connection);
  sqlite3* db = connection->handle();
  ASSERT_EQ(
      sqlite3_exec(db, "CREATE TABLE reported_intervals(started_at INTEGER, ended_at INTEGER)",
                   nullptr, nullptr, nullptr),
      SQLITE_OK);
  const std::int64_t now = 1773134220;  // 10:17 local
  const std::int64_t midnight = calendar::start_of_local_date(calendar::local_date(now));
  auto insert = [&](std::int64_t start, std::int64_t end) {
    auto sql = "INSERT INTO reported_intervals VALUES(" + std::to_string(start) + "," +
               std::to_string(end) + ")";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  };
  auto today = today_tracked_seconds(*connection, now);
  ASSERT_TRUE(today);
  EXPECT_EQ(*today, 0);
  insert(midnight - 600, midnight + 600);  // started yesterday: not today's
  insert(midnight, midnight + 90);
  insert(midnight + 3600, midnight + 7300);
  insert(midnight + 86400, midnight + 86500);  // tomorrow
  today = today_tracked_seconds(*connection, now);
  ASSERT_TRUE(today);
  EXPECT_EQ(*today, 90 + 3700);

  ASSERT_EQ(sqlite3_exec(db, "DROP TABLE reported_intervals", nullptr, nullptr, nullptr),
            SQLITE_OK);
  auto failed = today_tracked_seconds(*connection, now);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no such table: reported_intervals");
}

TEST(TrayRefresh, AppliesOnlyWhatChangedAndRetriesFailedRebuilds) {
  HeadlessApp app;
  Calls calls;
  ASSERT_TRUE(build_tray(app, services_for(calls)));
  TrayHandles handles = *calls.handles;
  auto& status = dynamic_cast<HeadlessMenuItem&>(*handles.status);
  auto& today = dynamic_cast<HeadlessMenuItem&>(*handles.today);
  auto& pause = dynamic_cast<HeadlessMenuItem&>(*handles.pause);
  auto& timed = dynamic_cast<HeadlessSubmenu&>(*handles.timed_pause);
  auto& projects = dynamic_cast<HeadlessSubmenu&>(*handles.projects);

  // Compares each reading with what it last applied, not with the texts now in the menu, so the
  // same object has to be used from round to round.
  TrayRefresher refresher;
  // In order: status text, today's seconds, paused, tracking on, projects. The seconds and the
  // projects may be missing when their query failed.
  TrayReading reading{"Простой", 600, false, true, TrayProjects{}};
  refresher.apply(handles, reading);
  EXPECT_EQ(status.text, "Простой");
  EXPECT_EQ(today.text, "Сегодня: 10 мин");
  auto first_items = projects.children;  // rebuilt on the first successful query

  // Nothing changed: nothing is touched (a hand-made change survives).
  status.text = "marker";
  refresher.apply(handles, reading);
  EXPECT_EQ(status.text, "marker");
  // The children are compared by pointer, so a rebuild that produced equal texts would still be
  // noticed.
  EXPECT_EQ(projects.children, first_items);

  // Paused, tracking off, today failed: the today text stays.
  reading = {"Трекинг выключен", std::nullopt, true, false, std::nullopt};
  refresher.apply(handles, reading);
  EXPECT_EQ(status.text, "Трекинг выключен");
  EXPECT_EQ(today.text, "Сегодня: 10 мин");
  EXPECT_EQ(pause.text, "Возобновить трекинг");
  // The label follows the pause state, while tracking being off disables both pause entries.
  EXPECT_FALSE(pause.enabled);
  EXPECT_FALSE(timed.enabled);

  // A failed rebuild is retried next round; a successful one is remembered.
  reading.projects = TrayProjects{"x", {{"x", "Икс"}}};
  // Makes removing the old entries fail, and with it the whole rebuild.
  projects.fail_remove = true;
  refresher.apply(handles, reading);
  projects.fail_remove = false;
  // The reading is the same as in the failed round. Had that one been remembered as applied,
  // nothing would seem changed and the menu would keep its old projects.
  refresher.apply(handles, reading);
  EXPECT_EQ(projects.texts(), (std::vector<std::string>{"Без проекта", "✓  Икс"}));
  auto rebuilt = projects.children;
  refresher.apply(handles, reading);
  // After the successful retry the same reading must leave the entries alone.
  EXPECT_EQ(projects.children, rebuilt);
}

}  // namespace
}  // namespace cutloom::desktop
