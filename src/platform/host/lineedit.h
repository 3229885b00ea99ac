// lineedit.h - a typed line as DOS edits it: the line, its characters' echo, and the
// template (the line entered before), from keys as con_getch gives them. Pure: the console
// reads the keys and puts the echo on the screen.
//
// The keys: Enter (13 or 10) enters the line; Esc (27) discards it; Backspace (8) and Left
// erase its last character; F1 and Right bring back the template's character at the line's
// length, F3 all of the template from there. Any other extended key is ignored, and every
// other code goes into the line, control codes too. A character is a UTF-8 sequence, or a
// byte that is none; its echo takes one column: its bytes when it is a printable character,
// else the stand-in.
#pragma once

#include <cstddef>

namespace host {

// Bytes a line holds; a key that would pass this is refused (LINE_FULL).
inline constexpr std::size_t LINE_EDIT_MAX = 255;

// Scan codes of the editing keys, as con_getch gives them after a 0.
inline constexpr int SCAN_F1 = 59;
inline constexpr int SCAN_F3 = 61;
inline constexpr int SCAN_LEFT = 75;
inline constexpr int SCAN_RIGHT = 77;

struct LineEdit {
  char text[LINE_EDIT_MAX];  // the line typed so far, not terminated
  std::size_t length;
  std::size_t shown;  // its characters whose echo is out (one column each)
  bool whole;         // entered: its last character is complete whatever its bytes
  char previous[LINE_EDIT_MAX];  // the template
  std::size_t previous_length;
};

enum LineResult {
  LINE_EDITED,     // the line changed (or stayed as it was: nothing to erase or bring back)
  LINE_ENTERED,    // Enter: the line is whole, and all of it is shown
  LINE_DISCARDED,  // Esc: the line is empty again
  LINE_IGNORED,    // an extended key that edits nothing
  LINE_FULL,       // the key's byte does not fit; nothing changed
};

// A new, empty line; the template stays.
void line_start(LineEdit* line);
// One key: code as con_getch gives it, and for code 0 the scan code that follows.
LineResult line_key(LineEdit* line, int code, int scan);
// The echo of the characters that are complete and not yet shown, at most size bytes, as it
// is to be written; each is then counted as shown. A character is complete when it has all
// its bytes, when a byte after it began another, or once the line is entered. The number
// of bytes stored.
std::size_t line_take_echo(LineEdit* line, char* out, std::size_t size);
// Makes the line the template (after Enter).
void line_keep_as_template(LineEdit* line);

}  // namespace host
