// fixture.h - what the unit tests set up on the host: a scratch folder, files in it, a
// clean drive map, a stand-in command interpreter, output caught, and a child process.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fixture {

namespace fs = std::filesystem;

// Every TREEHAUL_DRIVE_<L> and TREEHAUL_DRIVE_<L>_SIZE unset.
inline void clear_drive_settings() {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string var = std::string("TREEHAUL_DRIVE_") + letter;
    unsetenv(var.c_str());
    unsetenv((var + "_SIZE").c_str());
  }
}

// The whole content of a file; "" when it is missing.
inline std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A file of `bytes` x characters, made or truncated; a failure ends the test.
inline void touch(const fs::path& path, std::size_t bytes = 0) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  std::string data(bytes, 'x');
  ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size())) << path;
  close(fd);
}

// The whole content of an open file, from its start; the file is closed.
inline std::string read_and_close(std::FILE* file) {
  std::string text;
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(file);
  return text;
}

// What fn writes on the descriptor fd (1: standard output, 2: standard error) while it
// runs, caught in a file; stdio's buffers are flushed before and after. Output the code
// under test buffers itself must be flushed by fn.
template <typename F>
std::string capture(int fd, F fn) {
  std::FILE* caught = std::tmpfile();
  if (caught == nullptr) {
    ADD_FAILURE() << "no temporary file";
    return "";
  }
  std::fflush(nullptr);
  int saved = dup(fd);
  dup2(fileno(caught), fd);
  fn();
  std::fflush(nullptr);
  dup2(saved, fd);
  close(saved);
  return read_and_close(caught);
}

// How a child process ended, and what it wrote on standard output and standard error.
struct ChildEnd {
  int status = -1;  // its exit status; -1 when a signal ended it
  int signal = 0;   // the signal that ended it
  std::string out, err;
};

// Runs body in a child process, its standard output and error caught in files, and waits
// for its end. A body that returns ends the child with status 0.
template <typename F>
ChildEnd run_child(F body) {
  ChildEnd end;
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  if (out == nullptr || err == nullptr) {
    ADD_FAILURE() << "no temporary file";
    return end;
  }
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    body();
    _exit(0);
  }
  int status = 0;
  if (child < 0) {
    ADD_FAILURE() << "fork failed";
  } else {
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) end.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  }
  end.out = read_and_close(out);
  end.err = read_and_close(err);
  return end;
}

// A /bin/sh script with this body, executable.
inline void write_script(const fs::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  chmod(path.c_str(), 0755);
}

// The scratch folders a test process holds, for its time limit: SIGTERM (as timeout sends it
// to a hanging test) removes them, in a child started from the handler, before the process
// ends by the signal; destructors would not run. Only the process that made a folder
// removes it: a child of a test (run_child) that takes SIGTERM ends without touching it.
namespace stop {
constexpr int MAX_FOLDERS = 16;
// "sh -c SCRIPT sh FOLDER...", ready for execv from the handler.
inline char* argv[4 + MAX_FOLDERS + 1] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                                          const_cast<char*>("chmod -R u+rwx -- \"$@\" 2>/dev/null; rm -rf -- \"$@\""),
                                          const_cast<char*>("sh"), nullptr};
inline int folders = 0;
inline pid_t owner = 0;

inline void remove_folders(int signal_number) {
  if (getpid() == owner && folders > 0) {
    pid_t child = fork();
    if (child == 0) {
      execv("/bin/sh", argv);
      _exit(127);
    }
    if (child > 0) waitpid(child, nullptr, 0);
  }
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// Runs change with SIGTERM held, so that the handler never sees the list half changed.
template <typename F>
void with_term_held(F change) {
  sigset_t term, saved;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigprocmask(SIG_BLOCK, &term, &saved);
  change();
  sigprocmask(SIG_SETMASK, &saved, nullptr);
}

inline void note(const std::string& path) {
  with_term_held([&] {
    if (folders == MAX_FOLDERS) return;
    if (owner != getpid()) {
      owner = getpid();
      signal(SIGTERM, remove_folders);
    }
    argv[4 + folders++] = strdup(path.c_str());
    argv[4 + folders] = nullptr;
  });
}

inline void forget(const std::string& path) {
  with_term_held([&] {
    for (int i = 0; i < folders; ++i) {
      if (path != argv[4 + i]) continue;
      free(argv[4 + i]);
      for (int k = i; k < folders; ++k) argv[4 + k] = argv[4 + k + 1];
      --folders;
      return;
    }
  });
}
}  // namespace stop

// A fresh folder under TMPDIR (or /tmp), removed with all it holds when the object goes, or
// when a time limit stops the test (stop::); folders below it that were locked are opened
// first, so they go too.
class ScratchDir {
 public:
  ScratchDir() = default;
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    if (path_.empty()) return;
    std::error_code walk, ec;
    for (fs::recursive_directory_iterator it(path_, walk), end; !walk && it != end; it.increment(walk)) {
      if (it->is_directory(ec) && !it->is_symlink(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
    stop::forget(path_.string());
  }
  // Makes the folder, named after tag; false when it cannot be made.
  [[nodiscard]] bool make(const char* tag) {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/" + tag + ".XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return false;
    path_ = pattern;
    stop::note(pattern);
    return true;
  }
  const fs::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  fs::path path_;
};

// A stand-in command interpreter, set as COMSPEC: it writes each of its arguments on a
// line of its log, then runs the shell text in STUB_DO ("exit 0" unless told otherwise).
// COMSPEC, STUB_DO and STUB_LOG are unset again when the object goes.
class StubInterpreter {
 public:
  StubInterpreter() = default;
  StubInterpreter(const StubInterpreter&) = delete;
  StubInterpreter& operator=(const StubInterpreter&) = delete;
  ~StubInterpreter() {
    unsetenv("COMSPEC");
    unsetenv("STUB_DO");
    unsetenv("STUB_LOG");
  }
  // Writes the stub as dir/stub, its log beside it.
  void install(const fs::path& dir) {
    program_ = dir / "stub";
    log_ = dir / "log";
    write_script(program_, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >>\"$STUB_LOG\"\n"
                           "eval \"${STUB_DO:-exit 0}\"\n");
    setenv("STUB_LOG", log_.c_str(), 1);
    setenv("COMSPEC", program_.c_str(), 1);
    unsetenv("STUB_DO");
  }
  // What the next runs do, as shell text ("exit 1", "kill -TERM $$", ...).
  void then(const char* action) { setenv("STUB_DO", action, 1); }
  // What the stub was handed since the last call; "" when it did not run.
  std::string log() {
    std::string text = read_file(log_);
    std::remove(log_.c_str());
    return text;
  }
  const fs::path& program() const { return program_; }

 private:
  fs::path program_, log_;
};

}  // namespace fixture
