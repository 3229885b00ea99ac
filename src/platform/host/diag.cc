// diag.cc - diagnostics on standard error.

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/con.h"
#include "platform/os.h"

// Formats a message and hands it to con_write_error in one piece, whatever its length; one that
// cannot be formatted is dropped.
void os_report(const char* format, ...) {
  char small[1024];
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length < 0) return;
  // Text stdio still holds for stderr must go out first to keep the order.
  std::fflush(stderr);
  if (static_cast<std::size_t>(length) < sizeof small) {
    con_write_error(small, static_cast<std::size_t>(length));
    return;
  }
  std::string big(static_cast<std::size_t>(length) + 1, '\0');
  // The first vsnprintf used up args, so the list is started again.
  va_start(args, format);
  std::vsnprintf(big.data(), big.size(), format, args);
  va_end(args);
  con_write_error(big.data(), static_cast<std::size_t>(length));
}

void os_report_unreadable(const char* dos_dir) { os_report("Unable to read directory %s\n", dos_dir); }
