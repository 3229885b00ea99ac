// keytable.h - C library only. DOS keys (a DOS name packed as two words, dosnames.h's
// dos_key), and a small open-addressing table of them with a number each, in memory the
// caller owns: the naming's tables of the names taken and of each alias basis's next free
// number.
//
// The table has mask + 1 slots, a power of two at least twice the keys it will hold; a
// value of 0 marks an empty slot, so a key's number is never 0. No key is ever removed.
// All inline here: no .cc file.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace dosview {

// The sort key of a DOS name: hi and lo compare as the text does, whatever the host's byte order.
struct DosKey {
  uint64_t hi, lo;
};
inline bool key_less(const DosKey& a, const DosKey& b) { return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo; }
inline bool key_equal(const DosKey& a, const DosKey& b) { return a.hi == b.hi && a.lo == b.lo; }

struct KeyTable {
  DosKey* keys;
  uint32_t* values;
  size_t mask;
};

// Inline: naming a large directory probes the tables once or twice per entry.

// The slots a table for n keys gets: a power of two, at least 16 and at least 2 * n.
inline size_t key_table_size(size_t n) {
  size_t size = 16;
  while (size < n * 2) size <<= 1;
  return size;
}

// The slot of key: the one holding it, or the empty one where it belongs.
inline size_t key_table_slot(const KeyTable& t, const DosKey& key) {
  // Short names leave the low bytes of their key zero: the product's high half is folded in,
  // so that every byte of the key reaches the slot's bits.
  const uint64_t h = (key.hi ^ (key.lo * 0xc2b2ae3d27d4eb4full)) * 0x9e3779b97f4a7c15ull;
  size_t i = static_cast<size_t>(h ^ (h >> 32));
  for (;; ++i) {
    i &= t.mask;
    if (t.values[i] == 0 || key_equal(t.keys[i], key)) return i;
  }
}

// Whether the table holds key.
inline bool key_table_has(const KeyTable& t, const DosKey& key) { return t.values[key_table_slot(t, key)] != 0; }

// Puts key in the table with the number 1.
inline void key_table_add(KeyTable* t, const DosKey& key) {
  const size_t slot = key_table_slot(*t, key);
  t->keys[slot] = key;
  t->values[slot] = 1;
}

}  // namespace dosview
