// dostext.h - the DOS text rules the whole program shares: a to z upper-cased (bytes
// 0x80-0xFF pass unchanged), the drive letter at the start of a path, and paths joined piece
// by piece within a fixed buffer, and the form in which a text is shown on a terminal. Every
// module uses these, so each rule has one home.
//
// Texts are zero-terminated. A piece that would not fit is refused whole: the buffer is
// left as it was and the call returns false, so nothing is ever cut silently.
// All inline here: no .cc file.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

constexpr char dos_upper(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c; }
constexpr char dos_lower(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

// Whether byte c continues a UTF-8 sequence (10xxxxxx): it starts no character of its own.
constexpr bool dos_is_utf8_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Upper-cases a to z of a text in place.
inline void dos_upper_text(char* text) {
  for (; *text != '\0'; ++text) *text = dos_upper(*text);
}

// Whether a and b are the same text but for the case of a to z.
inline bool dos_same_ignoring_case(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (dos_upper(*a) != dos_upper(*b)) return false;
    if (*a == '\0') return true;
  }
}

inline bool dos_is_separator(char c) { return c == '\\' || c == '/'; }

// The length of a path's drive part: 2 when its second character is a colon, whatever the
// first (a drive that is no letter is still a drive part, refused as a drive), else 0.
inline size_t dos_drive_part(const char* path) { return path[0] != '\0' && path[1] == ':' ? 2 : 0; }

// The drive a path names by its first two characters: 1 for A: to 26 for Z:, in either case;
// 0 when the second character is no colon; -1 when a colon follows anything but a letter.
inline int dos_drive_of(const char* path) {
  if (dos_drive_part(path) == 0) return 0;
  char letter = dos_upper(path[0]);
  if (letter < 'A' || letter > 'Z') return -1;
  return letter - 'A' + 1;
}

// The letter of drive number (1 for A:); '?' for a number no drive has.
inline char dos_drive_letter(int number) { return number >= 1 && number <= 26 ? (char)('A' + number - 1) : '?'; }

// Where the last name of a DOS path begins: "B:\SAVE\X.EXE" and "B:X.EXE" give the offset of
// "X.EXE"; a path ending in a separator gives its length.
inline size_t dos_last_name_start(const char* path) {
  size_t start = dos_drive_part(path);
  for (size_t i = 0; path[i] != '\0'; ++i)
    if (dos_is_separator(path[i])) start = i + 1;
  return start;
}

// Appends the n bytes at text to out, which holds *length characters in size bytes.
inline bool dos_append_n(char* out, size_t size, size_t* length, const char* text, size_t n) {
  if (*length >= size || n >= size - *length) return false;
  memcpy(out + *length, text, n);
  *length += n;
  out[*length] = '\0';
  return true;
}

inline bool dos_append(char* out, size_t size, size_t* length, const char* text) {
  return dos_append_n(out, size, length, text, strlen(text));
}

// Appends n in decimal.
inline bool dos_append_number(char* out, size_t size, size_t* length, uint64_t n) {
  char digits[20];
  size_t count = 0;
  do {
    digits[sizeof digits - ++count] = (char)('0' + n % 10);
    n /= 10;
  } while (n != 0);
  return dos_append_n(out, size, length, digits + sizeof digits - count, count);
}

// Reads the decimal digits at text, at least one, into *out; *end is where they stop. false
// when there is no digit or the number passes 64 bits.
inline bool dos_read_number(const char* text, const char** end, uint64_t* out) {
  const char* p = text;
  uint64_t value = 0;
  if (*p < '0' || *p > '9') return false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    unsigned digit = (unsigned)(*p - '0');
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  *end = p;
  *out = value;
  return true;
}

// Appends name to the directory path in out, with separator between them unless out is
// empty or already ends in it.
inline bool dos_join(char* out, size_t size, size_t* length, const char* name, char separator) {
  size_t before = *length;
  if (before > 0 && out[before - 1] != separator) {
    const char sep[2] = {separator, '\0'};
    if (!dos_append_n(out, size, length, sep, 1)) return false;
  }
  if (dos_append(out, size, length, name)) return true;
  *length = before;
  out[before] = '\0';
  return false;
}

// How many of the first at most max bytes of s (size bytes) to keep so that no UTF-8
// sequence is cut.
inline size_t dos_cut_utf8(const char* s, size_t size, size_t max) {
  if (size <= max) return size;
  if (!dos_is_utf8_continuation((unsigned char)s[max])) return max;
  size_t k = max;
  int steps = 0;
  while (k > 0 && steps < 4 && dos_is_utf8_continuation((unsigned char)s[k])) {
    --k;
    ++steps;
  }
  unsigned char lead = (unsigned char)s[k];
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (lead >= 0xC0 && k + length > max) return k;
  return max;
}

// Shown on a terminal in place of a byte it would take as a control code.
constexpr char DOS_STAND_IN = '?';

// Whether a terminal takes byte c, standing alone, as a control code: C0, DEL and C1.
constexpr bool dos_is_control_byte(unsigned char c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F); }

// The length of the valid UTF-8 sequence of more than one byte at text (left bytes there),
// or 0.
inline size_t dos_utf8_length(const unsigned char* text, size_t left) {
  unsigned char c = text[0];
  size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  }
  if (length == 0 || left < length || text[1] < low || text[1] > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if (text[i] < 0x80 || text[i] > 0xBF) return 0;
  return length;
}

// The shown form of a text bound for a terminal, made in place: every byte a terminal would
// take as a control code becomes DOS_STAND_IN. Those are the C0 codes but the line feed,
// DEL, a byte 0x80-0x9F outside a valid UTF-8 sequence (0x9B opens a control sequence as
// ESC [ does) and the two bytes of U+0080-U+009F, which a UTF-8 terminal takes as C1 codes.
// Other UTF-8 sequences pass whole. Returns the new length, never more than the old.
inline size_t dos_shown_form(char* text, size_t length) {
  unsigned char* bytes = (unsigned char*)text;
  size_t out = 0;
  size_t i = 0;
  while (i < length) {
    unsigned char c = bytes[i];
    size_t sequence = c < 0x80 ? 0 : dos_utf8_length(bytes + i, length - i);
    if (sequence == 2 && c == 0xC2 && bytes[i + 1] <= 0x9F) {
      bytes[out++] = DOS_STAND_IN;
      i += 2;
    } else if (sequence > 0) {
      for (size_t k = 0; k < sequence; ++k) bytes[out++] = bytes[i++];
    } else {
      bool control = dos_is_control_byte(c) && c != '\n';
      bytes[out++] = control ? (unsigned char)DOS_STAND_IN : c;
      ++i;
    }
  }
  return out;
}
