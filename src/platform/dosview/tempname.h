// tempname.h - the names of the copy's temporary files, and the test that tells a leftover
// (its copy's process is gone) from a temporary still in use and from every other file.
//
// A copy writes under ".treehaul-PID-N.tmp" (PID its process, N from 0 to 99) only where it
// cannot write an unnamed file, or in the instant between naming a finished unnamed copy
// and renaming it over an existing target; while that name exists, its process holds an
// exclusive flock on the file. A process that is killed meanwhile leaves the name behind:
// listings leave such a leftover out, and the next copy into its folder removes it.
#pragma once

#include <stddef.h>
#include <sys/stat.h>

namespace dosview {

// Room for any temporary name, its NUL included.
constexpr size_t TEMP_NAME_MAX = 64;
// How many temporary names one process tries.
constexpr unsigned TEMP_NAMES_PER_PROCESS = 100;

// Writes ".treehaul-PID-N.tmp" into out.
void temp_name(char out[TEMP_NAME_MAX], long pid, unsigned n);

// Whether name is exactly of that form (digits without leading zeros, PID from 1 to the
// kernel's largest, N below TEMP_NAMES_PER_PROCESS); its PID into *pid.
bool is_temp_name(const char* name, long* pid);

// Whether the entry name of the folder dir_fd is a leftover: of the form, a regular file of
// one link owned by this user, no running process has its PID (a zombie, ended but not
// reaped, counts as none: it holds no file), and no process holds its lock (a PID reused by
// another process keeps the file, the safe way; a copy whose PID means nothing here, in
// another PID namespace or on another machine, still holds the lock).
// Where locks cannot be tested, nothing is a leftover; a copy keeps its temporary readable
// by its owner, so one the owner cannot open is held by none.
bool is_leftover_temp(int dir_fd, const char* name);

// Removes the leftovers from the folder dir_fd (any descriptor of it, O_PATH included).
void remove_leftover_temps(int dir_fd);

// For treehaul, before a copy into the folder dir_fd: removes its leftovers unless it is
// the folder swept last and no copy was killed since, so that a run reads its destination
// once. Whether the folder is swept.
bool sweep_target_folder(int dir_fd);
// The same with the folder's fstat st already taken for this copy.
bool sweep_target_folder(int dir_fd, const struct stat& st);
// For treehaul: a copy was killed, and may have left a temporary name in its folder.
void forget_swept_folder();

}  // namespace dosview
