// Drive settings: the drive map, the settings that cannot be right, the current drive,
// and a drive whose folder disappears and comes back.
#include <gtest/gtest.h>

#include "dosview_fixture.h"
#include "settle.h"

namespace fs = std::filesystem;
using namespace dosview;

namespace {

using fixture::clear_drive_settings;
using fixture::touch;

// The text write_drive_error gives.
std::string message_of(const DriveError& error) {
  // Descriptor 2 is both the one captured and the one handed to write_drive_error, so the two
  // numbers must stay equal for the text to come back.
  return fixture::capture(2, [&] { write_drive_error(2, "test", error); });
}

struct BadSetting {
  const char* var;
  const char* value;
};

TEST_F(TempDirTest, SettingsThatCannotBeRightNameTheirVariable) {
  // C has a default root, so the C_SIZE cases fail on their value alone, while Q has no root and a
  // well-formed size is refused. The twenty nines overflow 64 bits before any suffix; 17179869184G
  // is 2^34 * 2^30 = 2^64, one more than the largest 64-bit value.
  const std::vector<BadSetting> cases = {
      {"TREEHAUL_DRIVE_A", "relative/path"}, {"TREEHAUL_DRIVE_D", ""},
      {"TREEHAUL_DRIVE_C_SIZE", "12X"},      {"TREEHAUL_DRIVE_C_SIZE", ""},
      {"TREEHAUL_DRIVE_C_SIZE", "K"},        {"TREEHAUL_DRIVE_C_SIZE", "-1"},
      {"TREEHAUL_DRIVE_C_SIZE", "1.5M"},     {"TREEHAUL_DRIVE_C_SIZE", "99999999999999999999"},
      {"TREEHAUL_DRIVE_C_SIZE", "17179869184G"}, {"TREEHAUL_DRIVE_Q_SIZE", "1M"},
  };
  for (const BadSetting& c : cases) {
    // Without this, a bad setting left by the previous case could cause the failure.
    clear_drive_settings();
    setenv(c.var, c.value, 1);
    DriveError error;
    EXPECT_EQ(load_drives(&error), -1) << c.var << "=" << c.value;
    std::string message = message_of(error);
    // rfind with position 0 is a starts-with check; the trailing space stops a longer variable
    // name from matching.
    EXPECT_EQ(message.rfind(std::string("test: ") + c.var + " ", 0), 0u) << message;
    EXPECT_EQ(message.back(), '\n') << message;
  }
}

TEST_F(TempDirTest, DriveMapAndCapacities) {
  // Suffixes are powers of 1024 in either case: 1440K is 1440 * 1024 = 1474560. 8G does not fit in
  // 32 bits, and "0" is a real capacity of zero, not a missing one.
  const std::vector<std::pair<const char*, std::uint64_t>> sizes = {
      {"1440K", 1474560}, {"2M", 2097152}, {"3g", 3221225472ull}, {"123", 123}, {"0", 0}, {"8G", 8589934592ull}};
  for (const auto& [text, bytes] : sizes) {
    clear_drive_settings();
    setenv("TREEHAUL_DRIVE_A_SIZE", text, 1);
    // Appending an empty component adds a trailing slash, which the stored root must not keep.
    setenv("TREEHAUL_DRIVE_A", (root_ / "").c_str(), 1);
    ASSERT_EQ(reload_drives(), 0) << text;
    EXPECT_TRUE(drive(1).has_capacity);
    EXPECT_EQ(drive(1).capacity, bytes) << text;
    EXPECT_EQ(drive(1).root, root_.string()) << "trailing slash kept";
  }
  clear_drive_settings();
  ASSERT_EQ(reload_drives(), 0);
  EXPECT_TRUE(drive(3).mapped);
  EXPECT_STREQ(drive(3).root, "/");
  EXPECT_FALSE(drive(3).has_capacity);
  EXPECT_FALSE(drive(1).mapped);
  // Drives count from 1 for A to 26 for Z; numbers on either side give an unmapped drive.
  EXPECT_FALSE(drive(0).mapped);
  EXPECT_FALSE(drive(27).mapped);

  // Every letter's root and size are read, A to Z; names that only look like a setting are not.
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    SCOPED_TRACE(letter);
    clear_drive_settings();
    const std::string var = std::string("TREEHAUL_DRIVE_") + letter;
    setenv(var.c_str(), root_.c_str(), 1);
    setenv((var + "_SIZE").c_str(), "7K", 1);
    setenv((var + "X").c_str(), "/elsewhere", 1);
    setenv((var + "_SIZEX").c_str(), "1K", 1);
    ASSERT_EQ(reload_drives(), 0);
    const Drive& d = drive(letter - 'A' + 1);
    EXPECT_STREQ(d.root, root_.c_str());
    EXPECT_TRUE(d.has_capacity);
    // 7168 shows that the 1K in the _SIZEX variable was not picked up.
    EXPECT_EQ(d.capacity, 7u * 1024);
    unsetenv((var + "X").c_str());
    unsetenv((var + "_SIZEX").c_str());
  }
  clear_drive_settings();
  setenv("TREEHAUL_DRIVE_a", root_.c_str(), 1);
  ASSERT_EQ(reload_drives(), 0);
  EXPECT_FALSE(drive(1).mapped) << "the letter is upper case";
  unsetenv("TREEHAUL_DRIVE_a");
}

