// keys.cc - the DOS key codes of a terminal's key sequences.
#include "platform/host/keys.h"

namespace host {

// Both letter cases share one table indexed by alphabet position, because scan codes follow the
// keyboard's rows: 'w' and 'W' both read letters[22], 17.
int key_alt_scan_code(unsigned char c) {
  static const unsigned char letters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                            49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  if (c >= 'a' && c <= 'z') return letters[c - 'a'];
  if (c >= 'A' && c <= 'Z') return letters[c - 'A'];
  // '0' can't join this range: it precedes '1' in ASCII but follows '9' on the keyboard, so '9'
  // gives 128 and '0' 129.
  if (c >= '1' && c <= '9') return 120 + (c - '1');
  if (c == '0') return 129;
  if (c == '-') return 130;
  if (c == '=') return 131;
  return 0;
}

// 'C' gives 61 (F3) here but Right in key_sequence_scan_code, so the caller must tell the prefixes
// apart first.
int key_linux_function_scan_code(unsigned char final) { return (final >= 'A' && final <= 'E') ? 59 + (final - 'A') : 0; }

// Only a final '~' consults first_number; ESC [ 1 ; 5 A still gives 72, plain Up.
int key_sequence_scan_code(unsigned char final, int first_number) {
  switch (final) {
    case 'A': return 72;  // Up
    case 'B': return 80;  // Down
    case 'C': return 77;  // Right
    case 'D': return 75;  // Left
    case 'H': return 71;  // Home
    case 'F': return 79;  // End
    case 'P': return 59;  // F1
    case 'Q': return 60;
    case 'R': return 61;
    case 'S': return 62;  // F4
    case 'Z': return 15;  // Shift-Tab
    case '~':
      switch (first_number) {
        case 1: case 7: return 71;  // Home
        case 2: return 82;          // Ins
        case 3: return 83;          // Del
        case 4: case 8: return 79;  // End
        case 5: return 73;          // PgUp
        case 6: return 81;          // PgDn
        case 11: case 12: case 13: case 14: case 15: return 59 + (first_number - 11);
        // The terminal's numbering skips 16, so F6 needs its own base: 17 gives 64, 21 gives 68.
        case 17: case 18: case 19: case 20: case 21: return 64 + (first_number - 17);
        case 23: return 133;  // F11
        case 24: return 134;  // F12
        default: return 0;
      }
    default:
      return 0;
  }
}

}  // namespace host
