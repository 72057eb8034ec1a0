// Settings changes and pause: the one routine through which every change of the user's
// Settings goes (apply_settings), the pause changes built on it, and the command bodies
// save_settings, toggle_pause and pause_for.
//
// Every function here expects the tracker lock held by its caller (the command layer
// takes it with lock_tracker; the tick already holds it). The autostart entry is switched
// through the tracker's host port under that lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/result.h"
#include "tracker/settings.h"
#include "tracker/tracker.h"

namespace cutloom::tracker {

inline constexpr std::string_view kNameLengthMessage = "Имя должно содержать от 1 до 40 символов.";
inline constexpr std::string_view kThresholdsMessage =
    "Укажите пороги от 1 до 480 минут. Порог простоя следует за порогом активного времени.";
inline constexpr std::string_view kWeeklyGoalMessage =
    "Недельная цель должна быть от 0 до 168 часов.";
inline constexpr std::string_view kPauseLengthMessage = "Выберите паузу на 15, 30 или 60 минут.";

// Validates, switches autostart, stores the record (closing the open sessions as "paused"
// when recording stops) in one transaction, then updates the tracker. Returns the record
// as stored. On failure the tracker and the autostart entry are as before.
Result<Settings> apply_settings(Tracker& tracker, Settings settings);

// A change of the pause alone (the pause commands, the end of a timed pause in the tick):
// nothing else is validated, since nothing else changes, and the stored text changes only
// in its two pause fields. Sessions close and the live status resets as for any change.
Result<Settings> apply_pause(Tracker& tracker, bool paused, std::optional<int64_t> pause_until);

enum class PauseChange { kToggle, kForMinutes };

// With tracking off the settings come back unchanged and nothing is checked.
Result<Settings> change_pause(Tracker& tracker, PauseChange change, uint32_t minutes);

// Command bodies. save_settings keeps the pause and the shortcuts the tracker holds: the
// settings page cannot change those.
Result<Settings> save_settings(Tracker& tracker, Settings settings);
Result<Settings> toggle_pause(Tracker& tracker);
Result<Settings> pause_for(Tracker& tracker, uint32_t minutes);

}  // namespace cutloom::tracker
