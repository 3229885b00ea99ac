// DOS path texts: the split into drive, directory, name and extension with their limits,
// and the full path over the drive map and the working directory.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fixture.h"
#include "platform/dosview/drives.h"
#include "platform/os.h"

namespace {

TEST(SplitPath, Table) {
  struct Row {
    std::string path;
    const char* drive;
    std::string dir;
    const char* name;
    const char* ext;
    int result;
  };
  const std::string long_dir = "\\" + std::string(70, 'D') + "\\X.Y";
  const Row rows[] = {
      {"A:\\*.EXE", "A:", "\\", "*", ".EXE", 0},
      {"C:\\DOS\\*.COM", "C:", "\\DOS\\", "*", ".COM", 0},
      {"  b:sub/file.txt", "b:", "sub/", "file", ".txt", 0},
      {"*.*", "", "", "*", ".*", 0},
      {"NAME", "", "", "NAME", "", 0},
      {"A:", "A:", "", "", "", 0},
      {"\\", "", "\\", "", "", 0},
      {"A.B.C", "", "", "A.B", ".C", 0},
      {"DIR.X\\NAME", "", "DIR.X\\", "NAME", "", 0},
      {"A:\\DOS\\..", "A:", "\\DOS\\..", "", "", 0},
      {".", "", ".", "", "", 0},
      {"..", "", "..", "", "", 0},
      {"[M-O]*.*", "", "", "[M-O]*", ".*", 0},
      {"", "", "", "", "", 0},
      // Only a letter before the colon is a drive.
      {"1:X", "", "", "1:X", "", 0},
      {"^:\\X", "", "^:\\", "X", "", 0},
      // Pieces over their limits are cut, and the result says so.
      {"LONGFILENAME.EXT", "", "", "LONGFILE", ".EXT", -1},
      {"NAME.LONG", "", "", "NAME", ".LON", -1},
      {long_dir, "", long_dir.substr(0, 65), "X", ".Y", -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    PathParts parts;
    EXPECT_EQ(os_split_path(row.path.c_str(), &parts), row.result);
    EXPECT_STREQ(parts.drive, row.drive);
    EXPECT_STREQ(parts.name, row.name);
    EXPECT_STREQ(parts.ext, row.ext);
    EXPECT_EQ(std::string(parts.dir), row.dir);
  }
}

TEST(SplitPath, ReadsAtMostEightyCharacters) {
  std::string path = "A:\\" + std::string(75, 'N') + ".EXT";  // 82 characters
  PathParts parts;
  EXPECT_EQ(os_split_path(path.c_str(), &parts), -1);
  EXPECT_STREQ(parts.ext, ".E");  // the 80th character is the E
}

class FullPath : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.make("th-paths"));
    root_ = scratch_.str();
    ASSERT_EQ(mkdir((root_ + "/SUB").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root_ + "/SUB/DEEP").c_str(), 0755), 0);
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    old_cwd_ = here;
    fixture::clear_drive_settings();
    // A: is the folder, the working directory is A:\SUB\DEEP; C: is the host root;
    // N: is mapped to a folder that is not there (no disk).
    setenv("TREEHAUL_DRIVE_A", root_.c_str(), 1);
    setenv("TREEHAUL_DRIVE_N", (root_ + "/none").c_str(), 1);
    ASSERT_EQ(chdir((root_ + "/SUB/DEEP").c_str()), 0);
    dosview::DriveError error;
    ASSERT_EQ(dosview::load_drives(&error), 0) << error.var;
  }
  void TearDown() override {
    ASSERT_EQ(chdir(old_cwd_.c_str()), 0);
    fixture::clear_drive_settings();
  }
  fixture::ScratchDir scratch_;
  std::string root_;
  std::string old_cwd_;
};

TEST_F(FullPath, Table) {
  struct Row {
    const char* path;
    const char* full;  // null: the call fails
  };
  const Row rows[] = {
      {"*.EXE", "A:\\SUB\\DEEP\\*.EXE"},
      {"A:*.EXE", "A:\\SUB\\DEEP\\*.EXE"},
      {"a:\\*.exe", "A:\\*.exe"},
      {"\\X\\Y.Z", "A:\\X\\Y.Z"},
      {"..\\*.*", "A:\\SUB\\*.*"},
      {"..\\..\\*.*", "A:\\*.*"},
      {"..\\..\\..\\*.*", nullptr},          // past the root
      {"A:\\..", nullptr},
      {".", "A:\\SUB\\DEEP"},
      {"..\\..", "A:\\"},
      {".\\X\\.\\Y", "A:\\SUB\\DEEP\\X\\Y"},
      {"A:/SUB//X/", "A:\\SUB\\X"},
      {"C:\\DOS\\*.COM", "C:\\DOS\\*.COM"},
      {"C:*.COM", "C:\\*.COM"},                 // other drives stand at their roots
      {"Q:\\*.EXE", nullptr},                   // not mapped
      {"q:*.EXE", nullptr},
      {"1:\\X", nullptr},
      {"N:\\*.*", "N:\\*.*"},                   // no disk: the text can still be formed
      {"N:*.*", nullptr},                       // but not its current directory
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    char out[80] = "untouched";
    int result = os_full_path(out, row.path, sizeof out);
    if (row.full == nullptr) {
      EXPECT_EQ(result, -1);
      EXPECT_STREQ(out, "untouched");
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_STREQ(out, row.full);
    }
  }
}

TEST_F(FullPath, ResultMustFitWithItsNul) {
  std::string path = "\\" + std::string(76, 'X');  // A: and this make 79 characters
  char out[80];
  EXPECT_EQ(os_full_path(out, path.c_str(), sizeof out), 0);
  EXPECT_EQ(std::string(out).size(), 79u);
  path += "X";
  EXPECT_EQ(os_full_path(out, path.c_str(), sizeof out), -1);
  EXPECT_EQ(os_full_path(out, "*.EXE", 5), -1);
  EXPECT_EQ(os_full_path(out, "*.EXE", 0), -1);
}

}  // namespace
