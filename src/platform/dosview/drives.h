// C library only: the DOS view, this folder, is linked into the static interpreter as well
// as into treehaul, built against musl without the C++ runtime, and includes nothing of the
// host side (the build refuses it). Zero-terminated texts and fixed buffers.
//
// drives.h - the drive map: which host folder each letter names, and the current drive and
// directory. Free space is capacity.h's.
//
// A drive letter names a host folder, its root (TREEHAUL_DRIVE_<L>, C: is "/" unless set),
// with an optional capacity (TREEHAUL_DRIVE_<L>_SIZE). The current drive is the one whose
// root is the longest prefix of the working directory, else the lowest mapped letter.
#pragma once

#include <limits.h>
#include <stddef.h>
#include <stdint.h>

namespace dosview {

struct Drive {
  bool mapped;            // a TREEHAUL_DRIVE_<L> setting (or C: by default) names it
  const char* root;       // absolute host path of its root, without a trailing "/" ("/" itself kept);
                          // "" when unmapped
  bool has_capacity;      // TREEHAUL_DRIVE_<L>_SIZE was given
  uint64_t capacity;      // bytes
};

enum DriveErrorKind {
  DRIVE_ROOT_RELATIVE,   // the root is not an absolute path
  DRIVE_ROOT_TOO_LONG,   // the root is longer than a host path can be
  DRIVE_SIZE_BAD,        // the size is not a number of bytes with an optional K, M or G
  DRIVE_SIZE_UNMAPPED,   // a size is set for a letter that names no folder
};
// A drive setting that cannot be right.
struct DriveError {
  DriveErrorKind kind;
  char var[24];         // the variable at fault: TREEHAUL_DRIVE_<L> or TREEHAUL_DRIVE_<L>_SIZE
  const char* value;    // its value
};

// Reads the drive settings from the environment. 0, or -1 with *error filled (the caller
// reports it and ends with status 2); a bad setting leaves no drive mapped.
int load_drives(DriveError* error);
// Writes program, ": " and the text of error, and a newline, on descriptor fd.
void write_drive_error(int fd, const char* program, const DriveError& error);

// Drive 1 (A:) to 26 (Z:); any other number gives an unmapped drive.
const Drive& drive(int number);
// The current drive, 1 for A:.
int current_drive();
// The drive number stands for: the current drive for 0, else number itself.
int drive_or_current(int number);
// When number is the current drive and the working directory lies below its root: true,
// with the rest of the working directory (host components, "/" between them, empty at the
// root) copied into rest, which holds PATH_MAX bytes.
bool working_rest(int number, char rest[PATH_MAX]);
// Calls forget after each load_drives that replaces an earlier map, so that what was kept
// of the old map's disks goes with it; a first map calls nothing.
void on_map_reload(void (*forget)());

}  // namespace dosview
