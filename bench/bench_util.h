// bench_util.h - what the benchmark programs share: the clock, where the build put the
// programs, reading a small file, and running a child whose time and peak memory count.
#pragma once

#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

inline double now_seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The folder of the running benchmark: the build puts every program beside it.
inline std::string self_dir() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  buffer[n] = 0;
  std::string path = buffer;
  return path.substr(0, path.rfind('/'));
}

// A small file's text without its final line breaks; empty when it cannot be read.
inline std::string slurp(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    std::fclose(f);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Points COMSPEC at the interpreter the build made, unless the environment names one.
inline bool find_interpreter() {
  if (std::getenv("COMSPEC") != nullptr) return true;
  std::string dir = self_dir();
  for (const std::string& candidate : {dir + "/treehaul-command", dir + "/../treehaul-command"}) {
    if (access(candidate.c_str(), X_OK) == 0) {
      setenv("COMSPEC", candidate.c_str(), 1);
      return true;
    }
  }
  return false;
}

inline int sh(const std::string& command) { return std::system(command.c_str()); }

// An argument or environment vector for exec, pointing into texts the caller keeps.
inline std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// This program's environment with extra settings after it.
inline std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) out.emplace_back(*e);
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

struct Run {
  double seconds = 0;
  long max_rss_kb = 0;
  int status = -1;  // exit status, 128 + N when signal N ended it, -1 when it did not run
};

// Runs args as a child (stdin /dev/null, stdout to out_path, stderr to err_path or, when
// null, this program's), with extra environment settings; wall time and the child's own
// peak memory from wait4.
inline Run run(std::vector<std::string> args, const std::vector<std::string>& env, const char* out_path,
               const char* err_path = "/dev/null") {
  std::vector<char*> argv = pointers(args);
  std::vector<std::string> env_text = environment_with(env);
  std::vector<char*> envp = pointers(env_text);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (err_path != nullptr)
    posix_spawn_file_actions_addopen(&actions, 2, err_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Run r;
  double start = now_seconds();
  pid_t pid;
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return r;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) < 0) return r;
  r.seconds = now_seconds() - start;
  r.max_rss_kb = usage.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

}  // namespace bench
