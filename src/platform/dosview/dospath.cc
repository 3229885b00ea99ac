// dospath.cc - the DOS path of a host folder below a drive's root.
#include "platform/dosview/dospath.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/dosview/clib.h"
#include "platform/dosview/dosnames.h"
#include "platform/dosview/dostext.h"
#include "platform/dosview/drives.h"
#include "platform/dosview/resolve.h"

namespace dosview {
namespace {

// The DOS name of the entry host of the open folder fd, named from a read of the whole
// folder, into out. false when it is not there or the folder cannot be read.
bool dos_name_in(int fd, const char* host, char out[13]) {
  NameList list = {};
  NameScratch scratch = {};
  alignas(8) char buffer[8192];
  bool ok = lseek(fd, 0, SEEK_SET) == 0;
  for (;;) {
    const long got = ok ? read_listing(fd, buffer, sizeof buffer) : -1;
    if (got <= 0) {
      ok = ok && got == 0;
      break;
    }
    for (long at = 0; at < got && ok;) {
      const KernelDirent* e = reinterpret_cast<const KernelDirent*>(buffer + at);
      at += e->reclen;
      if (!is_dot_name(entry_name(e))) ok = add_host_name(&list, entry_name(e), strlen(entry_name(e))) == 0;
    }
  }
  bool found = false;
  if (ok && name_entries(&list, &scratch) == 0) {
    for (size_t i = 0; i < list.count && !found; ++i) {
      if (strcmp(host_name_at(&list, i), host) != 0) continue;
      memcpy(out, list.dos[i].text, 12);
      out[12] = '\0';
      found = true;
    }
  }
  free_scratch(&scratch);
  free_names(&list);
  return found;
}

}  // namespace

char* dos_path_below(int number, const char* relative) {
  const Drive& d = drive(number);
  if (!d.mapped) return nullptr;
  char* text = nullptr;
  size_t cap = 0;
  size_t length = 3;
  if (!reserve_array(&text, &cap, 4, 64)) return nullptr;
  text[0] = dos_drive_letter(number);
  text[1] = ':';
  text[2] = '\\';
  text[3] = '\0';
  char host[PATH_MAX];
  const size_t root_length = strlen(d.root);
  if (root_length >= sizeof host) {
    free(text);
    return nullptr;
  }
  memcpy(host, d.root, root_length + 1);
  int fd = -1;  // once the host path no longer fits: the folder reached
  bool ok = true;
  for (const char* p = relative; ok && *p != '\0';) {
    const char* slash = strchr(p, '/');
    const size_t n = slash == nullptr ? strlen(p) : static_cast<size_t>(slash - p);
    char component[NAME_MAX + 1];
    char dos[13];
    ok = n > 0 && n <= NAME_MAX;
    if (ok) {
      memcpy(component, p, n);
      component[n] = '\0';
      ok = fd < 0 ? dos_name_of(host, component, dos) == 0 : dos_name_in(fd, component, dos);
    }
    const size_t dos_length = ok ? strlen(dos) : 0;
    ok = ok && reserve_array(&text, &cap, length + dos_length + 2, 64);
    if (!ok) break;
    memcpy(text + length, dos, dos_length);
    length += dos_length;
    text[length++] = '\\';
    text[length] = '\0';
    p += n;
    if (*p == '\0') break;  // the folder itself need not be reached
    ++p;
    char next[PATH_MAX];
    if (fd < 0 && host_path_join(next, sizeof next, host, component)) {
      memcpy(host, next, strlen(next) + 1);
      continue;
    }
    if (fd < 0 && (fd = open(host, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0) {
      ok = false;
      break;
    }
    const int below = openat(fd, component, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(fd);
    fd = below;
    ok = fd >= 0;
  }
  if (fd >= 0) close(fd);
  if (ok) return text;
  free(text);
  return nullptr;
}

}  // namespace dosview
