// process.h - what the process's end by a signal needs to know of a running command
// (platform-internal). Defined in process.cc.
#pragma once

#include "platform/dosview/signals.h"

namespace host {

// The command interpreter now running, 0 when none. SIGTERM, SIGHUP and the other ending
// signals pass themselves on to it (a real-time one as SIGTERM, which it can catch),
// continue it should it be stopped, and wait for it to end (it removes its temporary file)
// before the program ends, so no copy goes on after the program that started it.
void set_running_command(int pid);

}  // namespace host
