// run.h - run control: the driver, the option scanner, the help pages and the list; the
// run's settings and its end are report.h's.
// Defined in src/run: driver.cc (the destination, the entry), options.cc (the option
// scanner), help.cc and list.cc; each group below names its file.
#pragma once

#include "run/report.h"

// options.cc: the option scanner. Returns an option letter (1..255), 63 ("?") for a bad option, -1 at the
// end of the options; then opt_index designates the first word that is not an option.
extern short opt_index;
extern const char* opt_arg;
extern short opt_report_errors;
short scan_option(int argc, char* const argv[], const char* letters);
// Puts the scanner back to its start (for tests that scan several vectors).
void reset_option_scanner();

// driver.cc.
//
// Removes leading blanks (keeping one of a text of blanks only) and trailing blanks, in
// place; a final line break is kept.
void trim_blanks(char* text);
// The title line naming TREEHAUL 2.0 and "DATE LAST REVISED : Dec 28 1993 ".
void print_banner();

// Puts text into dest_dir. -1 (dest_dir unchanged) when it would pass DEST_DIR_MAX
// characters once a final backslash is added.
int store_destination(const char* text);
// Ends dest_dir with a backslash, upper-cases it and sets dest_drive from its drive
// letter, or from the current drive when it names none.
void normalise_destination();

// help.cc.
//
// The five help pages, a key after each; ends the program.
[[noreturn]] void show_help();
// For a command line of exactly "--help": the help pages, then the Linux usage; ends the
// program with status 0. The pages pause only when standard output is a terminal.
[[noreturn]] void show_linux_help();
// For a command line of exactly "--version": the program's name and version, and the C
// library its interpreter was built against, one line each; ends the program with status 0.
[[noreturn]] void show_version();

// list.cc.
//
// For a command line beginning with "--list": every later word is a mask (options
// included); the files they select, one line each, on standard output and nothing else.
// Nothing is copied and no destination is asked for. Ends the program.
[[noreturn]] void run_list(int argc, char* argv[]);

// driver.cc.
//
// The program's entry, after main has handed over the arguments.
[[noreturn]] void run_program(int argc, char* argv[]);
