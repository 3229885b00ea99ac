// say.cc - the interpreter's texts on its standard streams.
//
// On a terminal a text is written in its shown form (dostext.h), so a name cannot act on
// the terminal. A reason on standard error begins on a line of its own: treehaul sets
// TREEHAUL_LINE_START=0 in the interpreter's environment when it left the cursor inside a
// line; without it the cursor is taken to be at a line start, as after a shell's prompt.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "interp/interp.h"
#include "platform/dosview/clib.h"
#include "platform/dosview/dostext.h"

namespace interp {
namespace {

bool mid_line_known = false;  // whether a line start is still owed on standard error
bool mid_line = false;

// Writes text in its shown form, a piece at a time; a piece never ends inside a UTF-8
// sequence, so each is shown as the whole text would be.
void say_shown(int fd, const char* text, size_t left) {
  char piece[512];
  while (left > 0) {
    size_t n = dos_cut_utf8(text, left, sizeof piece);
    memcpy(piece, text, n);
    fd_write_all(fd, piece, dos_shown_form(piece, n));
    text += n;
    left -= n;
  }
}

}  // namespace

void say(int fd, const char* a, const char* b, const char* c, const char* d) {
  const char* texts[4] = {a, b, c, d};
  bool terminal = isatty(fd) == 1;
  if (terminal && fd == 2) {
    if (!mid_line_known) {
      const char* state = getenv("TREEHAUL_LINE_START");
      mid_line = state != nullptr && strcmp(state, "0") == 0;
      mid_line_known = true;
    }
    if (mid_line) fd_write_all(fd, "\n", 1);
    mid_line = false;
  }
  for (const char* text : texts) {
    if (text == nullptr) continue;
    if (terminal) {
      say_shown(fd, text, strlen(text));
    } else {
      fd_write_all(fd, text, strlen(text));
    }
  }
}

}  // namespace interp
