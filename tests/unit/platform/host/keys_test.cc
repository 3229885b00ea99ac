// The DOS key codes a terminal's key sequences stand for.
#include <gtest/gtest.h>

#include "platform/host/keys.h"

using namespace host;

namespace {

// Letters give one code in either case, and the codes follow the keyboard rows rather than the
// alphabet: q is 16, a is 30, z is 44. The digit row runs on from 120 for 1, so 0 comes after 9 as
// 129. A key with no code gives 0.
TEST(Keys, AltWithAKey) {
  struct Case {
    unsigned char key;
    int scan;
  };
  const Case cases[] = {
      {'a', 30}, {'A', 30}, {'q', 16}, {'z', 44}, {'Z', 44}, {'m', 50}, {'p', 25},
      {'1', 120}, {'9', 128}, {'0', 129}, {'-', 130}, {'=', 131},
      {' ', 0},  {'[', 0},  {'~', 0},   {'@', 0},  {'`', 0},  {'{', 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(key_alt_scan_code(c.key), c.scan);
  }
}

// A to E map in order to 59 to 63; F and @ sit just outside both ends of that range and must give
// 0.
TEST(Keys, LinuxConsoleFunctionKeys) {
  EXPECT_EQ(key_linux_function_scan_code('A'), 59);
  EXPECT_EQ(key_linux_function_scan_code('E'), 63);
  EXPECT_EQ(key_linux_function_scan_code('F'), 0);
  EXPECT_EQ(key_linux_function_scan_code('@'), 0);
}

TEST(Keys, Sequences) {
  struct Case {
    const char* what;
    unsigned char final;
    // The sequence's first parameter, or -1 when it has none. Up gives 72 with -1 or 1, but a ~
    // sequence is told apart by this number alone.
    int first_number;
    int scan;
  };
  // The ~ numbers have gaps at 16 and 22, so 15 gives 63 and 17 gives 64. The codes jump too, from
  // 68 for F10 to 133 for F11.
  const Case cases[] = {
      // Cursor keys, also with a modifier parameter (ESC [ 1 ; 5 A).
      {"Up", 'A', -1, 72}, {"Down", 'B', -1, 80}, {"Right", 'C', -1, 77}, {"Left", 'D', -1, 75},
      {"Ctrl-Up", 'A', 1, 72}, {"Home", 'H', -1, 71}, {"End", 'F', -1, 79}, {"Shift-Tab", 'Z', -1, 15},
      // F1 to F4 as ESC O P to S.
      {"F1", 'P', -1, 59}, {"F2", 'Q', -1, 60}, {"F3", 'R', -1, 61}, {"F4", 'S', -1, 62},
      // The ~ sequences by their number.
      {"Home 1", '~', 1, 71}, {"Home 7", '~', 7, 71}, {"Ins", '~', 2, 82}, {"Del", '~', 3, 83},
      {"End 4", '~', 4, 79}, {"End 8", '~', 8, 79}, {"PgUp", '~', 5, 73}, {"PgDn", '~', 6, 81},
      {"F1 11", '~', 11, 59}, {"F5", '~', 15, 63}, {"F6", '~', 17, 64}, {"F10", '~', 21, 68},
      {"F11", '~', 23, 133}, {"F12", '~', 24, 134},
      // Nothing we know.
      {"~ alone", '~', -1, 0}, {"~ 16", '~', 16, 0}, {"~ 22", '~', 22, 0}, {"~ 25", '~', 25, 0},
      {"~ 0", '~', 0, 0}, {"final G", 'G', -1, 0}, {"final a", 'a', -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(key_sequence_scan_code(c.final, c.first_number), c.scan);
  }
}

}  // namespace
