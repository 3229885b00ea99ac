// keys.h - the DOS key codes that a terminal's bytes stand for: scan codes for Alt with a
// key and for the escape sequences of the cursor, editing and function keys. Pure: the
// console reads the bytes (and waits for them); these only name the key.
#pragma once

namespace host {

// The DOS scan code of Alt with a letter or digit (and - and =, as on the PC), which a
// terminal sends as ESC and the key; 0 for another key.
int key_alt_scan_code(unsigned char c);

// The scan code of the Linux console's F1 to F5, ESC [ [ and final A to E; 0 for another
// final.
int key_linux_function_scan_code(unsigned char final);

// The scan code of the sequence ESC [ (or ESC O) that ends in final, first_number its first
// parameter (-1 when it has none); 0 for a sequence that names no key we know.
int key_sequence_scan_code(unsigned char final, int first_number);

}  // namespace host
