// mounts.cc - kernel file systems by name and magic, and the directories that hold one.
//
// /proc/self/mountinfo is kept open and polled: the kernel marks it when anything is
// mounted or unmounted, so a walk pays one poll per check instead of a read.
#include "platform/dosview/clib.h"
#include "platform/dosview/mounts.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <linux/magic.h>

namespace dosview {
namespace {

struct KernelFs {
  const char* name;     // type in the mount table
  unsigned long magic;  // f_type of statfs
};

// Kernel file systems whose tables a search must not walk. The magic numbers come from the
// kernel's own header; configfs, fusectl and mqueue are not in it and are written here.
constexpr unsigned long CONFIGFS_MAGIC = 0x62656570;
constexpr unsigned long FUSECTL_MAGIC = 0x65735543;
constexpr unsigned long MQUEUE_MAGIC = 0x19800202;
constexpr KernelFs KERNEL_FS[] = {
    {"proc", PROC_SUPER_MAGIC},     {"sysfs", SYSFS_MAGIC},           {"devpts", DEVPTS_SUPER_MAGIC},
    {"cgroup", CGROUP_SUPER_MAGIC}, {"cgroup2", CGROUP2_SUPER_MAGIC}, {"debugfs", DEBUGFS_MAGIC},
    {"tracefs", TRACEFS_MAGIC},     {"securityfs", SECURITYFS_MAGIC}, {"pstore", PSTOREFS_MAGIC},
    {"bpf", BPF_FS_MAGIC},          {"configfs", CONFIGFS_MAGIC},     {"fusectl", FUSECTL_MAGIC},
    {"binfmt_misc", BINFMTFS_MAGIC}, {"mqueue", MQUEUE_MAGIC},        {"efivarfs", EFIVARFS_MAGIC},
    {"selinuxfs", SELINUX_MAGIC},   {"nsfs", NSFS_MAGIC},
};

struct DirId {
  uint64_t dev;
  uint64_t ino;
};

int mount_watch = -1;           // /proc/self/mountinfo, polled for changes
bool table_known = false;       // kernel_parents is read from the current table
DirId* kernel_parents = nullptr;  // directories holding a kernel file system's mount point
size_t parent_count = 0;
size_t parent_cap = 0;
char* table_text = nullptr;     // the mount table as last read
size_t table_cap = 0;

bool add_parent(const DirId& id) {
  for (size_t i = 0; i < parent_count; ++i)
    if (kernel_parents[i].dev == id.dev && kernel_parents[i].ino == id.ino) return true;
  if (!reserve_array(&kernel_parents, &parent_cap, parent_count + 1)) return false;
  kernel_parents[parent_count++] = id;
  return true;
}

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// Mount point field (length bytes) with its octal escapes such as \040 for a blank undone,
// into out; its length, or -1 when it does not fit.
long decode_point(const char* field, size_t length, char out[PATH_MAX]) {
  size_t n = 0;
  for (size_t i = 0; i < length; ++i) {
    if (n + 1 >= PATH_MAX) return -1;
    if (field[i] == '\\' && i + 3 < length && field[i + 1] >= '0' && field[i + 1] <= '3' && is_octal(field[i + 2]) &&
        is_octal(field[i + 3])) {
      out[n++] = static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
      i += 3;
    } else {
      out[n++] = field[i];
    }
  }
  out[n] = '\0';
  return static_cast<long>(n);
}

// The directory holding mount point field (length bytes, escapes undone) into out. false
// when it has none or does not fit.
bool parent_of_point(const char* field, size_t length, char out[PATH_MAX]) {
  const long decoded = decode_point(field, length, out);
  if (decoded < 0) return false;
  const size_t n = static_cast<size_t>(decoded);
  char* slash = strrchr(out, '/');
  if (n <= 1 || slash == nullptr) return false;
  if (slash == out)
    out[1] = '\0';
  else
    *slash = '\0';
  return true;
}

// Reads the whole table from mount_watch into table_text; its length, or -1.
long read_table() {
  if (lseek(mount_watch, 0, SEEK_SET) != 0) return -1;
  size_t used = 0;
  for (;;) {
    if (!reserve_array(&table_text, &table_cap, used + 8192, 16384)) return -1;
    ssize_t got = read(mount_watch, table_text + used, table_cap - used);
    if (got < 0) return -1;
    if (got == 0) return static_cast<long>(used);
    used += static_cast<size_t>(got);
  }
}

// Reads the mount table: the identities of the directories that hold a kernel file
// system's mount point. False when it cannot be read.
bool read_mount_table() {
  parent_count = 0;
  long size = read_table();
  if (size < 0) return false;
  const char* p = table_text;
  const char* end = table_text + size;
  while (p < end) {
    const char* line_end = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
    if (line_end == nullptr) line_end = end;
    // id parent major:minor root mount-point options [optional...] - type source options
    const char* field = p;
    const char* point = nullptr;
    size_t point_length = 0;
    for (int k = 0; k < 5; ++k) {
      const char* blank = static_cast<const char*>(memchr(field, ' ', static_cast<size_t>(line_end - field)));
      if (blank == nullptr) {
        point = nullptr;
        break;
      }
      if (k == 4) {
        point = field;
        point_length = static_cast<size_t>(blank - field);
      }
      field = blank + 1;
    }
    const char* type = nullptr;
    for (const char* q = p; point != nullptr && q + 3 <= line_end; ++q)
      if (q[0] == ' ' && q[1] == '-' && q[2] == ' ') {
        type = q + 3;
        break;
      }
    if (type != nullptr) {
      const char* type_end = static_cast<const char*>(memchr(type, ' ', static_cast<size_t>(line_end - type)));
      if (type_end == nullptr) type_end = line_end;
      char parent[PATH_MAX];
      struct stat st;
      if (is_kernel_fs_name(type, static_cast<unsigned long>(type_end - type)) &&
          parent_of_point(point, point_length, parent) && stat(parent, &st) == 0 &&
          !add_parent(DirId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}))
        return false;
    }
    p = line_end + 1;
  }
  return true;
}

}  // namespace

