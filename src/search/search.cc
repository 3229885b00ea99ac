// search.cc - the tree walk of one mask.
//
// A level lists its own directory first: every file entry goes at once to consider_file,
// every subdirectory is only noted in the level's SubdirList. When the listing has ended,
// the noted subdirectories are searched one after the other, each completely, in listing
// order. So all files of a directory are settled before anything below it, and only one
// listing is open at any time. A queued path carries the name pattern, so each deeper level
// splits it again and finds the same pattern one directory further down.
//
// The working texts (the split, the pattern, the source directory) are needed only while a
// level lists its own directory, so one set serves every level. What a level keeps for
// itself is its FindRecord, its search specification and its SubdirList.

#include <cstdlib>
#include <cstring>

#include "platform/dosview/dostext.h"
#include "platform/os.h"
#include "run/report.h"
#include "search/search.h"

namespace {

// The longest directory part and the longest text a split reads: a queued path must fit
// both, or its search would work with a cut pattern.
constexpr std::size_t DIR_PART_MAX = sizeof(PathParts::dir) - 1;

PathParts parts;             // the split of the mask being listed
char name_pattern[13];       // name part and extension part, at most 12 characters
char source_dir[4 + 66];     // drive part and directory part, at most 68 characters


// Fills in the drive and directory the mask leaves out. false when the mask needs the
// current directory of a drive and that cannot be had (no such drive, or deeper than a
// DOS path holds): then nothing is searched, never the drive's root in its place.
bool apply_defaults() {
  if (parts.drive[0] == '\0') {
    parts.drive[0] = static_cast<char>('A' + os_current_drive());
    parts.drive[1] = ':';
    parts.drive[2] = dos_is_separator(parts.dir[0]) ? '\0' : '\\';
    parts.drive[3] = '\0';
  }
  if (parts.dir[0] == '\0') {
    std::size_t n = std::strlen(parts.drive);
    if (parts.drive[n - 1] != '\\') {
      parts.drive[n] = '\\';
      parts.drive[n + 1] = '\0';
    }
    char current[64];
    if (os_current_dir(dos_drive_of(parts.drive), current) != 0) return false;
    if (current[0] != '\0') {
      // 63 characters and a backslash always fit the 65 of a directory part.
      std::strcpy(parts.dir, current);
      std::strcat(parts.dir, "\\");
    }
  }
  return true;
}

// A mask the split would cut in its directory, or beyond the characters it reads, would be
// searched somewhere else than the user named. A cut name or extension is DOS's own
// truncation of a long name and is kept.
bool mask_fits_split(const char* mask) {
  while (*mask == ' ') ++mask;
  std::size_t length = std::strlen(mask);
  if (length > OS_SPLIT_MAX) return false;
  std::size_t start = dos_drive_part(mask);
  std::size_t last = 0;
  bool any = false;
  for (std::size_t i = start; i < length; ++i) {
    if (dos_is_separator(mask[i])) {
      last = i;
      any = true;
    }
  }
  return !any || last + 1 - start <= DIR_PART_MAX;
}

}  // namespace

bool append_subdir(SubdirList* list, const char* drive, const char* dir, const char* pattern,
                   const char* name) {
  auto* node = static_cast<SubdirNode*>(std::malloc(sizeof(SubdirNode)));
  if (node == nullptr) return false;
  std::size_t size = std::strlen(drive) + std::strlen(dir) + std::strlen(name) +
                     std::strlen(pattern) + 3;
  node->path = static_cast<char*>(std::malloc(size));
  if (node->path == nullptr) {
    std::free(node);
    return false;
  }
  // The size is counted from the pieces, so they always fit.
  node->path[0] = '\0';
  std::size_t length = 0;
  dos_append(node->path, size, &length, drive);
  dos_append(node->path, size, &length, dir);
  dos_append(node->path, size, &length, name);
  dos_append(node->path, size, &length, "\\");
  dos_append(node->path, size, &length, pattern);
  node->next = nullptr;
  if (list->head == nullptr) {
    list->head = node;
  } else {
    list->tail->next = node;
  }
  list->tail = node;
  return true;
}

void free_subdir_list(SubdirList* list) {
  SubdirNode* node = list->head;
  while (node != nullptr) {
    SubdirNode* next = node->next;
    std::free(node->path);
    std::free(node);
    node = next;
  }
  list->head = nullptr;
  list->tail = nullptr;
}

void search_tree(const char* mask) {
  if (!mask_fits_split(mask)) {
    os_report("Path too long, not searched: %s\n", mask);
    return;
  }
  os_split_path(mask, &parts);
  if (!apply_defaults()) return;

  // The split's pieces are at most 8 and 4 characters: they always fit.
  name_pattern[0] = '\0';
  std::size_t length = 0;
  dos_append(name_pattern, sizeof name_pattern, &length, parts.name);
  dos_append(name_pattern, sizeof name_pattern, &length, parts.ext);

  std::size_t spec_size = std::strlen(parts.drive) + std::strlen(parts.dir) + 4;
  char* spec = static_cast<char*>(std::malloc(spec_size));
  if (spec == nullptr) return;
  spec[0] = '\0';
  length = 0;
  dos_append(spec, spec_size, &length, parts.drive);
  dos_append(spec, spec_size, &length, parts.dir);
  dos_append(spec, spec_size, &length, "*.*");

  dos_upper_text(name_pattern);
  dos_upper_text(spec);
  dos_upper_text(parts.drive);
  dos_upper_text(parts.dir);
  source_dir[0] = '\0';
  length = 0;
  dos_append(source_dir, sizeof source_dir, &length, parts.drive);
  dos_append(source_dir, sizeof source_dir, &length, parts.dir);

  SubdirList subdirs = {nullptr, nullptr};
  FindRecord record;
  int found = os_find_first(spec, OS_ATTR_HIDDEN | OS_ATTR_SYSTEM | OS_ATTR_DIRECTORY, &record);
  if (found == -2) {
    os_report_unreadable(source_dir);
    listing_failed = 1;
  }
  while (found == 0) {
    if ((record.attributes & OS_ATTR_DIRECTORY) != 0) {
      if (record.name[0] != '.') {
        // The queued path must fit the split whole, or the deeper search would cut it.
        std::size_t name_len = std::strlen(record.name);
        std::size_t dir_len = std::strlen(parts.dir) + name_len + 1;
        std::size_t path_len = std::strlen(source_dir) + name_len + 1 + std::strlen(name_pattern);
        if (dir_len > DIR_PART_MAX || path_len > OS_SPLIT_MAX) {
          os_report("Path too long, not searched: %s%s\\\n", source_dir, record.name);
        } else {
          append_subdir(&subdirs, parts.drive, parts.dir, name_pattern, record.name);
        }
        run_totals.dirs_searched += 1;
      }
    } else {
      consider_file(source_dir, record.name, name_pattern);
    }
    found = os_find_next(&record);
  }

  for (SubdirNode* node = subdirs.head; node != nullptr; node = node->next) {
    search_tree(node->path);
  }
  free_subdir_list(&subdirs);
  std::free(spec);
}
