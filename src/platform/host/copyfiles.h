// copyfiles.h - preparing a copy's hand-off for the bundled interpreter: the COPY line's
// paths read as the interpreter reads them, and the source file and target folder they
// stand for, open (platform-internal). Defined in copyfiles.cc; the child that is handed
// them is started by command.cc.
#pragma once

#include <limits.h>

#include "platform/dosview/handoff.h"
#include "platform/os.h"

namespace host {

// The files of one copy, open: the words of its command and what they stand for.
struct CopyFiles {
  char source[OS_COMMAND_MAX + 1];
  char target_dir[OS_COMMAND_MAX + 1];
  char host_name[NAME_MAX + 1];
  dosview::Handoff handoff;
  bool target_held;  // the target folder is the destination's, held for the run: not closed here
  bool source_opened;
  OsFileId source_id;  // the opened source's device and inode, when source_opened
};

// Opens the source a listing showed under the command's source path (or, for a path no
// listing shows, the file it resolves to) and the folder of its target path (the held
// destination when it is the destination's text), into *files. false for a command that
// is not a copy.
bool open_copy_files(const char* command, CopyFiles* files);
// Closes what open_copy_files opened (the held destination's folder stays open).
void close_copy_files(CopyFiles* files);

}  // namespace host
