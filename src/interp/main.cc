// main.cc - entry of treehaul-command: the drive settings and the switch; parse.cc has the
// grammar.
//
// It starts once per copied file, so it does the least it can before the copy: no stdio
// streams, the drive settings read once, the files treehaul handed taken as they are, no
// directory listed unless a name needs it.
#include <string.h>

#include "interp/interp.h"
#include "platform/dosview/dostext.h"
#include "platform/dosview/drives.h"
#include "platform/dosview/handoff.h"
#include "platform/os.h"

int main(int argc, char* argv[]) {
  dosview::DriveError error;
  if (dosview::load_drives(&error) != 0) {
    dosview::write_drive_error(2, "treehaul-command", error);
    return interp::STATUS_BAD_SETTING;
  }
  // What treehaul handed for this copy: the files, the used figures, the report channel.
  dosview::Handoff handed;
  dosview::receive_handoff(&handed);

  // SWITCH "c", then the command: as one argument, or in words that are joined by blanks.
  const char switch_word[3] = {os_switch_char(), 'c', 0};
  interp::Command command;
  static char text[interp::COMMAND_TEXT_MAX];
  size_t length = 0;
  bool ok = argc >= 3 && (strcmp(argv[1], switch_word) == 0 ||
                          (argv[1][0] == switch_word[0] && argv[1][1] == 'C' && argv[1][2] == 0));
  for (int i = 2; ok && i < argc; ++i)
    ok = (i == 2 || dos_append(text, sizeof text, &length, " ")) && dos_append(text, sizeof text, &length, argv[i]);
  if (ok) ok = interp::parse_command(text, &command);
  if (!ok) {
    interp::say(2, "Bad command or file name\n");
    return interp::STATUS_FAILED;
  }
  return interp::run_copy(command, handed);
}
