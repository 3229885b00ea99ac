// C library only: the DOS view, this folder, is linked into the static interpreter as well
// as into treehaul, built against musl without the C++ runtime, and includes nothing of the
// host side (the build refuses it). Zero-terminated texts and fixed buffers.
//
// drives.h - the drive map: which host folder each letter names, the current drive and
// directory, and free space.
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

// Free bytes of a drive: the file system's free space at its root, at most the capacity
// less the bytes the files under the root take. -1: unmapped drive or no disk.
int free_bytes(int number, uint64_t* out);
// As free_bytes, and the size of the drive's medium (at most its capacity) into *total
// unless total is null, from the same look at the file system.
int read_space(int number, uint64_t* avail, uint64_t* total);

// Whether a file of size bytes fits in the free space of a drive (as free_bytes gives it;
// a drive whose space cannot be read has no room). While the used figure of a capacity
// drive is still being counted, "no" is answered as soon as the bytes counted so far leave
// less room than size; "yes" needs the whole count.
bool space_fits(int number, uint64_t size);

// What the files under a capacity drive's root take (its used figure) is counted once, from
// prepare_used or the first free-space request, and then kept: the copies of the run keep it current
// through the interpreter's reports, and it is walked again once the root is no longer
// the same directory or after forget_used. Writes by other programs are not seen meanwhile.

// Starts counting the used figure of a capacity drive beside the program, on a few threads,
// unless it is kept or being counted: the program is going to ask for its free space.
void prepare_used(int number);
// Forgets the kept used figure of drive number, or of every drive when number is -1, and
// stops its count.
void forget_used(int number);

// The kept figures, for their exchange with the interpreter (usedreport.h).
// Whether drive number, one with a capacity, keeps its used figure for the disk now in it;
// a figure kept for another disk, or when the root cannot be read, is forgotten.
bool check_used_figure(int number);
// The figure kept for drive number into *bytes; false when none is.
bool kept_used_figure(int number, uint64_t* bytes);
// Keeps bytes as the used figure of drive number, walked under the root now in it.
void keep_used_figure(int number, uint64_t bytes);
// A copy wrote written bytes onto drive number and replaced a file of replaced bytes: the
// kept figure, when there is one, follows.
void change_used_figure(int number, uint64_t written, uint64_t replaced);

}  // namespace dosview
