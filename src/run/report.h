// report.h - the run's settings and counts, and the run's end: its exit status, the run
// report, the break handler and the exit notice. The search, below the driver, reads the
// settings, adds to the counts and ends a run on a Q answer through these, never through
// the driver.
//
// The driver alone writes dest_dir, dest_drive, prompt_each and list_only, and only before
// the first mask is searched; from then on they are read-only. The counters of run_totals
// only grow. Every orderly end goes through os_exit with run_exit_status(), so exit_notice
// runs last: 0, or 1 once a copy has failed.
// Defined in report.cc.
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

extern RunTotals run_totals;         // zeroed at start, read only by print_run_report
extern char dest_dir[DEST_DIR_MAX + 1];  // upper case, ends in a backslash once normalised
extern int dest_drive;               // drive of the destination, 1 for A:
extern int prompt_each;              // 1: confirm every file
extern int copy_failed;              // 1 once a selected file could not be copied
extern int list_only;                // 1: "--list": selected files are listed, not copied
extern int listing_failed;           // 1 once a folder (or a file's host path) could not be read

// The status of an orderly end: 0, or 1 after a failed copy; for a list, 1 once a folder
// could not be read.
int run_exit_status();

// Elapsed time and the three counts. Aborts (status 3) when the clock cannot be read.
void print_run_report();
// The break handler: its message, then an orderly end without a report.
void on_ctrl_break(int signal_number);
// The closing notice of every orderly end.
void exit_notice();
