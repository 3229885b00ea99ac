// handoff_send.cc - the hand-off's pipe: the record handoff.cc formats, written whole into
// a pipe before the child starts, so the interpreter never waits to read it.
#include "platform/host/handoff_send.h"

#include <fcntl.h>
#include <stdint.h>
#include <unistd.h>

#include "platform/dosview/clib.h"
#include "platform/dosview/dostext.h"
#include "platform/dosview/usedreport.h"

namespace host {

bool send_handoff(const dosview::Handoff& h, char* env_entry, size_t size, HandoffFds* inherit) {
  inherit->count = 0;
  const char* record = nullptr;
  size_t length = 0;
  if (!dosview::format_handoff(h, &record, &length)) return false;
  const int report = dosview::used_report_fd();

  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  // At most a few kilobytes, less than a pipe holds: written whole before anyone reads.
  const bool written = fd_write_all(ends[1], record, length) == 0;
  close(ends[1]);
  size_t entry_length = 0;
  if (!written || size == 0) {
    close(ends[0]);
    return false;
  }
  env_entry[0] = '\0';
  if (!dos_append(env_entry, size, &entry_length, dosview::HANDOFF_VARIABLE) ||
      !dos_append(env_entry, size, &entry_length, "=") ||
      !dos_append_number(env_entry, size, &entry_length, static_cast<uint64_t>(ends[0]))) {
    close(ends[0]);
    return false;
  }
  inherit->fds[inherit->count++] = ends[0];
  if (h.source_dos != nullptr && h.source_fd >= 0) inherit->fds[inherit->count++] = h.source_fd;
  if (h.target_dos != nullptr && h.target_fd >= 0) inherit->fds[inherit->count++] = h.target_fd;
  if (report >= 0) inherit->fds[inherit->count++] = report;
  return true;
}

void close_handoff(const HandoffFds& inherit) {
  if (inherit.count > 0) close(inherit.fds[0]);
}

}  // namespace host
