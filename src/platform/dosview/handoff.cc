// handoff.cc - the record of one copy's hand-off, written by treehaul into a pipe and read
// by the interpreter.
//
// The record is a run of texts, each ended by a NUL (host names hold any byte but NUL and
// "/"): a head, then key and value pairs, then "end". It is far smaller than a pipe's
// buffer, so treehaul writes it whole and closes its end before the child starts; the child
// takes it only when it finds it so, whole and with no writer left, and reads it to the end
// without ever waiting.
#include "platform/dosview/handoff.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dosview/clib.h"
#include "platform/dosview/dostext.h"
#include "platform/dosview/drives.h"
#include "platform/dosview/resolve.h"
#include "platform/dosview/usedreport.h"

namespace dosview {
namespace {

const char HEAD[] = "treehaul-handoff";

// Two DOS paths, a host name, 26 used figures and a few numbers: always well below this.
constexpr size_t RECORD_MAX = 4096;
char record[RECORD_MAX];

// Appends text and its NUL to the record.
bool put(size_t* length, const char* text) {
  const size_t n = strlen(text);
  if (n >= RECORD_MAX - *length) return false;
  memcpy(record + *length, text, n + 1);
  *length += n + 1;
  return true;
}

bool put_number(size_t* length, const char* key, uint64_t value) {
  char digits[24];
  size_t n = 0;
  digits[0] = '\0';
  return dos_append_number(digits, sizeof digits, &n, value) && put(length, key) && put(length, digits);
}

bool read_number(const char* text, uint64_t limit, uint64_t* out) {
  const char* end = nullptr;
  return dos_read_number(text, &end, out) && *end == '\0' && *out <= limit;
}

// The events of the pipe fd now, without waiting: POLLIN while data waits, POLLHUP once no
// writer is left.
short pipe_events(int fd) {
  pollfd p = {fd, POLLIN, 0};
  int n;
  do n = poll(&p, 1, 0);
  while (n < 0 && errno == EINTR);
  return n == 1 ? p.revents : 0;
}

}  // namespace

bool format_handoff(const Handoff& h, const char** text, size_t* size) {
  size_t length = 0;
  bool fits = put(&length, HEAD);
  if (h.source_dos != nullptr) {
    fits = fits && put(&length, "source") && put(&length, h.source_dos) &&
           (h.source_fd >= 0   ? put_number(&length, "source-fd", static_cast<uint64_t>(h.source_fd))
            : h.source_status != RESOLVE_OK ? put_number(&length, "source-status", static_cast<uint64_t>(h.source_status))
                                   : put_number(&length, "source-error", static_cast<uint64_t>(h.source_error)));
    if (h.host_name != nullptr) fits = fits && put(&length, "name") && put(&length, h.host_name);
  }
  if (h.target_dos != nullptr)
    fits = fits && put(&length, "target") && put(&length, h.target_dos) &&
           (h.target_fd >= 0 ? put_number(&length, "target-fd", static_cast<uint64_t>(h.target_fd))
                             : put_number(&length, "target-status", static_cast<uint64_t>(h.target_status))) &&
           (!h.target_swept || put_number(&length, "target-swept", 1));
  if (h.proc_fd >= 0) fits = fits && put_number(&length, "proc-fd", h.proc_fd == 1 ? 1 : 0);
  for (int number = 1; number <= 26 && fits; ++number) {
    uint64_t bytes = 0;
    if (handed_figure(number, &bytes) != 0) continue;
    const char letter[2] = {dos_drive_letter(number), '\0'};
    fits = put(&length, "used") && put(&length, letter) && put_number(&length, "bytes", bytes);
  }
  const int report = used_report_fd();
  if (report >= 0) fits = fits && put_number(&length, "report", static_cast<uint64_t>(report));
  fits = fits && put(&length, "end");
  if (!fits) return false;
  *text = record;
  *size = length;
  return true;
}

bool receive_handoff(Handoff* h) {
  *h = Handoff{nullptr, -1, 0, 0, nullptr, nullptr, -1, 0, false, -1};
  const char* named = getenv(HANDOFF_VARIABLE);
  uint64_t fd = 0;
  struct stat st;
  // A record is complete once no writer is left on its pipe: a pipe that still has one (a
  // stale setting naming an open, silent standard input) is not read at all.
  if (named == nullptr || !read_number(named, INT_MAX, &fd) || fstat(static_cast<int>(fd), &st) != 0 ||
      !S_ISFIFO(st.st_mode))
    return false;
  short events = pipe_events(static_cast<int>(fd));
  if ((events & POLLHUP) == 0) return false;
  size_t length = 0;
  // Read only while data waits, so that no read waits for a writer (a named FIFO may get one).
  // No writer was left: a read that comes short has taken all the pipe holds.
  while ((events & POLLIN) != 0) {
    const size_t want = sizeof record - 1 - length;
    ssize_t n = read(static_cast<int>(fd), record + length, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    length += static_cast<size_t>(n);
    if (length == sizeof record - 1 || static_cast<size_t>(n) < want) break;
    events = pipe_events(static_cast<int>(fd));
  }
  close(static_cast<int>(fd));
  record[length] = '\0';
  // The texts of the record, one after the other; a record that does not end is not taken.
  if (length == 0 || record[length - 1] != '\0' || strcmp(record, HEAD) != 0) return false;
  Handoff got = *h;
  const char* p = record + sizeof HEAD;
  const char* end = record + length;
  auto next = [&](const char** text) {
    if (p >= end) return false;
    *text = p;
    p += strlen(p) + 1;
    return true;
  };
  bool handed[27] = {};
  uint64_t figures[27] = {};
  const char* key;
  const char* value;
  while (next(&key)) {
    if (strcmp(key, "end") == 0) {
      for (int number = 1; number <= 26; ++number)
        if (handed[number]) take_handed_figure(number, figures[number]);
      *h = got;
      return true;
    }
    if (!next(&value)) return false;
    uint64_t number = 0;
    if (strcmp(key, "source") == 0) {
      got.source_dos = value;
    } else if (strcmp(key, "name") == 0) {
      got.host_name = value;
    } else if (strcmp(key, "target") == 0) {
      got.target_dos = value;
    } else if (strcmp(key, "used") == 0) {
      const char* bytes_key;
      const char* bytes;
      const char letter = dos_upper(value[0]);
      if (!next(&bytes_key) || !next(&bytes) || strcmp(bytes_key, "bytes") != 0 || letter < 'A' || letter > 'Z' ||
          value[1] != '\0' || !read_number(bytes, UINT64_MAX, &number))
        return false;
      handed[letter - 'A' + 1] = true;
      figures[letter - 'A' + 1] = number;
    } else if (!read_number(value, INT_MAX, &number)) {
      return false;
    } else if (strcmp(key, "source-fd") == 0) {
      got.source_fd = static_cast<int>(number);
    } else if (strcmp(key, "source-status") == 0) {
      got.source_status = static_cast<int>(number);
    } else if (strcmp(key, "source-error") == 0) {
      got.source_error = static_cast<int>(number);
    } else if (strcmp(key, "target-fd") == 0) {
      got.target_fd = static_cast<int>(number);
    } else if (strcmp(key, "target-status") == 0) {
      got.target_status = static_cast<int>(number);
    } else if (strcmp(key, "target-swept") == 0) {
      got.target_swept = number == 1;
    } else if (strcmp(key, "proc-fd") == 0) {
      if (number > 1) return false;
      got.proc_fd = static_cast<int>(number);
    } else if (strcmp(key, "report") == 0) {
      take_report_channel(static_cast<int>(number));
    } else {
      return false;
    }
  }
  return false;
}

}  // namespace dosview
