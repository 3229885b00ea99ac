// con.cc - the text console on a Linux terminal, or on redirected streams.
//
// Whether standard output and standard input are terminals, and the terminal's clear,
// cursor-address and cursor-position sequences (from terminfo), are settled once, at
// con_start. The terminal's modes found there are the "normal" modes: the destination
// line is read in them (line editing, echo). Single keys are read in "key" modes: no
// echo, no line editing, but signals on, so Ctrl-C still raises the break. Modes are
// switched only when a read needs the other one, always with TCSANOW so keys typed ahead
// are kept, and the normal modes are put back at every end.
//
// All input goes through one buffer filled with read(2): the answer to a cursor-position
// question is cut out of it and the keys typed before the answer stay for the next read.
// The cursor position is also counted from the text written, which is the answer when
// output is not a terminal, the terminal has no position request, or it does not answer
// (then it is not asked again).
//
// On a terminal, texts are written in their shown form (dostext.h): a control code other
// than the line feed is written as the stand-in, and so is the echo of a control key.

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "platform/con.h"
#include "platform/dosview/clib.h"
#include "platform/dosview/dostext.h"
#include "platform/host/cursor.h"
#include "platform/host/keys.h"
#include "platform/os.h"

namespace {

enum TermMode { MODE_NORMAL, MODE_KEYS };

bool out_tty = false;  // standard output is a terminal
bool in_tty = false;   // standard input is a terminal
bool err_tty = false;  // standard error is a terminal
bool ask_terminal = false;  // the cursor position can be asked (both are terminals)

// The terminal's own sequences, from terminfo for TERM; null where it has none (or TERM
// names no terminal known), and then the console does there what it does on a pipe.
const char* cap_clear = nullptr;     // clear the screen, cursor to the top left
const char* cap_goto = nullptr;      // cursor address, with row and column from 0
const char* cap_ask = nullptr;       // the cursor-position request; its answer is ESC [ row ; col R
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
CursorCount counted = {1, 1, false};
bool answer_known = false;
int answer_x = 1;
int answer_y = 1;

// Where the terminal's echo of the last line read began, and the columns it took.
int echo_x = 1;
int echo_y = 1;
std::size_t echo_columns = 0;

constexpr int ESCAPE_WAIT_MS = 100;   // for the rest of a key's escape sequence
constexpr int ANSWER_WAIT_MS = 500;   // for the terminal's cursor-position answer

void set_mode(TermMode mode) {
  if (modes_saved == 0 || current_mode == mode) return;
  tcsetattr(STDIN_FILENO, TCSANOW, mode == MODE_KEYS ? &key_modes : &normal_modes);
  current_mode = mode;
}

// The error of the first write to standard output that failed, 0 while none has.
int out_error = 0;

// Writes all bytes to a descriptor; an interrupted write is a break safe point. A failed
// write to standard output is noted for the end of the run.
void write_all(int fd, const char* text, std::size_t length) {
  int error = fd_write_all(fd, text, length, os_check_break);
  if (error != 0 && fd == STDOUT_FILENO && out_error == 0) out_error = error;
}

// A capability's sequence as it reaches the terminal: its padding ("$<5>") taken out by
// tputs, which at an unknown line speed sends no padding characters.
char sequence_buf[256];
std::size_t sequence_length = 0;

int put_sequence_byte(int c) {
  if (sequence_length < sizeof sequence_buf) sequence_buf[sequence_length++] = static_cast<char>(c);
  return c;
}

void write_capability(const char* capability) {
  sequence_length = 0;
  tputs(capability, 1, put_sequence_byte);
  // A sequence longer than the buffer is not sent cut: it would be another sequence.
  if (sequence_length < sizeof sequence_buf) write_all(STDOUT_FILENO, sequence_buf, sequence_length);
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
  cursor_advance(&counted, text, length, screen_cols, screen_rows);
  answer_known = false;
}

// After a text that ended in the last column a terminal keeps the cursor there until the
// next character; DOS's cursor is already at the start of the next line. Moves it there.
void settle_wrap() {
  if (!counted.wrap_pending) return;
  counted.wrap_pending = false;
  if (!out_tty) return;
  write_all(STDOUT_FILENO, "\r\n", 2);
  answer_known = false;
}

// Formats into small, or into a heap text when it does not fit: the formatted text, or
// null when the format fails.
char* format_text(char* small, std::size_t small_size, std::string* big, std::size_t* length,
                  const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(small, small_size, format, args);
  if (n < 0) {
    va_end(again);
    return nullptr;
  }
  *length = static_cast<std::size_t>(n);
  if (*length < small_size) {
    va_end(again);
    return small;
  }
  big->assign(*length + 1, '\0');
  std::vsnprintf(big->data(), big->size(), format, again);
  va_end(again);
  return big->data();
}

long remaining_ms(const timespec& deadline) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (deadline.tv_sec - now.tv_sec) * 1000 + (deadline.tv_nsec - now.tv_nsec) / 1000000;
}

