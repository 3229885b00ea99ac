// dosform.cc - texts a DOS path can carry, and the DOS form of a folder named by host names.
//
// A user on Linux may name a destination the way the host shows it ("C:\home\me\My
// Backups"), which a DOS path cannot carry. This finds the folder anyway, component by
// component: a DOS name first, then the host name exactly, then the host name without
// regard to case; and gives the path of DOS names that reaches it.

#include <limits.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dosview/clib.h"
#include "platform/dosview/dircache.h"
#include "platform/dosview/dosnames.h"
#include "platform/dosview/dostext.h"
#include "platform/dosview/drives.h"
#include "platform/dosview/resolve.h"
#include "platform/os.h"

namespace {

// Splits a path into its components at "\" and "/", leaving out empty ones.
void split_components(std::string_view path, std::vector<std::string>* out) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '\\' || path[i] == '/') {
      if (i > start) out->emplace_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
}

}  // namespace

int os_is_dos_path_text(const char* text) {
  for (std::size_t i = 0; text[i] != '\0'; ++i) {
    char c = dos_upper(text[i]);
    bool fits = dosview::is_dos_char(static_cast<unsigned char>(c)) || c == '\\' || c == '/' ||
                c == '.' || (c == ':' && i == 1);
    if (!fits) return 0;
  }
  return 1;
}

int os_dos_form(const char* path, char* out, std::size_t size) {
  std::string_view rest = path;
  int number = dos_drive_of(path);
  if (number < 0) return -1;
  if (number > 0) rest.remove_prefix(2);
  number = dosview::drive_or_current(number);
  const dosview::Drive& drive = dosview::drive(number);
  if (!drive.mapped) return -1;

  std::vector<std::string> components;
  if (rest.empty() || (rest[0] != '\\' && rest[0] != '/')) {
    char current[PATH_MAX];
    if (dosview::current_dir(number, current, sizeof current) != 0) return -1;
    split_components(current, &components);
  }
  split_components(rest, &components);

  std::vector<std::string> hosts{drive.root};
  std::vector<std::string> names;
  for (const std::string& component : components) {
    if (component == ".") continue;
    if (component == "..") {
      if (names.empty()) return -1;
      names.pop_back();
      hosts.pop_back();
      continue;
    }
    const dosview::NameList* list = dosview::read_names(hosts.back().c_str());
    if (list == nullptr) return -1;
    std::size_t found = list->count;
    std::string wanted;
    for (char c : component) wanted.push_back(dos_upper(c));
    for (std::size_t i = 0; i < list->count && found == list->count; ++i) {
      if (wanted == list->dos[i].text) found = i;
    }
    for (std::size_t i = 0; i < list->count && found == list->count; ++i) {
      if (component == dosview::host_name_at(list, i)) found = i;
    }
    for (std::size_t i = 0; i < list->count && found == list->count; ++i) {
      if (dos_same_ignoring_case(component.c_str(), dosview::host_name_at(list, i))) found = i;
    }
    if (found == list->count) return -1;
    char host[PATH_MAX];
    if (!host_path_join(host, sizeof host, hosts.back().c_str(), dosview::host_name_at(list, found))) return -1;
    names.push_back(list->dos[found].text);
    struct stat st;
    if (stat(host, &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
    hosts.push_back(host);
  }

  std::string text(1, dos_drive_letter(number));
  text += ":\\";
  for (const std::string& name : names) text += name + "\\";
  if (text.size() + 1 > size) return -1;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return 0;
}
