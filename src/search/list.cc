// list.cc - the line "--list" writes for a selected file: its DOS path as a question shows
// it, a tab, its host path.

#include <climits>

#include "platform/con.h"
#include "platform/os.h"
#include "run/report.h"
#include "search/search.h"

void list_selected(const char* source_dir, const char* name) {
  char dos_path[COPY_PATH_MAX + 2];
  char host_path[PATH_MAX + NAME_MAX + 2];
  if (compose_path(dos_path, sizeof dos_path, nullptr, source_dir, name, nullptr) != 0 ||
      os_host_path(dos_path, host_path, sizeof host_path) != 0) {
    os_report("Unable to list %s%s\n", source_dir, name);
    listing_failed = 1;
    return;
  }
  con_print("%s", dos_path);
  con_print_tab();
  con_print("%s\n", host_path);
}
