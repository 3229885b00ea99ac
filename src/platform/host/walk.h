// walk.h - the walk's stack of listings: how the folders a directory search walks are held
// (one descriptor and the host names listed, per level) and reached again from those
// descriptors, never through a link where a directory was listed (platform-internal).
//
// A directory whose parent is on the stack and which that parent listed as a directory is
// opened relative to the parent's descriptor; a descriptor let go is opened again only as
// the folder that was listed (same device and inode). The listing itself is find.cc's.
#pragma once

#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>

#include "platform/dosview/dircache.h"
#include "platform/os.h"

namespace host {

// A host name's place in a level's buffers when there is none.
constexpr uint32_t NO_HOST = UINT32_MAX;

// One subdirectory a listing showed: its DOS name, where its host name is in the level's
// host_names, and whether the walk has gone into it.
struct Subdir {
  char dos[13];
  bool searched;
  uint32_t host_at;
};

// One listing of the walk's stack. Its buffers are kept when the level is left.
struct Level {
  uint64_t serial;                 // tells one listing into this level from the next
  char dos_dir[OS_SPLIT_MAX + 1];  // the directory as the search named it, upper case
  size_t dos_length;
  char* host_dir;                  // its host path (malloc'ed)
  size_t host_cap;
  uint32_t host_at;                // where its host name is in its parent's host_names
  int fd;                          // the descriptor it was read through, or -1 once let go
  int drive;
  dosview::DirStamp stamp;         // its stamp when it was read: the folder it must still be
  Subdir* subdirs;
  size_t subdir_count;
  size_t subdir_cap;
  size_t cursor;                   // the walk takes subdirectories in listing order
  char* host_names;                // the subdirectories' host names, each ended by a NUL
  size_t names_size;
  size_t names_cap;
  char* file_names;                // the files' host names, each ended by a NUL
  size_t files_size;
  size_t files_cap;
};

// More levels than the 33 a DOS directory part holds: a search never fills the stack.
inline constexpr size_t LEVELS_MAX = 40;
extern Level levels[LEVELS_MAX];
extern size_t level_count;
extern uint64_t level_serial;

// A directory opened for a listing: its descriptor and stamp, and what its parent tells.
struct Opened {
  int fd;
  struct stat st;
  int64_t start;                           // now_ns before it was opened
  int drive;
  bool at_root;
  const dosview::DirStamp* parent_stamp;   // for the kept names: the parent's, or null
  char host_dir[PATH_MAX];
};

// Leaves the levels from keep up: their descriptors are closed, their buffers kept.
void leave_levels(size_t keep);
// Appends host and its NUL to a level's buffer of names (*text, *size used, *cap held);
// where it begins, or NO_HOST without memory.
uint32_t add_host(char** text, size_t* size, size_t* cap, const char* host);
// Notes a subdirectory the level's listing shows, its host name kept at host_at. false
// without memory.
bool add_subdir(Level* level, const char* dos, uint32_t host_at);
// The subdirectory the level listed under the DOS name (length bytes) and the walk has not
// gone into yet, or null. The walk takes them in listing order, so the search starts after
// the one taken last. Which level's entry a path names is listed.cc's recogniser's to tell.
Subdir* unsearched_subdir(Level* level, const char* name, size_t length);
// Whether the folder part of a DOS path (length bytes) is the folder a search named
// dos_dir (upper case, dos_length bytes): the same text but for letter case and the form of
// the separators. The one rule by which a path names a folder listed.
bool names_dos_folder(const char* dos_dir, size_t dos_length, const char* dir, size_t length);
// Whether the folder part of a DOS path (length bytes) is the level's folder as the search
// named it, by that rule.
bool names_level(const Level& level, const char* dir, size_t length);
// The level of the stack whose folder the search named dir (length bytes), or null.
const Level* level_named(const char* dir, size_t length);
// Lets go of the walk's descriptors of a drive (every drive for -1): the user may change
// its disk next. The levels are opened again when the walk needs them.
void let_go_of_levels(int drive);
// The level's descriptor, opened again when it was let go: the first level by its host
// path, every other relative to its parent and never through a link. Either must still be
// the folder that was listed (device and inode), else it is not that folder's listing that
// goes on: -1 with errno ESTALE. -1 with errno also when it cannot be opened.
int reopen_level(size_t i);
// Sets the level's host path: parent (or nothing) joined with name. false when it does not fit.
bool set_host_dir(Level* level, const char* parent, const char* name);
// Opens the subdirectory entry that the level at index listed. 0, -1 (gone, or a kernel
// file system's), -2 (no longer a directory: a link, a file; or cannot be read).
int open_reached(size_t index, const Subdir* entry, Opened* o);

}  // namespace host
