// command.cc - running one command through the command interpreter.
//
// The interpreter is the program named by COMSPEC or, when the environment names none, the
// bundled treehaul-command: beside the running program in the build tree, or in the
// installed libexec folder. The command reaches it as one argument after the switch, so no
// shell ever sees it and no character of a name is interpreted on the way. The bundled one
// also gets, in its environment, the host files the command's paths mean to this program.
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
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

// The ending signals, blocked while the running command is noted or forgotten.
void block_end_signals(bool block) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&set, sig);
  sigprocmask(block ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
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
  block_end_signals(true);
  process::set_running_command(0);
  while (waitpid(pid, status, 0) < 0) {
    if (errno != EINTR) {
      result = -1;
      break;
    }
  }
  block_end_signals(false);
  return result;
}

}  // namespace

int os_run_command(const char* command) {
  if (command == nullptr || std::strlen(command) > OS_COMMAND_MAX) return -1;
  os_check_break();  // a break noted earlier ends the run before anything starts

  const char* comspec = std::getenv("COMSPEC");
  const bool bundled = comspec == nullptr || comspec[0] == 0;
  std::string interpreter = bundled ? bundled_interpreter() : comspec;
  if (interpreter.empty()) return -1;
  // The interpreter takes the kept used figures instead of walking the drives again; they
  // are in the environment before the child's environment is made from it.
  dosview::hand_used_figures();
  // The bundled interpreter is handed the resolution of the command's paths; any other gets
  // the environment as it is, without hand-off variables inherited from outside.
  char* const* environment = dosview::handoff_environment(command, bundled);
  if (environment == nullptr) environment = environ;

  con_flush();
  std::fflush(nullptr);

  // The child starts with nothing blocked. Caught signals take their default action in it;
  // one ignored since the program started (as under nohup) stays ignored.
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return -1;
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);

  char switch_word[3] = {os_switch_char(), 'c', 0};
  char* argv[] = {interpreter.data(), switch_word, const_cast<char*>(command), nullptr};
  // The ending signals wait until the child is noted, so that it always gets them too.
  block_end_signals(true);
  pid_t pid = 0;
  int started = posix_spawn(&pid, interpreter.c_str(), nullptr, &attr, argv, environment);
  posix_spawnattr_destroy(&attr);
  if (started == 0) process::set_running_command(pid);
  block_end_signals(false);
  if (started != 0) {
    dosview::take_used_report(false);
    return -1;
  }

  int status = 0;
  int waited = wait_for(pid, &status);
  dosview::take_used_report(waited == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  os_check_break();  // the child has ended: now a held break may end the run
  if (waited != 0) return -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}
