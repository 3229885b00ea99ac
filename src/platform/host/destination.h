// destination.h - the destination folder held for the run, as the copies reach it
// (platform-internal; os_hold_destination and os_in_destination are the program's side).
#pragma once

#include <sys/stat.h>

namespace host {

// For the folder of a copy's target, named by dos_dir (the target's text up to its last
// separator). true when dos_dir is the settled destination's text: then *fd is the held
// folder (borrowed: never closed by the caller; found again by its text first when it was
// let go or did not exist yet), or -1 with *status the ResolveStatus that says why there
// is no folder (one that is gone since it was opened is RESOLVE_PATH_NOT_FOUND). false:
// another folder, which the caller resolves itself. With a folder, *st is its fstat, taken
// for this copy.
bool destination_target(const char* dos_dir, int* fd, int* status, struct stat* st);

}  // namespace host
