// resolve.cc - resolution of DOS paths to host paths, the current directory of a drive in
// DOS form, and the DOS name of one host entry.
//
// A resolution is a walk: it starts at the drive's root (or its current directory), and
// each component either moves it (".", "..", a name found in the directory reached) or
// ends it with a status. The walk builds its host path in place.
#include "platform/dosview/resolve.h"

#include <string.h>
#include <sys/stat.h>

#include "platform/dosview/clib.h"
#include "platform/dosview/dosnames.h"
#include "platform/dosview/dostext.h"
#include "platform/dosview/drives.h"
#include "platform/dosview/heldfds.h"
#include "platform/os.h"

namespace dosview {
namespace {

// Whether dir/name exists (links not followed). dir is restored afterwards.
bool probe(Walk* w, const char* name) {
  size_t before = w->length;
  bool fits = dos_join(w->dir, sizeof w->dir, &w->length, name, '/');
  struct stat st;
  bool exists = fits && lstat(w->dir, &st) == 0;
  w->length = before;
  w->dir[before] = '\0';
  return exists;
}

// Moves the walk into its directory's entry host, seen under the DOS name name.
ResolveStatus push(Walk* w, const char* host, const char* name) {
  if (w->depth == WALK_DEPTH_MAX) return RESOLVE_TOO_LONG;
  size_t before = w->length;
  if (!dos_join(w->dir, sizeof w->dir, &w->length, host, '/')) return RESOLVE_TOO_LONG;
  w->ends[w->depth] = before;
  size_t n = strlen(name);
  memcpy(w->names[w->depth], name, n < 12 ? n + 1 : 12);
  w->names[w->depth][12] = '\0';
  w->depth += 1;
  return RESOLVE_OK;
}

void pop(Walk* w) {
  w->depth -= 1;
  w->length = w->ends[w->depth];
  w->dir[w->length] = '\0';
}

// The host entry of the walk's directory seen under the DOS name component (length bytes,
// upper case). 1 with *host set (into lower, the cache, or component itself); 0: none.
// What is kept of the directory comes first; a probe of the exact and the lower-case text
// (the two claims that win a name no kept entry has) settles most of the rest without
// reading the directory, and is kept so that the name stays the entry's.
int lookup(Walk* w, const char* component, size_t length, char lower[13], const char** host) {
  KeptAnswer kept = kept_lookup(w->dir, w->stamp, component, length, host);
  if (kept == KEPT_FOUND) return 1;
  if (kept == KEPT_ABSENT) return 0;
  if (kept == KEPT_PROBE) {
    if (probe(w, component)) {
      if (remember_probe(w->dir, w->stamp, component, component)) {
        *host = component;
        return 1;
      }
    } else {
      bool differs = false;
      for (size_t i = 0; i <= length; ++i) {
        lower[i] = dos_lower(component[i]);
        differs = differs || lower[i] != component[i];
      }
      if (differs && probe(w, lower) && remember_probe(w->dir, w->stamp, lower, component)) {
        *host = lower;
        return 1;
      }
    }
  }
  const NameList* list = read_names(w->dir);
  if (list == nullptr) return 0;
  long i = find_dos_name(list, component, length);
  if (i < 0) return 0;
  *host = host_name_at(list, static_cast<size_t>(i));
  return 1;
}

// "." or "..": stays, or climbs one directory. The walk's directory must exist either way.
ResolveStatus step_dots(Walk* w, bool up) {
  if (!w->stamped && stamp_dir(w->dir, &w->stamp) != 0) return RESOLVE_PATH_NOT_FOUND;
  w->stamped = true;
  if (!up) return RESOLVE_OK;
  if (w->depth == 0) return RESOLVE_BAD_PATH;  // above the root
  pop(w);
  w->stamped = false;
  w->have_parent = false;
  return RESOLVE_OK;
}

// One DOS name: the walk goes down to the entry seen under it. The last component that
// names nothing leaves its directory and name in *r.
ResolveStatus step_name(Walk* w, const char* text, size_t length, bool last, Resolved* r, DirAccess* access) {
  if (length > 12) return RESOLVE_BAD_PATH;
  char component[13];
  for (size_t k = 0; k < length; ++k) component[k] = dos_upper(text[k]);
  component[length] = '\0';
  if (!is_dos_name(component, length)) return RESOLVE_BAD_PATH;
  if (!w->stamped && !(w->have_parent && held_child_stamp(w->dir, w->parent_stamp, &w->stamp) == 0) &&
      stamp_dir(w->dir, &w->stamp) != 0)
    return RESOLVE_PATH_NOT_FOUND;
  char lower[13];
  const char* host = nullptr;
  if (!lookup(w, component, length, lower, &host)) {
    if (!last) return RESOLVE_PATH_NOT_FOUND;
    memcpy(r->host_parent, w->dir, w->length + 1);
    memcpy(r->last, component, length + 1);
    return RESOLVE_NOT_FOUND;
  }
  if (last) {
    size_t n = strlen(host);
    if (n >= sizeof access->host_name) return RESOLVE_TOO_LONG;
    memcpy(access->host_name, host, n + 1);
    access->parent_fd = held_fd(w->dir, w->stamp);
    access->parent_stamp = w->stamp;
  }
  ResolveStatus pushed = push(w, host, component);
  if (pushed != RESOLVE_OK) return pushed;
  w->stamped = false;
  w->have_parent = true;
  w->parent_stamp = w->stamp;
  return RESOLVE_OK;
}

// The walk's end: its entry, parent and last name into *r.
void finish(const Walk& w, Resolved* r) {
  r->status = RESOLVE_OK;
  memcpy(r->host_path, w.dir, w.length + 1);
  size_t parent = w.depth == 0 ? w.length : w.ends[w.depth - 1];
  memcpy(r->host_parent, w.dir, parent);
  r->host_parent[parent] = '\0';
  if (w.depth == 0)
    r->last[0] = '\0';
  else
    memcpy(r->last, w.names[w.depth - 1], 13);
}

}  // namespace

ResolveStatus walk_to_working_dir(int number, bool from_root, Walk* w) {
  const Drive& d = drive(number);
  if (!d.mapped) return RESOLVE_NO_DRIVE;
  w->length = strlen(d.root);
  memcpy(w->dir, d.root, w->length + 1);
  w->depth = 0;
  w->have_parent = false;
  if (stamp_dir(d.root, &w->stamp) != 0) return RESOLVE_NO_DISK;
  w->stamped = true;  // the root's stamp is at hand
  char rest[PATH_MAX];
  if (from_root || !working_rest(number, rest)) return RESOLVE_OK;
  for (char* part = rest; *part != '\0';) {
    char* slash = strchr(part, '/');
    if (slash != nullptr) *slash = '\0';
    if (*part != '\0') {
      char name[13];
      if (dos_name_of(w->dir, part, name) != 0) return RESOLVE_PATH_NOT_FOUND;
      ResolveStatus pushed = push(w, part, name);
      if (pushed != RESOLVE_OK) return pushed;
      w->stamped = false;
    }
    if (slash == nullptr) break;
    part = slash + 1;
  }
  return RESOLVE_OK;
}

void resolve_with_access(const char* dos_path, Resolved* r, DirAccess* access) {
  check_mounts();
  access->parent_fd = -1;
  access->host_name[0] = '\0';
  r->status = RESOLVE_BAD_PATH;
  r->host_path[0] = '\0';
  r->host_parent[0] = '\0';
  r->last[0] = '\0';
  const char* p = dos_path;
  r->drive = dos_drive_of(p);
  if (r->drive < 0) {
    r->status = RESOLVE_NO_DRIVE;
    return;
  }
  if (r->drive > 0) p += 2;
  r->drive = drive_or_current(r->drive);

  const bool absolute = dos_is_separator(*p);
  Walk w;
  r->status = walk_to_working_dir(r->drive, absolute, &w);
  if (r->status != RESOLVE_OK) return;
  if (absolute) ++p;
  while (*p != '\0') {
    const char* c = p;
    while (*p != '\0' && !dos_is_separator(*p)) ++p;
    const size_t length = static_cast<size_t>(p - c);
    if (*p != '\0') ++p;  // a trailing separator leaves nothing
    const bool last = *p == '\0';
    ResolveStatus step;
    if (length == 1 && c[0] == '.')
      step = step_dots(&w, false);
    else if (length == 2 && c[0] == '.' && c[1] == '.')
      step = step_dots(&w, true);
    else
      step = step_name(&w, c, length, last, r, access);
    if (step != RESOLVE_OK) {
      r->status = step;
      return;
    }
  }
  finish(w, r);
}

void resolve(const char* dos_path, Resolved* out) {
  DirAccess ignored;
  resolve_with_access(dos_path, out, &ignored);
}

int dos_name_of(const char* dir, const char* host_name, char out[13]) {
  if (host_name[0] == '\0' || is_dot_name(host_name)) return -1;
  Walk w;  // only its path: dir and the entries probed in it
  w.length = strlen(dir);
  if (w.length >= sizeof w.dir) return -1;
  memcpy(w.dir, dir, w.length + 1);
  DirStamp stamp;
  if (!probe(&w, host_name) || stamp_dir(dir, &stamp) != 0) return -1;
  KeptAnswer kept = kept_name_of(dir, stamp, host_name, out);
  if (kept == KEPT_FOUND) return 0;
  // The two claims that always win a free name can be settled without reading the directory.
  char up[13];
  size_t n = strlen(host_name);
  if (kept == KEPT_PROBE && n <= 12) {
    for (size_t i = 0; i <= n; ++i) up[i] = dos_upper(host_name[i]);
    if (is_dos_name(up, n)) {
      bool exact = strcmp(up, host_name) == 0;
      bool lower = claim_rank(host_name) == CLAIM_LOWER;
      if ((exact || (lower && !probe(&w, up))) && remember_probe(dir, stamp, host_name, up)) {
        memcpy(out, up, n + 1);
        return 0;
      }
    }
  }
  const NameList* list = read_names(dir);
  if (list == nullptr) return -1;
  for (size_t i = 0; i < list->count; ++i)
    if (strcmp(host_name_at(list, i), host_name) == 0) {
      memcpy(out, list->dos[i].text, 13);
      out[12] = '\0';
      return 0;
    }
  return -1;
}

int current_dir(int number, char* out, size_t size) {
  Walk w;
  if (walk_to_working_dir(number, false, &w) != RESOLVE_OK) return -1;
  char text[PATH_MAX];
  size_t length = 0;
  text[0] = '\0';
  for (size_t i = 0; i < w.depth; ++i)
    if ((i > 0 && !dos_append(text, sizeof text, &length, "\\")) || !dos_append(text, sizeof text, &length, w.names[i]))
      return -1;
  if (length >= size) return -1;
  memcpy(out, text, length + 1);
  return 0;
}

}  // namespace dosview

