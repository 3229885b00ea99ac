// list.cc - "--list MASK...": the files a run with these masks would select, nothing copied.
//
// The masks are walked as in a run, in command-line order; a file is selected by the walk
// and its name alone, since there is no destination to lie in. Standard output holds the
// list and nothing else (no banner, report or exit notice): every other text of a run goes
// to standard error.

#include "platform/os.h"
#include "run/run.h"
#include "search/search.h"

namespace {

constexpr std::size_t FULL_PATH_SIZE = 80;

}  // namespace

void run_list(int argc, char* argv[]) {
  os_on_interrupt(on_ctrl_break);
  list_only = 1;
  prompt_each = 0;
  dest_dir[0] = '\0';
  run_totals = RunTotals{0, 0, 0};

  for (int i = 2; i < argc; ++i) os_keep_names(argv[i]);
  for (int i = 2; i < argc; ++i) {
    char full_path[FULL_PATH_SIZE];
    if (os_full_path(full_path, argv[i], sizeof full_path) != 0) {
      os_report("Unable to obtain full path of %s\n", argv[i]);
    }
    search_tree(argv[i]);
  }
  os_exit(run_exit_status());
}
