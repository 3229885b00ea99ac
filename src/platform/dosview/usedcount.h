// usedcount.h - the count of what the files under a drive's root take: the used figure of a
// drive with a capacity.
//
// Regular files are counted by their size, at any depth: each folder is opened from its
// parent's descriptor, never by its path. Links are not followed, and what the mount table
// shows mounted below the root is another disk: it is neither looked at nor entered, so a
// mount that does not answer holds no count up. A folder that cannot be read is passed
// over and noted; each one is reported once per run (as "Unable to read directory" and its
// DOS path) to whoever waits for the count, on the waiter's flow.
//
// The count runs on a few threads of its own, started before the figure is needed. With a
// safe point set (used_count_set_safe_point) the caller only waits, where the program's
// break and signals act; without one, the caller helps with the folders still pending, and
// without threads counts the whole tree itself. The threads read the file system and their
// own tables only, and hold every signal. Neither stopping a count nor the program's end
// (helpers.h) waits for its threads: a thread stuck in a system call ends on its own once
// the call returns. One count exists at a time.
#pragma once

#include <stdint.h>

namespace dosview {

// Starts a count of the files under root (whose device and inode are given) for drive
// number, stopping any other, with up to helpers threads beside the caller (fewer when the
// machine has fewer processors; none at all: the waiter counts alone, unless a safe point
// is set: then there is always one).
void used_count_start(int number, const char* root, uint64_t root_dev, uint64_t root_ino, int helpers);
// Whether the count that exists is of drive number with that root.
bool used_count_is(int number, uint64_t root_dev, uint64_t root_ino);
// The drive the count that exists is of; 0 when none exists.
int used_count_drive();
// Waits until the count has ended (1, *bytes its total) or until the bytes counted so far
// exceed limit (0, *bytes what is counted so far: a lower bound of the total; the count goes
// on); the folders found unreadable so far are reported first. -1 when no count exists.
int used_count_wait(uint64_t limit, uint64_t* bytes);
// Stops the count, if any; its threads end by themselves, unwaited for.
void used_count_stop();
// The helper threads a count started now gets: the processors the program may run on,
// less the one it runs on, at most eight.
int used_count_helpers();

// The program's safe point (its break handler runs there, and may end the program): with
// one set, the waiter waits for the count's news (helpers_wait) and passes the safe point
// after each, so a break ends the wait whatever the helpers are stuck in. Set once.
void used_count_set_safe_point(void (*safe_point)());
// The program's report of a folder the count cannot read, given its DOS path (drive, colon,
// DOS names each followed by a backslash). Without one, the report goes to standard error.
void used_count_set_reporter(void (*report)(const char* dos_dir));

}  // namespace dosview
