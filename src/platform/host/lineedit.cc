// lineedit.cc - the DOS editing of a typed line and its template.
#include "platform/host/lineedit.h"

#include <cstring>

#include "platform/dosview/dostext.h"

namespace host {

namespace {

// The bytes a character that begins with byte b has when it is whole.
std::size_t whole_length(unsigned char b) { return b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1; }

// The length of the character at text[i]: its first byte and the continuation bytes after
// it, as many as the first one asks for.
std::size_t char_length(const char* text, std::size_t i, std::size_t length) {
  std::size_t want = whole_length(static_cast<unsigned char>(text[i]));
  std::size_t n = 1;
  while (n < want && i + n < length && dos_is_utf8_continuation(static_cast<unsigned char>(text[i + n]))) ++n;
  return n;
}

// Where the character of index `index` begins; length when there are fewer.
std::size_t char_start(const char* text, std::size_t length, std::size_t index) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < index && i < length; ++k) i += char_length(text, i, length);
  return i;
}

std::size_t char_count(const char* text, std::size_t length) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < length; i += char_length(text, i, length)) ++count;
  return count;
}

// Appends text[from, to) when it fits whole.
bool append(LineEdit* line, const char* text, std::size_t from, std::size_t to) {
  if (line->length + (to - from) > LINE_EDIT_MAX) return false;
  std::memcpy(line->text + line->length, text + from, to - from);
  line->length += to - from;
  return true;
}

// The template's characters from the one at the line's length on, `count` of them at most.
LineResult bring_back(LineEdit* line, std::size_t count) {
  std::size_t from = char_start(line->previous, line->previous_length, char_count(line->text, line->length));
  for (std::size_t k = 0; k < count && from < line->previous_length; ++k) {
    std::size_t n = char_length(line->previous, from, line->previous_length);
    if (!append(line, line->previous, from, from + n)) return LINE_FULL;
    from += n;
  }
  return LINE_EDITED;
}

void erase_last(LineEdit* line) {
  if (line->length == 0) return;
  std::size_t count = char_count(line->text, line->length);
  line->length = char_start(line->text, line->length, count - 1);
  if (line->shown > count - 1) line->shown = count - 1;
}

// The one column a character shows: its bytes when the terminal prints them as one
// character, else the stand-in.
std::size_t shown_form(const char* text, std::size_t n, char* out) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  bool printable = n == 1 ? !dos_is_control_byte(bytes[0]) && bytes[0] < 0x80
                          : dos_utf8_length(bytes, n) == n && !(bytes[0] == 0xC2 && bytes[1] <= 0x9F);
  if (!printable) {
    out[0] = DOS_STAND_IN;
    return 1;
  }
  std::memcpy(out, text, n);
  return n;
}

}  // namespace

void line_start(LineEdit* line) {
  line->length = 0;
  line->shown = 0;
  line->whole = false;
}

LineResult line_key(LineEdit* line, int code, int scan) {
  if (code == 13 || code == 10) {
    line->whole = true;
    return LINE_ENTERED;
  }
  if (code == 27) {
    line_start(line);
    return LINE_DISCARDED;
  }
  if (code == 8 || (code == 0 && scan == SCAN_LEFT)) {
    erase_last(line);
    return LINE_EDITED;
  }
  if (code == 0 && (scan == SCAN_F1 || scan == SCAN_RIGHT)) return bring_back(line, 1);
  if (code == 0 && scan == SCAN_F3) return bring_back(line, LINE_EDIT_MAX);
  if (code == 0) return LINE_IGNORED;
  char byte = static_cast<char>(code);
  return append(line, &byte, 0, 1) ? LINE_EDITED : LINE_FULL;
}

std::size_t line_take_echo(LineEdit* line, char* out, std::size_t size) {
  std::size_t stored = 0;
  std::size_t i = char_start(line->text, line->length, line->shown);
  while (i < line->length) {
    std::size_t n = char_length(line->text, i, line->length);
    bool complete = i + n < line->length || line->whole ||
                    n == whole_length(static_cast<unsigned char>(line->text[i]));
    if (!complete || size - stored < n) break;
    stored += shown_form(line->text + i, n, out + stored);
    ++line->shown;
    i += n;
  }
  return stored;
}

void line_keep_as_template(LineEdit* line) {
  std::memcpy(line->previous, line->text, line->length);
  line->previous_length = line->length;
}

}  // namespace host
