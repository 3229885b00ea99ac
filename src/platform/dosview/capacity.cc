// capacity.cc - free space and capacity: the figures and the arithmetic both programs use
// (the os_ calls on them are host/disk.cc's).
//
// A capacity drive's used figure is walked once and then known; usedreport.cc passes it to and
// from the interpreters treehaul starts.
#include "platform/dosview/capacity.h"

#include <limits.h>
#include <stdint.h>
#include <string.h>
#include <sys/statvfs.h>

#include "platform/dosview/dircache.h"
#include "platform/dosview/drives.h"
#include "platform/dosview/usedcount.h"

namespace dosview {
namespace {

// The used figure of a capacity drive, with the root directory it was walked under.
struct UsedFigure {
  bool known;
  uint64_t bytes;
  uint64_t root_dev;
  uint64_t root_ino;
};
UsedFigure used[27];

// Whether u holds the figure walked under the root directory with the stamp root: known,
// and the same directory (not another disk put in since).
bool known_for(const UsedFigure& u, const DirStamp& root) {
  return u.known && u.root_dev == root.dev && u.root_ino == root.ino;
}

void forget_every_figure() { forget_used(-1); }

// Before a figure is known or counted: a new drive map forgets it.
void note_known() { on_map_reload(forget_every_figure); }

// The used figure of a capacity drive whose root has the stamp root: the known one while
// the root is the same directory, else walked afresh.
// A count already started for it is waited for (and helped); without one the caller counts.
uint64_t used_figure(int number, const DirStamp& root) {
  UsedFigure& u = used[number];
  if (known_for(u, root)) return u.bytes;
  note_known();
  if (!used_count_is(number, root.dev, root.ino)) used_count_start(number, drive(number).root, root.dev, root.ino, 0);
  uint64_t bytes = 0;
  used_count_wait(UINT64_MAX, &bytes);
  used_count_stop();
  u = UsedFigure{true, bytes, root.dev, root.ino};
  return bytes;
}

// The room a capacity leaves when taken bytes are in use.
uint64_t room_left(const Drive& d, uint64_t taken) { return taken >= d.capacity ? 0 : d.capacity - taken; }

}  // namespace

// Free bytes of a drive into *avail and, when total is not null, the size of its medium
// (the capacity when that is smaller) into *total, from one look at the file system.
int read_space(int number, uint64_t* avail, uint64_t* total) {
  const Drive& d = drive(number);
  DirStamp stamp;
  if (!d.mapped || stamp_dir(d.root, &stamp) != 0) return -1;
  struct statvfs fs;
  if (statvfs(d.root, &fs) != 0) return -1;
  uint64_t free = static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_frsize);
  if (d.has_capacity) {
    uint64_t room = room_left(d, used_figure(number, stamp));
    if (room < free) free = room;
  }
  *avail = free;
  if (total != nullptr) {
    *total = static_cast<uint64_t>(fs.f_blocks) * static_cast<uint64_t>(fs.f_frsize);
    if (d.has_capacity && d.capacity < *total) *total = d.capacity;
  }
  return 0;
}

int free_bytes(int number, uint64_t* out) { return read_space(number, out, nullptr); }

namespace {

// The file system of a drive's root into *fs, read afresh at every call, and with a capacity
// the root's stamp (its used figure is the one walked under it): 0, or -1 when the root is
// not a directory. Without a capacity one look does: "root/", which only a directory passes.
int root_space(const Drive& d, DirStamp* stamp, struct statvfs* fs) {
  if (d.has_capacity) return stamp_dir(d.root, stamp) == 0 && statvfs(d.root, fs) == 0 ? 0 : -1;
  char dir[PATH_MAX + 1];
  const size_t length = strlen(d.root);
  if (length + 1 >= sizeof dir) return stamp_dir(d.root, stamp) == 0 && statvfs(d.root, fs) == 0 ? 0 : -1;
  memcpy(dir, d.root, length);
  dir[length] = '/';
  dir[length + (length > 0 && d.root[length - 1] == '/' ? 0 : 1)] = '\0';
  return statvfs(dir, fs) == 0 ? 0 : -1;
}

}  // namespace

bool space_fits(int number, uint64_t size) {
  const Drive& d = drive(number);
  DirStamp stamp;
  struct statvfs fs;
  if (!d.mapped || root_space(d, &stamp, &fs) != 0) return size == 0;  // no room
  if (size > static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_frsize)) return false;
  if (!d.has_capacity) return true;
  if (size > d.capacity) return false;
  const UsedFigure& u = used[number];
  if (size > 0 && !known_for(u, stamp)) {
    prepare_used(number);
    // More than capacity - size counted so far already leaves less room than size.
    uint64_t counted = 0;
    if (used_count_wait(d.capacity - size, &counted) == 0) return false;
  }
  return size <= room_left(d, used_figure(number, stamp));
}

void prepare_used(int number) {
  const Drive& d = drive(number);
  DirStamp root;
  if (!d.has_capacity || stamp_dir(d.root, &root) != 0) return;
  const UsedFigure& u = used[number];
  if (known_for(u, root) || used_count_is(number, root.dev, root.ino)) return;
  note_known();
  used_count_start(number, d.root, root.dev, root.ino, used_count_helpers());
}

void forget_used(int number) {
  if (number < 0 || used_count_drive() == number) used_count_stop();
  for (int i = 1; i <= 26; ++i)
    if (number < 0 || i == number) used[i].known = false;
}

bool check_used_figure(int number) {
  const Drive& d = drive(number);
  UsedFigure& u = used[number];
  DirStamp root;
  if (!d.has_capacity) return false;
  if (u.known && (stamp_dir(d.root, &root) != 0 || !known_for(u, root)))
    u.known = false;  // another disk since it was walked
  return u.known;
}

bool known_used_figure(int number, uint64_t* bytes) {
  if (number < 1 || number > 26 || !drive(number).has_capacity || !used[number].known) return false;
  *bytes = used[number].bytes;
  return true;
}

void know_used_figure(int number, uint64_t bytes) {
  const Drive& d = drive(number);
  DirStamp root;
  if (!d.has_capacity || stamp_dir(d.root, &root) != 0) return;
  note_known();
  used[number] = UsedFigure{true, bytes, root.dev, root.ino};
}

void change_used_figure(int number, uint64_t written, uint64_t replaced) {
  UsedFigure& u = used[number];
  if (!u.known) return;
  uint64_t total = u.bytes > UINT64_MAX - written ? UINT64_MAX : u.bytes + written;
  u.bytes = total > replaced ? total - replaced : 0;
}

}  // namespace dosview
