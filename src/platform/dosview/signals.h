// signals.h - the signals an end must clean up after, one list for both programs.
//
// treehaul passes each of them on to a running copy and ends by it once the copy has
// ended; the interpreter ends by it without leaving a partial file. SIGINT is not in the
// list (it is treehaul's break), nor are the faults of the program's own code (SIGSEGV,
// SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT), which fault_signals names.
// Defined in signals.cc.
#pragma once

namespace dosview {

// Room for any list below: every signal number of the host.
inline constexpr int SIGNALS_MAX = 65;

// Fills list with the signals whose default action ends the process and that come from
// outside it: terminal and kill, timers, resource limits, the real-time ones. The count.
int ending_signals(int list[SIGNALS_MAX]);

// The signal a running command is sent when the program ends by sig: sig itself, but
// SIGTERM for a real-time one. Each C library keeps the lowest real-time numbers for
// itself (musl up to 34, glibc up to 33), and a command cannot catch those to clean up.
int signal_for_command(int sig);

// Fills list with the synchronous faults. The count.
int fault_signals(int list[SIGNALS_MAX]);

}  // namespace dosview
