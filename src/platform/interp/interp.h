// interp.h - the bundled command interpreter: the grammar it accepts and its COPY.
//
// treehaul-command understands exactly "SWITCH c copy SOURCE TARGET [> nul]" (keywords in any
// case), the command TREEHAUL hands it for every copied file. Nothing is given to a shell
// and no character of a name means anything but itself.
#pragma once

#include <string_view>

namespace interp {

// Exit statuses.
inline constexpr int STATUS_OK = 0;
inline constexpr int STATUS_FAILED = 1;      // the command was refused or the copy failed
inline constexpr int STATUS_BAD_SETTING = 2; // a drive setting cannot be right

// One parsed command line.
struct Command {
  std::string_view source;  // DOS path as written
  std::string_view target;  // DOS path as written
  bool to_nul;              // "> nul": nothing goes to standard output
};

// Splits the command text into a COPY command. false: not the grammar.
bool parse_command(std::string_view text, Command* out);

// Copies source to target as the DOS view sees them. A status: STATUS_OK or STATUS_FAILED
// with the reason already written on standard error.
int run_copy(const Command& command);

// Writes texts on a standard stream, unbuffered.
void say(int fd, std::string_view a, std::string_view b = {}, std::string_view c = {});

}  // namespace interp
