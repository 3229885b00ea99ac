// copy.cc - COPY SOURCE TARGET through the DOS view.
//
// A path that is exactly the text treehaul handed a file for is that file, already open;
// any other path is resolved as a DOS path. The bytes go into an unnamed file (O_TMPFILE) in
// the target's folder, which takes the source's permission bits and times and gets its
// name only when complete: linked under the target's name when that is new, else linked
// under a fresh temporary name and renamed over the target. Until then the file has no
// name, so no signal (SIGKILL included), crash or failure leaves anything behind, and an
// existing target keeps its content. Where the file system or kernel has no unnamed files
// (or /proc, through which one is named where linkat cannot take its descriptor, is
// missing), a named temporary file is used instead, and every ending signal not ignored at
// the start removes it first. A temporary name is locked while it exists, and leftovers of
// killed copies are removed from the target folder first (tempname.h).
//
// Which host file is the target: a target whose last name is the source's DOS name is the
// file of that folder named exactly as the source (long names and case survive); a target
// that is a folder receives the source under its host name; any other name is the entry
// seen under it, or, when new, a file made under that DOS name.
//
// A copy that would pass a drive's capacity is refused. What the drive's files take comes
// from the program that started the interpreter when it handed it over, else from one walk
// of the drive; a copy in place is reported back with the bytes it wrote and replaced.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <errno.h>
#include <stdint.h>
#include <string.h>

#include "interp/interp.h"
#include "platform/dosview/capacity.h"
#include "platform/dosview/clib.h"
#include "platform/dosview/dostext.h"
#include "platform/dosview/drives.h"
#include "platform/dosview/mounts.h"
#include "platform/dosview/resolve.h"
#include "platform/dosview/signals.h"
#include "platform/dosview/tempname.h"
#include "platform/dosview/usedreport.h"

