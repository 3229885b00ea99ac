// dosnames.cc - the DOS names of one directory's host names.
//
// Valid 8.3 names are settled first: each claimant's upper-cased text becomes a padded key,
// the claims are sorted by key, rank and host name, and the first of each key keeps it.
// The rest get aliases in host-name byte order; a table of the names taken and one of the
// next free number of each alias basis make each alias one or two probes. Entries end in
// DOS-name order without a second sort when no alias was needed.
#include "platform/dosview/dosnames.h"

#include <stdlib.h>
#include <string.h>

#include "platform/dosview/clib.h"
#include "platform/dosview/dostext.h"
#include "platform/dosview/keytable.h"

namespace dosview {
namespace {

struct CharTable {
  bool allowed[256];
};

constexpr CharTable make_dos_chars() {
  CharTable t{};
  for (int c = 0x80; c < 256; ++c) t.allowed[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) t.allowed[c] = true;
  for (int c = '0'; c <= '9'; ++c) t.allowed[c] = true;
  for (const char* p = "!#$%&'()-@^_`{}~"; *p != '\0'; ++p) t.allowed[static_cast<unsigned char>(*p)] = true;
  return t;
}

constexpr CharTable DOS_CHARS = make_dos_chars();

// What a byte of a host name is to its claim: a lower-case letter, an upper-case letter, the
// full stop, or a byte no DOS name holds; DOS characters other than letters are none of these.
enum : uint8_t { CHAR_LOWER = 1, CHAR_UPPER = 2, CHAR_DOT = 4, CHAR_BAD = 8 };
struct ClassTable {
  uint8_t of[256];
};

constexpr ClassTable make_classes() {
  ClassTable t{};
  for (int c = 0; c < 256; ++c) {
    if (dos_upper(static_cast<char>(c)) != static_cast<char>(c))
      t.of[c] = CHAR_LOWER;
    else if (dos_lower(static_cast<char>(c)) != static_cast<char>(c))
      t.of[c] = CHAR_UPPER;
    else if (c == '.')
      t.of[c] = CHAR_DOT;
    else if (!DOS_CHARS.allowed[c])
      t.of[c] = CHAR_BAD;
  }
  return t;
}

constexpr ClassTable CLASSES = make_classes();

// The DOS character each byte of a host name gives an alias: lower case raised, 0 for a
// blank or a full stop (dropped), '_' for anything else DOS cannot hold.
struct AliasTable {
  char of[256];
};

constexpr AliasTable make_alias_chars() {
  AliasTable t{};
  for (int c = 0; c < 256; ++c) {
    const char up = dos_upper(static_cast<char>(c));
    t.of[c] = c == ' ' || c == '.' ? 0 : DOS_CHARS.allowed[static_cast<unsigned char>(up)] ? up : '_';
  }
  return t;
}

constexpr AliasTable ALIAS_CHARS = make_alias_chars();

// Up to max bytes of an alias part from host bytes [from, to): blanks and full stops
// dropped, then cut before a UTF-8 sequence that would not fit whole.
size_t alias_part(const char* host, size_t from, size_t to, size_t max, char* out) {
  char buffer[8];
  size_t n = 0;
  for (size_t i = from; i < to && n <= max; ++i) {
    const char c = ALIAS_CHARS.of[static_cast<unsigned char>(host[i])];
    if (c != 0) buffer[n++] = c;
  }
  size_t kept = dos_cut_utf8(buffer, n, max);
  memcpy(out, buffer, kept);
  return kept;
}

// The basis of an alias: blanks and leading full stops dropped, up to 6 bytes of the part
// before the last full stop and up to 3 of the part after it.
void alias_basis(const char* host, size_t size, char base[6], size_t* base_size, char ext[3],
                 size_t* ext_size) {
  size_t start = 0;
  while (start < size && (host[start] == ' ' || host[start] == '.')) ++start;
  const char* last_dot = static_cast<const char*>(memrchr(host, '.', size));
  size_t dot = last_dot == nullptr ? size : static_cast<size_t>(last_dot - host);
  if (dot < start) dot = size;
  *base_size = alias_part(host, start, dot, 6, base);
  *ext_size = dot < size ? alias_part(host, dot + 1, size, 3, ext) : 0;
}

int digits(unsigned n) {
  int d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

void set_name(DosName* d, const char* text, size_t length) {
  memset(d->text, 0, sizeof d->text);
  memcpy(d->text, text, length < 12 ? length : 12);
}

// Sets up the two tables (names taken, next alias number) in the scratch.
bool tables_init(NameScratch* s, size_t taken_n, size_t basis_n, KeyTable* taken, KeyTable* next_number) {
  size_t a = key_table_size(taken_n), b = key_table_size(basis_n);
  if (a + b > s->table_cap) {
    size_t cap = grown_capacity(s->table_cap, a + b);
    if (!resize_array(&s->table_keys, cap) || !resize_array(&s->table_values, cap)) return false;
    s->table_cap = cap;
  }
  memset(s->table_values, 0, (a + b) * sizeof *s->table_values);
  *taken = KeyTable{s->table_keys, s->table_values, a - 1};
  *next_number = KeyTable{s->table_keys + a, s->table_values + a, b - 1};
  return true;
}

bool scratch_reserve(NameScratch* s, size_t n) {
  if (n <= s->cap) return true;
  size_t cap = grown_capacity(s->cap, n);
  if (!resize_array(&s->claims, cap) || !resize_array(&s->rest, cap) || !resize_array(&s->merge, cap) ||
      !resize_array(&s->keys, cap) || !resize_array(&s->ranks, cap))
    return false;
  s->cap = cap;
  return true;
}

// Writes basis, "~", number and extension into alias.
void make_alias(DosName* alias, const char* base, size_t base_size, const char* ext, size_t ext_size,
                unsigned number) {
  memset(alias->text, 0, sizeof alias->text);
  int room = 7 - digits(number);
  size_t kept_base = dos_cut_utf8(base, base_size, room > 0 ? static_cast<size_t>(room) : 0);
  char* out = alias->text;
  memcpy(out, base, kept_base);
  out += kept_base;
  *out++ = '~';
  char number_text[10];
  int length = 0;
  for (unsigned rest_of = number; rest_of != 0; rest_of /= 10) number_text[length++] = static_cast<char>('0' + rest_of % 10);
  while (length > 0 && out < alias->text + 15) *out++ = number_text[--length];
  if (ext_size != 0) {
    *out++ = '.';
    memcpy(out, ext, ext_size);
  }
}

// The claim of host (size bytes), with its upper-cased text in up (zeros after) when it has
// one. Longer than 12 bytes it has none; else one pass raises its letters and gathers the
// classes of its bytes, and the full stop's place settles the 8.3 form.
ClaimRank upper_claim(const char* host, size_t size, char up[16]) {
  if (size > 12 || size == 0) return CLAIM_NONE;
  memset(up, 0, 16);
  uint8_t seen = 0;
  size_t dots = 0, dot = size;
  for (size_t n = 0; n < size; ++n) {
    const unsigned char c = static_cast<unsigned char>(host[n]);
    const uint8_t cls = CLASSES.of[c];
    seen |= cls;
    up[n] = dos_upper(static_cast<char>(c));
    if ((cls & CHAR_DOT) != 0) {
      ++dots;
      dot = n;
    }
  }
  const size_t ext_size = dots == 1 ? size - dot - 1 : 0;
  if ((seen & CHAR_BAD) != 0 || dots > 1 || dot == 0 || dot > 8 || (dots == 1 && (ext_size == 0 || ext_size > 3)))
    return CLAIM_NONE;
  const bool had_lower = (seen & CHAR_LOWER) != 0, had_upper = (seen & CHAR_UPPER) != 0;
  return !had_lower ? CLAIM_EXACT : !had_upper ? CLAIM_LOWER : CLAIM_MIXED;
}

}  // namespace

bool is_dos_char(unsigned char c) { return DOS_CHARS.allowed[c]; }

bool is_dos_name(const char* text, size_t length) {
  const void* found = memchr(text, '.', length);
  size_t dot = found == nullptr ? length : static_cast<size_t>(static_cast<const char*>(found) - text);
  size_t ext = found == nullptr ? 0 : length - dot - 1;
  if (dot == 0 || dot > 8) return false;
  if (found != nullptr && (ext == 0 || ext > 3)) return false;
  for (size_t i = 0; i < length; ++i)
    if (i != dot && !is_dos_char(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

ClaimRank claim_rank(const char* host) {
  char up[16];
  return upper_claim(host, strlen(host), up);
}

DosKey dos_key(const DosName& name) {
  // The text read as two big-endian words, so the order is the text's on any host.
  uint64_t hi, lo;
  memcpy(&hi, name.text, 8);
  memcpy(&lo, name.text + 8, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  hi = __builtin_bswap64(hi);
  lo = __builtin_bswap64(lo);
#elif __BYTE_ORDER__ != __ORDER_BIG_ENDIAN__
#error "DOS-name keys are built for little- or big-endian hosts only"
#endif
  return DosKey{hi, lo};
}

void clear_names(NameList* list) {
  list->text_size = 0;
  list->count = 0;
}

void free_names(NameList* list) {
  free(list->text);
  free(list->at);
  free(list->dos);
  free(list->by_dos);
  *list = NameList{};
}

void swap_names(NameList* a, NameList* b) {
  NameList t = *a;
  *a = *b;
  *b = t;
}

int add_host_name(NameList* list, const char* name, size_t length) {
  if (list->text_size > UINT32_MAX || length > UINT32_MAX - list->text_size - 1) return -1;
  size_t need = list->text_size + length + 1;
  if (need > list->text_cap) {
    size_t cap = grown_capacity(list->text_cap, need, 1024);
    if (!resize_array(&list->text, cap)) return -1;
    list->text_cap = cap;
  }
  if (list->count == list->cap) {
    size_t cap = grown_capacity(list->cap, list->count + 1);
    if (!resize_array(&list->at, cap) || !resize_array(&list->dos, cap) || !resize_array(&list->by_dos, cap)) return -1;
    list->cap = cap;
  }
  list->at[list->count++] = static_cast<uint32_t>(list->text_size);
  memcpy(list->text + list->text_size, name, length);
  list->text[list->text_size + length] = '\0';
  list->text_size = need;
  return 0;
}

void free_scratch(NameScratch* s) {
  free(s->claims);
  free(s->rest);
  free(s->merge);
  free(s->keys);
  free(s->ranks);
  free(s->table_keys);
  free(s->table_values);
  free(s->host_slots);
  *s = NameScratch{};
}

namespace {

uint64_t host_hash(const char* host) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (; *host != '\0'; ++host) h = (h ^ static_cast<unsigned char>(*host)) * 0x100000001b3ull;
  return h;
}

// A table of the host names of kept, in the scratch: host_slots[i] is an index + 1, or 0.
bool hosts_init(NameScratch* s, const NameList* kept, size_t* mask) {
  size_t size = key_table_size(kept->count);
  if (size > s->host_cap) {
    if (!resize_array(&s->host_slots, size)) return false;
    s->host_cap = size;
  }
  memset(s->host_slots, 0, size * sizeof *s->host_slots);
  *mask = size - 1;
  for (size_t j = 0; j < kept->count; ++j) {
    size_t i = static_cast<size_t>(host_hash(host_name_at(kept, j)));
    while (s->host_slots[i & *mask] != 0) ++i;
    s->host_slots[i & *mask] = static_cast<uint32_t>(j + 1);
  }
  return true;
}

// Where host stands in kept, or -1.
long kept_index(const NameScratch* s, size_t mask, const NameList* kept, const char* host) {
  for (size_t i = static_cast<size_t>(host_hash(host));; ++i) {
    uint32_t v = s->host_slots[i & mask];
    if (v == 0) return -1;
    if (strcmp(host_name_at(kept, v - 1), host) == 0) return static_cast<long>(v - 1);
  }
}

// Names list, keeping the names kept gives its host names when kept has any. Kept names go
// first, then the valid 8.3 names that are still free, then aliases.
int name_with(NameList* list, const NameList* kept, NameScratch* s) {
  const size_t n = list->count;
  if (!scratch_reserve(s, n)) return -1;
  const bool keeping = kept != nullptr && kept->count > 0;
  size_t host_mask = 0;
  KeyTable taken{}, next_number{};
  if (keeping && (!hosts_init(s, kept, &host_mask) || !tables_init(s, n, n, &taken, &next_number))) return -1;
  const NameList& names = *list;
  DosKey* keys = s->keys;
  uint8_t* ranks = s->ranks;
  size_t claims = 0, rest = 0, by_dos = 0;
  for (size_t i = 0; i < n; ++i) {
    DosName& d = list->dos[i];
    const char* h = host_name_at(list, i);
    if (keeping) {
      long j = kept_index(s, host_mask, kept, h);
      if (j >= 0) {
        const DosKey key = dos_key(kept->dos[j]);
        if (!key_table_has(taken, key)) {
          d = kept->dos[j];
          keys[i] = key;
          ranks[i] = CLAIM_EXACT;
          key_table_add(&taken, key);
          list->by_dos[by_dos++] = static_cast<uint32_t>(i);
          continue;
        }
      }
    }
    char up[16];
    ranks[i] = upper_claim(h, host_size_at(list, i), up);
    if (ranks[i] == CLAIM_NONE) {
      memset(d.text, 0, sizeof d.text);
      continue;
    }
    memcpy(d.text, up, sizeof d.text);
    keys[i] = dos_key(d);
    s->claims[claims++] = static_cast<uint32_t>(i);
  }
  sort_indices(s->claims, claims, s->merge, [&](uint32_t a, uint32_t b) {
    if (!key_equal(keys[a], keys[b])) return key_less(keys[a], keys[b]);
    if (ranks[a] != ranks[b]) return ranks[a] < ranks[b];
    return strcmp(host_name_at(&names, a), host_name_at(&names, b)) < 0;
  });
  // The first claimant of each name keeps it unless a kept name has it; the others lose
  // their claim.
  for (size_t k = 0; k < claims; ++k) {
    uint32_t i = s->claims[k];
    if ((k > 0 && key_equal(keys[i], keys[s->claims[k - 1]])) || (keeping && key_table_has(taken, keys[i]))) {
      s->rest[rest++] = i;
    } else {
      if (keeping) key_table_add(&taken, keys[i]);
      list->by_dos[by_dos++] = i;
    }
  }
  for (size_t k = 0; k < rest; ++k) ranks[s->rest[k]] = CLAIM_NONE;
  if (!keeping && rest == 0 && claims == n) return 0;  // no alias: by_dos is in order already
  for (size_t i = 0; i < n; ++i)
    if (list->dos[i].text[0] == 0) s->rest[rest++] = static_cast<uint32_t>(i);

  if (!keeping) {
    if (!tables_init(s, n, rest, &taken, &next_number)) return -1;
    for (size_t k = 0; k < by_dos; ++k) key_table_add(&taken, keys[list->by_dos[k]]);
  }
  sort_indices(s->rest, rest, s->merge, [&](uint32_t a, uint32_t b) {
    return strcmp(host_name_at(&names, a), host_name_at(&names, b)) < 0;
  });
  // Every number below the next one of a basis is taken already, so the search starts there.
  for (size_t k = 0; k < rest; ++k) {
    uint32_t i = s->rest[k];
    char base[6], ext[3];
    size_t base_size, ext_size;
    alias_basis(host_name_at(list, i), host_size_at(list, i), base, &base_size, ext, &ext_size);
    DosName basis;
    memset(basis.text, 0, sizeof basis.text);
    memcpy(basis.text, base, base_size);
    basis.text[base_size] = '.';
    memcpy(basis.text + base_size + 1, ext, ext_size);
    const DosKey basis_key = dos_key(basis);
    size_t basis_slot = key_table_slot(next_number, basis_key);
    unsigned number = next_number.values[basis_slot] != 0 ? next_number.values[basis_slot] : 1;
    DosKey alias_key;
    for (;; ++number) {
      make_alias(&list->dos[i], base, base_size, ext, ext_size, number);
      alias_key = dos_key(list->dos[i]);
      if (!key_table_has(taken, alias_key)) break;
    }
    next_number.keys[basis_slot] = basis_key;
    next_number.values[basis_slot] = number + 1;
    key_table_add(&taken, alias_key);
    keys[i] = alias_key;
    list->by_dos[by_dos++] = i;
  }
  sort_indices(list->by_dos, by_dos, s->merge, [&](uint32_t a, uint32_t b) { return key_less(keys[a], keys[b]); });
  return 0;
}

}  // namespace

int name_entries(NameList* list, NameScratch* s) { return name_with(list, nullptr, s); }

int name_entries_keeping(NameList* list, const NameList* kept, NameScratch* s) { return name_with(list, kept, s); }

int add_named(NameList* list, const char* host, size_t length, const char* dos) {
  if (add_host_name(list, host, length) != 0) return -1;
  const size_t i = list->count - 1;
  set_name(&list->dos[i], dos, strlen(dos));
  const DosKey key = dos_key(list->dos[i]);
  size_t at = i;
  while (at > 0 && key_less(key, dos_key(list->dos[list->by_dos[at - 1]]))) {
    list->by_dos[at] = list->by_dos[at - 1];
    --at;
  }
  list->by_dos[at] = static_cast<uint32_t>(i);
  return 0;
}

long find_dos_name(const NameList* list, const char* wanted, size_t length) {
  if (length > 12) return -1;
  DosName name;
  set_name(&name, wanted, length);
  const DosKey key = dos_key(name);
  size_t lo = 0, hi = list->count;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (key_less(dos_key(list->dos[list->by_dos[mid]]), key))
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == list->count || !key_equal(dos_key(list->dos[list->by_dos[lo]]), key)) return -1;
  return static_cast<long>(list->by_dos[lo]);
}

}  // namespace dosview
