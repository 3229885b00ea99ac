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
#include <vector>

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

// ---- Names, shared by the listing and the resolution ----

// Whether c may stand in a DOS name: A-Z, 0-9, ! # $ % & ' ( ) - @ ^ _ ` { } ~ and 0x80-0xFF.
bool is_dos_char(unsigned char c);

// Whether text is a DOS name: upper case, 1 to 8 DOS characters, optionally a full stop
// and 1 to 3 more.
bool is_dos_name(std::string_view text);

// A DOS name padded with NULs: compared as two big-endian words it sorts as its text.
struct DosName {
  char text[16];
};

// The names of one directory: host names back to back, each ended by a NUL.
struct NameList {
  std::string text;
  std::vector<std::uint32_t> at;      // where each host name starts in text
  std::vector<DosName> dos;           // after name_entries: the DOS name of each
  std::vector<std::uint32_t> by_dos;  // after name_entries: indices in DOS-name order
};

// Adds one host name (not "." or "..") to a list.
void add_host_name(NameList* list, std::string_view name);
// Gives every host name of the list its DOS name, as assign_dos_names does.
void name_entries(NameList* list);

// The DOS names of the entries of one directory from all its host names (without "." and
// ".."), given in any order: (*dos)[i] is the name of host_names[i]. Valid 8.3 names keep
// their upper-case form by claim order (exact text, all lower case, smallest host name);
// the rest get ~N aliases numbered in host-name byte order.
void assign_dos_names(const std::vector<std::string>& host_names, std::vector<std::string>* dos);

// What identifies one state of a host directory: any entry created, removed or renamed in
// it, or the directory being replaced, changes it.
struct DirStamp {
  std::uint64_t dev;
  std::uint64_t ino;
  std::int64_t mtime_ns;
  std::int64_t ctime_ns;
};

// 0 with *stamp filled when path (links followed) is a directory; -1 otherwise.
int stamp_dir(const std::string& path, DirStamp* stamp);

// Keeps the names of a directory just read (read_start_ns: the real-time clock before the
// read began) so that later resolutions through it need no listing. A directory changed
// too recently to trust its stamp is not kept. Only the last few directories are kept.
void remember_names(const std::string& dir, const DirStamp& stamp, std::int64_t read_start_ns,
                    std::vector<std::string> host, std::vector<std::string> dos);
// Drops every kept directory.
void forget_names();
// Looks up the DOS name dos_name in the kept names of dir, whose current stamp is given.
// 1: found, *host set; 0: not in the directory; -1: nothing valid kept for dir.
int kept_lookup(const std::string& dir, const DirStamp& stamp, std::string_view dos_name,
                std::string* host);
// Reads all host names of dir and their DOS names (and keeps them). 0, or -1 when the
// directory cannot be read.
int read_names(const std::string& dir, std::vector<std::string>* host, std::vector<std::string>* dos);

// ---- Descriptors kept by listings ----
// A listing keeps, with the names (taken from *names), the descriptor it read the directory through (fd, owned
// from then on; closed when the names are not kept) and the stamp its parent had when it
// was opened (parent_stamp, or null when unknown). While the mount table and the parent's
// stamp are unchanged, the parent's entry still names that very directory.
void remember_listing(const std::string& dir, int drive, const DirStamp& stamp, std::int64_t read_start_ns,
                      int fd, const DirStamp* parent_stamp, NameList* names);
// The kept descriptor of dir when dir's current stamp is the kept one, else -1. Borrowed.
int kept_fd(const std::string& dir, const DirStamp& stamp);
// The current stamp of dir through its kept descriptor, when its parent's current stamp
// parent_stamp is the one the parent had when dir was opened: 0, or -1 (look the path up).
int kept_child_stamp(const std::string& dir, const DirStamp& parent_stamp, DirStamp* stamp);
// Closes the descriptors kept for listings of one drive (the user may change its disk),
// or of every drive when drive is -1.
void drop_descriptors(int drive);
// Drops every kept descriptor when the mount table changed since the last call.
void check_mounts();
// Whether a subdirectory of the directory (dev, ino) may be the mount point of a kernel
// file system (proc, sysfs and the like): true for the few directories holding one, and
// for any directory when the mount table cannot be read.
bool may_hold_kernel_mounts(std::uint64_t dev, std::uint64_t ino);

// How a directory reached by a resolution can be opened without looking its path up.
struct DirAccess {
  int parent_fd;          // kept descriptor of the directory's parent (borrowed), or -1
  DirStamp parent_stamp;  // the parent's current stamp, with parent_fd
  std::string host_name;  // the directory's host name in that parent
};
// As resolve; with RESOLVE_OK also fills *access.
Resolved resolve_with_access(std::string_view dos_path, DirAccess* access);

}  // namespace dosview