TEST_F(TempDirTest, CurrentDriveIsTheLongestRootHoldingTheWorkingDirectory) {
  fs::create_directories(root_ / "a" / "b" / "Long Name" / "sub");
  map('A', "a");
  map('B', "a/b");
  fs::current_path(root_ / "a" / "b" / "Long Name" / "sub");
  // Both roots hold the directory and the deeper one, B, wins. current_drive counts A as 1,
  // os_current_drive counts A as 0, hence 2 and 1.
  EXPECT_EQ(current_drive(), 2);
  EXPECT_EQ(os_current_drive(), 1);
  std::string dir;
  ASSERT_EQ(current_dir(2, &dir), 0);
  EXPECT_EQ(dir, "LONGNA~1\\SUB");
  ASSERT_EQ(current_dir(1, &dir), 0);
  EXPECT_EQ(dir, "") << "other drives stand at their root";
  char buffer[64];
  // Drive 0 stands for the current drive, here B.
  ASSERT_EQ(os_current_dir(0, buffer), 0);
  EXPECT_STREQ(buffer, "LONGNA~1\\SUB");
  // Relative paths start at the current directory; ".." climbs in DOS terms.
  touch(root_ / "a" / "b" / "Long Name" / "x.txt");
  EXPECT_EQ(resolve("..\\X.TXT").host_path, (root_ / "a/b/Long Name/x.txt").string());
  // Two steps up from LONGNA~1\SUB reach the root of B, and the path then goes down again by the
  // short name.
  EXPECT_EQ(resolve("B:..\\..\\LONGNA~1\\X.TXT").status, RESOLVE_OK);
  EXPECT_EQ(resolve("A:X.TXT").status, RESOLVE_NOT_FOUND) << "A: stands at its root";

  // A working directory that no drive holds: the lowest mapped letter, at its root.
  fs::current_path("/");
  // C would otherwise default to "/", which holds this working directory, and the fallback to the
  // lowest letter would not be reached.
  setenv("TREEHAUL_DRIVE_C", root_.c_str(), 1);
  ASSERT_EQ(reload_drives(), 0);
  EXPECT_EQ(current_drive(), 1);
  ASSERT_EQ(current_dir(1, &dir), 0);
  EXPECT_EQ(dir, "");
}

TEST_F(TempDirTest, DriveWhoseFolderDisappearsAndComesBack) {
  map('A', "a", "1M");
  touch(root_ / "a" / "file.txt", 1000);
  std::uint64_t bytes = 0;
  ASSERT_EQ(free_bytes(1, &bytes), 0);
  // Free space is the capacity less the exact file sizes: 1048576 - 1000 = 1047576.
  EXPECT_EQ(bytes, 1048576u - 1000);
  fs::rename(root_ / "a", root_ / "away");
  EXPECT_EQ(free_bytes(1, &bytes), -1);
  DiskFree df{};
  EXPECT_EQ(os_disk_free(1, &df), -1);
  FindRecord rec;
  EXPECT_EQ(os_find_first("A:\\*.*", 0x16, &rec), -1);
  // The drive map is not reloaded, so the returned folder must be noticed by the calls themselves,
  // and the 1000 bytes counted earlier must not linger in the result.
  fs::create_directory(root_ / "a");
  touch(root_ / "a" / "new.txt", 5000);
  ASSERT_EQ(free_bytes(1, &bytes), 0);
  EXPECT_EQ(bytes, 1048576u - 5000);
  ASSERT_EQ(os_find_first("A:\\*.*", 0x16, &rec), 0);
  EXPECT_STREQ(rec.name, "NEW.TXT");
  os_find_close(&rec);
}

}  // namespace
