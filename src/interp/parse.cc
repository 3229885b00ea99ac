// parse.cc - the command tail as the interpreter takes it: the COPY line's grammar (shared
// with treehaul, copyline.h), its words ended in place so that the rest of the interpreter
// works with plain texts.
//
// Apart from main.cc so that the grammar can be exercised on its own.
#include "interp/interp.h"
#include "platform/dosview/copyline.h"

namespace interp {

bool parse_command(char* text, Command* out) {
  dosview::CopyLine line;
  if (!dosview::read_copy_line(text, &line)) return false;
  // The words lie inside text, each followed by a blank, a tab or the end: ending them
  // there changes no other word.
  char* source = text + (line.source - text);
  char* target = text + (line.target - text);
  source[line.source_length] = '\0';
  target[line.target_length] = '\0';
  out->source = source;
  out->target = target;
  out->to_nul = line.to_nul;
  return true;
}

}  // namespace interp
