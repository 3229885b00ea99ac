// main.cc - entry of treehaul-command: the drive settings and the switch; parse.cc has the
// grammar.
//
// It starts once per copied file, so it does the least it can before the copy: no stdio
// streams, the drive settings read once, no directory listed unless a name needs it.
#include <unistd.h>

#include <string>

#include "platform/dosview.h"
#include "platform/interp/interp.h"
#include "platform/os.h"

namespace interp {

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
