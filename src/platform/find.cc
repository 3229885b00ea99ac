// find.cc - directory search, file size, free space and the current drive and directory,
// as DOS gives them, over the host folders of the drive map.
//
// os_find_first reads the whole directory at once (one listing open for the shortest
// time; its state then survives any other search), names every entry, keeps what DOS can
// see in DOS-name order. Entry types come from the directory itself; only links, entries
// of unknown type, and the subdirectories of the few directories that hold a kernel file
// system's mount point cost a stat, and sizes and times are read only when asked for.
// A subdirectory of a directory listed before is opened through the descriptor kept with
// its parent's names. Entries are never opened, so a pipe cannot block the search.
#include "platform/dosview.h"
#include "platform/os.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace {

struct Item {
  char name[13];
  std::uint8_t attributes;
  std::uint16_t time;
  std::uint16_t date;
  std::uint64_t size;
};

struct FindState {
  std::vector<Item> items;
  std::size_t next;
};

// Kernel file systems whose tables a search must not walk.
bool is_kernel_fs(long type) {
  switch (static_cast<unsigned long>(type)) {
    case 0x9fa0:      // proc
    case 0x62656572:  // sysfs
    case 0x1cd1:      // devpts
    case 0x27e0eb:    // cgroup
    case 0x63677270:  // cgroup2
    case 0x64626720:  // debugfs
    case 0x74726163:  // tracefs
    case 0x73636673:  // securityfs
    case 0x6165676c:  // pstore
    case 0xcafe4a11:  // bpf
    case 0x62656570:  // configfs
    case 0x65735543:  // fusectl
    case 0x42494e4d:  // binfmt_misc
    case 0x19800202:  // mqueue
    case 0xde5e81e4:  // efivarfs
    case 0xf97cff8c:  // selinuxfs
    case 0x6e736673:  // nsfs
      return true;
    default:
      return false;
  }
}

void dos_stamp(time_t t, std::uint16_t* time_out, std::uint16_t* date_out) {
  struct tm tm;
  if (!localtime_r(&t, &tm) || tm.tm_year < 80) {
    *time_out = 0;
    *date_out = (1 << 5) | 1;  // 1980-01-01, the earliest DOS date
    return;
  }
  if (tm.tm_year > 207) {
    *time_out = (23 << 11) | (59 << 5) | 29;
    *date_out = static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31);
    return;
  }
  *time_out = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  *date_out = static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

