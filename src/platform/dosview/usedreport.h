// usedreport.h - the used figures of the capacity drives passed between treehaul and the
// interpreter it starts: treehaul hands each interpreter the figures it keeps, in the
// hand-off record, with a pipe the interpreter writes one line into when its copy is in
// place, "L WRITTEN REPLACED" (the drive letter and two byte counts); treehaul reads it once
// the command has ended, so its figures stay true without a walk.
#pragma once

#include <stdint.h>

namespace dosview {

// Before a command starts: the known figures are checked against the drives' roots (another
// disk forgets them) and, when one is known, a channel for the interpreter's report is made.
void hand_used_figures();
// The figure handed for drive number into *bytes: 0, or -1 when none is known.
int handed_figure(int number, uint64_t* bytes);
// The channel's end the interpreter writes its report into (close-on-exec here), or -1.
int used_report_fd();
// After the command has ended (succeeded: exit status 0): a report adds the bytes the copy
// wrote to its drive's figure and takes back those of the file it replaced. A command that
// succeeded without a report (not the bundled interpreter) may have written anything, so
// every known figure is forgotten; a failed one changed nothing.
void read_used_report(bool succeeded);

// In the interpreter: a figure treehaul handed becomes its known one for that drive, so it
// walks no drive; and the channel its report goes into.
void take_handed_figure(int number, uint64_t bytes);
void take_report_channel(int fd);
// In the interpreter, once a copy into a folder on device dir_dev of drive number is in
// place: reports the bytes it wrote and those of the file it replaced, when a channel was
// handed over. A folder on another file system than the root's changes nothing.
void report_used_change(int number, uint64_t dir_dev, uint64_t written, uint64_t replaced);

}  // namespace dosview
