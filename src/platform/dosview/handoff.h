// handoff.h - what treehaul hands the bundled interpreter for one copy: the files
// themselves, as open descriptors, with the DOS texts they stand for.
//
// For "copy SOURCE TARGET" treehaul opens the source entry its listing showed and the
// target's folder, and the child inherits these descriptors and the read end of a pipe
// named by TREEHAUL_HANDOFF=<descriptor>. The pipe holds one record: the DOS texts the
// descriptors stand for, the host name the copy takes in the target folder, the used
// figures of the capacity drives and the channel for the copy's report. The interpreter
// copies through the descriptors, resolving nothing, when its command's paths are exactly
// the texts handed. A descriptor names only what its holder already holds, so nothing in
// the environment can point a copy at another file. treehaul also says when it has swept
// the target folder of leftover temporary files (tempname.h), so the copy need not, and
// whether /proc/self/fd is there, found once for the run. Without the variable (a COMSPEC of
// the user's, the interpreter run on its own) nothing is handed.
// Defined in handoff.cc: the record's format on both sides; the pipe and the descriptors
// treehaul hands are host/handoff_send.h's.
#pragma once

#include <stddef.h>

namespace dosview {

// The name of the variable that names the record's descriptor.
inline constexpr const char HANDOFF_VARIABLE[] = "TREEHAUL_HANDOFF";

// One copy's hand-off. A text that is null was not handed.
struct Handoff {
  const char* source_dos;  // the source path as the command writes it
  int source_fd;           // the source file, open for reading; -1: source_status or source_error
  int source_status;       // the ResolveStatus of a source that did not resolve, or RESOLVE_OK
  int source_error;        // with RESOLVE_OK: errno of the open that failed
  const char* host_name;   // the name the copy takes in the target folder
  const char* target_dos;  // the target folder as the command writes it (up to its last separator)
  int target_fd;           // the target folder; -1: target_status
  int target_status;       // the ResolveStatus of the folder that could not be had
  bool target_swept;       // treehaul removed the folder's leftover temporary files
  int proc_fd;             // /proc/self/fd names the process's open files (the same for the
                           // whole run): 1 it does, 0 it does not, -1 not handed (look)
};

// For treehaul: the record of h (and the known used figures, and the report channel) as the
// interpreter reads it: *text (this module's buffer, valid until the next call) of *size
// bytes. false when the record does not fit. host/handoff_send.cc sends it.
bool format_handoff(const Handoff& h, const char** text, size_t* size);

// For the interpreter: the record treehaul handed, when TREEHAUL_HANDOFF names a pipe that
// holds one, complete (no writer left on the pipe) and waiting as it starts; never waits
// for one. The used figures and the report channel go to the drive map. false: nothing was
// handed (*h all null, -1).
bool receive_handoff(Handoff* h);

}  // namespace dosview
