// conout.cc - standard output written at once on a terminal, buffered while redirected.
#include <cstring>
#include <string>

#include <unistd.h>

#include "platform/con.h"
#include "platform/dosview/clib.h"
#include "platform/host/conout.h"
#include "platform/os.h"

namespace host {

bool out_tty = false;

namespace {

// Output waiting while standard output is redirected.
constexpr std::size_t OUT_BUF_LIMIT = 4096;
std::string out_buf;

// The error of the first write to standard output that failed, 0 while none has.
int out_error = 0;

}  // namespace

void write_all(int fd, const char* text, std::size_t length) {
  int error = fd_write_all(fd, text, length, os_check_break);
  if (error != 0 && fd == STDOUT_FILENO && out_error == 0) out_error = error;
}

void write_out(const char* text, std::size_t length) {
  if (out_tty) {
    write_all(STDOUT_FILENO, text, length);
    return;
  }
  out_buf.append(text, length);
  if (out_buf.size() >= OUT_BUF_LIMIT) con_flush();
}

}  // namespace host

using host::out_buf;
using host::out_error;
using host::write_all;

bool con_output_is_terminal() { return host::out_tty; }

void con_flush() {
  if (out_buf.empty()) return;
  std::string text;
  text.swap(out_buf);
  write_all(STDOUT_FILENO, text.data(), text.size());
}

int con_end_status(int status) {
  con_flush();
  if (out_error == 0) return status;
  std::string message = "treehaul: write error on standard output: ";
  message += std::strerror(out_error);
  message += "\n";
  fd_write_all(STDERR_FILENO, message.data(), message.size());
  return status == 0 ? 1 : status;
}
