// breaks.h - the break flag: what a Ctrl-C leaves for the next safe point, and how the
// signal handlers tell the program from a command's child (platform-internal).
//
// Defined in breaks.cc, with os_on_interrupt and os_check_break (os.h). The console reaches
// its safe points here and process.cc installs the other handlers with these guards; this
// file calls neither, so the two do not call each other.
#pragma once

namespace host {

// Whether a break has been noted and not yet acted on.
bool break_noted();
// Notes the program's own pid, once, before its first handler is installed.
void note_program_pid();
// In a command's child before its exec (vfork: the program's memory and handlers): gives
// the signal its default action and raises it again, touching nothing of the program's.
// false in the program itself.
bool default_in_child(int signal_number);
// Whether SIGINT was ignored when the program started (a background job): then Ctrl-C is no
// break.
bool sigint_ignored_at_start();

}  // namespace host
