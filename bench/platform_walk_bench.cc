// platform_walk_bench - lists every directory of a realistic tree through os_find_first and
// os_find_next, the way the tree search walks (files handled at once, subdirectories noted
// and searched after the listing has ended, one listing open at a time), against
// `find ROOT -name 'NOMATCH*'` on the same tree, timed in alternating rounds (bench_util.h's
// run_pair). Both run as fresh processes. Prints the median times, the median and minimum
// of the per-round ratios, and wait4's peak memory of each (only shown: it cannot read below
// this program's own size; treehaul_bench measures the exact peak of the whole program).
// The program's walk cannot be faster than this listing, so it has the program's target.
//
//   platform_walk_bench [--tree DIR] [--rounds N] [--cache DIR]
//
// Without --tree it walks the tree of 100,000 files in 10,000 directories that
// treehaul_bench walks, made once by th_make_tree in the cache (treehaul-bench-cache beside
// this program, unless --cache names another).
#include "bench_util.h"
#include "platform/dosview/drives.h"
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

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--walk") == 0) return walk_main(argv[2]);

  std::string tree, cache = bench::cache_folder();
  int rounds = 5;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--tree" && i + 1 < argc) tree = argv[++i];
    else if (a == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else if (a == "--cache" && i + 1 < argc) cache = argv[++i];
    else {
      std::fprintf(stderr, "usage: platform_walk_bench [--tree DIR] [--rounds N] [--cache DIR]\n");
      return 2;
    }
  }
  if (tree.empty()) {
    // The same options as treehaul_bench's walk tree, so that both share it.
    bench::Tree made;
    if (!bench::cached_tree(cache, "walk-100k",
                            {"--dirs", "10000", "--files", "100000", "--depth", "5", "--size", "0-4K", "--seed", "1"},
                            &made)) {
      std::fprintf(stderr, "platform_walk_bench: no tree (build th_make_tree beside this program)\n");
      return 1;
    }
    tree = made.path;
  }
  const std::string scratch = bench::scratch_folder("th-walk-bench");
  if (scratch.empty()) {
    std::perror("platform_walk_bench: scratch folder");
    return 1;
  }
  const std::string out_path = scratch + "/out";

  const std::vector<std::string> find_args = {"find", tree, "-name", "NOMATCH*"};
  const std::vector<std::string> walk_args = {bench::self_dir() + "/platform_walk_bench", "--walk", tree};
  long rss_find = 0, rss_walk = 0;
  std::string walk_counts;
  bench::run(find_args, {}, out_path.c_str(), nullptr);  // warm the caches once
  bench::Pair p = bench::run_pair(
      rounds, "walk", "find",
      [&] {
        bench::Run r = bench::run(walk_args, {}, out_path.c_str(), nullptr);
        walk_counts = bench::slurp(out_path);
        rss_walk = std::max(rss_walk, r.max_rss_kb);
        return r;
      },
      [&] {
        bench::Run r = bench::run(find_args, {}, out_path.c_str(), nullptr);
        if (r.status == 0 && !bench::slurp(out_path).empty()) r.status = 2;  // find selected something
        rss_find = std::max(rss_find, r.max_rss_kb);
        return r;
      });
  unlink(out_path.c_str());
  rmdir(scratch.c_str());
  const char* name = "os_find_first/next walk 100k files vs find -name";
  if (!p.ok) {
    bench::skipped_line(name, "s", "<=0.75", "FAILED (see above)");
    return 1;
  }
  std::printf("walk through os_find_first/os_find_next: %s\n", walk_counts.c_str());
  std::printf("median of %zu rounds  walk: %.3f s  find: %.3f s  ratio median %.3f, min %.3f (target <= 0.75)\n",
              p.ratios.size(), p.median_a(), p.median_b(), p.median_ratio(), p.min_ratio());
  std::printf("max RSS from wait4 (floored at this program's size)  walk: %ld KiB  find: %ld KiB\n", rss_walk,
              rss_find);
  bench::pair_line(name, p, "<=0.75");
  return 0;
}
