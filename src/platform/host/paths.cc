// paths.cc - DOS path texts: the split into pieces and the full path.
//
// Both are text work. The full path takes the drive's current directory when the path is
// relative, and the current drive when it names none; it never looks at the disk.

#include <cstring>
#include <string>
#include <string_view>

#include "platform/dosview/dostext.h"
#include "platform/dosview/drives.h"
#include "platform/os.h"

namespace {

// Copies at most the piece's room into it; true when the whole text fitted.
template <std::size_t N>
bool put_piece(char (&piece)[N], std::string_view text) {
  std::size_t length = text.size() < N - 1 ? text.size() : N - 1;
  if (length > 0) std::memcpy(piece, text.data(), length);
  piece[length] = '\0';
  return length == text.size();
}

}  // namespace

int os_split_path(const char* path, PathParts* parts) {
  parts->drive[0] = '\0';
  parts->dir[0] = '\0';
  parts->name[0] = '\0';
  parts->ext[0] = '\0';
  while (*path == ' ') ++path;
  std::string_view text(path);
  bool whole = true;
  if (text.size() > OS_SPLIT_MAX) {
    text = text.substr(0, OS_SPLIT_MAX);
    whole = false;
  }

  // Only a letter names a drive: "1:X" is a name, not a drive that no number can designate.
  if (dos_drive_of(text.data()) > 0) {
    whole = put_piece(parts->drive, text.substr(0, 2)) && whole;
    text.remove_prefix(2);
  }

  std::size_t last_separator = std::string_view::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (dos_is_separator(text[i])) last_separator = i;
  }
  std::string_view dir;
  std::string_view last = text;
  if (last_separator != std::string_view::npos) {
    dir = text.substr(0, last_separator + 1);
    last = text.substr(last_separator + 1);
  }
  if (last == "." || last == "..") {
    // A directory, not a name: it belongs to the directory piece.
    dir = text;
    last = {};
  }
  whole = put_piece(parts->dir, dir) && whole;

  std::size_t stop = last.rfind('.');
  if (stop == std::string_view::npos) {
    whole = put_piece(parts->name, last) && whole;
  } else {
    whole = put_piece(parts->name, last.substr(0, stop)) && whole;
    whole = put_piece(parts->ext, last.substr(stop)) && whole;
  }
  return whole ? 0 : -1;
}

int os_drive_exists(int drive) {
  return dosview::drive(dosview::drive_or_current(drive)).mapped ? 1 : 0;
}

int os_full_path(char* out, const char* path, std::size_t size) {
  if (out == nullptr || path == nullptr || size == 0) return -1;
  std::string_view text(path);

  int drive = dos_drive_of(path);  // 1 for A:
  if (drive < 0) return -1;
  if (drive > 0) text.remove_prefix(2);
  drive = dosview::drive_or_current(drive);
  if (!dosview::drive(drive).mapped) return -1;

  // The components, from the root: the drive's current directory first for a relative path.
  std::string joined;
  if (text.empty() || !dos_is_separator(text[0])) {
    char current[64];
    if (os_current_dir(drive, current) != 0) return -1;
    joined = current;
    joined += '\\';
  }
  joined += text;

  std::string result(1, dos_drive_letter(drive));
  result += ":";
  std::size_t root_length = 2;
  std::size_t start = 0;
  while (start <= joined.size()) {
    std::size_t end = start;
    while (end < joined.size() && !dos_is_separator(joined[end])) ++end;
    std::string_view component(joined.data() + start, end - start);
    if (component == "..") {
      if (result.size() == root_length) return -1;  // past the root
      result.erase(result.rfind('\\'));
    } else if (!component.empty() && component != ".") {
      result += '\\';
      result += component;
    }
    start = end + 1;
  }
  if (result.size() == root_length) result += '\\';

  if (result.size() + 1 > size) return -1;
  std::memcpy(out, result.c_str(), result.size() + 1);
  return 0;
}
