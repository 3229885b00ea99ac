// destination.cc - the destination folder, held for the run.
//
// The destination is a folder, not a text: once it is settled, its folder is opened (an
// O_PATH descriptor, its device and inode noted) and every copy's target folder is that
// descriptor, whatever is renamed, swapped or linked in its place later. A folder that is
// gone since (removed) takes no copy: the copy fails as for a path that is not found. The
// folder is let go only when the user may change the disk of its drive, and is found again
// by its text at its next use: a new disk is a new folder. A destination that does not
// exist yet is looked for by its text at every use, with the reasons of a resolution,
// until it exists.
//
// A file lies in the destination when the folder its listing read is this folder itself
// (same device and inode), by whatever drive or text either was named.
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "platform/dosview/dircache.h"
#include "platform/dosview/dostext.h"
#include "platform/dosview/heldfds.h"
#include "platform/dosview/resolve.h"
#include "platform/host/destination.h"
#include "platform/host/walk.h"
#include "platform/os.h"

namespace host {
namespace {

// The settled destination: its text, and its folder while held.
struct Destination {
  bool settled;
  char text[PATH_MAX];  // as settled: ends in a separator
  int drive;            // 1 for A:
  int fd;               // the folder, O_PATH; -1 while not held
  uint64_t dev;
  uint64_t ino;
};
Destination dest = {false, {}, 0, -1, 0, 0};

// Looks for the folder by its text and holds it when it is there. RESOLVE_OK, or why
// there is no folder (a last name that names nothing counts as a path not found).
int find_by_text() {
  static dosview::Resolved where;  // two host paths: kept off the stack
  dosview::resolve(dest.text, &where);
  dest.drive = where.drive;
  if (where.status != dosview::RESOLVE_OK)
    return where.status == dosview::RESOLVE_NOT_FOUND ? dosview::RESOLVE_PATH_NOT_FOUND : where.status;
  dosview::pin_target(where.host_path);
  const int fd = open(where.host_path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    if (fd >= 0) close(fd);
    return dosview::RESOLVE_PATH_NOT_FOUND;
  }
  dest.fd = fd;
  dest.dev = static_cast<uint64_t>(st.st_dev);
  dest.ino = static_cast<uint64_t>(st.st_ino);
  return dosview::RESOLVE_OK;
}

// The held folder, found again by its text when it is not held. RESOLVE_OK, or why not.
int held_folder() {
  if (!dest.settled) return dosview::RESOLVE_PATH_NOT_FOUND;
  return dest.fd >= 0 ? dosview::RESOLVE_OK : find_by_text();
}

// At a disk change of its drive the folder is let go; any other letting go of descriptors
// (all drives, when descriptors run out) keeps it: the copies need it.
void let_go(int drive) {
  if (dest.fd < 0 || drive != dest.drive) return;
  close(dest.fd);
  dest.fd = -1;
}

}  // namespace

bool destination_target(const char* dos_dir, int* fd, int* status, struct stat* st) {
  if (!dest.settled || !dos_same_ignoring_case(dos_dir, dest.text)) return false;
  *fd = -1;
  *status = held_folder();
  if (*status != dosview::RESOLVE_OK) return true;
  if (fstat(dest.fd, st) != 0 || st->st_nlink == 0) {
    *status = dosview::RESOLVE_PATH_NOT_FOUND;  // removed since it was opened
    return true;
  }
  *fd = dest.fd;
  return true;
}

}  // namespace host

void os_hold_destination(const char* dos_dir) {
  using host::dest;
  if (dest.fd >= 0) close(dest.fd);
  dest.fd = -1;
  dest.settled = false;
  const size_t length = strlen(dos_dir);
  if (length >= sizeof dest.text) return;  // longer than any destination taken
  memcpy(dest.text, dos_dir, length + 1);
  dest.settled = true;
  dosview::add_other_descriptors(host::let_go);
  host::find_by_text();
}

int os_in_destination(const char* source_dir) {
  using host::dest;
  if (host::held_folder() != dosview::RESOLVE_OK) return 0;
  const host::Level* level = host::level_named(source_dir, strlen(source_dir));
  if (level != nullptr) return level->stamp.dev == dest.dev && level->stamp.ino == dest.ino ? 1 : 0;
  // A folder no listing on the walk's stack read: the one its text names.
  static dosview::Resolved where;
  dosview::resolve(source_dir, &where);
  struct stat st;
  return where.status == dosview::RESOLVE_OK && stat(where.host_path, &st) == 0 &&
                 static_cast<uint64_t>(st.st_dev) == dest.dev && static_cast<uint64_t>(st.st_ino) == dest.ino
             ? 1
             : 0;
}
