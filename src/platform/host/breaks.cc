// breaks.cc - the break flag and its safe point.
//
// The SIGINT handler only records the break; os_check_break, called at the layer's safe
// points, runs the installed break handler on the program's own flow, after setting the
// break to be ignored.
#include "platform/host/breaks.h"

#include <cerrno>
#include <csignal>

#include <unistd.h>

#include "platform/dosview/helpers.h"
#include "platform/os.h"

namespace {

volatile std::sig_atomic_t break_pending = 0;
os_break_handler break_handler = OS_BREAK_IGNORE;

pid_t program_pid = 0;  // the program's own, noted before its first handler is installed

// SIGINT as the program found it: -1 not looked at yet, 1 ignored, 0 not.
int sigint_was_ignored = -1;

extern "C" void record_break(int signal_number) {
  if (host::default_in_child(signal_number)) return;
  break_pending = 1;
  dosview::helpers_notify();  // a flow waiting for a helper reaches its safe point
}

}  // namespace

void host::note_program_pid() {
  if (program_pid == 0) program_pid = getpid();
}

// A command's child runs between vfork and exec on the program's memory with the program's
// handlers still in place: there they must not act for the program.
bool host::default_in_child(int signal_number) {
  if (getpid() == program_pid) return false;
  int saved_errno = errno;  // the child shares the program's errno until it execs
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  kill(getpid(), signal_number);  // acted on as the handler returns, or at once when not held
  errno = saved_errno;
  return true;
}

bool host::sigint_ignored_at_start() {
  if (sigint_was_ignored < 0) {
    struct sigaction old {};
    sigint_was_ignored = sigaction(SIGINT, nullptr, &old) == 0 && old.sa_handler == SIG_IGN ? 1 : 0;
  }
  return sigint_was_ignored == 1;
}

bool host::break_noted() { return break_pending != 0; }

void os_on_interrupt(os_break_handler handler) {
  break_handler = handler;
  if (host::sigint_ignored_at_start()) {
    break_pending = 0;  // no Ctrl-C is a break: the disposition stays as it was found
    return;
  }
  host::note_program_pid();
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  if (handler == OS_BREAK_IGNORE) {
    action.sa_handler = SIG_IGN;
    break_pending = 0;
  } else {
    // No SA_RESTART: a console read waiting for a key returns, and reaches a safe point.
    action.sa_handler = record_break;
  }
  sigaction(SIGINT, &action, nullptr);
}

void os_check_break() {
  if (break_pending == 0) return;
  break_pending = 0;
  os_break_handler handler = break_handler;
  if (handler == OS_BREAK_IGNORE) return;
  os_on_interrupt(OS_BREAK_IGNORE);
  handler(SIGINT);
}
