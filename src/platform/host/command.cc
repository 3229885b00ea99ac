// command.cc - running one command through the command interpreter.
//
// The interpreter is the program named by COMSPEC or, when the environment names none, the
// bundled treehaul-command: beside the running program in the build tree, or in the
// installed libexec folder. The command reaches it as one argument after the switch, so no
// shell ever sees it and no character of a name is interpreted on the way. For a copy the
// bundled one is also handed the files the command's paths mean to this program: the source
// entry the listing showed and the target folder (the destination's, held for the run), open,
// with the texts they stand for (handoff.h; made ready by copyfiles.cc), and of the
// environment only the variables it reads. Any other interpreter gets the command line
// alone, with the environment as it is.
//
// A copy starts once per file, so the start is lean: vfork and exec, and between them the
// child only keeps the handed descriptors open across the exec and puts the signal mask
// back to the program's. It holds every signal until then,
// and the program's handlers, which exec resets, give a signal that reaches the child in
// that moment its default action (process.cc). Ignored signals stay ignored in the child.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/con.h"
#include "platform/dosview/clib.h"
#include "platform/dosview/handoff.h"
#include "platform/dosview/tempname.h"
#include "platform/dosview/usedreport.h"
#include "platform/host/breaks.h"
#include "platform/host/copyfiles.h"
#include "platform/host/handoff_send.h"
#include "platform/host/process.h"
#include "platform/os.h"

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

// The host name the last command's copy took in its target folder, when the bundled
// interpreter was handed the copy and made it; else null.
const char* copied_name = nullptr;
OsFileId copied_id;  // the source the interpreter was handed, when known
bool copied_id_known = false;

// Why no command can run, said once a run, before the first copy's failure is reported.
void report_no_interpreter(const char* interpreter, const char* reason) {
  static bool reported = false;
  if (reported) return;
  reported = true;
  os_report("Cannot start the command interpreter %s: %s\n", interpreter, reason);
}

// Starts path with argv in a vfork child that keeps the descriptors of inherit open across
// its exec (the child's own table: the program's stay close-on-exec); the child's pid, or
// -1 (errno set) when it cannot be made or its exec fails. Called with every signal
// blocked; the child's mask becomes child_mask just before its exec.
pid_t start_child(const char* path, char* const argv[], char* const envp[], const host::HandoffFds& inherit,
                  const sigset_t* child_mask) {
  // Written by the child before it ends, read by the program once the child has exec'd or
  // ended: vfork shares the memory and holds the program until then.
  volatile int exec_error = 0;
  pid_t pid = vfork();
  if (pid == 0) {
    for (int i = 0; i < inherit.count; ++i) fcntl(inherit.fds[i], F_SETFD, 0);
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
// held until the child has ended, and continues the child should it be stopped, so that it
// acts on the break it got too. The child is reaped only once it is no longer noted as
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
    if (host::break_noted()) kill(pid, SIGCONT);
  }
  sigset_t saved;
  signals_block_all(&saved);
  host::set_running_command(0);
  while (waitpid(pid, status, 0) < 0) {
    if (errno != EINTR) {
      result = -1;
      break;
    }
  }
  signals_restore(&saved);
  return result;
}

// Whether entry of an environment sets the variable name (of length bytes). The first
// byte passes over most entries before a full comparison.
bool sets_variable(const char* entry, const char* name, size_t length) {
  return entry[0] == name[0] && std::strncmp(entry, name, length) == 0 && entry[length] == '=';
}

// Whether entry's name begins with prefix (of length bytes), the first byte tried first.
bool sets_variable_prefix(const char* entry, const char* prefix, size_t length) {
  return entry[0] == prefix[0] && std::strncmp(entry, prefix, length) == 0;
}

// The variables only treehaul sets for a command: whatever value of them it inherited is
// not passed on.
bool is_treehaul_variable(const char* entry) {
  return sets_variable(entry, dosview::HANDOFF_VARIABLE, sizeof dosview::HANDOFF_VARIABLE - 1) ||
         sets_variable(entry, CON_LINE_START_VARIABLE, sizeof CON_LINE_START_VARIABLE - 1);
}

// What a command's child is handed besides its command line: its environment and the
// descriptors it keeps open across its exec.
struct ChildStart {
  char* const* environment;
  host::HandoffFds inherit;
  bool handed;  // a hand-off record was sent; its descriptor is closed once the child started
  int error;    // why a record could not be sent
};

// Whether entry is one the bundled interpreter reads: a drive's setting (TREEHAUL_DRIVE_<L>,
// TREEHAUL_DRIVE_<L>_SIZE). The hand-off and the cursor's line entries are added apart.
bool is_interpreter_variable(const char* entry) {
  static constexpr char DRIVE_PREFIX[] = "TREEHAUL_DRIVE_";
  if (sets_variable_prefix(entry, DRIVE_PREFIX, sizeof DRIVE_PREFIX - 1)) return true;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A sanitizer's build of the interpreter also reads its runtime's options.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
    if (sets_variable(entry, name, std::strlen(name))) return true;
#endif
  return false;
}

