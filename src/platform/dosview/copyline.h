// copyline.h - the COPY command line, written by treehaul and read by both programs: one
// grammar, so that treehaul hands the interpreter files for exactly the words the
// interpreter reads.
//
// The line is "copy SOURCE TARGET", optionally followed by "> nul" or ">nul"; keywords in
// any case, words separated by blanks or tabs, leading and trailing ones ignored. A word is
// taken as it stands: no character of it means anything but itself. A path written into a
// line must read back as one word, so an empty one, or one holding a blank or tab, is
// refused. C library only: the interpreter links it.
#pragma once

#include <stddef.h>

namespace dosview {

// The words of one COPY line, inside the text they were read from (not NUL-terminated
// there).
struct CopyLine {
  const char* source;
  size_t source_length;
  const char* target;
  size_t target_length;
  bool to_nul;  // "> nul": nothing goes to standard output
};

// Reads text as a COPY line into *line. false: not the grammar (*line undefined).
bool read_copy_line(const char* text, CopyLine* line);

// Whether path can stand as one word of a COPY line: not empty, no blank or tab.
bool is_copy_word(const char* path);

// Writes "copy SOURCE TARGET" (and " > nul" with to_nul) into out of size bytes. false, out
// empty, when a path cannot stand as one word or the line and its NUL do not fit.
bool write_copy_line(char* out, size_t size, const char* source, const char* target, bool to_nul);

// Copies a word of a line into out of size bytes with its NUL. false (out empty) when it
// does not fit.
bool copy_word(char* out, size_t size, const char* word, size_t length);

}  // namespace dosview
