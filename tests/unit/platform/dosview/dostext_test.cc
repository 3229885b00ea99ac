// The drive part of a DOS path, the drive it names and where its last name begins; the
// bytes a terminal takes as control codes; the form in which a text is shown on a terminal,
// and where a text may be cut without splitting a UTF-8 character.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "platform/dosview/dostext.h"

namespace {

TEST(DosPath, DrivePartDriveAndLastName) {
  struct Case {
    const char* path;
    size_t drive_part;
    int drive;
    size_t last_name;
  };
  const Case cases[] = {
      // A letter and a colon, either case.
      {"B:\\SAVE\\X.EXE", 2, 2, 8},
      {"b:X.EXE", 2, 2, 2},
      {"Z:", 2, 26, 2},
      {"A:\\", 2, 1, 3},
      // A colon after anything else is still a drive part, but names no drive.
      {"1:X", 2, -1, 2},
      {"?:\\X", 2, -1, 3},
      // No drive part.
      {"X.EXE", 0, 0, 0},
      {"\\SAVE\\", 0, 0, 6},
      {"SAVE/X", 0, 0, 5},
      {"X:Y:Z", 2, 24, 2},
      {"", 0, 0, 0},
      {"C", 0, 0, 0},
      {":X", 0, 0, 0},
      {"\0:X", 0, 0, 0},  // an empty path, whatever lies past its end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(dos_drive_part(c.path), c.drive_part);
    EXPECT_EQ(dos_drive_of(c.path), c.drive);
    EXPECT_EQ(dos_last_name_start(c.path), c.last_name);
  }
}

// C0, DEL and C1 are control codes; every other byte stands for a character or part of one.
TEST(DosText, ControlBytes) {
  struct Case {
    unsigned char c;
    bool control;
  };
  const Case cases[] = {
      {0x00, true}, {'\n', true}, {0x1B, true},  {0x1F, true},  {0x20, false}, {'A', false},
      {0x7E, false}, {0x7F, true}, {0x80, true},  {0x9B, true},  {0x9F, true},  {0xA0, false},
      {0xC2, false}, {0xFF, false},
  };
  for (const Case& c : cases) EXPECT_EQ(dos_is_control_byte(c.c), c.control) << int{c.c};
}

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
