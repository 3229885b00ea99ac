// drives.cc - the drive map from the environment and the current drive (os_current_drive).
// Free space and capacity are capacity.cc's.
#include "platform/dosview/drives.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dosview/clib.h"
#include "platform/dosview/dircache.h"
#include "platform/dosview/dostext.h"
#include "platform/dosview/tempname.h"
#include "platform/os.h"

extern char** environ;

namespace dosview {
namespace {

// The map is small and its roots are packed back to back in one buffer, so a program that
// maps two drives touches two roots' worth of memory, not 26 host paths' worth.
Drive drives[27];   // index 1 for A:; 0 and any other number stay unmapped
char root_texts[26 * PATH_MAX];
bool drives_loaded = false;
const Drive no_drive = {false, "", false, 0};
// What load_drives calls when it replaces an earlier map (capacity.cc's forgetting).
void (*map_reloaded)() = nullptr;

void ensure_loaded() {
  if (drives_loaded) return;
  DriveError ignored;
  if (load_drives(&ignored) != 0) drives_loaded = true;  // a bad setting leaves no drive
}

// Parses a capacity: digits with an optional K, M or G (powers of 1024).
bool parse_size(const char* text, uint64_t* out) {
  const char* p = text;
  uint64_t value = 0;
  if (!dos_read_number(text, &p, &value)) return false;
  int shift = 0;
  switch (*p) {
    case 0: break;
    case 'K': case 'k': shift = 10; ++p; break;
    case 'M': case 'm': shift = 20; ++p; break;
    case 'G': case 'g': shift = 30; ++p; break;
    default: return false;
  }
  if (*p != 0) return false;
  if (shift != 0 && value > (UINT64_MAX >> shift)) return false;
  *out = value << shift;
  return true;
}

// The canonical form of a drive's root into out; false when it cannot be had (no disk).
bool real_root(const Drive& d, char out[PATH_MAX]) { return realpath(d.root, out) != nullptr; }

// Whether path lies at or below the directory prefix.
bool is_path_prefix(const char* prefix, const char* path) {
  if (strcmp(prefix, "/") == 0) return true;
  size_t n = strlen(prefix);
  return strncmp(prefix, path, n) == 0 && (path[n] == '\0' || path[n] == '/');
}

// "TREEHAUL_DRIVE_<L>" and suffix into out; its length. 24 bytes hold every name made.
size_t drive_var(char* out, size_t size, int number, const char* suffix) {
  size_t length = 0;
  out[0] = '\0';
  const char letter[2] = {dos_drive_letter(number), '\0'};
  dos_append(out, size, &length, "TREEHAUL_DRIVE_");
  dos_append(out, size, &length, letter);
  dos_append(out, size, &length, suffix);
  return length;
}

void set_error(DriveError* error, DriveErrorKind kind, int number, bool size_var, const char* value) {
  error->kind = kind;
  drive_var(error->var, sizeof error->var, number, size_var ? "_SIZE" : "");
  error->value = value;
}

void write_text(int fd, const char* text) { fd_write_all(fd, text, strlen(text)); }

}  // namespace

int load_drives(DriveError* error) {
  // Every setting is checked before the map changes: a bad one leaves it as it was.
  struct Setting {
    const char* root;
    size_t length;
    bool has_capacity;
    uint64_t capacity;
  };
  Setting settings[27] = {};
  // One pass over the environment finds every drive setting (the first of a name counts, as
  // getenv gives it): the interpreter reads them at every copy's start.
  const char* roots[27] = {};
  const char* sizes[27] = {};
  const char prefix[] = "TREEHAUL_DRIVE_";
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const char* entry = *e;
    if (strncmp(entry, prefix, sizeof prefix - 1) != 0) continue;
    const char letter = entry[sizeof prefix - 1];
    if (letter < 'A' || letter > 'Z') continue;
    const int number = letter - 'A' + 1;
    const char* rest = entry + sizeof prefix;
    if (rest[0] == '=' && roots[number] == nullptr)
      roots[number] = rest + 1;
    else if (strncmp(rest, "_SIZE=", 6) == 0 && sizes[number] == nullptr)
      sizes[number] = rest + 6;
  }
  for (int number = 1; number <= 26; ++number) {
    Setting& s = settings[number];
    const char* root = roots[number];
    if (root != nullptr) {
      if (root[0] != '/') {
        set_error(error, DRIVE_ROOT_RELATIVE, number, false, root);
        return -1;
      }
      size_t n = strlen(root);
      if (n >= PATH_MAX) {
        set_error(error, DRIVE_ROOT_TOO_LONG, number, false, root);
        return -1;
      }
      while (n > 1 && root[n - 1] == '/') --n;
      s.root = root;
      s.length = n;
    } else if (number == 3) {
      s.root = "/";
      s.length = 1;
    }
    const char* size = sizes[number];
    if (size != nullptr) {
      if (!parse_size(size, &s.capacity)) {
        set_error(error, DRIVE_SIZE_BAD, number, true, size);
        return -1;
      }
      if (s.root == nullptr) {
        set_error(error, DRIVE_SIZE_UNMAPPED, number, true, size);
        return -1;
      }
      s.has_capacity = true;
    }
  }
  // A first map has nothing kept to forget: a program that starts per copy leaves those
  // tables untouched.
  const bool reloading = drives_loaded;
  size_t used_text = 0;
  for (int number = 1; number <= 26; ++number) {
    const Setting& s = settings[number];
    Drive& d = drives[number];
    d.mapped = s.root != nullptr;
    d.has_capacity = s.has_capacity;
    d.capacity = s.capacity;
    d.root = "";
    if (!d.mapped) continue;
    char* text = root_texts + used_text;  // each root is shorter than PATH_MAX: 26 always fit
    memcpy(text, s.root, s.length);
    text[s.length] = '\0';
    used_text += s.length + 1;
    d.root = text;
  }
  drives_loaded = true;
  if (reloading) {
    if (map_reloaded != nullptr) map_reloaded();
    forget_names();
  }
  return 0;
}

