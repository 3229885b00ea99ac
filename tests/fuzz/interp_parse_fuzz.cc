// Fuzz target for the bundled interpreter's grammar. The input is a command tail. When it
// parses, source and target must be non-empty words without blanks that lie inside the
// input, the text must hold "copy" in some case, and the command written out again as
// "copy SOURCE TARGET" (with " > nul" when it went to nul) must parse to the same command,
// as must the input with blanks around it.
//
// What follows the tail's NUL, split at further NULs, is a source folder, a name and a
// destination for treehaul's copy command: a line it composes must parse back to exactly
// the two paths it joined, and it may refuse a line only for a path that does not fit or
// could not stand as one word.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "interp/interp.h"
#include "search/search.h"

namespace {

void check(bool ok) {
  if (!ok) abort();
}

bool inside(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

bool has_blank(std::string_view s) { return s.find_first_of(" \t") != std::string_view::npos; }

bool holds_copy(std::string_view s) {
  for (std::size_t i = 0; i + 4 <= s.size(); ++i) {
    std::string word(s.substr(i, 4));
    for (char& c : word)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (word == "copy") return true;
  }
  return false;
}

void check_same(std::string text, const interp::Command& expected) {
  interp::Command again{};
  check(interp::parse_command(text.data(), &again));
  check(std::string_view(again.source) == expected.source);
  check(std::string_view(again.target) == expected.target);
  check(again.to_nul == expected.to_nul);
}

// Whether a path could stand as one word of a line: not empty, no blank or tab.
bool is_word(std::string_view s) { return !s.empty() && !has_blank(s); }

// treehaul's line for the three pieces against the interpreter's reading of it.
void check_composed(const std::string& dir, const std::string& name, const std::string& dest) {
  char line[COPY_COMMAND_MAX + 1];
  char source[COPY_PATH_MAX + 1];
  char target[COPY_PATH_MAX + 1];
  const bool paths_fit = compose_path(source, sizeof source, nullptr, dir.c_str(), name.c_str(), nullptr) == 0 &&
                         compose_path(target, sizeof target, nullptr, dest.c_str(), name.c_str(), nullptr) == 0;
  if (compose_copy_command(line, dir.c_str(), name.c_str(), dest.c_str()) != 0) {
    check(line[0] == '\0');
    check(!paths_fit || !is_word(source) || !is_word(target) ||
          std::strlen(source) + std::strlen(target) + 12 > COPY_COMMAND_MAX);
    return;
  }
  check(paths_fit);
  std::string text = line;
  interp::Command command{};
  check(interp::parse_command(text.data(), &command));
  check(std::string_view(command.source) == source);
  check(std::string_view(command.target) == target);
  check(command.to_nul);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A command text is a C string: it ends at its first NUL.
  std::string input(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  std::string rest(reinterpret_cast<const char*>(data) + std::min(size, input.size() + 1),
                   size - std::min(size, input.size() + 1));
  if (input.size() < size) {
    std::string pieces[3];
    for (std::size_t i = 0, k = 0; i < rest.size() && k < 3; ++i) {
      if (rest[i] == '\0')
        ++k;
      else
        pieces[k] += rest[i];
    }
    check_composed(pieces[0], pieces[1], pieces[2]);
  }
  std::string parsed = input;
  std::string_view text(parsed);
  interp::Command command{};
  if (!interp::parse_command(parsed.data(), &command)) return 0;
  std::string_view source(command.source), target(command.target);

  check(holds_copy(input));
  check(!source.empty() && !target.empty());
  check(!has_blank(source) && !has_blank(target));
  check(inside(source, text) && inside(target, text));
  check(source.data() < target.data());

  std::string written = "copy " + std::string(source) + " " + std::string(target);
  if (command.to_nul) written += " > nul";
  check_same(written, command);
  check_same(" \t" + input + "\t ", command);
  return 0;
}
