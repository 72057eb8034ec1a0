// SiteBridgeTest: the program's command table on the whole road - its permissions, the
// runtime with its two workers and blocking pool, the headless shell - with the HTTP
// client pointed at a test site of its own. Tests register the states their commands
// need and send calls as a page would; every held answer is let go before the runtime
// shuts down.
#pragma once

#include <future>
#include <memory>
#include <optional>
#include <string_view>

#include "commands/bridge.h"
#include "desktop/command_table.h"
#include "site/test_site.h"
#include "support/headless_shell.h"

namespace cutloom::testing {

class SiteBridgeTest : public SiteTest {
 protected:
  SiteBridgeTest()
      : authority(std::move(commands::built_in_authority().value())),
        table(desktop::built_in_commands()),
        bridge(authority, table, runtime, &app, app.state()) {}

  void SetUp() override {
    SiteTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    overrides.emplace(*site);
  }
  void TearDown() override {
    if (site) site->release();
    runtime.shutdown();
  }

  // Sends a call and gives the future of its answer.
  std::future<commands::Answer> send(std::string_view command, std::string_view args = "{}",
                                     std::string_view window = "main") {
    auto promise = std::make_shared<std::promise<commands::Answer>>();
    auto future = promise->get_future();
    bridge.invoke(window, command, args, commands::Reply([promise](commands::Answer answer) {
                    promise->set_value(std::move(answer));
                  }));
    return future;
  }

  HeadlessApp app;
  commands::CommandAuthority authority;
  commands::CommandTable table;
  TaskRuntime runtime;
  commands::CommandBridge bridge;
  std::optional<SiteOverrides> overrides;
};

}  // namespace cutloom::testing
