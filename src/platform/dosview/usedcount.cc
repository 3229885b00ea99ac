// usedcount.cc - the used figure of a drive with a capacity, counted by a few threads.
//
// The folders still to be counted wait on one stack as (parent folder, name) pairs, taken
// from its end. Each participant takes one, opens it from its parent's descriptor, counts
// its files and notes its subfolders without the lock, then adds both under the lock. No
// call that can wait on a disk is made with the lock held, so a waiter is never held up by
// a participant stuck in one. A folder whose subfolders are pending keeps its descriptor
// while fewer than a budget are kept; past it, the folder is opened again from the nearest
// open folder above it when a subfolder is taken. The mount points below the root, read
// from the mount table, form a small tree of names; a folder on the way to one carries its
// node, and the entry of a mount point is skipped without a look. A count is freed by the
// last of its owner and its threads to let it go.
#include "platform/dosview/usedcount.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dosview/clib.h"
#include "platform/dosview/dospath.h"
#include "platform/dosview/helpers.h"
#include "platform/dosview/mounts.h"

namespace dosview {
namespace {

constexpr int HELPERS_MAX = 8;
// A helper's stack holds a path and a few small tables; sanitizers need more.
constexpr size_t HELPER_STACK = 256 * 1024;
constexpr size_t LISTING_BYTES = 32 * 1024;
constexpr int OPEN_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The mount points below the root as a tree of names.
struct Fence {
  Fence* first;  // the names below this one
  Fence* next;   // the next name beside it
  bool mount;    // a mount point: neither looked at nor entered
  char* name;    // in the same allocation, after the node
};

// A folder whose subfolders are pending, or that is on the way to one.
struct Node {
  Node* parent;         // null for the root
  const Fence* fence;   // the mount points below it, or null
  int fd;               // -1: closed, opened again from above when needed
  uint32_t pending;     // subfolders of it on the stack
  uint32_t users;       // participants opening a folder from fd now
  uint32_t refs;        // its subfolders on the stack or being counted, users, child nodes
  char* name;           // its host name in the parent, the root's path for the root; in
                        // the same allocation, after the node
};

struct Item {
  Node* parent;         // null for the root
  const Fence* fence;
  uint64_t ino;
  size_t name_at;       // where its name begins in the count's names
};

struct Unreadable {
  char* path;           // below the root, "a/b"; "" for the root
  uint64_t ino;
};

struct Count {
  pthread_mutex_t lock;
  pthread_cond_t changed;  // a folder was added, the count ended, or the limit was passed
  int refs;                // the owner's until it is stopped, each thread's, a waiter's
  int number;
  uint64_t root_dev;
  uint64_t root_ino;
  Fence* fences;           // the root's node, or null when nothing is mounted below it
  Item* items;
  size_t item_count, item_cap;
  char* names;             // the items' names back to back
  size_t names_size, names_cap;
  int busy;                // folders being counted now
  int idle;                // participants waiting for a folder
  int threads;             // helper threads still at work on it
  bool stop;
  bool done;
  bool waiting;
  bool woken;              // the waiter has had news since it began to wait
  uint64_t bytes;
  uint64_t limit;          // the waiter wants to hear once bytes passes it
  int fds_held;
  int fds_budget;
  Unreadable* unreadable;  // found since the waiter last looked
  size_t unreadable_count, unreadable_cap;
};

// A participant's own tables.
struct Scratch {
  char name[PATH_MAX];
  char* listing;           // LISTING_BYTES
  Item* found;             // subfolders of the folder being counted
  size_t found_count, found_cap;
  char* found_names;
  size_t found_size, found_names_cap;
  Node** chain;            // folders to open again, innermost first
  size_t chain_cap;
};

struct Folder {
  uint64_t bytes;
  int fd;                  // open when it has subfolders to count
  bool unreadable;         // not all of it could be read
};

Count* current = nullptr;  // the program's flow only
void (*safe_point_hook)() = nullptr;
void (*report_hook)(const char* dos_dir) = nullptr;

// Folders reported unreadable this run, by device and inode.
struct Seen {
  uint64_t dev, ino;
};
Seen* reported = nullptr;
size_t reported_count = 0, reported_cap = 0;

bool stopping(const Count* c) { return __atomic_load_n(&c->stop, __ATOMIC_RELAXED) || helpers_ending(); }

bool scratch_init(Scratch* s) {
  *s = Scratch{};
  s->listing = static_cast<char*>(malloc(LISTING_BYTES));
  return s->listing != nullptr;
}

void scratch_free(Scratch* s) {
  free(s->listing);
  free(s->found);
  free(s->found_names);
  free(s->chain);
  *s = Scratch{};
}

Scratch waiter_scratch = {};  // the waiter's, when it counts itself

// The node below f named name, or null.
const Fence* fence_child(const Fence* f, const char* name) {
  for (const Fence* k = f->first; k != nullptr; k = k->next)
    if (strcmp(k->name, name) == 0) return k;
  return nullptr;
}

Fence* new_fence(const char* name, size_t length) {
  Fence* f = static_cast<Fence*>(malloc(sizeof(Fence) + length + 1));
  if (f == nullptr) return nullptr;
  f->first = f->next = nullptr;
  f->mount = false;
  f->name = reinterpret_cast<char*>(f + 1);
  memcpy(f->name, name, length);
  f->name[length] = '\0';
  return f;
}

void free_fences(Fence* f) {
  while (f != nullptr) {
    free_fences(f->first);
    Fence* next = f->next;
    free(f);
    f = next;
  }
}

// Adds the mount point relative ("a/b") to the count's tree; one inside another is never met.
extern "C" void add_fence(void* context, const char* relative) {
  Count* c = static_cast<Count*>(context);
  if (c->fences == nullptr && (c->fences = new_fence("", 0)) == nullptr) return;
  Fence* at = c->fences;
  for (const char* p = relative; *p != '\0' && !at->mount;) {
    const char* slash = strchr(p, '/');
    const size_t length = slash == nullptr ? strlen(p) : static_cast<size_t>(slash - p);
    if (length > 0) {
      Fence* k = at->first;
      while (k != nullptr && (strlen(k->name) != length || memcmp(k->name, p, length) != 0)) k = k->next;
      if (k == nullptr) {
        if ((k = new_fence(p, length)) == nullptr) return;
        k->next = at->first;
        at->first = k;
      }
      at = k;
    }
    p += length + (slash == nullptr ? 0 : 1);
  }
  if (at != c->fences) at->mount = true;
}

// Notes subfolder name (inode ino, mount points below it fence) of the folder being counted.
bool note_found(Scratch* s, const char* name, const Fence* fence, uint64_t ino) {
  const size_t length = strlen(name) + 1;
  if (!reserve_array(&s->found, &s->found_cap, s->found_count + 1) ||
      !reserve_array(&s->found_names, &s->found_names_cap, s->found_size + length, 4096))
    return false;
  memcpy(s->found_names + s->found_size, name, length);
  s->found[s->found_count++] = Item{nullptr, fence, ino, s->found_size};
  s->found_size += length;
  return true;
}

// Counts the regular files of folder name below from (AT_FDCWD for the root's path) and
// notes its subfolders on the root's file system; links are not followed, mount points in
// fence are skipped unseen.
Folder count_folder(const Count* c, int from, const char* name, const Fence* fence, Scratch* s) {
  Folder f = {0, -1, false};
  s->found_count = 0;
  s->found_size = 0;
  const int fd = openat(from, name, OPEN_FLAGS);
  if (fd < 0) {
    f.unreadable = errno != ENOENT && errno != ENOTDIR && errno != ELOOP;  // gone or replaced: nothing to count
    return f;
  }
  for (;;) {
    const long got = stopping(c) ? 0 : read_listing(fd, s->listing, LISTING_BYTES);
    if (got == 0) break;
    if (got < 0) {
      f.unreadable = true;
      break;
    }
    for (long at = 0; at < got;) {
      const KernelDirent* e = reinterpret_cast<const KernelDirent*>(s->listing + at);
      at += e->reclen;
      const char* entry = entry_name(e);
      if (is_dot_name(entry)) continue;
      const Fence* below = fence == nullptr ? nullptr : fence_child(fence, entry);
      if (below != nullptr && below->mount) continue;  // another disk
      struct stat st;
      if (fstatat(fd, entry, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) f.unreadable = true;
        continue;
      }
      if (S_ISREG(st.st_mode))
        f.bytes += static_cast<uint64_t>(st.st_size);
      else if (S_ISDIR(st.st_mode) && static_cast<uint64_t>(st.st_dev) == c->root_dev &&
               !note_found(s, entry, below, static_cast<uint64_t>(st.st_ino)))
        f.unreadable = true;  // without memory the folder is not counted
    }
  }
  if (s->found_count > 0)
    f.fd = fd;
  else
    close(fd);
  return f;
}

// The path below the root of folder name in parent ("" for the root), malloc'ed; null
// without memory. The nodes on the way are held by the caller's item.
char* path_below_root(const Node* parent, const char* name) {
  if (parent == nullptr) return strdup("");
  size_t length = strlen(name);
  for (const Node* n = parent; n->parent != nullptr; n = n->parent) length += strlen(n->name) + 1;
  char* path = static_cast<char*>(malloc(length + 1));
  if (path == nullptr) return nullptr;
  size_t at = length;
  path[at] = '\0';
  size_t n_length = strlen(name);
  memcpy(path + (at -= n_length), name, n_length);
  for (const Node* n = parent; n->parent != nullptr; n = n->parent) {
    path[--at] = '/';
    n_length = strlen(n->name);
    memcpy(path + (at -= n_length), n->name, n_length);
  }
  return path;
}

Node* new_node(Node* parent, const Fence* fence, const char* name, int fd) {
  const size_t length = strlen(name) + 1;
  Node* n = static_cast<Node*>(malloc(sizeof(Node) + length));
  if (n == nullptr) return nullptr;
  n->parent = parent;
  n->fence = fence;
  n->fd = fd;
  n->pending = n->users = n->refs = 0;
  n->name = reinterpret_cast<char*>(n + 1);
  memcpy(n->name, name, length);
  return n;
}

// With the lock held: n's descriptor is closed once nothing is to be opened from it (the
// root's stays open for the folders opened again from it).
void close_if_unused(Count* c, Node* n) {
  if (n->parent != nullptr && n->fd >= 0 && n->pending == 0 && n->users == 0) {
    close(n->fd);
    n->fd = -1;
    --c->fds_held;
  }
}

// With the lock held: drops one reference of n; a node nobody refers to goes, and with it
// its reference of its parent.
void release_node(Count* c, Node* n) {
  while (n != nullptr && --n->refs == 0) {
    if (n->fd >= 0) {
      close(n->fd);
      --c->fds_held;
    }
    Node* parent = n->parent;
    free(n);
    n = parent;
  }
}

// With the lock held: gives the waiter news once what it waits for came.
void wake_waiter(Count* c) {
  if (!c->waiting || c->woken) return;
  if (c->done || c->stop || c->bytes > c->limit || c->threads == 0) {
    c->woken = true;
    helpers_notify();
  }
}

// Ends the count when no folder is pending and none is being counted; whether it did.
bool end_if_all_counted(Count* c) {
  if (c->item_count != 0 || c->busy != 0) return false;
  c->done = true;
  pthread_cond_broadcast(&c->changed);
  return true;
}

// With the lock held: pushes the subfolders s found below node; how many it could.
uint32_t push_found(Count* c, Node* node, Scratch* s) {
  uint32_t pushed = 0;
  if (!reserve_array(&c->items, &c->item_cap, c->item_count + s->found_count) ||
      !reserve_array(&c->names, &c->names_cap, c->names_size + s->found_size, 4096))
    return 0;
  for (size_t i = 0; i < s->found_count; ++i) {
    Item item = s->found[i];
    item.parent = node;
    item.name_at += c->names_size;
    c->items[c->item_count++] = item;
    ++pushed;
  }
  memcpy(c->names + c->names_size, s->found_names, s->found_size);
  c->names_size += s->found_size;
  return pushed;
}

// Works on the count, called and returning with the lock held: counts folders until the
// count has ended or is stopped, or, for the waiter, until bytes passes limit.
void work_on_count(Count* c, bool waiter, Scratch* s) {
  for (;;) {
    if (c->stop || c->done || (waiter && c->bytes > c->limit) || (!waiter && helpers_ending())) return;
    if (c->item_count == 0) {
      ++c->idle;
      pthread_cond_wait(&c->changed, &c->lock);
      --c->idle;
      continue;
    }
    const Item item = c->items[--c->item_count];
    memcpy(s->name, c->names + item.name_at, c->names_size - item.name_at);
    c->names_size = item.name_at;
    Node* parent = item.parent;
    Node* base = parent;  // the nearest folder above that is open
    size_t chain = 0;
    bool no_memory = false;
    if (parent != nullptr) {
      --parent->pending;
      while (base->fd < 0) {
        if (!reserve_array(&s->chain, &s->chain_cap, chain + 1)) {
          no_memory = true;
          break;
        }
        s->chain[chain++] = base;
        base = base->parent;
      }
      ++base->users;
      ++base->refs;
    }
    ++c->busy;
    pthread_mutex_unlock(&c->lock);

    int from = parent == nullptr ? AT_FDCWD : base->fd;
    int reopened = -1;  // parent, opened again through the chain
    bool reached = !no_memory;
    bool gone = false;  // a folder on the way went away or was replaced: nothing below to count
    for (size_t i = chain; reached && i-- > 0;) {
      const int next = openat(from, s->chain[i]->name, OPEN_FLAGS);
      gone = next < 0 && (errno == ENOENT || errno == ENOTDIR || errno == ELOOP);
      if (reopened >= 0) close(reopened);
      reopened = from = next;
      reached = next >= 0;
    }
    Folder f = {0, -1, !reached && !gone};
    if (reached) f = count_folder(c, from, s->name, item.fence, s);
    char* where = f.unreadable ? path_below_root(parent, s->name) : nullptr;
    Node* node = f.fd >= 0 ? new_node(parent, item.fence, s->name, f.fd) : nullptr;
    if (f.fd >= 0 && node == nullptr) {
      close(f.fd);
      if (where == nullptr) where = path_below_root(parent, s->name);
    }

    pthread_mutex_lock(&c->lock);
    --c->busy;
    c->bytes = c->bytes > UINT64_MAX - f.bytes ? UINT64_MAX : c->bytes + f.bytes;
    if (where != nullptr) {
      if (reserve_array(&c->unreadable, &c->unreadable_cap, c->unreadable_count + 1))
        c->unreadable[c->unreadable_count++] = Unreadable{where, item.ino};
      else
        free(where);
    }
    if (reopened >= 0 && parent->fd < 0 && parent->pending > 0 && c->fds_held < c->fds_budget) {
      parent->fd = reopened;
      ++c->fds_held;
      reopened = -1;
    }
    if (reopened >= 0) close(reopened);
    bool added = false;
    if (node != nullptr) {
      ++c->fds_held;
      node->pending = node->refs = push_found(c, node, s);
      added = node->pending > 0;
      if (parent != nullptr) ++parent->refs;
      if (!added) {
        // Without memory for its subfolders they are not counted: the folder is reported.
        char* here = path_below_root(parent, s->name);
        if (here != nullptr && reserve_array(&c->unreadable, &c->unreadable_cap, c->unreadable_count + 1))
          c->unreadable[c->unreadable_count++] = Unreadable{here, item.ino};
        else
          free(here);
        ++node->refs;
        release_node(c, node);
      } else if (parent != nullptr && c->fds_held > c->fds_budget) {
        close(node->fd);  // opened again from above when its subfolders are taken
        node->fd = -1;
        --c->fds_held;
      }
    }
    if (parent != nullptr) {
      --base->users;
      close_if_unused(c, base);
      close_if_unused(c, parent);
      release_node(c, base);
      release_node(c, parent);  // the item's reference
    }
    if (!end_if_all_counted(c) && ((added && c->idle > 0) || (c->waiting && c->bytes > c->limit)))
      pthread_cond_broadcast(&c->changed);
    wake_waiter(c);
  }
}

// The count is let go by one of its holders; the last frees it.
void let_go(Count* c) {
  pthread_mutex_lock(&c->lock);
  const bool last = --c->refs == 0;
  if (last) {
    for (size_t i = 0; i < c->item_count; ++i)
      if (c->items[i].parent != nullptr) release_node(c, c->items[i].parent);
    c->item_count = 0;
  }
  pthread_mutex_unlock(&c->lock);
  if (!last) return;
  for (size_t i = 0; i < c->unreadable_count; ++i) free(c->unreadable[i].path);
  free(c->unreadable);
  free(c->items);
  free(c->names);
  free_fences(c->fences);
  pthread_mutex_destroy(&c->lock);
  pthread_cond_destroy(&c->changed);
  free(c);
}

extern "C" void* helper_main(void* arg) {
  Count* c = static_cast<Count*>(arg);
  Scratch s;
  const bool ready = scratch_init(&s);
  pthread_mutex_lock(&c->lock);
  if (ready) work_on_count(c, false, &s);
  --c->threads;
  wake_waiter(c);
  pthread_cond_broadcast(&c->changed);
  pthread_mutex_unlock(&c->lock);
  scratch_free(&s);
  let_go(c);
  return nullptr;
}

// Descriptors a count keeps open for folders with pending subfolders: a quarter of what the
// process may open, within bounds.
int fd_budget() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1024;
  const rlim_t quarter = limit.rlim_cur / 4;
  return quarter < 16 ? 16 : quarter > 1024 ? 1024 : static_cast<int>(quarter);
}

// Reports the folders found unreadable, each once per run.
void report_unreadable(int number, uint64_t dev, Unreadable* list, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    bool seen = false;
    for (size_t k = 0; k < reported_count && !seen; ++k) seen = reported[k].dev == dev && reported[k].ino == list[i].ino;
    char* dos = seen ? nullptr : dos_path_below(number, list[i].path);
    if (dos != nullptr) {
      if (report_hook != nullptr) {
        report_hook(dos);
      } else {
        static const char head[] = "Unable to read directory ";
        fd_write_all(STDERR_FILENO, head, sizeof head - 1);
        fd_write_all(STDERR_FILENO, dos, strlen(dos));
        fd_write_all(STDERR_FILENO, "\n", 1);
      }
      free(dos);
      if (reserve_array(&reported, &reported_cap, reported_count + 1)) reported[reported_count++] = Seen{dev, list[i].ino};
    }
    free(list[i].path);
  }
  free(list);
}

}  // namespace

