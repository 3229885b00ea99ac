// dostext.h - the DOS text rules the whole program shares: a to z upper-cased (bytes
// 0x80-0xFF pass unchanged), the drive letter at the start of a path, and paths joined piece
// by piece within a fixed buffer. Every module uses these, so each rule has one home.
//
// Texts are zero-terminated. A piece that would not fit is refused whole: the buffer is
// left as it was and the call returns false, so nothing is ever cut silently.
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

// The drive a path names by its first two characters: 1 for A: to 26 for Z:, in either case;
// 0 when the second character is no colon; -1 when a colon follows anything but a letter.
inline int dos_drive_of(const char* path) {
  if (path[0] == '\0' || path[1] != ':') return 0;
  char letter = dos_upper(path[0]);
  if (letter < 'A' || letter > 'Z') return -1;
  return letter - 'A' + 1;
}

// The letter of drive number (1 for A:); '?' for a number no drive has.
inline char dos_drive_letter(int number) { return number >= 1 && number <= 26 ? (char)('A' + number - 1) : '?'; }

// Where the last name of a DOS path begins: "B:\SAVE\X.EXE" and "B:X.EXE" give the offset of
// "X.EXE"; a path ending in a separator gives its length.
inline size_t dos_last_name_start(const char* path) {
  size_t start = dos_drive_of(path) != 0 ? 2 : 0;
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
