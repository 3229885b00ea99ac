// readahead.cc - a pool of threads that reads the walk's folders ahead of it.
//
// Work is a folder to read: a name below a descriptor the pool holds, and its place in the
// walk's order (the index of each folder on its path among its parent's subfolders, in
// DOS-name order), kept sorted so that a thread takes the nearest one after the folder the
// walk lists now. A thread reads the folder, names its entries as the walk would to learn
// its subfolders' order, queues them behind it and keeps the listing for the walk, with the
// stamp taken before the read. Each change of the queue wakes at most one idle thread.
//
// A thread never leaves the file system of the folder it reads below: each folder is
// opened by openat2 with RESOLVE_NO_XDEV, which refuses a mount point at the crossing,
// before anything of the file system mounted there is asked (a hung network or FUSE mount
// never sees the request), and as a path-only descriptor first, which sets off no
// automount. A kernel without openat2 gets no read-ahead.
#include "platform/host/readahead.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/dosview/clib.h"
#include "platform/dosview/dircache.h"
#include "platform/dosview/helpers.h"

namespace host {

using dosview::DosName;
using dosview::NameList;
using dosview::NameScratch;
using dosview::add_host_name;
using dosview::clear_names;
using dosview::free_names;
using dosview::free_scratch;
using dosview::helpers_ending;
using dosview::host_name_at;
using dosview::host_size_at;
using dosview::name_entries;
using dosview::now_ns;
using dosview::swap_names;

namespace {

// A folder's place in the walk's order; a path's prefix comes before it.
struct Key {
  uint16_t at[READAHEAD_LEVELS];
  uint8_t length;
};

int compare(const Key& a, const Key& b) {
  const size_t n = a.length < b.length ? a.length : b.length;
  for (size_t i = 0; i < n; ++i)
    if (a.at[i] != b.at[i]) return a.at[i] < b.at[i] ? -1 : 1;
  return a.length == b.length ? 0 : a.length < b.length ? -1 : 1;
}

uint16_t index_of(size_t i) { return i < UINT16_MAX ? static_cast<uint16_t>(i) : UINT16_MAX; }

// A folder's descriptor, held while subfolders of it wait to be read or are being read.
struct Node {
  int fd;    // -1: free
  int refs;
};

struct Work {
  Key key;
  int node;
  int beside;              // other reads in flight when this one began
  uint64_t generation;
  char name[NAME_MAX + 1];
};

// A listing a thread read, kept for the walk.
struct Kept {
  uint64_t dev, ino;
  int64_t mtime_ns, ctime_ns;
  int64_t read_start_ns;  // now_ns before the stamp was taken
  Key key;
  NameList list;
  unsigned char* types;
  size_t types_cap;
  size_t bytes;
  bool queued;            // its subfolders went to the pool
};

// The walk's own levels may always take a descriptor; threads leave it these.
constexpr int WALK_DESCRIPTORS = 8;
// A listing with more names than this is read to warm the caches but not kept.
constexpr size_t KEEP_NAMES_BYTES = 64 * 1024;
constexpr size_t THREAD_STACK = 64 * 1024;
// A read this slow that made the thread wait for the disk keeps the pool going for this many
// more reads; a run of quicker ones stops it queueing. On a disk not in memory many reads are
// quick all the same (their blocks came in with a neighbour's), so the run is a long one.
constexpr int64_t SLOW_LISTING_NS = 50000;
constexpr int COLD_READS = 1024;
// The walk's own listings: after one that waited for the disk, this many more are read ahead for.
constexpr int COLD_LISTINGS = 64;

pthread_mutex_t lock = PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP;  // spins a little before it sleeps: it is held briefly
pthread_cond_t work_ready = PTHREAD_COND_INITIALIZER;  // work (and room to keep it), or stop
pthread_cond_t settled = PTHREAD_COND_INITIALIZER;     // a thread finished a folder
Work* work = nullptr;               // READAHEAD_QUEUE slots, allocated when first needed
uint16_t order[READAHEAD_QUEUE];    // queued slots, the farthest in the walk's order first
size_t queued = 0;
uint16_t free_slots[READAHEAD_QUEUE];
size_t free_count = 0;
Node nodes[READAHEAD_DESCRIPTORS];
int nodes_free = READAHEAD_DESCRIPTORS;
Kept kept[READAHEAD_KEPT];
size_t kept_count = 0;
size_t kept_any = 0;                // kept_count, for a look without the lock
size_t kept_bytes = 0;
Key walk_at = {};                   // the folder the walk lists now
uint64_t walk_moves = 0;            // how often walk_at moved on
uint64_t room_made_at = UINT64_MAX; // walk_moves when make_room last looked
uint64_t generation = 1;            // a new walk, or the old one's descriptors let go
uint64_t taken = 0;
bool stop = false;
int busy = 0;                       // threads reading a folder now
int idle = 0;                       // threads waiting for work
int settle_waiters = 0;
pthread_t threads[READAHEAD_THREADS_SLOW_DISK];
int thread_count = 0;
bool starting = false;              // a thread is being started, its place taken
int threads_cpu = 1;                // threads while reads are quick
int64_t read_ns = 0;                // a running mean of the threads' reads
int pool_cold_left = 0;             // the threads' reads that keep the pool queueing
bool used = false;                  // of the program's own flow: work was ever given

// Of the program's own flow only.
int cold_left = 0;
long last_inblock = -1;
#ifndef TREEHAUL_READAHEAD_ALWAYS
#define TREEHAUL_READAHEAD_ALWAYS 0
#endif
bool always = TREEHAUL_READAHEAD_ALWAYS;  // for tests; a ThreadSanitizer build starts with it on

bool stopping() { return __atomic_load_n(&stop, __ATOMIC_RELAXED) || helpers_ending(); }
bool always_on() { return __atomic_load_n(&always, __ATOMIC_RELAXED); }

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

// With the lock held from here on.

bool room_to_keep() { return kept_count < READAHEAD_KEPT && kept_bytes < READAHEAD_KEPT_BYTES; }

int wanted_threads() { return read_ns >= READAHEAD_SLOW_READ_NS ? READAHEAD_THREADS_SLOW_DISK : threads_cpu; }

// A node holding fd (taken over) for refs subfolders; -1 when none is free (fd is closed).
int take_node(int fd, int refs, bool for_walk) {
  if (nodes_free <= (for_walk ? 0 : WALK_DESCRIPTORS)) {
    close(fd);
    return -1;
  }
  for (int i = 0; i < READAHEAD_DESCRIPTORS; ++i)
    if (nodes[i].fd < 0) {
      nodes[i].fd = fd;
      nodes[i].refs = refs;
      --nodes_free;
      return i;
    }
  close(fd);
  return -1;
}

void release_node(int i, int refs = 1) {
  nodes[i].refs -= refs;
  if (nodes[i].refs <= 0) {
    close(nodes[i].fd);
    nodes[i].fd = -1;
    ++nodes_free;
  }
}

void drop_slot(uint16_t slot) {
  release_node(work[slot].node);
  free_slots[free_count++] = slot;
}

// Queues the folder name below node at key; false when the walk has passed it or the queue
// is full of nearer work.
bool enqueue(const Key& key, int node, const char* name, size_t length) {
  if (length > NAME_MAX || compare(key, walk_at) <= 0) return false;
  if (queued == READAHEAD_QUEUE) {
    if (compare(key, work[order[0]].key) >= 0) return false;
    drop_slot(order[0]);
    memmove(order, order + 1, --queued * sizeof order[0]);
  }
  // order runs from the farthest to the nearest: the new one goes before the first nearer.
  size_t low = 0, high = queued;
  while (low < high) {
    const size_t mid = (low + high) / 2;
    if (compare(work[order[mid]].key, key) > 0) low = mid + 1;
    else high = mid;
  }
  const uint16_t slot = free_slots[--free_count];
  Work& w = work[slot];
  w.key = key;
  w.node = node;
  w.generation = generation;
  memcpy(w.name, name, length);
  w.name[length] = '\0';
  memmove(order + low + 1, order + low, (queued - low) * sizeof order[0]);
  order[low] = slot;
  ++queued;
  return true;
}

// Drops the work the walk has reached or passed.
void drop_passed() {
  while (queued > 0 && compare(work[order[queued - 1]].key, walk_at) <= 0) drop_slot(order[--queued]);
}

void forget_kept(size_t i, Kept* out) {
  *out = kept[i];
  kept_bytes -= kept[i].bytes;
  kept[i] = kept[--kept_count];
  memset(&kept[kept_count], 0, sizeof kept[kept_count]);
  __atomic_store_n(&kept_any, kept_count, __ATOMIC_RELAXED);
}

void free_kept(Kept* k) {
  free_names(&k->list);
  free(k->types);
  k->types = nullptr;
}

bool allocate() {
  if (work != nullptr) return true;
#ifdef M_ARENA_MAX
  // The threads' listings are few and small: one more heap serves them all, instead of one
  // heap for each thread.
  mallopt(M_ARENA_MAX, 2);
#endif
  work = static_cast<Work*>(calloc(READAHEAD_QUEUE, sizeof(Work)));
  if (work == nullptr) return false;
  for (size_t i = 0; i < READAHEAD_QUEUE; ++i) free_slots[i] = static_cast<uint16_t>(READAHEAD_QUEUE - 1 - i);
  free_count = READAHEAD_QUEUE;
  for (Node& n : nodes) n.fd = -1;
  cpu_set_t cpus;
  threads_cpu = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
  if (threads_cpu > READAHEAD_THREADS_MAX) threads_cpu = READAHEAD_THREADS_MAX;
  if (threads_cpu < 1) threads_cpu = 1;
  return true;
}

// Drops all queued work and kept listings; an older generation's reads are not used.
void drop_everything() {
  ++generation;
  while (queued > 0) drop_slot(order[--queued]);
  while (kept_count > 0) {
    Kept k;
    forget_kept(kept_count - 1, &k);
    free_kept(&k);
  }
  walk_at.length = 0;
  ++walk_moves;
}

// Lets go of the kept listings of folders the walk has passed. false when there is still no room.
bool make_room() {
  if (room_to_keep()) return true;
  if (room_made_at == walk_moves) return false;  // nothing passed since the last look
  room_made_at = walk_moves;
  for (size_t i = 0; i < kept_count && !room_to_keep();) {
    if (compare(kept[i].key, walk_at) < 0) {
      Kept old;
      forget_kept(i, &old);
      free_kept(&old);
    } else {
      ++i;
    }
  }
  return room_to_keep();
}

// Whether there is work waiting, and room to keep what it reads.
bool work_to_do() { return queued > 0 && make_room(); }

extern "C" void* read_ahead_main(void*);

// Starts one more thread when work waits, none is idle and the pool may grow. Called with
// the lock held; takes it back before it returns.
void grow() {
  if (queued == 0 || idle > 0 || starting || thread_count >= wanted_threads() || stopping()) return;
  const int i = thread_count++;
  starting = true;
  pthread_mutex_unlock(&lock);
  sigset_t saved;
  signals_block_all(&saved);
  pthread_attr_t attr;
  const bool have_attr = pthread_attr_init(&attr) == 0;
  if (have_attr) pthread_attr_setstacksize(&attr, THREAD_STACK);
  pthread_t thread;
  const bool made = pthread_create(&thread, have_attr ? &attr : nullptr, read_ahead_main, nullptr) == 0;
  if (have_attr) pthread_attr_destroy(&attr);
  signals_restore(&saved);
  pthread_mutex_lock(&lock);
  if (made) threads[i] = thread;
  else thread_count = i;  // no other thread is started meanwhile: the place is the last
  starting = false;
  if (settle_waiters > 0) pthread_cond_broadcast(&settled);
}

// Wakes one idle thread for work that waits, or starts one.
void wake_one() {
  if (!work_to_do()) return;
  if (idle > 0) pthread_cond_signal(&work_ready);
  else grow();
}

// A thread's own buffers, reused from folder to folder.
struct Reader {
  NameList list;
  unsigned char* types;
  size_t types_cap;
  NameScratch scratch;
  uint32_t* subfolders;   // indices in list, in DOS-name order
  size_t subfolders_cap;
  long last_inblock;
};

// What one read gave, without the lock.
struct Read {
  int fd;                  // the folder's descriptor, or -1
  struct stat st;
  int64_t start_ns;
  int64_t elapsed_ns;
  bool cold;               // waited for the disk
  bool complete;           // read to its end and small enough to keep
  size_t subfolder_count;  // in r.subfolders
};

void read_one(int parent, const char* name, Reader* r, Read* out) {
  out->fd = -1;
  out->complete = false;
  out->subfolder_count = 0;
  out->start_ns = now_ns();
  const int sub = open_on_same_mount(parent, name);
  if (sub < 0) return;
  if (fstat(sub, &out->st) != 0) {
    close(sub);
    return;
  }
  out->fd = sub;
  clear_names(&r->list);
  bool keep = true;
  alignas(8) char buffer[8192];
  for (;;) {
    const long got = stopping() ? -1 : read_listing(sub, buffer, sizeof buffer);
    if (got < 0) {
      keep = false;
      break;
    }
    if (got == 0) break;
    for (long at = 0; keep && at < got;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += e->d_reclen;
      const char* n = e->d_name;
      if (is_dot_name(n)) continue;
      if (!reserve_array(&r->types, &r->types_cap, r->list.count + 1, 256) ||
          add_host_name(&r->list, n, strlen(n)) != 0 || r->list.text_size > KEEP_NAMES_BYTES) {
        keep = false;
        break;
      }
      r->types[r->list.count - 1] = e->d_type;
    }
  }
  const int64_t end = now_ns();
  out->elapsed_ns = end - out->start_ns;
  out->cold = false;
  struct rusage usage;
  if (out->elapsed_ns >= SLOW_LISTING_NS && getrusage(RUSAGE_THREAD, &usage) == 0) {
    out->cold = r->last_inblock >= 0 && usage.ru_inblock > r->last_inblock;
    r->last_inblock = usage.ru_inblock;
  }
  if (!keep || name_entries(&r->list, &r->scratch) != 0) return;
  out->complete = true;
  for (size_t k = 0; k < r->list.count; ++k) {
    const uint32_t i = r->list.by_dos[k];
    if (r->types[i] != DT_DIR) continue;
    if (!reserve_array(&r->subfolders, &r->subfolders_cap, out->subfolder_count + 1)) break;
    r->subfolders[out->subfolder_count++] = i;
  }
}

// Queues what a read found and keeps its listing. With the lock held.
void use_read(const Work& w, Reader* r, Read* got) {
  if (got->fd < 0) return;
  int fd = got->fd;
  got->fd = -1;
  // How long a read takes is judged by reads with few others in flight: a disk kept busy
  // answers each read later however quick it is, and more threads would only queue more.
  if (w.beside < READAHEAD_THREADS_MAX / 2) read_ns += (got->elapsed_ns - read_ns) / 8;
  if (got->cold) pool_cold_left = COLD_READS;
  else if (pool_cold_left > 0) --pool_cold_left;
  if (stopping() || w.generation != generation || !got->complete || compare(w.key, walk_at) < 0) {
    close(fd);
    return;
  }
  bool all_queued = got->subfolder_count == 0;
  if (got->subfolder_count == 0 || w.key.length >= READAHEAD_LEVELS || (!always_on() && pool_cold_left == 0)) {
    close(fd);
  } else {
    const int node = take_node(fd, static_cast<int>(got->subfolder_count), false);
    if (node >= 0) {
      Key key = w.key;
      ++key.length;
      size_t in = 0;
      for (size_t k = 0; k < got->subfolder_count; ++k) {
        key.at[w.key.length] = index_of(k);
        const uint32_t i = r->subfolders[k];
        if (enqueue(key, node, host_name_at(&r->list, i), host_size_at(&r->list, i))) ++in;
      }
      all_queued = in == got->subfolder_count;
      const int unused = static_cast<int>(got->subfolder_count - in);
      if (unused > 0) release_node(node, unused);
    }
  }
  // Kept for the walk: a listing of a folder already kept replaces it; without room, the
  // listings the walk has passed go first.
  const uint64_t dev = static_cast<uint64_t>(got->st.st_dev), ino = static_cast<uint64_t>(got->st.st_ino);
  for (size_t i = 0; i < kept_count; ++i)
    if (kept[i].dev == dev && kept[i].ino == ino) {
      Kept old;
      forget_kept(i, &old);
      free_kept(&old);
      break;
    }
  if (!make_room()) return;
  Kept& k = kept[kept_count];
  k.dev = dev;
  k.ino = ino;
  k.mtime_ns = static_cast<int64_t>(got->st.st_mtim.tv_sec) * 1000000000 + got->st.st_mtim.tv_nsec;
  k.ctime_ns = static_cast<int64_t>(got->st.st_ctim.tv_sec) * 1000000000 + got->st.st_ctim.tv_nsec;
  k.read_start_ns = got->start_ns;
  k.key = w.key;
  k.queued = all_queued;
  swap_names(&k.list, &r->list);
  k.types = r->types;
  k.types_cap = r->types_cap;
  r->types = nullptr;
  r->types_cap = 0;
  k.bytes = k.list.text_cap + k.list.cap * (sizeof(uint32_t) * 2 + sizeof(DosName)) + k.types_cap;
  kept_bytes += k.bytes;
  ++kept_count;
  __atomic_store_n(&kept_any, kept_count, __ATOMIC_RELAXED);
}

extern "C" void* read_ahead_main(void*) {
  Reader r = {};
  r.last_inblock = -1;
  pthread_mutex_lock(&lock);
  while (!stopping()) {
    if (!work_to_do()) {
      ++idle;
      pthread_cond_wait(&work_ready, &lock);
      --idle;
      continue;
    }
    const uint16_t slot = order[--queued];
    Work w = work[slot];
    free_slots[free_count++] = slot;
    w.beside = busy++;
    wake_one();
    const int parent = nodes[w.node].fd;  // held by the node reference taken with the work
    pthread_mutex_unlock(&lock);
    Read got;
    read_one(parent, w.name, &r, &got);
    pthread_mutex_lock(&lock);
    release_node(w.node);
    use_read(w, &r, &got);
    if (got.fd >= 0) close(got.fd);
    --busy;
    if (settle_waiters > 0) pthread_cond_broadcast(&settled);
  }
  pthread_mutex_unlock(&lock);
  free_names(&r.list);
  free(r.types);
  free_scratch(&r.scratch);
  free(r.subfolders);
  return nullptr;
}

}  // namespace

bool readahead_wanted(int64_t elapsed_ns) {
  if (always_on()) return true;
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
  if (depth >= READAHEAD_LEVELS || fd < 0 || size == 0 || helpers_ending() ||
      __atomic_load_n(&no_openat2, __ATOMIC_RELAXED))
    return;
  pthread_mutex_lock(&lock);
  if (!allocate()) {
    pthread_mutex_unlock(&lock);
    return;
  }
  used = true;
  // The walk lists the folder at walk_at's first depth places: its subfolders follow it.
  walk_at.length = static_cast<uint8_t>(depth);
  ++walk_moves;
  pool_cold_left = COLD_READS;
  const int dup = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  const int node = dup >= 0 ? take_node(dup, 0, true) : -1;
  if (node >= 0) {
    Key key = walk_at;
    key.length = static_cast<uint8_t>(depth + 1);
    size_t index = 0;
    for (size_t at = 0; at < size; ++index) {
      const size_t length = strnlen(names + at, size - at);
      if (at + length >= size) break;
      key.at[depth] = index_of(index);
      if (enqueue(key, node, names + at, length)) ++nodes[node].refs;
      at += length + 1;
    }
    if (nodes[node].refs == 0) release_node(node, 0);
    wake_one();
  }
  pthread_mutex_unlock(&lock);
}

void readahead_reached(size_t depth, size_t index) {
  if (!used || depth >= READAHEAD_LEVELS) return;
  pthread_mutex_lock(&lock);
  walk_at.length = static_cast<uint8_t>(depth + 1);
  walk_at.at[depth] = index_of(index);
  ++walk_moves;
  drop_passed();
  if (!room_to_keep()) wake_one();
  pthread_mutex_unlock(&lock);
}

void readahead_leave(size_t depth) {
  if (!used || depth > 0) return;
  pthread_mutex_lock(&lock);
  drop_everything();
  pthread_mutex_unlock(&lock);
}

bool readahead_take(const struct stat& st, NameList* names, unsigned char** types, size_t* types_cap,
                    bool* queue_subfolders) {
  if (__atomic_load_n(&kept_any, __ATOMIC_RELAXED) == 0) return false;
  const uint64_t dev = static_cast<uint64_t>(st.st_dev), ino = static_cast<uint64_t>(st.st_ino);
  Kept k = {};
  bool found = false, same = false;
  pthread_mutex_lock(&lock);
  const bool was_full = !room_to_keep();
  for (size_t i = 0; i < kept_count; ++i)
    if (kept[i].dev == dev && kept[i].ino == ino) {
      forget_kept(i, &k);
      found = true;
      break;
    }
  if (found) {
    const int64_t mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    const int64_t ctime = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    // The stamp the thread saw is the one the folder has now, and it was old enough then
    // that no change after the read can have kept it.
    same = k.mtime_ns == mtime && k.ctime_ns == ctime && mtime < k.read_start_ns - READAHEAD_STAMP_GRAIN_NS &&
           ctime < k.read_start_ns - READAHEAD_STAMP_GRAIN_NS;
    if (same) {
      ++taken;
      *queue_subfolders = !k.queued && (always_on() || pool_cold_left > 0);
    }
    if (was_full) wake_one();  // threads may wait for room to keep what they read
  }
  pthread_mutex_unlock(&lock);
  if (!found) return false;
  if (same) {
    swap_names(names, &k.list);
    unsigned char* t = *types;
    const size_t cap = *types_cap;
    *types = k.types;
    *types_cap = k.types_cap;
    k.types = t;
    k.types_cap = cap;
  }
  free_kept(&k);
  return same;
}

void readahead_set_always(bool on) { __atomic_store_n(&always, on, __ATOMIC_RELAXED); }

void readahead_settle() {
  pthread_mutex_lock(&lock);
  ++settle_waiters;
  while (thread_count > 0 && !stopping() && (busy > 0 || work_to_do()))
    pthread_cond_wait(&settled, &lock);
  --settle_waiters;
  pthread_mutex_unlock(&lock);
}

uint64_t readahead_taken() {
  pthread_mutex_lock(&lock);
  const uint64_t n = taken;
  pthread_mutex_unlock(&lock);
  return n;
}

void readahead_stop() {
  pthread_mutex_lock(&lock);
  if (thread_count == 0) {
    if (work != nullptr) drop_everything();
    pthread_mutex_unlock(&lock);
    return;
  }
  __atomic_store_n(&stop, true, __ATOMIC_RELAXED);
  pthread_cond_broadcast(&work_ready);
  ++settle_waiters;
  while (starting) pthread_cond_wait(&settled, &lock);
  --settle_waiters;
  const int n = thread_count;
  pthread_mutex_unlock(&lock);
  for (int i = 0; i < n; ++i) pthread_join(threads[i], nullptr);
  pthread_mutex_lock(&lock);
  thread_count = 0;
  drop_everything();
  read_ns = 0;
  __atomic_store_n(&stop, false, __ATOMIC_RELAXED);
  pthread_mutex_unlock(&lock);
}

}  // namespace host
