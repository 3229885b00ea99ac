// Fuzz target for the DOS path texts. The input, up to its first zero byte, is a path.
// The split must give NUL-terminated pieces within their sizes, a drive that is empty or a
// letter and a colon, and an extension that is empty or begins with a full stop. The full
// path is formed into buffers of several sizes: what it gives fits, is root-based on a
// drive, holds no "." or ".." component, is the same in every buffer it fits, and a buffer
// too small for it never succeeds.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_scratch.h"
#include "platform/dosview/drives.h"
#include "platform/os.h"

namespace {

void check(bool ok) {
  if (!ok) abort();
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

template <std::size_t N>
std::size_t checked_length(const char (&piece)[N]) {
  const void* nul = std::memchr(piece, '\0', N);
  check(nul != nullptr);
  return static_cast<std::size_t>(static_cast<const char*>(nul) - piece);
}

void check_split(const char* path) {
  PathParts parts;
  std::memset(&parts, 0x55, sizeof parts);  // no NUL left over from before
  int result = os_split_path(path, &parts);
  check(result == 0 || result == -1);
  std::size_t drive = checked_length(parts.drive);
  checked_length(parts.dir);
  std::size_t name = checked_length(parts.name);
  std::size_t ext = checked_length(parts.ext);
  check(drive == 0 || (drive == 2 && is_letter(parts.drive[0]) && parts.drive[1] == ':'));
  check(ext == 0 || parts.ext[0] == '.');
  check(std::memchr(parts.name, '.', name) == nullptr || ext > 0);
  // Nothing is cut: the pieces are the path, from its first non-blank, read to 80.
  if (result == 0) {
    while (*path == ' ') ++path;
    std::string joined = std::string(parts.drive) + parts.dir + parts.name + parts.ext;
    check(joined == std::string_view(path).substr(0, OS_SPLIT_MAX));
    check(std::strlen(path) <= OS_SPLIT_MAX);
  }
}

void check_full_result(const char* out, std::size_t size) {
  std::size_t length = strnlen(out, size);
  check(length < size);
  std::string_view text(out, length);
  check(length >= 3 && text[0] >= 'A' && text[0] <= 'Z' && text[1] == ':' && text[2] == '\\');
  check(text.find('/') == std::string_view::npos);
  if (length == 3) return;  // the root
  // Components after the root: none empty, none "." or "..".
  std::string_view rest = text.substr(3);
  while (true) {
    std::size_t end = rest.find('\\');
    std::string_view component = rest.substr(0, end);
    check(!component.empty() && component != "." && component != "..");
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
}

void check_full(const char* path, std::size_t path_length) {
  // Room for any result: the drive, its current directory (at the root here) and the path.
  const std::size_t room = path_length + 80;
  std::string wide(room, '\x55');
  int wide_result = os_full_path(wide.data(), path, room);
  check(wide_result == 0 || wide_result == -1);
  std::string full;
  if (wide_result == 0) {
    check_full_result(wide.data(), room);
    full = wide.c_str();
    // The full path of a full path is itself.
    std::string again(room, '\x55');
    check(os_full_path(again.data(), full.c_str(), room) == 0);
    check(full == again.c_str());
  }

  const std::size_t exact = full.size() + 1;
  const std::size_t sizes[] = {0, 1, 2, 3, 4, exact > 1 ? exact - 1 : 0, exact, exact + 1, 67, 88};
  for (std::size_t size : sizes) {
    std::string buffer(size + 1, '\x55');  // one byte more, to see a write past the size
    int result = os_full_path(buffer.data(), path, size);
    check(result == 0 || result == -1);
    if (wide_result != 0 || size < exact) {
      check(result == -1);
    } else {
      check(result == 0);
      check_full_result(buffer.data(), size);
      check(full == buffer.c_str());
    }
    check(buffer[size] == '\x55');
  }
  check(os_full_path(nullptr, path, 0) == -1);
}

std::string scratch_folder;

void remove_scratch_folder() { rmdir(scratch_folder.c_str()); }

}  // namespace

// Drives A: and C: both name one empty scratch folder; no other drive is mapped. The
// working directory lies outside it, so A: is the current drive, at its root.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scratch_folder = make_scratch_folder("th-paths-fuzz");
  atexit(remove_scratch_folder);
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string var = std::string("TREEHAUL_DRIVE_") + letter;
    unsetenv(var.c_str());
    unsetenv((var + "_SIZE").c_str());
  }
  setenv("TREEHAUL_DRIVE_C", scratch_folder.c_str(), 1);
  setenv("TREEHAUL_DRIVE_A", scratch_folder.c_str(), 1);
  dosview::DriveError error;
  if (dosview::load_drives(&error) != 0) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path(reinterpret_cast<const char*>(data), size);
  path.resize(strnlen(path.c_str(), size));
  check_split(path.c_str());
  check_full(path.c_str(), path.size());
  return 0;
}