void os_keep_names(const char* path) {
  while (*path == ' ') ++path;
  char folder[PATH_MAX];
  size_t length = dos_last_name_start(path);
  if (length >= sizeof folder) return;
  memcpy(folder, path, length);
  folder[length] = '\0';
  // The folder itself when it exists, else the deepest one on the way to it that does.
  static dosview::Resolved where;  // two host paths: kept off the stack
  for (;;) {
    dosview::resolve(folder, &where);
    if (where.status == dosview::RESOLVE_OK) {
      dosview::DirStamp stamp;
      dosview::pin_for_run(dosview::stamp_dir(where.host_path, &stamp) == 0 ? where.host_path : where.host_parent);
      return;
    }
    if (where.status != dosview::RESOLVE_NOT_FOUND && where.status != dosview::RESOLVE_PATH_NOT_FOUND) return;
    size_t end = length;
    while (end > 0 && dos_is_separator(folder[end - 1])) --end;
    folder[end] = '\0';
    const size_t shorter = dos_last_name_start(folder);
    if (shorter >= length) return;
    length = shorter;
    folder[length] = '\0';
  }
}

int os_current_dir(int drive, char buffer[64]) {
  int number = dosview::drive_or_current(drive);
  return dosview::current_dir(number, buffer, 64);
}
