// con.cc - the text console on a Linux terminal, or on redirected streams.
//
// Whether standard output and standard input are terminals is settled once, at
// con_start. The terminal's modes found there are the "normal" modes: the destination
// word is read in them (line editing, echo). Single keys are read in "key" modes: no
// echo, no line editing, but signals on, so Ctrl-C still raises the break. Modes are
// switched only when a read needs the other one, always with TCSANOW so keys typed ahead
// are kept, and the normal modes are put back at every end.
//
// All input goes through one buffer filled with read(2): the answer to a cursor-position
// question is cut out of it and the keys typed before the answer stay for the next read.
// The cursor position is also counted from the text written, which is the answer when
// output is not a terminal (or the terminal does not answer).

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "platform/con.h"
#include "platform/os.h"

namespace {

enum TermMode { MODE_NORMAL, MODE_KEYS };

bool out_tty = false;  // standard output is a terminal
bool in_tty = false;   // standard input is a terminal
bool ask_terminal = false;  // the cursor position can be asked (both are terminals)
int screen_cols = 80;
int screen_rows = 25;

termios normal_modes;
termios key_modes;
volatile std::sig_atomic_t modes_saved = 0;
volatile std::sig_atomic_t current_mode = MODE_NORMAL;
volatile std::sig_atomic_t mode_before_restore = MODE_NORMAL;

// Unread input: in_buf[in_start .. in_end).
constexpr std::size_t IN_BUF_SIZE = 4096;
unsigned char in_buf[IN_BUF_SIZE];
std::size_t in_start = 0;
std::size_t in_end = 0;
bool in_eof = false;
int pending_scan = -1;  // the second code of an extended key

// Output waiting while standard output is redirected.
constexpr std::size_t OUT_BUF_LIMIT = 4096;
std::string out_buf;

// The cursor as counted from the text written; and the terminal's last answer.
int count_x = 1;
int count_y = 1;
bool answer_known = false;
int answer_x = 1;
int answer_y = 1;

constexpr int ESCAPE_WAIT_MS = 100;   // for the rest of a key's escape sequence
constexpr int ANSWER_WAIT_MS = 500;   // for the terminal's cursor-position answer

void set_mode(TermMode mode) {
  if (modes_saved == 0 || current_mode == mode) return;
  tcsetattr(STDIN_FILENO, TCSANOW, mode == MODE_KEYS ? &key_modes : &normal_modes);
  current_mode = mode;
}

// Writes all bytes to a descriptor; output that cannot be written is dropped.
void write_all(int fd, const char* text, std::size_t length) {
  while (length > 0) {
    ssize_t done = write(fd, text, length);
    if (done < 0) {
      if (errno == EINTR) {
        os_check_break();
        continue;
      }
      return;
    }
    text += done;
    length -= static_cast<std::size_t>(done);
  }
}

void write_out(const char* text, std::size_t length) {
  if (out_tty) {
    write_all(STDOUT_FILENO, text, length);
    return;
  }
  out_buf.append(text, length);
  if (out_buf.size() >= OUT_BUF_LIMIT) con_flush();
}

void count_text(const char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      count_x = 1;
      ++count_y;
    } else if (c == '\r') {
      count_x = 1;
    } else if (c == '\b') {
      if (count_x > 1) --count_x;
    } else if (c == '\t') {
      count_x = ((count_x - 1) / 8 + 1) * 8 + 1;
    } else if (c == 0x1b || c == 7) {
      continue;
    } else if ((c & 0xC0) != 0x80) {  // a UTF-8 continuation byte takes no column
      ++count_x;
    }
    if (count_x > screen_cols) {
      count_x = 1;
      ++count_y;
    }
    if (count_y > screen_rows) count_y = screen_rows;
  }
  answer_known = false;
}

long remaining_ms(const timespec& deadline) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (deadline.tv_sec - now.tv_sec) * 1000 + (deadline.tv_nsec - now.tv_nsec) / 1000000;
}

// Reads more input into the buffer. timeout_ms < 0 waits without limit. 1: bytes were
// added; 0: the time ran out; -1: end of input.
int fill(int timeout_ms) {
  if (in_eof) return -1;
  if (in_start == in_end) {
    in_start = 0;
    in_end = 0;
  } else if (in_end == IN_BUF_SIZE) {
    if (in_start == 0) return 1;  // full of unread keys
    std::memmove(in_buf, in_buf + in_start, in_end - in_start);
    in_end -= in_start;
    in_start = 0;
  }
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
    return -1;
  }
}

// Makes at least `count` unread bytes available, waiting as fill does for each.
bool have_bytes(std::size_t count, int timeout_ms) {
  while (in_end - in_start < count) {
    if (fill(timeout_ms) <= 0) return false;
  }
  return true;
}

