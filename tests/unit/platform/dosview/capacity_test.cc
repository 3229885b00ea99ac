// Free space and capacity: figures with and without a capacity, the used figures kept
// and forgotten, and the destination swept again after a disk change.
#include <gtest/gtest.h>

#include "dosview_fixture.h"
#include "settle.h"

namespace fs = std::filesystem;
using namespace dosview;

namespace {

using fixture::clear_drive_settings;
using fixture::touch;

TEST_F(TempDirTest, FreeSpaceWithAndWithoutCapacity) {
  map('A', "a");
  struct statvfs vfs;
  ASSERT_EQ(statvfs((root_ / "a").c_str(), &vfs), 0);
  std::uint64_t fs_free = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  std::uint64_t bytes = 0;
  ASSERT_EQ(free_bytes(1, &bytes), 0);
  EXPECT_NEAR(static_cast<double>(bytes), static_cast<double>(fs_free), 64.0 * 1024 * 1024);

  map('B', "b", "100K");
  fs::create_directories(root_ / "b" / "sub");
  touch(root_ / "b" / "one", 30 * 1024);
  touch(root_ / "b" / "sub" / ".two", 20 * 1024);
  ASSERT_EQ(free_bytes(2, &bytes), 0);
  EXPECT_EQ(bytes, 50u * 1024);
  DiskFree df{};
  ASSERT_EQ(os_disk_free(2, &df), 0);
  EXPECT_EQ(df.avail_clusters * df.sectors_per_cluster * df.bytes_per_sector, 50u * 1024);
  // What the files take is walked once; after a disk change it is walked again.
  touch(root_ / "b" / "big", 80 * 1024);
  ASSERT_EQ(free_bytes(2, &bytes), 0);
  EXPECT_EQ(bytes, 50u * 1024) << "the figure walked first is kept";
  os_reset_disk(2);
  ASSERT_EQ(free_bytes(2, &bytes), 0);
  EXPECT_EQ(bytes, 0u) << "more than the capacity in use counts as full";

  EXPECT_EQ(free_bytes(5, &bytes), -1) << "unmapped drive";
  EXPECT_EQ(os_disk_free(5, &df), -1);
}

// A drive without a capacity whose root is no folder (gone, or a file in its place since
// the map was read) has no room: only an empty file fits.
TEST_F(TempDirTest, RootThatIsNoFolderHasNoRoom) {
  map('C', "c");
  EXPECT_TRUE(space_fits(3, 1)) << "a folder";
  fs::remove(root_ / "c");
  EXPECT_FALSE(space_fits(3, 1)) << "gone";
  EXPECT_TRUE(space_fits(3, 0)) << "gone: an empty file still fits";
  touch(root_ / "c", 10);
  EXPECT_FALSE(space_fits(3, 1)) << "a file";
  EXPECT_TRUE(space_fits(3, 0)) << "a file: an empty file still fits";
}

// A new drive map forgets the used figures kept under the old one: those walked, and those
// handed in.
TEST_F(TempDirTest, ReloadingTheMapForgetsUsedFigures) {
  map('B', "b", "100K");
  touch(root_ / "b" / "one", 30 * 1024);
  std::uint64_t bytes = 0;
  ASSERT_EQ(free_bytes(2, &bytes), 0);
  EXPECT_EQ(bytes, 70u * 1024);
  touch(root_ / "b" / "two", 40 * 1024);
  ASSERT_EQ(free_bytes(2, &bytes), 0);
  EXPECT_EQ(bytes, 70u * 1024) << "the figure walked first is kept";
  ASSERT_EQ(reload_drives(), 0);
  EXPECT_FALSE(known_used_figure(2, &bytes));
  ASSERT_EQ(free_bytes(2, &bytes), 0);
  EXPECT_EQ(bytes, 30u * 1024) << "walked again under the new map";

  know_used_figure(2, 10 * 1024);
  ASSERT_TRUE(known_used_figure(2, &bytes));
  EXPECT_EQ(bytes, 10u * 1024);
  ASSERT_EQ(reload_drives(), 0);
  EXPECT_FALSE(known_used_figure(2, &bytes)) << "a handed figure goes with its map";
}

// A drive of 100K holding 90K in four folders: 30K at its root, 20K in each of three
// folders below, with a link, a hidden file and a folder two deep.
void fill_capacity_drive(const fs::path& b) {
  fs::create_directories(b / "one");
  fs::create_directories(b / "two" / "deep");
  fs::create_directories(b / ".three");
  touch(b / "root.txt", 30 * 1024);
  touch(b / "one" / "a", 20 * 1024);
  touch(b / "two" / "deep" / "b", 20 * 1024);
  touch(b / ".three" / ".c", 20 * 1024);
  fs::create_symlink(b / "root.txt", b / "one" / "link");
}

// "Does not fit" settled from part of the count is the answer the whole count gives, with
// or without helpers, and a count cut short by it goes on to the right total.
TEST_F(TempDirTest, EarlyAnswerIsTheWholeCountsAnswer) {
  map('B', "b", "100K");
  fill_capacity_drive(root_ / "b");
  const struct {
    std::uint64_t size;
    bool fits;
  } rows[] = {
      {0, true},                    // nothing always fits
      {10 * 1024, true},            // exactly the room left
      {10 * 1024 + 1, false},       // one byte more
      {50 * 1024, false},           // settled once 70K are counted, before the last folder
      {100 * 1024, false},          // the capacity itself
      {100 * 1024 + 1, false},      // more than the capacity: no count needed
      {UINT64_MAX, false},          // more than the file system holds
  };
  for (int helpers : {0, 3}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(testing::Message() << "size " << row.size << ", " << helpers << " helpers");
      forget_used(2);
      start_count(2, root_ / "b", helpers);
      EXPECT_EQ(space_fits(2, row.size), row.fits);
      EXPECT_EQ(os_disk_fits(2, row.size), row.fits ? 1 : 0);
      std::uint64_t room = 0;
      ASSERT_EQ(free_bytes(2, &room), 0);
      EXPECT_EQ(room, 10u * 1024) << "the count goes on to the whole figure";
    }
  }
  // Counted by the waiter alone, folder by folder, the answer for 50K comes before the end.
  forget_used(2);
  start_count(2, root_ / "b", 0);
  std::uint64_t counted = 0;
  EXPECT_EQ(used_count_wait(50 * 1024, &counted), 0);
  EXPECT_GT(counted, 50u * 1024);
  EXPECT_LT(counted, 90u * 1024);
  EXPECT_EQ(used_count_wait(UINT64_MAX, &counted), 1);
  EXPECT_EQ(counted, 90u * 1024);
  used_count_stop();
}

