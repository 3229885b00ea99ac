// dosform.cc - texts a DOS path can carry, and the DOS form of a folder named by host names.
//
// A user on Linux may name a destination the way the host shows it ("C:\home\me\My
// Backups"), which a DOS path cannot carry. This finds the folder anyway, component by
// component: a DOS name first, then the host name exactly, then the host name without
// regard to case; and gives the path of DOS names that reaches it.

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dosview.h"
#include "platform/os.h"

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

std::string join_host(const std::string& dir, const std::string& name) {
  return dir.size() > 0 && dir.back() == '/' ? dir + name : dir + "/" + name;
}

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
    char c = upper(text[i]);
    bool fits = dosview::is_dos_char(static_cast<unsigned char>(c)) || c == '\\' || c == '/' ||
                c == '.' || (c == ':' && i == 1);
    if (!fits) return 0;
  }
  return 1;
}

int os_dos_form(const char* path, char* out, std::size_t size) {
  std::string_view rest = path;
  int number = dosview::current_drive();
  if (rest.size() >= 2 && rest[1] == ':') {
    char letter = upper(rest[0]);
    if (letter < 'A' || letter > 'Z') return -1;
    number = letter - 'A' + 1;
    rest.remove_prefix(2);
  }
  const dosview::Drive& drive = dosview::drive(number);
  if (!drive.mapped) return -1;

  std::vector<std::string> components;
  if (rest.empty() || (rest[0] != '\\' && rest[0] != '/')) {
    std::string current;
    if (dosview::current_dir(number, &current) != 0) return -1;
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
    std::vector<std::string> host_names;
    std::vector<std::string> dos_names;
    if (dosview::read_names(hosts.back(), &host_names, &dos_names) != 0) return -1;
    std::size_t found = host_names.size();
    std::string wanted;
    for (char c : component) wanted.push_back(upper(c));
    for (std::size_t i = 0; i < dos_names.size() && found == host_names.size(); ++i) {
      if (dos_names[i] == wanted) found = i;
    }
    for (std::size_t i = 0; i < host_names.size() && found == host_names.size(); ++i) {
      if (host_names[i] == component) found = i;
    }
    for (std::size_t i = 0; i < host_names.size() && found == host_names.size(); ++i) {
      if (same_ignoring_case(host_names[i], component)) found = i;
    }
    if (found == host_names.size()) return -1;
    std::string host = join_host(hosts.back(), host_names[found]);
    struct stat st;
    if (stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
    hosts.push_back(host);
    names.push_back(dos_names[found]);
  }

  std::string text(1, static_cast<char>('A' + number - 1));
  text += ":\\";
  for (const std::string& name : names) text += name + "\\";
  if (text.size() + 1 > size) return -1;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return 0;
}
