// readahead.h - reading the listings of the folders a walk will list next, ahead of it.
//
// The walk lists one folder at a time, in its own order; on a disk that is not in memory each
// listing waits for its reads. A few threads read the queued subfolders of the walk's levels
// ahead of it (the deepest level's first, each level's in the order the walk takes them), so
// that the disk has several requests in flight and the walk finds them in memory. What the
// threads read only warms the system's caches: the walk reads every listing itself, so its
// order, its names and what it sees of a changed folder are what they are without them.
//
// The threads touch nothing of the program's: they take a subfolder's name and a duplicate of
// its level's descriptor from this module's table, under its lock, open the subfolder
// relative to it (never through a link, never across a mount point: they stay on the file
// system of the folder they read below) and read it into a buffer of their own. They hold
// every signal, stop once the program ends (helpers.h) and are never waited for then.
// Memory is bounded: at most READAHEAD_LEVELS levels of READAHEAD_NAMES_BYTES bytes of
// names each, and one listing buffer per thread.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace dosview {

inline constexpr size_t READAHEAD_LEVELS = 40;
inline constexpr size_t READAHEAD_NAMES_BYTES = 4096;
inline constexpr int READAHEAD_THREADS_MAX = 8;

// Whether the folders a listing that took elapsed nanoseconds queued are to be read ahead:
// while the walk's listings wait for the disk. A listing that took long is checked against
// the block reads the program has waited for; one that read nothing from the disk (it was
// only held up) does not turn read-ahead on, and a run of quick listings turns it off. A
// walk whose folders are in memory reads nothing ahead.
bool readahead_wanted(int64_t elapsed_ns);
// The folder at walk level depth, open as fd, has the subfolders names (size bytes of names
// back to back, each ended by a NUL) still to be listed, in the walk's order. fd is borrowed:
// the caller keeps it open until readahead_leave drops the level. The names that do not fit
// READAHEAD_NAMES_BYTES are not read ahead. Deeper levels are dropped.
void readahead_level(size_t depth, int fd, const char* names, size_t size);
// The walk has reached subfolder index of level depth: it and those before it are no longer
// read ahead, and deeper levels are dropped.
void readahead_reached(size_t depth, size_t index);
// Drops the levels from depth on: their descriptors are no longer used.
void readahead_leave(size_t depth);
// For tests: every listing's folders are read ahead (true), or as readahead_wanted says.
void readahead_set_always(bool on);
// Waits until everything queued has been read ahead (for tests: a state, not a time).
void readahead_settle();
// Stops the threads and joins them, for tests that fork: never at an end, where a thread
// stuck in a system call is left to the process's end.
void readahead_stop();

}  // namespace dosview
