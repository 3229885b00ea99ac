// main.cc - entry of treehaul-command: the drive settings, the switch and the grammar.
//
// It starts once per copied file, so it does the least it can before the copy: no stdio
// streams, the drive settings read once, no directory listed unless a name needs it.
#include <unistd.h>

#include <string>

#include "platform/dosview.h"
#include "platform/interp/interp.h"
#include "platform/os.h"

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

void say(int fd, std::string_view a, std::string_view b, std::string_view c) {
  std::string text;
  text.reserve(a.size() + b.size() + c.size());
  text.append(a).append(b).append(c);
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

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

int main(int argc, char* argv[]) {
  std::string message;
  if (dosview::load_drives(&message) != 0) {
    interp::say(2, "treehaul-command: ", message, "\n");
    return interp::STATUS_BAD_SETTING;
  }

  // SWITCH "c", then the command: as one argument, or in words that are joined by blanks.
  const char switch_word[3] = {os_switch_char(), 'c', 0};
  interp::Command command;
  std::string text;
  bool ok = argc >= 3 && (std::string_view(argv[1]) == switch_word ||
                          (argv[1][0] == switch_word[0] && argv[1][1] == 'C' && argv[1][2] == 0));
  if (ok) {
    for (int i = 2; i < argc; ++i) {
      if (i > 2) text += ' ';
      text += argv[i];
    }
    ok = interp::parse_command(text, &command);
  }
  if (!ok) {
    interp::say(2, "Bad command or file name\n");
    return interp::STATUS_FAILED;
  }
  return interp::run_copy(command);
}
