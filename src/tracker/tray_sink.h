// TraySink: what the tracker loop needs of the tray and the notification service. The
// shell side implements it over its tray refresher and the application's notify call.
//
// collect() runs on the tracker thread with the tracker lock held, right after the tick:
// it reads what the tray shows (status text, today's seconds, recent projects) and keeps
// it. apply() and notify() run on the same thread after the lock was released, because
// the shell carries them out on the event loop, which may itself be waiting for the lock.
#pragma once

#include "common/result.h"
#include "shell/notification.h"
#include "tracker/tracker.h"

namespace cutloom::tracker {

class TraySink {
 public:
  virtual ~TraySink() = default;
  // Tracker lock held. Must not fail or throw; a failed read is remembered as such.
  virtual void collect(Tracker& tracker) = 0;
  // No lock held: applies what collect() read, where it changed.
  virtual void apply() = 0;
  // No lock held: shows a notification; the shell's error text on failure.
  virtual Status notify(const shell::Notification& notification) = 0;
};

}  // namespace cutloom::tracker
