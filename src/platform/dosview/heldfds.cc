// heldfds.cc - the descriptors held for kept directories, the oldest first, and the other
// holders' descriptors let go with them.
#include "platform/dosview/heldfds.h"

#include <stddef.h>
#include <string.h>
#include <unistd.h>

#include "platform/dosview/mounts.h"

namespace dosview {
namespace {

// The slots that hold a descriptor, the oldest first. A slot without one is checked by
// its path.
constexpr size_t HELD_FDS_MAX = 8;
struct Held {
  uint32_t slot;
  int fd;
  int drive;  // the drive of the listing that read it
};
Held held[HELD_FDS_MAX];
size_t held_count = 0;

// What lets the other holders' descriptors go: the directory search's, the destination's.
constexpr int OTHER_HOLDERS_MAX = 4;
void (*drop_other[OTHER_HOLDERS_MAX])(int) = {};

void release_at(size_t j) {
  close(held[j].fd);
  memmove(held + j, held + j + 1, (held_count - j - 1) * sizeof held[0]);
  --held_count;
}

void release_held_fds(int drive) {
  for (size_t j = held_count; j-- > 0;)
    if (drive < 0 || held[j].drive == drive) release_at(j);
}

}  // namespace

void hold_slot_fd(uint32_t slot, int fd, int drive) {
  if (held_count == HELD_FDS_MAX) release_at(0);
  held[held_count++] = Held{slot, fd, drive};
}

int slot_fd(uint32_t slot) {
  for (size_t j = 0; j < held_count; ++j)
    if (held[j].slot == slot) return held[j].fd;
  return -1;
}

void release_slot_fd(uint32_t slot) {
  for (size_t j = 0; j < held_count; ++j)
    if (held[j].slot == slot) {
      release_at(j);
      return;
    }
}

void drop_descriptors(int drive) {
  release_held_fds(drive);
  for (auto drop : drop_other)
    if (drop != nullptr) drop(drive);
}

void add_other_descriptors(void (*drop)(int drive)) {
  for (auto& slot : drop_other) {
    if (slot == drop) return;
    if (slot == nullptr) {
      slot = drop;
      return;
    }
  }
}

void check_mounts() {
  // What a path names may have changed; the walk's own descriptors hold the folders it
  // listed whatever is mounted, and stay.
  if (mounts_changed()) release_held_fds(-1);
}

}  // namespace dosview
