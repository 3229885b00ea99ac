// handoff.h - treehaul's resolution of one copy's paths, handed to the bundled interpreter
// through its environment, so that both programs mean the same host files.
//
// For the source file and the target folder of "copy SOURCE TARGET", treehaul sets three
// variables each: the DOS path exactly as the command line writes it, the host path it
// resolved that to, and the stamp of the host folder holding that entry
// (device:inode:mtime_ns:ctime_ns, in decimal). The interpreter takes the host path only for
// exactly that DOS path, only below the drive's root, and only while that folder's stamp is
// unchanged; otherwise, and when run on its own, it resolves the path itself.
#pragma once

#include "platform/resolve.h"

namespace dosview {

enum HandoffKind {
  HANDOFF_SOURCE,  // TREEHAUL_SOURCE_DOS, TREEHAUL_SOURCE_HOST, TREEHAUL_SOURCE_STAMP
  HANDOFF_TARGET,  // TREEHAUL_TARGET_DOS, TREEHAUL_TARGET_HOST, TREEHAUL_TARGET_STAMP
};

// For treehaul: the environment of an interpreter that runs command: the program's own
// without any hand-off variables it inherited and, when with_handoff, the hand-off of the
// command's source and target folder, as far as they resolve (a drive's root needs none).
// The target folder's path is pinned in the kept names. Valid until the next call; null
// without memory.
char* const* handoff_environment(const char* command, bool with_handoff);

// For the interpreter: resolves dos_path as treehaul handed it when the hand-off of kind
// names exactly dos_path and still checks out, else on its own as resolve does.
void resolve_handed(HandoffKind kind, const char* dos_path, Resolved* out);

}  // namespace dosview
