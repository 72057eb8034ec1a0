// Notification: what a desktop notification shows. Its own header because the tracker's
// tray sink (tracker/tray_sink.h) names it and needs nothing else of the shell; the
// application handle (shell/app.h) shows it. A plain value: no state, no locks.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace cutloom::shell {

struct Notification {
  std::string title;
  std::string body;
  nlohmann::json extra = nlohmann::json::object();  // e.g. {"feature": "unassigned"}
};

}  // namespace cutloom::shell
