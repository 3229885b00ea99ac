// match_pattern against the C library's fnmatch, side by side in one run.
//
// Each iteration matches one pattern against a whole list of names twice, once with each
// matcher, timing the two batches back to back so that both see the same machine state; the
// matcher that goes first switches every iteration. The summary gives the median and the
// minimum of the per-iteration ratios.
// Columns: ours_ns and fnmatch_ns per name, and ratio = fnmatch time / our time (above 1
// means match_pattern is faster). The common patterns run over realistic 8.3 names; the
// adversarial star patterns run over 12-character names built to make stars backtrack.
#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_util.h"
#include "pattern/pattern.h"

namespace {

// Upper-case 8.3 names as a directory listing gives them: stems from a few syllables,
// the usual extensions, some names without one.
std::vector<std::string> make_dos_names() {
  const char* stems[] = {"MAIN", "NOTE", "PLAN", "OPEN", "PLUM", "APLUM", "READ", "SETUP",
                         "CONFIG", "AUTOEXEC", "COMMAND", "MOUSE", "NC", "EDIT", "QBASIC",
                         "DATA", "BACKUP", "LETTER", "MENU", "GAME", "XPLUM", "ABC", "CABLE"};
  const char* exts[] = {"EXE", "COM", "BAT", "TXT", "DOC", "DAT", "SYS", "INI", "BAK", "", "C", "H"};
  std::mt19937 rng(1987);
  std::uniform_int_distribution<size_t> stem(0, std::size(stems) - 1), ext(0, std::size(exts) - 1);
  std::uniform_int_distribution<int> digits(0, 3), digit(0, 9);
  std::vector<std::string> names;
  for (int i = 0; i < 2000; ++i) {
    std::string name = stems[stem(rng)];
    for (int n = digits(rng); n > 0 && name.size() < 8; --n) name += static_cast<char>('0' + digit(rng));
    if (name.size() > 8) name.resize(8);
    std::string e = exts[ext(rng)];
    if (!e.empty()) name += "." + e;
    names.push_back(name);
  }
  return names;
}

// Twelve-character names that almost match the adversarial patterns.
std::vector<std::string> make_long_names() {
  std::vector<std::string> names = {"AAAAAAAA.AAA", "AAAAAAAAAAAA", "ABABABABABAB",
                                    "AAAAAAAAAAAB", "AAAAAAAAAABA", "ABCDEFGHIJKL"};
  std::mt19937 rng(2001);
  std::uniform_int_distribution<int> letter(0, 2);
  for (int i = 0; i < 200; ++i) {
    std::string n;
    for (int k = 0; k < 12; ++k) n += static_cast<char>('A' + letter(rng));
    names.push_back(n);
  }
  return names;
}

const std::vector<std::string>& dos_names() {
  static const std::vector<std::string> names = make_dos_names();
  return names;
}

const std::vector<std::string>& long_names() {
  static const std::vector<std::string> names = make_long_names();
  return names;
}

// The figures of the last run of each benchmark, for the summary lines.
struct Summary {
  std::string name;
  double ours_ns, fnmatch_ns;
  double median_ratio, min_ratio;  // of the per-iteration ratios, ours over fnmatch's
  bool common;
};
std::vector<Summary>& summaries() {
  static std::vector<Summary> all;
  return all;
}

void remember(const std::string& name, double ours_ns, double fnmatch_ns, const std::vector<double>& ratios,
              bool common) {
  double med = bench::median(ratios), least = bench::minimum(ratios);
  for (Summary& s : summaries())
    if (s.name == name) {
      s = {name, ours_ns, fnmatch_ns, med, least, common};
      return;
    }
  summaries().push_back({name, ours_ns, fnmatch_ns, med, least, common});
}

void compare_matchers(benchmark::State& state, const char* pattern, const std::vector<std::string>* names) {
  using clock = std::chrono::steady_clock;
  double ours_s = 0, theirs_s = 0;
  long ours_hits = 0, theirs_hits = 0;
  std::vector<double> ratios;
  bool ours_first = true;
  auto ours_batch = [&] {
    auto t0 = clock::now();
    for (const std::string& n : *names) ours_hits += match_pattern(pattern, n.c_str());
    return std::chrono::duration<double>(clock::now() - t0).count();
  };
  auto theirs_batch = [&] {
    auto t0 = clock::now();
    for (const std::string& n : *names) theirs_hits += fnmatch(pattern, n.c_str(), 0) == 0 ? 1 : 0;
    return std::chrono::duration<double>(clock::now() - t0).count();
  };
  for (auto _ : state) {
    double ours_t, theirs_t;
    if (ours_first) {
      ours_t = ours_batch();
      theirs_t = theirs_batch();
    } else {
      theirs_t = theirs_batch();
      ours_t = ours_batch();
    }
    ours_first = !ours_first;
    ours_s += ours_t;
    theirs_s += theirs_t;
    if (theirs_t > 0) ratios.push_back(ours_t / theirs_t);
    state.SetIterationTime(ours_t);
  }
  benchmark::DoNotOptimize(ours_hits);
  benchmark::DoNotOptimize(theirs_hits);
  if (ours_hits != theirs_hits) {
    state.SkipWithError("match_pattern and fnmatch disagree on this pattern");
    return;
  }
  double per_name = 1e9 / (static_cast<double>(state.iterations()) * static_cast<double>(names->size()));
  state.counters["ours_ns"] = ours_s * per_name;
  state.counters["fnmatch_ns"] = theirs_s * per_name;
  state.counters["ratio"] = ours_s > 0 ? theirs_s / ours_s : 0;
  state.counters["hits"] = static_cast<double>(ours_hits / static_cast<long>(state.iterations()));
  bool common = names == &dos_names();
  remember(std::string(common ? "names_8.3/" : "names_12/") + pattern, ours_s * per_name, theirs_s * per_name, ratios,
           common);
}

}  // namespace

int main(int argc, char** argv) {
  const char* common[] = {"*.EXE", "[M-O]*.*", "?PLUM.DAT", "*A*B*C*"};
  const char* adversarial[] = {"*A*A*A*A*A*B", "*?*?*?*?*?*B", "*A*[AB]*A*[AB]*C", "*AAAAAB",
                               "*A*B*A*B*A*C"};
  for (const char* p : common)
    benchmark::RegisterBenchmark((std::string("names_8.3/") + p).c_str(), compare_matchers, p, &dos_names())
        ->UseManualTime();
  for (const char* p : adversarial)
    benchmark::RegisterBenchmark((std::string("names_12/") + p).c_str(), compare_matchers, p, &long_names())
        ->UseManualTime();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("Time is match_pattern over the whole list; ratio = fnmatch / match_pattern.\n");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // One summary line per pattern for bench/run-all (ratios of our time over fnmatch's). The
  // adversarial patterns have no target.
  for (const Summary& s : summaries())
    bench::bench_line("match_pattern " + s.name + " vs fnmatch", s.ours_ns, s.fnmatch_ns, "ns/name", s.median_ratio,
                      s.min_ratio, s.common ? "<=1.0" : "-");
  return 0;
}
