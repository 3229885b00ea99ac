// bigcopy_bench - throughput of one large copy: run_copy_command (through the bundled
// interpreter) against cp on the same 1 GiB file, timed in alternating rounds (bench_util.h's
// run_pair). Prints the median throughputs and the median and minimum of the per-round
// throughput ratios; the target is at least 0.95.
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
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  if (mib <= 0 || rounds <= 0) {
    std::fprintf(stderr, "usage: bigcopy_bench [MIB] [ROUNDS]\n");
    return 2;
  }
  if (!bench::find_interpreter()) {
    std::fprintf(stderr, "bigcopy_bench: no interpreter: set COMSPEC or build treehaul-command\n");
    return 1;
  }
  const std::string root = bench::scratch_folder("th-bigcopy");
  if (root.empty()) {
    std::perror("bigcopy_bench: scratch folder");
    return 1;
  }
  const std::string src = root + "/src", dest_run = root + "/run", dest_cp = root + "/cp";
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
    bench::sh("rm -rf " + bench::quoted(root));
    return 1;
  }
  setenv("TREEHAUL_DRIVE_S", src.c_str(), 1);
  setenv("TREEHAUL_DRIVE_T", dest_run.c_str(), 1);
  bench::sh("sync");

  const double bytes = static_cast<double>(mib) * 1048576.0;
  std::printf("bigcopy_bench: one file of %ld MiB, %d alternating rounds, interpreter %s\n", mib, rounds,
              getenv("COMSPEC"));
  std::printf("(each round shows the ratio of the times; the throughput ratio is its inverse)\n");
  const std::string copied_run = dest_run + "/big.bin", copied_cp = dest_cp + "/big.bin";
  const std::vector<std::string> cp_args = {"cp", big, dest_cp + "/"};
  // Each side starts with no earlier copy on the disk and nothing dirty to write back.
  bench::Pair p = bench::run_pair(
      rounds, "run_copy_command", "cp",
      [&] {
        bench::Run r;
        unlink(copied_run.c_str());
        unlink(copied_cp.c_str());
        sync();
        double start = bench::now_seconds();
        int status = run_copy_command("S:\\", "BIG.BIN", "T:\\");
        r.seconds = bench::now_seconds() - start;
        r.status = status == 0 && bench::sh("cmp -s " + bench::quoted(big) + " " + bench::quoted(copied_run)) == 0
                       ? 0
                       : 2;
        return r;
      },
      [&] {
        unlink(copied_run.c_str());
        unlink(copied_cp.c_str());
        sync();
        bench::Run r = bench::run(cp_args, {}, "/dev/null");
        if (r.status == 0 && bench::sh("cmp -s " + bench::quoted(big) + " " + bench::quoted(copied_cp)) != 0)
          r.status = 2;
        return r;
      });
  const std::string name = "run_copy_command 1 file of " + std::to_string(mib) + " MiB vs cp";
  if (p.ok) {
    // Throughput ratios, ours over cp's: the inverse of each round's time ratio.
    std::vector<double> ratios, ours, theirs;
    for (std::size_t i = 0; i < p.ratios.size(); ++i) {
      ratios.push_back(p.seconds_b[i] / p.seconds_a[i]);
      ours.push_back(bytes / p.seconds_a[i] / 1048576.0);
      theirs.push_back(bytes / p.seconds_b[i] / 1048576.0);
    }
    std::printf("median: run_copy_command %.0f MiB/s, cp %.0f MiB/s, throughput ratio median %.3f, min %.3f "
                "(target >= 0.95)\n",
                bench::median(ours), bench::median(theirs), bench::median(ratios), bench::minimum(ratios));
    bench::bench_line(name, bench::median(ours), bench::median(theirs), "MiB/s", bench::median(ratios),
                      bench::minimum(ratios), ">=0.95");
  } else {
    bench::skipped_line(name, "MiB/s", ">=0.95", "FAILED (see above)");
  }
  bench::sh("rm -rf " + bench::quoted(root));
  return p.ok ? 0 : 1;
}
