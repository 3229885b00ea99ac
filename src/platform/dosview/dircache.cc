// dircache.cc - kept directories: their names and stamps (the descriptors held for them
// are heldfds.cc's, by slot number).
//
// Slots live in one table. The directories on the pinned paths (the latest listing's, the
// latest copy target's, and those kept for the whole run) never give way; of the others at
// most KEPT_LRU_MAX are kept, and the one used longest ago gives way to a new one. Each slot
// keeps its buffers when it is reused, so a walk allocates only while its directories grow.
#include "platform/dosview/dircache.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "platform/dosview/clib.h"
#include "platform/dosview/dostext.h"
#include "platform/dosview/heldfds.h"
#include "platform/dosview/mounts.h"

namespace dosview {
namespace {

struct Kept {
  char* dir;               // host path, malloc'ed
  size_t dir_length;
  size_t dir_cap;
  DirStamp stamp;          // the stamp when the names were read (or probed)
  bool complete;           // names holds every entry as read; else only probed ones
  bool trusted;            // complete, and read outside the trust window
  NameList names;
  bool has_parent_stamp;   // parent_stamp: the parent's stamp when its held descriptor was opened
  DirStamp parent_stamp;
};

// Pinned directories never give way, so the table grows with them; of the others at most
// KEPT_LRU_MAX are kept. A walk uses a few dozen slots.
constexpr size_t KEPT_LRU_MAX = 32;
constexpr size_t KEPT_FIRST_CAP = 64;
Kept* kept = nullptr;
size_t kept_count = 0;
size_t kept_cap = 0;

// What every new listing asks of every slot (is it that folder, is it on a pinned path, was
// it used longest ago) is answered from this table beside the slots, small and in one piece:
// each slot's path length, the path's last eight bytes as a word, and its last use.
struct SlotPath {
  size_t length;
  uint64_t tail;
  uint64_t last_use;
  bool for_run;   // on the way to a folder kept for the whole run
};
SlotPath* paths = nullptr;
size_t last_found = 0;   // a resolution asks about one directory several times in a row
uint64_t use_clock = 0;

// The two pinned paths; empty when none.
struct Pin {
  char path[PATH_MAX];
  size_t length;
};
Pin listing_pin;
Pin target_pin;

// The folders whose names stay what they were when the run began (malloc'ed host paths).
struct RunPin {
  char* path;
  size_t length;
};
RunPin* run_pins = nullptr;
size_t run_pin_count = 0;

constexpr int64_t TRUST_AFTER_NS = 1000000000;

// The most a list's buffers keep for reuse: a folder of 64 entries with 4 KiB of names, more
// than most folders hold; a larger one costs a few reallocations when it is read.
constexpr size_t KEEP_ENTRIES_MAX = 64;
constexpr size_t KEEP_TEXT_MAX = 4096;

int64_t (*now_source)() = nullptr;

NameList fresh;          // names read but not kept
NameList spare;          // a probed list being rebuilt
NameScratch scratch;     // naming's working tables

// The last eight bytes of the first n of text as a word (fewer, zero-extended, for a shorter
// text). Kept paths share long prefixes: their ends tell them apart at once.
[[gnu::always_inline]] inline uint64_t tail_of(const char* text, size_t n) {
  uint64_t tail = 0;
  if (n >= 8) {
    memcpy(&tail, text + n - 8, 8);
  } else {
    memcpy(&tail, text, n);
  }
  return tail;
}

[[gnu::always_inline]] inline bool same_path(size_t i, const char* dir, size_t n, uint64_t tail) {
  return paths[i].length == n && paths[i].tail == tail && memcmp(kept[i].dir, dir, n) == 0;
}

// The kept slot of dir, or null; the last answer is tried first.
Kept* find_kept(const char* dir) {
  const size_t n = strlen(dir);
  const uint64_t tail = tail_of(dir, n);
  if (last_found < kept_count && same_path(last_found, dir, n, tail)) return &kept[last_found];
  for (size_t i = 0; i < kept_count; ++i)
    if (same_path(i, dir, n, tail)) {
      last_found = i;
      return &kept[i];
    }
  return nullptr;
}

void touch(const Kept* k) { paths[k - kept].last_use = ++use_clock; }

// Whether what is kept is of the directory that stands there now (not another disk's).
bool same_folder(const Kept& k, const DirStamp& stamp) { return k.stamp.dev == stamp.dev && k.stamp.ino == stamp.ino; }

// Whether slot i's directory is the pinned path or lies on the way to it: the pin goes on
// with a separator after as many bytes (or ends there, or the directory is "/"), and its
// first bytes are the directory's.
[[gnu::always_inline]] inline bool on_path(size_t i, const char* pin, size_t pin_length) {
  const size_t n = paths[i].length;
  if (n > pin_length) return false;
  if (n == 0) return pin_length == 0 || pin[0] == '/';
  if (n < pin_length && pin[n] != '/' && pin[n - 1] != '/') return false;
  return tail_of(pin, n) == paths[i].tail && memcmp(pin, kept[i].dir, n) == 0;
}

[[gnu::always_inline]] inline bool pinned(size_t i) {
  return paths[i].for_run || on_path(i, listing_pin.path, listing_pin.length) ||
         (target_pin.length > 0 && on_path(i, target_pin.path, target_pin.length));
}

// Whether slot i's directory lies on the way to a folder kept for the whole run.
bool on_run_path(size_t i) {
  for (size_t p = 0; p < run_pin_count; ++p)
    if (on_path(i, run_pins[p].path, run_pins[p].length)) return true;
  return false;
}

// Makes room for more slots. false without memory.
bool grow_slots() {
  const size_t cap = grown_capacity(kept_cap, kept_cap + 1, KEPT_FIRST_CAP);
  if (!resize_array(&kept, cap)) return false;
  memset(kept + kept_cap, 0, (cap - kept_cap) * sizeof *kept);
  if (!resize_array(&paths, cap)) return false;
  kept_cap = cap;
  return true;
}

void set_pin(Pin* pin, const char* dir) {
  size_t n = strlen(dir);
  if (n >= PATH_MAX) n = 0;  // a path no slot holds pins nothing
  memcpy(pin->path, dir, n);
  pin->path[n] = '\0';
  pin->length = n;
}

// The number heldfds.cc holds slot k's descriptor under.
uint32_t slot_number(const Kept* k) { return static_cast<uint32_t>(k - kept); }

bool old_enough(const DirStamp& stamp, int64_t read_start_ns) {
  return stamp.mtime_ns < read_start_ns - TRUST_AFTER_NS && stamp.ctime_ns < read_start_ns - TRUST_AFTER_NS;
}

// The slot for dir: its own, a new one while unpinned slots are few, else the unpinned one
// used longest ago. Null when every slot is pinned.
Kept* slot_for(const char* dir) {
  if (Kept* k = find_kept(dir)) return k;
  size_t unpinned = 0;
  size_t oldest = SIZE_MAX;
  for (size_t i = 0; i < kept_count; ++i) {
    if (pinned(i)) continue;
    ++unpinned;
    if (oldest == SIZE_MAX || paths[i].last_use < paths[oldest].last_use) oldest = i;
  }
  if (unpinned >= KEPT_LRU_MAX && oldest != SIZE_MAX) return &kept[oldest];
  if (kept_count == kept_cap && !grow_slots()) return oldest != SIZE_MAX ? &kept[oldest] : nullptr;
  Kept* k = &kept[kept_count++];
  k->has_parent_stamp = false;
  return k;
}

// Takes a slot for dir with nothing in it yet; null when dir is not kept.
Kept* claim_slot(const char* dir, const DirStamp& stamp) {
  size_t n = strlen(dir);
  if (n >= PATH_MAX) return nullptr;
  Kept* slot = slot_for(dir);
  if (slot == nullptr) return nullptr;
  if (n + 1 > slot->dir_cap) {
    if (!resize_array(&slot->dir, n + 1)) return nullptr;
    slot->dir_cap = n + 1;
  }
  release_slot_fd(slot_number(slot));
  slot->has_parent_stamp = false;
  memcpy(slot->dir, dir, n + 1);
  slot->dir_length = n;
  const size_t i = static_cast<size_t>(slot - kept);
  paths[i] = SlotPath{n, tail_of(dir, n), ++use_clock, false};
  paths[i].for_run = on_run_path(i);
  slot->stamp = stamp;
  return slot;
}

// Keeps all names of dir in a slot; null when dir is not kept.
Kept* fill_slot(const char* dir, const DirStamp& stamp, bool trusted, NameList* names) {
  Kept* slot = claim_slot(dir, stamp);
  if (slot == nullptr) return nullptr;
  slot->complete = true;
  slot->trusted = trusted;
  swap_names(&slot->names, names);  // the caller's list gets the old buffers to reuse
  // Buffers that served a large directory are let go once they leave a slot, so the kept
  // lists of a long walk do not all grow to its largest listings.
  if (names->cap > KEEP_ENTRIES_MAX || names->text_cap > KEEP_TEXT_MAX) free_names(names);
  return slot;
}

// Whether dir/host exists, links not followed.
bool entry_exists(const Kept& k, const char* host) {
  char path[PATH_MAX];
  struct stat st;
  return host_path_join(path, sizeof path, k.dir, host) && lstat(path, &st) == 0;
}

// Drops entry i of a probed list.
void drop_probed(Kept* k, size_t i) {
  clear_names(&spare);
  for (size_t j = 0; j < k->names.count; ++j) {
    if (j == i) continue;
    const char* host = host_name_at(&k->names, j);
    if (add_named(&spare, host, strlen(host), k->names.dos[j].text) != 0) {
      clear_names(&k->names);  // without memory nothing probed is kept
      return;
    }
  }
  swap_names(&k->names, &spare);
}

// Where host stands in k's names, or -1.
long host_index(const Kept& k, const char* host) {
  for (size_t i = 0; i < k.names.count; ++i)
    if (strcmp(host_name_at(&k.names, i), host) == 0) return static_cast<long>(i);
  return -1;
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
  // Read by the read-ahead threads too: the tests' clock is set while they run.
  int64_t (*const source)() = __atomic_load_n(&now_source, __ATOMIC_RELAXED);
  if (source != nullptr) return source();
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void set_now_source(int64_t (*now)()) { __atomic_store_n(&now_source, now, __ATOMIC_RELAXED); }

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
    if (is_dot_name(name)) continue;
    if (add_host_name(&fresh, name, strlen(name)) != 0) {
      closedir(d);
      return nullptr;
    }
  }
  closedir(d);
  const DirStamp stamp = stamp_of(st);
  if (name_as_kept(dir, stamp, &fresh, &scratch) != 0) return nullptr;
  if (Kept* slot = fill_slot(dir, stamp, old_enough(stamp, start), &fresh)) return &slot->names;
  return &fresh;
}

int name_as_kept(const char* dir, const DirStamp& stamp, NameList* names, NameScratch* names_scratch) {
  const Kept* k = find_kept(dir);
  const NameList* before = k != nullptr && same_folder(*k, stamp) ? &k->names : nullptr;
  return name_entries_keeping(names, before, names_scratch);
}

void remember_listing(const char* dir, int drive, const DirStamp& stamp, int64_t read_start_ns, int fd,
                      const DirStamp* parent_stamp, NameList* names) {
  set_pin(&listing_pin, dir);
  const bool trusted = old_enough(stamp, read_start_ns);
  Kept* slot = fill_slot(dir, stamp, trusted, names);
  if (fd < 0) return;
  if (slot == nullptr || !trusted || !mounts_known()) {
    close(fd);  // without the mount table a descriptor cannot be checked later
    return;
  }
  hold_slot_fd(slot_number(slot), fd, drive);
  if (parent_stamp != nullptr && old_enough(*parent_stamp, read_start_ns)) {
    slot->has_parent_stamp = true;
    slot->parent_stamp = *parent_stamp;
  }
}

KeptAnswer kept_lookup(const char* dir, const DirStamp& stamp, const char* dos_name, size_t length,
                       const char** host) {
  Kept* k = find_kept(dir);
  if (k == nullptr || !same_folder(*k, stamp)) return KEPT_PROBE;
  touch(k);
  const bool unchanged = k->trusted && same_stamp(k->stamp, stamp);
  long i = find_dos_name(&k->names, dos_name, length);
  if (i >= 0) {
    const char* found = host_name_at(&k->names, static_cast<size_t>(i));
    // An entry keeps its name while it exists, whatever appeared beside it.
    if (unchanged || entry_exists(*k, found)) {
      *host = found;
      return KEPT_FOUND;
    }
    if (!k->complete) {
      drop_probed(k, static_cast<size_t>(i));
      return KEPT_PROBE;
    }
    return KEPT_READ;
  }
  if (!k->complete) return KEPT_PROBE;
  return unchanged ? KEPT_ABSENT : KEPT_READ;
}

KeptAnswer kept_name_of(const char* dir, const DirStamp& stamp, const char* host, char out[13]) {
  Kept* k = find_kept(dir);
  if (k == nullptr || !same_folder(*k, stamp)) return KEPT_PROBE;
  touch(k);
  long i = host_index(*k, host);
  if (i >= 0) {
    memcpy(out, k->names.dos[i].text, 12);
    out[12] = '\0';
    return KEPT_FOUND;
  }
  return k->complete ? KEPT_READ : KEPT_PROBE;
}

bool remember_probe(const char* dir, const DirStamp& stamp, const char* host, const char* dos) {
  Kept* k = find_kept(dir);
  if (k != nullptr && same_folder(*k, stamp)) {
    if (k->complete || host_index(*k, host) >= 0 || find_dos_name(&k->names, dos, strlen(dos)) >= 0) return false;
  } else {
    k = claim_slot(dir, stamp);
    if (k == nullptr) return true;  // not kept: what the probe found still holds now
    k->complete = false;
    k->trusted = false;
    clear_names(&k->names);
  }
  touch(k);
  if (add_named(&k->names, host, strlen(host), dos) != 0) clear_names(&k->names);
  return true;
}

void pin_target(const char* dir) { set_pin(&target_pin, dir); }

void pin_for_run(const char* dir) {
  const size_t n = strlen(dir);
  if (!resize_array(&run_pins, run_pin_count + 1)) return;
  char* path = static_cast<char*>(malloc(n + 1));
  if (path == nullptr) return;
  memcpy(path, dir, n + 1);
  run_pins[run_pin_count++] = RunPin{path, n};
  for (size_t i = 0; i < kept_count; ++i) paths[i].for_run = paths[i].for_run || on_run_path(i);
}

int held_fd(const char* dir, const DirStamp& stamp) {
  const Kept* k = find_kept(dir);
  const int fd = k != nullptr ? slot_fd(slot_number(k)) : -1;
  return fd >= 0 && same_stamp(k->stamp, stamp) ? fd : -1;
}

int held_child_stamp(const char* dir, const DirStamp& parent_stamp, DirStamp* stamp) {
  const Kept* k = find_kept(dir);
  const int fd = k != nullptr ? slot_fd(slot_number(k)) : -1;
  if (fd < 0 || !k->has_parent_stamp || !same_stamp(k->parent_stamp, parent_stamp)) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  *stamp = stamp_of(st);
  return 0;
}

void forget_names() {
  drop_descriptors(-1);
  kept_count = 0;
  set_pin(&listing_pin, "");
  set_pin(&target_pin, "");
  for (size_t p = 0; p < run_pin_count; ++p) free(run_pins[p].path);
  run_pin_count = 0;
}

}  // namespace dosview
