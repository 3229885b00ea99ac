// treehaul_bench - the real treehaul binary against its peers on the same realistic trees
// (made by th_make_tree), side by side in one run:
//   walk     treehaul -O X:\ X:\NOMATCH* (selects nothing, lists every directory) against
//            find ROOT -name 'NOMATCH*' on 100,000 files in 10,000 directories; target <= 1.0
//   copy     2,000 selected files of 1-8 KiB copied by treehaul -O into an empty folder
//            against find SRC -iname '*.exe' -exec cp {} DEST \; into another; target <= 0.5
//   memory   peak memory of both walks; target <= 2, and the same on a tree ten times
//            larger (1,000,000 files in 100,000 directories), where treehaul's peak must not
//            grow with the tree. Shown twice: wait4's max RSS of the child, which never reads
//            below this program's own, and VmHWM of the program image at its exit (exact)
// Times are the best of the rounds, each program a fresh child with standard input and
// output on /dev/null. The trees are cached (default: treehaul-bench-cache beside this
// program) and reused; --quick skips the large tree. Each figure ends in one line
//   BENCH<TAB>name<TAB>ours<TAB>peer<TAB>unit<TAB>ratio<TAB>target[<TAB>note]
// for bench/run-all.
//
//   treehaul_bench [--quick] [--rounds N] [--cache DIR]
#include "bench_util.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bench::Run;
using bench::run;
using bench::self_dir;
using bench::slurp;

// The peak memory of the program image itself: VmHWM of the child read at its exit, while it
// is held there by ptrace. wait4's max RSS of a child can never read lower than the memory of
// the parent that spawned it (the child starts from its map), and ours is about find's size.
long peak_kb(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<std::string> arg_text = args;
  std::vector<char*> argv = bench::pointers(arg_text);
  std::vector<std::string> env_text = bench::environment_with(env);
  std::vector<char*> envp = bench::pointers(env_text);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY), out = open("/dev/null", O_WRONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  long hwm = -1;
  int status = 0;
  bool options_set = false;
  while (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
    int sig = WSTOPSIG(status);
    if (!options_set && sig == SIGTRAP) {  // stopped after the exec
      ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT));
      options_set = true;
      sig = 0;
    } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      std::string text = slurp("/proc/" + std::to_string(pid) + "/status");
      std::size_t at = text.find("VmHWM:");
      if (at != std::string::npos) hwm = std::strtol(text.c_str() + at + 6, nullptr, 10);
      sig = 0;
    }
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(sig)));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? hwm : -1;
}

using bench::sh;

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The number after "key=" in a th_make_tree summary, or after a report line's label.
unsigned long long number_after(const std::string& text, const std::string& key) {
  std::size_t at = text.find(key);
  if (at == std::string::npos) return ~0ull;
  return std::strtoull(text.c_str() + at + key.size(), nullptr, 10);
}

struct Tree {
  std::string path;
  std::string summary;  // th_make_tree's line: dirs=... files=... match=*.exe:N
};

// Makes a tree once in the cache; a tree is reused only when its summary file was written,
// which happens after th_make_tree has finished.
bool cached_tree(const std::string& cache, const std::string& name, const std::vector<std::string>& options,
                 Tree* tree) {
  tree->path = cache + "/" + name;
  const std::string done = cache + "/" + name + ".summary";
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
  Run m = run(args, {}, partial.c_str(), nullptr);
  if (m.status != 0 || std::rename(partial.c_str(), done.c_str()) != 0) {
    std::fprintf(stderr, "treehaul_bench: th_make_tree failed for %s\n", name.c_str());
    return false;
  }
  tree->summary = slurp(done);
  std::printf("tree %s: made in %.1f s\n", name.c_str(), m.seconds);
  // The DOS view keeps a folder's names between lookups only once it is a second old.
  sleep(2);
  return true;
}

