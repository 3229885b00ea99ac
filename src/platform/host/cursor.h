// cursor.h - where written text leaves a terminal's cursor, counted from the text alone:
// the console's answer when the terminal cannot be asked. Pure: no terminal is touched.
#pragma once

#include <stddef.h>

namespace host {

// A counted cursor position, 1-based.
struct CursorCount {
  int x;
  int y;
  bool wrap_pending;  // the last text ended in the last column (the terminal waits to wrap)
};

// Moves the count over the length bytes of text on a screen of cols columns and rows rows:
// a printed character (a UTF-8 sequence counts once) takes a column, a line feed starts the
// next line, a carriage return the same one, a backspace goes one column back but not past
// the first, a tab goes to the next multiple of 8 columns, BEL and ESC take no room.
// Passing the last column wraps; the last row is never passed (the screen scrolls).
void cursor_advance(CursorCount* c, const char* text, size_t length, int cols, int rows);

}  // namespace host
