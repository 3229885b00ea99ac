// clib.h - small host rules written once for treehaul and its interpreter. C library only:
// the static interpreter includes it too. DOS text rules live in dostext.h.
//
// - fd_write_all: a whole text onto a descriptor, never dropping output.
// - signals_block_all, signals_restore: every signal held over a few steps, then let in.
// - is_dot_name: the "." and ".." every directory lists.
#pragma once

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stddef.h>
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

// Holds every signal for the calling thread, the mask before kept in *saved: no handler
// runs and no end comes between the steps that follow, and a thread started meanwhile
// begins with every signal held. signals_restore lets them in again.
inline void signals_block_all(sigset_t* saved) {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, saved);
}

inline void signals_restore(const sigset_t* saved) { pthread_sigmask(SIG_SETMASK, saved, nullptr); }