void write_drive_error(int fd, const char* program, const DriveError& error) {
  write_text(fd, program);
  write_text(fd, ": ");
  write_text(fd, error.var);
  switch (error.kind) {
    case DRIVE_ROOT_RELATIVE:
      write_text(fd, " must name an absolute path, not \"");
      write_text(fd, error.value);
      write_text(fd, "\"");
      break;
    case DRIVE_ROOT_TOO_LONG:
      write_text(fd, " names a path longer than the host allows");
      break;
    case DRIVE_SIZE_BAD:
      write_text(fd, " must be a number of bytes, optionally followed by K, M or G, not \"");
      write_text(fd, error.value);
      write_text(fd, "\"");
      break;
    case DRIVE_SIZE_UNMAPPED: {
      char var[24];
      size_t length = strlen(error.var) - 5;  // without "_SIZE"
      memcpy(var, error.var, length);
      var[length] = '\0';
      write_text(fd, " is set but ");
      write_text(fd, var);
      write_text(fd, " is not");
      break;
    }
  }
  write_text(fd, "\n");
}

const Drive& drive(int number) {
  ensure_loaded();
  if (number < 1 || number > 26 || !drives[number].mapped) return no_drive;  // before a map, root is null
  return drives[number];
}

void on_map_reload(void (*forget)()) { map_reloaded = forget; }

int drive_or_current(int number) { return number == 0 ? current_drive() : number; }

int current_drive() {
  ensure_loaded();
  char cwd[PATH_MAX];
  const bool have_cwd = getcwd(cwd, sizeof cwd) != nullptr;
  int best = 0, lowest = 0;
  size_t best_length = 0;
  for (int number = 1; number <= 26; ++number) {
    const Drive& d = drives[number];
    if (!d.mapped) continue;
    if (lowest == 0) lowest = number;
    char root[PATH_MAX];
    if (!have_cwd || !real_root(d, root) || !is_path_prefix(root, cwd)) continue;
    size_t length = strlen(root);
    if (best == 0 || length > best_length) {
      best = number;
      best_length = length;
    }
  }
  return best != 0 ? best : lowest;
}

bool working_rest(int number, char rest[PATH_MAX]) {
  if (number != current_drive()) return false;
  char root[PATH_MAX];
  char cwd[PATH_MAX];
  if (!real_root(drive(number), root) || getcwd(cwd, sizeof cwd) == nullptr || !is_path_prefix(root, cwd))
    return false;
  const char* below = cwd + (strcmp(root, "/") == 0 ? 1 : strlen(root));
  while (*below == '/') ++below;
  memcpy(rest, below, strlen(below) + 1);
  return true;
}

}  // namespace dosview

int os_current_drive() { return dosview::current_drive() - 1; }
