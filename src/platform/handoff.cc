// handoff.cc - the hand-off of a copy's resolved paths from treehaul to its interpreter.
//
// The writer rebuilds the child's environment for every copy: the program's variables
// without inherited hand-off ones, then the fresh ones, in buffers of its own (setenv would
// keep every value ever set). The reader checks one stat of the folder holding the entry.
#include "platform/handoff.h"

#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "platform/dircache.h"
#include "platform/dostext.h"
#include "platform/drives.h"

extern char** environ;

namespace dosview {
namespace {

const char* const VARIABLES[2][3] = {
    {"TREEHAUL_SOURCE_DOS", "TREEHAUL_SOURCE_HOST", "TREEHAUL_SOURCE_STAMP"},
    {"TREEHAUL_TARGET_DOS", "TREEHAUL_TARGET_HOST", "TREEHAUL_TARGET_STAMP"},
};

// "NAME=value" of one hand-off variable: a host path at most, or a stamp.
char assignments[2][3][32 + PATH_MAX];
char** environment = nullptr;
size_t environment_cap = 0;

// Whether entry ("NAME=value") sets one of the hand-off variables.
bool is_handoff_entry(const char* entry) {
  for (const auto& kind : VARIABLES)
    for (const char* name : kind) {
      size_t n = strlen(name);
      if (strncmp(entry, name, n) == 0 && entry[n] == '=') return true;
    }
  return false;
}

// Appends value in decimal, with a sign when negative.
bool append_signed(char* out, size_t size, size_t* length, int64_t value) {
  const size_t before = *length;
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  if ((value >= 0 || dos_append(out, size, length, "-")) && dos_append_number(out, size, length, magnitude)) return true;
  *length = before;  // refused whole, as every append is
  out[before] = '\0';
  return false;
}

bool write_stamp(char* out, size_t size, size_t* length, const DirStamp& stamp) {
  return dos_append_number(out, size, length, stamp.dev) && dos_append(out, size, length, ":") &&
         dos_append_number(out, size, length, stamp.ino) && dos_append(out, size, length, ":") &&
         append_signed(out, size, length, stamp.mtime_ns) && dos_append(out, size, length, ":") &&
         append_signed(out, size, length, stamp.ctime_ns);
}

// Reads digits (and a leading "-" when allowed) up to end or ':'; the rest after it.
const char* read_number(const char* p, bool allow_sign, uint64_t* magnitude, bool* negative) {
  *negative = allow_sign && *p == '-';
  if (*negative) ++p;
  const char* end = nullptr;
  return dos_read_number(p, &end, magnitude) ? end : nullptr;
}

bool read_stamp(const char* text, DirStamp* stamp) {
  uint64_t parts[4];
  bool negative[4];
  const char* p = text;
  for (int i = 0; i < 4; ++i) {
    p = read_number(p, i >= 2, &parts[i], &negative[i]);
    if (p == nullptr || *p != (i < 3 ? ':' : '\0')) return false;
    ++p;
    if (i >= 2 && parts[i] > (negative[i] ? static_cast<uint64_t>(INT64_MAX) + 1 : static_cast<uint64_t>(INT64_MAX)))
      return false;
  }
  stamp->dev = parts[0];
  stamp->ino = parts[1];
  stamp->mtime_ns = negative[2] ? static_cast<int64_t>(0 - parts[2]) : static_cast<int64_t>(parts[2]);
  stamp->ctime_ns = negative[3] ? static_cast<int64_t>(0 - parts[3]) : static_cast<int64_t>(parts[3]);
  return true;
}

// Resolves dos_path as treehaul and fills the three assignments of kind; false when it
// does not resolve, is a drive's root, or does not fit.
bool write_handoff(HandoffKind kind, const char* dos_path) {
  Resolved r;
  resolve(dos_path, &r);
  if (r.status != RESOLVE_OK) return false;
  if (kind == HANDOFF_TARGET) pin_target(r.host_path);
  DirStamp stamp;
  if (r.last[0] == '\0' || stamp_dir(r.host_parent, &stamp) != 0) return false;
  const char* values[3] = {dos_path, r.host_path, nullptr};
  for (int i = 0; i < 3; ++i) {
    char* out = assignments[kind][i];
    const size_t size = sizeof assignments[kind][i];
    size_t length = 0;
    out[0] = '\0';
    bool fits = dos_append(out, size, &length, VARIABLES[kind][i]) && dos_append(out, size, &length, "=") &&
                (values[i] != nullptr ? dos_append(out, size, &length, values[i]) : write_stamp(out, size, &length, stamp));
    if (!fits) return false;
  }
  return true;
}

// The words of "copy SOURCE TARGET ..." into source and target (each of size bytes, the
// target cut after its last separator: the folder). false for any other command.
bool copy_words(const char* command, char* source, char* target, size_t size) {
  char* words[3] = {nullptr, source, target};
  char keyword[5];
  words[0] = keyword;
  const size_t sizes[3] = {sizeof keyword, size, size};
  const char* p = command;
  for (int w = 0; w < 3; ++w) {
    while (*p == ' ' || *p == '\t') ++p;
    size_t n = 0;
    while (p[n] != '\0' && p[n] != ' ' && p[n] != '\t') ++n;
    if (n == 0 || n >= sizes[w]) return false;
    memcpy(words[w], p, n);
    words[w][n] = '\0';
    p += n;
  }
  if (!dos_same_ignoring_case(keyword, "copy")) return false;
  target[dos_last_name_start(target)] = '\0';
  return true;
}

// The last component of a DOS path (at most 12 characters, upper-cased) into last; false
// for a root, "." or "..".
bool last_component(const char* dos_path, char last[13]) {
  size_t end = strlen(dos_path);
  while (end > 0 && dos_is_separator(dos_path[end - 1])) --end;
  size_t start = end;
  while (start > 0 && !dos_is_separator(dos_path[start - 1])) --start;
  if (start == 0 && dos_drive_of(dos_path) != 0) start = 2;
  if (start >= end || end - start > 12) return false;
  const size_t n = end - start;
  if ((n == 1 && dos_path[start] == '.') || (n == 2 && dos_path[start] == '.' && dos_path[start + 1] == '.'))
    return false;
  for (size_t i = 0; i < n; ++i) last[i] = dos_upper(dos_path[start + i]);
  last[n] = '\0';
  return true;
}

// Fills *r from the hand-off of kind when it names dos_path and checks out.
bool take_handoff(HandoffKind kind, const char* dos_path, Resolved* r) {
  const char* dos = getenv(VARIABLES[kind][0]);
  const char* host = getenv(VARIABLES[kind][1]);
  const char* stamp_text = getenv(VARIABLES[kind][2]);
  if (dos == nullptr || host == nullptr || stamp_text == nullptr || strcmp(dos, dos_path) != 0) return false;
  DirStamp handed;
  if (!read_stamp(stamp_text, &handed) || !last_component(dos_path, r->last)) return false;
  int number = dos_drive_of(dos_path);
  if (number < 0) return false;
  if (number == 0) number = current_drive();
  // The entry lies below the drive's root, and its folder is as treehaul saw it.
  const Drive& d = drive(number);
  const size_t root_length = strlen(d.root);
  const size_t length = strlen(host);
  const char* slash = strrchr(host, '/');
  if (!d.mapped || length >= sizeof r->host_path || slash == nullptr || strncmp(host, d.root, root_length) != 0 ||
      static_cast<size_t>(slash - host) < (root_length == 1 ? 0 : root_length) || host[length - 1] == '/')
    return false;
  if (root_length > 1 && host[root_length] != '/') return false;
  const size_t parent_length = slash == host ? 1 : static_cast<size_t>(slash - host);
  memcpy(r->host_parent, host, parent_length);
  r->host_parent[parent_length] = '\0';
  DirStamp now;
  if (stamp_dir(r->host_parent, &now) != 0 || !same_stamp(now, handed)) return false;
  memcpy(r->host_path, host, length + 1);
  r->drive = number;
  r->status = RESOLVE_OK;
  return true;
}

}  // namespace

char* const* handoff_environment(const char* command, bool with_handoff) {
  size_t count = 0;
  while (environ != nullptr && environ[count] != nullptr) ++count;
  if (count + 7 > environment_cap) {
    void* grown = realloc(environment, (count + 7) * sizeof *environment);
    if (grown == nullptr) return nullptr;
    environment = static_cast<char**>(grown);
    environment_cap = count + 7;
  }
  size_t k = 0;
  for (size_t i = 0; i < count; ++i)
    if (!is_handoff_entry(environ[i])) environment[k++] = environ[i];
  char source[PATH_MAX], target[PATH_MAX];
  if (with_handoff && copy_words(command, source, target, sizeof source)) {
    const char* paths[2] = {source, target};
    for (int kind = HANDOFF_SOURCE; kind <= HANDOFF_TARGET; ++kind)
      if (write_handoff(static_cast<HandoffKind>(kind), paths[kind]))
        for (char* assignment : assignments[kind]) environment[k++] = assignment;
  }
  environment[k] = nullptr;
  return environment;
}

void resolve_handed(HandoffKind kind, const char* dos_path, Resolved* out) {
  if (!take_handoff(kind, dos_path, out)) resolve(dos_path, out);
}

}  // namespace dosview
