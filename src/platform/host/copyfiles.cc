// copyfiles.cc - preparing a copy's hand-off: the COPY line split into its paths as the
// interpreter splits it, the source entry the listing showed and the target folder (the
// destination's, held for the run) opened, and the texts they stand for.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/dosview/copyline.h"
#include "platform/dosview/dircache.h"
#include "platform/dosview/dostext.h"
#include "platform/dosview/handoff.h"
#include "platform/dosview/mounts.h"
#include "platform/dosview/resolve.h"
#include "platform/dosview/tempname.h"
#include "platform/host/copyfiles.h"
#include "platform/host/destination.h"
#include "platform/host/listed.h"
#include "platform/os.h"

namespace {

// The paths of a COPY line into source and target (each of size bytes), read as the
// interpreter reads them (copyline.h), so that the files handed stand for exactly its words.
// false for any other command.
bool copy_words(const char* command, char* source, char* target, size_t size) {
  dosview::CopyLine line;
  return dosview::read_copy_line(command, &line) && dosview::copy_word(source, size, line.source, line.source_length) &&
         dosview::copy_word(target, size, line.target, line.target_length);
}

// Whether /proc/self/fd names this process's open files, as it will the interpreter's: the
// same for the whole run, so looked at once and handed to every copy (1 or 0).
int proc_fd_there() {
  static const int there = access("/proc/self/fd", X_OK) == 0 ? 1 : 0;
  return there;
}

}  // namespace

// Opens the source a listing showed under the command's source path (or, for a path no
// listing shows, the file it resolves to) and the folder of its target path (the held
// destination when it is the destination's text), into *files. false for a command that
// is not a copy.
bool host::open_copy_files(const char* command, CopyFiles* files) {
  char target[OS_COMMAND_MAX + 1];
  if (!copy_words(command, files->source, target, sizeof target)) return false;
  std::memcpy(files->target_dir, target, dos_last_name_start(target));
  files->target_dir[dos_last_name_start(target)] = '\0';
  dosview::Handoff& h = files->handoff;
  h = dosview::Handoff{files->source, -1, dosview::RESOLVE_OK, 0, files->host_name, files->target_dir, -1, 0, false,
                       proc_fd_there()};
  files->host_name[0] = '\0';

  const char* host = nullptr;
  static dosview::Resolved where;  // two host paths: kept off the stack
  uint64_t listed_dev = 0;
  const host::ListedStatus listed = host::open_listed(files->source, &h.source_fd, &host, &listed_dev);
  if (listed == host::LISTED_NONE) {
    dosview::resolve(files->source, &where);
    h.source_status = where.status;
    if (where.status == dosview::RESOLVE_OK) {
      h.source_fd = open(where.host_path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      const char* slash = std::strrchr(where.host_path, '/');
      host = slash != nullptr ? slash + 1 : where.host_path;
    }
  }
  // A listed file on its folder's device is on that folder's file system, which no listing
  // reads when it is a kernel's: only a file elsewhere needs the look at its file system.
  struct stat st;
  if (h.source_fd >= 0 &&
      (fstat(h.source_fd, &st) != 0 || !S_ISREG(st.st_mode) ||
       ((listed != host::LISTED_FOUND || static_cast<uint64_t>(st.st_dev) != listed_dev) &&
        dosview::is_on_kernel_fs(h.source_fd)))) {
    // No longer a regular file of the disk: a link followed, since it was listed, to a FIFO
    // or into a kernel file system (/proc/self/environ is a regular file there).
    close(h.source_fd);
    h.source_fd = -1;
    errno = ENOENT;
  }
  files->source_opened = h.source_fd >= 0;
  if (h.source_fd < 0) h.source_error = errno;
  else files->source_id = OsFileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  if (host != nullptr && std::strlen(host) < sizeof files->host_name)
    std::memcpy(files->host_name, host, std::strlen(host) + 1);
  else
    h.host_name = nullptr;

  // The destination's folder is the one held for the run; any other is resolved now.
  struct stat held;  // the held folder's, taken by destination_target for this copy
  files->target_held = host::destination_target(files->target_dir, &h.target_fd, &h.target_status, &held);
  if (!files->target_held) {
    dosview::resolve(files->target_dir, &where);
    h.target_status = where.status;
    if (where.status == dosview::RESOLVE_OK) {
      dosview::pin_target(where.host_path);
      h.target_fd = open(where.host_path, O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (h.target_fd < 0 && (h.target_status == dosview::RESOLVE_OK || h.target_status == dosview::RESOLVE_NOT_FOUND))
      h.target_status = dosview::RESOLVE_PATH_NOT_FOUND;
  }
  if (h.target_fd >= 0)
    h.target_swept = files->target_held ? dosview::sweep_target_folder(h.target_fd, held)
                                        : dosview::sweep_target_folder(h.target_fd);
  return true;
}

void host::close_copy_files(CopyFiles* files) {
  if (files->handoff.source_fd >= 0) close(files->handoff.source_fd);
  if (files->handoff.target_fd >= 0 && !files->target_held) close(files->handoff.target_fd);
}
