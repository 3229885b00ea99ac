// treehaul_bench - the real treehaul binary against its peers on the same trees, each pair
// of commands timed in alternating rounds (bench_util.h's run_pair):
//   walk      treehaul -O X:\ X:\NOMATCH* (selects nothing, lists every directory) against
//             find ROOT -name 'NOMATCH*' on 100,000 files in 10,000 directories; and the
//             peak memory (VmHWM) of both; with the large tree also 1,000,000 files in
//             100,000 directories, where treehaul's peak must stay flat; on the 100,000 files
//             also against the threaded fd (fdfind) when it is installed, and cold: the page
//             cache dropped before every run (root only), against find and fd
//   copy      treehaul -O T:\ S:\*.EXE over a realistic tree of 20,000 files selecting 2,000
//             against find SRC -iname '*.exe' -exec cp {} DEST \; (each into an empty folder)
//   stages    the same copies with a child that only ends (th_exit_child as COMSPEC)
//             against find -exec starting that child per file: treehaul's own per-copy work;
//             and the bundled interpreter against that child: the interpreter's share
//   slow      the cold walk on a disk whose every read waits 2 ms (bench/slow-disk), 30,000
//             files, against find and fd; "not run" with the reason when it cannot be mounted
//   floor     a plain spawner starting a child that only ends for each file (vfork, exec,
//             wait), against the copy row's find -exec cp: the floor of a child per copy;
//             and treehaul with that child against the floor: treehaul's own share
//   long      the same two commands on one folder of 5,000 long names ("Quarterly Report
//             0001.exe" and the like), 500 of them selected
//   capacity  100 copies onto a drive with a capacity (TREEHAUL_DRIVE_D_SIZE) whose root holds
//             a tree of 20,000 files, against the same copies onto the same drive without it;
//             a run is stopped at the cap (--cap, default 20 s) and the row then says so;
//             no round starts that would take the pair past three times the cap
// Every program is a fresh child with standard input on /dev/null. The trees are made once
// in the cache (treehaul-bench-cache beside this program, unless --cache names another) and
// reused; scratch folders go under TMPDIR. --quick skips the large tree. Each figure ends in
// one BENCH line for bench/run-all.
//
//   treehaul_bench [--quick] [--rounds N] [--cap SECONDS] [--cache DIR] [--only ROW]
#include "bench_util.h"

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bench::Pair;
using bench::quoted;
using bench::Run;
using bench::run;
using bench::sh;
using bench::slurp;
using bench::Tree;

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

// The counts of a th_make_tree summary, in words.
std::string counts_of(const Tree& tree) {
  char text[128];
  std::snprintf(text, sizeof text, "%llu files in %llu folders, %llu of them *.exe",
                bench::number_after(tree.summary, "files="), bench::number_after(tree.summary, "dirs="),
                bench::number_after(tree.summary, "match=*.exe:"));
  return text;
}

struct Settings {
  std::string treehaul;  // the program under test
  std::string cache;     // where the trees are kept
  std::string scratch;   // this run's own folder under TMPDIR
  std::string exit_child;  // th_exit_child: a child that only ends
  std::string spawn_floor;  // th_spawn_floor: a plain spawner of one child per file
  std::string fd;        // fd (fdfind on Debian), the threaded walker; empty when not installed
  int rounds = 5;
  double cap = 20;  // seconds one capped run may take; the capped pair gets three times that
};

struct Walk {
  bool ok = false;
  Pair time;
  double hwm_ours = 0, hwm_find = 0;        // median VmHWM, KiB
  double hwm_ratio = 0, hwm_min_ratio = 0;  // of the per-round ratios
  long rss_ours = 0, rss_find = 0;          // largest wait4 max RSS seen, KiB
};

