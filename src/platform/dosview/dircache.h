// dircache.h - the directories whose names are kept between resolutions and listings, and
// the descriptors listings read them through (held by heldfds.cc, looked up here by path).
//
// Names stay put for the whole run: once an entry was seen under a DOS name, every later
// reading of its directory gives it that name while it exists, and a new entry gets a name
// no kept one has. What is kept of a directory is either all its names (it was read) or
// only the ones resolutions found by a probe. The directories on the path of the latest
// listing, on the path of the latest copy's target folder, and on the paths kept for the
// whole run are pinned; a few others are kept, the one used longest ago giving way. A
// directory no longer kept, or whose device and inode changed (another disk), is named
// afresh from what it holds.
//
// Kept names are trusted without a look at the directory only while its stamp (device,
// inode, modification and change times) is unchanged, and never for a directory changed
// within a second of being read: file-system clocks are coarse, so a file created in the
// same tick would otherwise go unnoticed. A directory kept by a listing also keeps the
// descriptor it was read through and the stamp its parent had then: while that parent
// stamp and the mount table are unchanged, the parent's entry still names that directory.
#pragma once

#include <stdint.h>
#include <sys/stat.h>

#include "platform/dosview/dosnames.h"

namespace dosview {

// What identifies one state of a host directory: any entry created, removed or renamed in
// it, or the directory being replaced, changes it.
struct DirStamp {
  uint64_t dev;
  uint64_t ino;
  int64_t mtime_ns;
  int64_t ctime_ns;
};

DirStamp stamp_of(const struct stat& st);
bool same_stamp(const DirStamp& a, const DirStamp& b);
// 0 with *stamp filled when path (links followed) is a directory; -1 otherwise.
int stamp_dir(const char* path, DirStamp* stamp);

// The real-time clock in nanoseconds, which the trust window is measured on.
int64_t now_ns();
// For tests: now_ns gives what now returns instead of the machine's clock; null puts the
// machine's clock back.
void set_now_source(int64_t (*now)());

// Reads all host names of dir with their DOS names, named against what is kept of dir,
// and keeps them. Null when the directory cannot be read. The list is valid until the next
// call into this module.
const NameList* read_names(const char* dir);

// Names the host names a listing of dir (whose current stamp is given) just read, keeping
// the names its entries were seen under. -1 without memory.
int name_as_kept(const char* dir, const DirStamp& stamp, NameList* names, NameScratch* scratch);

// Keeps the names a listing just named (read_start_ns: now_ns before the read began), with
// the descriptor fd it read them through (owned from then on; closed when not held; -1 for
// none) and the stamp its parent had when it was opened (or null). dir's path is pinned from
// now on, until the next listing. The list's buffers are taken and *names gets buffers to
// reuse.
void remember_listing(const char* dir, int drive, const DirStamp& stamp, int64_t read_start_ns, int fd,
                      const DirStamp* parent_stamp, NameList* names);

// What the kept names of a directory say about one DOS name.
enum KeptAnswer {
  KEPT_FOUND,    // *host is the entry seen under it (checked to exist when the directory changed)
  KEPT_ABSENT,   // no entry has it: all names are kept and still trusted
  KEPT_PROBE,    // not known: a probe of the exact and the lower-case text may settle it
  KEPT_READ,     // not known, and a probe cannot tell: the directory must be read
};
// Looks up the DOS name (length bytes, upper case) in the kept names of dir, whose current
// stamp is given. *host is valid until the next call into this module.
KeptAnswer kept_lookup(const char* dir, const DirStamp& stamp, const char* dos_name, size_t length,
                       const char** host);
// The DOS name host is kept under in dir (current stamp given): KEPT_FOUND with out filled,
// KEPT_PROBE or KEPT_READ as kept_lookup.
KeptAnswer kept_name_of(const char* dir, const DirStamp& stamp, const char* host, char out[13]);
// Keeps what a probe found: host, in dir (current stamp given), is seen under dos. false
// when that contradicts what is kept (the caller reads the directory instead).
bool remember_probe(const char* dir, const DirStamp& stamp, const char* host, const char* dos);

// Pins the directories on the path of host folder dir, the target of the copy about to run,
// until the next call.
void pin_target(const char* dir);
// Pins the directories on the path of host folder dir for the whole run: the names their
// entries have now are the names they keep.
void pin_for_run(const char* dir);

// The held descriptor of dir when dir's current stamp is the one it was held with, else -1. Borrowed.
int held_fd(const char* dir, const DirStamp& stamp);
// The current stamp of dir through its held descriptor, when its parent's current stamp
// parent_stamp is the one the parent had when dir was opened: 0, or -1 (look the path up).
int held_child_stamp(const char* dir, const DirStamp& parent_stamp, DirStamp* stamp);
// Drops every kept directory, and every descriptor held (heldfds.h's drop_descriptors).
void forget_names();

}  // namespace dosview
