// parse.cc - the grammar of the command tail: "copy SOURCE TARGET", optionally followed by
// "> nul" or ">nul", keywords in any case, words separated by blanks or tabs.
//
// Apart from main.cc so that the grammar can be exercised on its own.
#include <string.h>

#include "interp/interp.h"
#include "platform/dosview/dostext.h"

namespace interp {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool parse_command(char* text, Command* out) {
  const char* words[6];
  size_t count = 0;
  char* p = text;
  while (*p != '\0') {
    while (is_blank(*p)) ++p;
    if (*p == '\0') break;
    char* start = p;
    while (*p != '\0' && !is_blank(*p)) ++p;
    if (count == 6) return false;
    words[count++] = start;
    if (*p != '\0') *p++ = '\0';
  }
  if (count < 3 || !dos_same_ignoring_case(words[0], "copy")) return false;
  out->source = words[1];
  out->target = words[2];
  out->to_nul = false;
  if (count == 3) return true;
  if (count == 4 && dos_same_ignoring_case(words[3], ">nul")) {
    out->to_nul = true;
    return true;
  }
  if (count == 5 && strcmp(words[3], ">") == 0 && dos_same_ignoring_case(words[4], "nul")) {
    out->to_nul = true;
    return true;
  }
  return false;
}

}  // namespace interp
