// SecondStarts: the second starts the single-instance guard hands over, carried to the
// shell's event loop, where the main window is brought forward.
//
// Both programs (src/main.cpp, src/main_win32.cpp) make one before the shell exists: the
// guard's thread calls arrive, perhaps before the shell is made; those wait here until
// attach, then go to the event loop without the guard's thread waiting for it. A mutex
// of its own; never held while the loop runs a start.
#pragma once

#include <mutex>
#include <vector>

#include "platform/single_instance.h"
#include "shell/app.h"

namespace cutloom::desktop {

class SecondStarts {
 public:
  void arrive(platform::SecondStart start);
  void attach(shell::App& app);

 private:
  void post(platform::SecondStart start);

  std::mutex mutex_;
  shell::App* app_ = nullptr;
  std::vector<platform::SecondStart> waiting_;
};

}  // namespace cutloom::desktop
