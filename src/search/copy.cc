// copy.cc - the copy command: one COPY command line per selected file, run by the command
// interpreter, which moves the data.
//
// The source and target paths are at most COPY_PATH_MAX characters and the command line at
// most COPY_COMMAND_MAX; the interpreter service runs at most OS_COMMAND_MAX of them. A text
// that does not fit is refused whole, never cut: the path is named as the interpreter
// names a path it cannot use, and the copy counts as failed. So is a path that would not
// read back from the line as one word (a blank in it).
#include <cstring>

#include "platform/dosview/copyline.h"
#include "platform/dosview/dostext.h"
#include "platform/os.h"
#include "search/search.h"

namespace {

bool present(const char* piece) { return piece != nullptr && piece[0] != 0; }

// "Path too long - PATH", PATH joined from dir and name as the copy command joins it.
void report_too_long(const char* dir, const char* name) {
  char path[COPY_COMMAND_MAX + 1];
  if (compose_path(path, sizeof path, nullptr, dir, name, nullptr) == 0) {
    os_report("Path too long - %s\n", path);
  } else {
    os_report("Path too long - %s%s\n", dir, name);
  }
}

}  // namespace

int compose_path(char* out, std::size_t out_size, const char* drive, const char* dir,
                 const char* name, const char* ext) {
  if (out_size == 0) return -1;
  out[0] = 0;
  std::size_t length = 0;
  bool fits = true;
  if (present(drive)) {
    fits = dos_append(out, out_size, &length, drive);
    if (fits && out[length - 1] != ':') fits = dos_append(out, out_size, &length, ":");
  }
  if (fits && present(dir)) {
    fits = dos_append(out, out_size, &length, dir);
    if (fits) {
      for (std::size_t i = 0; i < length; ++i)
        if (out[i] == '/') out[i] = '\\';
      fits = dos_join(out, out_size, &length, "", '\\');
    }
  }
  if (fits && present(name)) {
    fits = dos_append(out, out_size, &length, name);
    if (fits && present(ext)) {
      if (ext[0] != '.') fits = dos_append(out, out_size, &length, ".");
      if (fits) fits = dos_append(out, out_size, &length, ext);
    }
  }
  if (!fits) {
    out[0] = 0;
    return -1;
  }
  return 0;
}

int compose_copy_command(char* out, const char* source_dir, const char* name, const char* dest) {
  out[0] = 0;
  char source[COPY_PATH_MAX + 1];
  char target[COPY_PATH_MAX + 1];
  if (compose_path(source, sizeof source, nullptr, source_dir, name, nullptr) != 0) return -1;
  if (compose_path(target, sizeof target, nullptr, dest, name, nullptr) != 0) return -1;
  // The line's grammar is the interpreter's too: it reads back as these two paths.
  return dosview::write_copy_line(out, COPY_COMMAND_MAX + 1, source, target, true) ? 0 : -1;
}

int run_copy_command(const char* source_dir, const char* name, const char* dest) {
  char command[COPY_COMMAND_MAX + 1];
  // The interpreter service takes fewer characters than the buffer holds: a longer
  // command is never started, and the copy has failed. A source path that does not fit
  // is named; for anything else the target, the part the user can shorten.
  if (compose_copy_command(command, source_dir, name, dest) != 0 ||
      std::strlen(command) > OS_COMMAND_MAX) {
    char source[COPY_PATH_MAX + 1];
    char target[COPY_PATH_MAX + 1];
    if (compose_path(source, sizeof source, nullptr, source_dir, name, nullptr) != 0) {
      report_too_long(source_dir, name);
    } else if (!dosview::is_copy_word(source)) {
      os_report("Invalid path or file name - %s\n", source);
    } else if (compose_path(target, sizeof target, nullptr, dest, name, nullptr) == 0 &&
               !dosview::is_copy_word(target)) {
      os_report("Invalid path or file name - %s\n", target);
    } else {
      report_too_long(dest, name);
    }
    return -1;
  }
  return os_run_command(command) == 0 ? 0 : -1;
}
