// copy_bench - the cost of one copied file in the bundled interpreter alone:
// run_copy_command called in this process (one start of the interpreter per file, no walk,
// no treehaul process) on a flat folder of 2,000 small files with 8.3 names, against
// `find SRC -name '*.exe' -exec cp {} DEST \;` on the same files, timed in alternating
// rounds. The whole program's figure is treehaul_bench's copy row; this one shows how much
// of it is the interpreter, so it has no target of its own.
//
// The interpreter is COMSPEC when set, else treehaul-command in the build folder (this
// program's folder or the one above it). The files go under TMPDIR (default /tmp).
//
//   copy_bench [FILES] [ROUNDS]
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_util.h"
#include "search/search.h"

int main(int argc, char* argv[]) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  if (files <= 0 || files > 99999 || rounds <= 0) {
    std::fprintf(stderr, "usage: copy_bench [FILES 1-99999] [ROUNDS]\n");
    return 2;
  }
  if (!bench::find_interpreter()) {
    std::fprintf(stderr, "copy_bench: no interpreter: set COMSPEC or build treehaul-command\n");
    return 1;
  }

  const std::string root = bench::scratch_folder("th-copy-bench");
  if (root.empty()) {
    std::perror("copy_bench: scratch folder");
    return 1;
  }
  const std::string src = root + "/src", dest_run = root + "/run", dest_cp = root + "/cp";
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

  sleep(2);  // let the folder age past the DOS view's one second, as a cached tree has

  std::printf("copy_bench: %d files of 1-8 KiB, %d alternating rounds, interpreter %s\n", files, rounds,
              getenv("COMSPEC"));
  int failures = 0;
  const std::vector<std::string> cp_args = {"find", src, "-name", "*.exe", "-exec", "cp", "{}", dest_cp, ";"};
  bench::Pair p = bench::run_pair(
      rounds, "run_copy_command", "find -exec cp",
      [&] {
        bench::Run r;
        if (!bench::empty_folder(dest_run)) return r;
        int failed = 0;
        double start = bench::now_seconds();
        for (const std::string& name : names) {
          std::string dos_name = name;
          for (char& c : dos_name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
          if (run_copy_command("S:\\", dos_name.c_str(), "T:\\") != 0) ++failed;
        }
        r.seconds = bench::now_seconds() - start;
        failures += failed;
        r.status = failed == 0 && bench::count_entries(dest_run) == files ? 0 : 2;
        return r;
      },
      [&] {
        if (!bench::empty_folder(dest_cp)) return bench::Run{};
        bench::Run r = bench::run(cp_args, {}, "/dev/null");
        if (r.status == 0 && bench::count_entries(dest_cp) != files) r.status = 2;
        return r;
      });

  bool same = p.ok && bench::sh("diff -r " + bench::quoted(src) + " " + bench::quoted(dest_run) + " >/dev/null") == 0 &&
              bench::sh("diff -r " + bench::quoted(src) + " " + bench::quoted(dest_cp) + " >/dev/null") == 0;
  std::printf("check: %d failed copies, trees %s\n", failures, same ? "identical" : "DIFFER");
  const char* name = "run_copy_command 2k 8.3 names vs find -exec cp";
  if (same) {
    double n = static_cast<double>(files);
    std::printf("median: run_copy_command %.3f ms/file, find -exec cp %.3f ms/file, ratio median %.3f, min %.3f\n",
                p.median_a() / n * 1e3, p.median_b() / n * 1e3, p.median_ratio(), p.min_ratio());
    bench::bench_line(name, p.median_a() / n * 1e3, p.median_b() / n * 1e3, "ms/file", p.median_ratio(),
                      p.min_ratio(), "-", "the interpreter's share of the copy row");
  } else {
    bench::skipped_line(name, "ms/file", "-", "FAILED (see above)");
  }
  bench::sh("rm -rf " + bench::quoted(root));
  return same ? 0 : 1;
}
