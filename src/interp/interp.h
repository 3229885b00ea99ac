// interp.h - the bundled command interpreter: the grammar it accepts and its COPY.
//
// treehaul-command understands exactly "SWITCH c copy SOURCE TARGET [> nul]" (keywords in any
// case), the command TREEHAUL hands it for every copied file. Nothing is given to a shell
// and no character of a name means anything but itself. It uses the C library alone.
#pragma once

#include <stddef.h>

#include "platform/dosview/handoff.h"

namespace interp {

// Exit statuses.
constexpr int STATUS_OK = 0;
constexpr int STATUS_FAILED = 1;      // the command was refused or the copy failed
constexpr int STATUS_BAD_SETTING = 2; // a drive setting cannot be right

// Longest command text taken, its NUL included; a longer one is refused.
constexpr size_t COMMAND_TEXT_MAX = 8192;

// One parsed command line: its words inside the text it was parsed from.
struct Command {
  const char* source;  // DOS path as written
  const char* target;  // DOS path as written
  bool to_nul;         // "> nul": nothing goes to standard output
};

// Reads the command text as a COPY line (copyline.h, the grammar treehaul writes); the text
// is changed in place (each word ends with a NUL). false: not the grammar.
bool parse_command(char* text, Command* out);

// Copies source to target: through the files handed when the command's paths are the texts
// they stand for, else as the DOS view sees the paths. A status: STATUS_OK or STATUS_FAILED
// with the reason already written on standard error.
int run_copy(const Command& command, const dosview::Handoff& handed);

// Writes texts on a standard stream, unbuffered; a null text is skipped.
void say(int fd, const char* a, const char* b = nullptr, const char* c = nullptr, const char* d = nullptr);

}  // namespace interp