// Reads more input into the buffer. timeout_ms < 0 waits without limit. 1: bytes were
// added; 0: the time ran out; -1: end of input.
int read_input(int timeout_ms) {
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
    // A break recorded as the input ended (Ctrl-C in a pipeline) wins over the end.
    os_check_break();
    return -1;
  }
}

// Makes at least `count` unread bytes available, waiting as read_input does for each.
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

// The DOS scan code of a key's escape sequence (ESC already taken). 0: a sequence that
// names no key we know, dropped whole; -1: ESC was a key of its own.
int read_escape() {
  if (!have_bytes(1, ESCAPE_WAIT_MS)) return -1;
  unsigned char intro = in_buf[in_start];
  if (intro != '[' && intro != 'O') {
    // Alt with a key arrives as ESC and the key. Before a control key or a byte of a
    // UTF-8 character, ESC was a key of its own.
    if (intro < 0x20 || intro >= 0x7F) return -1;
    ++in_start;
    return key_alt_scan_code(intro);
  }
  ++in_start;
  if (intro == '[' && have_bytes(1, ESCAPE_WAIT_MS) && in_buf[in_start] == '[') {
    // The Linux console's F1 to F5: ESC [ [ A to E.
    ++in_start;
    if (!have_bytes(1, ESCAPE_WAIT_MS)) return 0;
    return key_linux_function_scan_code(in_buf[in_start++]);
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
  return key_sequence_scan_code(final, first_number);
}

// Looks for the answer ESC [ row ; col R among the unread bytes and cuts it out.
bool cut_answer(int* x, int* y) {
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
  write_capability(cap_ask);
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_nsec += static_cast<long>(ANSWER_WAIT_MS) * 1000000;
  if (deadline.tv_nsec >= 1000000000) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000;
  }
  int x = 0;
  int y = 0;
  while (!cut_answer(&x, &y)) {
    long left = remaining_ms(deadline);
    if (left <= 0 || read_input(static_cast<int>(left)) <= 0) {
      // A terminal that does not answer is not asked again.
      ask_terminal = false;
      return false;
    }
  }
  answer_known = true;
  answer_x = x;
  answer_y = y;
  counted.x = x;
  counted.y = y;
  return true;
}

// Moves the terminal's cursor to column x, row y; nothing on a terminal without the
// sequence for it.
void move_cursor(int x, int y) {
  if (cap_goto == nullptr) return;
  const char* sequence = tiparm(cap_goto, y - 1, x - 1);
  if (sequence != nullptr) write_capability(sequence);
}

// Takes the terminal's capabilities from terminfo. The position request is used only
// with the one answer form this console reads.
void load_capabilities() {
  int error = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &error) != 0) return;
  auto capability = [](const char* name) -> const char* {
    char* value = tigetstr(name);
    return value == nullptr || value == reinterpret_cast<char*>(-1) || value[0] == '\0' ? nullptr : value;
  };
  cap_clear = capability("clear");
  cap_goto = capability("cup");
  const char* answer = capability("u6");
  if (answer == nullptr || std::strcmp(answer, "\x1b[%i%d;%dR") == 0) cap_ask = capability("u7");
}

bool is_white(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

void con_start() {
  out_tty = isatty(STDOUT_FILENO) == 1;
  in_tty = isatty(STDIN_FILENO) == 1;
  err_tty = isatty(STDERR_FILENO) == 1;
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
  if (out_tty) load_capabilities();
  ask_terminal = out_tty && in_tty && cap_ask != nullptr;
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
  if (out_tty && cap_clear != nullptr) write_capability(cap_clear);
  counted.x = 1;
  counted.y = 1;
  counted.wrap_pending = false;
  answer_known = false;
}

void con_goto(int x, int y) {
  os_check_break();
  if (x < 1 || y < 1 || x > screen_cols || y > screen_rows) return;
  if (out_tty) {
    con_flush();
    move_cursor(x, y);
  }
  counted.x = x;
  counted.y = y;
  counted.wrap_pending = false;
  answer_known = true;
  answer_x = x;
  answer_y = y;
}

int con_where_x() {
  settle_wrap();
  if (!answer_known && !ask_position()) return counted.x;
  return answer_known ? answer_x : counted.x;
}

int con_where_y() {
  settle_wrap();
  if (!answer_known && !ask_position()) return counted.y;
  return answer_known ? answer_y : counted.y;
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
    // A control key echoed raw would act on the terminal (SO switches its character set).
    char echo = (out_tty && c <= 0xFF && dos_is_control_byte(static_cast<unsigned char>(c))) ? DOS_STAND_IN : static_cast<char>(c);
    count_text(&echo, 1);
    write_out(&echo, 1);
  }
  return c;
}

void con_print(const char* format, ...) {
  os_check_break();
  char small[1024];
  std::string big;
  std::size_t length = 0;
  va_list args;
  va_start(args, format);
  char* text = format_text(small, sizeof small, &big, &length, format, args);
  va_end(args);
  if (text == nullptr) return;
  if (out_tty) length = dos_shown_form(text, length);
  count_text(text, length);
  write_out(text, length);
}

