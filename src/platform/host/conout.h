// conout.h - the console's writes to standard output and standard error (platform-internal).
//
// On a terminal, standard output is written at once; while it is redirected, output waits
// in a buffer and goes out when that is full and at con_flush (con.h). Every write is a
// break safe point; the first failed write to standard output is noted, and con_end_status
// (con.h) reports it.
#pragma once

#include <cstddef>

namespace host {

extern bool out_tty;  // standard output is a terminal, settled at con_start

// Writes all bytes to a descriptor; an interrupted write is a break safe point. A failed
// write to standard output is noted for the end of the run.
void write_all(int fd, const char* text, std::size_t length);
// Writes text to standard output: at once on a terminal, else through the buffer.
void write_out(const char* text, std::size_t length);

}  // namespace host
