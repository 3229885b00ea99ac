// hostname.cc - the host name and the host path behind a DOS path.

#include <cstring>

#include "platform/dosview/dostext.h"
#include "platform/dosview/resolve.h"
#include "platform/host/listed.h"
#include "platform/os.h"

int os_host_name(const char* path, char* out, size_t size) {
  // A file a listing shows has the name it was read under (none once its folder is no
  // longer held); any other path is resolved.
  const char* name = nullptr;
  dosview::Resolved where;
  const host::ListedStatus listed = host::name_listed(path, &name);
  if (listed == host::LISTED_UNREACHABLE) return -1;
  if (listed == host::LISTED_NONE) {
    dosview::resolve(path, &where);
    if (where.status != dosview::RESOLVE_OK || where.last[0] == '\0') return -1;
    const char* slash = std::strrchr(where.host_path, '/');
    name = slash == nullptr ? where.host_path : slash + 1;
  }
  std::size_t length = 0;
  if (size == 0) return -1;
  out[0] = '\0';
  return dos_append(out, size, &length, name) ? 0 : -1;
}

int os_host_path(const char* path, char* out, size_t size) {
  if (size == 0) return -1;
  out[0] = '\0';
  // A file a listing shows is where it was listed; any other path is resolved.
  const host::ListedStatus status = host::path_listed(path, out, size);
  if (status == host::LISTED_FOUND) return 0;
  if (status == host::LISTED_UNREACHABLE) return -1;
  dosview::Resolved where;
  dosview::resolve(path, &where);
  if (where.status != dosview::RESOLVE_OK) return -1;
  std::size_t length = 0;
  if (!dos_append(out, size, &length, where.host_path)) {
    out[0] = '\0';
    return -1;
  }
  return 0;
}
