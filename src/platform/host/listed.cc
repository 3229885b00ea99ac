// listed.cc - the registry of listed entries: the open listings, newest first, the one
// recogniser of what a DOS path names among them, and the file in hand.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include "platform/dosview/clib.h"
#include "platform/dosview/dostext.h"
#include "platform/host/listed.h"
#include "platform/host/walk.h"
#include "platform/os.h"

namespace {

using host::FindState;
using host::Item;
using host::Level;
using host::Listed;
using host::level_count;
using host::levels;
using host::NO_HOST;
using host::names_dos_folder;
using host::reopen_level;


FindState* newest_open = nullptr;
uint64_t last_listing_id = 0;

FindState* open_listing(uint64_t id) {
  for (FindState* state = newest_open; state != nullptr; state = state->older)
    if (state->id == id) return state;
  return nullptr;
}

// The file entry of the listing state under the DOS name wanted (upper case), or null. The
// file being settled is the one the listing gave last, so that one is looked at first.
const Item* listed_file(const FindState* state, const char* wanted) {
  if (state->next > 0 && strcmp(state->items[state->next - 1].name, wanted) == 0)
    return &state->items[state->next - 1];
  for (size_t i = 0; i < state->count; ++i)
    if (strcmp(state->items[i].name, wanted) == 0) return &state->items[i];
  return nullptr;
}

// The file in hand: the entry recognised last, kept with the exact text it was recognised
// for, so that the size test, the copy and the copy's name take that entry again without a
// second search. Another text, or a listing that has ended, is recognised afresh.
struct InHand {
  uint64_t listing;  // 0: none
  size_t item;
  char text[OS_SPLIT_MAX + 16];
} in_hand = {0, 0, {}};

// The file an open listing shows under dos_path: its folder's descriptor (borrowed, reached
// again when it was let go), its host name and whether it was listed as a link; and, when
// asked for, the level of the walk that listed it.
host::ListedStatus find_listed(const char* dos_path, int* dir_fd, const char** host, bool* link,
                                  const Level** listed_in = nullptr) {
  Listed found;
  host::ListedStatus status = host::LISTED_NONE;
  const FindState* state = in_hand.listing != 0 && strcmp(in_hand.text, dos_path) == 0 ? open_listing(in_hand.listing)
                                                                                       : nullptr;
  if (state != nullptr && in_hand.item < state->count && state->level < level_count &&
      levels[state->level].serial == state->serial) {
    found.state = state;
    found.item = &state->items[in_hand.item];
    found.level = state->level;
    status = host::LISTED_FOUND;
  } else {
    status = recognise(dos_path, &found);
    in_hand.listing = 0;
    const size_t n = strlen(dos_path);
    if (status == host::LISTED_FOUND && n < sizeof in_hand.text) {
      memcpy(in_hand.text, dos_path, n + 1);
      in_hand.listing = found.state->id;
      in_hand.item = static_cast<size_t>(found.item - found.state->items);
    }
  }
  if (status != host::LISTED_FOUND) return status;
  *dir_fd = reopen_level(found.level);
  if (*dir_fd < 0) return host::LISTED_UNREACHABLE;
  *host = levels[found.level].file_names + found.item->host_at;
  *link = found.item->link;
  if (listed_in != nullptr) *listed_in = &levels[found.level];
  return host::LISTED_FOUND;
}

}  // namespace

