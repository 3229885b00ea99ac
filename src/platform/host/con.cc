// con.cc - the text console on a Linux terminal, or on redirected streams.
//
// Whether standard output and standard input are terminals, and the terminal's clear,
// cursor-address and cursor-position sequences (from terminfo), are settled once, at
// con_start. The terminal's modes are conmodes.cc's, the writes and their buffer
// conout.cc's, the one input buffer conin.cc's.
//
// The cursor position is counted from the text written, which is the answer when output is
// not a terminal, the terminal has no position request, or it does not answer (then it is
// not asked again).
//
// On a terminal, texts are written in their shown form (dostext.h): a control code other
// than the line feed is written as the stand-in, and so is the echo of a control key.
//
// The destination line on a terminal that can place the cursor is edited as on DOS: the
// edits are lineedit.cc's, the echo is written here, and its cells are counted from where
// it began, so that an erase (across a wrapped row too) and the blanking of a refused
// answer find them after the screen has scrolled.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/ioctl.h>
#include <term.h>
#include <time.h>
#include <unistd.h>

#include "platform/con.h"
#include "platform/dosview/clib.h"
#include "platform/dosview/dostext.h"
#include "platform/host/conin.h"
#include "platform/host/conmodes.h"
#include "platform/host/conout.h"
#include "platform/host/cursor.h"
#include "platform/host/keys.h"
#include "platform/host/lineedit.h"
#include "platform/os.h"

