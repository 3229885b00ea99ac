// find.cc - directory search as DOS gives it (os_find_first, os_find_next, os_find_close)
// over the host folders of the drive map.
//
// os_find_first reads the whole directory at once (one listing open for the shortest
// time; its state then survives any other search), names every entry, keeps what DOS can
// see in DOS-name order. Entry types come from the directory itself; only links, entries
// of unknown type, and the subdirectories of the few directories that hold a kernel file
// system's mount point cost a stat, and sizes and times are read only when asked for.
// A subdirectory of a directory listed before is opened through the descriptor kept with
// its parent's names. Entries are never opened, so a pipe cannot block the search.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include "platform/dircache.h"
#include "platform/dosnames.h"
#include "platform/dostext.h"
#include "platform/mounts.h"
#include "platform/os.h"
#include "platform/resolve.h"

namespace {

struct Item {
  char name[13];
  uint8_t attributes;
  uint16_t time;
  uint16_t date;
  uint64_t size;
};

// One open search: its entries, taken one by one.
struct FindState {
  Item* items;
  size_t count;
  size_t cap;
  size_t next;
};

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
  if (state->count == state->cap) {
    size_t cap = state->cap == 0 ? 16 : state->cap * 2;
    size_t bytes;
    if (cap < state->cap || __builtin_mul_overflow(cap, sizeof(Item), &bytes)) return nullptr;
    void* grown = realloc(state->items, bytes);
    if (grown == nullptr) return nullptr;
    state->items = static_cast<Item*>(grown);
    state->cap = cap;
  }
  Item* item = &state->items[state->count++];
  memset(item, 0, sizeof *item);
  return item;
}

Item* add_dot_item(FindState* state, const char* name, int fd, bool details) {
  Item* item = add_item(state);
  if (item == nullptr) return nullptr;
  memcpy(item->name, name, strlen(name) + 1);
  item->attributes = OS_ATTR_DIRECTORY;
  struct stat st;
  if (details && fstatat(fd, name, &st, 0) == 0) set_details(item, st);
  return item;
}

bool add_type(size_t i, unsigned char type) {
  if (i >= types_cap) {
    size_t cap = types_cap == 0 ? 256 : types_cap * 2;
    if (cap < types_cap) return false;
    void* grown = realloc(types, cap);
    if (grown == nullptr) return false;
    types = static_cast<unsigned char*>(grown);
    types_cap = cap;
  }
  types[i] = type;
  return true;
}

// Reads the names of the open directory fd, host directory dir with the given stamp, into
// names and types, named as they were seen before. 0, or -2 (cannot be read).
int read_entries(int fd, const char* dir, const dosview::DirStamp& stamp) {
  dosview::clear_names(&names);
  for (;;) {
    ssize_t got = getdents64(fd, dents, sizeof dents);
    if (got == 0) break;
    if (got < 0) return -2;
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(dents + at);
      at += e->d_reclen;
      const char* name = e->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      if (!add_type(names.count, e->d_type) || dosview::add_host_name(&names, name, strlen(name)) != 0) return -2;
    }
    os_check_break();
  }
  return dosview::name_as_kept(dir, stamp, &names, &scratch) == 0 ? 0 : -2;
}

// Whether the subdirectory host of dir, on another device, is a kernel file system's.
bool is_kernel_mount(const char* dir, const char* host) {
  char path[PATH_MAX];
  size_t length = 0;
  path[0] = '\0';
  struct statfs fs;
  if (!dos_append(path, sizeof path, &length, dir) || !dos_join(path, sizeof path, &length, host, '/')) return true;
  return statfs(path, &fs) != 0 || dosview::is_kernel_fs_magic(static_cast<unsigned long>(fs.f_type));
}

