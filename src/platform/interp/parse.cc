// parse.cc - the grammar of the command tail: "copy SOURCE TARGET", optionally followed by
// "> nul" or ">nul", keywords in any case, words separated by blanks or tabs.
//
// Apart from main.cc so that the grammar can be exercised on its own.
#include <cstddef>
#include <string_view>

#include "platform/interp/interp.h"

namespace interp {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

bool parse_command(std::string_view text, Command* out) {
  std::string_view words[6];
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_blank(text[i])) ++i;
    if (i == text.size()) break;
    std::size_t start = i;
    while (i < text.size() && !is_blank(text[i])) ++i;
    if (count == 6) return false;
    words[count++] = text.substr(start, i - start);
  }
  if (count < 3 || !equals_ignoring_case(words[0], "copy")) return false;
  out->source = words[1];
  out->target = words[2];
  out->to_nul = false;
  if (count == 3) return true;
  if (count == 4 && equals_ignoring_case(words[3], ">nul")) {
    out->to_nul = true;
    return true;
  }
  if (count == 5 && words[3] == ">" && equals_ignoring_case(words[4], "nul")) {
    out->to_nul = true;
    return true;
  }
  return false;
}

}  // namespace interp