int used_count_helpers() {
  cpu_set_t cpus;
  int processors = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
  int helpers = processors - 1;
  if (helpers > HELPERS_MAX) helpers = HELPERS_MAX;
  return helpers < 0 ? 0 : helpers;
}

void used_count_set_safe_point(void (*safe_point)()) { safe_point_hook = safe_point; }

void used_count_set_reporter(void (*report)(const char* dos_dir)) { report_hook = report; }

void used_count_start(int number, const char* root, uint64_t root_dev, uint64_t root_ino, int helpers) {
  used_count_stop();
  Count* c = static_cast<Count*>(calloc(1, sizeof(Count)));
  if (c == nullptr) return;
  pthread_mutex_init(&c->lock, nullptr);
  pthread_cond_init(&c->changed, nullptr);
  c->refs = 1;
  c->number = number;
  c->root_dev = root_dev;
  c->root_ino = root_ino;
  c->limit = UINT64_MAX;
  c->fds_budget = fd_budget();
  // The root is counted as the folder it names: a drive's root may be a link to it, and the
  // count follows no link below the root.
  char canonical[PATH_MAX];
  if (realpath(root, canonical) != nullptr) {
    mount_points_below(canonical, add_fence, c);
    root = canonical;
  }
  const size_t length = strlen(root) + 1;
  if (length <= PATH_MAX && reserve_array(&c->items, &c->item_cap, 1) &&
      reserve_array(&c->names, &c->names_cap, length, 4096)) {
    memcpy(c->names, root, length);
    c->names_size = length;
    c->items[c->item_count++] = Item{nullptr, c->fences, root_ino, 0};
  } else {
    c->done = true;  // a root no call can take holds nothing that can be counted
  }
  current = c;
  if (c->done) return;
  if (helpers > HELPERS_MAX) helpers = HELPERS_MAX;
  const bool awaited = safe_point_hook != nullptr && helpers_prepare();
  if (helpers < 1 && awaited) helpers = 1;
  if (helpers <= 0) return;

  // The helpers start with every signal held, so that signals reach the program's own flow.
  sigset_t saved;
  signals_block_all(&saved);
  pthread_attr_t attr;
  bool have_attr = pthread_attr_init(&attr) == 0;
  if (have_attr) {
    pthread_attr_setstacksize(&attr, HELPER_STACK);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  }
  for (int i = 0; i < helpers && have_attr; ++i) {
    pthread_mutex_lock(&c->lock);
    ++c->refs;
    ++c->threads;
    pthread_mutex_unlock(&c->lock);
    pthread_t thread;
    if (pthread_create(&thread, &attr, helper_main, c) != 0) {
      pthread_mutex_lock(&c->lock);
      --c->refs;
      --c->threads;
      pthread_mutex_unlock(&c->lock);
      break;  // fewer helpers: the waiter does the rest
    }
  }
  if (have_attr) pthread_attr_destroy(&attr);
  signals_restore(&saved);
}