bool is_kernel_fs_magic(unsigned long magic) {
  for (const KernelFs& k : KERNEL_FS)
    if (k.magic == magic) return true;
  return false;
}

bool is_on_kernel_fs(int fd) {
  struct statfs fs;
  return fstatfs(fd, &fs) != 0 || is_kernel_fs_magic(static_cast<unsigned long>(fs.f_type));
}

bool is_kernel_fs_name(const char* name, unsigned long length) {
  for (const KernelFs& k : KERNEL_FS)
    if (strlen(k.name) == length && memcmp(k.name, name, length) == 0) return true;
  return false;
}

bool mounts_changed() {
  if (mount_watch < 0) return false;
  struct pollfd p = {mount_watch, POLLPRI, 0};
  if (poll(&p, 1, 0) <= 0 || (p.revents & (POLLPRI | POLLERR)) == 0) return false;
  table_known = read_mount_table();
  return true;
}

bool mounts_known() { return table_known; }

bool may_hold_kernel_mounts(uint64_t dev, uint64_t ino) {
  if (mount_watch < 0) {
    mount_watch = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (mount_watch >= 0) {
      struct pollfd p = {mount_watch, POLLPRI, 0};
      poll(&p, 1, 0);  // a new watch reports a change once; the table is read now anyway
      table_known = read_mount_table();
    }
  }
  if (!table_known) return true;
  for (size_t i = 0; i < parent_count; ++i)
    if (kernel_parents[i].dev == dev && kernel_parents[i].ino == ino) return true;
  return false;
}

bool mount_points_below(const char* root, void (*take)(void* context, const char* relative), void* context) {
  // A table of its own: the watch's position and pending change are not disturbed.
  const int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char* text = nullptr;
  size_t cap = 0, used = 0;
  bool read_all = false;
  while (reserve_array(&text, &cap, used + 8192, 16384)) {
    const ssize_t got = read(fd, text + used, cap - used);
    if (got <= 0) {
      read_all = got == 0;
      break;
    }
    used += static_cast<size_t>(got);
  }
  close(fd);
  const size_t root_length = strcmp(root, "/") == 0 ? 0 : strlen(root);
  for (const char* p = text; read_all && p < text + used;) {
    const char* end = text + used;
    const char* line_end = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
    if (line_end == nullptr) line_end = end;
    // id parent major:minor root mount-point ...: the fifth field.
    const char* field = p;
    for (int k = 0; k < 4 && field != nullptr; ++k) {
      field = static_cast<const char*>(memchr(field, ' ', static_cast<size_t>(line_end - field)));
      if (field != nullptr) ++field;
    }
    const char* blank =
        field == nullptr ? nullptr : static_cast<const char*>(memchr(field, ' ', static_cast<size_t>(line_end - field)));
    char point[PATH_MAX];
    if (blank != nullptr) {
      const long n = decode_point(field, static_cast<size_t>(blank - field), point);
      if (n > static_cast<long>(root_length) + 1 && memcmp(point, root, root_length) == 0 && point[root_length] == '/')
        take(context, point + root_length + 1);
    }
    p = line_end + 1;
  }
  free(text);
  return read_all;
}

}  // namespace dosview
