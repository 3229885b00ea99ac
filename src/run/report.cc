// report.cc - the run's settings and counts, and its end: the exit status, the run report,
// the break handler and the exit notice.

#include <cstdint>

#include "platform/con.h"
#include "platform/os.h"
#include "run/report.h"

RunTotals run_totals;              // the three counts of the closing report
char dest_dir[DEST_DIR_MAX + 1];   // the destination directory
int dest_drive;                    // drive of the destination, 1 for A:
int prompt_each;                   // 1: confirm every file
int copy_failed;                   // 1 once a selected file could not be copied
int list_only;                     // 1: selected files are listed, not copied
int listing_failed;                // 1 once a folder could not be read

int run_exit_status() { return copy_failed != 0 || (list_only != 0 && listing_failed != 0) ? 1 : 0; }

void print_run_report() {
  std::int32_t elapsed = os_clock_ms();
  if (elapsed == -1) {
    con_print("Processor time not available ! \n");
    // The abort does not flush; the message must not be lost when output is redirected.
    con_flush();
    os_abort();
  }
  // Hours are not formed: a run of an hour shows 60 minutes.
  std::int32_t seconds = elapsed / 1000;
  int minutes = 0;
  while (seconds >= 60) {
    ++minutes;
    seconds -= 60;
  }
  con_print("\n\nElapsed Time                        %d Min  %d Sec", minutes,
            static_cast<int>(seconds));
  con_print("\nNumber of file(s) copied            %lu   ",
            static_cast<unsigned long>(run_totals.files_copied));
  con_print("\nNumber of file(s) bypassed          %lu   ",
            static_cast<unsigned long>(run_totals.files_bypassed));
  con_print("\nNumber of subdirectories searched   %lu   ",
            static_cast<unsigned long>(run_totals.dirs_searched));
}

void on_ctrl_break(int /*signal_number*/) {
  // A second break while the program ends has no effect.
  os_on_interrupt(OS_BREAK_IGNORE);
  // Standard output of a list holds the list alone.
  static const char message[] = "\n\n Control-Break pressed.   Program aborting ..\n";
  if (list_only != 0) {
    os_report("%s", message);
  } else {
    con_print("%s", message);
  }
  os_exit(run_exit_status());
}

void exit_notice() {
  con_print("\n");
  con_print("Questions or suggestions regarding TREEHAUL should be directed\n");
  con_print("to the author\n");
  con_print("%s\n", TREEHAUL_CONTACT_NAME);
  con_print("%s\n", TREEHAUL_CONTACT_STREET);
  con_print("%s\n", TREEHAUL_CONTACT_CITY);
  con_print("%s\n\n", TREEHAUL_CONTACT_PHONE);
}
