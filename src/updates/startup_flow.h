// The update checks the program runs on its own, and the start-up flow around them.
//
// announce_update takes the check lock, runs one check under the caller's limit, records
// a success in Installation, tells the main window (desktop-update-status) and announces a
// version not announced just before with a notification. begin_startup_update (setup's
// last step) either shows the startup window and runs the start-up phase - first check
// with the short limit, an offered release installed at once with its progress on that
// window, then the main window - or, started with --background, only announces; in both
// cases the task then checks again periodically, forever.
//
// Everything the flow needs from outside comes in as UpdateFlow: the check, the
// installation, the main window's show (desktop layer), how the task is started and how it
// waits, and the limits, so tests drive it with scaled timings. The task runs on the thread
// UpdateFlow::spawn gives it; the state mutex is taken only for copies, the check lock only
// inside announce_update, the install lock only around the installation. Nothing throws.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "common/result.h"
#include "shell/app.h"
#include "updates/install.h"
#include "updates/installation.h"
#include "updates/update_check.h"

namespace cutloom::updates {

struct UpdateFlow {
  std::function<Result<std::optional<OfferedRelease>>(
      std::optional<std::chrono::milliseconds> limit)>
      check;
  // Returns only on failure (the program ends when the installer starts).
  std::function<std::string(const OfferedRelease&, const ProgressReport&)> install;
  std::function<void(shell::App&, const std::optional<std::string>& route)> show_main_window;
  // Starts the task; fails with the system's text when no thread could be had.
  std::function<Status(std::function<void()> task)> spawn;
  // Waits the interval; false ends the periodic checks (tests only; the program never stops).
  std::function<bool(std::chrono::milliseconds)> wait;

  std::chrono::milliseconds first_limit_with_window{4000};
  std::chrono::milliseconds limit{12000};
  std::chrono::milliseconds period{1800 * 1000};
};

inline constexpr std::string_view kNotificationTitle = "Вышло обновление Cutloom";

Result<std::optional<OfferedRelease>> announce_update(std::chrono::milliseconds limit,
                                                      shell::App& app, Installation& installation,
                                                      const UpdateFlow& flow);

// Fails only when the task cannot be started (the flow's spawn refused it).
Status begin_startup_update(shell::App& app, bool show_startup_window, const UpdateFlow& flow);

// The task itself; `with_window` when the startup window was shown.
void startup_update_task(shell::App& app, bool with_window, const UpdateFlow& flow);

}  // namespace cutloom::updates
