// The tray icon and its menu: building it at setup, the Project submenu, the actions of
// its items and of a left click, and the refresh of its texts that the tracker thread
// makes each round.
//
// build_tray runs on the event-loop thread during setup; the two handlers run on the
// loop as well. The tracker thread owns the TrayHandles and a TrayRefresher: it collects
// a TrayReading while it holds the tracker lock and applies it after releasing the lock
// (the menu calls wait for the loop, which may itself wait for that lock).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "database/sqlite.h"
#include "shell/app.h"

namespace cutloom::desktop {

struct TrayProject {
  std::string id;
  std::string name;
  bool operator==(const TrayProject&) const = default;
};

// The active project and the recent projects (at most five unarchived, active first).
struct TrayProjects {
  std::optional<std::string> active_id;
  std::vector<TrayProject> recent;
  bool operator==(const TrayProjects&) const = default;
};

// What the tracker thread keeps for its refresh of the menu.
struct TrayHandles {
  shell::App* app = nullptr;
  std::shared_ptr<shell::Submenu> projects;
  std::shared_ptr<shell::MenuItem> status;
  std::shared_ptr<shell::MenuItem> today;
  std::shared_ptr<shell::MenuItem> pause;
  std::shared_ptr<shell::Submenu> timed_pause;
};

// What the tray needs of the tracker. Each function takes the tracker lock itself (and
// answers "Хранилище трекера временно недоступно." when it is poisoned).
struct TrayServices {
  std::function<Result<TrayProjects>()> read_projects;
  std::function<Status()> toggle_pause;
  std::function<Status(int minutes)> pause_for;
  std::function<Status(const std::optional<std::string>& project_id)> select_project;
  // Starts the tracker thread with the handles; it is not joined. Fails with the
  // system's text when the thread cannot be made, which ends start-up.
  std::function<Status(TrayHandles)> start_tracker_loop;
  std::vector<std::uint8_t> icon_png;
};

std::string tray_project_label(const std::string& text, bool active);

// "{} мин" below an hour, else "{} ч {} мин".
std::string format_tray_duration(std::int64_t seconds);

// The tracker's view that the status text is made from.
struct TrayStatusInput {
  bool tracking = true;
  bool paused = false;
  std::optional<std::int64_t> pause_until;  // Unix seconds
  bool available = true;
  std::optional<std::string> foreground_name;
  std::int64_t current_seconds = 0;
  bool idle = false;
  std::size_t running_count = 0;
};

std::string tray_status_text(const TrayStatusInput& input);

// Seconds recorded today over the store's reported intervals (all states), or the
// store's error text.
Result<std::int64_t> today_tracked_seconds(database::Connection& connection,
                                           std::int64_t now_unix_seconds);

Status rebuild_tray_projects(shell::App& app, shell::Submenu& menu, const TrayProjects& projects);

Status build_tray(shell::App& app, std::shared_ptr<const TrayServices> services);

void handle_tray_menu_event(shell::App& app, const TrayServices& services, const std::string& id);
void handle_tray_icon_event(shell::App& app, const shell::TrayEvent& event);

// One round's collection, made under the tracker lock.
struct TrayReading {
  std::string status_text;
  std::optional<std::int64_t> today_seconds;  // nothing: the query failed
  bool paused = false;
  bool tracking = true;
  std::optional<TrayProjects> projects;  // nothing: the query failed
};

// The tracker thread's memory of what it last applied; the first round sets everything.
class TrayRefresher {
 public:
  // Applies what changed since the last successful application. Call without the
  // tracker lock held.
  void apply(TrayHandles& handles, const TrayReading& reading);

 private:
  struct Texts {
    std::string status;
    std::optional<std::int64_t> today;
    bool paused;
    bool tracking;
    bool operator==(const Texts&) const = default;
  };
  std::optional<Texts> texts_;
  std::optional<TrayProjects> projects_;
};

}  // namespace cutloom::desktop
