// helpers.cc - the end flag every helper reads, and the news the program's flow waits for
// (an eventfd: writing it is safe in any thread and in a signal handler).
#include "platform/dosview/helpers.h"

#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace dosview {
namespace {

int ending = 0;     // set once, by whichever end comes first
int news_fd = -1;   // the eventfd, made once by the program's flow

}  // namespace

bool helpers_ending() { return __atomic_load_n(&ending, __ATOMIC_ACQUIRE) != 0; }

void helpers_end() { __atomic_store_n(&ending, 1, __ATOMIC_RELEASE); }

bool helpers_prepare() {
  if (__atomic_load_n(&news_fd, __ATOMIC_ACQUIRE) >= 0) return true;
  const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return false;
  __atomic_store_n(&news_fd, fd, __ATOMIC_RELEASE);
  return true;
}

void helpers_notify() {
  const int fd = __atomic_load_n(&news_fd, __ATOMIC_ACQUIRE);
  if (fd < 0) return;
  const int saved_errno = errno;
  const uint64_t one = 1;
  while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
  errno = saved_errno;
}

int helpers_wait() {
  const int fd = __atomic_load_n(&news_fd, __ATOMIC_ACQUIRE);
  if (fd < 0) return -1;
  for (;;) {
    uint64_t count;
    if (read(fd, &count, sizeof count) == static_cast<ssize_t>(sizeof count)) return 1;
    if (errno == EINTR) return 0;
    if (errno != EAGAIN) return -1;
    // A signal handled on this flow ends the poll whatever its handler's flags.
    pollfd ready = {fd, POLLIN, 0};
    if (poll(&ready, 1, -1) < 0) return errno == EINTR ? 0 : -1;
  }
}

}  // namespace dosview
