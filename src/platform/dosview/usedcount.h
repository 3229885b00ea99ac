// usedcount.h - the count of what the files under a drive's root take: the used figure of a
// drive with a capacity.
//
// Regular files are counted by their size; links are not followed and other file systems
// mounted below the root are not entered; a folder whose path a call cannot take is not
// counted. The count can run on a few threads of its own, started before the figure is
// needed; whoever waits for it helps with the folders still pending, so without threads the
// waiting caller counts the whole tree. The threads read the file system and their own
// tables only, hold every signal, and are stopped and joined by used_count_stop. One count
// exists at a time.
#pragma once

#include <stdint.h>

namespace dosview {

// Starts a count of the files under root (whose device and inode are given) for drive
// number, stopping any other, with up to helpers threads beside the caller (fewer when the
// machine has fewer processors; none at all: the waiter counts alone).
void used_count_start(int number, const char* root, uint64_t root_dev, uint64_t root_ino, int helpers);
// Whether the count that exists is of drive number with that root.
bool used_count_is(int number, uint64_t root_dev, uint64_t root_ino);
// The drive the count that exists is of; 0 when none exists.
int used_count_drive();
// Helps the count and waits until it has ended (1, *bytes its total) or until the bytes
// counted so far exceed limit (0, *bytes what is counted so far: a lower bound of the total;
// the count goes on). -1 when no count exists.
int used_count_wait(uint64_t limit, uint64_t* bytes);
// Stops the count, if any, and joins its threads.
void used_count_stop();
// The helper threads a count started now gets: the processors the program may run on,
// less the one it runs on, at most eight.
int used_count_helpers();

}  // namespace dosview