namespace {

using host::CursorCount;
using host::cursor_advance;
using host::cut_answer;
using host::end_of_input_key;
using host::have_bytes;
using host::key_alt_scan_code;
using host::key_linux_function_scan_code;
using host::key_sequence_scan_code;
using host::LINE_DISCARDED;
using host::LINE_EDIT_MAX;
using host::LINE_ENTERED;
using host::LINE_FULL;
using host::line_keep_as_template;
using host::line_key;
using host::line_start;
using host::line_take_echo;
using host::LineEdit;
using host::LineResult;
using host::MODE_KEYS;
using host::MODE_NORMAL;
using host::next_byte;
using host::out_tty;
using host::peek_byte;
using host::read_input;
using host::remaining_ms;
using host::set_mode;
using host::skip_byte;
using host::take_byte;
using host::unread_count;
using host::write_all;
using host::write_out;


bool in_tty = false;   // standard input is a terminal
bool err_tty = false;  // standard error is a terminal
bool ask_terminal = false;  // the cursor position can be asked (both are terminals)

// The terminal's own sequences, from terminfo for TERM; null where it has none (or TERM
// names no terminal known), and then the console does there what it does on a pipe.
const char* cap_clear = nullptr;     // clear the screen, cursor to the top left
const char* cap_goto = nullptr;      // cursor address, with row and column from 0
const char* cap_ask = nullptr;       // the cursor-position request; its answer is ESC [ row ; col R
const char* cap_bell = nullptr;      // the bell
int screen_cols = 80;
int screen_rows = 25;


int pending_scan = -1;  // the second code of an extended key


// The cursor as counted from the text written; and the terminal's last answer.
CursorCount counted = {1, 1, false};
bool answer_known = false;
int answer_x = 1;
int answer_y = 1;

// Where the echo of the last line read began, and the cells from there to its end. The
// start moves up as the echo scrolls the screen, and may leave it (a row below 1).
int echo_x = 1;
int echo_y = 1;
std::size_t echo_columns = 0;

// The line read with DOS editing, and its template.
LineEdit typed;

constexpr int ESCAPE_WAIT_MS = 100;   // for the rest of a key's escape sequence
constexpr int ANSWER_WAIT_MS = 500;   // for the terminal's cursor-position answer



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



// The DOS scan code of a key's escape sequence (ESC already taken). 0: a sequence that
// names no key we know, dropped whole; -1: ESC was a key of its own.
int read_escape() {
  if (!have_bytes(1, ESCAPE_WAIT_MS)) return -1;
  unsigned char intro = peek_byte();
  if (intro != '[' && intro != 'O') {
    // Alt with a key arrives as ESC and the key. Before a control key or a byte of a
    // UTF-8 character, ESC was a key of its own.
    if (intro < 0x20 || intro >= 0x7F) return -1;
    skip_byte();
    return key_alt_scan_code(intro);
  }
  skip_byte();
  if (intro == '[' && have_bytes(1, ESCAPE_WAIT_MS) && peek_byte() == '[') {
    // The Linux console's F1 to F5: ESC [ [ A to E.
    skip_byte();
    if (!have_bytes(1, ESCAPE_WAIT_MS)) return 0;
    return key_linux_function_scan_code(take_byte());
  }
  int first_number = -1;
  int number = -1;
  unsigned char final = 0;
  while (have_bytes(1, ESCAPE_WAIT_MS)) {
    unsigned char c = take_byte();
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
  cap_bell = capability("bel");
  const char* answer = capability("u6");
  if (answer == nullptr || std::strcmp(answer, "\x1b[%i%d;%dR") == 0) cap_ask = capability("u7");
}

bool is_white(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Stores the text of line[0, length) without the white space around it, at most size-1
// bytes of it and a NUL. Its full length; 0 for a line of white space only.
std::size_t store_trimmed(const char* line, std::size_t length, char* buffer, std::size_t size) {
  std::size_t first = 0;
  while (first < length && is_white(static_cast<unsigned char>(line[first]))) ++first;
  std::size_t end = length;
  while (end > first && is_white(static_cast<unsigned char>(line[end - 1]))) --end;
  std::size_t kept = end - first;
  if (kept > 0 && size > 0) {
    std::size_t stored = kept < size - 1 ? kept : size - 1;
    std::memcpy(buffer, line + first, stored);
    buffer[stored] = '\0';
  }
  return kept;
}

// The line as the terminal's own line editing gives it, and as a pipe or a file does.
long read_line_cooked(char* buffer, std::size_t size) {
  set_mode(MODE_NORMAL);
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
        if (c == '\r' && unread_count() > 0 && peek_byte() == '\n') skip_byte();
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

void write_blanks(std::size_t count) {
  char spaces[64];
  std::memset(spaces, ' ', sizeof spaces);
  while (count > 0) {
    std::size_t n = count < sizeof spaces ? count : sizeof spaces;
    write_all(STDOUT_FILENO, spaces, n);
    count -= n;
  }
}

// The screen cell `offset` cells after the start of the echo.
void echo_cell(std::size_t offset, int* x, int* y) {
  std::size_t at = static_cast<std::size_t>(echo_x - 1) + offset;
  *x = static_cast<int>(at % static_cast<std::size_t>(screen_cols)) + 1;
  *y = echo_y + static_cast<int>(at / static_cast<std::size_t>(screen_cols));
}

// A write that reached row y scrolled the screen by the rows past the last, and the echo
// with it.
void note_row(int y) {
  if (y > screen_rows) echo_y -= y - screen_rows;
}

// Writes the echo of `cells` characters after the echo's end.
void echo_write(const char* text, std::size_t length, std::size_t cells) {
  if (cells == 0) return;
  count_text(text, length);
  write_out(text, length);
  echo_columns += cells;
  int x = 0;
  int y = 0;
  echo_cell(echo_columns - 1, &x, &y);
  note_row(y);
}

// Blanks the echo from `offset` cells after its start to its end; the cursor goes there.
void echo_erase(std::size_t offset) {
  int x = 0;
  int y = 0;
  echo_cell(offset, &x, &y);
  std::size_t blanks = echo_columns - offset;
  echo_columns = offset;
  if (y < 1) return;  // scrolled off the screen
  move_cursor(x, y);
  write_blanks(blanks);
  move_cursor(x, y);
  counted = CursorCount{x, y, false};
}

// The echo goes on at the start of the row after the cursor's, which is blanked for it; the
// cells of the row left behind count as the echo's. line_offset: where the line's echo began.
void echo_next_row(std::size_t line_offset) {
  std::size_t cols = static_cast<std::size_t>(screen_cols);
  std::size_t at = static_cast<std::size_t>(echo_x - 1) + echo_columns;
  // After a character in the last column the cursor waits there, on the row it filled.
  std::size_t row = at / cols;
  if (echo_columns > line_offset && at % cols == 0) --row;
  count_text("\r\n", 2);
  write_out("\r\n", 2);
  echo_columns = (row + 1) * cols - static_cast<std::size_t>(echo_x - 1);
  int x = 0;
  int y = 0;
  echo_cell(echo_columns, &x, &y);
  note_row(y);
  echo_cell(echo_columns, &x, &y);
  write_blanks(cols);
  move_cursor(x, y);
  counted = CursorCount{x, y, false};
}

// Shows what the line has that is not shown yet.
void echo_pending() {
  char echo[LINE_EDIT_MAX];
  for (;;) {
    std::size_t before = typed.shown;
    std::size_t length = line_take_echo(&typed, echo, sizeof echo);
    echo_write(echo, length, typed.shown - before);
    if (typed.shown == before) return;
  }
}

// The line with DOS editing, on a terminal that can place the cursor: the keys are read one
// at a time and the program echoes them. The line entered becomes the template.
long read_line_edited(char* buffer, std::size_t size) {
  settle_wrap();
  set_mode(MODE_KEYS);
  echo_x = counted.x;
  echo_y = counted.y;
  echo_columns = 0;
  std::size_t line_offset = 0;  // where the line's echo begins, in cells after the echo's start
  line_start(&typed);
  for (;;) {
    int code = con_getch();
    if (code < 0) break;
    int scan = code == 0 ? con_getch() : 0;
    if (code == end_of_input_key()) {
      if (typed.length > 0) continue;  // the terminal's own line end, which ends no line here
      os_check_break();  // a break typed with it wins
      return -1;
    }
    if (code == 13 && unread_count() > 0 && peek_byte() == '\n') skip_byte();
    std::size_t shown = typed.shown;
    LineResult result = line_key(&typed, code, scan);
    if (result == LINE_DISCARDED) {
      echo_write("\\", 1, 1);
      echo_next_row(line_offset);
      line_offset = echo_columns;
      continue;
    }
    if (typed.shown < shown) echo_erase(line_offset + typed.shown);
    if (result == LINE_FULL && cap_bell != nullptr) write_capability(cap_bell);
    echo_pending();
    if (result != LINE_ENTERED) continue;
    long kept = static_cast<long>(store_trimmed(typed.text, typed.length, buffer, size));
    if (kept == 0) {  // a line of white space only: the read goes on
      echo_next_row(line_offset);
      line_offset = echo_columns;
      line_start(&typed);
      continue;
    }
    line_keep_as_template(&typed);
    echo_columns = line_offset + typed.shown;
    count_text("\r\n", 2);
    write_out("\r\n", 2);
    int x = 0;
    int y = 0;
    echo_cell(echo_columns, &x, &y);
    note_row(x == 1 ? y : y + 1);
    return kept;
  }
  // The input ended: a line typed before it is taken as it is.
  typed.whole = true;
  echo_pending();
  long kept = static_cast<long>(store_trimmed(typed.text, typed.length, buffer, size));
  return kept > 0 ? kept : -1;
}

}  // namespace

void con_start() {
  out_tty = isatty(STDOUT_FILENO) == 1;
  in_tty = isatty(STDIN_FILENO) == 1;
  err_tty = isatty(STDERR_FILENO) == 1;
  if (in_tty) host::modes_start();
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

void con_print_tab() {
  os_check_break();
  count_text("\t", 1);
  write_out("\t", 1);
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

long con_scan_line(char* buffer, std::size_t size) {
  os_check_break();
  pending_scan = -1;
  con_flush();
  answer_known = false;  // the echo moves the cursor
  if (in_tty && out_tty && cap_goto != nullptr) return read_line_edited(buffer, size);
  return read_line_cooked(buffer, size);
}

void con_erase_echo() {
  if (!out_tty || !in_tty || echo_columns == 0 || cap_goto == nullptr) return;
  // Only the cells on the screen: never past its last one, so the blanks cannot scroll it.
  long cols = screen_cols;
  long start = (echo_y - 1) * cols + (echo_x - 1);
  long end = start + static_cast<long>(echo_columns);
  if (start < 0) start = 0;
  if (end > screen_rows * cols) end = screen_rows * cols;
  echo_columns = 0;
  if (end <= start) return;
  std::size_t blanks = static_cast<std::size_t>(end - start);
  con_flush();
  move_cursor(static_cast<int>(start % cols) + 1, static_cast<int>(start / cols) + 1);
  write_blanks(blanks);
  move_cursor(counted.x, counted.y);
}

void con_report_error(const char* text) {
  std::string line = text;
  line += ": Invalid argument\n";
  con_write_error(line.data(), line.size());
}
