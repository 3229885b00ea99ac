// clib.h - small host rules written once for treehaul and its interpreter. C library only:
// the static interpreter includes it too. DOS text rules live in dostext.h.
//
// - fd_write_all: a whole text onto a descriptor, never dropping output.
// - signals_block_all, signals_restore: every signal held over a few steps, then let in.
// - is_dot_name: the "." and ".." every directory lists.
// - grown_capacity, resize_array, reserve_array: malloc'ed arrays grown by doubling.
// - host_path_join: a folder and a name made one host path in a fixed buffer.
// - sort_indices: a stable sort of an array of indices, with no allocation of its own.
// - KernelDirent, read_listing: a folder's entries as the kernel gives them.
// All inline here: no .cc file.
#pragma once

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

// Writes all length bytes of text to fd. A write cut short goes on with the rest, one
// interrupted by a signal is taken up again (after on_interrupt, when given), and a
// descriptor that is not ready (O_NONBLOCK) is waited for. 0, or the errno of the write
// that failed; then the rest is not written.
inline int fd_write_all(int fd, const char* text, size_t length, void (*on_interrupt)() = nullptr) {
  while (length > 0) {
    ssize_t done = write(fd, text, length);
    if (done > 0) {
      text += done;
      length -= (size_t)done;
      continue;
    }
    if (done < 0 && errno == EINTR) {
      if (on_interrupt != nullptr) on_interrupt();
      continue;
    }
    if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready = {fd, POLLOUT, 0};
      if (poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
      return errno;
    }
    return done < 0 ? errno : EIO;
  }
  return 0;
}

// Whether name is "." or "..", the entries every directory lists for itself and its parent.
inline bool is_dot_name(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// A capacity of at least need, doubling from old (from first when old is smaller).
inline size_t grown_capacity(size_t old, size_t need, size_t first = 16) {
  size_t cap = old < first ? first : old;
  while (cap < need) {
    if (cap > SIZE_MAX / 2) return need;
    cap *= 2;
  }
  return cap;
}

// Resizes the malloc'ed array *items to count elements of size bytes. false, the array left
// as it was, when the size overflows or memory runs out.
inline bool resize_array(void** items, size_t count, size_t size) {
  size_t bytes;
  if (__builtin_mul_overflow(count, size, &bytes)) return false;
  void* grown = realloc(*items, bytes == 0 ? 1 : bytes);
  if (grown == nullptr) return false;
  *items = grown;
  return true;
}

template <class T>
bool resize_array(T** items, size_t count) {
  void* raw = *items;
  const bool ok = resize_array(&raw, count, sizeof(T));
  *items = static_cast<T*>(raw);
  return ok;
}

// Makes room for need elements in the malloc'ed array *items of *cap elements, its
// capacity doubled as grown_capacity says. false, array and capacity as they were, when it
// cannot.
template <class T>
bool reserve_array(T** items, size_t* cap, size_t need, size_t first = 16) {
  if (need <= *cap) return true;
  const size_t grown = grown_capacity(*cap, need, first);
  if (!resize_array(items, grown)) return false;
  *cap = grown;
  return true;
}

// Writes the host path dir "/" name into out, size bytes (PATH_MAX for a path the system
// takes), with no "/" added after an empty dir or one that ends in it. false, out left
// empty, when the path and its NUL do not fit: a host path is never cut.
inline bool host_path_join(char* out, size_t size, const char* dir, const char* name) {
  const size_t dir_length = strlen(dir);
  const size_t separator = dir_length > 0 && dir[dir_length - 1] != '/' ? 1 : 0;
  const size_t name_length = strlen(name);
  if (size == 0) return false;
  out[0] = '\0';
  if (dir_length >= size || name_length >= size - dir_length - separator) return false;
  memcpy(out, dir, dir_length);
  if (separator != 0) out[dir_length] = '/';
  memcpy(out + dir_length + separator, name, name_length + 1);
  return true;
}

// Sorts the n indices at a by less(x, y), stably: runs of 16 by insertion, then merged
// through tmp, which holds n indices.
template <class Less>
void sort_indices(uint32_t* a, size_t n, uint32_t* tmp, Less less) {
  const size_t RUN = 16;
  for (size_t s = 0; s < n; s += RUN) {
    size_t e = s + RUN < n ? s + RUN : n;
    for (size_t i = s + 1; i < e; ++i) {
      uint32_t x = a[i];
      size_t j = i;
      for (; j > s && less(x, a[j - 1]); --j) a[j] = a[j - 1];
      a[j] = x;
    }
  }
  uint32_t* from = a;
  uint32_t* to = tmp;
  for (size_t width = RUN; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      size_t mid = lo + width < n ? lo + width : n;
      size_t hi = lo + 2 * width < n ? lo + 2 * width : n;
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) to[k++] = less(from[j], from[i]) ? from[j++] : from[i++];
      while (i < mid) to[k++] = from[i++];
      while (j < hi) to[k++] = from[j++];
    }
    uint32_t* swap = from;
    from = to;
    to = swap;
  }
  if (from != a) memcpy(a, from, n * sizeof *a);
}

// Holds every signal for the calling thread, the mask before kept in *saved: no handler
// runs and no end comes between the steps that follow, and a thread started meanwhile
// begins with every signal held. signals_restore lets them in again.
inline void signals_block_all(sigset_t* saved) {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, saved);
}

inline void signals_restore(const sigset_t* saved) { pthread_sigmask(SIG_SETMASK, saved, nullptr); }

// One entry of a listing as the kernel gives it (getdents64), the same under both C
// libraries; its name follows the fields. read_listing fills buffer with whole entries
// of the open folder fd: the bytes filled, 0 at its end, -1 on failure.
struct KernelDirent {
  uint64_t ino;
  int64_t off;
  unsigned short reclen;
  unsigned char type;
};
inline const char* entry_name(const KernelDirent* e) { return reinterpret_cast<const char*>(e) + 19; }
inline long read_listing(int fd, char* buffer, size_t size) { return syscall(SYS_getdents64, fd, buffer, size); }