// The walk that selects nothing, checked once against the tree's counts, then timed against
// find in pairs; then the peak memory of both, also in alternating pairs.
Walk walk_bench(const Settings& s, const Tree& tree) {
  Walk w;
  const std::vector<std::string> env = {"TREEHAUL_DRIVE_X=" + tree.path};
  const std::vector<std::string> th_args = {s.treehaul, "-O", "X:\\", "X:\\NOMATCH*"};
  const std::vector<std::string> find_args = {"find", tree.path, "-name", "NOMATCH*"};
  const std::string out = s.scratch + "/walk.out", err = s.scratch + "/walk.err";

  // Check run (also warms the caches): nothing copied, every file passed over, every
  // directory searched, nothing on standard error.
  Run c = run(th_args, env, out.c_str(), err.c_str());
  std::string report = slurp(out), errors = slurp(err);
  unsigned long long files = bench::number_after(tree.summary, "files=");
  unsigned long long dirs = bench::number_after(tree.summary, "dirs=");
  unsigned long long copied = bench::number_after(report, "Number of file(s) copied");
  unsigned long long bypassed = bench::number_after(report, "Number of file(s) bypassed");
  unsigned long long searched = bench::number_after(report, "Number of subdirectories searched");
  run(find_args, {}, out.c_str());
  std::string found = slurp(out);
  std::printf("  check: status %d, copied %llu, bypassed %llu of %llu files, %llu of %llu directories searched%s%s\n",
              c.status, copied, bypassed, files, searched, dirs, errors.empty() ? "" : ", standard error: ",
              errors.substr(0, 200).c_str());
  if (c.status != 0 || copied != 0 || bypassed != files || searched != dirs || !errors.empty() || !found.empty()) {
    std::printf("  check FAILED: the walk did not list the whole tree or selected something\n");
    return w;
  }

  w.time = bench::run_pair(
      s.rounds, "treehaul", "find",
      [&] {
        Run r = run(th_args, env, "/dev/null");
        w.rss_ours = std::max(w.rss_ours, r.max_rss_kb);
        return r;
      },
      [&] {
        Run r = run(find_args, {}, "/dev/null");
        w.rss_find = std::max(w.rss_find, r.max_rss_kb);
        return r;
      });
  if (!w.time.ok) return w;

  std::vector<double> ours, theirs, ratios;
  for (int i = 0; i < 3; ++i) {
    long a, b;
    if (i % 2 == 0) {
      a = peak_kb(th_args, env);
      b = peak_kb(find_args, {});
    } else {
      b = peak_kb(find_args, {});
      a = peak_kb(th_args, env);
    }
    if (a <= 0 || b <= 0) {
      std::printf("  peak memory FAILED: treehaul %ld KiB, find %ld KiB\n", a, b);
      return w;
    }
    ours.push_back(static_cast<double>(a));
    theirs.push_back(static_cast<double>(b));
    ratios.push_back(static_cast<double>(a) / static_cast<double>(b));
  }
  w.hwm_ours = bench::median(ours);
  w.hwm_find = bench::median(theirs);
  w.hwm_ratio = bench::median(ratios);
  w.hwm_min_ratio = bench::minimum(ratios);
  std::printf("  peak memory of the image (VmHWM at exit, median of 3): treehaul %.0f KiB   find %.0f KiB\n",
              w.hwm_ours, w.hwm_find);
  // wait4's figure is only shown: it cannot read below this program's own size.
  std::printf("  max RSS from wait4 (floored at this program's size): treehaul %ld KiB   find %ld KiB\n", w.rss_ours,
              w.rss_find);
  w.ok = true;
  return w;
}

// Prints the walk's rows; returns whether it was measured.
bool walk_rows(const Settings& s, const Tree& tree, const char* size, const char* time_target, Walk* w) {
  std::printf("walk of %s\n", counts_of(tree).c_str());
  *w = walk_bench(s, tree);
  std::string time_name = std::string("treehaul walk ") + size + " files vs find -name";
  std::string hwm_name = std::string("treehaul walk ") + size + " VmHWM vs find";
  bench::pair_line(time_name, w->time, time_target);
  if (w->ok)
    bench::bench_line(hwm_name, w->hwm_ours, w->hwm_find, "KiB", w->hwm_ratio, w->hwm_min_ratio, "<=1.3");
  else
    bench::skipped_line(hwm_name, "KiB", "<=1.3", "FAILED (see above)");
  return w->ok;
}

