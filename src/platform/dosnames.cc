// dosnames.cc - the DOS names of host entries, the few directories whose names are kept,
// and what the mount table says about kernel file systems.
//
// A directory's DOS names are a function of its host names alone: valid 8.3 names first
// (a contested name goes to the exact text, then the all-lower-case one, then the smallest
// host name), then ~N aliases for the rest, given in host-name byte order. So any process
// that reads the same directory sees the same names.
//
// Kept names are trusted only while the directory's stamp (device, inode, modification and
// change times) is unchanged, and never for a directory changed within a second of being
// read: file-system clocks are coarse, so a file created in the same tick would otherwise
// go unnoticed. A directory kept by a listing also keeps the descriptor it was read
// through and the stamp its parent had then: while that parent stamp and the mount table
// are unchanged, the parent's entry still names that directory, so a walk can check it
// with fstat instead of looking its whole path up again.
#include "platform/dosview.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace dosview {
namespace {

constexpr std::array<bool, 256> DOS_CHARS = [] {
  std::array<bool, 256> table{};
  for (int c = 0x80; c < 256; ++c) table[static_cast<std::size_t>(c)] = true;
  for (int c = 'A'; c <= 'Z'; ++c) table[static_cast<std::size_t>(c)] = true;
  for (int c = '0'; c <= '9'; ++c) table[static_cast<std::size_t>(c)] = true;
  for (char c : std::string_view("!#$%&'()-@^_`{}~")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The first at most max bytes of s, cut before a UTF-8 sequence that would not fit whole.
std::string_view cut_utf8(std::string_view s, std::size_t max) {
  if (s.size() <= max) return s;
  if (!is_continuation(static_cast<unsigned char>(s[max]))) return s.substr(0, max);
  std::size_t k = max;
  int steps = 0;
  while (k > 0 && steps < 4 && is_continuation(static_cast<unsigned char>(s[k]))) {
    --k;
    ++steps;
  }
  unsigned char lead = static_cast<unsigned char>(s[k]);
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (lead >= 0xC0 && k + length > max) return s.substr(0, k);
  return s.substr(0, max);
}

// A DOS character for byte c of a host name, lower case raised; 0 for a full stop (dropped);
// '_' for anything else DOS cannot hold.
char alias_char(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if (c == '.') return 0;
  return is_dos_char(c) ? static_cast<char>(c) : '_';
}

// Up to max bytes of an alias part from host bytes [from, to): blanks and full stops
// dropped, then cut before a UTF-8 sequence that would not fit whole.
std::size_t alias_part(std::string_view host, std::size_t from, std::size_t to, std::size_t max, char* out) {
  char buffer[8];
  std::size_t n = 0;
  for (std::size_t i = from; i < to && n <= max; ++i) {
    if (host[i] == ' ') continue;
    char c = alias_char(static_cast<unsigned char>(host[i]));
    if (c) buffer[n++] = c;
  }
  std::string_view cut = cut_utf8(std::string_view(buffer, n), max);
  std::memcpy(out, cut.data(), cut.size());
  return cut.size();
}

// The basis of an alias: blanks and leading full stops dropped, up to 6 bytes of the part
// before the last full stop and up to 3 of the part after it.
void alias_basis(std::string_view host, char base[6], std::size_t* base_size, char ext[3], std::size_t* ext_size) {
  std::size_t start = 0;
  while (start < host.size() && (host[start] == ' ' || host[start] == '.')) ++start;
  std::size_t dot = host.rfind('.');
  if (dot == std::string_view::npos || dot < start) dot = host.size();
  *base_size = alias_part(host, start, dot, 6, base);
  *ext_size = dot < host.size() ? alias_part(host, dot + 1, host.size(), 3, ext) : 0;
}

int digits(unsigned n) {
  int d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

struct Key {
  std::uint64_t hi, lo;
};

Key key_of(const DosName& name) {
  std::uint64_t hi, lo;
  std::memcpy(&hi, name.text, 8);
  std::memcpy(&lo, name.text + 8, 8);
  return Key{__builtin_bswap64(hi), __builtin_bswap64(lo)};
}

bool operator<(const Key& a, const Key& b) { return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo; }
bool operator==(const Key& a, const Key& b) { return a.hi == b.hi && a.lo == b.lo; }

// A small open-addressing table of keys with a number each, for the names taken in one
// directory and the next alias number of each basis.
struct KeyTable {
  std::vector<Key> keys;
  std::vector<unsigned> values;  // 0: empty slot
  std::size_t mask;
};

void table_init(KeyTable* t, std::size_t n) {
  std::size_t size = 16;
  while (size < n * 2) size <<= 1;
  t->keys.assign(size, Key{0, 0});
  t->values.assign(size, 0);
  t->mask = size - 1;
}

// The slot of key: the one holding it, or the empty one where it belongs.
std::size_t table_slot(const KeyTable& t, const Key& key) {
  std::size_t i = static_cast<std::size_t>((key.hi * 0x9e3779b97f4a7c15ull) ^ (key.lo * 0xc2b2ae3d27d4eb4full)) >> 7;
  for (;; ++i) {
    i &= t.mask;
    if (t.values[i] == 0 || t.keys[i] == key) return i;
  }
}

void set_name(DosName* d, std::string_view text) {
  std::memset(d->text, 0, sizeof d->text);
  std::memcpy(d->text, text.data(), std::min<std::size_t>(text.size(), 12));
}

// ---- Kept directories ----

struct Kept {
  std::string dir;
  DirStamp stamp;
  std::uint64_t last_use;
  NameList names;
  int fd = -1;                        // the descriptor a listing read it through
  int drive = 0;                      // the drive of that listing
  bool has_parent_stamp = false;      // parent_stamp: the parent's stamp when fd was opened
  DirStamp parent_stamp{};
};

// Enough for every directory on the path of the deepest walk a DOS path allows.
constexpr std::size_t KEPT_MAX = 40;
std::vector<Kept> kept;
std::uint64_t use_clock = 0;

constexpr std::int64_t TRUST_AFTER_NS = 1000000000;

bool same_stamp(const DirStamp& a, const DirStamp& b) {
  return a.dev == b.dev && a.ino == b.ino && a.mtime_ns == b.mtime_ns && a.ctime_ns == b.ctime_ns;
}

std::int64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Kept paths share long prefixes; comparing their ends first tells them apart at once.
bool same_path(const std::string& a, const std::string& b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  if (n >= 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a.data() + n - 8, 8);
    std::memcpy(&y, b.data() + n - 8, 8);
    if (x != y) return false;
  }
  return std::memcmp(a.data(), b.data(), n) == 0;
}

// The kept slot of dir, or null. A resolution asks about one directory several times in a
// row, so the last answer is tried first.
Kept* find_kept(const std::string& dir) {
  static std::size_t last = 0;
  if (last < kept.size() && same_path(kept[last].dir, dir)) return &kept[last];
  for (std::size_t i = 0; i < kept.size(); ++i)
    if (same_path(kept[i].dir, dir)) {
      last = i;
      return &kept[i];
    }
  return nullptr;
}

void release_fd(Kept* k) {
  if (k->fd >= 0) close(k->fd);
  k->fd = -1;
  k->has_parent_stamp = false;
}

bool old_enough(const DirStamp& stamp, std::int64_t read_start_ns) {
  return stamp.mtime_ns < read_start_ns - TRUST_AFTER_NS && stamp.ctime_ns < read_start_ns - TRUST_AFTER_NS;
}

// The slot for dir: its own, a free one, or the one used longest ago.
Kept* slot_for(const std::string& dir) {
  if (Kept* k = find_kept(dir)) return k;
  if (kept.size() < KEPT_MAX) return &kept.emplace_back();
  Kept* slot = &kept[0];
  for (Kept& k : kept)
    if (k.last_use < slot->last_use) slot = &k;
  return slot;
}

Kept* fill_slot(const std::string& dir, const DirStamp& stamp, NameList* names) {
  Kept* slot = slot_for(dir);
  release_fd(slot);
  slot->drive = 0;
  slot->dir = dir;
  slot->stamp = stamp;
  slot->last_use = ++use_clock;
  std::swap(slot->names, *names);  // the caller's list gets the old buffers to reuse
  return slot;
}

// ---- The mount table ----

// Kernel file systems whose tables a search must not walk.
constexpr std::string_view KERNEL_FS[] = {
    "proc",   "sysfs",    "devpts", "cgroup",  "cgroup2", "debugfs",  "tracefs",   "securityfs", "pstore",
    "bpf",    "configfs", "fusectl", "binfmt_misc", "mqueue", "efivarfs", "selinuxfs", "nsfs"};

struct DirId {
  std::uint64_t dev;
  std::uint64_t ino;
};

int mount_watch = -1;            // /proc/self/mountinfo, polled for changes
bool mounts_known = false;       // kernel_parents is read from the current table
std::vector<DirId> kernel_parents;  // directories holding a kernel file system's mount point

// Undoes the octal escapes (\040 for a blank) of a path in the mount table.
std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' &&
        s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
      out.push_back(static_cast<char>(((s[i + 1] - '0') << 6) | ((s[i + 2] - '0') << 3) | (s[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Reads the mount table from mount_watch: the identities of the directories that hold a
// kernel file system's mount point. False when it cannot be read.
bool read_mount_table() {
  kernel_parents.clear();
  std::string text;
  char buffer[8192];
  if (lseek(mount_watch, 0, SEEK_SET) != 0) return false;
  for (;;) {
    ssize_t got = read(mount_watch, buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  std::vector<std::string> parents;
  std::string_view rest(text);
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    // id parent major:minor root mount-point options [optional...] - type source options
    std::string_view fields[5];
    std::string_view scan = line;
    bool whole = true;
    for (std::string_view& f : fields) {
      std::size_t blank = scan.find(' ');
      if (blank == std::string_view::npos) {
        whole = false;
        break;
      }
      f = scan.substr(0, blank);
      scan.remove_prefix(blank + 1);
    }
    std::size_t dash = line.find(" - ");
    if (!whole || dash == std::string_view::npos) continue;
    std::string_view type = line.substr(dash + 3);
    type = type.substr(0, type.find(' '));
    bool kernel = false;
    for (std::string_view k : KERNEL_FS) kernel = kernel || k == type;
    if (!kernel) continue;
    std::string point = unescape(fields[4]);
    std::size_t slash = point.rfind('/');
    if (point.size() <= 1 || slash == std::string::npos) continue;
    parents.push_back(slash == 0 ? std::string("/") : point.substr(0, slash));
  }
  std::sort(parents.begin(), parents.end());
  parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
  for (const std::string& p : parents) {
    struct stat st;
    if (stat(p.c_str(), &st) == 0)
      kernel_parents.push_back(DirId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)});
  }
  return true;
}

DirStamp stamp_of(const struct stat& st) {
  return DirStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                  static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                  static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

}  // namespace

bool is_dos_char(unsigned char c) { return DOS_CHARS[c]; }

bool is_dos_name(std::string_view text) {
  std::size_t dot = text.find('.');
  std::string_view base = text.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string_view::npos && (ext.empty() || ext.size() > 3)) return false;
  for (char c : base)
    if (!is_dos_char(static_cast<unsigned char>(c))) return false;
  for (char c : ext)
    if (!is_dos_char(static_cast<unsigned char>(c))) return false;
  return true;
}

void add_host_name(NameList* list, std::string_view name) {
  list->at.push_back(static_cast<std::uint32_t>(list->text.size()));
  list->text.append(name);
  list->text.push_back(0);
}

void name_entries(NameList* list) {
  const std::size_t n = list->at.size();
  const char* text = list->text.data();
  auto host = [&](std::uint32_t i) { return text + list->at[i]; };
  list->dos.resize(n);
  // Scratch kept from call to call: no allocation once the largest directory was named.
  static std::vector<std::uint32_t> claims, rest;
  static std::vector<Key> keys;
  static std::vector<std::uint8_t> ranks;
  static KeyTable taken, next_number;
  claims.clear();
  rest.clear();
  keys.resize(n);
  ranks.assign(n, 3);
  for (std::size_t i = 0; i < n; ++i) {
    const char* h = host(static_cast<std::uint32_t>(i));
    DosName& d = list->dos[i];
    std::memset(d.text, 0, sizeof d.text);
    // Claim order within one DOS name: exact text (0), all lower case (1), any other (2).
    std::size_t length = 0;
    bool had_lower = false, had_upper = false, fits = true;
    for (; h[length]; ++length) {
      if (length >= 12) {
        fits = false;
        break;
      }
      char c = h[length];
      if (c >= 'a' && c <= 'z') {
        c = static_cast<char>(c - 'a' + 'A');
        had_lower = true;
      } else if (c >= 'A' && c <= 'Z') {
        had_upper = true;
      }
      d.text[length] = c;
    }
    if (fits && is_dos_name(std::string_view(d.text, length))) {
      ranks[i] = !had_lower ? 0 : !had_upper ? 1 : 2;
      keys[i] = key_of(d);
      claims.push_back(static_cast<std::uint32_t>(i));
    } else {
      std::memset(d.text, 0, sizeof d.text);
    }
  }
  std::sort(claims.begin(), claims.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (!(keys[a] == keys[b])) return keys[a] < keys[b];
    if (ranks[a] != ranks[b]) return ranks[a] < ranks[b];
    return std::strcmp(host(a), host(b)) < 0;
  });
  for (std::size_t k = 1; k < claims.size(); ++k)
    if (keys[claims[k]] == keys[claims[k - 1]]) rest.push_back(claims[k]);
  for (std::uint32_t i : rest) ranks[i] = 3;
  list->by_dos.clear();
  for (std::uint32_t i : claims)
    if (ranks[i] != 3) list->by_dos.push_back(i);
  if (rest.empty() && claims.size() == n) return;  // no alias: by_dos is in order already
  for (std::size_t i = 0; i < n; ++i)
    if (ranks[i] == 3 && list->dos[i].text[0] == 0) rest.push_back(static_cast<std::uint32_t>(i));

  table_init(&taken, n);
  table_init(&next_number, rest.size());
  for (std::uint32_t i : list->by_dos) {
    std::size_t slot = table_slot(taken, keys[i]);
    taken.keys[slot] = keys[i];
    taken.values[slot] = 1;
  }
  std::sort(rest.begin(), rest.end(), [&](std::uint32_t a, std::uint32_t b) { return std::strcmp(host(a), host(b)) < 0; });
  // Every number below the next one of a basis is taken already, so the search starts there.
  for (std::uint32_t i : rest) {
    char base[6], ext[3];
    std::size_t base_size, ext_size;
    alias_basis(host(i), base, &base_size, ext, &ext_size);
    DosName basis;
    std::memset(basis.text, 0, sizeof basis.text);
    std::memcpy(basis.text, base, base_size);
    basis.text[base_size] = '.';
    std::memcpy(basis.text + base_size + 1, ext, ext_size);
    Key basis_key = key_of(basis);
    std::size_t basis_slot = table_slot(next_number, basis_key);
    unsigned number = next_number.values[basis_slot] ? next_number.values[basis_slot] : 1;
    DosName& alias = list->dos[i];
    Key alias_key;
    std::size_t alias_slot;
    for (;; ++number) {
      std::memset(alias.text, 0, sizeof alias.text);
      std::size_t room = static_cast<std::size_t>(std::max(0, 7 - digits(number)));
      std::string_view kept_base = cut_utf8(std::string_view(base, base_size), room);
      char* out = alias.text;
      std::memcpy(out, kept_base.data(), kept_base.size());
      out += kept_base.size();
      *out++ = '~';
      char number_text[10];
      int length = 0;
      for (unsigned rest_of = number; rest_of; rest_of /= 10) number_text[length++] = static_cast<char>('0' + rest_of % 10);
      while (length > 0 && out < alias.text + 15) *out++ = number_text[--length];
      if (ext_size) {
        *out++ = '.';
        std::memcpy(out, ext, ext_size);
      }
      alias_key = key_of(alias);
      alias_slot = table_slot(taken, alias_key);
      if (taken.values[alias_slot] == 0) break;
    }
    next_number.keys[basis_slot] = basis_key;
    next_number.values[basis_slot] = number + 1;
    taken.keys[alias_slot] = alias_key;
    taken.values[alias_slot] = 1;
    keys[i] = alias_key;
    list->by_dos.push_back(i);
  }
  std::sort(list->by_dos.begin(), list->by_dos.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
}

void assign_dos_names(const std::vector<std::string>& host_names, std::vector<std::string>* dos) {
  NameList list;
  for (const std::string& h : host_names) add_host_name(&list, h);
  name_entries(&list);
  dos->resize(host_names.size());
  for (std::size_t i = 0; i < host_names.size(); ++i) (*dos)[i] = list.dos[i].text;
}

void remember_names(const std::string& dir, const DirStamp& stamp, std::int64_t read_start_ns,
                    std::vector<std::string> host, std::vector<std::string> dos) {
  if (!old_enough(stamp, read_start_ns)) return;
  NameList list;
  for (const std::string& h : host) add_host_name(&list, h);
  list.dos.resize(dos.size());
  for (std::size_t i = 0; i < dos.size(); ++i) set_name(&list.dos[i], dos[i]);
  list.by_dos.resize(dos.size());
  for (std::size_t i = 0; i < list.by_dos.size(); ++i) list.by_dos[i] = static_cast<std::uint32_t>(i);
  std::sort(list.by_dos.begin(), list.by_dos.end(),
            [&](std::uint32_t a, std::uint32_t b) { return key_of(list.dos[a]) < key_of(list.dos[b]); });
  fill_slot(dir, stamp, &list);
}

void remember_listing(const std::string& dir, int drive, const DirStamp& stamp, std::int64_t read_start_ns,
                      int fd, const DirStamp* parent_stamp, NameList* names) {
  if (!old_enough(stamp, read_start_ns)) {
    close(fd);
    return;
  }
  Kept* slot = fill_slot(dir, stamp, names);
  if (!mounts_known) {
    close(fd);  // without the mount table a descriptor cannot be checked later
    return;
  }
  slot->fd = fd;
  slot->drive = drive;
  if (parent_stamp && old_enough(*parent_stamp, read_start_ns)) {
    slot->has_parent_stamp = true;
    slot->parent_stamp = *parent_stamp;
  }
}

int kept_fd(const std::string& dir, const DirStamp& stamp) {
  const Kept* k = find_kept(dir);
  return k && k->fd >= 0 && same_stamp(k->stamp, stamp) ? k->fd : -1;
}

int kept_child_stamp(const std::string& dir, const DirStamp& parent_stamp, DirStamp* stamp) {
  const Kept* k = find_kept(dir);
  if (!k || k->fd < 0 || !k->has_parent_stamp || !same_stamp(k->parent_stamp, parent_stamp)) return -1;
  struct stat st;
  if (fstat(k->fd, &st) != 0) return -1;
  *stamp = stamp_of(st);
  return 0;
}

void drop_descriptors(int drive) {
  for (Kept& k : kept)
    if (drive < 0 || k.drive == drive) release_fd(&k);
}

void check_mounts() {
  if (mount_watch < 0) return;
  pollfd p{mount_watch, POLLPRI, 0};
  if (poll(&p, 1, 0) <= 0 || !(p.revents & (POLLPRI | POLLERR))) return;
  for (Kept& k : kept) release_fd(&k);
  mounts_known = read_mount_table();
}

bool may_hold_kernel_mounts(std::uint64_t dev, std::uint64_t ino) {
  if (mount_watch < 0) {
    mount_watch = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (mount_watch >= 0) {
      pollfd p{mount_watch, POLLPRI, 0};
      poll(&p, 1, 0);  // a new watch reports a change once; the table is read now anyway
      mounts_known = read_mount_table();
    }
  }
  if (!mounts_known) return true;
  for (const DirId& d : kernel_parents)
    if (d.dev == dev && d.ino == ino) return true;
  return false;
}

void forget_names() {
  for (Kept& k : kept) release_fd(&k);
  kept.clear();
}

int stamp_dir(const std::string& path, DirStamp* stamp) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
  *stamp = stamp_of(st);
  return 0;
}

int kept_lookup(const std::string& dir, const DirStamp& stamp, std::string_view dos_name,
                std::string* host) {
  if (Kept* found = find_kept(dir)) {
    Kept& k = *found;
    if (!same_stamp(k.stamp, stamp)) return -1;
    k.last_use = ++use_clock;
    if (dos_name.size() > 12) return 0;
    DosName wanted;
    set_name(&wanted, dos_name);
    const Key key = key_of(wanted);
    const NameList& n = k.names;
    auto it = std::lower_bound(n.by_dos.begin(), n.by_dos.end(), key,
                               [&](std::uint32_t i, const Key& want) { return key_of(n.dos[i]) < want; });
    if (it == n.by_dos.end() || !(key_of(n.dos[*it]) == key)) return 0;
    host->assign(n.text.data() + n.at[*it]);
    return 1;
  }
  return -1;
}

int read_names(const std::string& dir, std::vector<std::string>* host, std::vector<std::string>* dos) {
  std::int64_t start = now_ns();
  DIR* d = opendir(dir.c_str());
  if (!d) return -1;
  struct stat st;
  if (fstat(dirfd(d), &st) != 0) {
    closedir(d);
    return -1;
  }
  NameList list;
  while (dirent* e = readdir(d)) {
    const char* name = e->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    add_host_name(&list, name);
  }
  closedir(d);
  name_entries(&list);
  host->resize(list.at.size());
  dos->resize(list.at.size());
  for (std::size_t i = 0; i < list.at.size(); ++i) {
    (*host)[i].assign(list.text.data() + list.at[i]);
    (*dos)[i].assign(list.dos[i].text);
  }
  if (old_enough(stamp_of(st), start)) fill_slot(dir, stamp_of(st), &list);
  return 0;
}

}  // namespace dosview
