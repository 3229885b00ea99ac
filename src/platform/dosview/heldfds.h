// heldfds.h - the descriptors held for kept directories: those listings read them through,
// the newest few, each for a slot of the name cache (dircache.cc, which numbers its slots),
// and the other holders' descriptors let go with them. Defined in heldfds.cc.
//
// Every descriptor open is copied into each copy's child at its start, so only the newest
// HELD_FDS_MAX are held: the folders of a walk's way down and a few beside it.
#pragma once

#include <stdint.h>

namespace dosview {

// Holds fd (owned from then on) for the name cache's slot, listed from drive, letting the
// oldest one go when HELD_FDS_MAX are held.
void hold_slot_fd(uint32_t slot, int fd, int drive);
// The descriptor held for slot, or -1. Borrowed.
int slot_fd(uint32_t slot);
// Closes the descriptor held for slot, if any.
void release_slot_fd(uint32_t slot);

// Closes the descriptors held for listings of one drive (the user may change its disk),
// or of every drive when drive is -1, and has the holders of other descriptors (the
// directory search, the destination) let go of their own.
void drop_descriptors(int drive);
// Adds a function drop_descriptors calls for another holder (each function once; up to four).
void add_other_descriptors(void (*drop)(int drive));
// Closes the descriptors held for listings when the mount table changed since the last
// call; the directory search keeps its own.
void check_mounts();

}  // namespace dosview
