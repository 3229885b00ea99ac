// diag.cc - diagnostics on standard error.

#include <cstdarg>
#include <cstdio>

#include "platform/con.h"
#include "platform/os.h"

void os_report(const char* format, ...) {
  // Redirected output may still wait in con.cc's buffer; writing it first keeps it ahead of the
  // report.
  con_flush();
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fflush(stderr);
}
