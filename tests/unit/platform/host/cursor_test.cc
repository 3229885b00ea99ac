// The cursor position the console counts from the text it writes, on a 10 by 5 screen.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/host/cursor.h"

using namespace host;

namespace {

TEST(CursorCount, FollowsTheText) {
  struct Case {
    const char* what;
    int x0, y0;
    const char* text;
    int x, y;
    // Filling column 10 already counts as column 1 of the next row, with this flag set: ten digits
    // from 1,1 give 1,2 and true. An x after them gives 2,2, a line feed 1,3.
    bool wrap_pending;
  };
  // Tab stops lie 8 columns apart, at 1 and 9; the next, 17, is past column 10, so a tab from 9
  // wraps. On row 5 a wrap keeps the row.
  const Case cases[] = {
      {"letters", 1, 1, "abc", 4, 1, false},
      {"line feed", 3, 1, "abc\n", 1, 2, false},
      {"carriage return", 1, 1, "ab\rc", 2, 1, false},
      {"backspace", 4, 1, "\b\b", 2, 1, false},
      {"backspace stops at the first column", 1, 1, "a\b\b\b", 1, 1, false},
      {"tab to column 9", 1, 1, "\t", 9, 1, false},
      {"tab from column 8", 8, 1, "\t", 9, 1, false},
      {"tab from column 9 wraps, nothing printed", 9, 1, "\t", 1, 2, false},
      {"BEL and ESC take no room", 2, 1, "\a\x1b", 2, 1, false},
      {"UTF-8 takes one column", 1, 1, "caf\xc3\xa9", 5, 1, false},
      {"last column reached: wrap pending", 1, 1, "0123456789", 1, 2, true},
      {"the next character ends the wait", 1, 1, "0123456789x", 2, 2, false},
      {"a line feed too", 1, 1, "0123456789\n", 1, 3, false},
      {"a UTF-8 sequence in the last column", 9, 1, "a\xc3\xa9", 1, 2, true},
      {"the last row is not passed", 1, 4, "\n\n\n", 1, 5, false},
      {"wrapping on the last row", 1, 5, "0123456789ab", 3, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CursorCount count = {c.x0, c.y0, false};
    // The length is in bytes, the count in characters: the 5 bytes of "caf" and e acute move the
    // cursor 4 columns.
    cursor_advance(&count, c.text, std::strlen(c.text), 10, 5);
    EXPECT_EQ(count.x, c.x);
    EXPECT_EQ(count.y, c.y);
    EXPECT_EQ(count.wrap_pending, c.wrap_pending);
  }
}

}  // namespace
