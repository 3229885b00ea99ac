// conmodes.h - the terminal's modes for the console (platform-internal).
//
// The modes found at con_start are the "normal" modes: a destination line the terminal edits
// itself is read in them (line editing, echo). Single keys, and a line the console edits as
// on DOS, are read in "key" modes: no echo, no line editing, but signals on, so Ctrl-C still
// raises the break. Modes are switched only when a read needs
// the other one, with TCSANOW so keys typed ahead are kept; con_restore (con.h) puts the
// normal modes back at every end.
#pragma once

namespace host {

enum TermMode { MODE_NORMAL, MODE_KEYS };

// Notes standard input's modes as the normal ones and makes the key modes from them;
// nothing when they cannot be read. For a terminal on standard input, at con_start.
void modes_start();
// Puts the terminal in mode; nothing when it is in it already or no modes were noted.
void set_mode(TermMode mode);
// The key that ends the input in the normal modes (VEOF, Ctrl-D), for a line read in the key
// modes; -1 when there is none.
int end_of_input_key();

}  // namespace host
