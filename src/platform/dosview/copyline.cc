// copyline.cc - the COPY command line's grammar: its reading and its writing side by side,
// so that what is written always reads back as the same words.
#include "platform/dosview/copyline.h"

#include <string.h>

#include "platform/dosview/dostext.h"

namespace dosview {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Whether the n bytes at word are keyword (lower case) but for the case of a to z.
bool is_keyword(const char* word, size_t n, const char* keyword) {
  if (n != strlen(keyword)) return false;
  for (size_t i = 0; i < n; ++i)
    if (dos_lower(word[i]) != keyword[i]) return false;
  return true;
}

}  // namespace

bool read_copy_line(const char* text, CopyLine* line) {
  // At most five words are the grammar; a sixth refuses the line.
  const char* words[6];
  size_t lengths[6];
  size_t count = 0;
  const char* p = text;
  for (;;) {
    while (is_blank(*p)) ++p;
    if (*p == '\0') break;
    if (count == 6) return false;
    const char* start = p;
    while (*p != '\0' && !is_blank(*p)) ++p;
    words[count] = start;
    lengths[count++] = static_cast<size_t>(p - start);
  }
  if (count < 3 || count == 6 || !is_keyword(words[0], lengths[0], "copy")) return false;
  line->source = words[1];
  line->source_length = lengths[1];
  line->target = words[2];
  line->target_length = lengths[2];
  line->to_nul = count > 3;
  if (count == 3) return true;
  if (count == 4) return is_keyword(words[3], lengths[3], ">nul");
  return lengths[3] == 1 && words[3][0] == '>' && is_keyword(words[4], lengths[4], "nul");
}

bool is_copy_word(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  for (; *path != '\0'; ++path)
    if (is_blank(*path)) return false;
  return true;
}

bool write_copy_line(char* out, size_t size, const char* source, const char* target, bool to_nul) {
  if (size == 0) return false;
  out[0] = '\0';
  if (!is_copy_word(source) || !is_copy_word(target)) return false;
  size_t length = 0;
  if (dos_append(out, size, &length, "copy ") && dos_append(out, size, &length, source) &&
      dos_append(out, size, &length, " ") && dos_append(out, size, &length, target) &&
      (!to_nul || dos_append(out, size, &length, " > nul")))
    return true;
  out[0] = '\0';
  return false;
}

bool copy_word(char* out, size_t size, const char* word, size_t length) {
  if (size == 0) return false;
  out[0] = '\0';
  size_t at = 0;
  return dos_append_n(out, size, &at, word, length);
}

}  // namespace dosview
