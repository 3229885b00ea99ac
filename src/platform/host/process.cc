// process.cc - start, exit functions, the end of the process and the clock.
//
// The SIGINT handler and the break's safe point are breaks.cc's. Every other signal that
// ends a process by default (signals.h) puts the terminal's modes back and ends the process
// by the same signal, after passing it on to a running command (signal_for_command),
// continuing it should it be stopped, and waiting for that to end; a fault only puts the
// modes back. No end waits for a helper thread (helpers.h).
// Ctrl-Z puts them back while the program is stopped and takes up the key modes again
// when it continues. A signal ignored when the program started stays ignored: SIGHUP under
// nohup, SIGINT in a background job (then Ctrl-C is no break).

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/con.h"
#include "platform/dosview/clib.h"
#include "platform/dosview/drives.h"
#include "platform/dosview/helpers.h"
#include "platform/dosview/signals.h"
#include "platform/dosview/usedcount.h"
#include "platform/host/breaks.h"
#include "platform/host/process.h"
#include "platform/os.h"

namespace {

using host::default_in_child;
using host::note_program_pid;
using host::sigint_ignored_at_start;

constexpr int EXIT_FUNCTIONS_MAX = 32;

void (*exit_functions[EXIT_FUNCTIONS_MAX])();
int exit_count = 0;

bool clock_started = false;
timespec clock_start;
int (*clock_source)(timespec*) = nullptr;

volatile std::sig_atomic_t running_command = 0;

// Installed with SA_RESETHAND and SA_NODEFER: the raise ends the process at once, helpers
// and all. A command still running gets the signal too, and a continue after it should it
// be stopped, and is waited for; a second signal of the same kind ends the program without
// waiting.
extern "C" void end_by_signal(int signal_number) {
  if (default_in_child(signal_number)) return;
  dosview::helpers_end();
  con_restore();
  pid_t child = static_cast<pid_t>(running_command);
  if (child > 0) {
    kill(child, dosview::signal_for_command(signal_number));
    kill(child, SIGCONT);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  raise(signal_number);
}

// A fault of the program's own code: the terminal is put back, nothing else is trusted.
// Installed with SA_RESETHAND and SA_NODEFER, as end_by_signal.
extern "C" void end_by_fault(int signal_number) {
  if (default_in_child(signal_number)) return;
  con_restore();
  raise(signal_number);
}

extern "C" void install_stop_handler();

extern "C" void stop_by_signal(int signal_number) {
  if (default_in_child(signal_number)) return;
  int saved_errno = errno;
  con_restore();
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);  // stopped here until continued
  install_stop_handler();
  con_resume();
  errno = saved_errno;
}

extern "C" void install_stop_handler() {
  struct sigaction action {};
  action.sa_handler = stop_by_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &action, nullptr);
}

// Installs the handler for a signal unless the signal was ignored when the program
// started (as under nohup).
void catch_signal(int signal_number, void (*handler)(int), int flags) {
  struct sigaction old {};
  if (sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;
  note_program_pid();
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal_number, &action, nullptr);
}

int read_clock(timespec* now) {
  return clock_source != nullptr ? clock_source(now) : clock_gettime(CLOCK_MONOTONIC, now);
}

void start_clock() { clock_started = read_clock(&clock_start) == 0; }

}  // namespace

void host::set_running_command(int pid) { running_command = pid; }

void os_start() {
  dosview::DriveError error;
  if (dosview::load_drives(&error) != 0) {
    dosview::write_drive_error(STDERR_FILENO, "treehaul", error);
    _exit(2);
  }
  con_start();
  start_clock();
  sigint_ignored_at_start();
  int list[dosview::SIGNALS_MAX];
  int count = dosview::ending_signals(list);
  for (int i = 0; i < count; ++i) catch_signal(list[i], end_by_signal, SA_RESETHAND | SA_NODEFER);
  // A fault that already has a handler (a sanitizer's) keeps it: its report is worth more.
  count = dosview::fault_signals(list);
  for (int i = 0; i < count; ++i) {
    struct sigaction old {};
    if (sigaction(list[i], nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
      catch_signal(list[i], end_by_fault, SA_RESETHAND | SA_NODEFER);
  }
  catch_signal(SIGTSTP, stop_by_signal, SA_RESTART);
  // A capacity drive's count is awaited where the break acts, and its reports are the program's.
  dosview::used_count_set_safe_point(os_check_break);
  dosview::used_count_set_reporter(os_report_unreadable);
}

int os_at_exit(void (*function)()) {
  if (function == nullptr || exit_count >= EXIT_FUNCTIONS_MAX) return -1;
  exit_functions[exit_count++] = function;
  return 0;
}

// The helpers are told to stop and left to the process's end: one may be stuck in a
// system call (a hung mount) and is never waited for.
void os_exit(int status) {
  dosview::helpers_end();
  // A break while the program ends has no effect.
  os_on_interrupt(OS_BREAK_IGNORE);
  while (exit_count > 0) {
    void (*function)() = exit_functions[--exit_count];
    function();
  }
  status = con_end_status(status);
  std::fflush(nullptr);
  con_restore();
  _exit(status);
}

void os_abort() {
  dosview::helpers_end();
  con_restore();
  static const char message[] = "Abnormal program termination\r\n";
  fd_write_all(STDERR_FILENO, message, sizeof message - 1);
  _exit(3);
}

void os_set_clock_source(int (*source)(timespec* now)) {
  clock_source = source;
  start_clock();
}

std::int32_t os_clock_ms() {
  if (!clock_started) {
    start_clock();
    if (!clock_started) return -1;
  }
  timespec now;
  if (read_clock(&now) != 0) return -1;
  std::int64_t ms = (static_cast<std::int64_t>(now.tv_sec) - clock_start.tv_sec) * 1000 +
                    (now.tv_nsec - clock_start.tv_nsec) / 1000000;
  if (ms < 0) ms = 0;
  // Past 24 days the count stays at its largest value rather than wrap to a negative one.
  if (ms > INT32_MAX) ms = INT32_MAX;
  return static_cast<std::int32_t>(ms);
}
