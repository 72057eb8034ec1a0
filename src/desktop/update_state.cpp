/*
 * Connects window display to the update state through a callback in the registry, so
 * window_rules.cpp needs no header of the updates module.
 */
#include "desktop/update_state.h"

#include "desktop/window_rules.h"
#include "shell/state_registry.h"
#include "updates/installation.h"

namespace cutloom::desktop {

void register_installation(shell::App& app) {
  app.state().emplace<updates::Installation>();
  app.state().emplace<MainRouteDeferral>(
      MainRouteDeferral{[](shell::App& handle, const std::optional<std::string>& route) {
        // Looked up at each call; without an Installation nothing is deferred.
        auto* installation = handle.state().try_get<updates::Installation>();
        return installation != nullptr && installation->defer_main_route(route);
      }});
}

}  // namespace cutloom::desktop
