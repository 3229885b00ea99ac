// C library only (the DOS view; see drives.h).
//
// capacity.h - the free space of a drive: the file system's, and for a drive with a
// capacity (TREEHAUL_DRIVE_<L>_SIZE) at most that capacity less what the files under its
// root take (the used figure), counted once and then known. Reloading the drive map forgets
// every known figure.
#pragma once

#include <stdint.h>

namespace dosview {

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
// prepare_used or the first free-space request, and then known: the copies of the run keep it current
// through the interpreter's reports, and it is walked again once the root is no longer
// the same directory or after forget_used. Writes by other programs are not seen meanwhile.

// Starts counting the used figure of a capacity drive beside the program, on a few threads,
// unless it is known or being counted: the program is going to ask for its free space.
void prepare_used(int number);
// Forgets the known used figure of drive number, or of every drive when number is -1, and
// stops its count.
void forget_used(int number);

// The known figures, for their exchange with the interpreter (usedreport.h).
// Whether drive number, one with a capacity, knows its used figure for the disk now in it;
// a figure known for another disk, or when the root cannot be read, is forgotten.
bool check_used_figure(int number);
// The figure known for drive number into *bytes; false when none is.
bool known_used_figure(int number, uint64_t* bytes);
// Takes bytes as the known used figure of drive number, walked under the root now in it.
void know_used_figure(int number, uint64_t bytes);
// A copy wrote written bytes onto drive number and replaced a file of replaced bytes: the
// known figure, when there is one, follows.
void change_used_figure(int number, uint64_t written, uint64_t replaced);

}  // namespace dosview
