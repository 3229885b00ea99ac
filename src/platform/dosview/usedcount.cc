// usedcount.cc - the used figure of a drive with a capacity, counted by a few threads.
//
// The folders still to be counted are paths back to back in one buffer, taken from its end.
// Each participant (a helper thread, or the caller waiting for the count) takes one folder,
// counts its files and notes its subfolders without the lock, then adds both under the
// lock. The count has ended when no folder is pending and none is being counted. Everything
// the participants share is in `count`, under its lock; the only value read without it is
// the stop flag, through atomic loads.
#include "platform/dosview/usedcount.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "platform/dosview/clib.h"
#include "platform/dosview/dostext.h"
#include "platform/dosview/helpers.h"

namespace dosview {
namespace {

constexpr int HELPERS_MAX = 8;
// A helper's stack holds one path and a directory stream's bookkeeping; sanitizers need more.
constexpr size_t HELPER_STACK = 256 * 1024;

// Folders still to be counted: their paths back to back in one buffer.
struct PathStack {
  char* text;
  size_t size;
  size_t cap;
};

struct Count {
  bool exists;
  int number;
  uint64_t root_dev;
  uint64_t root_ino;
  pthread_mutex_t lock;
  pthread_cond_t changed;   // a folder was added, the count ended, or the limit was passed
  PathStack pending;
  int busy;                 // folders being counted now
  int idle;                 // participants waiting for a folder
  bool stop;
  bool done;
  uint64_t bytes;
  uint64_t limit;           // the waiter wants to hear once bytes passes it
  bool waiting;
  pthread_t helpers[HELPERS_MAX];
  int helper_count;
};

Count count = {false, 0, 0, 0, PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, {}, 0, 0, false, false, 0, 0,
               false, {}, 0};

// Makes room for need more bytes in s. false without memory.
bool make_room(PathStack* s, size_t need) {
  if (need > SIZE_MAX - s->size) return false;
  return reserve_array(&s->text, &s->cap, s->size + need, 4096);
}

bool push_path(PathStack* s, const char* dir, size_t dir_length, const char* name) {
  size_t need = dir_length + 1 + strlen(name) + 1;
  if (!make_room(s, need)) return false;
  char* at = s->text + s->size;
  size_t length = 0;
  at[0] = '\0';
  dos_append(at, need, &length, dir);
  dos_join(at, need, &length, name, '/');
  s->size += length + 1;
  return true;
}

// Moves every path of from onto to. false without memory (from is left as it was).
bool push_all(PathStack* to, PathStack* from) {
  if (from->size == 0) return true;
  if (!make_room(to, from->size)) return false;
  memcpy(to->text + to->size, from->text, from->size);
  to->size += from->size;
  from->size = 0;
  return true;
}

// Takes the last pending path into out; false when none is left. *fits is false when it
// does not fit (a path no call can take cannot be opened either).
bool pop_path(PathStack* s, char out[PATH_MAX], bool* fits) {
  if (s->size == 0) return false;
  size_t start = s->size - 1;
  while (start > 0 && s->text[start - 1] != '\0') --start;
  size_t length = s->size - 1 - start;
  *fits = length < PATH_MAX;
  if (*fits) memcpy(out, s->text + start, length + 1);
  s->size = start;
  return true;
}

bool stopping() { return __atomic_load_n(&count.stop, __ATOMIC_RELAXED) || helpers_ending(); }

// Counts the regular files of dir into *bytes and notes its subfolders on the root's file
// system in found; links are not followed.
void count_folder(const char* dir, uint64_t dev, uint64_t* bytes, PathStack* found) {
  DIR* d = opendir(dir);
  if (d == nullptr) return;
  const size_t dir_length = strlen(dir);
  unsigned seen = 0;
  while (struct dirent* e = readdir(d)) {
    const char* name = e->d_name;
    if (is_dot_name(name)) continue;
    if (++seen % 1024 == 0 && stopping()) break;
    struct stat st;
    if (fstatat(dirfd(d), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode))
      *bytes += static_cast<uint64_t>(st.st_size);
    else if (S_ISDIR(st.st_mode) && static_cast<uint64_t>(st.st_dev) == dev)
      push_path(found, dir, dir_length, name);
  }
  closedir(d);
}

// Ends the count when no folder is pending and none is being counted; whether it did.
bool end_if_all_counted() {
  if (count.pending.size != 0 || count.busy != 0) return false;
  count.done = true;
  pthread_cond_broadcast(&count.changed);
  return true;
}

// Works on the count, called and returning with the lock held: counts folders until
// the count has ended or is stopped, or, for the waiter, until bytes passes limit.
void work_on_count(bool waiter, PathStack* found) {
  char dir[PATH_MAX];
  for (;;) {
    if (count.stop || count.done || (waiter && count.bytes > count.limit)) return;
    bool fits = true;
    if (!pop_path(&count.pending, dir, &fits)) {
      ++count.idle;
      pthread_cond_wait(&count.changed, &count.lock);
      --count.idle;
      continue;
    }
    if (!fits) {  // not counted; when it was the last folder, the count has ended
      end_if_all_counted();
      continue;
    }
    ++count.busy;
    pthread_mutex_unlock(&count.lock);
    uint64_t bytes = 0;
    count_folder(dir, count.root_dev, &bytes, found);
    pthread_mutex_lock(&count.lock);
    --count.busy;
    count.bytes = count.bytes > UINT64_MAX - bytes ? UINT64_MAX : count.bytes + bytes;
    const bool added = found->size > 0;
    push_all(&count.pending, found);  // without memory the folders below are not counted
    found->size = 0;
    if (!end_if_all_counted() && ((added && count.idle > 0) || (count.waiting && count.bytes > count.limit)))
      pthread_cond_broadcast(&count.changed);
  }
}

extern "C" void* helper_main(void*) {
  PathStack found = {};
  pthread_mutex_lock(&count.lock);
  work_on_count(false, &found);
  pthread_mutex_unlock(&count.lock);
  free(found.text);
  return nullptr;
}

// The waiter's own list of found folders, kept between waits.
PathStack waiter_found = {};

}  // namespace

int used_count_helpers() {
  cpu_set_t cpus;
  int processors = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
  int helpers = processors - 1;
  if (helpers > HELPERS_MAX) helpers = HELPERS_MAX;
  return helpers < 0 ? 0 : helpers;
}

void used_count_start(int number, const char* root, uint64_t root_dev, uint64_t root_ino, int helpers) {
  used_count_stop();
  pthread_mutex_lock(&count.lock);
  count.pending.size = 0;
  count.exists = true;
  count.number = number;
  count.root_dev = root_dev;
  count.root_ino = root_ino;
  count.busy = 0;
  count.idle = 0;
  count.stop = false;
  count.done = false;
  count.bytes = 0;
  count.limit = UINT64_MAX;
  count.waiting = false;
  count.helper_count = 0;
  size_t n = strlen(root);
  const bool fits = n < PATH_MAX && push_path(&count.pending, root, n, "");
  if (!fits) {
    count.done = true;  // a root no call can take holds nothing that can be counted
    pthread_mutex_unlock(&count.lock);
    return;
  }
  pthread_mutex_unlock(&count.lock);
  if (helpers > HELPERS_MAX) helpers = HELPERS_MAX;
  if (helpers <= 0) return;

  // The helpers start with every signal held, so that signals reach the program's own flow.
  sigset_t saved;
  signals_block_all(&saved);
  pthread_attr_t attr;
  bool have_attr = pthread_attr_init(&attr) == 0;
  if (have_attr) pthread_attr_setstacksize(&attr, HELPER_STACK);
  for (int i = 0; i < helpers; ++i) {
    if (pthread_create(&count.helpers[count.helper_count], have_attr ? &attr : nullptr, helper_main, nullptr) != 0)
      break;  // fewer helpers: the waiter does the rest
    ++count.helper_count;
  }
  if (have_attr) pthread_attr_destroy(&attr);
  signals_restore(&saved);
}

bool used_count_is(int number, uint64_t root_dev, uint64_t root_ino) {
  return count.exists && count.number == number && count.root_dev == root_dev && count.root_ino == root_ino;
}

int used_count_drive() { return count.exists ? count.number : 0; }

int used_count_wait(uint64_t limit, uint64_t* bytes) {
  if (!count.exists) return -1;
  pthread_mutex_lock(&count.lock);
  count.limit = limit;
  count.waiting = true;
  work_on_count(true, &waiter_found);
  count.waiting = false;
  const bool done = count.done;
  *bytes = count.bytes;
  pthread_mutex_unlock(&count.lock);
  return done ? 1 : 0;
}

void used_count_stop() {
  if (!count.exists) return;
  pthread_mutex_lock(&count.lock);
  __atomic_store_n(&count.stop, true, __ATOMIC_RELAXED);
  pthread_cond_broadcast(&count.changed);
  pthread_mutex_unlock(&count.lock);
  for (int i = 0; i < count.helper_count; ++i) pthread_join(count.helpers[i], nullptr);
  count.helper_count = 0;
  count.exists = false;
  count.pending.size = 0;
}

}  // namespace dosview
