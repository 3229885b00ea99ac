// resolve.h - DOS paths to host paths, one component at a time, through the DOS names of
// each directory on the way.
//
// A component is settled by the names kept for its directory when they are still valid,
// else by one lstat of the exact text and one of the all-lower-case text (those two always
// win their DOS name), and only then by listing the directory. A program that starts once
// per copied file thus rarely lists anything.
#pragma once

#include <limits.h>
#include <stddef.h>

#include "platform/dosview/dircache.h"

namespace dosview {

enum ResolveStatus {
  RESOLVE_OK,              // host_path names an existing entry
  RESOLVE_NOT_FOUND,       // the last component names nothing; host_parent exists
  RESOLVE_PATH_NOT_FOUND,  // a directory on the way is missing or is not a directory
  RESOLVE_NO_DISK,         // the drive is mapped but its root is not a directory
  RESOLVE_NO_DRIVE,        // the drive letter is not mapped, or the path has a bad drive
  RESOLVE_BAD_PATH,        // ".." past the root, an empty or invalid component
  RESOLVE_TOO_LONG,        // the host path, or the depth of the walk, passes the buffers
};

// The small fields come first: a copy touches them with the paths' first bytes, on one page.
struct Resolved {
  ResolveStatus status;
  int drive;                   // 1 for A:
  char last[13];               // the last DOS component as written (upper-cased), empty for a root
  char host_path[PATH_MAX];    // with RESOLVE_OK: the host entry
  char host_parent[PATH_MAX];  // with RESOLVE_OK and RESOLVE_NOT_FOUND: its host directory
};

// How a directory reached by a resolution can be opened without looking its path up.
struct DirAccess {
  int parent_fd;              // kept descriptor of the directory's parent (borrowed), or -1
  DirStamp parent_stamp;      // the parent's current stamp, with parent_fd
  char host_name[NAME_MAX + 1];  // the directory's host name in that parent
};

// Resolves a DOS path: optional drive (else the current one), "\" or "/" separators, "."
// and "..", any letter case; a path without a leading separator starts at the drive's
// current directory. Symbolic links on the way are followed.
void resolve(const char* dos_path, Resolved* out);
// As resolve; with RESOLVE_OK also fills *access.
void resolve_with_access(const char* dos_path, Resolved* out, DirAccess* access);

// The DOS name of one host entry of the host directory dir. -1 when it is not there.
int dos_name_of(const char* dir, const char* host_name, char out[13]);

// Deepest walk a resolution follows.
constexpr size_t WALK_DEPTH_MAX = 128;

// The position of a walk down a drive: its host path, where each host component begins in
// it, the DOS names written, and what is known of the directory reached.
struct Walk {
  char dir[PATH_MAX];
  size_t length;
  size_t depth;
  size_t ends[WALK_DEPTH_MAX];      // dir's length before each host component
  char names[WALK_DEPTH_MAX][13];   // the DOS name of each component
  bool stamped;                     // stamp is dir's current stamp
  DirStamp stamp;
  bool have_parent;                 // dir was reached through its parent's current names
  DirStamp parent_stamp;            // that parent's stamp
};

// Starts w at the root of drive number and, when it is the current drive, goes down to the
// working directory. The status: RESOLVE_OK, RESOLVE_NO_DRIVE, RESOLVE_NO_DISK,
// RESOLVE_PATH_NOT_FOUND (a component on the way has no DOS name) or RESOLVE_TOO_LONG.
ResolveStatus walk_to_working_dir(int number, bool from_root, Walk* w);

// The current directory of a drive in DOS form (DOS names, backslashes, no drive, no
// leading backslash, empty at the root) into out of size bytes. -1 (out untouched) when the
// drive is unmapped or has no disk, or the text and its NUL do not fit.
int current_dir(int number, char* out, size_t size);

}  // namespace dosview