int next_byte() {
  if (!have_bytes(1, -1)) return -1;
  return in_buf[in_start++];
}

// The DOS scan code of a key's escape sequence (ESC already taken). 0: a sequence that
// names no key we know, dropped whole; -1: ESC was a key of its own.
int read_escape() {
  if (!have_bytes(1, ESCAPE_WAIT_MS)) return -1;
  unsigned char intro = in_buf[in_start];
  if (intro != '[' && intro != 'O') return -1;  // Alt with a key: ESC, then the key
  ++in_start;
  if (intro == '[' && have_bytes(1, ESCAPE_WAIT_MS) && in_buf[in_start] == '[') {
    // The Linux console's F1 to F5: ESC [ [ A to E.
    ++in_start;
    if (!have_bytes(1, ESCAPE_WAIT_MS)) return 0;
    unsigned char c = in_buf[in_start++];
    return (c >= 'A' && c <= 'E') ? 59 + (c - 'A') : 0;
  }
  int first_number = -1;
  int number = -1;
  unsigned char final = 0;
  while (have_bytes(1, ESCAPE_WAIT_MS)) {
    unsigned char c = in_buf[in_start++];
    if (c >= '0' && c <= '9') {
      number = (number < 0 ? 0 : number * 10) + (c - '0');
      if (number > 9999) number = 9999;
      continue;
    }
    if (c >= 0x20 && c <= 0x3F) {  // other parameter and intermediate bytes
      if (first_number < 0) first_number = number < 0 ? 0 : number;
      number = -1;
      continue;
    }
    final = c;
    break;
  }
  if (first_number < 0) first_number = number;
  if (final == 0) return 0;  // cut short
  switch (final) {
    case 'A': return 72;  // Up
    case 'B': return 80;  // Down
    case 'C': return 77;  // Right
    case 'D': return 75;  // Left
    case 'H': return 71;  // Home
    case 'F': return 79;  // End
    case 'P': return 59;  // F1
    case 'Q': return 60;
    case 'R': return 61;
    case 'S': return 62;  // F4
    case 'Z': return 15;  // Shift-Tab
    case '~':
      switch (first_number) {
        case 1: case 7: return 71;  // Home
        case 2: return 82;          // Ins
        case 3: return 83;          // Del
        case 4: case 8: return 79;  // End
        case 5: return 73;          // PgUp
        case 6: return 81;          // PgDn
        case 11: case 12: case 13: case 14: case 15: return 59 + (first_number - 11);
        case 17: case 18: case 19: case 20: case 21: return 64 + (first_number - 17);
        case 23: return 133;  // F11
        case 24: return 134;  // F12
        default: return 0;
      }
    default:
      return 0;
  }
}

// Looks for the answer ESC [ row ; col R among the unread bytes and cuts it out.
bool take_answer(int* x, int* y) {
  for (std::size_t i = in_start; i + 5 < in_end + 1; ++i) {
    if (in_buf[i] != 0x1b || i + 1 >= in_end || in_buf[i + 1] != '[') continue;
    std::size_t j = i + 2;
    int row = 0;
    int col = 0;
    std::size_t digits = 0;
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
    std::memmove(in_buf + i, in_buf + j, in_end - j);
    in_end -= j - i;
    *x = col;
    *y = row;
    return true;
  }
  return false;
}

// Asks the terminal where the cursor is. false when it cannot be asked or gives no answer.
bool ask_position() {
  if (!ask_terminal) return false;
  set_mode(MODE_KEYS);
  write_all(STDOUT_FILENO, "\x1b[6n", 4);
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_nsec += static_cast<long>(ANSWER_WAIT_MS) * 1000000;
  if (deadline.tv_nsec >= 1000000000) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000;
  }
  int x = 0;
  int y = 0;
  while (!take_answer(&x, &y)) {
    long left = remaining_ms(deadline);
    if (left <= 0 || fill(static_cast<int>(left)) <= 0) {
      // A terminal that does not answer is not asked again.
      ask_terminal = false;
      return false;
    }
  }
  answer_known = true;
  answer_x = x;
  answer_y = y;
  count_x = x;
  count_y = y;
  return true;
}

