// C library only (the DOS view; see drives.h).
//
// dospath.h - the DOS path of a host folder below a drive's root, as a listing shows it:
// the drive, a colon, and the DOS name of each folder on the way followed by a backslash.
#pragma once

namespace dosview {

// The DOS path of the host folder relative below drive number's root ("a/b"; "" for the
// root itself), in a malloc'ed text. Each name is the one the folder above gives it now
// (its kept names, as a listing of it would); folders past what a host path can name are
// reached from the descriptor of the one above and named from a fresh read of it. Null
// when a folder on the way cannot be read or no longer holds the next one, or without memory.
char* dos_path_below(int number, const char* relative);

}  // namespace dosview