// The walk of the 100k tree against the threaded fd (warm), and from a disk that is not in
// memory (the page cache, dentries and inodes dropped before every run) against find and fd.
// Rows that cannot run say why: fd not installed, or dropping the cache needs root.
bool walk_peer_rows(const Settings& s, const Tree& tree) {
  const std::vector<std::string> env = {"TREEHAUL_DRIVE_X=" + tree.path};
  const std::vector<std::string> th_args = {s.treehaul, "-O", "X:\\", "X:\\NOMATCH*"};
  const std::vector<std::string> find_args = {"find", tree.path, "-name", "NOMATCH*"};
  const std::vector<std::string> fd_args = {s.fd, "-u", "-g", "NOMATCH*", tree.path};
  const char* warm_fd = "treehaul walk 100k files vs fd (threads)";
  const char* cold_find = "treehaul cold walk 100k files vs find -name";
  const char* cold_fd = "treehaul cold walk 100k files vs fd (threads)";
  auto plain = [](const std::vector<std::string>& args, const std::vector<std::string>& e) {
    return [args, e] { return run(args, e, "/dev/null"); };
  };
  auto cold = [](const std::vector<std::string>& args, const std::vector<std::string>& e) {
    return [args, e] {
      if (!bench::drop_page_cache()) return Run{};
      return run(args, e, "/dev/null");
    };
  };
  bool ok = true;
  if (s.fd.empty()) {
    bench::skipped_line(warm_fd, "s", "<=1.0", "not run: fd is not installed (Debian: fd-find)");
  } else {
    std::printf("walk of %s against %s\n", counts_of(tree).c_str(), s.fd.c_str());
    Pair p = bench::run_pair(s.rounds, "treehaul", "fd", plain(th_args, env), plain(fd_args, {}));
    bench::pair_line(warm_fd, p, "<=1.0");
    ok = p.ok;
  }
  const bool can_drop = bench::drop_page_cache();
  if (!can_drop) {
    const char* why = "not run: dropping the page cache needs root";
    bench::skipped_line(cold_find, "s", "<=0.5", why);
    bench::skipped_line(cold_fd, "s", "<=1.0", why);
    return ok;
  }
  std::printf("cold walk of %s (caches dropped before every run)\n", counts_of(tree).c_str());
  Pair c = bench::run_pair(s.rounds, "treehaul", "find", cold(th_args, env), cold(find_args, {}));
  bench::pair_line(cold_find, c, "<=0.5");
  ok = ok && c.ok;
  if (s.fd.empty()) {
    bench::skipped_line(cold_fd, "s", "<=1.0", "not run: fd is not installed (Debian: fd-find)");
  } else {
    Pair f = bench::run_pair(s.rounds, "treehaul", "fd", cold(th_args, env), cold(fd_args, {}));
    bench::pair_line(cold_fd, f, "<=1.0");
    ok = ok && f.ok;
  }
  return ok;
}

// The cold walk on a disk whose every read waits 2 ms, as a network disk's do: a real ext4
// disk made by bench/slow-disk under the scratch folder, holding a tree of 30,000 files,
// remounted before every run so that nothing of it is in memory; treehaul against find and
// against the threaded fd. The rows say "not run" and why when the disk cannot be made.
bool slow_disk_rows(const Settings& s) {
  const char* vs_find = "treehaul slow-disk (2 ms) cold walk 30k vs find -name";
  const char* vs_fd = "treehaul slow-disk (2 ms) cold walk 30k vs fd (threads)";
  const std::string dir = s.scratch + "/slow-disk", why_path = s.scratch + "/slow-disk.err";
  Run up = run({TH_SLOW_DISK, "up", dir, "1024", "2000"}, {}, "/dev/null", why_path.c_str());
  if (up.status != 0) {
    std::string why = slurp(why_path);
    if (why.rfind("slow-disk: ", 0) == 0) why.erase(0, 11);
    why = "not run: " + (why.empty() ? std::string("bench/slow-disk up failed") : why.substr(0, why.find('\n')));
    bench::skipped_line(vs_find, "s", "-", why);
    bench::skipped_line(vs_fd, "s", "<=1.0", why);
    return true;
  }
  const std::string root = dir + "/disk/tree";
  std::printf("slow disk (2 ms a read) in %s: making the tree ...\n", dir.c_str());
  std::fflush(stdout);
  Run made = run({bench::self_dir() + "/th_make_tree", root, "--dirs", "3000", "--files", "30000", "--depth", "5",
                  "--size", "0-4K", "--seed", "1"},
                 {}, (s.scratch + "/slow-disk.summary").c_str());
  bool ok = made.status == 0;
  sleep(2);  // as cached_tree: let the folders age past the DOS view's one second
  if (ok) {
    const std::vector<std::string> env = {"TREEHAUL_DRIVE_X=" + root};
    const std::vector<std::string> th_args = {s.treehaul, "-O", "X:\\", "X:\\NOMATCH*"};
    const std::vector<std::string> find_args = {"find", root, "-name", "NOMATCH*"};
    const std::vector<std::string> fd_args = {s.fd, "-u", "-g", "NOMATCH*", root};
    auto cold = [&](const std::vector<std::string>& args, const std::vector<std::string>& e) {
      return [&, args, e] {
        if (run({TH_SLOW_DISK, "cold", dir}, {}, "/dev/null").status != 0) return Run{};
        return run(args, e, "/dev/null");
      };
    };
    std::printf("cold walk of 30,000 files in 3,000 folders on the slow disk (remounted before every run)\n");
    Pair p = bench::run_pair(s.rounds, "treehaul", "find", cold(th_args, env), cold(find_args, {}));
    bench::pair_line(vs_find, p, "-");
    ok = p.ok;
    if (s.fd.empty()) {
      bench::skipped_line(vs_fd, "s", "<=1.0", "not run: fd is not installed (Debian: fd-find)");
    } else {
      Pair f = bench::run_pair(s.rounds, "treehaul", "fd", cold(th_args, env), cold(fd_args, {}));
      bench::pair_line(vs_fd, f, "<=1.0");
      ok = ok && f.ok;
    }
  } else {
    std::printf("  th_make_tree FAILED on the slow disk\n");
    bench::skipped_line(vs_find, "s", "-", "FAILED (see above)");
    bench::skipped_line(vs_fd, "s", "<=1.0", "FAILED (see above)");
  }
  run({TH_SLOW_DISK, "down", dir}, {}, "/dev/null");
  return ok;
}

