// pattern.cc - the wildcard matcher.
//
// A pattern is read as segments separated by runs of stars. compare_pattern walks the
// first segment against the text; at a star it hands over to compare_star_rest, which
// tries the next segment at every text position where it can begin (the position's
// character equals the segment's first literal, or the segment starts with a class) and
// takes the first, shortest, run that works. A trial that runs out of text or meets a
// malformed class ends the search, since no later start can do better.
//
// A trial that reaches the next star has settled the whole search: the later star can
// absorb anything the earlier one would give up, so the search after it decides. That
// search is therefore run in place of the current one rather than inside it, and the
// stack stays flat however many stars the pattern holds.
#include "pattern/pattern.h"

namespace {

// Characters compare as signed 8-bit values inside class ranges.
inline int ordinal(char c) { return static_cast<signed char>(c); }

// Reads the class at p (at its "[") against the text character x, which is not the end.
// VERDICT_MATCH leaves *p after the class's "]"; any other verdict ends the match.
PatternVerdict match_class(const char** p, char x) {
  const char* q = *p + 1;
  bool negated = false;
  if (*q == '!' || *q == '^') {
    negated = true;
    ++q;
  }
  if (*q == ']') return VERDICT_BAD_CLASS;

  bool accepted = false;
  while (*q != ']') {
    if (*q == '\\') ++q;
    char lower = *q;
    if (lower == '\0') return VERDICT_BAD_CLASS;
    ++q;
    char upper = lower;
    if (*q == '-') {
      ++q;
      if (*q == '\0' || *q == ']') return VERDICT_BAD_CLASS;
      if (*q == '\\') {
        ++q;
        if (*q == '\0') return VERDICT_BAD_CLASS;
      }
      upper = *q;
      ++q;
    }
    int lo = ordinal(lower), hi = ordinal(upper), v = ordinal(x);
    if (lo > hi) {
      int swap = lo;
      lo = hi;
      hi = swap;
    }
    if (lo <= v && v <= hi) {
      accepted = true;
      break;
    }
  }
  if (accepted == negated) return VERDICT_CLASS_MISS;

  // The elements behind the one that accepted x are only searched for the "]".
  if (accepted) {
    while (*q != ']') {
      if (*q == '\0') return VERDICT_BAD_CLASS;
      if (*q == '\\') {
        ++q;
        if (*q == '\0') return VERDICT_BAD_CLASS;
      }
      ++q;
    }
  }
  *p = q + 1;
  return VERDICT_MATCH;
}

// What a segment walk ends with: a verdict, or a star with text still left.
constexpr short REACHED_STAR = 0;

// Walks pattern and text from *p and *t until the pattern ends, the text ends, an
// element fails, or a star is met with text left; in that last case *p and *t stand at
// the star and the text character it faces, and the result is REACHED_STAR.
short match_segment(const char** p, const char** t) {
  const char* pp = *p;
  const char* tt = *t;
  while (*pp != '\0') {
    if (*tt == '\0') {
      while (*pp == '*') ++pp;
      return *pp == '\0' ? VERDICT_MATCH : VERDICT_PATTERN_LEFT;
    }
    if (*pp == '*') {
      *p = pp;
      *t = tt;
      return REACHED_STAR;
    }
    if (*pp == '?') {
      ++pp;
      ++tt;
    } else if (*pp == '[') {
      PatternVerdict v = match_class(&pp, *tt);
      if (v != VERDICT_MATCH) return v;
      ++tt;
    } else if (*pp == *tt) {
      ++pp;
      ++tt;
    } else {
      return VERDICT_CHAR_MISS;
    }
  }
  return *tt == '\0' ? VERDICT_MATCH : VERDICT_TEXT_LEFT;
}

}  // namespace

int match_pattern(const char* pattern, const char* text) {
  return compare_pattern(pattern, text) == VERDICT_MATCH ? 1 : 0;
}

PatternVerdict compare_pattern(const char* pattern, const char* text) {
  const char* p = pattern;
  const char* t = text;
  short v = match_segment(&p, &t);
  if (v != REACHED_STAR) return static_cast<PatternVerdict>(v);
  return compare_star_rest(p, t);
}

PatternVerdict compare_star_rest(const char* pattern, const char* text) {
  const char* p = pattern;
  const char* t = text;
  for (;;) {
    // Stars take nothing of their own; each "?" among them takes one character.
    while (*p == '*' || *p == '?') {
      if (*p == '?') {
        if (*t == '\0') return VERDICT_PATTERN_LEFT;
        ++t;
      }
      ++p;
    }
    if (*p == '\0') return VERDICT_MATCH;

    const char c = *p;
    for (;; ++t) {
      // Out of text: a trial here (possible only for a class) would say the same.
      if (*t == '\0') return VERDICT_PATTERN_LEFT;
      if (*t != c && c != '[') continue;
      const char* tp = p;
      const char* tt = t;
      short v = match_segment(&tp, &tt);
      if (v == REACHED_STAR) {
        // The search after that star is the answer of this one.
        p = tp;
        t = tt;
        break;
      }
      if (v == VERDICT_MATCH || v == VERDICT_PATTERN_LEFT || v == VERDICT_BAD_CLASS)
        return static_cast<PatternVerdict>(v);
    }
  }
}

int has_wildcards(const char* text) {
  for (const char* s = text; *s != '\0'; ++s)
    if (*s == '*' || *s == '?' || *s == '[') return 1;
  return 0;
}

namespace {

// Steps *p past one character of a class, an escaped one with its backslash. false, with
// *form set, when the pattern ends there instead of the class closing.
bool step_class_char(const char** p, PatternForm* form) {
  if (**p == '\\') {
    ++*p;
    if (**p == '\0') {
      *form = FORM_ESCAPE_AT_END;
      return false;
    }
  }
  ++*p;
  if (**p == '\0') {
    *form = FORM_CLASS_NOT_CLOSED;
    return false;
  }
  return true;
}

}  // namespace

int check_pattern_form(const char* pattern, PatternForm* form) {
  *form = FORM_OK;
  const char* p = pattern;
  while (*p != '\0') {
    if (*p != '[') {
      ++p;
      continue;
    }
    ++p;
    if (*p == ']') {
      *form = FORM_EMPTY_CLASS;
      return 0;
    }
    if (*p == '\0') {
      *form = FORM_CLASS_NOT_CLOSED;
      return 0;
    }
    while (*p != ']') {
      if (!step_class_char(&p, form)) return 0;
      if (*p == '-') {
        ++p;
        if (*p == '\0' || *p == ']') {
          *form = FORM_RANGE_NO_END;
          return 0;
        }
        if (!step_class_char(&p, form)) return 0;
      }
    }
    ++p;
  }
  return 1;
}
