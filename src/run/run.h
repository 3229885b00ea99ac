// run.h - run control: the driver's settings, the option scanner, the run report, the
// break handler, the exit notice and the help pages.
//
// The driver alone writes dest_dir, dest_drive, prompt_each and list_only, and only before
// the first mask is searched; from then on they are read-only. The counters of run_totals only grow.
// Every orderly end goes through os_exit with run_exit_status(), so exit_notice runs last:
// 0, or 1 once a copy has failed.
// Defined in src/run: driver.cc (the settings, the destination, the entry), options.cc (the
// option scanner), report.cc (the exit status, the report, the break handler, the notice),
// help.cc and list.cc; each group below names its file.
#pragma once

#include <cstddef>
#include <cstdint>

// The three counts of the closing report.
struct RunTotals {
  std::uint32_t dirs_searched;   // subdirectories found and queued (or refused) by the walk
  std::uint32_t files_copied;    // files the copy command copied
  std::uint32_t files_bypassed;  // files looked at and not copied
};

inline constexpr std::size_t DEST_DIR_MAX = 88;  // characters of dest_dir, its backslash included

// driver.cc: the program-wide settings and counts.
extern RunTotals run_totals;         // zeroed at start, read only by print_run_report
extern char dest_dir[DEST_DIR_MAX + 1];  // upper case, ends in a backslash once normalised
extern int dest_drive;               // drive of the destination, 1 for A:
extern int prompt_each;              // 1: confirm every file
extern int copy_failed;              // 1 once a selected file could not be copied
extern int list_only;                // 1: "--list": selected files are listed, not copied
extern int listing_failed;           // 1 once a folder (or a file's host path) could not be read

// report.cc.
//
// The status of an orderly end: 0, or 1 after a failed copy; for a list, 1 once a folder
// could not be read.
int run_exit_status();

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

// report.cc.
//
// Elapsed time and the three counts. Aborts (status 3) when the clock cannot be read.
void print_run_report();
// The break handler: its message, then an orderly end without a report.
void on_ctrl_break(int signal_number);
// The closing notice of every orderly end.
void exit_notice();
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
