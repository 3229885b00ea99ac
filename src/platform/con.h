// con.h - the text console: standard streams, cursor and single keys.
//
// Whether standard output is a terminal, and what it can do (terminfo for TERM), is settled
// once, at con_start. On a terminal the screen operations use the terminal's own control
// sequences and the cursor position is asked of the terminal (keys that arrive before its
// answer are kept for the next read; one that never answers is asked once per run);
// otherwise, and for each capability the terminal lacks (TERM=dumb), only the program's
// text is written and the position is counted from it.
// Keys and the destination line are read from standard input with read(2) through one
// buffer, so a line read never swallows keys meant for a later single-key read.
// On a terminal, texts are written in their shown form (dos_shown_form): bytes it would
// take as control codes (C0 but the line feed, DEL, 0x80-0x9F, and U+0080-U+009F in UTF-8)
// are written as "?", and so is the echo of a control key; redirected streams get the
// bytes unchanged. Every read and write is a break safe point (see os.h). Columns and
// rows are 1-based.
// Defined in src/platform/host: con.cc (start, screen, keys, printing, lines, commands,
// errors), conmodes.cc (con_restore, con_resume), conout.cc (con_output_is_terminal,
// con_flush, con_end_status); each group below names its file.
#pragma once

#include <cstddef>

// host/con.cc.
//
// Settles the terminal facts; called by os_start.
void con_start();
// host/conmodes.cc.
//
// Puts the terminal's modes back as they were at con_start. Safe to call more than once
// and from a signal handler.
void con_restore();
// Puts back the modes that were in use before the last con_restore; for a program that
// was stopped (Ctrl-Z) and is continued.
void con_resume();

// host/conout.cc.
//
// Whether standard output is a terminal (settled at con_start).
bool con_output_is_terminal();
void con_flush();
// At the end of the program: flushes, and when a write to standard output failed names the
// error on standard error ("treehaul: write error on standard output: REASON"). The exit
// status to end with: status, or 1 instead of 0 after such an error.
int con_end_status(int status);

// host/con.cc.
//
void con_clear();
void con_goto(int x, int y);   // a position off the screen is ignored
// Where the cursor is. A text that ended in the last column leaves the cursor, as on
// DOS, at the start of the next line.
int con_where_x();
int con_where_y();

// One key, 0 to 255, without echo; an extended key gives 0 and then its DOS scan code
// (arrows, function keys, and Alt with a letter or digit, which arrives as ESC and the key).
// -1 at end of input.
int con_getch();
// As con_getch, then echoes the character at the cursor.
int con_getche();

// Formatted output on standard output (%s, %d, %lu, %llu as printf); unbuffered on a
// terminal, buffered when redirected and flushed by con_flush, at exit, before a command
// and before a read waits for input (so a prompt is out before its answer is read).
void con_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A tab, written as itself on a terminal too: a field separator of the program's own,
// never a byte of a name (names are shown as con_print shows them).
void con_print_tab();

// Reads one line from standard input, skipping lines of white space only. The whole line
// and its line end are consumed, so nothing of it is left for a later key; keys after the
// line end stay. White space around the text is dropped; at most size-1 bytes of the rest
// are stored with a NUL. Returns the text's full length (which may exceed size-1, so a
// caller can refuse it), or -1 at end of input with nothing stored.
// When standard input and output are a terminal that can place the cursor, the keys are
// read one at a time with DOS line editing (lineedit.h: Esc, Backspace, Left, F1, Right,
// F3) and the program echoes them, a character a cell, a control key as the stand-in; the
// line entered is the template of the next read. Otherwise the terminal's own line editing
// and echo (or the pipe's or file's bytes) give the line.
long con_scan_line(char* buffer, std::size_t size);
// On a terminal, blanks what the echo of the last line read showed, and leaves the cursor
// where it is; nothing otherwise.
void con_erase_echo();

// The variable that tells a command whether a reason it writes on the terminal must first
// end the line the cursor is in.
inline constexpr const char CON_LINE_START_VARIABLE[] = "TREEHAUL_LINE_START";
// Before a command starts: its environment entry for that, "TREEHAUL_LINE_START=0" when
// standard output and standard error are one terminal and the cursor is not at a line
// start; else null (the command is to have no such entry).
const char* con_line_state_entry();
// After a command: wrote_reason when it failed with a reason on standard error, which on
// the terminal leaves the cursor at the start of the next line.
void con_after_command(bool wrote_reason);

// Writes one of the program's messages on standard error, unbuffered, after the buffered
// standard output. On a terminal it begins on a line of its own.
void con_write_error(const char* text, std::size_t length);
// On standard error, as con_write_error: text, ": ", "Invalid argument", "\n".
void con_report_error(const char* text);
