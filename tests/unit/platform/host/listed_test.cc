// The registry of listed entries: a file a listing shows is reached as the entry listed,
// through its folder's descriptor, and never looked up again by its text.
#include "platform/os.h"

#include <gtest/gtest.h>

#include "find_fixture.h"
#include "fixture.h"
#include "settle.h"

#include <cstdint>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

using find_fixture::FindTest;
using find_fixture::list;
using fixture::touch;

// A file a listing shows is reached as that entry or not at all: when its folder's place on
// the walk's stack has been taken by another listing meanwhile, its text is not looked up
// again, for by then it may name another file (here a link put in its place).
TEST_F(FindTest, AListedFileIsNeverLookedUpAgainByItsText) {
  fs::create_directories(root_ / "a" / "dir" / "other");
  touch(root_ / "a" / "dir" / "f.txt", 3);
  touch(root_ / "a" / "dir" / "g.txt", 4);
  fs::create_directories(root_ / "outside");
  touch(root_ / "outside" / "f.txt", 1000);
  settle(root_);
  FindRecord rec;
  ASSERT_EQ(os_find_first("A:\\DIR\\F.TXT", 0x16, &rec), 0);
  ASSERT_STREQ(rec.name, "F.TXT");
  std::uint64_t size = 0;
  ASSERT_EQ(os_file_size("A:\\DIR\\F.TXT", &size), 0);
  EXPECT_EQ(size, 3u);
  // The walk goes into OTHER, then OTHER is named again as a path of its own: that listing
  // takes the place of DIR's.
  EXPECT_EQ(list("A:\\DIR\\OTHER\\*.*").size(), 2u);
  EXPECT_EQ(list("A:\\DIR\\OTHER\\*.*").size(), 2u);
  fs::remove(root_ / "a" / "dir" / "f.txt");
  fs::create_symlink(root_ / "outside" / "f.txt", root_ / "a" / "dir" / "f.txt");
  size = 7;
  EXPECT_EQ(os_file_size("A:\\DIR\\F.TXT", &size), -1) << "the listed file is not the one its text names now";
  EXPECT_EQ(size, 7u);
  char host[64];
  EXPECT_EQ(os_host_name("A:\\DIR\\F.TXT", host, sizeof host), -1);
  // A file no open listing shows is the user's path, resolved as named.
  ASSERT_EQ(os_file_size("A:\\DIR\\G.TXT", &size), 0);
  EXPECT_EQ(size, 4u);
  os_find_close(&rec);
  ASSERT_EQ(os_file_size("A:\\DIR\\F.TXT", &size), 0) << "once the listing has ended";
  EXPECT_EQ(size, 1000u);
}

}  // namespace