// Checks a copy run: status 0, nothing on standard error, the report's count and the
// destination's both equal to expected. A failed check turns into status 2.
Run checked_copy(Run r, const std::string& report_path, const std::string& err_path, const std::string& dest,
                 long expected) {
  if (r.status != 0 || r.over_cap) return r;
  std::string errors = slurp(err_path);
  unsigned long long reported = bench::number_after(slurp(report_path), "Number of file(s) copied");
  long in_dest = bench::count_entries(dest);
  if (!errors.empty() || reported != static_cast<unsigned long long>(expected) || in_dest != expected) {
    std::printf("  check FAILED in %s: copied %llu by the report, %ld in the folder, %ld expected%s%s\n",
                dest.c_str(), reported, in_dest, expected, errors.empty() ? "" : ", standard error: ",
                errors.substr(0, 300).c_str());
    r.status = 2;
  }
  return r;
}

// A run of find -exec cp, checked by the number of files it left in dest.
Run checked_find(Run r, const std::string& dest, long expected) {
  if (r.status != 0) return r;
  long in_dest = bench::count_entries(dest);
  if (in_dest != expected) {
    std::printf("  check FAILED in %s: %ld files, %ld expected\n", dest.c_str(), in_dest, expected);
    r.status = 2;
  }
  return r;
}

// treehaul -O T:\ S:\*.EXE against find SRC -iname '*.exe' -exec cp {} DEST \;, each into an
// empty folder, then both folders compared.
bool copy_row(const Settings& s, const std::string& name, const std::string& src, long expected,
              const char* target) {
  const std::string dest_th = s.scratch + "/copy-treehaul", dest_cp = s.scratch + "/copy-cp";
  const std::string out = s.scratch + "/copy.out", err = s.scratch + "/copy.err";
  const std::vector<std::string> env = {"TREEHAUL_DRIVE_S=" + src, "TREEHAUL_DRIVE_T=" + dest_th};
  const std::vector<std::string> th_args = {s.treehaul, "-O", "T:\\", "S:\\*.EXE"};
  const std::vector<std::string> cp_args = {"find", src, "-iname", "*.exe", "-exec", "cp", "{}", dest_cp, ";"};
  Pair p = bench::run_pair(
      s.rounds, "treehaul", "find -exec cp",
      [&] {
        if (!bench::empty_folder(dest_th)) return Run{};
        return checked_copy(run(th_args, env, out.c_str(), err.c_str()), out, err, dest_th, expected);
      },
      [&] {
        if (!bench::empty_folder(dest_cp)) return Run{};
        return checked_find(run(cp_args, {}, "/dev/null"), dest_cp, expected);
      });
  if (p.ok) {
    // The same names with the same contents in both.
    Run d = run({"diff", "-r", dest_th, dest_cp}, {}, "/dev/null");
    std::printf("  check: both folders hold %ld files, contents %s\n", expected,
                d.status == 0 ? "identical" : "DIFFER");
    p.ok = d.status == 0;
  }
  if (p.ok)
    std::printf("  median: treehaul %.3f ms/file, find -exec cp %.3f ms/file; ratio median %.3f, min %.3f (target %s)\n",
                p.median_a() / static_cast<double>(expected) * 1e3, p.median_b() / static_cast<double>(expected) * 1e3,
                p.median_ratio(), p.min_ratio(), target);
  bench::pair_line(name, p, target);
  sh("rm -rf " + quoted(dest_th) + " " + quoted(dest_cp));
  return p.ok;
}

