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
  if (compose_path(source, sizeof source, nullptr, source_dir, name, nullptr) != 0) return;
  // The name the bundled interpreter was handed; for another interpreter, the source's own.
  const char* host_name = os_copied_host_name();
  char resolved[NAME_MAX + 1];
  if (host_name == nullptr) {
    if (os_host_name(source, resolved, sizeof resolved) != 0) return;
    host_name = resolved;
  }
  auto [entry, added] = copies_made.try_emplace(host_name, source);
  if (added) return;
  os_report("The copy of %s was replaced by %s\n", entry->second.c_str(), source);
  entry->second = source;
}
