// The DOS editing of a typed line: what each key makes of the line, of its echo (one cell a
// character) and of the template.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/lineedit.h"

using namespace host;

namespace {

// A key as con_getch gives it: a code, and the scan code after a 0.
struct Key {
  int code;
  int scan;
};
constexpr Key ENTER{13, 0};
constexpr Key ESC{27, 0};
constexpr Key BACKSPACE{8, 0};
constexpr Key LEFT{0, SCAN_LEFT};
constexpr Key RIGHT{0, SCAN_RIGHT};
constexpr Key F1{0, SCAN_F1};
constexpr Key F3{0, SCAN_F3};
constexpr Key F5{0, 63};
constexpr Key UP{0, 72};

// The keys of each byte of text.
std::vector<Key> typed(const std::string& text) {
  std::vector<Key> keys;
  for (unsigned char c : text) keys.push_back(Key{c, 0});
  return keys;
}

std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What a terminal would show: one cell a character shown, the last one taken away when the
// line's shown count goes down, everything cleared when it is discarded.
struct Screen {
  std::vector<std::string> cells;
  std::string text() const {
    std::string all;
    for (const std::string& c : cells) all += c;
    return all;
  }
};

// Applies the keys to the line as the console does, and the echo to the screen.
LineResult apply(LineEdit* line, Screen* screen, const std::vector<Key>& keys) {
  LineResult last = LINE_EDITED;
  for (const Key& key : keys) {
    std::size_t before = line->shown;
    last = line_key(line, key.code, key.scan);
    if (last == LINE_DISCARDED) {
      screen->cells.clear();
      continue;
    }
    if (line->shown < before) screen->cells.resize(line->shown);
    char echo[LINE_EDIT_MAX];
    std::size_t shown = line->shown;
    std::size_t length = line_take_echo(line, echo, sizeof echo);
    // Each new cell is one character's echo: a lone byte or a whole UTF-8 sequence.
    std::size_t i = 0;
    for (std::size_t k = shown; k < line->shown; ++k) {
      std::size_t n = 1;
      while (i + n < length && (static_cast<unsigned char>(echo[i + n]) & 0xC0) == 0x80) ++n;
      screen->cells.emplace_back(echo + i, n);
      i += n;
    }
    EXPECT_EQ(i, length) << "echo bytes left over";
  }
  return last;
}

std::string text_of(const LineEdit& line) { return std::string(line.text, line.length); }

TEST(LineEdit, KeysOnALine) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    std::string line;
    std::string shown;
  };
  const Case cases[] = {
      {"typed", typed("B:\\ONE"), "B:\\ONE", "B:\\ONE"},
      {"Backspace", typed("AB") + std::vector<Key>{BACKSPACE}, "A", "A"},
      {"Left", typed("AB") + std::vector<Key>{LEFT, LEFT}, "", ""},
      {"Backspace on an empty line", {BACKSPACE, LEFT}, "", ""},
      {"Backspace after a discard", typed("AB") + std::vector<Key>{ESC, BACKSPACE} + typed("C"), "C", "C"},
      {"Esc", typed("AB") + std::vector<Key>{ESC}, "", ""},
      {"extended keys ignored", typed("A") + std::vector<Key>{F5, UP, {0, 81}, {0, 83}, {0, 45}} + typed("B"), "AB", "AB"},
      {"a control key goes in as the stand-in", typed("A\x01\x0e\tB"), "A\x01\x0e\tB", "A???B"},
      {"DEL goes in as the stand-in", typed("A\x7f"), "A\x7f", "A?"},
      {"a UTF-8 character, shown whole", typed("A\xc3\xa9"), "A\xc3\xa9", "A\xc3\xa9"},
      {"its first byte waits for the rest", typed("A\xe2\x82"), "A\xe2\x82", "A"},
      {"and is shown when a byte begins another", typed("A\xc3Z"), "A\xc3Z", "A?Z"},
      {"U+0085 is a control code", typed("\xc2\x85"), "\xc2\x85", "?"},
      {"a byte of no character", typed("\x9b\xa9"), "\x9b\xa9", "??"},
      {"an invalid sequence is one stand-in", typed("\xe0\x80\x80Z"), "\xe0\x80\x80Z", "?Z"},
      {"Backspace erases a whole character", typed("A\xe2\x82\xac") + std::vector<Key>{BACKSPACE}, "A", "A"},
      {"Backspace erases a character not yet shown", typed("A\xe2\x82") + std::vector<Key>{BACKSPACE}, "A", "A"},
      {"Left erases a stand-in", typed("A\x01") + std::vector<Key>{LEFT}, "A", "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineEdit line{};
    line_start(&line);
    Screen screen;
    apply(&line, &screen, c.keys);
    EXPECT_EQ(text_of(line), c.line);
    EXPECT_EQ(screen.text(), c.shown);
    EXPECT_EQ(line.shown, screen.cells.size());
  }
}