// A run whose copies were all counted (status 0, the report's count as expected), whatever
// the child did: for a child that only ends.
Run counted_copy(Run r, const std::string& report_path, long expected) {
  if (r.status != 0 || r.over_cap) return r;
  unsigned long long reported = bench::number_after(slurp(report_path), "Number of file(s) copied");
  if (reported != static_cast<unsigned long long>(expected)) {
    std::printf("  check FAILED: %llu copies in the report, %ld expected\n", reported, expected);
    r.status = 2;
  }
  return r;
}

// The stages of one copy, each as a pair: treehaul's own work with a child that only ends
// (COMSPEC=th_exit_child) against find starting the same child for each file; and the
// bundled interpreter's copy against that child, both under treehaul.
bool stage_rows(const Settings& s, const std::string& src, long expected) {
  const std::string dest = s.scratch + "/stage", out = s.scratch + "/stage.out", err = s.scratch + "/stage.err";
  const std::vector<std::string> drives = {"TREEHAUL_DRIVE_S=" + src, "TREEHAUL_DRIVE_T=" + dest};
  std::vector<std::string> exit_env = drives;
  exit_env.push_back("COMSPEC=" + s.exit_child);
  const std::vector<std::string> th_args = {s.treehaul, "-O", "T:\\", "S:\\*.EXE"};
  const std::vector<std::string> find_args = {"find", src, "-iname", "*.exe", "-exec", s.exit_child, "{}", ";"};
  auto exit_side = [&] {
    if (!bench::empty_folder(dest)) return Run{};
    return counted_copy(run(th_args, exit_env, out.c_str(), err.c_str()), out, expected);
  };
  const char* own = "per copy: treehaul + a child that only ends vs find -exec it";
  const char* child = "per copy: the interpreter's copy vs a child that only ends";
  std::printf("per-copy stages, %ld copies\n", expected);
  Pair a = bench::run_pair(s.rounds, "treehaul", "find -exec", exit_side, [&] {
    return run(find_args, {}, "/dev/null");
  });
  if (a.ok)
    std::printf("  median: treehaul %.1f us/copy, find -exec %.1f us/copy\n",
                a.median_a() / static_cast<double>(expected) * 1e6, a.median_b() / static_cast<double>(expected) * 1e6);
  bench::pair_line(own, a, "-");
  Pair b = bench::run_pair(
      s.rounds, "interpreter", "only ends",
      [&] {
        if (!bench::empty_folder(dest)) return Run{};
        return checked_copy(run(th_args, drives, out.c_str(), err.c_str()), out, err, dest, expected);
      },
      exit_side);
  if (b.ok)
    std::printf("  median: %.1f us/copy with the interpreter, %.1f us/copy with a child that only ends\n",
                b.median_a() / static_cast<double>(expected) * 1e6, b.median_b() / static_cast<double>(expected) * 1e6);
  bench::pair_line(child, b, "-");

  // The floor: one child that only ends per file, started by a plain spawner (vfork, exec,
  // wait), against the copy row's peer: what the copies' goal is measured against.
  const char* floor = "per copy floor: vfork+exec of a child that only ends vs find -exec cp";
  const std::string list = s.scratch + "/floor.list", dest_cp = s.scratch + "/floor-cp";
  const std::vector<std::string> cp_args = {"find", src, "-iname", "*.exe", "-exec", "cp", "{}", dest_cp, ";"};
  run({"find", src, "-iname", "*.exe"}, {}, list.c_str());
  Pair f = bench::run_pair(
      s.rounds, "floor", "find -exec cp", [&] { return run({s.spawn_floor, s.exit_child, list}, {}, "/dev/null"); },
      [&] {
        if (!bench::empty_folder(dest_cp)) return Run{};
        return checked_find(run(cp_args, {}, "/dev/null"), dest_cp, expected);
      });
  if (f.ok)
    std::printf("  median: floor %.1f us/copy, find -exec cp %.1f us/copy\n",
                f.median_a() / static_cast<double>(expected) * 1e6, f.median_b() / static_cast<double>(expected) * 1e6);
  bench::pair_line(floor, f, "-");

  // treehaul's own share of a copy: its walk, hand-off and start of the same child against
  // the floor's bare start of it.
  const char* own_floor = "per copy: treehaul + a child that only ends vs the floor";
  Pair g = bench::run_pair(s.rounds, "treehaul", "floor", exit_side,
                           [&] { return run({s.spawn_floor, s.exit_child, list}, {}, "/dev/null"); });
  if (g.ok)
    std::printf("  median: treehaul %.1f us/copy, floor %.1f us/copy\n",
                g.median_a() / static_cast<double>(expected) * 1e6, g.median_b() / static_cast<double>(expected) * 1e6);
  bench::pair_line(own_floor, g, "-");
  sh("rm -rf " + quoted(dest) + " " + quoted(dest_cp));
  return a.ok && b.ok && f.ok && g.ok;
}