bool is_white(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

void con_start() {
  out_tty = isatty(STDOUT_FILENO) == 1;
  in_tty = isatty(STDIN_FILENO) == 1;
  if (in_tty && tcgetattr(STDIN_FILENO, &normal_modes) == 0) {
    key_modes = normal_modes;
    key_modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
    key_modes.c_lflag |= ISIG;
    key_modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);  // Enter gives 13
    key_modes.c_cc[VMIN] = 1;
    key_modes.c_cc[VTIME] = 0;
    current_mode = MODE_NORMAL;
    modes_saved = 1;
  }
  ask_terminal = out_tty && in_tty;
  if (out_tty) {
    winsize size;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
      screen_cols = size.ws_col;
      screen_rows = size.ws_row;
    }
  }
}

void con_restore() {
  mode_before_restore = current_mode;
  if (modes_saved != 0 && current_mode != MODE_NORMAL) {
    tcsetattr(STDIN_FILENO, TCSANOW, &normal_modes);
    current_mode = MODE_NORMAL;
  }
}

void con_resume() {
  if (mode_before_restore == MODE_KEYS) set_mode(MODE_KEYS);
}

void con_clear() {
  os_check_break();
  if (out_tty) write_all(STDOUT_FILENO, "\x1b[H\x1b[2J", 7);
  count_x = 1;
  count_y = 1;
  answer_known = false;
}

void con_goto(int x, int y) {
  os_check_break();
  if (x < 1 || y < 1 || x > screen_cols || y > screen_rows) return;
  if (out_tty) {
    con_flush();
    char sequence[32];
    int length = std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", y, x);
    write_all(STDOUT_FILENO, sequence, static_cast<std::size_t>(length));
  }
  count_x = x;
  count_y = y;
  answer_known = true;
  answer_x = x;
  answer_y = y;
}

int con_where_x() {
  if (!answer_known && !ask_position()) return count_x;
  return answer_known ? answer_x : count_x;
}

int con_where_y() {
  if (!answer_known && !ask_position()) return count_y;
  return answer_known ? answer_y : count_y;
}

int con_getch() {
  os_check_break();
  if (pending_scan >= 0) {
    int code = pending_scan;
    pending_scan = -1;
    return code;
  }
  set_mode(MODE_KEYS);
  // A prompt must be out before the program waits for its answer, also when output is
  // redirected to a pipe that another program reads.
  con_flush();
  for (;;) {
    int c = next_byte();
    if (c < 0) return -1;
    if (c == 0x1b) {
      int scan = read_escape();
      if (scan == 0) continue;  // a sequence for no key we know
      if (scan < 0) return 0x1b;
      pending_scan = scan;
      return 0;
    }
    if (c == 0) {  // Ctrl-@ gives 0 and then 3, as on the PC
      pending_scan = 3;
      return 0;
    }
    if (c == 0x7f && in_tty) return 8;  // the Backspace key
    return c;
  }
}

int con_getche() {
  int c = con_getch();
  if (c > 0) {
    char echo = static_cast<char>(c);
    count_text(&echo, 1);
    write_out(&echo, 1);
  }
  return c;
}

void con_print(const char* format, ...) {
  os_check_break();
  char small[1024];
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length < 0) return;
  if (static_cast<std::size_t>(length) < sizeof small) {
    count_text(small, static_cast<std::size_t>(length));
    write_out(small, static_cast<std::size_t>(length));
    return;
  }
  std::string big(static_cast<std::size_t>(length) + 1, '\0');
  va_start(args, format);
  std::vsnprintf(big.data(), big.size(), format, args);
  va_end(args);
  count_text(big.data(), static_cast<std::size_t>(length));
  write_out(big.data(), static_cast<std::size_t>(length));
}

void con_flush() {
  if (out_buf.empty()) return;
  std::string text;
  text.swap(out_buf);
  write_all(STDOUT_FILENO, text.data(), text.size());
}

long con_scan_word(char* buffer, std::size_t size) {
  os_check_break();
  pending_scan = -1;
  set_mode(MODE_NORMAL);
  con_flush();
  answer_known = false;  // the terminal's echo moves the cursor
  int c;
  do {
    c = next_byte();
    if (c < 0) return -1;
  } while (is_white(c));
  long length = 0;
  for (;;) {
    if (size > 0 && static_cast<std::size_t>(length) < size - 1) {
      buffer[length] = static_cast<char>(c);
    }
    ++length;
    // The white space that ends the word stays for the next read.
    if (!have_bytes(1, -1)) break;
    c = in_buf[in_start];
    if (is_white(c)) break;
    ++in_start;
  }
  if (size > 0) {
    std::size_t stored = static_cast<std::size_t>(length) < size - 1 ? static_cast<std::size_t>(length) : size - 1;
    buffer[stored] = '\0';
  }
  return length;
}

void con_report_error(const char* text) {
  con_flush();
  std::string line = text;
  line += ": Invalid argument\n";
  write_all(STDERR_FILENO, line.data(), line.size());
}
