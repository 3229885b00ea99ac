// walk.cc - the walk's stack of listings and how its folders are reached from descriptors.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dosview/clib.h"
#include "platform/dosview/dircache.h"
#include "platform/dosview/dostext.h"
#include "platform/dosview/heldfds.h"
#include "platform/dosview/mounts.h"
#include "platform/host/readahead.h"
#include "platform/host/walk.h"

namespace host {

// Holds the stack of folders a search is inside, each with its descriptor and the names it listed,
// and finds the way back to them once descriptors are closed. A level is filled through
// set_host_dir, add_host and add_subdir; unsearched_subdir then picks an entry, and open_reached
// opens it relative to its parent's descriptor. Descriptors may be closed in between, because
// reopen_level rebuilds the chain from the kept names and checks it against the kept stamps. The
// stack is global state, used here without a lock.
Level levels[LEVELS_MAX];
size_t level_count = 0;
uint64_t level_serial = 0;

void leave_levels(size_t keep) {
  host::readahead_leave(keep);
  for (size_t i = keep; i < level_count; ++i) {
    if (levels[i].fd >= 0) close(levels[i].fd);
    levels[i].fd = -1;
  }
  // A keep above the current count must not raise it, or levels never filled would count as
  // listed.
  if (keep < level_count) level_count = keep;
}

uint32_t add_host(char** text, size_t* size, size_t* cap, const char* host) {
  size_t length = strlen(host);
  // Keeps every offset below NO_HOST, so a real place is never mistaken for none. Offsets, unlike
  // pointers, stay right when the buffer moves as it grows: into an empty buffer "abc" goes at 0
  // and the next name at 4.
  if (*size >= NO_HOST - length - 1) return NO_HOST;
  if (!reserve_array(text, cap, *size + length + 1)) return NO_HOST;
  const uint32_t at = static_cast<uint32_t>(*size);
  memcpy(*text + at, host, length + 1);
  *size += length + 1;
  return at;
}

bool add_subdir(Level* level, const char* dos, uint32_t host_at) {
  if (!reserve_array(&level->subdirs, &level->subdir_cap, level->subdir_count + 1)) return false;
  Subdir* sub = &level->subdirs[level->subdir_count++];
  // Copies the whole array, so dos must point to at least 13 readable bytes, however short the
  // name.
  memcpy(sub->dos, dos, sizeof sub->dos);
  sub->searched = false;
  sub->host_at = host_at;
  return true;
}

Subdir* unsearched_subdir(Level* level, const char* name, size_t length) {
  for (size_t n = 0; n < level->subdir_count; ++n) {
    // The cursor may equal the count after the last entry was taken; the remainder wraps it to 0.
    // With 3 entries and cursor 2 the order is 2, 0, 1. An empty level never gets here, so nothing
    // is divided by zero.
    size_t i = (level->cursor + n) % level->subdir_count;
    Subdir* sub = &level->subdirs[i];
    // The test for the NUL keeps "AB" from matching "ABC". The entry is not marked searched here;
    // that is left to the caller.
    if (!sub->searched && strncmp(sub->dos, name, length) == 0 && sub->dos[length] == '\0') {
      level->cursor = i + 1;
      return sub;
    }
  }
  return nullptr;
}

bool names_dos_folder(const char* dos_dir, size_t dos_length, const char* dir, size_t length) {
  if (length != dos_length) return false;
  for (size_t i = 0; i < length; ++i) {
    const char a = dir[i], b = dos_dir[i];
    if (dos_upper(a) != b && !(dos_is_separator(a) && dos_is_separator(b))) return false;
  }
  return true;
}

bool names_level(const Level& level, const char* dir, size_t length) {
  return names_dos_folder(level.dos_dir, level.dos_length, dir, length);
}

const Level* level_named(const char* dir, size_t length) {
  // Counts down without the unsigned index passing below zero; the deepest level wins if two
  // match.
  for (size_t i = level_count; i-- > 0;)
    if (names_level(levels[i], dir, length)) return &levels[i];
  return nullptr;
}

void let_go_of_levels(int drive) {
  host::readahead_leave(0);  // the read-ahead lets go of its folders too, once
  for (size_t i = 0; i < level_count; ++i)
    if ((drive < 0 || levels[i].drive == drive) && levels[i].fd >= 0) {
      close(levels[i].fd);
      // The level stays on the stack with its names and stamp, which reopen_level needs.
      levels[i].fd = -1;
    }
}

int reopen_level(size_t i) {
  Level* level = &levels[i];
  if (level->fd >= 0) return level->fd;
  int fd;
  if (i == 0) {
    fd = open(level->host_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } else {
    // Climbs to the nearest level still open, or to the first. With only level 1 open, asking for
    // level 3 opens 2 from 1, then 3 from 2, and both stay open.
    int parent = reopen_level(i - 1);
    if (parent < 0) return -1;
    fd = openat(parent, levels[i - 1].host_names + level->host_at, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_dev) != level->stamp.dev ||
      static_cast<uint64_t>(st.st_ino) != level->stamp.ino) {
    close(fd);
    // Set after close, which could overwrite errno.
    errno = ESTALE;
    return -1;
  }
  level->fd = fd;
  return fd;
}

bool set_host_dir(Level* level, const char* parent, const char* name) {
  // Room for one separator and the NUL.
  size_t need = strlen(parent) + strlen(name) + 2;
  if (!reserve_array(&level->host_dir, &level->host_cap, need)) return false;
  size_t length = 0;
  level->host_dir[0] = '\0';
  return dos_append(level->host_dir, level->host_cap, &length, parent) &&
         (name[0] == '\0' || dos_join(level->host_dir, level->host_cap, &length, name, '/'));
}

int open_reached(size_t index, const Subdir* entry, Opened* o) {
  const Level* parent = &levels[index];
  const char* host = parent->host_names + entry->host_at;
  o->start = dosview::now_ns();
  o->drive = parent->drive;
  o->at_root = false;
  if (!host_path_join(o->host_dir, sizeof o->host_dir, parent->host_dir, host)) return -2;
  // A parent that cannot be reached as the folder listed ends this part of the walk.
  int parent_fd = reopen_level(index);
  if (parent_fd < 0) return -2;
  o->fd = openat(parent_fd, host, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (o->fd < 0 && (errno == EMFILE || errno == ENFILE)) {
    // Out of descriptors: all kept ones go, and the parent's alone comes back.
    dosview::drop_descriptors(-1);
    parent_fd = reopen_level(index);
    if (parent_fd >= 0) o->fd = openat(parent_fd, host, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  // If the parent could not be reopened, errno is the one reopen_level left.
  if (o->fd < 0) return errno == ENOENT ? -1 : -2;
  if (fstat(o->fd, &o->st) != 0) {
    close(o->fd);
    return -2;
  }
  if (static_cast<uint64_t>(o->st.st_dev) != parent->stamp.dev) {
    // Mounted on since its parent was listed: a kernel file system's tables are not walked,
    // and the mount table is read again for the listings to come.
    dosview::check_mounts();
    if (dosview::is_on_kernel_fs(o->fd)) {
      close(o->fd);
      return -1;
    }
  }
  // The kept names of the parent say whether its entry still names this directory later.
  o->parent_stamp = dosview::held_fd(parent->host_dir, parent->stamp) >= 0 ? &parent->stamp : nullptr;
  // From here the caller owns o->fd; parent_stamp points into the stack, so it holds only while
  // that level keeps this listing.
  return 0;
}

}  // namespace host