// One folder of long names as an office share holds them: "Quarterly Report 0001.exe" and
// the like, 1 to 4 KiB each, every tenth one .exe; made once in the cache.
bool long_name_folder(const std::string& cache, int names, Tree* tree) {
  tree->path = cache + "/longnames-" + std::to_string(names);
  const std::string done = tree->path + ".summary";
  if (bench::exists(done) && bench::exists(tree->path)) {
    tree->summary = slurp(done);
    std::printf("tree %s: reused\n", tree->path.c_str());
    return true;
  }
  static const char* const stems[] = {"Quarterly Report", "Monthly Budget", "Meeting Notes", "Project Plan",
                                      "Customer Letter"};
  static const char* const exts[] = {"doc", "xls", "pdf", "txt", "exe", "docx", "csv", "bak", "ppt", "zip"};
  sh("rm -rf " + quoted(tree->path) + " " + quoted(done));
  mkdir(cache.c_str(), 0755);
  if (mkdir(tree->path.c_str(), 0755) != 0) {
    std::perror(tree->path.c_str());
    return false;
  }
  std::vector<char> data(4096);
  unsigned long long x = 0x9E3779B97F4A7C15ull, bytes = 0;
  int selected = 0;
  for (int i = 0; i < names; ++i) {
    char name[64];
    const char* ext = exts[i % 10];
    // Every stem gets each number once with each extension: "Quarterly Report 0001.exe" ...
    std::snprintf(name, sizeof name, "%s %04d.%s", stems[(i / 10) % 5], i / 50 + 1, ext);
    if (std::strcmp(ext, "exe") == 0) ++selected;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::size_t size = 1024 + x % (3 * 1024 + 1);
    for (std::size_t k = 0; k < size; ++k) data[k] = static_cast<char>((x >> (k % 56)) + k);
    std::string path = tree->path + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wx");
    if (f == nullptr || std::fwrite(data.data(), 1, size, f) != size || std::fclose(f) != 0) {
      std::perror(path.c_str());
      return false;
    }
    bytes += size;
  }
  FILE* f = std::fopen(done.c_str(), "w");
  if (f == nullptr) {
    std::perror(done.c_str());
    return false;
  }
  std::fprintf(f, "dirs=0 files=%d match=*.exe:%d bytes=%llu\n", names, selected, bytes);
  std::fclose(f);
  tree->summary = slurp(done);
  sleep(2);  // as cached_tree: let the folder age past the DOS view's one second
  return true;
}