// A DOS wildcard of one component spread over the 11 places of NAME.EXT ('?' matches any).
bool wildcard_template(std::string_view pattern, char out[11]) {
  std::memset(out, ' ', 11);
  std::size_t dot = pattern.find('.');
  std::string_view parts[2] = {pattern.substr(0, dot),
                               dot == std::string_view::npos ? std::string_view() : pattern.substr(dot + 1)};
  if (dot == std::string_view::npos && pattern == "*") parts[1] = "*";
  const std::size_t widths[2] = {8, 3};
  char* place = out;
  for (int k = 0; k < 2; ++k) {
    std::size_t i = 0;
    for (char c : parts[k]) {
      if (c == '*') {
        while (i < widths[k]) place[i++] = '?';
        break;
      }
      if (i >= widths[k] || c == '.') return false;
      place[i++] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    place += widths[k];
  }
  return true;
}

bool template_matches(const char tmpl[11], std::string_view name) {
  char spread[11];
  std::memset(spread, ' ', 11);
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (!base.empty()) std::memcpy(spread, base.data(), std::min<std::size_t>(base.size(), 8));
  if (!ext.empty()) std::memcpy(spread + 8, ext.data(), std::min<std::size_t>(ext.size(), 3));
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
  std::memcpy(record->name, item.name, sizeof record->name);
  record->attributes = item.attributes;
  record->time = item.time;
  record->date = item.date;
  record->size = item.size;
}

Item make_item(std::string_view name, std::uint8_t attributes) {
  Item item{};
  std::memcpy(item.name, name.data(), std::min<std::size_t>(name.size(), 12));
  item.attributes = attributes;
  return item;
}

void set_details(Item* item, const struct stat& st) {
  item->size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  dos_stamp(st.st_mtim.tv_sec, &item->time, &item->date);
}

std::int64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Reads the listing of host directory dir. 0, -1 (gone), -2 (cannot be read).
int list_directory(const std::string& dir, int drive, const dosview::DirAccess& access, bool at_root,
                   std::string_view pattern, int attributes, FindState* state) {
  char tmpl[11];
  if (!wildcard_template(pattern, tmpl)) return -1;
  const bool details = (attributes & OS_FIND_DETAILS) != 0;
  const int allowed = attributes & (OS_ATTR_HIDDEN | OS_ATTR_SYSTEM | OS_ATTR_DIRECTORY);

  std::int64_t start = now_ns();
  // Through the parent's kept descriptor when there is one: no walk of the whole path.
  int fd = access.parent_fd >= 0
               ? openat(access.parent_fd, access.host_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
               : open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool through_parent = access.parent_fd >= 0;
  if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
    // Out of descriptors: the ones kept for later listings go first.
    dosview::drop_descriptors(-1);
    through_parent = false;
    fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd < 0) return (errno == ENOENT || errno == ENOTDIR) ? -1 : -2;
  struct stat dst;
  if (fstat(fd, &dst) != 0) {
    close(fd);
    return -2;
  }
  // Reused from listing to listing: no allocation per entry, and only the largest
  // directory's worth of memory.
  static dosview::NameList names;
  static std::vector<unsigned char> types;
  names.text.clear();
  names.at.clear();
  types.clear();
  alignas(8) static char buffer[32768];
  for (;;) {
    ssize_t got = getdents64(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      close(fd);
      return -2;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const dirent64*>(buffer + at);
      at += e->d_reclen;
      const char* name = e->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      dosview::add_host_name(&names, name);
      types.push_back(e->d_type);
    }
    os_check_break();
  }
  dosview::name_entries(&names);
  dosview::DirStamp stamp{static_cast<std::uint64_t>(dst.st_dev), static_cast<std::uint64_t>(dst.st_ino),
                          static_cast<std::int64_t>(dst.st_mtim.tv_sec) * 1000000000 + dst.st_mtim.tv_nsec,
                          static_cast<std::int64_t>(dst.st_ctim.tv_sec) * 1000000000 + dst.st_ctim.tv_nsec};

  // Only the few directories that hold a kernel file system's mount point need a look
  // at their subdirectories.
  const bool check_mounts = dosview::may_hold_kernel_mounts(stamp.dev, stamp.ino);
  state->items.clear();
  state->next = 0;
  if ((allowed & OS_ATTR_DIRECTORY) && !at_root && all_wild(tmpl)) {
    Item item = make_item(".", OS_ATTR_DIRECTORY);
    Item up = make_item("..", OS_ATTR_DIRECTORY);
    if (details) {
      struct stat st;
      if (fstatat(fd, ".", &st, 0) == 0) set_details(&item, st);
      if (fstatat(fd, "..", &st, 0) == 0) set_details(&up, st);
    }
    state->items.push_back(item);
    state->items.push_back(up);
  }
  const bool every_name = all_wild(tmpl);
  state->items.reserve(state->items.size() + names.by_dos.size());
  for (std::uint32_t i : names.by_dos) {  // in DOS-name order: no sort afterwards
    const char* host = names.text.data() + names.at[i];
    const char* dos = names.dos[i].text;
    const std::uint8_t hidden = host[0] == '.' ? OS_ATTR_HIDDEN : 0;
    if (hidden & ~allowed) continue;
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
    std::uint8_t attr = hidden;
    if (type == DT_DIR) {
      if (!(allowed & OS_ATTR_DIRECTORY)) continue;
      if (check_mounts && st.st_dev != dst.st_dev) {
        struct statfs fs;
        std::string path = dir + (dir == "/" ? "" : "/") + host;
        if (statfs(path.c_str(), &fs) != 0 || is_kernel_fs(static_cast<long>(fs.f_type))) continue;
      }
      attr |= OS_ATTR_DIRECTORY;
    } else if (type != DT_REG) {
      continue;
    }
    Item& item = state->items.emplace_back();
    std::memcpy(item.name, dos, sizeof item.name);
    item.name[12] = 0;
    item.attributes = attr;
    if (details) {
      if (!have_stat && fstatat(fd, host, &st, 0) != 0) {
        state->items.pop_back();
        continue;
      }
      set_details(&item, st);
    }
  }
  dosview::remember_listing(dir, drive, stamp, start, fd, through_parent ? &access.parent_stamp : nullptr, &names);
  return 0;
}

void release(FindRecord* record) {
  delete static_cast<FindState*>(record->state);
  record->state = nullptr;
}

}  // namespace

