// copied.cc - the copies made in this run, by the host name of their target.
//
// Every copy lands in the destination directory under its source's host name, so a later
// copy of a source with the same host name replaces the earlier copy, as DOS COPY did.
// That goes on as before; this names it on standard error.
#include <string>
#include <unordered_map>

#include <climits>

#include "platform/os.h"
#include "search/search.h"

namespace {

// Host name of a target made in this run -> the source path that made it.
std::unordered_map<std::string, std::string> copies_made;

}  // namespace

void note_copy_made(const char* source_dir, const char* name) {
  char source[COPY_PATH_MAX + 1];
  char host_name[NAME_MAX + 1];
  if (compose_path(source, sizeof source, nullptr, source_dir, name, nullptr) != 0 ||
      os_host_name(source, host_name, sizeof host_name) != 0)
    return;
  auto [entry, added] = copies_made.try_emplace(host_name, source);
  if (added) return;
  os_report("The copy of %s was replaced by %s\n", entry->second.c_str(), source);
  entry->second = source;
}
