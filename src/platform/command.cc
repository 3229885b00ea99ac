// command.cc - running one command through the command interpreter.
//
// The interpreter is the program named by COMSPEC or, when the environment names none, the
// bundled treehaul-command: beside the running program in the build tree, or in the
// installed libexec folder. The command reaches it as one argument after the switch, so no
// shell ever sees it and no character of a name is interpreted on the way. The bundled one
// also gets, in its environment, the host files the command's paths mean to this program.
//
// A copy starts once per file, so the start is lean: vfork and exec, and between them the
// child only puts the signal mask back to the program's. It holds every signal until then,
// and the program's handlers, which exec resets, give a signal that reaches the child in
// that moment its default action (process.cc). Ignored signals stay ignored in the child.
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/con.h"
#include "platform/drives.h"
#include "platform/handoff.h"
#include "platform/os.h"
#include "platform/process.h"
#include "platform/signals.h"

#ifndef TREEHAUL_BINDIR_REL
#define TREEHAUL_BINDIR_REL "bin"
#endif
#ifndef TREEHAUL_LIBEXEC_REL
#define TREEHAUL_LIBEXEC_REL "libexec/treehaul"
#endif

extern char** environ;

namespace {

constexpr const char* BUNDLED_NAME = "treehaul-command";

bool is_executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The bundled interpreter's path, found once; empty when it is not there.
const std::string& bundled_interpreter() {
  static std::string found;
  if (!found.empty()) return found;
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return found;
  self[n] = 0;
  std::string dir(self);
  dir.erase(dir.rfind('/') == std::string::npos ? 0 : dir.rfind('/'));

  // The build tree keeps both programs in one folder.
  std::string candidate = dir + "/" + BUNDLED_NAME;
  if (is_executable(candidate)) return found = candidate;

  // Installed: PREFIX/BINDIR/treehaul and PREFIX/LIBEXECDIR/treehaul/treehaul-command.
  const std::string bindir = TREEHAUL_BINDIR_REL;
  const std::string libexec = TREEHAUL_LIBEXEC_REL;
  if (!libexec.empty() && libexec[0] == '/') {
    candidate = libexec;
  } else if (!bindir.empty() && bindir[0] != '/' && ends_with(dir, "/" + bindir)) {
    candidate = dir.substr(0, dir.size() - bindir.size() - 1) + "/" + libexec;
  } else {
    candidate = dir + "/../" + libexec;
  }
  candidate += "/";
  candidate += BUNDLED_NAME;
  if (is_executable(candidate)) found = candidate;
  return found;
}

// Every signal, blocked while the running command is started, noted or forgotten; the mask
// before is kept in *saved.
void block_signals(sigset_t* saved) {
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, saved);
}

void restore_signals(const sigset_t* saved) { sigprocmask(SIG_SETMASK, saved, nullptr); }

// Why no command can run, said once a run, before the first copy's failure is reported.
void report_no_interpreter(const char* interpreter, const char* reason) {
  static bool reported = false;
  if (reported) return;
  reported = true;
  os_report("Cannot start the command interpreter %s: %s\n", interpreter, reason);
}

// Starts path with argv in a vfork child; the child's pid, or -1 (errno set) when it cannot
// be made or its exec fails. Called with every signal blocked; the child's mask becomes
// child_mask just before its exec.
pid_t start_child(const char* path, char* const argv[], char* const envp[], const sigset_t* child_mask) {
  // Written by the child before it ends, read by the program once the child has exec'd or
  // ended: vfork shares the memory and holds the program until then.
  volatile int exec_error = 0;
  pid_t pid = vfork();
  if (pid == 0) {
    sigprocmask(SIG_SETMASK, child_mask, nullptr);
    execve(path, argv, envp);
    exec_error = errno != 0 ? errno : ENOEXEC;
    _exit(127);
  }
  if (pid < 0) return -1;
  if (exec_error != 0) {
    const int error = exec_error;
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    errno = error;
    return -1;
  }
  return pid;
}

// Waits for the child; a signal that interrupts the wait (a Ctrl-C the handler noted) is
// held until the child has ended. The child is reaped only once it is no longer noted as
// running, so an ending signal never passes itself on to a pid that is no longer it.
// -1 when the child cannot be waited for.
int wait_for(pid_t pid, int* status) {
  siginfo_t info;
  int result = 0;
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) {
      result = -1;
      break;
    }
  }
  sigset_t saved;
  block_signals(&saved);
  process::set_running_command(0);
  while (waitpid(pid, status, 0) < 0) {
    if (errno != EINTR) {
      result = -1;
      break;
    }
  }
  restore_signals(&saved);
  return result;
}

}  // namespace

int os_run_command(const char* command) {
  if (command == nullptr || std::strlen(command) > OS_COMMAND_MAX) return -1;
  os_check_break();  // a break noted earlier ends the run before anything starts

  const char* comspec = std::getenv("COMSPEC");
  const bool bundled = comspec == nullptr || comspec[0] == 0;
  std::string interpreter = bundled ? bundled_interpreter() : comspec;
  if (interpreter.empty()) {
    report_no_interpreter(BUNDLED_NAME, "it is not installed beside treehaul");
    return -1;
  }
  // The interpreter takes the kept used figures instead of walking the drives again; they
  // are in the environment before the child's environment is made from it.
  dosview::hand_used_figures();
  con_hand_line_state();
  // The bundled interpreter is handed the resolution of the command's paths; any other gets
  // the environment as it is, without hand-off variables inherited from outside.
  char* const* environment = dosview::handoff_environment(command, bundled);
  if (environment == nullptr) environment = environ;

  con_flush();
  std::fflush(nullptr);

  char switch_word[3] = {os_switch_char(), 'c', 0};
  char* argv[] = {interpreter.data(), switch_word, const_cast<char*>(command), nullptr};
  // Signals wait until the child is noted, so that an ending one always reaches it too.
  sigset_t saved;
  block_signals(&saved);
  pid_t pid = start_child(interpreter.c_str(), argv, environment, &saved);
  if (pid > 0) process::set_running_command(pid);
  restore_signals(&saved);
  if (pid <= 0) {
    report_no_interpreter(interpreter.c_str(), std::strerror(errno));
    dosview::take_used_report(false);
    return -1;
  }

  int status = 0;
  int waited = wait_for(pid, &status);
  dosview::take_used_report(waited == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const bool succeeded = waited == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  con_after_command(bundled && waited == 0 && WIFEXITED(status) && !succeeded);
  os_check_break();  // the child has ended: now a held break may end the run
  return succeeded ? 0 : -1;
}
