// conin.cc - the console's input buffer, filled from standard input with read(2).
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include "platform/host/conin.h"
#include "platform/os.h"

namespace host {

namespace {

// Unread input: in_buf[in_start .. in_end).
constexpr std::size_t IN_BUF_SIZE = 4096;
unsigned char in_buf[IN_BUF_SIZE];
std::size_t in_start = 0;
std::size_t in_end = 0;
// Once set it stays set, so read_input gives -1 without touching the descriptor again. Bytes
// already in the buffer are still handed out, because have_bytes counts them before it reads.
bool in_eof = false;

}  // namespace

long remaining_ms(const timespec& deadline) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The nanosecond part may be negative: from 4 s 900000000 ns to a deadline of 5 s 200000000 ns
  // it is 1000 - 700 = 300 ms.
  return (deadline.tv_sec - now.tv_sec) * 1000 + (deadline.tv_nsec - now.tv_nsec) / 1000000;
}

int read_input(int timeout_ms) {
  if (in_eof) return -1;
  if (in_start == in_end) {
    in_start = 0;
    in_end = 0;
  } else if (in_end == IN_BUF_SIZE) {
    // Without this return, read would be asked for zero bytes, and its 0 would be taken for the
    // end of input.
    if (in_start == 0) return 1;  // full of unread keys
    std::memmove(in_buf, in_buf + in_start, in_end - in_start);
    in_end -= in_start;
    in_start = 0;
  }
  // Fixed once before the loop, so a wait interrupted by a signal resumes with only the time that
  // is left. With a negative timeout it goes unused and read itself blocks.
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += timeout_ms / 1000;
  deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000;
  if (deadline.tv_nsec >= 1000000000) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000;
  }
  for (;;) {
    os_check_break();
    if (timeout_ms >= 0) {
      long left = remaining_ms(deadline);
      if (left < 0) left = 0;
      pollfd p{STDIN_FILENO, POLLIN, 0};
      int ready = poll(&p, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) return 0;
    }
    ssize_t got = read(STDIN_FILENO, in_buf + in_end, IN_BUF_SIZE - in_end);
    if (got > 0) {
      in_end += static_cast<std::size_t>(got);
      return 1;
    }
    if (got < 0 && errno == EINTR) continue;
    in_eof = true;  // end of input, or an error that ends it (a hung-up terminal)
    // A break recorded as the input ended (Ctrl-C in a pipeline) wins over the end.
    os_check_break();
    return -1;
  }
}

// The time limit applies to each read, not to the whole wait. On false, bytes that did arrive stay
// unread in the buffer.
bool have_bytes(std::size_t count, int timeout_ms) {
  while (in_end - in_start < count) {
    if (read_input(timeout_ms) <= 0) return false;
  }
  return true;
}

int next_byte() {
  if (!have_bytes(1, -1)) return -1;
  return in_buf[in_start++];
}

std::size_t unread_count() { return in_end - in_start; }

unsigned char peek_byte() { return in_buf[in_start]; }

unsigned char take_byte() { return in_buf[in_start++]; }

void skip_byte() { ++in_start; }

bool cut_answer(int* x, int* y) {
  // An answer that has only partly arrived fails one of the checks below and stays in place;
  // ask_position then reads more and the search starts over.
  for (std::size_t i = in_start; i + 5 < in_end + 1; ++i) {
    if (in_buf[i] != 0x1b || i + 1 >= in_end || in_buf[i + 1] != '[') continue;
    std::size_t j = i + 2;
    int row = 0;
    int col = 0;
    std::size_t digits = 0;
    // Five digits at most keep the number well inside an int; a sixth digit fails the separator
    // test that follows.
    while (j < in_end && in_buf[j] >= '0' && in_buf[j] <= '9' && digits < 5) {
      row = row * 10 + (in_buf[j++] - '0');
      ++digits;
    }
    if (digits == 0 || j >= in_end || in_buf[j] != ';') continue;
    ++j;
    digits = 0;
    while (j < in_end && in_buf[j] >= '0' && in_buf[j] <= '9' && digits < 5) {
      col = col * 10 + (in_buf[j++] - '0');
      ++digits;
    }
    if (digits == 0 || j >= in_end || in_buf[j] != 'R') continue;
    ++j;
    // Closes the gap so the keys on both sides become neighbours: from a ESC[12;40R b, eight bytes
    // go, a and b remain, and x is 40, y is 12.
    std::memmove(in_buf + i, in_buf + j, in_end - j);
    in_end -= j - i;
    *x = col;
    *y = row;
    return true;
  }
  return false;
}

}  // namespace host
