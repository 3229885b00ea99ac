// Fuzz target for the option scanner. The input is an argument vector: its words are the
// pieces between zero bytes, the first one the program's name. The scan runs with the
// program's own letters until it ends, and every result is checked against the rules of
// the scan: the letters it may give, opt_index only moving on, opt_arg pointing into the
// vector, and an ended scan staying ended.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "run/run.h"

namespace {

void check(bool ok) {
  if (!ok) abort();
}

constexpr std::size_t MAX_WORDS = 4096;

// Whether p points at a character of one of the words (its NUL included).
bool points_into(const char* p, const std::vector<std::string>& words) {
  for (const std::string& w : words) {
    if (p >= w.data() && p <= w.data() + w.size()) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words;
  const char* bytes = reinterpret_cast<const char*>(data);
  std::size_t start = 0;
  for (std::size_t i = 0; i <= size && words.size() < MAX_WORDS; ++i) {
    if (i == size || bytes[i] == '\0') {
      words.emplace_back(bytes + start, i - start);
      start = i + 1;
    }
  }
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  reset_option_scanner();
  opt_report_errors = 0;  // bad options would flood standard error

  int last_index = opt_index;
  check(last_index == 1);
  bool ended = false;
  // Every call consumes a letter or a word, so the letters of all words bound the scan.
  const std::size_t bound = size + words.size() + 2;
  for (std::size_t call = 0; call < bound; ++call) {
    short result = scan_option(argc, argv.data(), "Ppo:O:");
    check(opt_index >= last_index);
    last_index = opt_index;
    if (result == -1) {
      check(opt_arg == nullptr);
      check(opt_index >= 1 && opt_index <= argc);
      // The scan stopped at a word that is not an option word, at the end of the vector,
      // or just past "-" or a word beginning with "--".
      bool stepped_past = false;
      if (opt_index < argc && argv[opt_index][0] == '-') {
        check(opt_index >= 2);
        const char* before = argv[opt_index - 1];
        stepped_past = before[0] == '-' && (before[1] == '\0' || before[1] == '-');
        check(stepped_past);
      }
      ended = true;
      // Once ended, the scan stays ended where it stopped. (After "-" or "--" a further
      // call would read on from the next word, as getopt does; the driver never makes one.)
      if (!stepped_past) {
        for (int again = 0; again < 3; ++again) {
          check(scan_option(argc, argv.data(), "Ppo:O:") == -1);
          check(opt_index == last_index);
          check(opt_arg == nullptr);
        }
      }
      break;
    }
    check(result == 'P' || result == 'p' || result == 'o' || result == 'O' || result == '?');
    if (result == 'o' || result == 'O') {
      check(opt_arg != nullptr);
      check(points_into(opt_arg, words));
    } else {
      check(opt_arg == nullptr);
    }
    check(opt_index <= argc);
  }
  check(ended);
  return 0;
}
