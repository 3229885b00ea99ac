// options.cc - the option scanner.
//
// One letter per call from the option words at the front of the command line. A word that
// begins with the switch character is a group of letters; a letter followed by ":" in the
// accepted letters takes an argument, either the rest of its word or the whole next word.
// The first word that is not an option word ends the scan and stays at opt_index; "-" and
// words beginning with "--" end it too, and are stepped past.

#include <climits>
#include <cstring>

#include "platform/con.h"
#include "platform/os.h"
#include "run/run.h"

short opt_index = 1;            // next word of the argument vector to read
const char* opt_arg = nullptr;  // argument of the letter just returned, else null
short opt_report_errors = 1;    // 1: bad options are reported on standard error

namespace {

const char* opt_scan_pos = nullptr;  // next letter inside the current word, else null
char opt_switch_char = '-';          // begins an option word; 0: ask os_switch_char

short end_of_options() {
  opt_scan_pos = nullptr;
  opt_arg = nullptr;
  return -1;
}

short bad_option() {
  opt_arg = nullptr;
  if (opt_report_errors != 0) con_report_error("get command line option");
  return '?';
}

}  // namespace

void reset_option_scanner() {
  opt_index = 1;
  opt_arg = nullptr;
  opt_report_errors = 1;
  opt_scan_pos = nullptr;
  opt_switch_char = '-';
}

short scan_option(int argc, char* const argv[], const char* letters) {
  // opt_index cannot designate a word past SHRT_MAX: the options end there at the latest,
  // so the index never wraps to a negative one.
  if (argc > SHRT_MAX) argc = SHRT_MAX;
  if (opt_switch_char == '\0') opt_switch_char = os_switch_char();
  if (opt_index >= argc) return end_of_options();

  if (opt_scan_pos == nullptr) {
    const char* word = argv[opt_index];
    if (word == nullptr || word[0] != opt_switch_char) return end_of_options();
    if (word[1] == opt_switch_char) {
      ++opt_index;
      return end_of_options();
    }
    opt_scan_pos = word + 1;
  }

  auto letter = static_cast<unsigned char>(*opt_scan_pos);
  ++opt_scan_pos;
  if (letter == '\0') {
    // The switch character alone.
    ++opt_index;
    return end_of_options();
  }

  const char* accepted = letter == ':' ? nullptr : std::strchr(letters, letter);
  if (accepted == nullptr) {
    // Go on as after a letter without an argument.
    if (*opt_scan_pos == '\0') {
      ++opt_index;
      opt_scan_pos = nullptr;
    }
    return bad_option();
  }

  if (accepted[1] == ':') {
    ++opt_index;
    if (*opt_scan_pos != '\0') {
      opt_arg = opt_scan_pos;
    } else if (opt_index < argc) {
      opt_arg = argv[opt_index];
      ++opt_index;
    } else {
      // Missing argument: opt_index has reached argc, so the next call ends the scan.
      opt_scan_pos = nullptr;
      return bad_option();
    }
    opt_scan_pos = nullptr;
    return letter;
  }

  if (*opt_scan_pos == '\0') {
    ++opt_index;
    opt_scan_pos = nullptr;
  }
  opt_arg = nullptr;
  return letter;
}
