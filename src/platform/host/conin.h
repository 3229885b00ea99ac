// conin.h - the console's one input buffer (platform-internal).
//
// All input is read from standard input with read(2) into one buffer: the answer to a
// cursor-position question is cut out of it, and keys typed before the answer stay there
// for the next read, so a line read never swallows keys meant for a later single-key read.
// Every wait is a break safe point.
#pragma once

#include <cstddef>

#include <time.h>

namespace host {

// Milliseconds from now to deadline (on CLOCK_MONOTONIC); negative once it has passed.
long remaining_ms(const timespec& deadline);
// Reads more input into the buffer. timeout_ms < 0 waits without limit. 1: bytes were
// added; 0: the time ran out; -1: end of input.
int read_input(int timeout_ms);
// Makes at least `count` unread bytes available, waiting as read_input does for each.
bool have_bytes(std::size_t count, int timeout_ms);
// Takes the next byte, waiting without limit; -1 at the end of input.
int next_byte();
// The unread bytes there are, without reading more.
std::size_t unread_count();
// The next unread byte, left unread / taken; there must be one (have_bytes).
unsigned char peek_byte();
unsigned char take_byte();
// Drops the next unread byte; there must be one.
void skip_byte();
// Looks for the answer ESC [ row ; col R among the unread bytes and cuts it out.
bool cut_answer(int* x, int* y);

}  // namespace host