namespace interp {
namespace {

// A temporary file under a name while it exists, for the signal handler: the named
// fallback, or an unnamed copy in the moment between its link and the rename.
volatile sig_atomic_t temp_live = 0;
// Whether /proc/self/fd is there, as handed (1, 0), or -1: not handed.
int proc_fd_handed = -1;
int temp_dir_fd = -1;
char temp_name[dosview::TEMP_NAME_MAX];

void on_signal(int sig) {
  if (temp_live) unlinkat(temp_dir_fd, temp_name, 0);
  signal(sig, SIG_DFL);
  raise(sig);  // delivered with the default action as the handler returns
}

// Catches SIGINT and every ending signal that was not ignored when the program started
// (nohup's SIGHUP, a background job's SIGINT stay ignored). Only a named temporary file
// needs it: an unnamed one goes with the process whatever ends it.
void install_handlers() {
  int list[dosview::SIGNALS_MAX];
  int count = dosview::ending_signals(list);
  list[count++] = SIGINT;
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = on_signal;
  sigfillset(&action.sa_mask);
  for (int i = 0; i < count; ++i) {
    struct sigaction old;
    if (sigaction(list[i], nullptr, &old) == 0 && old.sa_handler != SIG_IGN) sigaction(list[i], &action, nullptr);
  }
}

// Every signal is held while a temporary name is made, renamed or removed, so that no end
// comes between (a handler never sees the name half-known).
void remove_temp() {
  if (!temp_live) return;  // only this flow makes a name live: nothing to race with
  sigset_t saved;
  signals_block_all(&saved);
  if (temp_live) unlinkat(temp_dir_fd, temp_name, 0);
  temp_live = 0;
  signals_restore(&saved);
}

void make_temp_name(unsigned n) { dosview::temp_name(temp_name, static_cast<long>(getpid()), n); }

// Marks the file fd as a copy in progress for as long as it may be under a temporary
// name: the lock goes only with the process, so a later copy can tell a leftover from it.
// A file system without locks still takes the copy.
void lock_temp(int fd) { flock(fd, LOCK_EX | LOCK_NB); }

// Tells treehaul that the copy is in place: what it wrote onto the drive and what the file
// it replaced took, so its used figure stays true without a walk.
void report_copy(int drive, const struct stat& made, uint64_t replaced) {
  dosview::report_used_change(drive, static_cast<uint64_t>(made.st_dev), static_cast<uint64_t>(made.st_size),
                              replaced);
}

int fail(const char* reason, const char* path = nullptr) {
  if (path == nullptr || path[0] == '\0')
    say(2, reason, "\n");
  else
    say(2, reason, " - ", path, "\n");
  return STATUS_FAILED;
}

// A reason that ends with a drive letter.
int fail_drive(const char* reason, int drive) {
  const char letter[2] = {dos_drive_letter(drive), '\0'};
  say(2, reason, letter, "\n");
  return STATUS_FAILED;
}

// The reason for a path that did not resolve to what the copy needs.
int fail_resolution(const dosview::Resolved& r, const char* written) {
  switch (r.status) {
    case dosview::RESOLVE_OK:
    case dosview::RESOLVE_NOT_FOUND: return fail("File not found", written);
    case dosview::RESOLVE_PATH_NOT_FOUND:
    case dosview::RESOLVE_TOO_LONG: return fail("Path not found", written);
    case dosview::RESOLVE_NO_DISK: return fail_drive("Not ready reading drive ", r.drive);
    case dosview::RESOLVE_NO_DRIVE: return fail("Invalid drive specification");
    case dosview::RESOLVE_BAD_PATH: break;
  }
  return fail("Invalid path or file name", written);
}

bool is_space_error(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }
bool is_access_error(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == EISDIR || error == ENOTEMPTY ||
         error == ETXTBSY;
}

// The reason for a failure while writing the target.
int fail_write(int error, const char* target, int drive) {
  if (is_space_error(error)) return fail("Insufficient disk space");
  if (is_access_error(error)) return fail("Access denied", target);
  return fail_drive("Write fault error writing drive ", drive);
}

// The reason for a source that cannot be opened.
int fail_open(int error, const char* written) {
  if (error == EACCES || error == EPERM) return fail("Access denied", written);
  return fail("File not found", written);
}

// The drive a DOS path names, the current one when it names none.
int drive_named(const char* path) { return dosview::drive_or_current(dos_drive_of(path)); }

// Takes the source treehaul handed for exactly the command's source path: *r gets its
// drive and last DOS name, *st its status. STATUS_OK, or the reason why it cannot be
// copied (it could not be opened; the descriptor is not a regular file open for reading;
// the name handed for the target is not one name), already written.
int take_handed_source(const Command& command, const dosview::Handoff& handed, dosview::Resolved* r,
                       struct stat* st) {
  r->status = static_cast<dosview::ResolveStatus>(handed.source_status);
  r->drive = drive_named(command.source);
  if (handed.source_fd < 0) {
    if (r->status != dosview::RESOLVE_OK) return fail_resolution(*r, command.source);
    return fail_open(handed.source_error, command.source);
  }
  const int flags = fcntl(handed.source_fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_WRONLY || (flags & O_PATH) != 0 || fstat(handed.source_fd, st) != 0 ||
      !S_ISREG(st->st_mode)) {
    close(handed.source_fd);
    return fail("Handed source is not a file open for reading", command.source);
  }
  const char* name = handed.host_name;
  if (name == nullptr || name[0] == '\0' || strchr(name, '/') != nullptr || is_dot_name(name) ||
      strlen(name) > NAME_MAX) {
    close(handed.source_fd);
    return fail("Handed name is not a file name", command.source);
  }
  const char* last = command.source + dos_last_name_start(command.source);
  const size_t n = strlen(last);
  r->last[0] = '\0';
  if (n <= 12)
    for (size_t i = 0; i <= n; ++i) r->last[i] = dos_upper(last[i]);
  return STATUS_OK;
}

// Takes the target folder treehaul handed for exactly folder, the command's target folder:
// *r gets its drive. STATUS_OK, or the reason (it could not be had; the descriptor is not
// a directory), already written.
int take_handed_target(const Command& command, const dosview::Handoff& handed, const char* folder,
                       dosview::Resolved* r) {
  r->status = static_cast<dosview::ResolveStatus>(handed.target_status);
  r->drive = drive_named(folder);
  if (handed.target_fd < 0) return fail_resolution(*r, command.target);
  struct stat st;
  if (fstat(handed.target_fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
    close(handed.target_fd);
    return fail("Handed target is not a directory", command.target);
  }
  return STATUS_OK;
}

const char* base_name(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash == nullptr ? path : slash + 1;
}

bool is_directory(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The buffer of a copy that the kernel cannot do itself.
char copy_buffer[256 * 1024];

enum Fault { FAULT_NONE, FAULT_READ, FAULT_WRITE };
struct CopyResult {
  Fault fault;
  int error;
};

// Copies in to out from their current offsets: the first `size` bytes of in, or all of it
// when size is 0 (kernel-made files report no size). A file that grows meanwhile is copied
// as it stood when it was opened, the size the space test counted, never with half an
// append. In the kernel where it can (copy_file_range, then sendfile), else through a
// buffer. Chunks keep a signal's wait short.
CopyResult copy_bytes(int in, int out, uint64_t size) {
  constexpr size_t CHUNK = size_t{8} << 20;
  enum { KERNEL_RANGE, KERNEL_SENDFILE, BUFFERED } way = KERNEL_RANGE;
  uint64_t total = 0;
  for (;;) {
    if (size != 0 && total == size) return {FAULT_NONE, 0};
    size_t want = size != 0 && size - total < CHUNK ? static_cast<size_t>(size - total) : CHUNK;
    ssize_t n;
    if (way == KERNEL_RANGE || way == KERNEL_SENDFILE) {
      n = way == KERNEL_RANGE ? copy_file_range(in, nullptr, out, nullptr, want, 0)
                              : sendfile(out, in, nullptr, want);
      if (n < 0) {
        int error = errno;
        if (error == EINTR) continue;
        if (total == 0 && !is_space_error(error) && error != EIO) {
          way = way == KERNEL_RANGE ? KERNEL_SENDFILE : BUFFERED;  // this pair cannot: try the next way
          continue;
        }
        return {FAULT_WRITE, error};
      }
      // Some files (kernel-made ones) report nothing to the kernel copy but can be read.
      if (n == 0 && total == 0) {
        way = BUFFERED;
        continue;
      }
    } else {
      n = read(in, copy_buffer, want < sizeof copy_buffer ? want : sizeof copy_buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        return {FAULT_READ, errno};
      }
      const int error = fd_write_all(out, copy_buffer, static_cast<size_t>(n));
      if (error != 0) return {FAULT_WRITE, error};
    }
    if (n == 0) return {FAULT_NONE, 0};
    total += static_cast<uint64_t>(n);
  }
}

// Makes the file the copy is written into, in the folder dir_fd: unnamed where it can be,
// else under a temporary name (*named set), with the handlers that remove it. -1 with errno
// set when it cannot be made.
int make_temp(int dir_fd, bool* named) {
  *named = false;
  // /proc/self/fd is the way to name an unnamed file later where linkat cannot take its
  // descriptor: as treehaul found it for the run, else looked at now.
  if (proc_fd_handed == 1 || (proc_fd_handed < 0 && access("/proc/self/fd", X_OK) == 0)) {
    int fd = openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  }
  *named = true;
  install_handlers();
  sigset_t saved;
  signals_block_all(&saved);
  int fd = -1;
  for (unsigned n = 0; n < dosview::TEMP_NAMES_PER_PROCESS && fd < 0; ++n) {
    make_temp_name(n);
    fd = openat(dir_fd, temp_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  int error = errno;
  if (fd >= 0) {
    lock_temp(fd);
    temp_dir_fd = dir_fd;
    temp_live = 1;
  }
  signals_restore(&saved);
  errno = error;
  return fd;
}

// Renames the temporary name over target and forgets it; on failure the name is removed.
// 0, or -1 with errno set. Called with every signal blocked.
int rename_temp(int dir_fd, const char* target) {
  int renamed = renameat(dir_fd, temp_name, dir_fd, target);
  int error = errno;
  if (renamed != 0) unlinkat(dir_fd, temp_name, 0);
  temp_live = 0;
  errno = error;
  return renamed;
}

// Links the unnamed file out under name in dir_fd: by its descriptor where the kernel
// lets an unprivileged process (AT_EMPTY_PATH), else through /proc/self/fd. 0, or -1 with
// errno set.
int link_unnamed(int out, int dir_fd, const char* name) {
  if (linkat(out, "", dir_fd, name, AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT && errno != EPERM && errno != EINVAL) return -1;
  char fd_path[40];
  snprintf(fd_path, sizeof fd_path, "/proc/self/fd/%d", out);
  return linkat(AT_FDCWD, fd_path, dir_fd, name, AT_SYMLINK_FOLLOW);
}

// Gives the complete unnamed file out its name target in dir_fd: linked under it when it
// is new; when it exists (or appeared meanwhile), linked under a fresh temporary name that
// is then renamed over it. 0, or -1 with errno set.
int name_unnamed(int out, int dir_fd, const char* target, bool exists) {
  if (!exists) {
    if (link_unnamed(out, dir_fd, target) == 0) return 0;
    if (errno != EEXIST) return -1;
  }
  sigset_t saved;
  signals_block_all(&saved);
  lock_temp(out);
  int linked = -1;
  for (unsigned n = 0; n < dosview::TEMP_NAMES_PER_PROCESS && linked != 0; ++n) {
    make_temp_name(n);
    linked = link_unnamed(out, dir_fd, temp_name);
    if (linked != 0 && errno != EEXIST) break;
  }
  int result = -1;
  int error = errno;
  if (linked == 0) {
    temp_dir_fd = dir_fd;
    temp_live = 1;
    result = rename_temp(dir_fd, target);
    error = errno;
  }
  signals_restore(&saved);
  errno = error;
  return result;
}

// Whether permission bits or times were set, or the target's file system has none of its
// own: one such (a FAT stick) refuses them, with whichever error number it uses to say it
// cannot (FAT through FUSE says ENOSYS), and that is no failure of the copy.
bool set_or_unsupported(int result) {
  return result == 0 || errno == EPERM || errno == EOPNOTSUPP || errno == ENOTSUP || errno == ENOSYS;
}

// The source and the target as resolved: two host paths each, kept off the stack.
dosview::Resolved source_resolved;
dosview::Resolved target_resolved;

// The file a copy reads: open, its status, and the host name it gives a copy into a folder.
struct Source {
  int fd;
  struct stat st;
  const char* host_name;
};

// Where a copy goes: its folder, open, and the host name in it; whether a file has that
// name now, and what that file takes on the drive (a link to a file takes nothing).
struct Target {
  int dir_fd;
  const char* name;
  bool exists;
  uint64_t replaced;
};

// Opens the source: the file treehaul handed for exactly the command's source path, else
// the path resolved. STATUS_OK, or the reason, already written; then nothing is open.
int open_source(const Command& command, const dosview::Handoff& handed, Source* source) {
  if (handed.source_dos != nullptr && strcmp(handed.source_dos, command.source) == 0) {
    // The file treehaul listed and opened: copied as it is, nothing resolved.
    int status = take_handed_source(command, handed, &source_resolved, &source->st);
    if (status != STATUS_OK) return status;
    source->fd = handed.source_fd;
    source->host_name = handed.host_name;
    return STATUS_OK;
  }
  dosview::resolve(command.source, &source_resolved);
  if (source_resolved.status != dosview::RESOLVE_OK) return fail_resolution(source_resolved, command.source);
  // Not blocking: a FIFO under a file's name must not hang the copy.
  source->fd = open(source_resolved.host_path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (source->fd < 0) return fail_open(errno, command.source);
  // Only a regular file of a disk is a file to copy: not a FIFO or a device, nor a file of a
  // kernel file system (a link to /proc/self/status names one), as treehaul's copies hold.
  if (fstat(source->fd, &source->st) != 0 || !S_ISREG(source->st.st_mode) || dosview::is_on_kernel_fs(source->fd)) {
    close(source->fd);
    return fail("File not found", command.source);
  }
  source->host_name = base_name(source_resolved.host_path);
  return STATUS_OK;
}

// Chooses the target's folder and name, and opens the folder. STATUS_OK, or the reason,
// already written; then nothing of the target is open.
int choose_target(const Command& command, const dosview::Handoff& handed, const Source& source, Target* target) {
  const char* dir = nullptr;  // the folder's host path, when it was not handed
  target->dir_fd = -1;
  const size_t last_start = dos_last_name_start(command.target);
  if (dos_same_ignoring_case(command.target + last_start, source_resolved.last)) {
    // The usual case: only the folder matters, never the new name in it (which would mean
    // listing a folder that grows with every copy).
    char folder[PATH_MAX];
    if (last_start >= sizeof folder) return fail("Path not found", command.target);
    memcpy(folder, command.target, last_start);
    folder[last_start] = '\0';
    if (handed.target_dos != nullptr && strcmp(handed.target_dos, folder) == 0) {
      int status = take_handed_target(command, handed, folder, &target_resolved);
      if (status != STATUS_OK) return status;
      target->dir_fd = handed.target_fd;
    } else {
      dosview::resolve(folder, &target_resolved);
      if (target_resolved.status != dosview::RESOLVE_OK || !is_directory(target_resolved.host_path)) {
        if (target_resolved.status == dosview::RESOLVE_OK || target_resolved.status == dosview::RESOLVE_NOT_FOUND)
          target_resolved.status = dosview::RESOLVE_PATH_NOT_FOUND;
        return fail_resolution(target_resolved, command.target);
      }
      dir = target_resolved.host_path;
    }
    target->name = source.host_name;
  } else {
    dosview::resolve(command.target, &target_resolved);
    if (target_resolved.status == dosview::RESOLVE_OK && is_directory(target_resolved.host_path)) {
      dir = target_resolved.host_path;
      target->name = source.host_name;
    } else if (target_resolved.status == dosview::RESOLVE_OK || target_resolved.status == dosview::RESOLVE_NOT_FOUND) {
      dir = target_resolved.host_parent;
      target->name =
          target_resolved.status == dosview::RESOLVE_OK ? base_name(target_resolved.host_path) : target_resolved.last;
    } else {
      return fail_resolution(target_resolved, command.target);
    }
  }
  if (dir != nullptr) target->dir_fd = open(dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (target->dir_fd < 0) return fail("Path not found", command.target);
  return STATUS_OK;
}

// Checks the file the copy would replace: not the source itself, and a file that may be
// written (a folder, a device or a write-protected file is not replaced). STATUS_OK, with
// what it takes noted, or the reason, already written.
int check_target(const Command& command, const Source& source, Target* target) {
  struct stat st;
  target->exists = fstatat(target->dir_fd, target->name, &st, 0) == 0;
  target->replaced = 0;
  if (!target->exists) return STATUS_OK;
  if (st.st_dev == source.st.st_dev && st.st_ino == source.st.st_ino) return fail("File cannot be copied onto itself");
  if (!S_ISREG(st.st_mode) || faccessat(target->dir_fd, target->name, W_OK, 0) != 0)
    return fail("Access denied", command.target);
  struct stat own;
  if (fstatat(target->dir_fd, target->name, &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(own.st_mode))
    target->replaced = static_cast<uint64_t>(own.st_size);
  return STATUS_OK;
}

// Checks that the copy fits the target drive: one with a capacity is full when the
// capacity is reached, as a diskette would be, and the file being replaced gives its room
// back. STATUS_OK, or the reason, already written.
int check_room(const Source& source, const Target& target) {
  if (!dosview::drive(target_resolved.drive).has_capacity) return STATUS_OK;
  uint64_t room = 0;
  if (dosview::free_bytes(target_resolved.drive, &room) != 0)
    return fail_drive("Not ready writing drive ", target_resolved.drive);
  room += target.replaced;
  if (static_cast<uint64_t>(source.st.st_size) > room) return fail("Insufficient disk space");
  return STATUS_OK;
}

// The permission bits a copy takes: the source's, without set-id and sticky bits.
mode_t copy_mode(const Source& source) { return source.st.st_mode & 0777; }

// Gives the named copy, still open as fd, the source's exact bits where the owner may not
// read it (the file had them with owner read added while it could be under a temporary name).
CopyResult set_exact_mode(int fd, const Source& source) {
  if ((copy_mode(source) & S_IRUSR) != 0) return {FAULT_NONE, 0};
  if (fd < 0 || !set_or_unsupported(fchmod(fd, copy_mode(source)))) return {FAULT_WRITE, fd < 0 ? EBADF : errno};
  return {FAULT_NONE, 0};
}

// Writes the source into a new file in the target's folder, unnamed where it can be (else
// *named), with the source's permission bits and times; *made gets its status. *out is the
// new file's descriptor, -1 when none could be made.
CopyResult write_copy(const Source& source, const Target& target, int* out, bool* named, struct stat* made) {
  *out = make_temp(target.dir_fd, named);
  if (*out < 0) return {FAULT_WRITE, errno};
  posix_fadvise(source.fd, 0, 0, POSIX_FADV_SEQUENTIAL);  // advice only: no result to act on
  CopyResult copied = copy_bytes(source.fd, *out, static_cast<uint64_t>(source.st.st_size));
  if (copied.fault != FAULT_NONE) return copied;
  if (fstat(*out, made) != 0) return {FAULT_WRITE, errno};
  const struct timespec times[2] = {source.st.st_atim, source.st.st_mtim};
  // Readable by its owner while it may be under a temporary name, so that a later sweep can
  // test its lock should the copy be killed there; the exact bits follow once it is named.
  if (!set_or_unsupported(fchmod(*out, copy_mode(source) | S_IRUSR)) || !set_or_unsupported(futimens(*out, times)))
    return {FAULT_WRITE, errno};
  return {FAULT_NONE, 0};
}

// Gives the complete file its name: an unnamed one through its descriptor out, still open;
// a named one renamed over the target once closed. Treehaul is told what the drive now
// holds before any signal can end the process, so its figure never misses a copy.
CopyResult name_copy(int out, bool named, const Target& target, const struct stat& made) {
  sigset_t saved;
  signals_block_all(&saved);
  const int result = named ? rename_temp(target.dir_fd, target.name)
                           : name_unnamed(out, target.dir_fd, target.name, target.exists);
  const int error = errno;
  if (result == 0) report_copy(target_resolved.drive, made, target.replaced);
  signals_restore(&saved);
  return result == 0 ? CopyResult{FAULT_NONE, 0} : CopyResult{FAULT_WRITE, error};
}

// Ends a copy, done or not: a temporary name still live is removed, and the source and the
// folder are closed. Nothing here can change the copy's outcome: a name that cannot be
// removed is locked to no process and goes with the next copy into that folder, and
// closing a file that was only read or a folder held by path reports nothing of use.
void end_copy(const Source& source, const Target& target) {
  remove_temp();
  close(source.fd);
  if (target.dir_fd >= 0) close(target.dir_fd);
}

}  // namespace

// Copies in steps: the source opened, the target chosen and checked, room on its drive
// made sure of, the data written into a file without a name, and the file named.
int run_copy(const Command& command, const dosview::Handoff& handed) {
  proc_fd_handed = handed.proc_fd;
  Source source;
  int status = open_source(command, handed, &source);
  if (status != STATUS_OK) return status;
  Target target;
  status = choose_target(command, handed, source, &target);
  if (status != STATUS_OK) {
    close(source.fd);
    return status;
  }
  // Leftovers of killed copies go (treehaul sweeps a folder once for all its copies).
  if (target.dir_fd != handed.target_fd || !handed.target_swept) dosview::remove_leftover_temps(target.dir_fd);
  status = check_target(command, source, &target);
  if (status == STATUS_OK) status = check_room(source, target);
  if (status != STATUS_OK) {
    end_copy(source, target);
    return status;
  }

  int out = -1;
  bool named = false;
  struct stat made;
  CopyResult copied = write_copy(source, target, &out, &named, &made);
  if (copied.fault == FAULT_NONE && !named) copied = name_copy(out, false, target, made);
  if (copied.fault == FAULT_NONE && !named) copied = set_exact_mode(out, source);
  // A named file's lock stays on a second descriptor until it is renamed, so that no sweep
  // takes it for a leftover between the close and the rename.
  const int lock_keeper = named && out >= 0 ? fcntl(out, F_DUPFD_CLOEXEC, 0) : -1;
  // A close that fails is reported, also after an unnamed file got its name (file systems
  // with unnamed files report nothing there).
  if (out >= 0 && close(out) != 0 && copied.fault == FAULT_NONE) copied = {FAULT_WRITE, errno};
  if (copied.fault == FAULT_NONE && named) copied = name_copy(-1, true, target, made);
  if (copied.fault == FAULT_NONE && named) copied = set_exact_mode(lock_keeper, source);
  if (lock_keeper >= 0) close(lock_keeper);  // its changes are reported already: nothing to report
  end_copy(source, target);
  if (copied.fault == FAULT_READ) return fail_drive("Read fault error reading drive ", source_resolved.drive);
  if (copied.fault == FAULT_WRITE) return fail_write(copied.error, command.target, target_resolved.drive);

  if (!command.to_nul) say(1, "        1 file(s) copied\n");
  return STATUS_OK;
}

}  // namespace interp
