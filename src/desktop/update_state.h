// The update state of a run: register_installation puts a fresh updates::Installation into
// the shell's state registry together with the MainRouteDeferral that asks it, so that
// show_main_window is held back exactly while the start-up phase runs.
//
// Called once by the run routine (main.cpp) before setup, on the main thread; the
// deferral then runs on whichever thread shows the main window and takes only the
// Installation's state mutex.
#pragma once

#include "shell/app.h"

namespace cutloom::desktop {

void register_installation(shell::App& app);

}  // namespace cutloom::desktop
