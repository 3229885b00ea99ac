// bench_util.h - what the benchmark programs share: the clock, where the build put the
// programs, reading a small file, running a child whose time and peak memory count, timing
// two commands against each other in alternating pairs, cached trees, and the summary lines
// that bench/run-all reads.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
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
  int status = -1;        // exit status, 128 + N when signal N ended it, -1 when it did not run
  bool over_cap = false;  // stopped when it ran past its time cap; seconds is then the cap
};

// Waits for pid; with a cap, sends SIGTERM once the cap has passed (and SIGKILL ten seconds
// later), so that a run that is too slow ends instead of holding up the whole benchmark.
inline int wait_capped(pid_t pid, double cap_seconds, int* status, rusage* usage, bool* over_cap) {
  *over_cap = false;
  int pidfd = cap_seconds > 0 ? static_cast<int>(syscall(SYS_pidfd_open, pid, 0)) : -1;
  if (pidfd >= 0) {
    pollfd p = {pidfd, POLLIN, 0};
    int ready;
    do ready = poll(&p, 1, static_cast<int>(cap_seconds * 1000));
    while (ready < 0 && errno == EINTR);
    if (ready == 0) {
      *over_cap = true;
      kill(pid, SIGTERM);
      do ready = poll(&p, 1, 10000);
      while (ready < 0 && errno == EINTR);
      if (ready == 0) kill(pid, SIGKILL);
    }
    close(pidfd);
  }
  pid_t got;
  do got = wait4(pid, status, 0, usage);
  while (got < 0 && errno == EINTR);
  return got == pid ? 0 : -1;
}

// Runs args as a child (stdin /dev/null, stdout to out_path, stderr to err_path or, when
// null, this program's), with extra environment settings; wall time and the child's own
// peak memory from wait4. A cap above 0 stops the child after that many seconds.
inline Run run(std::vector<std::string> args, const std::vector<std::string>& env, const char* out_path,
               const char* err_path = "/dev/null", double cap_seconds = 0) {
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
  bool over_cap = false;
  if (wait_capped(pid, cap_seconds, &status, &usage, &over_cap) != 0) return r;
  r.seconds = over_cap ? cap_seconds : now_seconds() - start;
  r.over_cap = over_cap;
  r.max_rss_kb = usage.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// The median of some figures (the mean of the middle two for an even count); 0 for none.
inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double minimum(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

// Two commands timed against each other. Each round runs both, one right after the other,
// and gives the ratio of their times; the one that runs first switches every round, so
// neither always meets the disk, the caches or the neighbours' load in the same state.
struct Pair {
  bool ok = false;        // every run ended with status 0 and passed its check
  bool over_cap = false;  // a run hit its time cap (caps are for the first command: the ratio is then
                          // a lower bound)
  std::vector<double> seconds_a, seconds_b, ratios;  // per round; ratio = a / b
  double median_a() const { return median(seconds_a); }
  double median_b() const { return median(seconds_b); }
  double median_ratio() const { return median(ratios); }
  double min_ratio() const { return minimum(ratios); }
};

// Runs the pair for the given rounds, a first in the first round. Each side does its own
// preparation and check around its timed run and returns that Run; a status other than 0
// (or a failed check, which the side reports as a status) ends the pair as failed. A run
// over its cap ends the rounds: the pair keeps that round, marked over_cap. With a budget,
// no round starts that would, at the last round's pace, take the timed runs past it; at
// least one round always runs.
inline Pair run_pair(int rounds, const char* name_a, const char* name_b, const std::function<Run()>& a,
                     const std::function<Run()>& b, double budget_seconds = 0) {
  Pair p;
  double spent = 0;
  for (int i = 0; i < rounds; ++i) {
    if (i > 0 && budget_seconds > 0 && spent + p.seconds_a.back() + p.seconds_b.back() > budget_seconds) {
      std::printf("  %d rounds only: another would take the timed runs past the budget of %.0f s\n", i,
                  budget_seconds);
      break;
    }
    bool a_first = i % 2 == 0;
    Run ra, rb;
    if (a_first) {
      ra = a();
      rb = b();
    } else {
      rb = b();
      ra = a();
    }
    bool capped = ra.over_cap || rb.over_cap;
    if ((ra.status != 0 || rb.status != 0) && !capped) {
      std::printf("  round %d FAILED: %s status %d, %s status %d\n", i + 1, name_a, ra.status, name_b, rb.status);
      return p;
    }
    p.seconds_a.push_back(ra.seconds);
    p.seconds_b.push_back(rb.seconds);
    p.ratios.push_back(ra.seconds / rb.seconds);
    spent += ra.seconds + rb.seconds;
    std::printf("  round %d: %s %.3f s%s   %s %.3f s%s   ratio %.3f   (%s first)\n", i + 1, name_a, ra.seconds,
                ra.over_cap ? " (stopped at the cap)" : "", name_b, rb.seconds,
                rb.over_cap ? " (stopped at the cap)" : "", ra.seconds / rb.seconds, a_first ? name_a : name_b);
    std::fflush(stdout);
    if (capped) {
      p.over_cap = true;
      return p;
    }
  }
  p.ok = true;
  return p;
}

// Summary lines for bench/run-all, one per figure:
//   BENCH<TAB>name<TAB>ours<TAB>peer<TAB>unit<TAB>median ratio<TAB>min ratio<TAB>target[<TAB>note]
inline void bench_line(const std::string& name, double ours, double peer, const char* unit, double ratio,
                       double min_ratio, const char* target, const std::string& note = "") {
  std::printf("BENCH\t%s\t%.6g\t%.6g\t%s\t%.3f\t%.3f\t%s%s%s\n", name.c_str(), ours, peer, unit, ratio, min_ratio,
              target, note.empty() ? "" : "\t", note.c_str());
}

inline void skipped_line(const std::string& name, const char* unit, const char* target, const std::string& why) {
  std::printf("BENCH\t%s\t-\t-\t%s\t-\t-\t%s\t%s\n", name.c_str(), unit, target, why.c_str());
}

// The summary line of a timed pair: median times, median and minimum ratio. A pair stopped
// at its cap says so; its ratio is then only a lower bound.
inline void pair_line(const std::string& name, const Pair& p, const char* target, double cap_seconds = 0) {
  if (p.over_cap) {
    char note[96];
    std::snprintf(note, sizeof note, "over cap: a run was stopped at %.0f s, the ratio is at least this", cap_seconds);
    bench_line(name, p.median_a(), p.median_b(), "s", p.median_ratio(), p.min_ratio(), target, note);
  } else if (p.ok) {
    bench_line(name, p.median_a(), p.median_b(), "s", p.median_ratio(), p.min_ratio(), target);
  } else {
    skipped_line(name, "s", target, "FAILED (see above)");
  }
}

inline std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Writes back what is dirty and drops the page cache, the dentries and the inodes, so that
// the next run reads from the disk. false when it cannot (it needs root).
inline bool drop_page_cache() {
  sync();
  int fd = open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = write(fd, "3", 1) == 1;
  close(fd);
  return ok;
}

// The first of the names that is a program on PATH, as a path; empty when none is.
inline std::string program_on_path(const std::vector<std::string>& names) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (const std::string& name : names) {
    std::size_t start = 0;
    while (start <= dirs.size()) {
      std::size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      std::string candidate = dirs.substr(start, end - start) + "/" + name;
      if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
      start = end + 1;
    }
  }
  return "";
}

inline bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Entries of a folder, without . and ..; -1 when it cannot be read.
inline long count_entries(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return -1;
  long n = 0;
  while (dirent* e = readdir(d))
    if (!(e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0)))) ++n;
  closedir(d);
  return n;
}

