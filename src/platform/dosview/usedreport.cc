// usedreport.cc - the used figures' exchange with the interpreter: treehaul's side hands
// them over and reads the report back; the interpreter's side takes them and writes it.
#include "platform/dosview/capacity.h"
#include "platform/dosview/usedreport.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dosview/clib.h"
#include "platform/dosview/dostext.h"
#include "platform/dosview/drives.h"

namespace dosview {
namespace {

bool figures_handed = false;
int report_read_fd = -1;    // the channel of the command now handed figures
int report_write_fd = -1;   // in the interpreter: the end handed to it

void close_report() {
  if (report_read_fd >= 0) close(report_read_fd);
  if (report_write_fd >= 0) close(report_write_fd);
  report_read_fd = report_write_fd = -1;
}

// A channel for the interpreter's report; both ends close-on-exec (the child keeps the one
// it writes to).
void open_report() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  report_read_fd = ends[0];
  report_write_fd = ends[1];
}

// Takes one report line, "L WRITTEN REPLACED\n", into the known figure of drive L.
bool apply_report(const char* text) {
  char letter = dos_upper(text[0]);
  if (letter < 'A' || letter > 'Z' || text[1] != ' ') return false;
  const char* p = text + 2;
  uint64_t written = 0, replaced = 0;
  if (!dos_read_number(p, &p, &written) || *p++ != ' ' || !dos_read_number(p, &p, &replaced) || strcmp(p, "\n") != 0)
    return false;
  change_used_figure(letter - 'A' + 1, written, replaced);
  return true;
}

}  // namespace

void hand_used_figures() {
  close_report();
  figures_handed = false;
  for (int number = 1; number <= 26; ++number) figures_handed = check_used_figure(number) || figures_handed;
  if (figures_handed) open_report();
}

int handed_figure(int number, uint64_t* bytes) {
  return figures_handed && known_used_figure(number, bytes) ? 0 : -1;
}

int used_report_fd() { return figures_handed ? report_write_fd : -1; }

void read_used_report(bool succeeded) {
  if (!figures_handed) return;
  figures_handed = false;
  char text[96];
  ssize_t n = -1;
  if (report_read_fd >= 0) {
    do n = read(report_read_fd, text, sizeof text - 1);
    while (n < 0 && errno == EINTR);
  }
  close_report();
  bool reported = false;
  if (n > 0) {
    text[n] = '\0';
    reported = apply_report(text);
  }
  if (!reported && succeeded) forget_used(-1);
}

void take_handed_figure(int number, uint64_t bytes) { know_used_figure(number, bytes); }

void take_report_channel(int fd) {
  struct stat channel;
  if (fstat(fd, &channel) == 0 && S_ISFIFO(channel.st_mode)) report_write_fd = fd;
}

void report_used_change(int number, uint64_t dir_dev, uint64_t written, uint64_t replaced) {
  struct stat root;
  if (report_write_fd < 0 || stat(drive(number).root, &root) != 0) return;
  if (static_cast<uint64_t>(root.st_dev) != dir_dev) written = replaced = 0;  // not counted under the root
  char line[64];
  size_t length = 0;
  line[0] = '\0';
  const char head[3] = {dos_drive_letter(number), ' ', '\0'};
  if (dos_append(line, sizeof line, &length, head) && dos_append_number(line, sizeof line, &length, written) &&
      dos_append(line, sizeof line, &length, " ") && dos_append_number(line, sizeof line, &length, replaced) &&
      dos_append(line, sizeof line, &length, "\n")) {
    fd_write_all(report_write_fd, line, length);
  }
}

}  // namespace dosview
