// dircache.cc - kept directories: their names, stamps and descriptors.
//
// At most KEPT_MAX directories are kept, in fixed slots; the one used longest ago gives
// way. Each slot keeps its name buffers when it is reused, so a walk allocates only while
// its directories grow.
#include "platform/dircache.h"

#include <dirent.h>
#include <limits.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "platform/mounts.h"

namespace dosview {
namespace {

struct Kept {
  char dir[PATH_MAX];
  size_t dir_length;
  DirStamp stamp;
  uint64_t last_use;
  NameList names;
  int fd;                  // the descriptor a listing read it through, or -1
  int drive;               // the drive of that listing
  bool has_parent_stamp;   // parent_stamp: the parent's stamp when fd was opened
  DirStamp parent_stamp;
};

// Enough for every directory on the path of the deepest walk a DOS path allows.
constexpr size_t KEPT_MAX = 40;
Kept kept[KEPT_MAX];
size_t kept_count = 0;
size_t last_found = 0;   // a resolution asks about one directory several times in a row
uint64_t use_clock = 0;

constexpr int64_t TRUST_AFTER_NS = 1000000000;

int64_t (*now_source)() = nullptr;

void (*drop_other)(int) = nullptr;  // lets the directory search's descriptors go

NameList fresh;          // names read but not kept
NameScratch scratch;     // naming's working tables

// Kept paths share long prefixes; comparing their ends first tells them apart at once.
bool same_path(const Kept& k, const char* dir, size_t n) {
  if (n != k.dir_length) return false;
  if (n >= 8) {
    uint64_t x, y;
    memcpy(&x, k.dir + n - 8, 8);
    memcpy(&y, dir + n - 8, 8);
    if (x != y) return false;
  }
  return memcmp(k.dir, dir, n) == 0;
}

// The kept slot of dir, or null; the last answer is tried first.
Kept* find_kept(const char* dir) {
  size_t n = strlen(dir);
  if (last_found < kept_count && same_path(kept[last_found], dir, n)) return &kept[last_found];
  for (size_t i = 0; i < kept_count; ++i)
    if (same_path(kept[i], dir, n)) {
      last_found = i;
      return &kept[i];
    }
  return nullptr;
}

void release_fd(Kept* k) {
  if (k->fd >= 0) close(k->fd);
  k->fd = -1;
  k->has_parent_stamp = false;
}

bool old_enough(const DirStamp& stamp, int64_t read_start_ns) {
  return stamp.mtime_ns < read_start_ns - TRUST_AFTER_NS && stamp.ctime_ns < read_start_ns - TRUST_AFTER_NS;
}

// The slot for dir: its own, a free one, or the one used longest ago.
Kept* slot_for(const char* dir) {
  if (Kept* k = find_kept(dir)) return k;
  if (kept_count < KEPT_MAX) {
    Kept* k = &kept[kept_count++];
    k->fd = -1;
    k->has_parent_stamp = false;
    return k;
  }
  Kept* slot = &kept[0];
  for (size_t i = 1; i < kept_count; ++i)
    if (kept[i].last_use < slot->last_use) slot = &kept[i];
  return slot;
}

// Keeps names for dir in a slot; null when dir does not fit a slot (it is not kept then).
Kept* fill_slot(const char* dir, const DirStamp& stamp, NameList* names) {
  size_t n = strlen(dir);
  if (n >= PATH_MAX) return nullptr;
  Kept* slot = slot_for(dir);
  release_fd(slot);
  slot->drive = 0;
  memcpy(slot->dir, dir, n + 1);
  slot->dir_length = n;
  slot->stamp = stamp;
  slot->last_use = ++use_clock;
  swap_names(&slot->names, names);  // the caller's list gets the old buffers to reuse
  return slot;
}

}  // namespace

DirStamp stamp_of(const struct stat& st) {
  return DirStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                  static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                  static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

bool same_stamp(const DirStamp& a, const DirStamp& b) {
  return a.dev == b.dev && a.ino == b.ino && a.mtime_ns == b.mtime_ns && a.ctime_ns == b.ctime_ns;
}

int stamp_dir(const char* path, DirStamp* stamp) {
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
  *stamp = stamp_of(st);
  return 0;
}

int64_t now_ns() {
  if (now_source != nullptr) return now_source();
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void set_now_source(int64_t (*now)()) { now_source = now; }

const NameList* read_names(const char* dir) {
  int64_t start = now_ns();
  DIR* d = opendir(dir);
  if (d == nullptr) return nullptr;
  struct stat st;
  if (fstat(dirfd(d), &st) != 0) {
    closedir(d);
    return nullptr;
  }
  clear_names(&fresh);
  while (struct dirent* e = readdir(d)) {
    const char* name = e->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    if (add_host_name(&fresh, name, strlen(name)) != 0) {
      closedir(d);
      return nullptr;
    }
  }
  closedir(d);
  if (name_entries(&fresh, &scratch) != 0) return nullptr;
  const DirStamp stamp = stamp_of(st);
  if (old_enough(stamp, start)) {
    if (Kept* slot = fill_slot(dir, stamp, &fresh)) return &slot->names;
  }
  return &fresh;
}

void remember_listing(const char* dir, int drive, const DirStamp& stamp, int64_t read_start_ns, int fd,
                      const DirStamp* parent_stamp, NameList* names) {
  Kept* slot = old_enough(stamp, read_start_ns) ? fill_slot(dir, stamp, names) : nullptr;
  if (slot == nullptr || !mounts_known()) {
    close(fd);  // without the mount table a descriptor cannot be checked later
    return;
  }
  slot->fd = fd;
  slot->drive = drive;
  if (parent_stamp != nullptr && old_enough(*parent_stamp, read_start_ns)) {
    slot->has_parent_stamp = true;
    slot->parent_stamp = *parent_stamp;
  }
}

int kept_lookup(const char* dir, const DirStamp& stamp, const char* dos_name, size_t length, const char** host) {
  Kept* k = find_kept(dir);
  if (k == nullptr || !same_stamp(k->stamp, stamp)) return -1;
  k->last_use = ++use_clock;
  long i = find_dos_name(&k->names, dos_name, length);
  if (i < 0) return 0;
  *host = host_name_at(&k->names, static_cast<size_t>(i));
  return 1;
}

int kept_fd(const char* dir, const DirStamp& stamp) {
  const Kept* k = find_kept(dir);
  return k != nullptr && k->fd >= 0 && same_stamp(k->stamp, stamp) ? k->fd : -1;
}

int kept_child_stamp(const char* dir, const DirStamp& parent_stamp, DirStamp* stamp) {
  const Kept* k = find_kept(dir);
  if (k == nullptr || k->fd < 0 || !k->has_parent_stamp || !same_stamp(k->parent_stamp, parent_stamp)) return -1;
  struct stat st;
  if (fstat(k->fd, &st) != 0) return -1;
  *stamp = stamp_of(st);
  return 0;
}

void drop_descriptors(int drive) {
  for (size_t i = 0; i < kept_count; ++i)
    if (drive < 0 || kept[i].drive == drive) release_fd(&kept[i]);
  if (drop_other != nullptr) drop_other(drive);
}

void set_other_descriptors(void (*drop)(int drive)) { drop_other = drop; }

void check_mounts() {
  if (mounts_changed()) drop_descriptors(-1);
}

void forget_names() {
  drop_descriptors(-1);
  kept_count = 0;
}

}  // namespace dosview
