// pattern.h - the wildcard language of file masks and its matcher.
//
// "*" takes any run of characters, "?" one character, "[...]" one character of a class
// with ranges ("A-C", either order, bytes compared as signed 8-bit values), negation ("!"
// or "^" first) and backslash escapes (inside classes only). The full stop is an ordinary
// character. Bytes are compared exactly: upper-casing is the caller's business.
// Every operation reads its texts, keeps no state and allocates nothing.
#pragma once

// Verdicts of compare_pattern; the values are part of the interface.
enum PatternVerdict : short {
  VERDICT_MATCH = 1,         // the whole text matches the whole pattern
  VERDICT_TEXT_LEFT = 2,     // the pattern ended while text was left
  VERDICT_PATTERN_LEFT = 3,  // the text ended while pattern was left (also: a star search failed)
  VERDICT_CLASS_MISS = 4,    // a class did not accept the character
  VERDICT_CHAR_MISS = 5,     // a literal pattern character differs
  VERDICT_BAD_CLASS = 6,     // a malformed class was met
};

// Form codes of check_pattern_form; the values are part of the interface.
enum PatternForm : short {
  FORM_OK = 0,
  FORM_ESCAPE_AT_END = -1,     // inside a class, a backslash ends the pattern
  FORM_RANGE_NO_END = -2,      // a "-" range sign followed by "]" or the end
  FORM_CLASS_NOT_CLOSED = -3,  // the pattern ends inside a class
  FORM_EMPTY_CLASS = -4,       // "]" right after "["
};

// 1 when compare_pattern gives VERDICT_MATCH, else 0.
int match_pattern(const char* pattern, const char* text);
// The verdict for the whole pattern against the whole text.
PatternVerdict compare_pattern(const char* pattern, const char* text);
// The star search: pattern at a "*", at least one text character left. Gives only
// VERDICT_MATCH, VERDICT_PATTERN_LEFT or VERDICT_BAD_CLASS.
PatternVerdict compare_star_rest(const char* pattern, const char* text);
// 1 when the text holds "*", "?" or "[" anywhere, else 0.
int has_wildcards(const char* text);
// 1 and FORM_OK when the classes are well formed, else 0 and the first fault from the
// left. It reads "!" and "^" as ordinary class elements, unlike the matcher.
int check_pattern_form(const char* pattern, PatternForm* form);
