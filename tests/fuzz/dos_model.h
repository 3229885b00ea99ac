// dos_model.h - the naming rules the DOS-name fuzz targets check against, written out the
// plain way so that they do not lean on the code under test.
#pragma once

#include <string>
#include <string_view>

// The text with a to z raised to A to Z, nothing else changed.
inline std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The claim rank of a host name on its upper-case text: exact text (0), all lower case (1),
// any other mix (2).
inline int claim_rank(const std::string& host) {
  bool lower = false, upper = false;
  for (char c : host) {
    if (c >= 'a' && c <= 'z') lower = true;
    if (c >= 'A' && c <= 'Z') upper = true;
  }
  return !lower ? 0 : !upper ? 1 : 2;
}