// The one recogniser of listed entries, by the rule a listing names its folder with. A path
// that ends in a separator is a folder: the entry a level listed under its last name, in
// the level named by the text before it, while the walk has not gone into it. Any other is a
// file: the entry under its last name in the newest open listing of the folder before it.
// LISTED_FOUND; LISTED_NONE when no listing shows such an entry (the path is the user's
// to resolve); LISTED_UNREACHABLE (errno ESTALE) for a file a listing shows whose folder
// the walk no longer holds: it is never looked for again by its text.
host::ListedStatus host::recognise(const char* dos_path, Listed* out) {
  const size_t length = strlen(dos_path);
  if (length > 0 && dos_is_separator(dos_path[length - 1])) {
    // A folder: the text before its last name names the level that listed it.
    size_t start = length - 1;
    while (start > dos_drive_part(dos_path) && !dos_is_separator(dos_path[start - 1])) --start;
    const size_t name_length = length - 1 - start;
    if (length < 2 || name_length == 0 || name_length > 12 || dos_path[start] == '.') return host::LISTED_NONE;
    char wanted[13];
    for (size_t i = 0; i < name_length; ++i) wanted[i] = dos_upper(dos_path[start + i]);
    wanted[name_length] = '\0';
    for (size_t i = level_count; i-- > 0;) {
      Level* level = &levels[i];
      if (!names_dos_folder(level->dos_dir, level->dos_length, dos_path, start)) continue;
      out->subdir = host::unsearched_subdir(level, wanted, name_length);
      if (out->subdir == nullptr) return host::LISTED_NONE;
      out->level = i;
      return host::LISTED_FOUND;
    }
    return host::LISTED_NONE;
  }
  const size_t start = dos_last_name_start(dos_path);
  const size_t name_length = length - start;
  if (name_length == 0 || name_length > 12) return host::LISTED_NONE;
  char wanted[13];
  for (size_t i = 0; i <= name_length; ++i) wanted[i] = dos_upper(dos_path[start + i]);
  for (const FindState* state = newest_open; state != nullptr; state = state->older) {
    if (!names_dos_folder(state->dos_dir, state->dos_length, dos_path, start)) continue;
    const Item* found = listed_file(state, wanted);
    if (found == nullptr || (found->attributes & OS_ATTR_DIRECTORY) != 0) return host::LISTED_NONE;
    out->state = state;
    out->item = found;
    out->level = state->level;
    if (state->level >= level_count || levels[state->level].serial != state->serial || found->host_at == NO_HOST) {
      errno = ESTALE;
      return host::LISTED_UNREACHABLE;
    }
    return host::LISTED_FOUND;
  }
  return host::LISTED_NONE;
}

void host::add_listing(FindState* state) {
  state->id = ++last_listing_id;
  state->older = newest_open;
  if (newest_open != nullptr) newest_open->newer = state;
  newest_open = state;
}

void host::remove_listing(FindState* state) {
  if (state->newer != nullptr) state->newer->older = state->older;
  if (state->older != nullptr) state->older->newer = state->newer;
  if (newest_open == state) newest_open = state->older;
}

host::ListedStatus host::open_listed(const char* dos_path, int* fd, const char** host, uint64_t* folder_dev) {
  int dir_fd;
  bool link;
  const Level* level = nullptr;
  const ListedStatus status = find_listed(dos_path, &dir_fd, host, &link, &level);
  if (status != LISTED_FOUND) return status;
  *fd = openat(dir_fd, *host, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (link ? 0 : O_NOFOLLOW));
  if (folder_dev != nullptr) *folder_dev = level->stamp.dev;
  return status;
}

host::ListedStatus host::name_listed(const char* dos_path, const char** host) {
  int dir_fd;
  bool link;
  return find_listed(dos_path, &dir_fd, host, &link);
}

host::ListedStatus host::path_listed(const char* dos_path, char* out, size_t size) {
  int dir_fd;
  const char* host;
  bool link;
  const Level* level = nullptr;
  const ListedStatus status = find_listed(dos_path, &dir_fd, &host, &link, &level);
  if (status == LISTED_FOUND && !host_path_join(out, size, level->host_dir, host)) {
    errno = ENAMETOOLONG;
    return LISTED_UNREACHABLE;
  }
  return status;
}

host::ListedStatus host::stat_listed(const char* dos_path, struct stat* st, int* error) {
  int dir_fd;
  const char* host;
  bool link;
  const ListedStatus status = find_listed(dos_path, &dir_fd, &host, &link);
  if (status == LISTED_FOUND) *error = fstatat(dir_fd, host, st, link ? 0 : AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
  return status;
}
