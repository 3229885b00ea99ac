// dosview.h - how host folders are seen as DOS drives. Platform-internal: used by the os_
// services and by the bundled command interpreter, never by the program's logic.
//
// A drive letter names a host folder, its root (TREEHAUL_DRIVE_<L>, C: is "/" unless set),
// with an optional capacity (TREEHAUL_DRIVE_<L>_SIZE). Each host entry of a directory is
// seen under exactly one DOS name, which depends only on that directory's contents, so two
// processes always agree on it. A DOS path is resolved component by component through the
// same names. Nothing is cached across calls that a copy or a disk change could make wrong.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dosview {

struct Drive {
  bool mapped;             // a TREEHAUL_DRIVE_<L> setting (or C: by default) names it
  std::string root;        // absolute host path of its root, without a trailing "/" ("/" itself kept)
  bool has_capacity;       // TREEHAUL_DRIVE_<L>_SIZE was given
  std::uint64_t capacity;  // bytes
};

// Reads the drive settings from the environment. 0, or -1 with *message naming the
// variable that cannot be right (the caller reports it and ends with status 2).
int load_drives(std::string* message);
// Drive 1 (A:) to 26 (Z:); any other number gives an unmapped drive.
const Drive& drive(int number);
// The current drive (1 for A:): the drive whose root is the longest prefix of the working
// directory, else the lowest mapped letter.
int current_drive();
// The current directory of a drive in DOS form (DOS names, backslashes, no drive, no
// leading backslash, empty at the root). -1 when the drive is unmapped or has no disk.
int current_dir(int number, std::string* out);

// The DOS name of one host entry of the host directory dir. -1 when it is not there.
int dos_name_of(const std::string& dir, std::string_view host_name, std::string* out);

enum ResolveStatus {
  RESOLVE_OK,              // host_path names an existing entry
  RESOLVE_NOT_FOUND,       // the last component names nothing; host_parent exists
  RESOLVE_PATH_NOT_FOUND,  // a directory on the way is missing or is not a directory
  RESOLVE_NO_DISK,         // the drive is mapped but its root is not a directory
  RESOLVE_NO_DRIVE,        // the drive letter is not mapped, or the path has a bad drive
  RESOLVE_BAD_PATH,        // ".." past the root, an empty or invalid component
};

struct Resolved {
  ResolveStatus status;
  int drive;                // 1 for A:
  std::string host_path;    // with RESOLVE_OK: the host entry
  std::string host_parent;  // with RESOLVE_OK and RESOLVE_NOT_FOUND: its host directory
  std::string last;         // the last DOS component as written (upper-cased), empty for a root
};

// Resolves a DOS path: optional drive (else the current one), "\" or "/" separators, "."
// and "..", any letter case; a path without a leading separator starts at the drive's
// current directory. Symbolic links on the way are followed.
Resolved resolve(std::string_view dos_path);

// Free bytes of a drive: the file system's free space at its root, at most the capacity
// less the bytes the files under the root take. -1: unmapped drive or no disk.
int free_bytes(int number, std::uint64_t* out);

}  // namespace dosview
