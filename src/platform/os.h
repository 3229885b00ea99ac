// os.h - the DOS file and process services, provided on a Linux host.
//
// Drives are host folders named by TREEHAUL_DRIVE_<L> (C: is "/" unless set); every host
// entry is seen under exactly one upper-case 8.3 DOS name; paths handed in and out are DOS
// paths (drive letter, backslashes, DOS names). Sizes and free space are 64-bit.
// Results: 0 for success and -1 for failure unless a declaration says otherwise.
// A drive passed in is 0 for the current drive, 1 for A:, 2 for B: and so on.
// A Ctrl-C only sets a flag; the installed break handler runs at the next safe point:
// os_check_break, console reads and writes, steps of a directory search, before a command.
// What writes: os_start (a bad drive setting), os_report and os_report_unreadable (a
// listing or a capacity count that cannot read a folder), os_abort, and os_run_command
// (it flushes first; why the interpreter cannot start or cannot be handed its files; the
// command writes its own output). Nothing else here prints.
// Each group below names the file under src/platform that holds it: dosview/ is the DOS
// view the interpreter shares, host/ is treehaul's side.
// Inside the layer, functions and types sit under bare names in the namespace of their
// folder (dosview, host); only what the program above calls carries the os_ or con_ prefix
// and is global.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct timespec;

// Attribute bits of a directory entry, and the request bits of os_find_first.
inline constexpr int OS_ATTR_HIDDEN = 0x02;     // host name begins with "."
inline constexpr int OS_ATTR_SYSTEM = 0x04;
inline constexpr int OS_ATTR_DIRECTORY = 0x10;
inline constexpr int OS_FIND_DETAILS = 0x100;   // request: fill size, time and date (costs a stat)

// The record of one directory search. The listing's state lives in `state` and survives
// other searches between steps; it is released when os_find_next reports the end, or by
// os_find_close.
struct FindRecord {
  void* state;               // the open listing, owned by the record
  uint8_t attributes;   // OS_ATTR_* bits of the entry
  uint16_t time;        // DOS time of last write (only with OS_FIND_DETAILS)
  uint16_t date;        // DOS date of last write (only with OS_FIND_DETAILS)
  uint64_t size;        // bytes (only with OS_FIND_DETAILS)
  char name[13];             // DOS name, NAME.EXT, NUL-terminated
};

// A DOS path split into its pieces; longer pieces are cut, as DOS does.
struct PathParts {
  char drive[4];   // letter and colon, or empty
  char dir[66];    // at most 65 characters, up to and including the last separator
  char name[9];    // at most 8 characters
  char ext[5];     // full stop and at most 3 characters
};

inline constexpr size_t OS_SPLIT_MAX = 80;    // characters os_split_path reads
inline constexpr size_t OS_COMMAND_MAX = 123; // longest command os_run_command runs

// host/process.cc: start-up (the break and the end: further down).
//
// Start-up: reads the drive settings, settles the console, starts the clock. A drive
// setting that cannot be right is reported on standard error, naming the variable, and
// the program ends with status 2 before anything else happens.
void os_start();

// host/find.cc: directory searches and file sizes.
//
// 0: first entry in *record. -1: none (no such directory, no disk, unmapped drive,
// nothing to list). -2: the directory exists but cannot be read. `spec` is a DOS
// directory followed by "*.*"; `attributes` as DOS (0x16 adds directories, hidden and
// system entries), optionally with OS_FIND_DETAILS.
int os_find_first(const char* spec, int attributes, FindRecord* record);
// 0: next entry in *record. -1: no more entries (the listing is released).
int os_find_next(FindRecord* record);
// Releases a listing that was not run to its end; harmless on a finished one.
void os_find_close(FindRecord* record);

// dosview/resolve.cc.
//
// The folders on the way to the folder of the DOS path (its text up to the last separator),
// as far as they exist, keep the DOS names their entries have now for the whole run, however
// the run's copies and other programs change those folders meanwhile.
void os_keep_names(const char* path);

// host/find.cc.
//
// Size in bytes of the file named by the DOS path; failure leaves *size as it was.
int os_file_size(const char* path, uint64_t* size);

// Which file a DOS path names: the same device and inode are the same file, by whatever
// path either was named.
struct OsFileId {
  uint64_t device;
  uint64_t inode;
};
// The identity of the file named by the DOS path (links followed); a file a listing shows
// is the entry it read. -1 when it cannot be had (the file went away).
int os_file_id(const char* path, OsFileId* id);

// host/disk.cc: free space and disk changes (on dosview/capacity.cc's figures);
// dosview/drives.cc: the current drive.
//
// Free space of a drive: free bytes are avail_clusters * sectors_per_cluster *
// bytes_per_sector exactly. -1: no disk in the drive, or no such drive.
struct DiskFree {
  uint64_t avail_clusters;
  uint64_t total_clusters;
  uint32_t bytes_per_sector;
  uint32_t sectors_per_cluster;
};
int os_disk_free(int drive, DiskFree* record);
// 1 when a file of size bytes fits in the free space of the drive, else 0 (a drive with no
// disk, or no such drive, has no room). "Does not fit" is settled as soon as it is certain.
// While a capacity drive's files are counted, the break and the signals act as at any safe
// point; a folder of the drive that cannot be read is reported (os_report_unreadable) once
// in the run, and the test uses what could be counted.
int os_disk_fits(int drive, uint64_t size);
// The drive is the destination of the copies to come: what its free space depends on (the
// files under a capacity drive's root) starts being read now, beside the program.
void os_use_destination(int drive);
// The user may change the drive's disk now: the folders of the drive that are held open
// are let go (the walk reaches them again only as the folders it listed), and what is kept
// of the disk (what the files under a capacity drive's root take) is read again at the next
// request.
void os_reset_disk(int drive);

