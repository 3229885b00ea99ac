// decide.cc - the decision on one file entry, with its prompts.
//
// A file that does not match the name pattern, or lies in the destination directory
// itself (its listing's folder is the destination folder, by device and inode, whatever
// drive or text named either), is bypassed without a question. Any other file goes through the space test
// (its size against the destination drive's free space, both taken afresh every time),
// the Y/N/Q question when every file is to be confirmed, and the request for a new disk
// while it does not fit; then it is copied. A Q answer ends the whole run with the report.
//
// A copy that fails, or a file whose size can no longer be read, is reported, counted as
// bypassed, and makes the run end with status 1.

#include <cstdint>
#include <cstring>

#include "pattern/pattern.h"
#include "platform/con.h"
#include "platform/dosview/dostext.h"
#include "platform/os.h"
#include "run/report.h"
#include "search/search.h"

namespace {

// Reads one answer at the position where the prompt left the cursor: every key is read
// there, so the echo of an ignored key is overwritten by the next one. An extended key
// (0 and its scan code: arrows, PgDn, function keys, Alt with a letter) is ignored whole,
// so its scan code never passes for a letter. 'Y', 'N', 'Q', or 0 at the end of input.
char read_answer() {
  int x = con_where_x();
  int y = con_where_y();
  for (;;) {
    con_goto(x, y);
    int key = con_getche();
    switch (key) {
      case -1:
        return '\0';
      case 0:
        con_getch();  // the scan code
        break;
      case 'Q':
      case 'q':
        return 'Q';
      case 'Y':
      case 'y':
        return 'Y';
      case 'N':
      case 'n':
        return 'N';
      default:
        break;
    }
  }
}

[[noreturn]] void quit_run() {
  print_run_report();
  os_exit(run_exit_status());
}

void count_failed_copy(const char* source_dir, const char* name) {
  os_report("Unable to copy %s%s\n", source_dir, name);
  run_totals.files_bypassed += 1;
  copy_failed = 1;
}

void write_disk_notice(const char* source_dir, const char* name, bool after_answer) {
  if (after_answer) {
    con_print("Cant fit %s%s on disk\n", source_dir, name);
  } else {
    con_print("\nCant fit %s%s on disk\n", source_dir, name);
  }
  con_print("Please insert new disk and press the\n");
  con_print("'Y' Key\n");
  con_print("(Y/N/Q)? ");
}

}  // namespace

void consider_file(const char* source_dir, const char* name, const char* pattern) {
  // A list selects by the name alone: there is no destination for a file to lie in.
  if (list_only != 0) {
    if (match_pattern(pattern, name) != 0) list_selected(source_dir, name);
    return;
  }
  // The destination test is the folder's (device and inode): only a matching file needs it.
  bool matches = match_pattern(pattern, name) != 0;
  if (!matches || os_in_destination(source_dir) == 1) {
    run_totals.files_bypassed += 1;
    return;
  }

  for (;;) {
    // Space test. The source directory holds at most 68 characters and a name 12, so the
    // path always fits its 80 characters; refuse rather than cut if that ever changes.
    char source_path[81];
    std::size_t length = 0;
    source_path[0] = '\0';
    if (!dos_append(source_path, sizeof source_path, &length, source_dir) ||
        !dos_append(source_path, sizeof source_path, &length, name)) {
      count_failed_copy(source_dir, name);
      return;
    }

    std::uint64_t size = 0;
    if (os_file_size(source_path, &size) != 0) {
      count_failed_copy(source_dir, name);
      return;
    }
    bool fits = os_disk_fits(dest_drive, size) == 1;

    if (prompt_each != 0) {
      con_print("\n%s%s (Y/N/Q)? ", source_dir, name);
      char answer = read_answer();
      if (answer == 'N') {
        run_totals.files_bypassed += 1;
        return;
      }
      if (answer == 'Q' || answer == '\0') quit_run();
      if (!fits) write_disk_notice(source_dir, name, true);
    } else if (!fits) {
      write_disk_notice(source_dir, name, false);
    }

    if (fits) break;
    // Disk change: Y tests the same file again, N skips it uncounted, Q ends the run. The
    // end of input ends it too, and the file was not copied.
    os_reset_disk(dest_drive);  // the disk may be changed while the answer waits
    char answer = read_answer();
    if (answer == 'N') return;
    if (answer == '\0') copy_failed = 1;
    if (answer == 'Q' || answer == '\0') quit_run();
  }

  if (run_copy_command(source_dir, name, dest_dir) == 0) {
    run_totals.files_copied += 1;
    note_copy_made(source_dir, name);
  } else {
    count_failed_copy(source_dir, name);
  }
}
