// The single-instance guard: the first start of the program holds it for its whole life;
// a later start finds it, hands its arguments and working directory over to the first
// and ends.
//
// The shell claims it once at start-up, before any window exists, and keeps the guard
// until exit. The handler runs on a thread of the guard's own (never the caller's), so it
// must only pass the request on to the shell's event loop. Implementations: a named
// mutex and a message window on Windows (platform/win32/single_instance_win32.h), a lock
// file and a socket elsewhere.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cutloom::platform {

// What a second start of the program handed over.
struct SecondStart {
  std::vector<std::string> arguments;  // without the program itself
  std::string working_directory;
};

using SecondStartHandler = std::function<void(SecondStart)>;

// Held by the first instance; releasing it lets the next start become the first.
class SingleInstanceGuard {
 public:
  virtual ~SingleInstanceGuard() = default;
};

// The outcome of a claim: `guard` is set when this process is the first instance; when it
// is empty, another instance was found and (if `handed_over`) has received this start.
struct InstanceClaim {
  std::unique_ptr<SingleInstanceGuard> guard;
  bool handed_over = false;
};

}  // namespace cutloom::platform
