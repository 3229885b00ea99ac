// platform_walk_bench - lists every directory of a realistic tree through os_find_first and
// os_find_next, the way the tree search walks (files handled at once, subdirectories noted
// and searched after the listing has ended, one listing open at a time), and runs
// `find ROOT -name 'NOMATCH*'` on the same tree in the same run. Both run as fresh
// processes; prints their best times and the ratio, the best and median ratio of the
// rounds, and the peak memory (max RSS) of each.
//
//   platform_walk_bench [--tree DIR] [--rounds N] [--dirs N] [--files N] [--keep]
//
// Without --tree it makes a tree of 100,000 files in 10,000 directories with th_make_tree
// (found beside this program) in a temporary folder, and removes it afterwards.
#include "bench_util.h"
#include "platform/drives.h"
#include "platform/os.h"

#include <fcntl.h>
#include <spawn.h>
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

struct Counts {
  unsigned long dirs = 0;
  unsigned long files = 0;
  unsigned long matched = 0;
};

// One level of the walk, as the tree search does it.
void walk(const std::string& dos_dir, Counts* counts) {
  std::string spec = dos_dir + "*.*";
  std::vector<std::string> subdirs;
  FindRecord rec;
  for (int got = os_find_first(spec.c_str(), 0x16, &rec); got == 0; got = os_find_next(&rec)) {
    if (rec.attributes & OS_ATTR_DIRECTORY) {
      if (rec.name[0] == '.') continue;
      ++counts->dirs;
      subdirs.push_back(dos_dir + rec.name + "\\");
    } else {
      ++counts->files;
      if (std::strncmp(rec.name, "NOMATCH", 7) == 0) ++counts->matched;
    }
  }
  for (const std::string& sub : subdirs) walk(sub, counts);
}

int walk_main(const char* root) {
  setenv("TREEHAUL_DRIVE_W", root, 1);
  dosview::DriveError error;
  if (dosview::load_drives(&error) != 0) {
    dosview::write_drive_error(2, "platform_walk_bench", error);
    return 2;
  }
  Counts counts;
  walk("W:\\", &counts);
  std::printf("dirs=%lu files=%lu matched=%lu\n", counts.dirs, counts.files, counts.matched);
  return 0;
}

using bench::Run;
using bench::self_dir;
using bench::slurp;

// Runs argv as a child with its output to out_path (errors to this program's).
Run run(const std::vector<std::string>& args, const char* out_path) { return bench::run(args, {}, out_path, nullptr); }

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--walk") == 0) return walk_main(argv[2]);

  std::string tree, dirs = "10000", files = "100000";
  int rounds = 5;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--tree" && i + 1 < argc) tree = argv[++i];
    else if (a == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else if (a == "--dirs" && i + 1 < argc) dirs = argv[++i];
    else if (a == "--files" && i + 1 < argc) files = argv[++i];
    else if (a == "--keep") keep = true;
    else {
      std::fprintf(stderr, "usage: platform_walk_bench [--tree DIR] [--rounds N] [--dirs N] [--files N] [--keep]\n");
      return 2;
    }
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string scratch = std::string(tmp && *tmp ? tmp : "/tmp") + "/th-walk-bench." + std::to_string(getpid());
  mkdir(scratch.c_str(), 0755);
  const std::string out_path = scratch + "/out";
  bool made = false;
  if (tree.empty()) {
    tree = scratch + "/tree";
    Run m = run({self_dir() + "/th_make_tree", tree, "--dirs", dirs, "--files", files, "--size", "0-4K", "--seed", "1"},
                out_path.c_str());
    if (m.status != 0) {
      std::fprintf(stderr, "platform_walk_bench: th_make_tree failed (build it beside this program)\n");
      return 1;
    }
    made = true;
    std::printf("tree: %s (made in %.1f s)\n", slurp(out_path).c_str(), m.seconds);
    // Directory names are kept between lookups only for folders unchanged for a second.
    sleep(2);
  }

  const std::vector<std::string> find_args = {"find", tree, "-name", "NOMATCH*"};
  const std::vector<std::string> walk_args = {self_dir() + "/platform_walk_bench", "--walk", tree};
  Run best_find{1e9, 0, 0}, best_walk{1e9, 0, 0};
  std::string walk_counts;
  std::vector<double> round_ratios;  // walk over find, each round run back to back
  run(find_args, out_path.c_str());  // warm the caches once
  for (int i = 0; i < rounds; ++i) {
    Run f = run(find_args, out_path.c_str());
    Run w = run(walk_args, out_path.c_str());
    walk_counts = slurp(out_path);
    if (f.status != 0 || w.status != 0) {
      std::fprintf(stderr, "platform_walk_bench: a run failed (find %d, walk %d)\n", f.status, w.status);
      return 1;
    }
    round_ratios.push_back(w.seconds / f.seconds);
    best_find.seconds = std::min(best_find.seconds, f.seconds);
    best_walk.seconds = std::min(best_walk.seconds, w.seconds);
    best_find.max_rss_kb = std::max(best_find.max_rss_kb, f.max_rss_kb);
    best_walk.max_rss_kb = std::max(best_walk.max_rss_kb, w.max_rss_kb);
  }
  double time_ratio = best_walk.seconds / best_find.seconds;
  double memory_ratio = static_cast<double>(best_walk.max_rss_kb) / static_cast<double>(best_find.max_rss_kb);
  std::printf("walk through os_find_first/os_find_next: %s\n", walk_counts.c_str());
  std::printf("best of %d  find: %.3f s  walk: %.3f s  ratio %.2f (target <= 1.00)\n", rounds, best_find.seconds,
              best_walk.seconds, time_ratio);
  std::sort(round_ratios.begin(), round_ratios.end());
  std::printf("ratio of each round (walk/find): best %.2f  median %.2f\n", round_ratios.front(),
              round_ratios[round_ratios.size() / 2]);
  std::printf("max RSS    find: %ld KiB  walk: %ld KiB  ratio %.2f (target <= 2.00)\n", best_find.max_rss_kb,
              best_walk.max_rss_kb, memory_ratio);
  // One summary line per figure for bench/run-all: name, ours, peer, unit, ratio, target.
  std::printf("BENCH\tos_find_first/next walk vs find\t%.4f\t%.4f\ts\t%.3f\t<=1.0\n", best_walk.seconds,
              best_find.seconds, time_ratio);
  std::printf("BENCH\tos_find_first/next walk max RSS vs find\t%ld\t%ld\tKiB\t%.3f\t<=2\n", best_walk.max_rss_kb,
              best_find.max_rss_kb, memory_ratio);
  if (made && !keep) {
    run({"rm", "-rf", tree}, "/dev/null");
  }
  unlink(out_path.c_str());
  rmdir(scratch.c_str());
  return 0;
}
