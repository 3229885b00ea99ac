// cursor.cc - the cursor position counted from written text.
#include "platform/host/cursor.h"

#include "platform/dosview/dostext.h"

namespace host {

// Carries the count in c from call to call and works byte by byte, so text may be split anywhere,
// even inside a UTF-8 sequence.
void cursor_advance(CursorCount* c, const char* text, size_t length, int cols, int rows) {
  for (size_t i = 0; i < length; ++i) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    bool printed = b >= 0x20 && b != 0x7F && !dos_is_utf8_continuation(b);
    // Continuation bytes leave the flag alone; otherwise the tail of a character printed in the
    // last column would clear it.
    if (printed || b < 0x80) c->wrap_pending = false;
    if (b == '\n') {
      c->x = 1;
      ++c->y;
    } else if (b == '\r') {
      c->x = 1;
    } else if (b == '\b') {
      if (c->x > 1) --c->x;
    } else if (b == '\t') {
      // Column 1 goes to 9, and 9 to 17.
      c->x = ((c->x - 1) / 8 + 1) * 8 + 1;
    } else if (b == 0x1b || b == 7) {
      continue;
    } else if (!dos_is_utf8_continuation(b)) {  // a UTF-8 continuation byte takes no column
      ++c->x;
    }
    if (c->x > cols) {
      c->x = 1;
      ++c->y;
      c->wrap_pending = printed;
    }
    if (c->y > rows) c->y = rows;
  }
}

}  // namespace host
