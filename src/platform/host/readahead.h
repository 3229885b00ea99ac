// readahead.h - reading the listings of the folders a walk will list next, ahead of it.
//
// The walk lists one folder at a time, in its own order; on a disk that is not in memory each
// listing waits for its reads. A pool of threads reads ahead of it: the walk hands the pool
// the subfolders of each folder it lists, and every subfolder a thread finds in a folder it
// read becomes work for the whole pool, so that as many reads are in flight as there are
// threads. The work is taken in the walk's order (depth first, each folder's subfolders in
// DOS-name order), nearest first; what the walk has passed is dropped. The threads are
// started one by one as the work waits for them: a few while a read takes a fraction of a
// millisecond, more when reads take milliseconds (a network disk), none when the listings
// come from memory. A thread with new work wakes one idle thread, never all.
//
// A listing a thread read is kept for the walk, with the folder's stamp (device, inode,
// modification and change times, in nanoseconds) taken before the read. The walk takes it
// instead of reading the folder again only when the folder it opened now has that same
// stamp and the stamp is older than the clock's granularity before the read: a change after
// the read then changes the stamp. Else it reads the folder itself. So the walk still
// decides everything, in its order, from the folder as it is.
//
// The threads touch nothing of the program's: they open a subfolder relative to a
// descriptor of their own (never through a link, never across a mount point: they stay on
// the file system of the folder they read below) and read it into buffers of their own. They
// hold every signal, stop once the program ends (helpers.h) and are never waited for then.
// Memory is bounded: at most READAHEAD_QUEUE folders waiting, READAHEAD_KEPT listings kept
// (READAHEAD_KEPT_BYTES in all), READAHEAD_DESCRIPTORS descriptors held, and the threads.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>

#include "platform/dosview/dosnames.h"

namespace host {

inline constexpr size_t READAHEAD_LEVELS = 40;
inline constexpr size_t READAHEAD_QUEUE = 512;
inline constexpr size_t READAHEAD_KEPT = 256;
inline constexpr size_t READAHEAD_KEPT_BYTES = 512 << 10;
inline constexpr int READAHEAD_DESCRIPTORS = 64;
// Threads: as many as the processors, at most READAHEAD_THREADS_MAX, while a read takes less
// than READAHEAD_SLOW_READ_NS on average; when reads take milliseconds, up to
// READAHEAD_THREADS_SLOW_DISK: they wait for the disk, not for a processor.
inline constexpr int READAHEAD_THREADS_MAX = 8;
inline constexpr int READAHEAD_THREADS_SLOW_DISK = 16;
inline constexpr int64_t READAHEAD_SLOW_READ_NS = 1000000;
// A folder changed this soon before a thread's read may be changed again after it without
// its stamp showing it (coarse file-system clocks: FAT's is 2 s): its listing is not kept.
inline constexpr int64_t READAHEAD_STAMP_GRAIN_NS = 2000000000;

// Whether the folders a listing that took elapsed nanoseconds queued are to be read ahead:
// while the walk's listings wait for the disk. A listing that took long is checked against
// the block reads the program has waited for; one that read nothing from the disk (it was
// only held up) does not turn read-ahead on, and a run of quick listings turns it off. A
// walk whose folders are in memory reads nothing ahead.
bool readahead_wanted(int64_t elapsed_ns);
// The folder at walk level depth, open as fd, has the subfolders names (size bytes of names
// back to back, each ended by a NUL) still to be listed, in the walk's order: they go to the
// pool. fd is borrowed for the call only.
void readahead_level(size_t depth, int fd, const char* names, size_t size);
// The walk has reached subfolder index of level depth: what lies before it in the walk's
// order is no longer read ahead.
void readahead_reached(size_t depth, size_t index);
// Drops everything from level depth on; at level 0 (a new walk, or its descriptors let go at
// a disk change) the pool lets go of all its work and descriptors.
void readahead_leave(size_t depth);
// The listing a thread read of the folder the walk has open now, whose fstat gave st: when
// it provably is what the walk would read now (same device and inode, the same stamp, older
// than READAHEAD_STAMP_GRAIN_NS before the thread's read), its names go into *names and
// their d_type values into *types (the buffers are exchanged: all are malloc'ed) and true is
// returned, with *subfolders_queued telling whether its subfolders already went to the pool.
// false: the walk reads the folder itself.
bool readahead_take(const struct stat& st, dosview::NameList* names, unsigned char** types, size_t* types_cap,
                    bool* subfolders_queued);
// For tests: every listing's folders are read ahead (true), or as readahead_wanted says.
void readahead_set_always(bool on);
// Waits until the pool has nothing left it can read (for tests: a state, not a time).
void readahead_settle();
// For tests: how many listings the walk took from the pool so far.
uint64_t readahead_taken();
// Stops the threads and joins them, for tests that fork: never at an end, where a thread
// stuck in a system call is left to the process's end.
void readahead_stop();

}  // namespace host