// Copies onto a drive with a capacity against the same copies onto it without one: the
// sources are selected from a small tree, the destination is a folder in the drive's root,
// beside a tree of 20,000 files that the capacity's used figure has to count.
bool capacity_row(const Settings& s, const Tree& src, const Tree& drive) {
  const char* name = "treehaul 100 copies onto 20k-file drive, capacity vs none";
  const long expected = static_cast<long>(bench::number_after(src.summary, "match=*.exe:"));
  const std::string dest = drive.path + "/BENCHOUT";
  const std::string out = s.scratch + "/capacity.out", err = s.scratch + "/capacity.err";
  const std::vector<std::string> th_args = {s.treehaul, "-O", "D:\\BENCHOUT\\", "S:\\*.EXE"};
  const std::vector<std::string> plain = {"TREEHAUL_DRIVE_S=" + src.path, "TREEHAUL_DRIVE_D=" + drive.path};
  std::vector<std::string> sized = plain;
  sized.push_back("TREEHAUL_DRIVE_D_SIZE=1G");
  std::printf("copy of the *.exe of %s onto a drive holding %s\n", counts_of(src).c_str(), counts_of(drive).c_str());
  auto side = [&](const std::vector<std::string>& env, double cap) {
    if (!bench::empty_folder(dest)) return Run{};
    return checked_copy(run(th_args, env, out.c_str(), err.c_str(), cap), out, err, dest, expected);
  };
  Pair p = bench::run_pair(
      s.rounds, "with capacity", "without", [&] { return side(sized, s.cap); }, [&] { return side(plain, 0); },
      3 * s.cap);
  if (p.ok || p.over_cap)
    std::printf("  median: with capacity %.3f s, without %.3f s; ratio median %.3f, min %.3f (target <= 1.2)%s\n",
                p.median_a(), p.median_b(), p.median_ratio(), p.min_ratio(),
                p.over_cap ? "; stopped at the cap, so the ratio is only a lower bound" : "");
  bench::pair_line(name, p, "<=1.2", s.cap);

  // What the capacity adds is one count of the files under the drive's root, read once for
  // the run: its fair peer is the same copies without a capacity followed by du -sb of the
  // drive, which counts the same files once.
  const char* counted = "treehaul 100 copies onto 20k-file drive, capacity vs none + du -sb";
  const std::vector<std::string> du_args = {"du", "-sb", drive.path};
  Pair q = bench::run_pair(
      s.rounds, "with capacity", "without + du", [&] { return side(sized, s.cap); },
      [&] {
        Run r = side(plain, 0);
        if (r.status != 0) return r;
        Run d = run(du_args, {}, "/dev/null");
        r.seconds += d.seconds;
        r.status = d.status;
        return r;
      },
      3 * s.cap);
  if (q.ok || q.over_cap)
    std::printf("  median: with capacity %.3f s, without and du -sb %.3f s; ratio median %.3f, min %.3f\n",
                q.median_a(), q.median_b(), q.median_ratio(), q.min_ratio());
  bench::pair_line(counted, q, "-", s.cap);
  sh("rm -rf " + quoted(dest));
  return (p.ok || p.over_cap) && (q.ok || q.over_cap);
}