void bench_line(const char* name, double ours, double peer, const char* unit, double ratio, const char* target,
                const char* note = "") {
  std::printf("BENCH\t%s\t%.6g\t%.6g\t%s\t%.3f\t%s%s%s\n", name, ours, peer, unit, ratio, target, *note ? "\t" : "",
              note);
}

void skipped_line(const char* name, const char* unit, const char* target, const char* why) {
  std::printf("BENCH\t%s\t-\t-\t%s\t-\t%s\t%s\n", name, unit, target, why);
}

// Files directly in a folder, counted by ls.
std::string slurp_count(const std::string& dir) {
  std::string out;
  if (FILE* p = popen(("ls -A " + quoted(dir) + " | wc -l").c_str(), "r")) {
    char buffer[64];
    while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

struct Walk {
  Run treehaul{1e9, 0, 0}, find{1e9, 0, 0};
  long treehaul_hwm = 0, find_hwm = 0;  // peak memory of the program image (VmHWM)
  bool ok = false;
};

// The walk that selects nothing, checked once against the tree's counts, then timed.
Walk walk_bench(const std::string& treehaul, const Tree& tree, int rounds, const std::string& scratch) {
  Walk w;
  const std::vector<std::string> env = {"TREEHAUL_DRIVE_X=" + tree.path};
  const std::vector<std::string> th_args = {treehaul, "-O", "X:\\", "X:\\NOMATCH*"};
  const std::vector<std::string> find_args = {"find", tree.path, "-name", "NOMATCH*"};
  const std::string out = scratch + "/walk.out", err = scratch + "/walk.err";

  // Check run (also warms the caches): nothing copied, every file passed over, every
  // directory searched, nothing on standard error.
  Run c = run(th_args, env, out.c_str(), err.c_str());
  std::string report = slurp(out), errors = slurp(err);
  unsigned long long files = number_after(tree.summary, "files="), dirs = number_after(tree.summary, "dirs=");
  unsigned long long copied = number_after(report, "Number of file(s) copied");
  unsigned long long bypassed = number_after(report, "Number of file(s) bypassed");
  unsigned long long searched = number_after(report, "Number of subdirectories searched");
  run(find_args, {}, out.c_str());
  std::string found = slurp(out);
  std::printf("  check: status %d, copied %llu, bypassed %llu of %llu files, %llu of %llu directories searched%s%s\n",
              c.status, copied, bypassed, files, searched, dirs, errors.empty() ? "" : ", standard error: ",
              errors.substr(0, 200).c_str());
  w.ok = c.status == 0 && copied == 0 && bypassed == files && searched == dirs && errors.empty() && found.empty();
  if (!w.ok) {
    std::printf("  check FAILED: the walk did not list the whole tree or selected something\n");
    return w;
  }

  for (int i = 0; i < rounds; ++i) {
    Run f = run(find_args, {}, "/dev/null");
    Run t = run(th_args, env, "/dev/null");
    if (f.status != 0 || t.status != 0) {
      std::printf("  round %d FAILED: find %d, treehaul %d\n", i + 1, f.status, t.status);
      w.ok = false;
      return w;
    }
    std::printf("  round %d: treehaul %.3f s %ld KiB   find %.3f s %ld KiB\n", i + 1, t.seconds, t.max_rss_kb,
                f.seconds, f.max_rss_kb);
    w.treehaul.seconds = std::min(w.treehaul.seconds, t.seconds);
    w.find.seconds = std::min(w.find.seconds, f.seconds);
    w.treehaul.max_rss_kb = std::max(w.treehaul.max_rss_kb, t.max_rss_kb);
    w.find.max_rss_kb = std::max(w.find.max_rss_kb, f.max_rss_kb);
  }
  w.treehaul_hwm = peak_kb(th_args, env);
  w.find_hwm = peak_kb(find_args, {});
  std::printf("  peak memory of the image (VmHWM at exit): treehaul %ld KiB   find %ld KiB\n", w.treehaul_hwm,
              w.find_hwm);
  if (w.treehaul_hwm <= 0 || w.find_hwm <= 0) w.ok = false;
  return w;
}

// 2,000 selected files copied into empty folders by treehaul and by find -exec cp.
bool copy_bench(const std::string& treehaul, const Tree& tree, int rounds, const std::string& scratch,
                const std::string& expected_count) {
  const std::string dest_th = scratch + "/copy-treehaul", dest_cp = scratch + "/copy-cp";
  const std::vector<std::string> env = {"TREEHAUL_DRIVE_S=" + tree.path, "TREEHAUL_DRIVE_T=" + dest_th};
  const std::vector<std::string> th_args = {treehaul, "-O", "T:\\", "S:\\*.EXE"};
  const std::vector<std::string> cp_args = {"find", tree.path, "-iname", "*.exe", "-exec", "cp", "{}", dest_cp, ";"};
  const std::string err = scratch + "/copy.err";
  double best_th = 1e9, best_cp = 1e9;
  bool ok = true;
  for (int i = 0; i < rounds && ok; ++i) {
    sh("rm -rf " + quoted(dest_th) + " " + quoted(dest_cp));
    mkdir(dest_th.c_str(), 0755);
    mkdir(dest_cp.c_str(), 0755);
    sh("sync");
    // Alternate which goes first, so neither always meets a cold or a busy disk.
    Run t, c;
    if (i % 2 == 0) {
      t = run(th_args, env, "/dev/null", err.c_str());
      c = run(cp_args, {}, "/dev/null");
    } else {
      c = run(cp_args, {}, "/dev/null");
      t = run(th_args, env, "/dev/null", err.c_str());
    }
    std::string errors = slurp(err);
    if (t.status != 0 || c.status != 0 || !errors.empty()) {
      std::printf("  round %d FAILED: treehaul %d, find -exec cp %d%s%s\n", i + 1, t.status, c.status,
                  errors.empty() ? "" : ", treehaul's standard error: ", errors.substr(0, 300).c_str());
      ok = false;
      break;
    }
    std::printf("  round %d: treehaul %.3f s   find -exec cp %.3f s\n", i + 1, t.seconds, c.seconds);
    best_th = std::min(best_th, t.seconds);
    best_cp = std::min(best_cp, c.seconds);
  }
  if (ok) {
    // Both folders hold the same names with the same contents, and all of the selected files.
    Run d = run({"diff", "-r", dest_th, dest_cp}, {}, "/dev/null");
    unsigned long long n_th = std::strtoull(slurp_count(dest_th).c_str(), nullptr, 10);
    unsigned long long n_cp = std::strtoull(slurp_count(dest_cp).c_str(), nullptr, 10);
    bool same = d.status == 0 && std::to_string(n_th) == expected_count && n_th == n_cp;
    std::printf("  check: treehaul's folder %llu files, find -exec cp's %llu, expected %s, contents %s\n", n_th,
                n_cp, expected_count.c_str(), d.status == 0 ? "identical" : "DIFFER");
    ok = same;
  }
  if (ok) {
    double n = std::strtod(expected_count.c_str(), nullptr);
    std::printf("copy: best of %d  treehaul %.3f s (%.3f ms/file)  find -exec cp %.3f s (%.3f ms/file)  ratio %.3f "
                "(target <= 0.5)\n",
                rounds, best_th, best_th / n * 1e3, best_cp, best_cp / n * 1e3, best_th / best_cp);
    bench_line("treehaul copy 2000 files vs find -exec cp", best_th, best_cp, "s", best_th / best_cp, "<=0.5");
  } else {
    skipped_line("treehaul copy 2000 files vs find -exec cp", "s", "<=0.5", "FAILED (see above)");
  }
  sh("rm -rf " + quoted(dest_th) + " " + quoted(dest_cp));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  int rounds = 3;
  std::string cache = self_dir() + "/treehaul-bench-cache";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--quick") quick = true;
    else if (a == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else if (a == "--cache" && i + 1 < argc) cache = argv[++i];
    else {
      std::fprintf(stderr, "usage: treehaul_bench [--quick] [--rounds N] [--cache DIR]\n");
      return 2;
    }
  }
  std::string treehaul;
  for (const std::string& candidate : {self_dir() + "/treehaul", self_dir() + "/../treehaul"})
    if (treehaul.empty() && access(candidate.c_str(), X_OK) == 0) treehaul = candidate;
  if (treehaul.empty() || access((self_dir() + "/th_make_tree").c_str(), X_OK) != 0) {
    std::fprintf(stderr, "treehaul_bench: build treehaul and th_make_tree first (looked beside %s)\n",
                 self_dir().c_str());
    return 1;
  }
  mkdir(cache.c_str(), 0755);
  const char* tmp = std::getenv("TMPDIR");
  std::string scratch = std::string(tmp && *tmp ? tmp : "/tmp") + "/th-treehaul-bench." + std::to_string(getpid());
  if (mkdir(scratch.c_str(), 0755) != 0) {
    std::perror("treehaul_bench: scratch folder");
    return 1;
  }
  std::printf("treehaul_bench: %s, best of %d rounds, trees cached in %s%s\n", treehaul.c_str(), rounds,
              cache.c_str(), quick ? ", quick (large tree skipped)" : "");

  // Depth 5 keeps every folder's DOS path within the 65 characters a DOS directory can have,
  // so treehaul lists the whole tree, as find does.
  bool ok = true;
  Tree small, copy, large;
  const char* walk_name = "treehaul walk 100k files vs find";
  const char* rss_name = "treehaul walk 100k max RSS (wait4) vs find";
  const char* hwm_name = "treehaul walk 100k VmHWM vs find";
  if (cached_tree(cache, "walk-100k", {"--dirs", "10000", "--files", "100000", "--depth", "5", "--size", "0-4K",
                                       "--seed", "1"},
                  &small)) {
    std::printf("walk of %s\n", small.summary.substr(0, small.summary.find(" bytes=")).c_str());
    Walk w = walk_bench(treehaul, small, rounds, scratch);
    if (w.ok) {
      double t = w.treehaul.seconds / w.find.seconds;
      double m = static_cast<double>(w.treehaul.max_rss_kb) / static_cast<double>(w.find.max_rss_kb);
      std::printf("walk 100k: best of %d  treehaul %.3f s  find %.3f s  ratio %.3f (target <= 1.0)\n", rounds,
                  w.treehaul.seconds, w.find.seconds, t);
      std::printf("max RSS 100k: treehaul %ld KiB  find %ld KiB  ratio %.2f (target <= 2)\n", w.treehaul.max_rss_kb,
                  w.find.max_rss_kb, m);
      bench_line(walk_name, w.treehaul.seconds, w.find.seconds, "s", t, "<=1.0");
      bench_line(rss_name, static_cast<double>(w.treehaul.max_rss_kb), static_cast<double>(w.find.max_rss_kb),
                 "KiB", m, "<=2");
      bench_line(hwm_name, static_cast<double>(w.treehaul_hwm), static_cast<double>(w.find_hwm), "KiB",
                 static_cast<double>(w.treehaul_hwm) / static_cast<double>(w.find_hwm), "<=2");

      if (quick) {
        skipped_line("treehaul walk 1M files vs find", "s", "-", "skipped (--quick)");
        skipped_line("treehaul walk 1M max RSS (wait4) vs find", "KiB", "<=2", "skipped (--quick)");
        skipped_line("treehaul walk 1M VmHWM vs find", "KiB", "<=2", "skipped (--quick)");
        skipped_line("treehaul VmHWM 1M vs 100k tree", "KiB", "<=1.1", "skipped (--quick)");
      } else if (cached_tree(cache, "walk-1m", {"--dirs", "100000", "--files", "1000000", "--depth", "5", "--size",
                                                "0-4K", "--seed", "1"},
                             &large)) {
        std::printf("walk of %s\n", large.summary.substr(0, large.summary.find(" bytes=")).c_str());
        Walk l = walk_bench(treehaul, large, rounds, scratch);
        if (l.ok) {
          double lt = l.treehaul.seconds / l.find.seconds;
          double lm = static_cast<double>(l.treehaul.max_rss_kb) / static_cast<double>(l.find.max_rss_kb);
          double growth = static_cast<double>(l.treehaul_hwm) / static_cast<double>(w.treehaul_hwm);
          std::printf("walk 1M: best of %d  treehaul %.3f s  find %.3f s  ratio %.3f\n", rounds, l.treehaul.seconds,
                      l.find.seconds, lt);
          std::printf("max RSS 1M: treehaul %ld KiB  find %ld KiB  ratio %.2f (target <= 2)\n", l.treehaul.max_rss_kb,
                      l.find.max_rss_kb, lm);
          std::printf("treehaul's max RSS (wait4): %ld KiB on 100k files, %ld KiB on 1M files (find: %ld, %ld)\n",
                      w.treehaul.max_rss_kb, l.treehaul.max_rss_kb, w.find.max_rss_kb, l.find.max_rss_kb);
          std::printf("treehaul's VmHWM: %ld KiB on 100k files, %ld KiB on 1M files, growth %.2f (find: %ld, %ld)\n",
                      w.treehaul_hwm, l.treehaul_hwm, growth, w.find_hwm, l.find_hwm);
          bench_line("treehaul walk 1M files vs find", l.treehaul.seconds, l.find.seconds, "s", lt, "-");
          bench_line("treehaul walk 1M VmHWM vs find", static_cast<double>(l.treehaul_hwm),
                     static_cast<double>(l.find_hwm), "KiB",
                     static_cast<double>(l.treehaul_hwm) / static_cast<double>(l.find_hwm), "<=2");
          bench_line("treehaul walk 1M max RSS (wait4) vs find", static_cast<double>(l.treehaul.max_rss_kb),
                     static_cast<double>(l.find.max_rss_kb), "KiB", lm, "<=2");
          bench_line("treehaul VmHWM 1M vs 100k tree", static_cast<double>(l.treehaul_hwm),
                     static_cast<double>(w.treehaul_hwm), "KiB", growth, "<=1.1", "peer = treehaul on 100k");
        } else {
          ok = false;
        }
      } else {
        ok = false;
      }
    } else {
      ok = false;
      skipped_line(walk_name, "s", "<=1.0", "FAILED (see above)");
      skipped_line(rss_name, "KiB", "<=2", "FAILED (see above)");
      skipped_line(hwm_name, "KiB", "<=2", "FAILED (see above)");
    }
  } else {
    ok = false;
  }

  if (cached_tree(cache, "copy-2k", {"--dirs", "2000", "--files", "20000", "--match", "2000", "--depth", "5",
                                     "--size", "1K-8K", "--seed", "3"},
                  &copy)) {
    std::printf("copy of the *.exe of %s\n", copy.summary.substr(0, copy.summary.find(" bytes=")).c_str());
    ok = copy_bench(treehaul, copy, rounds, scratch, std::to_string(number_after(copy.summary, "match=*.exe:"))) && ok;
  } else {
    ok = false;
  }
  // A spawned child starts from this program's memory map, so its peak memory can never
  // read lower than ours: ours must stay well below the figures above for them to hold.
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  std::printf("this program's own max RSS: %ld KiB, the floor of every wait4 max RSS above (VmHWM has none)\n",
              self.ru_maxrss);
  sh("rm -rf " + quoted(scratch));
  return ok ? 0 : 1;
}
