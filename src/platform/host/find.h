// find.h - what the directory search tells the rest of the platform layer (the copy's
// command, the destination) about the files its open listings show (platform-internal).
// Defined in find.cc, beside os_find_first and os_find_next.
//
// A file offered from a listing is the entry that listing read: the copy and the size test
// reach it through the listing's own folder descriptor and its host name, never by turning
// its DOS path into a host path again.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>

namespace host {

enum ListedStatus {
  LISTED_FOUND,        // an open listing shows the file
  LISTED_NONE,         // no open listing shows a file under that DOS path
  LISTED_UNREACHABLE,  // one does, but its folder can no longer be reached as the one listed
};

// Opens for reading the file an open listing shows under dos_path (drive, folder as the
// search named it, name; any letter case, either separator). LISTED_FOUND with *host its
// host name (valid until the next directory search) and *fd open (close-on-exec, never
// blocking on a FIFO, never through a link where a file was listed), or -1 with errno set
// when the entry cannot be opened. LISTED_UNREACHABLE with errno set. With LISTED_FOUND and
// folder_dev given, *folder_dev is the device of the folder listed, which is never a kernel
// file system's (no listing reads one).
ListedStatus open_listed(const char* dos_path, int* fd, const char** host, uint64_t* folder_dev = nullptr);
// The host name of the file an open listing shows under dos_path, as open_listed gives it,
// without opening it.
ListedStatus name_listed(const char* dos_path, const char** host);
// The host path of the file an open listing shows under dos_path: the host path its folder
// was listed through, "/" and the entry's host name, into out (size bytes). LISTED_FOUND, or
// LISTED_UNREACHABLE with errno ENAMETOOLONG when the path and its NUL exceed size.
ListedStatus path_listed(const char* dos_path, char* out, size_t size);
// As open_listed, for the entry's status (links followed): with LISTED_FOUND, *error is 0
// and *st filled, or *error is the errno of the stat that failed.
ListedStatus stat_listed(const char* dos_path, struct stat* st, int* error);

}  // namespace host
