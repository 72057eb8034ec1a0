// The single-instance guard on Windows: a named mutex in the session's namespace marks the
// first instance; a message-only window of the first instance receives later starts as a
// WM_COPYDATA message. Mutex, window class and window are named after the application
// identifier followed by "-sim", "-sic" and "-siw".
//
// The shell calls claim_single_instance once at start-up. The guard owns the thread that
// runs the message window, and the handler runs on that thread. Destroying the guard stops
// the thread and releases the mutex.
#pragma once

#include <string_view>

#include "common/result.h"
#include "platform/single_instance.h"

namespace cutloom::platform::win32 {

// Claims the guard for this process, or hands `start` over to the instance that holds it.
// Fails with the system's error text when the mutex or the window cannot be made.
Result<InstanceClaim> claim_single_instance(std::string_view identifier, const SecondStart& start,
                                            SecondStartHandler on_second_start);

}  // namespace cutloom::platform::win32
