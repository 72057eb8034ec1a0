// The Windows program: one instance per user session, the configuration built on a thread
// with an 8 MiB stack, the Win32 shell with its four hidden windows, setup, and the
// message loop until the tray's exit or the end of the user's session (the shell closes
// the open sessions "exit" on WM_ENDSESSION, before the system may end the process).
// Fatal start-up failures write one line and end with code 101. The steps of start-up
// are the Linux program's (src/main.cpp); only the ports differ.
//
// The process ends with _Exit once the loop is over: other threads (the tracker, the
// task runtime) may still run, and static destructors must not run under them.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/error_line.h"
#include "config/app_config.h"
#include "desktop/command_entry.h"
#include "desktop/program_steps_win32.h"
#include "desktop/second_starts.h"
#include "desktop/setup.h"
#include "desktop/update_state.h"
#include "desktop/window_rules.h"
#include "net/test_overrides.h"
#include "platform/win32/shell_open_win32.h"
#include "platform/win32/single_instance_win32.h"
#include "platform/win32/win32_util.h"
#include "platform/window_icon.h"
#include "shell/win32/win32_app.h"

namespace {

using namespace cutloom;
using platform::win32::from_wide;

[[noreturn]] void end_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

[[noreturn]] void fatal(const std::string& message) {
  write_error_line("", message);
  end_process(desktop::kFatalExitCode);
}

// The program's arguments as UTF-8, the program itself first.
std::vector<std::string> program_arguments() {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 0; wide != nullptr && i < count; ++i) arguments.push_back(from_wide(wide[i]));
  LocalFree(wide);
  return arguments;
}

// Builds the context on a thread of its own with an 8 MiB stack and waits for it; the
// windows' default icon comes from the executable's icon group.
Result<config::Context> build_context_on_large_stack() {
  struct Job {
    Result<config::Context> result = fail("not built");
  } job;
  HANDLE thread = CreateThread(
      nullptr, 8u << 20,
      +[](LPVOID data) -> DWORD {
        auto* work = static_cast<Job*>(data);
        work->result = config::build_app_context();
        if (work->result) {
          config::attach_default_window_icon(*work->result, platform::load_default_window_icon());
        }
        return 0;
      },
      &job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) fatal("unable to create thread with 8MiB stack");
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return std::move(job.result);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  std::vector<std::string> arguments = program_arguments();

  // A second start hands over to the running one and ends. Without a guard the program
  // does not run: a second tracker would close the first one's sessions.
  static desktop::SecondStarts second_starts;
  std::error_code cwd_error;
  auto working_directory = std::filesystem::current_path(cwd_error);
  platform::SecondStart start{
      {arguments.size() > 1 ? arguments.begin() + 1 : arguments.end(), arguments.end()},
      cwd_error ? std::string() : from_wide(working_directory.wstring())};
  auto claim = platform::win32::claim_single_instance(
      config::kIdentifier, start,
      [](platform::SecondStart second) { second_starts.arrive(std::move(second)); });
  if (!claim) fatal("Single instance: " + claim.error());
  if (!claim->guard) end_process(0);

  auto context = build_context_on_large_stack();
  if (!context) fatal("the generated context failed during creation: " + context.error());

  const std::string failed = std::string(desktop::kInitializationFailed) + ": ";
  shell::Win32ShellOptions options;
  options.context = *context;
  options.window_event_rule = desktop::handle_window_event;
  options.opener = platform::win32::make_shell_opener();
  auto made = shell::Win32App::create(std::move(options));
  if (!made) fatal(failed + made.error());
  shell::Win32App& app = **made;

  auto commands = desktop::make_command_entry(app, app.shell_command_server());
  if (!commands) fatal(failed + commands.error());
  second_starts.attach(app);

#ifdef CUTLOOM_TEST_OVERRIDES
  // Builds made for the tests point SITE at the local test site from the environment.
  net::load_test_overrides_from_environment();
#endif
  desktop::register_installation(app);
  auto steps = desktop::program_steps_win32(*context);
  if (auto set_up = desktop::setup_app(app, steps, arguments); !set_up)
    fatal(failed + set_up.error());

  int code = app.run([&steps](shell::App& handle, bool) {
    desktop::handle_run_event(handle, steps, desktop::RunEvent::kExit);
  });
  end_process(code);
}
