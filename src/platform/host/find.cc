// find.cc - directory search as DOS gives it (os_find_first, os_find_next, os_find_close)
// over the host folders of the drive map.
//
// os_find_first reads the whole directory at once (one listing open for the shortest
// time; its state then survives any other search), names every entry, keeps what DOS can
// see in DOS-name order. Entry types come from the directory itself; only links, entries
// of unknown type, and the subdirectories of the few directories that hold a kernel file
// system's mount point cost a stat, and sizes and times are read only when asked for.
// Entries are never opened, so a pipe cannot block the search.
//
// The walk: each listing stays on a stack with its descriptor and the host names of the
// entries it listed, from the directory a path named down to the one listed last. A
// directory whose parent is on the stack and which that parent listed as a directory, not
// searched yet, is reached by the walk: it is opened relative to the parent's descriptor,
// never through a link (one that has replaced it, or anything else but a directory, makes
// the listing fail as unreadable), and nothing above it is looked at again. Any other
// directory is a path the user named: it is resolved from the drive's root, links
// followed, and starts the stack afresh. A file an open listing shows is reached the same
// way, through the listing's descriptor and its host name, for the size test and the copy.
// The stack and how its folders are reached again are walk.cc's; the open listings and
// what a DOS path names among their entries are listed.cc's.
// Descriptors let go at a disk change are opened again only as the folders listed (the
// same device and inode); a folder that is no longer that one is not read.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include "platform/dosview/clib.h"
#include "platform/dosview/dircache.h"
#include "platform/dosview/dosnames.h"
#include "platform/dosview/dostext.h"
#include "platform/dosview/heldfds.h"
#include "platform/dosview/mounts.h"
#include "platform/dosview/resolve.h"
#include "platform/dosview/tempname.h"
#include "platform/host/listed.h"
#include "platform/host/readahead.h"
#include "platform/host/walk.h"
#include "platform/os.h"

