// driver.cc - the order of a run.
//
// Handlers first, then the settings; no arguments shows the help. Otherwise the options,
// the destination (from -O, else asked for at the cursor position recorded once), the
// banner, the normalised destination, every mask in command-line order, the report and
// the end. dest_dir, dest_drive and prompt_each are written here only, before the first
// mask is searched.

#include <cstring>

#include "platform/con.h"
#include "platform/dosview/dostext.h"
#include "platform/os.h"
#include "run/run.h"
#include "search/search.h"

namespace {

constexpr std::size_t TYPED_MAX = 100;  // characters the destination prompt takes
constexpr std::size_t FULL_PATH_SIZE = 80;

// Upper-cases the letters a to z and writes every separator as a backslash, as the copy
// command's paths are written.
void normalise_text(char* text) {
  for (char* c = text; *c != '\0'; ++c) {
    *c = dos_upper(*c);
    if (*c == '/') *c = '\\';
  }
}

// The drive a destination names: 1 for A:, the current drive when it names none, 0 when
// its drive part is not a letter.
int drive_of(const char* text) {
  PathParts parts;
  os_split_path(text, &parts);
  if (parts.drive[0] == '\0') {
    return dos_drive_part(text) != 0 ? 0 : os_current_drive() + 1;
  }
  return dos_drive_of(parts.drive);
}

// Takes a destination into dest_dir, or refuses it with the reason (dest_dir stays empty).
void take_destination(const char* text) {
  if (store_destination(text) != 0) {
    os_report("Destination too long\n");
    return;
  }
  // The copy command line is not quoted: only DOS path characters reach the interpreter intact.
  if (os_is_dos_path_text(dest_dir) == 0) {
    dest_dir[0] = '\0';
    os_report("Destination holds a blank or a character a DOS path cannot carry: %s\n", text);
    char form[256];
    if (os_dos_form(text, form, sizeof form) == 0) {
      os_report("The folder's DOS form is %s\n", form);
    }
    return;
  }
  // A letter that names no drive would make every file "not fit"; a drive without a disk
  // is taken, and asks for one.
  int drive = drive_of(dest_dir);
  if (drive <= 0 || os_drive_exists(drive) == 0) {
    dest_dir[0] = '\0';
    os_report("Invalid drive specification\n");
  }
}

// Asks until a destination that can be used is typed; the end of input ends the run.
// A typed line is taken whole: one with a blank inside is refused, never cut at it.
void ask_destination(int x, int y) {
  while (dest_dir[0] == '\0') {
    con_goto(x, y);
    con_print("\n\nPlease enter a destination :  ");
    con_erase_echo();  // the answer refused before
    char line[TYPED_MAX + 1];
    long length = con_scan_line(line, sizeof line);
    if (length < 0) {
      os_report("No destination given\n");
      os_exit(1);
    }
    trim_blanks(line);
    if (static_cast<std::size_t>(length) > TYPED_MAX) {
      os_report("Destination too long\n");
    } else {
      take_destination(line);
    }
  }
}

}  // namespace

void trim_blanks(char* text) {
  std::size_t length = std::strlen(text);
  if (length == 0) return;
  std::size_t lead = 0;
  while (length - lead >= 2 && text[lead] == ' ') ++lead;
  if (lead > 0) {
    std::memmove(text, text + lead, length - lead + 1);
    length -= lead;
  }
  // A line break alone stays as it is: putting it back after itself would write a second
  // one past the end of the text.
  if (length == 1 && text[0] == '\n') return;
  std::size_t i = length - 1;
  bool line_break = false;
  if (text[i] == '\n') {
    line_break = true;
    --i;
  }
  while (i > 0 && text[i] == ' ') --i;
  if (line_break) {
    text[i + 1] = '\n';
    text[i + 2] = '\0';
  } else {
    text[i + 1] = '\0';
  }
}

void print_banner() {
  con_print("TREEHAUL 2.0  Search a directory tree and copy the files found\n");
  con_print("DATE LAST REVISED : Dec 28 1993 \n");
}

int store_destination(const char* text) {
  std::size_t length = std::strlen(text);
  std::size_t needed = length;
  if (length == 0 || !dos_is_separator(text[length - 1])) ++needed;
  if (needed > DEST_DIR_MAX) return -1;
  std::memcpy(dest_dir, text, length + 1);
  return 0;
}

void normalise_destination() {
  std::size_t length = std::strlen(dest_dir);
  if (length == 0 || !dos_is_separator(dest_dir[length - 1])) {
    dest_dir[length] = '\\';
    dest_dir[length + 1] = '\0';
  }
  normalise_text(dest_dir);
  dest_drive = drive_of(dest_dir);
}

void run_program(int argc, char* argv[]) {
  os_start();
  // Answered before the handlers: only the two lines, without the exit notice.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) show_version();
  // Standard output holds the list alone: no exit notice either.
  if (argc >= 2 && std::strcmp(argv[1], "--list") == 0) run_list(argc, argv);
  os_on_interrupt(on_ctrl_break);
  os_at_exit(exit_notice);
  prompt_each = 0;
  dest_dir[0] = '\0';
  run_totals = RunTotals{0, 0, 0};

  if (argc < 2) show_help();
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) show_linux_help();

  const char* dest_option = nullptr;
  for (;;) {
    short letter = scan_option(argc, argv, "Ppo:O:");
    if (letter == -1) break;
    if (letter == 'O' || letter == 'o') dest_option = opt_arg;
    if (letter == 'P' || letter == 'p') prompt_each = 1;
  }
  // The last -O wins; one that cannot be taken leaves the destination to the prompt.
  if (dest_option != nullptr) take_destination(dest_option);

  int x = con_where_x();
  int y = con_where_y();
  ask_destination(x, y);

  con_print("\n");
  print_banner();
  con_print("Please Wait ....\n\n");
  normalise_destination();
  os_use_destination(dest_drive);

  // What the user typed means what it meant when the run began, whatever the walk and its
  // copies do to these folders in between.
  os_keep_names(dest_dir);
  for (int i = opt_index; i < argc; ++i) os_keep_names(argv[i]);
  // From now on the destination is the folder it names now, not its text.
  os_hold_destination(dest_dir);

  for (int i = opt_index; i < argc; ++i) {
    char full_path[FULL_PATH_SIZE];
    if (os_full_path(full_path, argv[i], sizeof full_path) != 0) {
      con_print("Unable to obtain full path of %s\n", argv[i]);
    }
    search_tree(argv[i]);
  }

  print_run_report();
  os_exit(run_exit_status());
}
