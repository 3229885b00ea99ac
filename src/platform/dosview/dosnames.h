// dosnames.h - the 8.3 names of the entries of one host directory, from their host names
// alone. No I/O: the caller reads the directory and owns every buffer, so two processes that
// read the same directory always see the same names.
//
// A host name that, a to z upper-cased, is a valid DOS name claims that name; when several
// claim one, the exact text wins, then the all-lower-case one, then the smallest host name.
// Every other entry gets an alias (basis of up to 6 bytes, "~", the smallest free number,
// up to 3 bytes of extension), numbered in host-name byte order; an alias never splits a
// UTF-8 sequence.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/dosview/keytable.h"

namespace dosview {

// Whether c may stand in a DOS name: A-Z, 0-9, ! # $ % & ' ( ) - @ ^ _ ` { } ~ and 0x80-0xFF.
bool is_dos_char(unsigned char c);

// Whether the length bytes at text are a DOS name: upper case, 1 to 8 DOS characters,
// optionally a full stop and 1 to 3 more.
bool is_dos_name(const char* text, size_t length);
inline bool is_dos_name(const char* text) {
  size_t n = 0;
  while (text[n] != '\0') ++n;
  return is_dos_name(text, n);
}

// How strongly a host name claims the DOS name its upper-cased text is; lower wins.
enum ClaimRank : uint8_t {
  CLAIM_EXACT = 0,  // already the DOS name's text
  CLAIM_LOWER = 1,  // all lower case
  CLAIM_MIXED = 2,  // any other mix of cases
  CLAIM_NONE = 3,   // no valid DOS name, or lost its claim: gets an alias
};
// The claim of one host name: CLAIM_NONE when upper-cased it is no DOS name.
ClaimRank claim_rank(const char* host);

// A DOS name padded with NULs: compared as two big-endian words it sorts as its text.
struct DosName {
  char text[16];
};

// The sort key of a DOS name (keytable.h).
DosKey dos_key(const DosName& name);

// The names of one directory: host names back to back, each ended by a NUL, in buffers that
// grow with malloc/realloc and are kept from use to use. Zero-initialise before first use.
struct NameList {
  char* text;         // host names, each followed by a NUL
  size_t text_size;   // bytes used in text
  size_t text_cap;    // bytes allocated
  uint32_t* at;       // where each host name starts in text
  DosName* dos;       // after name_entries: the DOS name of each
  uint32_t* by_dos;   // after name_entries: indices in DOS-name order
  size_t count;       // host names in the list
  size_t cap;         // entries allocated in at, dos and by_dos
};

// Empties the list, keeping its buffers.
void clear_names(NameList* list);
// Frees the list's buffers; the list is empty afterwards.
void free_names(NameList* list);
// Exchanges two lists' contents and buffers.
void swap_names(NameList* a, NameList* b);
// Adds one host name of length bytes (not "." or ".."). -1 without memory, or when the
// list would pass what its 32-bit offsets hold; the list is unchanged then.
int add_host_name(NameList* list, const char* name, size_t length);
inline const char* host_name_at(const NameList* list, size_t i) { return list->text + list->at[i]; }
// The length of host name i: the names lie back to back in text, each followed by a NUL.
inline size_t host_size_at(const NameList* list, size_t i) {
  const size_t end = i + 1 < list->count ? list->at[i + 1] : list->text_size;
  return end - list->at[i] - 1;
}

// Working tables of name_entries, owned by the caller and kept from call to call so that
// naming allocates nothing once the largest directory was seen. Zero-initialise.
struct NameScratch {
  uint32_t* claims;
  uint32_t* rest;
  uint32_t* merge;  // room for merging index runs
  DosKey* keys;
  uint8_t* ranks;
  size_t cap;
  DosKey* table_keys;  // two open-addressing tables: names taken, next alias number
  uint32_t* table_values;
  size_t table_cap;
  uint32_t* host_slots;  // host names of the kept list, for name_entries_keeping
  size_t host_cap;
};
void free_scratch(NameScratch* scratch);

// Gives every host name of the list its DOS name and fills by_dos. -1 without memory.
int name_entries(NameList* list, NameScratch* scratch);

// As name_entries for a directory some of whose entries were seen before, under the names
// in kept (or null): a host name kept holds keeps its DOS name; every other one takes its
// valid 8.3 name only when no kept name has it (claims settled as in name_entries), else
// an alias with the smallest number free. -1 without memory.
int name_entries_keeping(NameList* list, const NameList* kept, NameScratch* scratch);

// Adds one host name with the DOS name it was seen under (dos, at most 12 bytes), keeping
// by_dos in order: for short lists of names found one by one. -1 as add_host_name.
int add_named(NameList* list, const char* host, size_t length, const char* dos);

// Where the DOS name wanted (at most 12 bytes, upper case) stands in a named list: its
// index, or -1 when no entry has it.
long find_dos_name(const NameList* list, const char* wanted, size_t length);

}  // namespace dosview