namespace {

using host::FindState;
using host::Item;
using host::Level;
using host::Listed;
using host::level_count;
using host::level_serial;
using host::levels;
using host::LEVELS_MAX;
using host::NO_HOST;
using host::Opened;
using host::Subdir;
using host::add_host;
using host::add_subdir;
using host::leave_levels;
using host::let_go_of_levels;
using host::open_reached;
using host::set_host_dir;


// Reused from listing to listing: no allocation per entry, and only the largest
// directory's worth of memory.
dosview::NameList names;
dosview::NameScratch scratch;
unsigned char* types = nullptr;  // d_type of each name
size_t types_cap = 0;
alignas(8) char dents[32768];

void dos_stamp(time_t t, uint16_t* time_out, uint16_t* date_out) {
  struct tm tm;
  if (localtime_r(&t, &tm) == nullptr || tm.tm_year < 80) {
    *time_out = 0;
    *date_out = (1 << 5) | 1;  // 1980-01-01, the earliest DOS date
    return;
  }
  if (tm.tm_year > 207) {
    *time_out = (23 << 11) | (59 << 5) | 29;
    *date_out = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
    return;
  }
  *time_out = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  *date_out = static_cast<uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

// A DOS wildcard of one component spread over the 11 places of NAME.EXT ('?' matches any).
bool wildcard_template(const char* pattern, char out[11]) {
  memset(out, ' ', 11);
  const char* dot = strchr(pattern, '.');
  const char* parts[2] = {pattern, ""};
  size_t lengths[2] = {strlen(pattern), 0};
  if (dot != nullptr) {
    lengths[0] = static_cast<size_t>(dot - pattern);
    parts[1] = dot + 1;
    lengths[1] = strlen(dot + 1);
  } else if (strcmp(pattern, "*") == 0) {
    parts[1] = "*";
    lengths[1] = 1;
  }
  const size_t widths[2] = {8, 3};
  char* place = out;
  for (int k = 0; k < 2; ++k) {
    size_t i = 0;
    for (size_t j = 0; j < lengths[k]; ++j) {
      char c = parts[k][j];
      if (c == '*') {
        while (i < widths[k]) place[i++] = '?';
        break;
      }
      if (i >= widths[k] || c == '.') return false;
      place[i++] = dos_upper(c);
    }
    place += widths[k];
  }
  return true;
}

bool template_matches(const char tmpl[11], const char* name) {
  char spread[11];
  memset(spread, ' ', 11);
  const char* dot = strchr(name, '.');
  size_t base = dot != nullptr ? static_cast<size_t>(dot - name) : strlen(name);
  memcpy(spread, name, base < 8 ? base : 8);
  if (dot != nullptr) {
    size_t ext = strlen(dot + 1);
    memcpy(spread + 8, dot + 1, ext < 3 ? ext : 3);
  }
  for (int i = 0; i < 11; ++i)
    if (tmpl[i] != '?' && tmpl[i] != spread[i]) return false;
  return true;
}

bool all_wild(const char tmpl[11]) {
  for (int i = 0; i < 11; ++i)
    if (tmpl[i] != '?') return false;
  return true;
}

void fill(FindRecord* record, const Item& item) {
  memcpy(record->name, item.name, sizeof record->name);
  record->attributes = item.attributes;
  record->time = item.time;
  record->date = item.date;
  record->size = item.size;
}

void set_details(Item* item, const struct stat& st) {
  item->size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  dos_stamp(st.st_mtim.tv_sec, &item->time, &item->date);
}

// A new item at the end of the state's list, zeroed; null without memory.
Item* add_item(FindState* state) {
  if (!reserve_array(&state->items, &state->cap, state->count + 1)) return nullptr;
  Item* item = &state->items[state->count++];
  memset(item, 0, sizeof *item);
  return item;
}

Item* add_dot_item(FindState* state, const char* name, int fd, bool details) {
  Item* item = add_item(state);
  if (item == nullptr) return nullptr;
  memcpy(item->name, name, strlen(name) + 1);
  item->attributes = OS_ATTR_DIRECTORY;
  item->host_at = NO_HOST;
  struct stat st;
  if (details && fstatat(fd, name, &st, 0) == 0) set_details(item, st);
  return item;
}

bool add_type(size_t i, unsigned char type) {
  if (!reserve_array(&types, &types_cap, i + 1, 256)) return false;
  types[i] = type;
  return true;
}

// Where a listing's names came from, and whether its subfolders go to the read-ahead.
enum Source {
  READ_HERE,          // the walk read the folder itself
  TAKEN,              // a read-ahead thread's listing, its subfolders already queued
  TAKEN_QUEUE_THEM,   // a read-ahead thread's listing, its subfolders still to be queued
};

// Reads the names of the open directory fd (fstat gave st), host directory dir with the
// given stamp, into names and types, named as they were seen before; or takes them from
// the listing a read-ahead thread read, when that provably is the folder as it is now. 0,
// or -2 (cannot be read).
int read_entries(int fd, const char* dir, const struct stat& st, const dosview::DirStamp& stamp, Source* source) {
  bool queue_them = false;
  if (host::readahead_take(st, &names, &types, &types_cap, &queue_them)) {
    *source = queue_them ? TAKEN_QUEUE_THEM : TAKEN;
    os_check_break();
    return dosview::name_as_kept(dir, stamp, &names, &scratch) == 0 ? 0 : -2;
  }
  *source = READ_HERE;
  dosview::clear_names(&names);
  for (;;) {
    ssize_t got = getdents64(fd, dents, sizeof dents);
    if (got == 0) break;
    if (got < 0) return -2;
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(dents + at);
      at += e->d_reclen;
      const char* name = e->d_name;
      if (is_dot_name(name)) continue;
      if (!add_type(names.count, e->d_type) || dosview::add_host_name(&names, name, strlen(name)) != 0) return -2;
    }
    os_check_break();
  }
  return dosview::name_as_kept(dir, stamp, &names, &scratch) == 0 ? 0 : -2;
}


// Whether the subdirectory host of dir, on another device, is a kernel file system's.
bool is_kernel_mount(const char* dir, const char* host) {
  char path[PATH_MAX];
  struct statfs fs;
  if (!host_path_join(path, sizeof path, dir, host)) return true;
  return statfs(path, &fs) != 0 || dosview::is_kernel_fs_magic(static_cast<unsigned long>(fs.f_type));
}

// Whether the folder holding path (relative to the host folder dir, or absolute) lies on
// a kernel file system. true when it cannot be told.
bool folder_on_kernel_fs(const char* dir, const char* path) {
  char folder[PATH_MAX];
  if (!host_path_join(folder, sizeof folder, path[0] == '/' ? "" : dir, path)) return true;
  char* slash = strrchr(folder, '/');
  slash[slash == folder ? 1 : 0] = '\0';
  struct statfs fs;
  return statfs(folder, &fs) != 0 || dosview::is_kernel_fs_magic(static_cast<unsigned long>(fs.f_type));
}

// Whether the link host of the directory fd (host folder dir, on device dev) leads into a
// kernel file system: an entry of its chain of links lies on one (/dev/stdout is a link to
// /proc/self/fd/1, whatever that descriptor is). Each link costs a readlink and an lstat;
// only an entry on another device costs a statfs. A chain that cannot be followed counts.
bool link_into_kernel_fs(int fd, const char* dir, dev_t dev, const char* host) {
  char path[PATH_MAX];  // the link looked at, relative to fd or absolute
  char target[PATH_MAX];
  size_t length = 0;
  path[0] = '\0';
  if (!dos_append(path, sizeof path, &length, host)) return true;
  for (int hop = 0; hop < 40; ++hop) {  // the kernel follows no more
    ssize_t n = readlinkat(fd, path, target, sizeof target);
    if (n < 0 || static_cast<size_t>(n) == sizeof target) return true;
    target[n] = '\0';
    // The next entry: the target, relative to the folder that holds the link.
    const char* slash = strrchr(path, '/');
    length = target[0] == '/' || slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
    path[length] = '\0';
    struct stat st;
    if (!dos_append(path, sizeof path, &length, target) || fstatat(fd, path, &st, AT_SYMLINK_NOFOLLOW) != 0)
      return true;
    if (st.st_dev != dev && folder_on_kernel_fs(dir, path)) return true;
    if (!S_ISLNK(st.st_mode)) return false;
  }
  return true;
}

// Opens the directory named by the DOS path dir_part, resolved from the drive's root with
// links followed. 0, -1 (no such directory), -2 (cannot be read).
int open_named(const char* dir_part, Opened* o, dosview::DirAccess* access) {
  dosview::Resolved where;
  dosview::resolve_with_access(dir_part, &where, access);
  if (where.status != dosview::RESOLVE_OK) return -1;
  o->drive = where.drive;
  o->at_root = where.last[0] == '\0';
  memcpy(o->host_dir, where.host_path, strlen(where.host_path) + 1);
  o->start = dosview::now_ns();
  // Through the parent's kept descriptor when there is one: no walk of the whole path.
  bool through_parent = access->parent_fd >= 0;
  o->fd = through_parent ? openat(access->parent_fd, access->host_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                         : open(o->host_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (o->fd < 0 && (errno == EMFILE || errno == ENFILE)) {
    // Out of descriptors: the ones kept for later listings go first.
    dosview::drop_descriptors(-1);
    through_parent = false;
    o->fd = open(o->host_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (o->fd < 0) return (errno == ENOENT || errno == ENOTDIR) ? -1 : -2;
  if (fstat(o->fd, &o->st) != 0) {
    close(o->fd);
    return -2;
  }
  // A folder of a kernel file system (named, or reached through a link) holds the kernel's
  // tables, not files: it lists nothing.
  if (dosview::is_on_kernel_fs(o->fd)) {
    close(o->fd);
    return -1;
  }
  o->parent_stamp = through_parent ? &access->parent_stamp : nullptr;
  return 0;
}

// Reads the listing of the opened directory into state, and the subdirectories it shows
// into level (when not null), and says where the names came from. 0, or -2 (cannot be read).
int list_directory(const Opened& o, const char tmpl[11], int attributes, FindState* state, Level* level,
                   Source* source) {
  const bool details = (attributes & OS_FIND_DETAILS) != 0;
  const int allowed = attributes & (OS_ATTR_HIDDEN | OS_ATTR_SYSTEM | OS_ATTR_DIRECTORY);
  const int fd = o.fd;
  const struct stat& dst = o.st;
  const dosview::DirStamp stamp = dosview::stamp_of(dst);
  if (read_entries(fd, o.host_dir, dst, stamp, source) != 0) return -2;

  // Only the few directories that hold a kernel file system's mount point need a look
  // at their subdirectories.
  const bool check_mounts = dosview::may_hold_kernel_mounts(stamp.dev, stamp.ino);
  state->count = 0;
  state->next = 0;
  const bool every_name = all_wild(tmpl);
  bool ok = true;
  if ((allowed & OS_ATTR_DIRECTORY) != 0 && !o.at_root && every_name)
    ok = add_dot_item(state, ".", fd, details) != nullptr && add_dot_item(state, "..", fd, details) != nullptr;
  for (size_t k = 0; ok && k < names.count; ++k) {  // in DOS-name order: no sort afterwards
    const uint32_t i = names.by_dos[k];
    const char* host = dosview::host_name_at(&names, i);
    const char* dos = names.dos[i].text;
    const uint8_t hidden = host[0] == '.' ? OS_ATTR_HIDDEN : 0;
    if ((hidden & ~allowed) != 0) continue;
    if (!every_name && !template_matches(tmpl, dos)) continue;
    unsigned char type = types[i];
    struct stat st;
    bool have_stat = false;
    if (type == DT_UNKNOWN || (type == DT_DIR && check_mounts)) {
      if (fstatat(fd, host, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      have_stat = true;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_FIFO;
    }
    const bool was_link = type == DT_LNK;
    if (was_link) {
      // A link counts as the regular file it names; links to anything else are left out.
      if (fstatat(fd, host, &st, 0) != 0 || !S_ISREG(st.st_mode) || link_into_kernel_fs(fd, o.host_dir, dst.st_dev, host))
        continue;
      have_stat = true;
      type = DT_REG;
    }
    uint8_t attr = hidden;
    if (type == DT_DIR) {
      if ((allowed & OS_ATTR_DIRECTORY) == 0) continue;
      if (check_mounts && st.st_dev != dst.st_dev && is_kernel_mount(o.host_dir, host)) continue;
      attr |= OS_ATTR_DIRECTORY;
    } else if (type != DT_REG || (hidden != 0 && dosview::is_leftover_temp(fd, host))) {
      continue;  // a copy's temporary left by a killed process is no file of the disk
    }
    if (details && !have_stat && fstatat(fd, host, &st, 0) != 0) continue;
    Item* item = add_item(state);
    const uint32_t host_at =
        level == nullptr ? NO_HOST
        : type == DT_DIR ? add_host(&level->host_names, &level->names_size, &level->names_cap, host)
                         : add_host(&level->file_names, &level->files_size, &level->files_cap, host);
    if (item == nullptr || (level != nullptr && host_at == NO_HOST) ||
        (type == DT_DIR && level != nullptr && !add_subdir(level, dos, host_at))) {
      ok = false;
      break;
    }
    memcpy(item->name, dos, sizeof item->name);
    item->name[12] = '\0';
    item->attributes = attr;
    item->host_at = host_at;
    item->link = was_link;
    if (details) set_details(item, st);
  }
  return ok ? 0 : -2;
}

void release(FindRecord* record) {
  FindState* state = static_cast<FindState*>(record->state);
  host::remove_listing(state);
  free(state->items);
  free(state);
  record->state = nullptr;
}

}  // namespace

int os_find_first(const char* spec, int attributes, FindRecord* record) {
  record->state = nullptr;
  os_check_break();
  // The directory part ends at the last separator, or after a drive.
  const size_t start = dos_last_name_start(spec);
  const char* pattern = spec + start;
  if (*pattern == '\0') return -1;
  char dir_part[PATH_MAX];
  if (start >= sizeof dir_part) return -1;
  memcpy(dir_part, spec, start);
  dir_part[start] = '\0';
  dos_upper_text(dir_part);
  char tmpl[11];
  if (!wildcard_template(pattern, tmpl)) return -1;

  dosview::add_other_descriptors(let_go_of_levels);
  // A directory the walk reached goes on the stack above its parent; any other starts it.
  Listed reached;
  Subdir* entry = nullptr;
  Level* parent = nullptr;
  if (recognise(dir_part, &reached) == host::LISTED_FOUND) {
    entry = reached.subdir;
    parent = &levels[reached.level];
  }
  const size_t index = parent != nullptr ? static_cast<size_t>(parent - levels) + 1 : 0;
  leave_levels(index);
  Opened o;
  dosview::DirAccess access;
  int got;
  if (parent != nullptr) {
    entry->searched = true;
    host::readahead_reached(index - 1, static_cast<size_t>(entry - parent->subdirs));
    got = open_reached(index - 1, entry, &o);
  } else {
    got = open_named(dir_part, &o, &access);
  }
  if (got != 0) return got;

  Level* level = index < LEVELS_MAX && start <= OS_SPLIT_MAX ? &levels[index] : nullptr;
  if (level != nullptr) {
    level->subdir_count = 0;
    level->names_size = 0;
    level->files_size = 0;
    level->cursor = 0;
  }
  FindState* state = static_cast<FindState*>(calloc(1, sizeof(FindState)));
  if (state == nullptr) {
    close(o.fd);
    return -1;
  }
  state->level = SIZE_MAX;
  state->dos_length = SIZE_MAX;
  if (start < sizeof state->dos_dir) {
    memcpy(state->dos_dir, dir_part, start + 1);
    state->dos_length = start;
  }
  host::add_listing(state);
  Source source = READ_HERE;
  got = list_directory(o, tmpl, attributes, state, level, &source);
  // The walk keeps a descriptor of its own while the listing is read and while a
  // subdirectory of it is still to be searched. The kept names take the one it was read
  // through, but for a folder without subfolders, whose descriptor would serve no later
  // walk down through it: the walk takes that one itself.
  bool lent = false;
  if (got == 0 && level != nullptr && set_host_dir(level, o.host_dir, "")) {
    lent = level->subdir_count == 0;
    level->fd = lent ? o.fd : fcntl(o.fd, F_DUPFD_CLOEXEC, 0);
    if (level->fd < 0 && (errno == EMFILE || errno == ENFILE)) {
      // Out of descriptors: the kept ones go first, so that the walk below this folder
      // never has to open it by its path.
      dosview::drop_descriptors(-1);
      level->fd = fcntl(o.fd, F_DUPFD_CLOEXEC, 0);
    }
    if (level->fd < 0) {
      // None left for a second one: the walk takes the one it was read through, so that
      // its files and folders are still reached as listed, never by their texts.
      lent = true;
      level->fd = o.fd;
    }
    if (level->fd >= 0) {
      memcpy(level->dos_dir, dir_part, start + 1);
      level->dos_length = start;
      level->host_at = parent != nullptr ? entry->host_at : 0;
      level->drive = o.drive;
      level->stamp = dosview::stamp_of(o.st);
      level->serial = ++level_serial;
      level_count = index + 1;
      state->level = index;
      state->serial = level->serial;
      // The subfolders are listed next, in this order: on a disk that is not in memory
      // their listings are read ahead. A listing a thread read took no time of the walk's.
      if (source == READ_HERE ? host::readahead_wanted(dosview::now_ns() - o.start) : source == TAKEN_QUEUE_THEM)
        host::readahead_level(index, level->fd, level->host_names, level->names_size);
    }
  }
  if (got == -2) {
    close(o.fd);
  } else {
    dosview::remember_listing(o.host_dir, o.drive, dosview::stamp_of(o.st), o.start, lent ? -1 : o.fd,
                              o.parent_stamp, &names);
  }
  record->state = state;
  if (got != 0 || state->count == 0) {
    release(record);
    return got == -2 ? -2 : -1;
  }
  fill(record, state->items[0]);
  state->next = 1;
  return 0;
}

int os_find_next(FindRecord* record) {
  os_check_break();
  FindState* state = static_cast<FindState*>(record->state);
  if (state == nullptr) return -1;
  if (state->next >= state->count) {
    release(record);
    return -1;
  }
  fill(record, state->items[state->next++]);
  return 0;
}

void os_find_close(FindRecord* record) {
  if (record != nullptr && record->state != nullptr) release(record);
}

namespace {

// The entry a DOS path names, into *st: a file a listing shows is the entry it read; any
// other path is resolved. -1: no such entry, or a listed one that can no longer be reached.
int stat_dos_path(const char* path, struct stat* st) {
  int error = 0;
  const host::ListedStatus status = host::stat_listed(path, st, &error);
  if (status == host::LISTED_UNREACHABLE) return -1;
  if (status == host::LISTED_FOUND) return error == 0 ? 0 : -1;
  static dosview::Resolved where;  // two host paths: kept off the stack
  dosview::resolve(path, &where);
  return where.status == dosview::RESOLVE_OK && stat(where.host_path, st) == 0 ? 0 : -1;
}

}  // namespace

int os_file_size(const char* path, uint64_t* size) {
  struct stat st;
  if (stat_dos_path(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  *size = static_cast<uint64_t>(st.st_size);
  return 0;
}

int os_file_id(const char* path, OsFileId* id) {
  struct stat st;
  if (stat_dos_path(path, &st) != 0) return -1;
  id->device = static_cast<uint64_t>(st.st_dev);
  id->inode = static_cast<uint64_t>(st.st_ino);
  return 0;
}