bool used_count_is(int number, uint64_t root_dev, uint64_t root_ino) {
  return current != nullptr && current->number == number && current->root_dev == root_dev &&
         current->root_ino == root_ino;
}

int used_count_drive() { return current != nullptr ? current->number : 0; }

int used_count_wait(uint64_t limit, uint64_t* bytes) {
  Count* c = current;
  if (c == nullptr) return -1;
  pthread_mutex_lock(&c->lock);
  ++c->refs;  // held while the wait lets the program's safe point run
  c->limit = limit;
  c->waiting = true;
  for (;;) {
    if (c->stop || c->done || c->bytes > c->limit) break;
    if (c->threads == 0) {
      if (waiter_scratch.listing == nullptr && !scratch_init(&waiter_scratch)) break;
      work_on_count(c, true, &waiter_scratch);
      continue;
    }
    if (safe_point_hook == nullptr || !helpers_prepare()) {
      pthread_cond_wait(&c->changed, &c->lock);
      continue;
    }
    c->woken = false;
    pthread_mutex_unlock(&c->lock);
    helpers_wait();  // news of the count or of a break, or a signal
    safe_point_hook();
    pthread_mutex_lock(&c->lock);
  }
  c->waiting = false;
  const bool done = c->done;
  *bytes = c->bytes;
  Unreadable* found = c->unreadable;
  const size_t found_count = c->unreadable_count;
  c->unreadable = nullptr;
  c->unreadable_count = c->unreadable_cap = 0;
  const int number = c->number;
  const uint64_t dev = c->root_dev;
  pthread_mutex_unlock(&c->lock);
  report_unreadable(number, dev, found, found_count);
  let_go(c);
  return done ? 1 : 0;
}

void used_count_stop() {
  Count* c = current;
  if (c == nullptr) return;
  current = nullptr;
  pthread_mutex_lock(&c->lock);
  __atomic_store_n(&c->stop, true, __ATOMIC_RELAXED);
  pthread_cond_broadcast(&c->changed);
  pthread_mutex_unlock(&c->lock);
  let_go(c);
}

}  // namespace dosview
