// Tests of the wildcard matcher: worked cases, the two helper operations, a comparison
// with a plain recursive reading of the algorithm on arbitrary patterns, and a comparison
// with the C library's fnmatch where the two languages agree.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pattern/pattern.h"

namespace {

struct MatchRow {
  const char* pattern;
  const char* text;
  PatternVerdict verdict;
};

const MatchRow kMatchRows[] = {
    // The help text's examples, the name pattern upper-cased as the search hands it over.
    {"[M-O]*.*", "MAIN.EXE", VERDICT_MATCH},
    {"[M-O]*.*", "NOTE.TXT", VERDICT_MATCH},
    {"[M-O]*.*", "PLAN.DOC", VERDICT_CLASS_MISS},
    {"[M-O]*.*", "OPEN", VERDICT_PATTERN_LEFT},
    {"?PLUM.DAT", "APLUM.DAT", VERDICT_MATCH},
    {"?PLUM.DAT", "PLUM.DAT", VERDICT_CHAR_MISS},
    {"?PLUM.DAT", "XPLUM.DATA", VERDICT_TEXT_LEFT},

    // The full stop is an ordinary character.
    {"*.*", "README", VERDICT_PATTERN_LEFT},
    {"*.*", "READ.ME", VERDICT_MATCH},

    // Stars: shortest run first, moving on after a miss; runs of stars act as one.
    {"*AB", "XABAB", VERDICT_MATCH},
    {"*", "", VERDICT_MATCH},
    {"**", "", VERDICT_MATCH},
    {"A*", "A", VERDICT_MATCH},
    {"A**", "A", VERDICT_MATCH},
    {"A**B", "AB", VERDICT_MATCH},
    {"*A*B", "XAYB", VERDICT_MATCH},
    {"*A", "AB", VERDICT_PATTERN_LEFT},
    {"*AB", "XA", VERDICT_PATTERN_LEFT},
    {"*?", "A", VERDICT_MATCH},
    {"*??", "A", VERDICT_PATTERN_LEFT},
    {"*?B", "AB", VERDICT_MATCH},
    {"*A*", "XYZ", VERDICT_PATTERN_LEFT},

    // Text and pattern ending early; "?" always needs a character.
    {"A*?", "A", VERDICT_PATTERN_LEFT},
    {"?", "", VERDICT_PATTERN_LEFT},
    {"AB", "A", VERDICT_PATTERN_LEFT},
    {"A", "AB", VERDICT_TEXT_LEFT},
    {"", "", VERDICT_MATCH},
    {"", "A", VERDICT_TEXT_LEFT},
    {"A", "", VERDICT_PATTERN_LEFT},

    // Bytes compare exactly: no case folding; the backslash is ordinary outside a class.
    {"A", "a", VERDICT_CHAR_MISS},
    {"\\A", "\\A", VERDICT_MATCH},
    {"\\A", "A", VERDICT_CHAR_MISS},
    {"]!^-", "]!^-", VERDICT_MATCH},

    // Negation, reversed ranges, and what a class may hold.
    {"[!A-C]*", "MAIN", VERDICT_MATCH},
    {"[^A-C]*", "BOOK", VERDICT_CLASS_MISS},
    {"[C-A]X", "BX", VERDICT_MATCH},
    {"[A!]", "!", VERDICT_MATCH},
    {"[\\]]*", "]X", VERDICT_MATCH},
    {"[-A]", "-", VERDICT_MATCH},
    {"[A\\-B]", "-", VERDICT_MATCH},
    {"[A\\-B]", "C", VERDICT_CLASS_MISS},
    {"[A-\\]]", "Z", VERDICT_MATCH},
    {"[*]", "*", VERDICT_MATCH},
    {"[*]", "A", VERDICT_CLASS_MISS},
    {"[?[]", "[", VERDICT_MATCH},

    // Malformed classes, and how the text character decides whether they are noticed.
    {"[]", "A", VERDICT_BAD_CLASS},
    {"[!]", "A", VERDICT_BAD_CLASS},
    {"[A-]", "A", VERDICT_BAD_CLASS},
    {"[A-C", "B", VERDICT_BAD_CLASS},
    {"[AB-]", "A", VERDICT_MATCH},
    {"[AB-]", "B", VERDICT_BAD_CLASS},
    {"[!A", "A", VERDICT_CLASS_MISS},
    {"[!A", "B", VERDICT_BAD_CLASS},
    {"[A\\", "A", VERDICT_BAD_CLASS},
    {"[B\\", "A", VERDICT_BAD_CLASS},
    {"[A-\\", "A", VERDICT_BAD_CLASS},
    {"[", "", VERDICT_PATTERN_LEFT},
    {"*[", "A", VERDICT_BAD_CLASS},
    // A malformed class ends the star search even where a later start would match.
    {"*[AB-]", "BA", VERDICT_BAD_CLASS},
    {"*[AB-]", "A", VERDICT_MATCH},

    // Ranges order bytes as signed 8-bit values: 0x80..0xFF come before 0x00.
    {"[A-\x82]", "B", VERDICT_CLASS_MISS},
    {"[A-\x82]", "0", VERDICT_MATCH},
    {"[A-\x82]", "\x90", VERDICT_MATCH},
    {"[A-\x82]", "\x81", VERDICT_CLASS_MISS},
    {"[\x80-\xFF]", "\xC0", VERDICT_MATCH},
    {"[\x80-\xFF]", "A", VERDICT_CLASS_MISS},
};

TEST(PatternMatch, WorkedTable) {
  for (const MatchRow& row : kMatchRows) {
    SCOPED_TRACE(std::string("pattern \"") + row.pattern + "\" text \"" + row.text + "\"");
    EXPECT_EQ(compare_pattern(row.pattern, row.text), row.verdict);
    EXPECT_EQ(match_pattern(row.pattern, row.text), row.verdict == VERDICT_MATCH ? 1 : 0);
  }
}

// Every byte against a few single-range classes, with the signed order worked out here.
TEST(PatternMatch, RangesUseSignedOrderForEveryByte) {
  struct Range {
    const char* pattern;
    int lo, hi;  // signed 8-bit bounds, lo <= hi
  };
  const Range ranges[] = {
      {"[A-\x82]", -126, 'A'}, {"[\x82-A]", -126, 'A'}, {"[\x80-\xFF]", -128, -1},
      {"[\x01-\x7F]", 1, 127}, {"[\xFF-\x01]", -1, 1},
  };
  for (const Range& r : ranges) {
    for (int b = 1; b < 256; ++b) {
      char text[2] = {static_cast<char>(b), '\0'};
      int v = static_cast<signed char>(b);
      SCOPED_TRACE(std::string(r.pattern) + " byte " + std::to_string(b));
      EXPECT_EQ(match_pattern(r.pattern, text), (r.lo <= v && v <= r.hi) ? 1 : 0);
    }
  }
}

TEST(PatternMatch, HasWildcards) {
  struct Row {
    const char* text;
    int expected;
  };
  const Row rows[] = {
      {"A[B", 1}, {"*", 1}, {"\\?", 1}, {"NAME.EX?", 1},
      {"ABC", 0}, {"", 0},  {"A]B", 0}, {"\\!^-.", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(has_wildcards(row.text), row.expected);
  }
}

TEST(PatternMatch, CheckPatternForm) {
  struct Row {
    const char* pattern;
    int result;
    PatternForm form;
  };
  const Row rows[] = {
      {"[]", 0, FORM_EMPTY_CLASS},
      {"[", 0, FORM_CLASS_NOT_CLOSED},
      {"[A", 0, FORM_CLASS_NOT_CLOSED},
      {"[A-C", 0, FORM_CLASS_NOT_CLOSED},
      {"[A-", 0, FORM_RANGE_NO_END},
      {"[A-]", 0, FORM_RANGE_NO_END},
      {"[\\", 0, FORM_ESCAPE_AT_END},
      {"[A-\\", 0, FORM_ESCAPE_AT_END},
      {"A*?[B-C]\\", 1, FORM_OK},
      {"", 1, FORM_OK},
      {"[\\]][A\\-B]", 1, FORM_OK},
      // The first fault from the left decides.
      {"[]A[", 0, FORM_EMPTY_CLASS},
      {"[A]*[B-", 0, FORM_RANGE_NO_END},
      {"[\\A", 0, FORM_CLASS_NOT_CLOSED},
      // It reads "!" and "^" as ordinary elements, unlike the matcher (see below).
      {"[!]", 1, FORM_OK},
      {"[^]", 1, FORM_OK},
      {"[!-]", 0, FORM_RANGE_NO_END},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pattern);
    PatternForm form = FORM_EMPTY_CLASS;  // must be overwritten on success too
    EXPECT_EQ(check_pattern_form(row.pattern, &form), row.result);
    EXPECT_EQ(form, row.form);
  }
}

// The matcher's side of the disagreement above: it knows the negation signs.
TEST(PatternMatch, MatcherReadsNegationWhereFormCheckDoesNot) {
  EXPECT_EQ(compare_pattern("[!]", "!"), VERDICT_BAD_CLASS);
  EXPECT_EQ(compare_pattern("[!-]", "A"), VERDICT_MATCH);
  EXPECT_EQ(compare_pattern("[!-]", "-"), VERDICT_CLASS_MISS);
}

// A pattern of very many stars against a long text must neither exhaust the stack nor
// take long: each run of stars is settled before the next is looked at.
TEST(PatternMatch, ManyStarsOverLongText) {
  std::string pattern;
  for (int i = 0; i < 100000; ++i) pattern += "*A";
  pattern += "*B";
  std::string text(200000, 'A');
  EXPECT_EQ(compare_pattern(pattern.c_str(), text.c_str()), VERDICT_PATTERN_LEFT);
  text += 'B';
  EXPECT_EQ(compare_pattern(pattern.c_str(), text.c_str()), VERDICT_MATCH);
  text.resize(99999);
  EXPECT_EQ(compare_pattern(pattern.c_str(), text.c_str()), VERDICT_PATTERN_LEFT);
}

// ---------------------------------------------------------------------------------------
// A plain reading of the algorithm, step by step and recursive (one level per run of
// stars), kept apart from the matcher so that the matcher's flat star search can be
// checked against it on arbitrary patterns, malformed classes and high bytes included.
namespace model {

PatternVerdict compare(const char* p, const char* t);

PatternVerdict match_class(const char*& p, char x) {
  ++p;
  bool negated = *p == '!' || *p == '^';
  if (negated) ++p;
  if (*p == ']') return VERDICT_BAD_CLASS;
  bool accepted = false;
  while (*p != ']' && !accepted) {
    if (*p == '\\') ++p;
    if (*p == '\0') return VERDICT_BAD_CLASS;
    signed char lower = static_cast<signed char>(*p++);
    signed char upper = lower;
    if (*p == '-') {
      ++p;
      if (*p == '\0' || *p == ']') return VERDICT_BAD_CLASS;
      if (*p == '\\') {
        ++p;
        if (*p == '\0') return VERDICT_BAD_CLASS;
      }
      upper = static_cast<signed char>(*p++);
    }
    signed char sx = static_cast<signed char>(x);
    accepted = (lower <= sx && sx <= upper) || (upper <= sx && sx <= lower);
  }
  if (negated == accepted) return VERDICT_CLASS_MISS;
  if (accepted) {
    while (*p != ']') {
      if (*p == '\\') ++p;
      if (*p == '\0') return VERDICT_BAD_CLASS;
      ++p;
    }
  }
  ++p;
  return VERDICT_MATCH;
}

PatternVerdict star_rest(const char* p, const char* t) {
  while (*p == '*' || *p == '?') {
    if (*p == '?') {
      if (*t == '\0') return VERDICT_PATTERN_LEFT;
      ++t;
    }
    ++p;
  }
  if (*p == '\0') return VERDICT_MATCH;
  char c = *p;
  PatternVerdict v = VERDICT_TEXT_LEFT;  // "none": any verdict that moves the trial on
  for (;; ++t) {
    if (*t == c || c == '[') v = compare(p, t);
    if (*t == '\0') v = VERDICT_PATTERN_LEFT;
    if (v == VERDICT_MATCH || v == VERDICT_PATTERN_LEFT || v == VERDICT_BAD_CLASS) return v;
  }
}

PatternVerdict compare(const char* p, const char* t) {
  while (*p != '\0') {
    if (*t == '\0') {
      while (*p == '*') ++p;
      return *p == '\0' ? VERDICT_MATCH : VERDICT_PATTERN_LEFT;
    }
    if (*p == '*') return star_rest(p, t);
    if (*p == '?') {
      ++p;
      ++t;
    } else if (*p == '[') {
      PatternVerdict v = match_class(p, *t);
      if (v != VERDICT_MATCH) return v;
      ++t;
    } else if (*p == *t) {
      ++p;
      ++t;
    } else {
      return VERDICT_CHAR_MISS;
    }
  }
  return *t == '\0' ? VERDICT_MATCH : VERDICT_TEXT_LEFT;
}

}  // namespace model

std::string random_text(std::mt19937& rng, const std::string& alphabet, int max_len) {
  std::uniform_int_distribution<int> len(0, max_len);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::string s;
  for (int n = len(rng); n > 0; --n) s += alphabet[pick(rng)];
  return s;
}

TEST(PatternMatch, AgreesWithStepByStepReadingOnArbitraryPatterns) {
  std::mt19937 rng(20240601);
  const std::string pattern_bytes = "**?[[]]!^--\\AB\x82\xF0";
  const std::string text_bytes = "AB-]!\\*\x82\xF0" "C";
  int bad_class = 0;
  for (int i = 0; i < 100000; ++i) {
    std::string p = random_text(rng, pattern_bytes, 9);
    std::string t = random_text(rng, text_bytes, 7);
    PatternVerdict want = model::compare(p.c_str(), t.c_str());
    if (want == VERDICT_BAD_CLASS) ++bad_class;
    ASSERT_EQ(compare_pattern(p.c_str(), t.c_str()), want) << "pattern \"" << p << "\" text \"" << t << "\"";
    if (p[0] == '*' && !t.empty()) {
      PatternVerdict star = compare_star_rest(p.c_str(), t.c_str());
      ASSERT_EQ(star, model::star_rest(p.c_str(), t.c_str())) << "pattern \"" << p << "\" text \"" << t << "\"";
      ASSERT_TRUE(star == VERDICT_MATCH || star == VERDICT_PATTERN_LEFT || star == VERDICT_BAD_CLASS);
    }
  }
  EXPECT_GT(bad_class, 1000);  // malformed classes really were exercised
}

// ---------------------------------------------------------------------------------------
// fnmatch speaks a close cousin of our language. They part ways on:
//  - the backslash: fnmatch escapes with it everywhere (or nowhere, with FNM_NOESCAPE);
//    we escape only inside a class, and outside one it is an ordinary character;
//  - reversed ranges: [C-A] holds A to C for us and nothing (or is an error) for fnmatch;
//  - bytes above 0x7F: we order them as signed values, fnmatch by the locale's collation;
//  - "]" first in a class: fnmatch takes it as an element, we report an empty class;
//  - malformed classes: fnmatch reads an unclosed "[" or a trailing "-" literally, we give
//    a bad-class verdict, and a malformed class also ends our star search early;
//  - "[:alpha:]" and the like, which fnmatch knows and we read as plain characters;
//  - "^" as the negation sign, which POSIX leaves open.
// So the generator writes only ASCII, no backslash, ranges low to high, "!" negation, and
// classes of letters and full stops that always close; literal "]", "!" and "-" appear
// only outside classes, where both read them as themselves.
namespace agreeing {

const char kNameChars[] = "ABCDE.-!]";
const char kClassChars[] = "ABCDE.";

char pick(std::mt19937& rng, const char* set) {
  std::uniform_int_distribution<size_t> d(0, std::char_traits<char>::length(set) - 1);
  return set[d(rng)];
}

// A well-formed class; when must_hold is given it is not negated and holds that letter.
std::string random_class(std::mt19937& rng, char must_hold) {
  std::uniform_int_distribution<int> coin(0, 3);
  std::string c = "[";
  if (must_hold == '\0' && coin(rng) == 0) c += '!';
  for (int elements = 1 + coin(rng) % 3; elements > 0; --elements) {
    char a = pick(rng, kClassChars), b = pick(rng, kClassChars);
    if (a > b) std::swap(a, b);
    c += a;
    if (a != b && coin(rng) < 2) {
      c += '-';
      c += b;
    }
  }
  if (must_hold != '\0') c += must_hold;
  return c + "]";
}

// A pattern built from a name, element by element, so that many cases match; then often
// disturbed by one random element so that many do not.
std::string pattern_from(std::mt19937& rng, const std::string& name) {
  std::uniform_int_distribution<int> roll(0, 9);
  std::vector<std::string> elements;
  for (size_t i = 0; i < name.size(); ++i) {
    int r = roll(rng);
    bool classable = std::char_traits<char>::find(kClassChars, 6, name[i]) != nullptr;
    if (r < 4) {
      elements.emplace_back(1, name[i]);
    } else if (r < 5 || (r < 7 && !classable)) {
      elements.emplace_back("?");
    } else if (r < 7) {
      elements.push_back(random_class(rng, name[i]));
    } else {
      elements.emplace_back("*");
      std::uniform_int_distribution<size_t> skip(0, name.size() - i);
      i += skip(rng);  // the star stands for these characters and the current one
    }
  }
  if (roll(rng) < 5) {
    std::string extra;
    switch (roll(rng) % 4) {
      case 0: extra = "*"; break;
      case 1: extra = "?"; break;
      case 2: extra = random_class(rng, '\0'); break;
      default: extra = std::string(1, pick(rng, kNameChars)); break;
    }
    std::uniform_int_distribution<size_t> at(0, elements.size());
    elements.insert(elements.begin() + static_cast<long>(at(rng)), extra);
  }
  std::string p;
  for (const std::string& e : elements) p += e;
  return p;
}

}  // namespace agreeing

TEST(PatternMatch, AgreesWithFnmatchOnCommonSubset) {
  std::mt19937 rng(8031983);
  int matches = 0;
  const int cases = 200000;
  for (int i = 0; i < cases; ++i) {
    std::string name;
    std::uniform_int_distribution<int> len(0, 12);
    for (int n = len(rng); n > 0; --n) name += agreeing::pick(rng, agreeing::kNameChars);
    std::string other;
    for (int n = len(rng); n > 0; --n) other += agreeing::pick(rng, agreeing::kNameChars);
    std::string pattern = agreeing::pattern_from(rng, i % 3 == 0 ? other : name);
    int ours = match_pattern(pattern.c_str(), name.c_str());
    int theirs = fnmatch(pattern.c_str(), name.c_str(), 0) == 0 ? 1 : 0;
    ASSERT_EQ(ours, theirs) << "pattern \"" << pattern << "\" name \"" << name << "\"";
    ASSERT_NE(compare_pattern(pattern.c_str(), name.c_str()), VERDICT_BAD_CLASS) << pattern;
    matches += ours;
  }
  // Both outcomes must be well represented for the agreement to mean something.
  EXPECT_GT(matches, cases / 5);
  EXPECT_LT(matches, cases * 4 / 5);
}

}  // namespace
