// Fuzz target for the wildcard matcher. The input is a pattern, a zero byte and a text
// (the text stops at the next zero byte; without a zero byte the text is empty). Every
// entry point runs on them, and the results are checked against each other.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pattern/pattern.h"

namespace {

void check(bool ok) {
  if (!ok) abort();
}

// True when some "[" is directly followed by a negation sign, which the form check reads
// as an ordinary element and the matcher does not.
bool has_negation_sign(const std::string& p) {
  return p.find("[!") != std::string::npos || p.find("[^") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  const char* zero = static_cast<const char*>(memchr(bytes, '\0', size));
  std::string pattern(bytes, zero != nullptr ? static_cast<size_t>(zero - bytes) : size);
  std::string text;
  if (zero != nullptr) {
    const char* start = zero + 1;
    size_t left = size - static_cast<size_t>(start - bytes);
    text.assign(start, strnlen(start, left));
  }
  const char* p = pattern.c_str();
  const char* t = text.c_str();

  PatternVerdict v = compare_pattern(p, t);
  check(v >= VERDICT_MATCH && v <= VERDICT_BAD_CLASS);
  check(match_pattern(p, t) == (v == VERDICT_MATCH ? 1 : 0));

  // At a star with text left, compare_pattern is the star search.
  if (p[0] == '*' && t[0] != '\0') {
    PatternVerdict s = compare_star_rest(p, t);
    check(s == VERDICT_MATCH || s == VERDICT_PATTERN_LEFT || s == VERDICT_BAD_CLASS);
    check(s == v);
  }

  // Without wildcards a pattern matches exactly itself.
  int wild = has_wildcards(p);
  check(wild == 0 || wild == 1);
  if (wild == 0) {
    check((v == VERDICT_MATCH) == (pattern == text));
    check(compare_pattern(p, p) == VERDICT_MATCH);
  }

  PatternForm form = FORM_EMPTY_CLASS;
  int well_formed = check_pattern_form(p, &form);
  check(form >= FORM_EMPTY_CLASS && form <= FORM_OK);
  check(well_formed == (form == FORM_OK ? 1 : 0));
  // Where the form check and the matcher read classes alike, a well-formed pattern never
  // meets a malformed class.
  if (well_formed == 1 && !has_negation_sign(pattern)) check(v != VERDICT_BAD_CLASS);
  return 0;
}