// host/destination.cc: the destination folder.
//
// The destination dos_dir (normalised, ending in a backslash) is settled: its folder is
// opened now and held for the run (device and inode noted), and the copies into dos_dir go
// into that folder, never through whatever is renamed or linked in its place later; one
// removed meanwhile takes no copy. os_reset_disk of its drive lets it go, and it is found
// again by its text at its next use; a destination that does not exist yet is looked for
// at every use until it does.
void os_hold_destination(const char* dos_dir);
// 1 when the folder a listing on the walk's stack read as source_dir (or, read by none, the
// folder source_dir names) is the destination folder itself, by device and inode, whatever
// drive or text either was named by; else 0, also while there is no destination folder.
int os_in_destination(const char* source_dir);

// The current drive: 0 for A:.
int os_current_drive();
// host/paths.cc.
//
// 1 when the drive exists (its letter is mapped), whether or not a disk is in it; else 0.
int os_drive_exists(int drive);
// dosview/resolve.cc.
//
// The current directory of a drive in DOS form, without drive and leading backslash,
// empty at the root. -1 (buffer untouched): no such drive, or deeper than 63 characters.
int os_current_dir(int drive, char buffer[64]);

// host/dosform.cc, host/hostname.cc: DOS and host forms of existing entries.
//
// The DOS form of an existing folder that may be named with host names (long names, any
// case): drive, colon, and the DOS names from the root, ending in a backslash. -1 when no
// such folder exists or the result and its NUL exceed size.
int os_dos_form(const char* path, char* out, size_t size);

// The host name of the entry a DOS path names (the last component of the host path), into
// out. -1 when the path names no entry, names a drive's root, or the name and its NUL
// exceed size.
int os_host_name(const char* path, char* out, size_t size);

// The host path of the entry a DOS path names, into out: for a file an open listing shows,
// the path its folder was listed through and its host name; else the path resolved. -1
// when the path names no entry, or the host path and its NUL exceed size (never cut).
int os_host_path(const char* path, char* out, size_t size);

// 1 when every character of text can stand in a DOS path (DOS name characters in either
// case, backslash, "/", ".", and ":" after a drive letter), else 0. Such a path reaches the
// command interpreter intact on an unquoted command line.
int os_is_dos_path_text(const char* text);

// host/paths.cc: DOS paths as text.
//
// Skips leading blanks and reads at most OS_SPLIT_MAX characters; missing pieces are
// empty; the extension comes from the last component's last full stop; a last component
// "." or ".." is a directory. 0: nothing was cut; -1: a piece or the path was cut.
int os_split_path(const char* path, PathParts* parts);

// Drive, colon and root-based path with "." and ".." resolved, into out. -1 when the
// result and its NUL exceed size, ".." passes the root, or the drive is invalid.
int os_full_path(char* out, const char* path, size_t size);

// The character DOS puts before a command's switches.
inline char os_switch_char() { return '/'; }

// host/breaks.cc: the break.
//
// Installs the break handler (Ctrl-C, Ctrl-Break), or OS_BREAK_IGNORE to drop later
// breaks. The disposition is reset to ignore before the handler runs.
using os_break_handler = void (*)(int signal_number);
inline constexpr os_break_handler OS_BREAK_IGNORE = nullptr;
void os_on_interrupt(os_break_handler handler);
// A safe point: runs the installed break handler if a break is pending.
void os_check_break();

// host/process.cc: the end of the program and the clock.
//
// Registers an exit function; up to 32. -1 when the table is full.
int os_at_exit(void (*function)());
// Runs the exit functions newest first, flushes, restores the terminal, ends the process.
[[noreturn]] void os_exit(int status);
// "Abnormal program termination\r\n" on standard error, status 3; no exit functions,
// no flushing (the terminal's modes are still restored).
[[noreturn]] void os_abort();

// Milliseconds since the program started, from a monotonic clock; -1: unavailable.
int32_t os_clock_ms();
// For tests: the monotonic clock is read through source (0 with the reading in *now, -1:
// unavailable) instead of the machine's; null puts the machine's clock back. Either way
// the program's start is read again at once.
void os_set_clock_source(int (*source)(struct timespec* now));

// host/command.cc: commands.
//
// Runs one command through the command interpreter: COMSPEC, or the bundled interpreter
// beside the running program. Flushes buffered output first; a break that arrives while
// the child runs waits until it has ended. 0: the child ran and exited with status 0.
// -1: not run (command over OS_COMMAND_MAX characters, no interpreter, cannot start),
// or the child failed (non-zero status, killed by a signal).
int os_run_command(const char* command);
// After os_run_command: the host name the copy took in its target folder, when the bundled
// interpreter was handed the copy's files and made it; null otherwise. Valid until the
// next command.
const char* os_copied_host_name();
// With that name: the identity of the source file the interpreter was handed (as
// os_file_id gives it, from the descriptor it copied from). false when there is none.
bool os_copied_file_id(OsFileId* id);

// host/diag.cc.
//
// A diagnostic on standard error, formatted as printf: the program's buffered output is
// flushed first, so on a shared terminal or file the two streams keep their order.
void os_report(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "Unable to read directory " and the DOS folder dos_dir (ending in a backslash), as
// os_report writes it: a folder a listing or a capacity drive's count could not read.
void os_report_unreadable(const char* dos_dir);
