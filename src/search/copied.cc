// copied.cc - the copies made in this run, by the host name of their target.
//
// Every copy lands in the destination directory under its source's host name, so a later
// copy of a source with the same host name replaces the earlier copy, as DOS COPY did.
// That goes on as before; this names it on standard error, with the host name when the two
// sources' DOS names differ (two aliases of one long name). The same file copied again (a
// mask given twice, a hard link) replaces nothing of another file, and is not named.
#include <string>
#include <unordered_map>

#include <climits>
#include <cstring>

#include "platform/os.h"
#include "search/search.h"

namespace {

// The copy a host name holds now: the source path that made it, and which file that was.
struct CopyMade {
  std::string source;
  OsFileId id;
  bool have_id;  // false when the source's identity could not be had
};

// Host name of a target made in this run -> the copy it holds.
std::unordered_map<std::string, CopyMade> copies_made;

const char* last_name(const char* dos_path) {
  const char* slash = std::strrchr(dos_path, '\\');
  return slash == nullptr ? dos_path : slash + 1;
}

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
  CopyMade now{source, OsFileId{0, 0}, false};
  now.have_id = os_copied_file_id(&now.id) || os_file_id(source, &now.id) == 0;
  auto [entry, added] = copies_made.try_emplace(host_name, now);
  if (added) return;
  const CopyMade& earlier = entry->second;
  const bool same_file = earlier.have_id && now.have_id && earlier.id.device == now.id.device &&
                         earlier.id.inode == now.id.inode;
  if (!same_file) {
    const char* earlier_name = last_name(earlier.source.c_str());
    if (std::strcmp(earlier_name, last_name(source)) != 0) {
      os_report("The copy of %s was replaced by %s (both named %s)\n", earlier.source.c_str(), source,
                host_name);
    } else {
      os_report("The copy of %s was replaced by %s\n", earlier.source.c_str(), source);
    }
  }
  entry->second = now;
}
