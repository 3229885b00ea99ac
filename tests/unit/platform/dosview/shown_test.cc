// The form in which a text is shown on a terminal, and where a text may be cut without
// splitting a UTF-8 character.
#include <gtest/gtest.h>

#include <string>

#include "platform/dosview/dostext.h"

namespace {

struct ShownCase {
  const char* what;
  std::string text;
  std::string shown;
};

TEST(ShownForm, ControlCodesBecomeTheStandIn) {
  const ShownCase cases[] = {
      // C0 and DEL: everything a terminal obeys but the line feed.
      {"line feed kept", "A\nB\n", "A\nB\n"},
      {"escape sequence", "D:\\X\x1b[D", "D:\\X?[D"},
      {"tab, CR, BEL, BS", "\t\r\a\b", "????"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), "a?b?"},
      // C1 as single bytes, and as U+0080-U+009F in UTF-8.
      {"0x9B alone", "B\x9b.EXE", "B?.EXE"},
      {"0x80 and 0x9F alone", "\x80\x9f", "??"},
      {"U+009B", "\xc2\x9b.EXE", "?.EXE"},
      {"U+0085", "x\xc2\x85y", "x?y"},
      {"U+0080 and U+009F, the ends of C1", "\xc2\x80\xc2\x9f", "??"},
      // Characters pass whole, also those whose bytes lie in 0x80-0x9F.
      {"U+00A0", "\xc2\xa0", "\xc2\xa0"},
      {"e acute", "caf\xc3\xa9", "caf\xc3\xa9"},
      {"U+20AC, bytes 0x82 0xAC", "\xe2\x82\xac", "\xe2\x82\xac"},
      {"U+1F600", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      // A sequence cut short or overlong is bytes: those in 0x80-0x9F are shown as the stand-in.
      {"lead byte at the end", "a\xe2\x82", "a\xe2?"},
      {"overlong C0 80", "\xc0\x80", "\xc0?"},
      {"surrogate ED A0 80", "\xed\xa0\x80", "\xed\xa0?"},
      {"bytes 0xA0-0xFF alone", "\xa0\xff", "\xa0\xff"},
  };
  for (const ShownCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = c.text;
    text.resize(dos_shown_form(text.data(), text.size()));
    EXPECT_EQ(text, c.shown);
  }
}

TEST(CutUtf8, NeverSplitsACharacter) {
  struct CutCase {
    const char* text;
    size_t max;
    size_t kept;
  } cases[] = {
      {"abcdef", 10, 6},             // all fits
      {"abcdef", 3, 3},              // ASCII is cut anywhere
      {"ab\xc3\xa9z", 3, 2},         // not between the two bytes of e acute
      {"ab\xc3\xa9z", 4, 4},         // after it
      {"a\xe2\x82\xac", 2, 1},       // not inside U+20AC
      {"a\xe2\x82\xac", 3, 1},
      {"a\xf0\x9f\x98\x80", 4, 1},   // not inside U+1F600
      {"a\xf0\x9f\x98\x80", 5, 5},
      {"\xc3\xa9\x80", 2, 2},         // a whole character before a stray continuation byte
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.max));
    EXPECT_EQ(dos_cut_utf8(c.text, strlen(c.text), c.max), c.kept);
  }
}

}  // namespace
