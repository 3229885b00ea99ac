// readahead.cc - a few threads that read the walk's queued subfolders ahead of it.
//
// The table holds one slot per walk level, from the first level to the deepest one listed;
// a thread takes the next name of the deepest slot that has one left (the walk goes there
// first), and a duplicate of that slot's descriptor, both under the lock; it opens and reads
// the folder without the lock. The walk moves the slots on as it reaches their folders, so
// a folder already listed is not read again.
//
// A thread never leaves the file system of the folder it reads below: each folder is
// opened by openat2 with RESOLVE_NO_XDEV, which refuses a mount point at the crossing,
// before anything of the file system mounted there is asked (a hung network or FUSE mount
// never sees the request), and as a path-only descriptor first, which sets off no
// automount. A kernel without openat2 gets no read-ahead.
#include "platform/host/readahead.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <string.h>
#include <unistd.h>

#include "platform/dosview/clib.h"
#include "platform/dosview/helpers.h"

namespace dosview {
namespace {

struct Slot {
  int fd;          // the level's descriptor, borrowed; -1: nothing to read ahead
  size_t count;    // names held
  size_t next;     // index of the next name to read ahead
  size_t at;       // where that name begins in names
  char names[READAHEAD_NAMES_BYTES];
};

// A thread's listing buffer, one per level it reads down.
constexpr size_t LISTING_BYTES = 8192;
// Below each queued name, the folders of this many more levels are read too, at most
// FOLDERS_PER_NAME in all.
constexpr int LOOK_DEEPER = 4;
constexpr int FOLDERS_PER_NAME = 256;
constexpr size_t THREAD_STACK = (LOOK_DEEPER + 1) * LISTING_BYTES + 128 * 1024;

pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t work = PTHREAD_COND_INITIALIZER;     // a slot got names, or the threads stop
pthread_cond_t settled = PTHREAD_COND_INITIALIZER;  // a thread finished a folder
Slot slots[READAHEAD_LEVELS];
size_t slot_count = 0;   // slots in use, from level 0 on
bool stop = false;
int busy = 0;            // threads reading a folder now
pthread_t threads[READAHEAD_THREADS_MAX];
int thread_count = 0;
bool started = false;

// A listing this slow may have waited for the disk; after a listing that did, this many
// more are read ahead for, and the count starts again at every slow one.
constexpr int64_t SLOW_LISTING_NS = 50000;
constexpr int COLD_LISTINGS = 64;
int cold_left = 0;          // of the program's own flow only
long last_inblock = -1;
#ifndef TREEHAUL_READAHEAD_ALWAYS
#define TREEHAUL_READAHEAD_ALWAYS 0
#endif
bool always = TREEHAUL_READAHEAD_ALWAYS;  // for tests; a ThreadSanitizer build starts with it on

bool stopping() { return __atomic_load_n(&stop, __ATOMIC_RELAXED) || helpers_ending(); }

// Set when the kernel has no openat2: nothing is read ahead then.
bool no_openat2 = false;

// The folder name below fd, open for listing, when it is on fd's own mount and no link;
// else -1. The crossing into a mount is refused before the mounted file system is asked.
int open_on_same_mount(int fd, const char* name) {
  struct open_how how = {};
  how.flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
  how.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH;
  const int path = static_cast<int>(syscall(SYS_openat2, fd, name, &how, sizeof how));
  if (path < 0) {
    if (errno == ENOSYS) __atomic_store_n(&no_openat2, true, __ATOMIC_RELAXED);
    return -1;
  }
  const int sub = openat(path, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  close(path);
  return sub;
}

// The deepest slot with a name left; slot_count when there is none. With the lock held.
size_t deepest_with_work() {
  for (size_t d = slot_count; d-- > 0;)
    if (slots[d].fd >= 0 && slots[d].next < slots[d].count) return d;
  return slot_count;
}

// Reads the folder name below fd to its end and, below it, the folders its listing shows
// (to depth more levels, at most *budget folders in all): the walk queues those next.
void read_folder(int fd, const char* name, int depth, int* budget, char (*buffers)[LISTING_BYTES]) {
  if (*budget <= 0) return;
  --*budget;
  const int sub = open_on_same_mount(fd, name);
  if (sub < 0) return;
  char* buffer = buffers[0];
  for (;;) {
    const ssize_t got = stopping() ? 0 : getdents64(sub, buffer, LISTING_BYTES);
    if (got <= 0) break;
    for (ssize_t at = 0; depth > 0 && at < got;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += e->d_reclen;
      const char* n = e->d_name;
      if (e->d_type != DT_DIR || is_dot_name(n)) continue;
      read_folder(sub, n, depth - 1, budget, buffers + 1);
    }
  }
  close(sub);
}

extern "C" void* read_ahead_main(void*) {
  alignas(8) char buffers[LOOK_DEEPER + 1][LISTING_BYTES];
  char name[256];
  pthread_mutex_lock(&lock);
  while (!stopping()) {
    const size_t d = deepest_with_work();
    if (d == slot_count) {
      pthread_cond_wait(&work, &lock);
      continue;
    }
    Slot& slot = slots[d];
    const char* text = slot.names + slot.at;
    const size_t length = strlen(text);
    slot.at += length + 1;
    ++slot.next;
    int fd = length < sizeof name ? fcntl(slot.fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (fd < 0) continue;
    memcpy(name, text, length + 1);
    ++busy;
    pthread_mutex_unlock(&lock);
    int budget = FOLDERS_PER_NAME;
    read_folder(fd, name, LOOK_DEEPER, &budget, buffers);
    close(fd);
    pthread_mutex_lock(&lock);
    --busy;
    pthread_cond_broadcast(&settled);
  }
  pthread_mutex_unlock(&lock);
  return nullptr;
}

// The threads, started once: as many as the program has processors, at most
// READAHEAD_THREADS_MAX; each holds every signal.
void start_threads() {
  started = true;
  cpu_set_t cpus;
  int wanted = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
  if (wanted > READAHEAD_THREADS_MAX) wanted = READAHEAD_THREADS_MAX;
  if (wanted < 1) wanted = 1;
  sigset_t saved;
  signals_block_all(&saved);
  pthread_attr_t attr;
  const bool have_attr = pthread_attr_init(&attr) == 0;
  if (have_attr) pthread_attr_setstacksize(&attr, THREAD_STACK);
  for (int i = 0; i < wanted; ++i) {
    if (pthread_create(&threads[thread_count], have_attr ? &attr : nullptr, read_ahead_main, nullptr) != 0) break;
    ++thread_count;
  }
  if (have_attr) pthread_attr_destroy(&attr);
  signals_restore(&saved);
}

// Drops the slots from depth on. With the lock held.
void drop_from(size_t depth) {
  if (depth < slot_count) slot_count = depth;
}

}  // namespace

bool readahead_wanted(int64_t elapsed_ns) {
  if (always) return true;
  if (elapsed_ns < SLOW_LISTING_NS) {
    if (cold_left > 0) --cold_left;
    return cold_left > 0;
  }
  struct rusage usage;
  if (getrusage(RUSAGE_THREAD, &usage) != 0) return cold_left > 0;
  const bool read_disk = last_inblock >= 0 && usage.ru_inblock > last_inblock;
  last_inblock = usage.ru_inblock;
  if (read_disk || cold_left > 0) cold_left = COLD_LISTINGS;
  return cold_left > 0;
}

void readahead_level(size_t depth, int fd, const char* names, size_t size) {
  if (depth >= READAHEAD_LEVELS || fd < 0 || helpers_ending() || __atomic_load_n(&no_openat2, __ATOMIC_RELAXED))
    return;
  pthread_mutex_lock(&lock);
  for (size_t d = slot_count; d < depth; ++d) slots[d].fd = -1;  // levels the walk did not note
  slot_count = depth + 1;
  Slot& slot = slots[depth];
  slot.fd = fd;
  slot.count = 0;
  slot.next = 0;
  slot.at = 0;
  size_t used = 0;
  for (size_t at = 0; at < size;) {
    const size_t length = strnlen(names + at, size - at);
    if (at + length >= size || used + length + 1 > sizeof slot.names) break;
    memcpy(slot.names + used, names + at, length + 1);
    used += length + 1;
    ++slot.count;
    at += length + 1;
  }
  const bool any = slot.count > 0;
  if (any) pthread_cond_broadcast(&work);
  pthread_mutex_unlock(&lock);
  if (any && !started) start_threads();
}

// slot_count is written on the program's flow only, so that flow may read it without the
// lock: a walk with nothing read ahead never takes it.
void readahead_reached(size_t depth, size_t index) {
  if (slot_count == 0) return;
  pthread_mutex_lock(&lock);
  drop_from(depth + 1);
  if (depth < slot_count) {
    Slot& slot = slots[depth];
    while (slot.next < slot.count && slot.next <= index) {
      slot.at += strlen(slot.names + slot.at) + 1;
      ++slot.next;
    }
  }
  pthread_mutex_unlock(&lock);
}

void readahead_leave(size_t depth) {
  if (depth >= slot_count) return;
  pthread_mutex_lock(&lock);
  drop_from(depth);
  pthread_mutex_unlock(&lock);
}

void readahead_set_always(bool on) { always = on; }

void readahead_settle() {
  pthread_mutex_lock(&lock);
  while (thread_count > 0 && !stopping() && (busy > 0 || deepest_with_work() != slot_count))
    pthread_cond_wait(&settled, &lock);
  pthread_mutex_unlock(&lock);
}

void readahead_stop() {
  if (!started) return;
  pthread_mutex_lock(&lock);
  __atomic_store_n(&stop, true, __ATOMIC_RELAXED);
  slot_count = 0;
  pthread_cond_broadcast(&work);
  pthread_mutex_unlock(&lock);
  for (int i = 0; i < thread_count; ++i) pthread_join(threads[i], nullptr);
  thread_count = 0;
  started = false;
  __atomic_store_n(&stop, false, __ATOMIC_RELAXED);
}

}  // namespace dosview
