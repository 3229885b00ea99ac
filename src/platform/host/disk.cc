// disk.cc - the os_ calls on a drive's free space and disk changes (os_disk_free,
// os_disk_fits, os_use_destination, os_reset_disk): treehaul's side of capacity.cc, which
// keeps the figures and the arithmetic the interpreter shares.
#include <stdint.h>

#include "platform/dosview/capacity.h"
#include "platform/dosview/dircache.h"
#include "platform/dosview/drives.h"
#include "platform/dosview/heldfds.h"
#include "platform/dosview/tempname.h"
#include "platform/os.h"

int os_disk_free(int drive, DiskFree* record) {
  int number = dosview::drive_or_current(drive);
  uint64_t bytes, total;
  if (dosview::read_space(number, &bytes, &total) != 0) return -1;
  record->avail_clusters = bytes;
  record->total_clusters = total > bytes ? total : bytes;
  record->bytes_per_sector = 1;
  record->sectors_per_cluster = 1;
  return 0;
}

int os_disk_fits(int drive, uint64_t size) {
  return dosview::space_fits(dosview::drive_or_current(drive), size) ? 1 : 0;
}

void os_use_destination(int drive) { dosview::prepare_used(dosview::drive_or_current(drive)); }

void os_reset_disk(int drive) {
  const int number = dosview::drive_or_current(drive);
  // Kept descriptors would hold the disk the user is to take out; so would a count.
  dosview::drop_descriptors(number);
  dosview::forget_used(number);
  dosview::forget_swept_folder();  // another disk's folder may have the same device and inode
}
