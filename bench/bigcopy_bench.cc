// bigcopy_bench - throughput of one large copy: run_copy_command (through the bundled
// interpreter) against cp on the same 1 GiB file, side by side, alternating which goes
// first. Prints both throughputs and their ratio; the target is at least 0.95.
//
// The interpreter is COMSPEC when set, else treehaul-command in the build folder. The
// file is made in TMPDIR (default /tmp) and needs twice its size free.
//
//   bigcopy_bench [MIB] [ROUNDS]
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_util.h"
#include "search/search.h"

int main(int argc, char* argv[]) {
  const long mib = argc > 1 ? std::atol(argv[1]) : 1024;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  if (mib <= 0 || rounds <= 0) {
    std::fprintf(stderr, "usage: bigcopy_bench [MIB] [ROUNDS]\n");
    return 2;
  }
  if (!bench::find_interpreter()) {
    std::fprintf(stderr, "bigcopy_bench: no interpreter: set COMSPEC or build treehaul-command\n");
    return 1;
  }
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/th-bigcopy-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string root = pattern, src = root + "/src", dest_run = root + "/run", dest_cp = root + "/cp";
  mkdir(src.c_str(), 0755);
  mkdir(dest_run.c_str(), 0755);
  mkdir(dest_cp.c_str(), 0755);

  // Real data, not a sparse file: every byte is read and written.
  const std::string big = src + "/big.bin";
  int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  std::uint64_t x = 0x2545F4914F6CDD1Dull;
  bool written = fd >= 0;
  for (long m = 0; written && m < mib; ++m) {
    for (std::uint64_t& w : block) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      w = x;
    }
    written = write(fd, block.data(), block.size() * 8) == static_cast<ssize_t>(block.size() * 8);
  }
  if (fd < 0 || !written || close(fd) != 0) {
    std::perror("writing the file");
    bench::sh("rm -rf '" + root + "'");
    return 1;
  }
  setenv("TREEHAUL_DRIVE_S", src.c_str(), 1);
  setenv("TREEHAUL_DRIVE_T", dest_run.c_str(), 1);
  bench::sh("sync");

  const double bytes = static_cast<double>(mib) * 1048576.0;
  std::printf("bigcopy_bench: one file of %ld MiB, %d rounds, interpreter %s\n", mib, rounds, getenv("COMSPEC"));
  std::printf("%-6s %18s %18s %8s\n", "round", "run_copy_command", "cp", "ratio");
  std::vector<double> ratios, mb_run, mb_cp;
  bool ok = true;
  for (int r = 0; r < rounds; ++r) {
    double t_run = 0, t_cp = 0;
    for (int turn = 0; turn < 2; ++turn) {
      bool interp_turn = (turn == 0) == (r % 2 == 0);
      bench::sh("rm -f '" + dest_run + "/big.bin' '" + dest_cp + "/big.bin'; sync");
      double start = bench::now_seconds();
      if (interp_turn) {
        ok = run_copy_command("S:\\", "BIG.BIN", "T:\\") == 0 && ok;
        t_run = bench::now_seconds() - start;
      } else {
        ok = bench::sh("cp '" + big + "' '" + dest_cp + "/'") == 0 && ok;
        t_cp = bench::now_seconds() - start;
      }
      if (interp_turn) ok = bench::sh("cmp -s '" + big + "' '" + dest_run + "/big.bin'") == 0 && ok;
    }
    double a = bytes / t_run / 1048576.0, b = bytes / t_cp / 1048576.0;
    mb_run.push_back(a);
    mb_cp.push_back(b);
    ratios.push_back(a / b);
    std::printf("%-6d %13.0f MiB/s %13.0f MiB/s %8.3f\n", r + 1, a, b, a / b);
  }
  std::sort(ratios.begin(), ratios.end());
  std::sort(mb_run.begin(), mb_run.end());
  std::sort(mb_cp.begin(), mb_cp.end());
  std::printf("median: run_copy_command %.0f MiB/s, cp %.0f MiB/s, throughput ratio %.3f (target >= 0.95)\n",
              mb_run[mb_run.size() / 2], mb_cp[mb_cp.size() / 2], ratios[ratios.size() / 2]);
  std::printf("check: copies %s\n", ok ? "complete and identical" : "FAILED");
  // One summary line for bench/run-all: name, ours, peer, unit, ratio, target.
  if (ok)
    std::printf("BENCH\trun_copy_command 1 file of %ld MiB vs cp\t%.0f\t%.0f\tMiB/s\t%.3f\t>=0.95\n", mib,
                mb_run[mb_run.size() / 2], mb_cp[mb_cp.size() / 2], ratios[ratios.size() / 2]);
  else
    std::printf("BENCH\trun_copy_command 1 file of %ld MiB vs cp\t-\t-\tMiB/s\t-\t>=0.95\tFAILED (see above)\n", mib);
  bench::sh("rm -rf '" + root + "'");
  return ok ? 0 : 1;
}
