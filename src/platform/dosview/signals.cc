// signals.cc - the lists of signals.h, for Linux.
#include "platform/dosview/signals.h"

#include <signal.h>

namespace dosview {

int ending_signals(int list[SIGNALS_MAX]) {
  static const int fixed[] = {SIGHUP,  SIGQUIT, SIGPIPE,   SIGALRM, SIGTERM, SIGUSR1, SIGUSR2,
                              SIGSTKFLT, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPOLL, SIGPWR};
  int count = 0;
  for (unsigned i = 0; i < sizeof fixed / sizeof fixed[0]; ++i) list[count++] = fixed[i];
  // The C library keeps the lowest real-time numbers for itself; SIGRTMIN is the first free.
  for (int sig = SIGRTMIN; sig <= SIGRTMAX && count < SIGNALS_MAX; ++sig) list[count++] = sig;
  return count;
}

int signal_for_command(int sig) {
  constexpr int FIRST_REAL_TIME = 32;  // the kernel's; SIGRTMIN is the C library's
  return sig >= FIRST_REAL_TIME ? SIGTERM : sig;
}

int fault_signals(int list[SIGNALS_MAX]) {
  static const int fixed[] = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};
  int count = 0;
  for (unsigned i = 0; i < sizeof fixed / sizeof fixed[0]; ++i) list[count++] = fixed[i];
  return count;
}

}  // namespace dosview
