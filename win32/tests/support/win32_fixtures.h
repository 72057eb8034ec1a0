// Fixtures of the Windows tests: a scratch folder, the stand-in editor started as a real
// process, and waiting for the window system to catch up (Wine shows and restores
// windows asynchronously).
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace cutloom::testing {

// A fresh folder under the user's temporary folder, removed with its content.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The folder of the running test program (blender.exe is built beside it).
std::filesystem::path program_folder();

// Runs `condition` until it holds or `limit` passed; answers its last value.
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

// The stand-in editor, started from `executable` with one mode argument ("shown",
// "minimized", "hidden"); killed when the object goes.
class EditorProcess {
 public:
  EditorProcess(const std::filesystem::path& executable, const std::wstring& mode);
  ~EditorProcess();
  EditorProcess(const EditorProcess&) = delete;
  EditorProcess& operator=(const EditorProcess&) = delete;

  bool started() const { return process_.hProcess != nullptr; }
  DWORD pid() const { return process_.dwProcessId; }
  // The first top-level window of the process, once it exists (nullptr until then).
  HWND window() const;
  // Waits until the window exists and, unless the mode is "hidden", is shown.
  bool wait_for_window() const;

 private:
  PROCESS_INFORMATION process_{};
  bool hidden_ = false;
};

// Starts `executable` with `arguments` and waits for its exit code (or -1).
int run_to_end(const std::filesystem::path& executable, const std::wstring& arguments);

}  // namespace cutloom::testing
