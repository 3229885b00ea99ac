// dosview.cc - the drive map, the current drive and directory, resolution of DOS paths to
// host paths, and free space.
//
// Resolution goes one component at a time. A component is settled by the names kept for
// its directory when they are still valid, else by one lstat of the exact text and one of
// the all-lower-case text (those two always win their DOS name), and only then by listing
// the directory. A program that starts once per copied file thus rarely lists anything.
#include "platform/dosview.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace dosview {
namespace {

std::array<Drive, 27> drives;  // index 1 for A:; 0 and any other number stay unmapped
bool drives_loaded = false;
const Drive no_drive{false, std::string(), false, 0};

void ensure_loaded() {
  if (drives_loaded) return;
  std::string ignored;
  if (load_drives(&ignored) != 0) drives_loaded = true;  // a bad setting leaves no drive
}

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string join(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

bool entry_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Parses a capacity: digits with an optional K, M or G (powers of 1024).
bool parse_size(const char* text, std::uint64_t* out) {
  const char* p = text;
  std::uint64_t value = 0;
  if (*p < '0' || *p > '9') return false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    unsigned digit = static_cast<unsigned>(*p - '0');
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  int shift = 0;
  switch (*p) {
    case 0: break;
    case 'K': case 'k': shift = 10; ++p; break;
    case 'M': case 'm': shift = 20; ++p; break;
    case 'G': case 'g': shift = 30; ++p; break;
    default: return false;
  }
  if (*p != 0) return false;
  if (shift && value > (UINT64_MAX >> shift)) return false;
  *out = value << shift;
  return true;
}

// The canonical form of a drive's root, or empty when it cannot be had (no disk).
std::string real_root(const Drive& d) {
  char buffer[PATH_MAX];
  if (!realpath(d.root.c_str(), buffer)) return std::string();
  return buffer;
}

bool is_path_prefix(const std::string& prefix, const std::string& path) {
  if (prefix == "/") return true;
  return path.compare(0, prefix.size(), prefix) == 0 &&
         (path.size() == prefix.size() || path[prefix.size()] == '/');
}

std::string working_dir() {
  char buffer[PATH_MAX];
  if (!getcwd(buffer, sizeof buffer)) return std::string();
  return buffer;
}

// The host components of the working directory below the root of drive number, if it is
// the current drive and the working directory lies below its root.
bool working_components(int number, std::vector<std::string>* parts) {
  parts->clear();
  if (number != current_drive()) return false;
  std::string root = real_root(drive(number));
  std::string cwd = working_dir();
  if (root.empty() || cwd.empty() || !is_path_prefix(root, cwd)) return false;
  std::string_view rest(cwd);
  rest.remove_prefix(root == "/" ? 1 : root.size());
  while (!rest.empty()) {
    if (rest[0] == '/') {
      rest.remove_prefix(1);
      continue;
    }
    std::size_t slash = rest.find('/');
    parts->emplace_back(rest.substr(0, slash));
    rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash);
  }
  return true;
}

// The host entry of directory dir seen under the DOS name component. 1: found; 0: none.
int lookup(const std::string& dir, const DirStamp& stamp, std::string_view component, std::string* host) {
  int kept = kept_lookup(dir, stamp, component, host);
  if (kept >= 0) return kept;
  if (entry_exists(join(dir, component))) {
    *host = component;
    return 1;
  }
  std::string lower = lower_ascii(component);
  if (lower != component && entry_exists(join(dir, lower))) {
    *host = lower;
    return 1;
  }
  std::vector<std::string> hosts, dos;
  if (read_names(dir, &hosts, &dos) != 0) return 0;
  for (std::size_t i = 0; i < dos.size(); ++i)
    if (dos[i] == component) {
      *host = hosts[i];
      return 1;
    }
  return 0;
}

// Free bytes' ceiling of a drive with a capacity: what its files under the root take,
// counted without following links or leaving the root's file system.
std::uint64_t bytes_under(const std::string& root) {
  std::uint64_t total = 0;
  struct stat top;
  if (stat(root.c_str(), &top) != 0) return 0;
  std::vector<std::string> pending{root};
  while (!pending.empty()) {
    std::string dir = std::move(pending.back());
    pending.pop_back();
    DIR* d = opendir(dir.c_str());
    if (!d) continue;
    while (dirent* e = readdir(d)) {
      const char* name = e->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      struct stat st;
      if (fstatat(dirfd(d), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISREG(st.st_mode))
        total += static_cast<std::uint64_t>(st.st_size);
      else if (S_ISDIR(st.st_mode) && st.st_dev == top.st_dev)
        pending.push_back(join(dir, name));
    }
    closedir(d);
  }
  return total;
}

}  // namespace

int load_drives(std::string* message) {
  std::array<Drive, 27> map;
  for (Drive& d : map) d = no_drive;
  for (int number = 1; number <= 26; ++number) {
    std::string var = "TREEHAUL_DRIVE_";
    var += static_cast<char>('A' + number - 1);
    Drive& d = map[static_cast<std::size_t>(number)];
    const char* root = std::getenv(var.c_str());
    if (root) {
      if (root[0] != '/') {
        *message = var + " must name an absolute path, not \"" + root + "\"";
        return -1;
      }
      d.mapped = true;
      d.root = root;
      while (d.root.size() > 1 && d.root.back() == '/') d.root.pop_back();
    } else if (number == 3) {
      d.mapped = true;
      d.root = "/";
    }
    std::string size_var = var + "_SIZE";
    const char* size = std::getenv(size_var.c_str());
    if (size) {
      if (!parse_size(size, &d.capacity)) {
        *message = size_var + " must be a number of bytes, optionally followed by K, M or G, not \"" +
                   size + "\"";
        return -1;
      }
      if (!d.mapped) {
        *message = size_var + " is set but " + var + " is not";
        return -1;
      }
      d.has_capacity = true;
    }
  }
  drives = map;
  drives_loaded = true;
  forget_names();
  return 0;
}

const Drive& drive(int number) {
  ensure_loaded();
  if (number < 1 || number > 26) return no_drive;
  return drives[static_cast<std::size_t>(number)];
}

int current_drive() {
  ensure_loaded();
  std::string cwd = working_dir();
  int best = 0, lowest = 0;
  std::size_t best_length = 0;
  for (int number = 1; number <= 26; ++number) {
    const Drive& d = drives[static_cast<std::size_t>(number)];
    if (!d.mapped) continue;
    if (!lowest) lowest = number;
    std::string root = real_root(d);
    if (root.empty() || cwd.empty() || !is_path_prefix(root, cwd)) continue;
    if (!best || root.size() > best_length) {
      best = number;
      best_length = root.size();
    }
  }
  return best ? best : lowest;
}

int current_dir(int number, std::string* out) {
  const Drive& d = drive(number);
  DirStamp stamp;
  if (!d.mapped || stamp_dir(d.root, &stamp) != 0) return -1;
  std::vector<std::string> parts;
  std::string text;
  if (working_components(number, &parts)) {
    std::string dir = d.root;
    for (const std::string& part : parts) {
      std::string name;
      if (dos_name_of(dir, part, &name) != 0) return -1;
      if (!text.empty()) text += '\\';
      text += name;
      dir = join(dir, part);
    }
  }
  *out = text;
  return 0;
}

int dos_name_of(const std::string& dir, std::string_view host_name, std::string* out) {
  if (host_name.empty() || host_name == "." || host_name == "..") return -1;
  if (!entry_exists(join(dir, host_name))) return -1;
  // The two claims that always win can be settled without reading the directory.
  std::string up = upper_ascii(host_name);
  if (is_dos_name(up)) {
    if (up == host_name || (lower_ascii(up) == host_name && !entry_exists(join(dir, up)))) {
      *out = up;
      return 0;
    }
  }
  std::vector<std::string> hosts, dos;
  if (read_names(dir, &hosts, &dos) != 0) return -1;
  for (std::size_t i = 0; i < hosts.size(); ++i)
    if (hosts[i] == host_name) {
      *out = dos[i];
      return 0;
    }
  return -1;
}

Resolved resolve_with_access(std::string_view dos_path, DirAccess* access) {
  check_mounts();
  access->parent_fd = -1;
  access->host_name.clear();
  Resolved r{RESOLVE_BAD_PATH, 0, std::string(), std::string(), std::string()};
  std::string_view p = dos_path;
  if (p.size() >= 2 && p[1] == ':') {
    char letter = p[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') {
      r.status = RESOLVE_NO_DRIVE;
      return r;
    }
    r.drive = letter - 'A' + 1;
    p.remove_prefix(2);
  } else {
    r.drive = current_drive();
  }
  const Drive& d = drive(r.drive);
  if (!d.mapped) {
    r.status = RESOLVE_NO_DRIVE;
    return r;
  }
  DirStamp stamp;
  if (stamp_dir(d.root, &stamp) != 0) {
    r.status = RESOLVE_NO_DISK;
    return r;
  }

  // The walk's position: its host path, where each host component begins in it, and the
  // DOS names written.
  std::string dir = d.root;
  std::vector<std::size_t> ends;  // dir's length before each host component
  std::vector<std::array<char, 13>> names;
  auto push = [&](std::string_view host, std::string_view name) {
    ends.push_back(dir.size());
    if (dir.back() != '/') dir += '/';
    dir += host;
    std::array<char, 13>& n = names.emplace_back();
    n.fill(0);
    std::memcpy(n.data(), name.data(), std::min<std::size_t>(name.size(), 12));
  };
  bool absolute = !p.empty() && (p[0] == '\\' || p[0] == '/');
  {
    std::vector<std::string> hosts;
    if (!absolute && working_components(r.drive, &hosts)) {
      for (const std::string& h : hosts) {
        std::string name;
        if (dos_name_of(dir, h, &name) != 0) {
          r.status = RESOLVE_PATH_NOT_FOUND;
          return r;
        }
        push(h, name);
      }
    }
  }
  if (absolute) p.remove_prefix(1);

  bool stamped = ends.empty();  // the root's stamp is at hand already
  // The stamp of dir's parent when dir was reached through the parent's current names.
  bool have_parent = false;
  DirStamp parent_stamp{};
  std::string host;
  while (!p.empty()) {
    std::size_t sep = 0;
    while (sep < p.size() && p[sep] != '\\' && p[sep] != '/') ++sep;
    if (sep == p.size()) sep = std::string_view::npos;
    std::string_view c = p.substr(0, sep);
    p.remove_prefix(sep == std::string_view::npos ? p.size() : sep + 1);  // a trailing separator leaves nothing
    const bool last = p.empty();
    if (c == "." || c == "..") {
      if (!stamped && stamp_dir(dir, &stamp) != 0) {
        r.status = RESOLVE_PATH_NOT_FOUND;
        return r;
      }
      stamped = true;
      if (c == ".") continue;
      if (ends.empty()) return r;  // RESOLVE_BAD_PATH: above the root
      dir.resize(ends.back());
      ends.pop_back();
      names.pop_back();
      stamped = false;
      have_parent = false;
      continue;
    }
    if (c.size() > 12) return r;  // RESOLVE_BAD_PATH
    char upper[12];
    for (std::size_t k = 0; k < c.size(); ++k)
      upper[k] = (c[k] >= 'a' && c[k] <= 'z') ? static_cast<char>(c[k] - 'a' + 'A') : c[k];
    const std::string_view component(upper, c.size());
    if (!is_dos_name(component)) return r;  // RESOLVE_BAD_PATH
    if (!stamped && !(have_parent && kept_child_stamp(dir, parent_stamp, &stamp) == 0) &&
        stamp_dir(dir, &stamp) != 0) {
      r.status = RESOLVE_PATH_NOT_FOUND;
      return r;
    }
    if (!lookup(dir, stamp, component, &host)) {
      if (last) {
        r.status = RESOLVE_NOT_FOUND;
        r.host_parent = dir;
        r.last = component;
      } else {
        r.status = RESOLVE_PATH_NOT_FOUND;
      }
      return r;
    }
    if (last) {
      access->parent_fd = kept_fd(dir, stamp);
      access->parent_stamp = stamp;
      access->host_name = host;
    }
    push(host, component);
    stamped = false;
    have_parent = true;
    parent_stamp = stamp;
  }
  r.status = RESOLVE_OK;
  r.host_parent = ends.empty() ? d.root : dir.substr(0, ends.back());
  r.last = names.empty() ? std::string() : std::string(names.back().data());
  r.host_path = std::move(dir);
  return r;
}

Resolved resolve(std::string_view dos_path) {
  DirAccess ignored;
  return resolve_with_access(dos_path, &ignored);
}

int free_bytes(int number, std::uint64_t* out) {
  // The user may be asked to change this drive's disk next; kept descriptors would hold it.
  drop_descriptors(number);
  const Drive& d = drive(number);
  DirStamp stamp;
  if (!d.mapped || stamp_dir(d.root, &stamp) != 0) return -1;
  struct statvfs fs;
  if (statvfs(d.root.c_str(), &fs) != 0) return -1;
  std::uint64_t avail = static_cast<std::uint64_t>(fs.f_bavail) * static_cast<std::uint64_t>(fs.f_frsize);
  if (d.has_capacity) {
    std::uint64_t used = bytes_under(d.root);
    std::uint64_t room = used >= d.capacity ? 0 : d.capacity - used;
    if (room < avail) avail = room;
  }
  *out = avail;
  return 0;
}

}  // namespace dosview