// Builds what the child of a command is handed, in the order that needs: the used figures
// settled before the hand-off record that carries them (files, when opened, are the copy's),
// then the environment: for the bundled interpreter only the variables it reads, which
// also spares every copy's exec the copying of the rest; for any other the program's own
// without treehaul's variables; either with this command's entries for the hand-off and the
// cursor's line. The environment is valid until the next call; without memory it is the
// program's own.
void build_child(const host::CopyFiles* files, bool bundled, ChildStart* child) {
  static char handoff_entry[48];
  static char** environment = nullptr;
  static size_t environment_cap = 0;
  child->inherit = host::HandoffFds{{}, 0};
  dosview::hand_used_figures();
  errno = 0;
  child->handed = files != nullptr &&
                  host::send_handoff(files->handoff, handoff_entry, sizeof handoff_entry, &child->inherit);
  child->error = errno;
  const char* added[2] = {child->handed ? handoff_entry : nullptr, con_line_state_entry()};

  child->environment = environ;
  size_t count = 0;
  while (environ != nullptr && environ[count] != nullptr) ++count;
  const size_t need = count + 2 + 1;
  if (need > environment_cap) {
    if (!resize_array(&environment, need)) return;
    environment_cap = need;
  }
  size_t k = 0;
  for (size_t i = 0; i < count; ++i)
    if (bundled ? is_interpreter_variable(environ[i]) : !is_treehaul_variable(environ[i]))
      environment[k++] = environ[i];
  for (const char* entry : added)
    if (entry != nullptr) environment[k++] = const_cast<char*>(entry);
  environment[k] = nullptr;
  child->environment = environment;
}

}  // namespace

const char* os_copied_host_name() { return copied_name; }

bool os_copied_file_id(OsFileId* id) {
  if (copied_id_known) *id = copied_id;
  return copied_id_known;
}

int os_run_command(const char* command) {
  copied_name = nullptr;
  copied_id_known = false;
  if (command == nullptr || std::strlen(command) > OS_COMMAND_MAX) return -1;
  os_check_break();  // a break noted earlier ends the run before anything starts

  const char* comspec = std::getenv("COMSPEC");
  const bool bundled = comspec == nullptr || comspec[0] == 0;
  std::string interpreter = bundled ? bundled_interpreter() : comspec;
  if (interpreter.empty()) {
    report_no_interpreter(BUNDLED_NAME, "it is not installed beside treehaul");
    return -1;
  }
  // The bundled interpreter is handed the files of a copy, and the known used figures so
  // that it walks no drive; any other gets the command line alone.
  static host::CopyFiles files;
  const bool opened = bundled && host::open_copy_files(command, &files);
  ChildStart child;
  build_child(opened ? &files : nullptr, bundled, &child);
  const bool handed = child.handed;
  if (opened && !handed) {
    // The copy's files could not be handed (no descriptor left for the record): the
    // interpreter would look its paths up again by their texts, so it is not started.
    host::close_copy_files(&files);
    os_report("Cannot hand the copy its files: %s\n",
              child.error != 0 ? std::strerror(child.error) : "their record does not fit");
    dosview::read_used_report(false);
    return -1;
  }

  con_flush();
  std::fflush(nullptr);

  char switch_word[3] = {os_switch_char(), 'c', 0};
  char* argv[] = {interpreter.data(), switch_word, const_cast<char*>(command), nullptr};
  // Signals wait until the child is noted, so that an ending one always reaches it too.
  sigset_t saved;
  signals_block_all(&saved);
  pid_t pid = start_child(interpreter.c_str(), argv, child.environment, child.inherit, &saved);
  const int start_error = errno;
  if (pid > 0) host::set_running_command(pid);
  signals_restore(&saved);
  if (handed) host::close_handoff(child.inherit);
  if (opened) host::close_copy_files(&files);
  if (pid <= 0) {
    report_no_interpreter(interpreter.c_str(), std::strerror(start_error));
    dosview::read_used_report(false);
    return -1;
  }

  int status = 0;
  int waited = wait_for(pid, &status);
  dosview::read_used_report(waited == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const bool succeeded = waited == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  con_after_command(bundled && waited == 0 && WIFEXITED(status) && !succeeded);
  // A copy killed may have left a temporary name behind in its folder.
  if (waited != 0 || WIFSIGNALED(status)) dosview::forget_swept_folder();
  if (succeeded && handed) {
    copied_name = files.handoff.host_name;
    copied_id = files.source_id;
    copied_id_known = files.source_opened;
  }
  os_check_break();  // the child has ended: now a held break may end the run
  return succeeded ? 0 : -1;
}
