// copy_bench - the cost of one copied file: run_copy_command (one start of the bundled
// interpreter per file) against `find SRC -name '*.exe' -exec cp {} DEST \;` on the same
// 2,000 small files (1 to 8 KiB), side by side in one run. Prints the per-file cost of
// both and their ratio; the target is a ratio of at most 0.5.
//
// The interpreter is COMSPEC when set, else treehaul-command in the build folder (this
// program's folder or the one above it).
//
//   copy_bench [FILES] [ROUNDS]
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_util.h"
#include "search/search.h"

namespace {

std::size_t count_files(const std::string& dir) {
  FILE* p = popen(("ls -A '" + dir + "' | wc -l").c_str(), "r");
  unsigned long n = 0;
  if (p == nullptr) return 0;
  if (std::fscanf(p, "%lu", &n) != 1) n = 0;
  pclose(p);
  return n;
}

}  // namespace

int main(int argc, char* argv[]) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  if (files <= 0 || files > 99999 || rounds <= 0) {
    std::fprintf(stderr, "usage: copy_bench [FILES 1-99999] [ROUNDS]\n");
    return 2;
  }
  if (!bench::find_interpreter()) {
    std::fprintf(stderr, "copy_bench: no interpreter: set COMSPEC or build treehaul-command\n");
    return 1;
  }

  char pattern[] = "/tmp/th-copy-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string root = pattern, src = root + "/src", dest_run = root + "/run", dest_cp = root + "/cp";
  mkdir(src.c_str(), 0755);

  // Files f00000.exe ... of 1 to 8 KiB, from a fixed seed.
  std::uint64_t seed = 0x9E3779B97F4A7C15ull;
  std::vector<char> data(8192);
  std::vector<std::string> names;
  for (int i = 0; i < files; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%05d.exe", i);
    names.emplace_back(name);
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    std::size_t size = 1024 + seed % (7 * 1024 + 1);
    for (std::size_t k = 0; k < size; ++k) data[k] = static_cast<char>((seed >> (k % 56)) + k);
    FILE* f = std::fopen((src + "/" + name).c_str(), "wb");
    if (f == nullptr || std::fwrite(data.data(), 1, size, f) != size || std::fclose(f) != 0) {
      std::perror("writing the files");
      return 1;
    }
  }
  setenv("TREEHAUL_DRIVE_S", src.c_str(), 1);
  setenv("TREEHAUL_DRIVE_T", dest_run.c_str(), 1);

  std::printf("copy_bench: %d files of 1-8 KiB, %d rounds, interpreter %s\n", files, rounds,
              getenv("COMSPEC"));
  std::printf("%-6s %18s %18s %8s\n", "round", "run_copy_command", "find -exec cp", "ratio");
  std::vector<double> ratios;
  std::vector<double> per_run, per_cp;
  int failures = 0;
  for (int r = 0; r < rounds; ++r) {
    bench::sh("rm -rf '" + dest_run + "' '" + dest_cp + "'");
    mkdir(dest_run.c_str(), 0755);
    mkdir(dest_cp.c_str(), 0755);

    double start = bench::now_seconds();
    for (const std::string& name : names) {
      std::string dos_name = name;
      for (char& c : dos_name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      if (run_copy_command("S:\\", dos_name.c_str(), "T:\\") != 0) ++failures;
    }
    double t_run = (bench::now_seconds() - start) / files;

    start = bench::now_seconds();
    bench::sh("find '" + src + "' -name '*.exe' -exec cp {} '" + dest_cp + "' \\;");
    double t_cp = (bench::now_seconds() - start) / files;

    per_run.push_back(t_run);
    per_cp.push_back(t_cp);
    ratios.push_back(t_run / t_cp);
    std::printf("%-6d %15.3f ms %15.3f ms %8.3f\n", r + 1, t_run * 1e3, t_cp * 1e3, t_run / t_cp);
  }

  bool same = bench::sh("diff -r '" + src + "' '" + dest_run + "' >/dev/null") == 0 &&
              bench::sh("diff -r '" + src + "' '" + dest_cp + "' >/dev/null") == 0;
  std::size_t copied = count_files(dest_run);
  std::sort(ratios.begin(), ratios.end());
  std::sort(per_run.begin(), per_run.end());
  std::sort(per_cp.begin(), per_cp.end());
  std::printf("median: run_copy_command %.3f ms/file, find -exec cp %.3f ms/file, ratio %.3f (target <= 0.5)\n",
              per_run[per_run.size() / 2] * 1e3, per_cp[per_cp.size() / 2] * 1e3, ratios[ratios.size() / 2]);
  std::printf("check: %zu of %d files in the last round, %d failed copies, trees %s\n", copied, files, failures,
              same ? "identical" : "DIFFER");
  // One summary line for bench/run-all: name, ours, peer, unit, ratio, target.
  if (same && failures == 0)
    std::printf("BENCH\trun_copy_command per file vs find -exec cp\t%.4f\t%.4f\tms/file\t%.3f\t<=0.5\n",
                per_run[per_run.size() / 2] * 1e3, per_cp[per_cp.size() / 2] * 1e3, ratios[ratios.size() / 2]);
  else
    std::printf("BENCH\trun_copy_command per file vs find -exec cp\t-\t-\tms/file\t-\t<=0.5\tFAILED (see above)\n");
  bench::sh("rm -rf '" + root + "'");
  return same && failures == 0 ? 0 : 1;
}