TEST(LineEdit, EnterShowsAllAndKeepsTheTemplate) {
  LineEdit line{};
  line_start(&line);
  Screen screen;
  EXPECT_EQ(apply(&line, &screen, typed("A\xc3")), LINE_EDITED);
  EXPECT_EQ(screen.text(), "A");
  EXPECT_EQ(apply(&line, &screen, {ENTER}), LINE_ENTERED);
  EXPECT_EQ(screen.text(), "A?");
  EXPECT_EQ(apply(&line, &screen, {{10, 0}}), LINE_ENTERED);
}

TEST(LineEdit, Template) {
  struct Case {
    const char* name;
    std::string entered;  // the line entered before
    std::vector<Key> keys;
    std::string line;
  };
  const Case cases[] = {
      {"F3 brings back all", "Q:\\ONE", {F3}, "Q:\\ONE"},
      {"F3 from the line's length", "Q:\\ONE", typed("B") + std::vector<Key>{F3}, "B:\\ONE"},
      {"F1 one character", "Q:\\ONE", typed("B") + std::vector<Key>{F1}, "B:"},
      {"Right as F1", "Q:\\ONE", typed("B") + std::vector<Key>{RIGHT, RIGHT}, "B:\\"},
      {"F1 then typed then F3", "Q:\\ONE", std::vector<Key>{F1} + typed(":\\T") + std::vector<Key>{F3}, "Q:\\TNE"},
      {"F1 past the end", "AB", typed("XYZ") + std::vector<Key>{F1, F3}, "XYZ"},
      {"F3 then Backspace moves back in it", "ABC", std::vector<Key>{F3, BACKSPACE, BACKSPACE, F1}, "AB"},
      {"after Esc, from its start", "ABC", typed("XY") + std::vector<Key>{ESC, F3}, "ABC"},
      {"characters of UTF-8, whole", "\xc3\xa9\xc3\xa8Z", typed("a") + std::vector<Key>{F1}, "a\xc3\xa8"},
      {"no template", "", {F1, F3}, ""},
      {"a control key in it comes back", "A\x01" "B", {F3}, "A\x01" "B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineEdit line{};
    line_start(&line);
    Screen screen;
    apply(&line, &screen, typed(c.entered) + std::vector<Key>{ENTER});
    line_keep_as_template(&line);
    line_start(&line);
    screen.cells.clear();
    apply(&line, &screen, c.keys);
    EXPECT_EQ(text_of(line), c.line);
    EXPECT_EQ(line.shown, screen.cells.size());
  }
}

TEST(LineEdit, AFullLineRefusesMore) {
  LineEdit line{};
  line_start(&line);
  Screen screen;
  EXPECT_EQ(apply(&line, &screen, typed(std::string(LINE_EDIT_MAX, 'A'))), LINE_EDITED);
  EXPECT_EQ(apply(&line, &screen, typed("B")), LINE_FULL);
  EXPECT_EQ(line.length, LINE_EDIT_MAX);
  EXPECT_EQ(screen.cells.size(), LINE_EDIT_MAX);
  // Backspace makes room again; the next byte of a character that does not fit is refused.
  apply(&line, &screen, {BACKSPACE});
  EXPECT_EQ(apply(&line, &screen, typed("\xc3")), LINE_EDITED);
  EXPECT_EQ(apply(&line, &screen, typed("\xa9")), LINE_FULL);
  EXPECT_EQ(line.length, LINE_EDIT_MAX);
  // A full template comes back whole, and no more.
  apply(&line, &screen, {BACKSPACE, ENTER});
  line_keep_as_template(&line);
  line_start(&line);
  screen.cells.clear();
  EXPECT_EQ(apply(&line, &screen, typed("XY") + std::vector<Key>{F3, F1, F3}), LINE_EDITED);
  EXPECT_EQ(text_of(line), "XY" + std::string(LINE_EDIT_MAX - 3, 'A'));
  EXPECT_EQ(screen.cells.size(), LINE_EDIT_MAX - 1);
}

}  // namespace
