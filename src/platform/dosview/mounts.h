// mounts.h - the kernel's pseudo file systems (proc, sysfs and the like), which a search
// must not walk, and the mount table that says where they are mounted.
//
// One table knows each kernel file system by its type name (as the mount table writes it)
// and by its statfs magic. The mount table is read once and read again only when the
// kernel reports a change.
#pragma once

#include <stdint.h>

namespace dosview {

// Whether a statfs type is a kernel file system's.
bool is_kernel_fs_magic(unsigned long magic);
// Whether the open file or folder fd lies on a kernel file system; true when its file system
// cannot be told.
bool is_on_kernel_fs(int fd);
// Whether a mount-table type name (length bytes) is a kernel file system's.
bool is_kernel_fs_name(const char* name, unsigned long length);

// Whether a subdirectory of the directory (dev, ino) may be the mount point of a kernel
// file system: true for the few directories holding one, and for any directory when the
// mount table cannot be read.
bool may_hold_kernel_mounts(uint64_t dev, uint64_t ino);
// Whether the mount table changed since the last call (it is read again then).
bool mounts_changed();
// Whether the current mount table is known (read without failure).
bool mounts_known();

// Calls take(context, relative) for every mount point strictly below the host folder root
// (an absolute path without links, "/" included), relative being its path from root
// ("a/b"), as the mount table names it: nothing is looked at, so a mount that does not
// answer is not touched. false when the table cannot be read.
bool mount_points_below(const char* root, void (*take)(void* context, const char* relative), void* context);

}  // namespace dosview