bool wanted(const std::string& only, const char* row) { return only.empty() || only == row; }

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  Settings s;
  s.cache = bench::cache_folder();
  std::string only;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--quick") quick = true;
    else if (a == "--rounds" && i + 1 < argc) s.rounds = std::max(1, std::atoi(argv[++i]));
    else if (a == "--cap" && i + 1 < argc) s.cap = std::max(1.0, std::atof(argv[++i]));
    else if (a == "--cache" && i + 1 < argc) s.cache = argv[++i];
    else if (a == "--only" && i + 1 < argc) only = argv[++i];
    else {
      std::fprintf(stderr,
                   "usage: treehaul_bench [--quick] [--rounds N] [--cap SECONDS] [--cache DIR] "
                   "[--only walk|slow|copy|long|capacity]\n");
      return 2;
    }
  }
  const std::string dir = bench::self_dir();
  for (const std::string& candidate : {dir + "/treehaul", dir + "/../treehaul"})
    if (s.treehaul.empty() && access(candidate.c_str(), X_OK) == 0) s.treehaul = candidate;
  s.exit_child = dir + "/th_exit_child";
  s.spawn_floor = dir + "/th_spawn_floor";
  if (s.treehaul.empty() || access((dir + "/th_make_tree").c_str(), X_OK) != 0 ||
      access(s.exit_child.c_str(), X_OK) != 0 || access(s.spawn_floor.c_str(), X_OK) != 0) {
    std::fprintf(stderr,
                 "treehaul_bench: build treehaul, th_make_tree, th_exit_child and th_spawn_floor first (looked beside "
                 "%s)\n",
                 dir.c_str());
    return 1;
  }
  s.fd = bench::program_on_path({"fdfind", "fd"});
  s.scratch = bench::scratch_folder("th-treehaul-bench");
  if (s.scratch.empty()) {
    std::perror("treehaul_bench: scratch folder");
    return 1;
  }
  std::printf("treehaul_bench: %s, %d alternating rounds per pair, trees cached in %s, scratch in %s%s\n",
              s.treehaul.c_str(), s.rounds, s.cache.c_str(), s.scratch.c_str(),
              quick ? ", quick (large tree skipped)" : "");

  // Depth 5 keeps every folder's DOS path within the 65 characters a DOS directory can have,
  // so treehaul lists the whole tree, as find does.
  bool ok = true;
  Tree tree;
  if (wanted(only, "walk")) {
    Walk small, large;
    bool small_ok = bench::cached_tree(s.cache, "walk-100k",
                                       {"--dirs", "10000", "--files", "100000", "--depth", "5", "--size", "0-4K",
                                        "--seed", "1"},
                                       &tree) &&
                    walk_rows(s, tree, "100k", "<=0.70", &small);
    ok = ok && small_ok;
    ok = small_ok && walk_peer_rows(s, tree) && ok;
    const char* growth_name = "treehaul VmHWM 1M vs 100k files";
    if (quick) {
      bench::skipped_line("treehaul walk 1M files vs find -name", "s", "-", "skipped (--quick)");
      bench::skipped_line("treehaul walk 1M VmHWM vs find", "KiB", "<=1.3", "skipped (--quick)");
      bench::skipped_line(growth_name, "KiB", "<=1.1", "skipped (--quick)");
    } else if (bench::cached_tree(s.cache, "walk-1m",
                                  {"--dirs", "100000", "--files", "1000000", "--depth", "5", "--size", "0-4K",
                                   "--seed", "1"},
                                  &tree) &&
               walk_rows(s, tree, "1M", "-", &large) && small_ok) {
      double growth = large.hwm_ours / small.hwm_ours;
      std::printf("treehaul's VmHWM: %.0f KiB on 100k files, %.0f KiB on 1M files, growth %.3f (find: %.0f, %.0f)\n",
                  small.hwm_ours, large.hwm_ours, growth, small.hwm_find, large.hwm_find);
      bench::bench_line(growth_name, large.hwm_ours, small.hwm_ours, "KiB", growth, growth, "<=1.1",
                        "peer = treehaul on 100k");
    } else {
      ok = false;
      bench::skipped_line(growth_name, "KiB", "<=1.1", "FAILED (see above)");
    }
  }

  if (wanted(only, "slow")) ok = slow_disk_rows(s) && ok;

  if (wanted(only, "copy")) {
    const char* name = "treehaul copy 2k of 20k files vs find -exec cp";
    if (bench::cached_tree(s.cache, "copy-2k",
                           {"--dirs", "2000", "--files", "20000", "--match", "2000", "--depth", "5", "--size",
                            "1K-8K", "--seed", "3"},
                           &tree)) {
      std::printf("copy of the *.exe of %s\n", counts_of(tree).c_str());
      const long expected = static_cast<long>(bench::number_after(tree.summary, "match=*.exe:"));
      ok = copy_row(s, name, tree.path, expected, "<=0.22") && ok;
      ok = stage_rows(s, tree.path, expected) && ok;
    } else {
      ok = false;
      bench::skipped_line(name, "s", "<=0.22", "FAILED (see above)");
    }
  }

  if (wanted(only, "long")) {
    const char* name = "treehaul copy 500 of 5k long names vs find -exec cp";
    if (long_name_folder(s.cache, 5000, &tree)) {
      std::printf("copy of the %llu *.exe of one folder of %llu long names\n",
                  bench::number_after(tree.summary, "match=*.exe:"), bench::number_after(tree.summary, "files="));
      ok = copy_row(s, name, tree.path, static_cast<long>(bench::number_after(tree.summary, "match=*.exe:")),
                    "<=0.22") &&
           ok;
    } else {
      ok = false;
      bench::skipped_line(name, "s", "<=0.22", "FAILED (see above)");
    }
  }

  if (wanted(only, "capacity")) {
    Tree src, drive;
    if (bench::cached_tree(s.cache, "capacity-src",
                           {"--dirs", "10", "--files", "1000", "--match", "100", "--depth", "2", "--size", "1K-8K",
                            "--seed", "5"},
                           &src) &&
        bench::cached_tree(s.cache, "capacity-drive-20k",
                           {"--dirs", "2000", "--files", "20000", "--match", "0", "--depth", "5", "--size", "0-4K",
                            "--seed", "7"},
                           &drive)) {
      ok = capacity_row(s, src, drive) && ok;
    } else {
      ok = false;
      bench::skipped_line("treehaul 100 copies onto 20k-file drive, capacity vs none", "s", "<=1.2",
                          "FAILED (see above)");
    }
  }

  // A spawned child starts from this program's memory map, so its wait4 max RSS can never
  // read lower than ours.
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  std::printf("this program's own max RSS: %ld KiB, the floor of every wait4 max RSS above (VmHWM has none)\n",
              self.ru_maxrss);
  sh("rm -rf " + quoted(s.scratch));
  return ok ? 0 : 1;
}