// Helpers give the total one counter gives, on a tree of many folders, and a count can be
// stopped at any point.
TEST_F(TempDirTest, HelpersCountWhatOneCounterCounts) {
  map('B', "b", "1G");
  const fs::path b = root_ / "b";
  std::uint64_t expected = 0;
  for (int i = 0; i < 40; ++i) {
    fs::path dir = b / ("d" + std::to_string(i % 8)) / ("e" + std::to_string(i));
    fs::create_directories(dir);
    for (int j = 0; j < 10; ++j) {
      touch(dir / ("f" + std::to_string(j)), static_cast<std::size_t>(i * 10 + j));
      expected += static_cast<std::uint64_t>(i * 10 + j);
    }
  }
  for (int helpers : {0, 1, 4}) {
    SCOPED_TRACE(testing::Message() << helpers << " helpers");
    start_count(2, b, helpers);
    std::uint64_t total = 0;
    EXPECT_EQ(used_count_wait(UINT64_MAX, &total), 1);
    EXPECT_EQ(total, expected);
    used_count_stop();
    start_count(2, b, helpers);
    used_count_stop();  // stopped while it runs: its threads end by themselves
    EXPECT_EQ(used_count_wait(UINT64_MAX, &total), -1) << "no count is left";
  }
  // Started beside the program, as for a destination: the free space is what it leaves.
  forget_used(2);
  prepare_used(2);
  std::uint64_t room = 0;
  ASSERT_EQ(free_bytes(2, &room), 0);
  EXPECT_EQ(room, 1024u * 1024 * 1024 - expected);
}

// A destination folder is swept of leftovers once; a disk change sweeps it again, since the
// new disk's folder may have the device and inode of the one swept.
TEST_F(TempDirTest, DiskChangeSweepsTheDestinationAgain) {
  map('B', "b");
  const fs::path b = root_ / "b";
  const int dir = open(b.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  char name[TEMP_NAME_MAX];
  temp_name(name, 4000000, 0);  // a PID the kernel does not hand out by default
  if (kill(4000000, 0) == 0 || errno != ESRCH) GTEST_SKIP() << "PID 4000000 is in use here";
  EXPECT_TRUE(sweep_target_folder(dir));
  touch(b / name, 10);
  EXPECT_TRUE(sweep_target_folder(dir));
  EXPECT_TRUE(fs::exists(b / name)) << "a folder already swept is not read again";
  os_reset_disk(2);
  EXPECT_TRUE(sweep_target_folder(dir));
  EXPECT_FALSE(fs::exists(b / name)) << "after a disk change the folder is swept again";
  close(dir);
}

}  // namespace