// Makes dir an empty folder and writes back what earlier runs left dirty, so that each
// timed run starts from the same state.
inline bool empty_folder(const std::string& dir) {
  sh("rm -rf " + quoted(dir));
  bool made = mkdir(dir.c_str(), 0755) == 0;
  sync();
  return made;
}

// A fresh scratch folder under $TMPDIR (or /tmp) named after prefix; empty when it fails.
inline std::string scratch_folder(const char* prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return "";
  return pattern;
}

// The folder where trees are made once and reused: treehaul-bench-cache beside the
// benchmark programs, in the build folder.
inline std::string cache_folder() { return self_dir() + "/treehaul-bench-cache"; }

// A tree made by th_make_tree: its path and the generator's summary line
// ("dirs=... files=... match=*.exe:N bytes=...").
struct Tree {
  std::string path;
  std::string summary;
};

// The number after key in a text (a th_make_tree summary, a report line's label); all bits
// set when the key is missing.
inline unsigned long long number_after(const std::string& text, const std::string& key) {
  std::size_t at = text.find(key);
  if (at == std::string::npos) return ~0ull;
  return std::strtoull(text.c_str() + at + key.size(), nullptr, 10);
}

// Makes the tree name in the cache once with th_make_tree and the given options, or reuses
// it; a tree counts as made only when its summary file exists, which is written once the
// generator has finished.
inline bool cached_tree(const std::string& cache, const std::string& name, const std::vector<std::string>& options,
                        Tree* tree) {
  mkdir(cache.c_str(), 0755);
  tree->path = cache + "/" + name;
  const std::string done = tree->path + ".summary";
  if (exists(done) && exists(tree->path)) {
    tree->summary = slurp(done);
    std::printf("tree %s: reused from %s\n", name.c_str(), tree->path.c_str());
    return true;
  }
  sh("rm -rf " + quoted(tree->path) + " " + quoted(done));
  std::vector<std::string> args = {self_dir() + "/th_make_tree", tree->path};
  args.insert(args.end(), options.begin(), options.end());
  std::printf("tree %s: making it in %s ...\n", name.c_str(), tree->path.c_str());
  std::fflush(stdout);
  const std::string partial = done + ".part";
  double start = now_seconds();
  Run m = run(args, {}, partial.c_str(), nullptr);
  if (m.status != 0 || std::rename(partial.c_str(), done.c_str()) != 0) {
    std::fprintf(stderr, "th_make_tree failed for %s\n", name.c_str());
    return false;
  }
  tree->summary = slurp(done);
  std::printf("tree %s: made in %.1f s\n", name.c_str(), now_seconds() - start);
  // The DOS view keeps a folder's names between lookups only once it is a second old.
  sleep(2);
  return true;
}

}  // namespace bench
