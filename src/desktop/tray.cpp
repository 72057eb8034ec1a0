#include "desktop/tray.h"

#include <ctime>

#include <fmt/format.h>

#include "common/calendar.h"
#include "common/error_line.h"
#include "desktop/quick_windows.h"
#include "desktop/window_rules.h"

namespace cutloom::desktop {
namespace {

// Project items carry their id after this prefix: "project:p1" selects p1, and the bare prefix
// selects no project.
constexpr std::string_view kProjectPrefix = "project:";

// Gives hours and minutes in the machine's local time zone. An empty result means the conversion
// failed, and the caller then shows a text without a time.
std::string local_clock_text(std::int64_t unix_seconds) {
  std::time_t instant = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  if (localtime_r(&instant, &local) == nullptr) return {};
  char text[16];
  if (std::strftime(text, sizeof text, "%H:%M", &local) == 0) return {};
  return text;
}

}  // namespace

// An ampersand is doubled, the usual escape in menus where a single one marks the access key. An
// active project named "R&D" becomes "✓  R&&D".
std::string tray_project_label(const std::string& text, bool active) {
  std::string label = active ? "\u2713  " : "";
  for (char c : text) {
    label += c;
    if (c == '&') label += '&';
  }
  return label;
}

// Seconds are cut off, not rounded: 3599 gives 59 minutes, 3600 gives 1 hour 0 minutes, and 3725
// gives 1 hour 2 minutes.
std::string format_tray_duration(std::int64_t seconds) {
  if (seconds < 3600) return fmt::format("{} мин", seconds / 60);
  return fmt::format("{} ч {} мин", seconds / 3600, (seconds % 3600) / 60);
}

// The order of the tests is the priority: tracking switched off hides a pause, and a pause hides
// an unavailable tracker. A named foreground application wins over the idle flag, which only
// counts when there is no name.
std::string tray_status_text(const TrayStatusInput& input) {
  if (!input.tracking) return "Трекинг выключен";
  if (input.paused) {
    if (input.pause_until) {
      auto clock = local_clock_text(*input.pause_until);
      if (!clock.empty()) return "Пауза до " + clock;
    }
    return "Трекинг на паузе";
  }
  if (!input.available) return "Трекер недоступен";
  if (!input.foreground_name) {
    if (input.idle) return "Простой";
    return fmt::format("Отслеживается приложений: {}", input.running_count);
  }
  return *input.foreground_name + " · " + format_tray_duration(input.current_seconds);
}

Result<std::int64_t> today_tracked_seconds(database::Connection& connection, std::int64_t now) {
  auto today = calendar::local_date(now);
  std::int64_t midnight = calendar::start_of_local_date(today);
  std::string date = calendar::format_date(today);
  // Bounded on both sides: a store whose rows run past today (the clock was set back)
  // would otherwise have every later row read on each refresh. Kept compiled: the tray
  // asks on every tick.
  auto statement = CUTLOOM_TRY(connection.prepare_cached(
      "SELECT COALESCE(SUM(ended_at - started_at), 0) FROM reported_intervals"
      " WHERE started_at >= ?1 AND started_at < ?3"
      " AND date(started_at, 'unixepoch', 'localtime') = ?2"));
  CUTLOOM_TRY(statement.bind(1, midnight));
  CUTLOOM_TRY(statement.bind(2, date));
  CUTLOOM_TRY(statement.bind(3, calendar::next_local_midnight(now)));
  CUTLOOM_TRY(statement.step_to_row("query returned no rows"));
  return statement.column_int64(0);
}

// The new items are all created before the menu is touched, so a failed creation leaves the old
// list intact. A failure while removing or appending can leave it partly changed.
Status rebuild_tray_projects(shell::App& app, shell::Submenu& menu, const TrayProjects& projects) {
  std::vector<std::shared_ptr<shell::MenuItem>> fresh;
  // With no active project, the check mark goes to this entry.
  auto none = app.create_menu_item(std::string(kProjectPrefix),
                                   tray_project_label("Без проекта", !projects.active_id), true);
  if (!none) return fail(none.error());
  fresh.push_back(*none);
  for (const auto& project : projects.recent) {
    bool active = projects.active_id && *projects.active_id == project.id;
    auto item = app.create_menu_item(std::string(kProjectPrefix) + project.id,
                                     tray_project_label(project.name, active), true);
    if (!item) return fail(item.error());
    fresh.push_back(*item);
  }
  auto current = menu.items();
  if (!current) return fail(current.error());
  for (const auto& item : *current) CUTLOOM_TRY(menu.remove(item));
  for (const auto& item : fresh) CUTLOOM_TRY(menu.append(item));
  return ok();
}

// The first failure ends the build, and since the icon is created near the end, a failure before
// that shows no tray at all. The status and today items are disabled because they only display
// text.
Status build_tray(shell::App& app, std::shared_ptr<const TrayServices> services) {
  auto item = [&](const char* id, const char* text, bool enabled) {
    return app.create_menu_item(id, text, enabled);
  };
  auto status = item("status", "Трекер запускается…", false);
  if (!status) return fail(status.error());
  auto today = item("today", "Сегодня: 0 мин", false);
  if (!today) return fail(today.error());
  auto pause = item("pause", "Приостановить трекинг", true);
  if (!pause) return fail(pause.error());
  std::vector<std::shared_ptr<shell::MenuItem>> timed;
  for (const char* minutes : {"15", "30", "60"}) {
    auto timed_item = app.create_menu_item(std::string("pause-") + minutes,
                                           std::string(minutes) + " минут", true);
    if (!timed_item) return fail(timed_item.error());
    timed.push_back(*timed_item);
  }
  auto timed_pause = app.create_submenu("timed-pause", "Пауза на время", true, std::move(timed));
  if (!timed_pause) return fail(timed_pause.error());
  auto projects_menu = app.create_submenu("tray-projects", "Проект", true, {});
  if (!projects_menu) return fail(projects_menu.error());

  // Filled once here so the submenu is complete before the tracker loop delivers its first
  // reading.
  auto projects = services->read_projects();
  if (!projects) return fail(projects.error());
  CUTLOOM_TRY(rebuild_tray_projects(app, **projects_menu, *projects));

  std::vector<shell::MenuEntry> menu;
  menu.push_back(*status);
  menu.push_back(*today);
  menu.push_back(nullptr);
  for (auto [id, text] : {std::pair{"home", "Главная"},
                          {"library", "Библиотека"},
                          {"quick", "Быстрый запуск"},
                          {"switcher", "Проекты и наборы"}}) {
    auto entry = item(id, text, true);
    if (!entry) return fail(entry.error());
    menu.push_back(*entry);
  }
  menu.push_back(*projects_menu);
  menu.push_back(*pause);
  menu.push_back(*timed_pause);
  auto settings = item("settings", "Настройки", true);
  if (!settings) return fail(settings.error());
  menu.push_back(*settings);
  menu.push_back(nullptr);
  auto exit = item("exit", "Выход", true);
  if (!exit) return fail(exit.error());
  menu.push_back(*exit);

  shell::TrayIconSpec spec;
  spec.id = "cutloom";
  spec.tooltip = "Cutloom Desktop";
  spec.icon_png = services->icon_png;
  spec.menu = std::move(menu);
  spec.menu_on_left_click = false;
  // The handler shares ownership of the services, so they stay alive as long as the tray keeps the
  // handler.
  spec.on_menu = [services](shell::App& handle, const std::string& id) {
    handle_tray_menu_event(handle, *services, id);
  };
  spec.on_icon = handle_tray_icon_event;
  CUTLOOM_TRY(app.create_tray(std::move(spec)));

  // Started last, because the loop updates these items from its own thread and the tray should
  // already exist by then. Without a start function the menu keeps its initial texts.
  if (services->start_tracker_loop) {
    CUTLOOM_TRY(services->start_tracker_loop(
        TrayHandles{&app, *projects_menu, *status, *today, *pause, *timed_pause}));
  }
  return ok();
}

// Ids that match no branch are ignored.
void handle_tray_menu_event(shell::App& app, const TrayServices& services, const std::string& id) {
  if (id == "home" || id == "library" || id == "settings") {
    show_main_window(app, id);
  } else if (id == "quick" || id == "switcher") {
    bool launcher = id == "quick";
    if (auto opened = open_quick_window(app, launcher); !opened) {
      write_error_line(std::string(quick_window(launcher).label) + ": ", opened.error());
    }
  } else if (id == "pause") {
    // The result is dropped and no text is changed here; the item's label follows with the
    // tracker's next reading.
    if (services.toggle_pause) (void)services.toggle_pause();
  } else if (id == "pause-15" || id == "pause-30" || id == "pause-60") {
    // Skips the six characters of "pause-", so "pause-15" gives 15. The ids were compared in full,
    // so the conversion meets digits only.
    if (services.pause_for) (void)services.pause_for(std::stoi(id.substr(6)));
  } else if (id.starts_with(kProjectPrefix)) {
    std::optional<std::string> project;
    // The bare prefix leaves the value empty, which asks for no project.
    if (id.size() > kProjectPrefix.size()) project = id.substr(kProjectPrefix.size());
    if (services.select_project) {
      if (auto selected = services.select_project(project); !selected) {
        write_error_line("Project switch: ", selected.error());
      }
    }
  } else if (id == "exit") {
    app.exit(0);
  }
}

// One click reports both a press and a release; reacting to the release alone opens the window
// once.
void handle_tray_icon_event(shell::App& app, const shell::TrayEvent& event) {
  if (event.kind == shell::TrayEvent::Kind::kClick && event.button == shell::MouseButton::kLeft &&
      event.state == shell::ButtonState::kUp) {
    show_main_window(app, std::nullopt);
  }
}

void TrayRefresher::apply(TrayHandles& handles, const TrayReading& reading) {
  // An empty reading means the query failed, so the old list stays. The list is remembered only
  // after a successful rebuild, so a failed one is tried again on the next call.
  if (reading.projects && reading.projects != projects_ && handles.app && handles.projects) {
    if (rebuild_tray_projects(*handles.app, *handles.projects, *reading.projects)) {
      projects_ = reading.projects;
    }
  }
  Texts now{reading.status_text, reading.today_seconds, reading.paused, reading.tracking};
  // The four values are compared as a group, and an unchanged group leaves the menu alone.
  if (texts_ == now) return;
  // Menu failures are not retried: the values are remembered as applied either way.
  if (handles.status) (void)handles.status->set_text(reading.status_text);
  // Without a total, the last shown one stays in place instead of falling to zero.
  if (reading.today_seconds && handles.today) {
    (void)handles.today->set_text("Сегодня: " + format_tray_duration(*reading.today_seconds));
  }
  if (handles.pause) {
    (void)handles.pause->set_text(reading.paused ? "Возобновить трекинг" : "Приостановить трекинг");
    (void)handles.pause->set_enabled(reading.tracking);
  }
  if (handles.timed_pause) (void)handles.timed_pause->set_enabled(reading.tracking);
  texts_ = now;
}

}  // namespace cutloom::desktop
