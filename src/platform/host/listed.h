// listed.h - the registry of listed entries: the listings open now, and what a DOS path
// names among their entries (platform-internal). Defined in listed.cc; the listings are
// read, added and removed by find.cc (os_find_first, os_find_next, os_find_close).
//
// A file offered from a listing is the entry that listing read: the copy and the size test
// reach it through the listing's own folder descriptor and its host name, never by turning
// its DOS path into a host path again.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>

#include "platform/host/walk.h"
#include "platform/os.h"

namespace host {

enum ListedStatus {
  LISTED_FOUND,        // an open listing shows the file
  LISTED_NONE,         // no open listing shows a file under that DOS path
  LISTED_UNREACHABLE,  // one does, but its folder can no longer be reached as the one listed
};

// For the listing (find.cc).

struct Item {
  char name[13];
  uint8_t attributes;
  bool link;           // listed as a link to a regular file
  uint16_t time;
  uint16_t date;
  uint32_t host_at;    // where its host name is in its level's host_names (a folder's) or
                       // file_names (a file's), or NO_HOST
  uint64_t size;
};

// One open search: its entries, taken one by one, and the level of the walk it was listed
// into (while that level's serial is still the one noted), which holds the folder's
// descriptor and the entries' host names. Open searches are chained, newest first.
struct FindState {
  Item* items;
  size_t count;
  size_t cap;
  size_t next;
  size_t level;        // SIZE_MAX: none (too deep for the stack, or its folder not kept)
  uint64_t serial;
  uint64_t id;         // tells this listing from every other listing of the run
  char dos_dir[OS_SPLIT_MAX + 1];  // its folder as the search named it, upper case
  size_t dos_length;   // SIZE_MAX: a text too long to be kept, which names nothing
  FindState* newer;
  FindState* older;
};

// Puts the new listing state first among the open ones and gives it an id no other listing
// of the run has.
void add_listing(FindState* state);
// Takes the listing state out of the open ones (it is not freed).
void remove_listing(FindState* state);

// What a DOS path names among the entries listed: a file an open listing shows, or a
// folder a level of the walk listed and the walk has not gone into yet.
struct Listed {
  size_t level;            // the level of the walk that holds the entry's folder
  const FindState* state;  // a file: the listing that shows it
  const Item* item;        //   and its entry there
  Subdir* subdir;          // a folder: its entry in the level's listing
};

// The one recogniser of listed entries, by the rule a listing names its folder with. A path
// that ends in a separator is a folder: the entry a level listed under its last name, in
// the level named by the text before it, while the walk has not gone into it. Any other is a
// file: the entry under its last name in the newest open listing of the folder before it.
// LISTED_FOUND; LISTED_NONE when no listing shows such an entry (the path is the user's
// to resolve); LISTED_UNREACHABLE (errno ESTALE) for a file a listing shows whose folder
// the walk no longer holds: it is never looked for again by its text.
ListedStatus recognise(const char* dos_path, Listed* out);

// For the copy's command, the host name and the file sizes.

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
