// drives.cc - the drive map from the environment, the current drive, and free space and
// capacity (os_disk_free, os_reset_disk, os_current_drive).
//
// A capacity drive's used figure is walked once and kept; usedreport.cc passes it to and
// from the interpreters treehaul starts.
#include "platform/dosview/drives.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/dosview/clib.h"
#include "platform/dosview/dircache.h"
#include "platform/dosview/dostext.h"
#include "platform/dosview/tempname.h"
#include "platform/dosview/usedcount.h"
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

// The used figure of a capacity drive, with the root directory it was walked under.
struct UsedFigure {
  bool kept;
  uint64_t bytes;
  uint64_t root_dev;
  uint64_t root_ino;
};
UsedFigure used[27];

// Whether u holds the figure walked under the root directory with the stamp root: kept,
// and the same directory (not another disk put in since).
bool kept_for(const UsedFigure& u, const DirStamp& root) {
  return u.kept && u.root_dev == root.dev && u.root_ino == root.ino;
}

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

// The used figure of a capacity drive whose root has the stamp root: the kept one while
// the root is the same directory, else walked afresh.
// A count already started for it is waited for (and helped); without one the caller counts.
uint64_t used_figure(int number, const DirStamp& root) {
  UsedFigure& u = used[number];
  if (kept_for(u, root)) return u.bytes;
  if (!used_count_is(number, root.dev, root.ino)) used_count_start(number, drives[number].root, root.dev, root.ino, 0);
  uint64_t bytes = 0;
  used_count_wait(UINT64_MAX, &bytes);
  used_count_stop();
  u = UsedFigure{true, bytes, root.dev, root.ino};
  return bytes;
}

// The room a capacity leaves when taken bytes are in use.
uint64_t room_left(const Drive& d, uint64_t taken) { return taken >= d.capacity ? 0 : d.capacity - taken; }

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
    forget_used(-1);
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

// Free bytes of a drive into *avail and, when total is not null, the size of its medium
// (the capacity when that is smaller) into *total, from one look at the file system.
int read_space(int number, uint64_t* avail, uint64_t* total) {
  const Drive& d = drive(number);
  DirStamp stamp;
  if (!d.mapped || stamp_dir(d.root, &stamp) != 0) return -1;
  struct statvfs fs;
  if (statvfs(d.root, &fs) != 0) return -1;
  uint64_t free = static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_frsize);
  if (d.has_capacity) {
    uint64_t room = room_left(d, used_figure(number, stamp));
    if (room < free) free = room;
  }
  *avail = free;
  if (total != nullptr) {
    *total = static_cast<uint64_t>(fs.f_blocks) * static_cast<uint64_t>(fs.f_frsize);
    if (d.has_capacity && d.capacity < *total) *total = d.capacity;
  }
  return 0;
}

int free_bytes(int number, uint64_t* out) { return read_space(number, out, nullptr); }

bool space_fits(int number, uint64_t size) {
  const Drive& d = drive(number);
  DirStamp stamp;
  struct statvfs fs;
  if (!d.mapped || stamp_dir(d.root, &stamp) != 0 || statvfs(d.root, &fs) != 0) return size == 0;  // no room
  if (size > static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_frsize)) return false;
  if (!d.has_capacity) return true;
  if (size > d.capacity) return false;
  const UsedFigure& u = used[number];
  if (size > 0 && !kept_for(u, stamp)) {
    prepare_used(number);
    // More than capacity - size counted so far already leaves less room than size.
    uint64_t counted = 0;
    if (used_count_wait(d.capacity - size, &counted) == 0) return false;
  }
  return size <= room_left(d, used_figure(number, stamp));
}

void prepare_used(int number) {
  const Drive& d = drive(number);
  DirStamp root;
  if (!d.has_capacity || stamp_dir(d.root, &root) != 0) return;
  const UsedFigure& u = used[number];
  if (kept_for(u, root) || used_count_is(number, root.dev, root.ino)) return;
  used_count_start(number, d.root, root.dev, root.ino, used_count_helpers());
}

void forget_used(int number) {
  if (number < 0 || used_count_drive() == number) used_count_stop();
  for (int i = 1; i <= 26; ++i)
    if (number < 0 || i == number) used[i].kept = false;
}

bool check_used_figure(int number) {
  const Drive& d = drive(number);
  UsedFigure& u = used[number];
  DirStamp root;
  if (!d.has_capacity) return false;
  if (u.kept && (stamp_dir(d.root, &root) != 0 || !kept_for(u, root)))
    u.kept = false;  // another disk since it was walked
  return u.kept;
}

bool kept_used_figure(int number, uint64_t* bytes) {
  if (number < 1 || number > 26 || !drive(number).has_capacity || !used[number].kept) return false;
  *bytes = used[number].bytes;
  return true;
}

void keep_used_figure(int number, uint64_t bytes) {
  const Drive& d = drive(number);
  DirStamp root;
  if (!d.has_capacity || stamp_dir(d.root, &root) != 0) return;
  used[number] = UsedFigure{true, bytes, root.dev, root.ino};
}

void change_used_figure(int number, uint64_t written, uint64_t replaced) {
  UsedFigure& u = used[number];
  if (!u.kept) return;
  uint64_t total = u.bytes > UINT64_MAX - written ? UINT64_MAX : u.bytes + written;
  u.bytes = total > replaced ? total - replaced : 0;
}

}  // namespace dosview

int os_disk_free(int drive, DiskFree* record) {
  int number = dosview::drive_or_current(drive);
  uint64_t bytes, total;
  if (dosview::read_space(number, &bytes, &total) != 0) return -1;
  record->avail_clusters = bytes;
  record->total_clusters = total > bytes ? total : bytes;
  record->bytes_per_sector = 1;
  record->sectors_per_cluster = 1;
  return 0;
}

int os_disk_fits(int drive, uint64_t size) {
  return dosview::space_fits(dosview::drive_or_current(drive), size) ? 1 : 0;
}

void os_use_destination(int drive) { dosview::prepare_used(dosview::drive_or_current(drive)); }

void os_reset_disk(int drive) {
  const int number = dosview::drive_or_current(drive);
  // Kept descriptors would hold the disk the user is to take out; so would a count.
  dosview::drop_descriptors(number);
  dosview::forget_used(number);
  dosview::forget_swept_folder();  // another disk's folder may have the same device and inode
}

int os_current_drive() { return dosview::current_drive() - 1; }