void con_write_error(const char* text, std::size_t length) {
  con_flush();
  if (!err_tty) {
    write_all(STDERR_FILENO, text, length);
    return;
  }
  std::string shown(text, length);
  shown.resize(dos_shown_form(shown.data(), shown.size()));
  // On a screen shared with standard output the message starts a line of its own.
  if (out_tty && con_where_x() != 1) shown.insert(0, 1, '\n');
  write_all(STDERR_FILENO, shown.data(), shown.size());
  if (out_tty) count_text(shown.data(), shown.size());
}

const char* con_line_state_entry() {
  bool shared = err_tty && out_tty;
  if (shared) settle_wrap();
  if (shared && (answer_known ? answer_x : counted.x) != 1) return "TREEHAUL_LINE_START=0";
  return nullptr;
}

void con_after_command(bool wrote_reason) {
  if (!wrote_reason || !err_tty || !out_tty) return;
  // The reason, one line, ends with a line feed.
  counted.x = 1;
  if (counted.y < screen_rows) ++counted.y;
  counted.wrap_pending = false;
  answer_known = false;
}

void con_flush() {
  if (out_buf.empty()) return;
  std::string text;
  text.swap(out_buf);
  write_all(STDOUT_FILENO, text.data(), text.size());
}

int con_end_status(int status) {
  con_flush();
  if (out_error == 0) return status;
  std::string message = "treehaul: write error on standard output: ";
  message += std::strerror(out_error);
  message += "\n";
  fd_write_all(STDERR_FILENO, message.data(), message.size());
  return status == 0 ? 1 : status;
}

long con_scan_line(char* buffer, std::size_t size) {
  os_check_break();
  pending_scan = -1;
  set_mode(MODE_NORMAL);
  con_flush();
  answer_known = false;  // the terminal's echo moves the cursor
  int x = counted.x;
  int y = counted.y;
  for (;;) {
    // One line: length counts the bytes from the first that is not white space, kept
    // those up to the last that is not.
    echo_x = x;
    echo_y = y;
    echo_columns = 0;
    std::size_t length = 0;
    std::size_t kept = 0;
    bool line_end = false;
    for (;;) {
      int c = next_byte();
      if (c < 0) break;
      if (c == '\n' || c == '\r') {
        if (c == '\r' && in_start < in_end && in_buf[in_start] == '\n') ++in_start;
        line_end = true;
        break;
      }
      // The terminal echoes a control character as ^X and a tab up to the next stop.
      int column = static_cast<int>((static_cast<std::size_t>(x - 1) + echo_columns) %
                                    static_cast<std::size_t>(screen_cols));
      if (c == '\t') {
        echo_columns += static_cast<std::size_t>(8 - column % 8);
      } else if (c < 0x20 || c == 0x7F) {
        echo_columns += 2;
      } else if (!dos_is_utf8_continuation(c)) {
        echo_columns += 1;
      }
      if (length == 0 && is_white(c)) continue;
      if (size > 0 && length < size - 1) buffer[length] = static_cast<char>(c);
      ++length;
      if (!is_white(c)) kept = length;
    }
    // Where the terminal's echo left the cursor: after the text, or at the start of the
    // next line after the line end.
    if (in_tty) {
      std::size_t end = static_cast<std::size_t>(x - 1) + echo_columns;
      int rows = static_cast<int>(end / static_cast<std::size_t>(screen_cols));
      x = static_cast<int>(end % static_cast<std::size_t>(screen_cols)) + 1;
      y += rows;
      if (line_end) {
        x = 1;
        ++y;
      }
      if (y > screen_rows) y = screen_rows;
      counted.x = x;
      counted.y = y;
      counted.wrap_pending = false;
    }
    if (kept > 0) {
      if (size > 0) buffer[kept < size - 1 ? kept : size - 1] = '\0';
      return static_cast<long>(kept);
    }
    if (!line_end) return -1;  // input ended, nothing typed
  }
}

void con_erase_echo() {
  if (!out_tty || !in_tty || echo_columns == 0 || cap_goto == nullptr) return;
  // Never past the last cell of the screen, so the blanks cannot scroll it.
  std::size_t room = static_cast<std::size_t>(screen_rows - echo_y) * static_cast<std::size_t>(screen_cols) +
                     static_cast<std::size_t>(screen_cols - echo_x + 1);
  std::size_t blanks = echo_columns < room ? echo_columns : room;
  echo_columns = 0;
  con_flush();
  move_cursor(echo_x, echo_y);
  char spaces[64];
  std::memset(spaces, ' ', sizeof spaces);
  while (blanks > 0) {
    std::size_t n = blanks < sizeof spaces ? blanks : sizeof spaces;
    write_all(STDOUT_FILENO, spaces, n);
    blanks -= n;
  }
  move_cursor(counted.x, counted.y);
}

void con_report_error(const char* text) {
  std::string line = text;
  line += ": Invalid argument\n";
  con_write_error(line.data(), line.size());
}
