// handoff_send.h - sending one copy's hand-off (handoff.h) to the bundled interpreter: the
// record in a new pipe, named by TREEHAUL_HANDOFF in the child's environment, and the
// descriptors the child keeps (platform-internal). Defined in handoff_send.cc.
#pragma once

#include <stddef.h>

#include "platform/dosview/handoff.h"

namespace host {

// Descriptors the child of one hand-off inherits: the record's, the two files' and the
// report channel's, those that are open.
struct HandoffFds {
  int fds[4];
  int count;
};

// Writes the record of h (and the known used figures) into a new pipe and fills env_entry
// (of size bytes) with "TREEHAUL_HANDOFF=<descriptor>". Every descriptor stays close-on-exec
// here; *inherit lists those the child must keep. false (nothing open) without descriptors
// or when the record does not fit.
bool send_handoff(const dosview::Handoff& h, char* env_entry, size_t size, HandoffFds* inherit);
// Once the child has ended: closes the record's descriptor.
void close_handoff(const HandoffFds& inherit);

}  // namespace host
