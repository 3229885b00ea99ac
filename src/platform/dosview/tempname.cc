// tempname.cc - temporary names: their form, and leftovers found and removed.
#include "platform/dosview/tempname.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dosview/dostext.h"

namespace dosview {
namespace {

constexpr char PREFIX[] = ".treehaul-";
constexpr char SUFFIX[] = ".tmp";
// Linux never gives a PID above 2^22.
constexpr uint64_t PID_LIMIT = uint64_t{1} << 22;

// The folder sweep_target_folder swept last.
bool swept_known = false;
dev_t swept_dev;
ino_t swept_ino;

// Reads a decimal number without a leading zero ("0" itself allowed) at text; where it
// stops into *end. false for no digit, a leading zero, or more than limit.
bool read_plain_number(const char* text, const char** end, uint64_t limit, uint64_t* out) {
  if (text[0] == '0' && text[1] >= '0' && text[1] <= '9') return false;
  return dos_read_number(text, end, out) && *out <= limit;
}

// Whether the process pid has ended and waits only to be reaped (a zombie, or dead), as
// /proc/PID/stat says: its state follows the name in parentheses, the last ')' of the
// text, since a name may hold any byte. false when it cannot be told.
bool is_ended_process(long pid) {
  char path[40] = "/proc/";
  size_t length = sizeof "/proc/" - 1;
  if (!dos_append_number(path, sizeof path, &length, static_cast<uint64_t>(pid)) ||
      !dos_append(path, sizeof path, &length, "/stat"))
    return false;
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  // The PID, the name of at most 64 bytes and the state come first.
  char text[160];
  ssize_t n;
  do n = read(fd, text, sizeof text - 1);
  while (n < 0 && errno == EINTR);
  close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  const char* close_paren = strrchr(text, ')');
  return close_paren != nullptr && close_paren[1] == ' ' && (close_paren[2] == 'Z' || close_paren[2] == 'X');
}

// Whether a process has the PID pid that still runs: one that has ended, a zombie its
// parent has not reaped (nor, under a first process that reaps nothing, anyone), holds no
// file and counts as none.
bool process_runs(long pid) {
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
  return !is_ended_process(pid);
}

}  // namespace

void temp_name(char out[TEMP_NAME_MAX], long pid, unsigned n) {
  size_t length = 0;
  out[0] = '\0';
  dos_append(out, TEMP_NAME_MAX, &length, PREFIX);
  dos_append_number(out, TEMP_NAME_MAX, &length, static_cast<uint64_t>(pid));
  dos_append(out, TEMP_NAME_MAX, &length, "-");
  dos_append_number(out, TEMP_NAME_MAX, &length, n);
  dos_append(out, TEMP_NAME_MAX, &length, SUFFIX);
}

bool is_temp_name(const char* name, long* pid) {
  if (strncmp(name, PREFIX, sizeof PREFIX - 1) != 0) return false;
  const char* p = name + sizeof PREFIX - 1;
  uint64_t id = 0, n = 0;
  if (!read_plain_number(p, &p, PID_LIMIT, &id) || id == 0 || *p++ != '-') return false;
  if (!read_plain_number(p, &p, TEMP_NAMES_PER_PROCESS - 1, &n) || strcmp(p, SUFFIX) != 0) return false;
  *pid = static_cast<long>(id);
  return true;
}

bool is_leftover_temp(int dir_fd, const char* name) {
  long pid = 0;
  if (!is_temp_name(name, &pid)) return false;
  struct stat named;
  if (fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) || named.st_nlink != 1 ||
      named.st_uid != geteuid())
    return false;
  if (process_runs(pid)) return false;
  int fd = openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // A copy keeps its temporary readable by its owner while it may be named, so one its owner
  // cannot read is held by no copy.
  if (fd < 0) return errno == EACCES;
  struct stat opened;
  // The lock is free only when no copy holds it; the lock taken here goes with the close.
  bool free = fstat(fd, &opened) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino &&
              flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

void remove_leftover_temps(int dir_fd) {
  int fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return;
  }
  while (struct dirent* e = readdir(dir))
    if (e->d_name[0] == '.' && is_leftover_temp(fd, e->d_name)) unlinkat(fd, e->d_name, 0);
  closedir(dir);
}

bool sweep_target_folder(int dir_fd) {
  struct stat st;
  return fstat(dir_fd, &st) == 0 && sweep_target_folder(dir_fd, st);
}

bool sweep_target_folder(int dir_fd, const struct stat& st) {
  if (!swept_known || st.st_dev != swept_dev || st.st_ino != swept_ino) {
    remove_leftover_temps(dir_fd);
    swept_known = true;
    swept_dev = st.st_dev;
    swept_ino = st.st_ino;
  }
  return true;
}

void forget_swept_folder() { swept_known = false; }

}  // namespace dosview
