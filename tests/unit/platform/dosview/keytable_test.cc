// The open-addressing table of DOS keys the naming keeps its taken names and alias numbers in.
#include <gtest/gtest.h>

#include <string.h>

#include "platform/dosview/dosnames.h"
#include "platform/dosview/keytable.h"

namespace {

dosview::DosKey key_of(const char* text) {
  dosview::DosName name;
  memset(name.text, 0, sizeof name.text);
  memcpy(name.text, text, strlen(text));
  return dosview::dos_key(name);
}

TEST(KeyTable, Sizes) {
  struct Case {
    size_t keys;
    size_t slots;
  };
  const Case cases[] = {{0, 16}, {1, 16}, {8, 16}, {9, 32}, {16, 32}, {17, 64}, {1000, 2048}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    EXPECT_EQ(dosview::key_table_size(c.keys), c.slots);
  }
}

TEST(KeyTable, HoldsWhatWasAddedAndNothingElse) {
  // Names that differ only in their last bytes, and short ones whose low key words are zero,
  // so that probing past an occupied slot is exercised.
  const char* added[] = {"A", "B", "README.TXT", "README~1.TXT", "README~2.TXT", "FILE0001.DAT",
                         "FILE0002.DAT", "FILE0003.DAT", "X.Y", "12345678.123"};
  const char* absent[] = {"C", "README.TX", "README~3.TXT", "FILE0004.DAT", "X.Z", "12345678.124", "AB"};
  const size_t slots = dosview::key_table_size(sizeof added / sizeof added[0]);
  dosview::DosKey keys[64] = {};
  uint32_t values[64] = {};
  ASSERT_LE(slots, 64u);
  dosview::KeyTable table{keys, values, slots - 1};
  for (const char* text : added) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(dosview::key_table_has(table, key_of(text)));
    dosview::key_table_add(&table, key_of(text));
    EXPECT_TRUE(dosview::key_table_has(table, key_of(text)));
  }
  for (const char* text : added) EXPECT_TRUE(dosview::key_table_has(table, key_of(text))) << text;
  for (const char* text : absent) EXPECT_FALSE(dosview::key_table_has(table, key_of(text))) << text;
  size_t used = 0;
  for (size_t i = 0; i < slots; ++i) used += values[i] != 0;
  EXPECT_EQ(used, sizeof added / sizeof added[0]);  // adding a key twice takes one slot
  dosview::key_table_add(&table, key_of("A"));
  used = 0;
  for (size_t i = 0; i < slots; ++i) used += values[i] != 0;
  EXPECT_EQ(used, sizeof added / sizeof added[0]);
}

TEST(KeyTable, ASlotIsTheKeysOrAnEmptyOne) {
  dosview::DosKey keys[16] = {};
  uint32_t values[16] = {};
  dosview::KeyTable table{keys, values, 15};
  const dosview::DosKey key = key_of("NAME.EXT");
  const size_t empty = dosview::key_table_slot(table, key);
  EXPECT_EQ(values[empty], 0u);
  dosview::key_table_add(&table, key);
  EXPECT_EQ(dosview::key_table_slot(table, key), empty);
  EXPECT_EQ(values[empty], 1u);
}

}  // namespace