// Reads the listing of host directory dir. 0, -1 (gone), -2 (cannot be read).
int list_directory(const char* dir, int drive, const dosview::DirAccess& access, bool at_root, const char* pattern,
                   int attributes, FindState* state) {
  char tmpl[11];
  if (!wildcard_template(pattern, tmpl)) return -1;
  const bool details = (attributes & OS_FIND_DETAILS) != 0;
  const int allowed = attributes & (OS_ATTR_HIDDEN | OS_ATTR_SYSTEM | OS_ATTR_DIRECTORY);

  int64_t start = dosview::now_ns();
  // Through the parent's kept descriptor when there is one: no walk of the whole path.
  bool through_parent = access.parent_fd >= 0;
  int fd = through_parent ? openat(access.parent_fd, access.host_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                          : open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
    // Out of descriptors: the ones kept for later listings go first.
    dosview::drop_descriptors(-1);
    through_parent = false;
    fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd < 0) return (errno == ENOENT || errno == ENOTDIR) ? -1 : -2;
  struct stat dst;
  if (fstat(fd, &dst) != 0 || read_entries(fd, dir, dosview::stamp_of(dst)) != 0) {
    close(fd);
    return -2;
  }
  const dosview::DirStamp stamp = dosview::stamp_of(dst);

  // Only the few directories that hold a kernel file system's mount point need a look
  // at their subdirectories.
  const bool check_mounts = dosview::may_hold_kernel_mounts(stamp.dev, stamp.ino);
  state->count = 0;
  state->next = 0;
  const bool every_name = all_wild(tmpl);
  bool ok = true;
  if ((allowed & OS_ATTR_DIRECTORY) != 0 && !at_root && every_name)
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
    if (type == DT_LNK) {
      // A link counts as the regular file it names; links to anything else are left out.
      if (fstatat(fd, host, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
      have_stat = true;
      type = DT_REG;
    }
    uint8_t attr = hidden;
    if (type == DT_DIR) {
      if ((allowed & OS_ATTR_DIRECTORY) == 0) continue;
      if (check_mounts && st.st_dev != dst.st_dev && is_kernel_mount(dir, host)) continue;
      attr |= OS_ATTR_DIRECTORY;
    } else if (type != DT_REG) {
      continue;
    }
    if (details && !have_stat && fstatat(fd, host, &st, 0) != 0) continue;
    Item* item = add_item(state);
    if (item == nullptr) {
      ok = false;
      break;
    }
    memcpy(item->name, dos, sizeof item->name);
    item->name[12] = '\0';
    item->attributes = attr;
    if (details) set_details(item, st);
  }
  dosview::remember_listing(dir, drive, stamp, start, fd, through_parent ? &access.parent_stamp : nullptr, &names);
  return ok ? 0 : -2;
}

void release(FindRecord* record) {
  FindState* state = static_cast<FindState*>(record->state);
  free(state->items);
  free(state);
  record->state = nullptr;
}

}  // namespace

int os_find_first(const char* spec, int attributes, FindRecord* record) {
  record->state = nullptr;
  os_check_break();
  // The directory part ends at the last separator, or after a drive.
  size_t start = 0;
  for (size_t i = 0; spec[i] != '\0'; ++i)
    if (dos_is_separator(spec[i])) start = i + 1;
  if (start == 0 && dos_drive_of(spec) != 0) start = 2;
  const char* pattern = spec + start;
  if (*pattern == '\0') return -1;
  char dir_part[PATH_MAX];
  if (start >= sizeof dir_part) return -1;
  memcpy(dir_part, spec, start);
  dir_part[start] = '\0';

  dosview::DirAccess access;
  dosview::Resolved where;
  dosview::resolve_with_access(dir_part, &where, &access);
  if (where.status != dosview::RESOLVE_OK) return -1;
  FindState* state = static_cast<FindState*>(calloc(1, sizeof(FindState)));
  if (state == nullptr) return -1;
  record->state = state;
  int got = list_directory(where.host_path, where.drive, access, where.last[0] == '\0', pattern, attributes, state);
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
