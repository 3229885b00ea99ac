// Fuzz target for the DOS names of host entries and their resolution back. The input gives
// one to four host names (the pieces between zero bytes, "/" dropped, "." and ".." and
// repeats left out), which are made as empty files in a fresh folder SUB of drive X:. Then
// every name must be a valid DOS name, unique in the folder, the same whether it is asked
// for one entry or for the whole folder, given by the claim order to the host name that
// owns it, whole in its UTF-8 sequences, and X:\SUB\ with it must resolve to the same file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dos_model.h"
#include "fuzz_scratch.h"
#include "platform/dosview/dircache.h"
#include "platform/dosview/dosnames.h"
#include "platform/dosview/drives.h"
#include "platform/dosview/resolve.h"

namespace {

void check(bool ok) {
  if (!ok) abort();
}

constexpr std::size_t MAX_NAMES = 4;
constexpr std::size_t MAX_NAME_BYTES = 255;

std::string scratch_folder;  // the root of drive X:
std::string sub_folder;      // X:\SUB, emptied before every input
std::vector<std::string> made;

void remove_scratch() {
  for (const std::string& name : made) unlink((sub_folder + "/" + name).c_str());
  rmdir(sub_folder.c_str());
  rmdir(scratch_folder.c_str());
}

// Strict UTF-8: no stray continuation, no overlong form, no surrogate, nothing past U+10FFFF.
bool is_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t length;
    std::uint32_t code;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      code = c & 0x07;
    } else {
      return false;
    }
    if (i + length > s.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      code = (code << 6) | (d & 0x3F);
    }
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += length;
  }
  return true;
}


}  // namespace

// Drive X: names a scratch folder on a memory file system when there is one.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scratch_folder = make_scratch_folder("th-dosname-fuzz");
  sub_folder = scratch_folder + "/SUB";
  if (mkdir(sub_folder.c_str(), 0700) != 0) abort();
  atexit(remove_scratch);
  setenv("TREEHAUL_DRIVE_X", scratch_folder.c_str(), 1);
  unsetenv("TREEHAUL_DRIVE_X_SIZE");
  dosview::DriveError error;
  if (dosview::load_drives(&error) != 0) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const std::string& name : made) unlink((sub_folder + "/" + name).c_str());
  made.clear();
  dosview::forget_names();

  const char* bytes = reinterpret_cast<const char*>(data);
  std::string piece;
  for (std::size_t i = 0; i <= size && made.size() < MAX_NAMES; ++i) {
    if (i < size && bytes[i] != '\0') {
      if (bytes[i] != '/' && piece.size() < MAX_NAME_BYTES) piece += bytes[i];
      continue;
    }
    bool fresh = !piece.empty() && piece != "." && piece != ".." &&
                 std::find(made.begin(), made.end(), piece) == made.end();
    if (fresh) {
      int fd = open((sub_folder + "/" + piece).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      check(fd >= 0);
      close(fd);
      made.push_back(piece);
    }
    piece.clear();
  }
  if (made.empty()) return 0;

  dosview::NameList list{};
  dosview::NameScratch scratch{};
  for (const std::string& h : made) check(dosview::add_host_name(&list, h.data(), h.size()) == 0);
  check(dosview::name_entries(&list, &scratch) == 0);
  std::vector<std::string> dos;
  for (std::size_t i = 0; i < made.size(); ++i) dos.push_back(list.dos[i].text);
  dosview::free_names(&list);
  dosview::free_scratch(&scratch);
  std::set<std::string> seen;
  for (std::size_t i = 0; i < made.size(); ++i) {
    const std::string& host = made[i];
    const std::string& name = dos[i];
    check(dosview::is_dos_name(name.c_str()));
    check(seen.insert(name).second);
    if (is_utf8(host)) check(is_utf8(name));

    // A valid 8.3 text is the name of its best claimant: exact text, all lower case, then
    // the smallest host name. Every other entry has an alias.
    std::string up = upper_ascii(host);
    bool wins = dosview::is_dos_name(up.data(), up.size());
    for (const std::string& other : made) {
      if (!wins) break;
      if (&other == &host || upper_ascii(other) != up) continue;
      int a = claim_rank(host), b = claim_rank(other);
      if (b < a || (b == a && other < host)) wins = false;
    }
    if (wins) {
      check(name == up);
    } else {
      check(name != up && name.find('~') != std::string::npos);
    }

    // Asked for one entry, the name is the same as from the whole folder.
    char single[13];
    check(dosview::dos_name_of(sub_folder.c_str(), host.c_str(), single) == 0);
    check(single == name);
    check(static_cast<int>(dosview::claim_rank(host.c_str())) ==
          (dosview::is_dos_name(up.data(), up.size()) ? claim_rank(host) : 3));

    static dosview::Resolved r;
    dosview::resolve(("X:\\SUB\\" + name).c_str(), &r);
    check(r.status == dosview::RESOLVE_OK);
    check(r.host_path == sub_folder + "/" + host);
    check(r.host_parent == sub_folder);
  }
  return 0;
}