int os_find_first(const char* spec, int attributes, FindRecord* record) {
  record->state = nullptr;
  os_check_break();
  std::string_view text(spec);
  std::size_t cut = text.find_last_of("\\/");
  std::size_t start = cut == std::string_view::npos ? (text.size() >= 2 && text[1] == ':' ? 2 : 0) : cut + 1;
  std::string_view pattern = text.substr(start);
  if (pattern.empty()) return -1;
  dosview::DirAccess access;
  dosview::Resolved where = dosview::resolve_with_access(text.substr(0, start), &access);
  if (where.status != dosview::RESOLVE_OK) return -1;
  auto* state = new (std::nothrow) FindState{};
  if (!state) return -1;
  int got = list_directory(where.host_path, where.drive, access, where.last.empty(), pattern, attributes, state);
  if (got != 0 || state->items.empty()) {
    delete state;
    return got == -2 ? -2 : -1;
  }
  record->state = state;
  fill(record, state->items[0]);
  state->next = 1;
  return 0;
}

int os_find_next(FindRecord* record) {
  os_check_break();
  auto* state = static_cast<FindState*>(record->state);
  if (!state) return -1;
  if (state->next >= state->items.size()) {
    release(record);
    return -1;
  }
  fill(record, state->items[state->next++]);
  return 0;
}

void os_find_close(FindRecord* record) {
  if (record && record->state) release(record);
}

int os_file_size(const char* path, std::uint64_t* size) {
  dosview::Resolved where = dosview::resolve(path);
  if (where.status != dosview::RESOLVE_OK) return -1;
  struct stat st;
  if (stat(where.host_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  *size = static_cast<std::uint64_t>(st.st_size);
  return 0;
}

int os_disk_free(int drive, DiskFree* record) {
  int number = drive == 0 ? dosview::current_drive() : drive;
  std::uint64_t bytes;
  if (dosview::free_bytes(number, &bytes) != 0) return -1;
  record->avail_clusters = bytes;
  record->total_clusters = bytes;
  const dosview::Drive& d = dosview::drive(number);
  struct statfs fs;
  if (statfs(d.root.c_str(), &fs) == 0) {
    std::uint64_t total = static_cast<std::uint64_t>(fs.f_blocks) * static_cast<std::uint64_t>(fs.f_frsize);
    if (d.has_capacity && d.capacity < total) total = d.capacity;
    if (total > bytes) record->total_clusters = total;
  }
  record->bytes_per_sector = 1;
  record->sectors_per_cluster = 1;
  return 0;
}

int os_current_drive() { return dosview::current_drive() - 1; }

int os_current_dir(int drive, char buffer[64]) {
  int number = drive == 0 ? dosview::current_drive() : drive;
  std::string text;
  if (dosview::current_dir(number, &text) != 0 || text.size() > 63) return -1;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 0;
}
