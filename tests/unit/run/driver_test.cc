// Run control without a terminal: trim_blanks, the destination's limit and normalisation.

#include <gtest/gtest.h>

#include <string>

#include "fixture.h"
#include "platform/con.h"
#include "platform/dosview/drives.h"
#include "platform/os.h"
#include "run/run.h"

namespace {

TEST(TrimBlanks, Table) {
  struct Row {
    const char* in;
    const char* out;
  };
  const Row rows[] = {
      {"", ""},
      {"A:\\", "A:\\"},
      {"  B:\\X  ", "B:\\X"},
      {"   ", " "},
      {" ", " "},
      {"x", "x"},
      {"  ab  \n", "ab\n"},
      {"ab\n", "ab\n"},
      {"x\n\n", "x\n\n"},
      {"a b ", "a b"},
      {"\n", "\n"},    // alone, a line break stays one
      {"  \n", "\n"},
      {" \n", "\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.in);
    char text[32];
    std::snprintf(text, sizeof text, "%s", row.in);
    trim_blanks(text);
    EXPECT_STREQ(text, row.out);
  }
}

class Destination : public testing::Test {
 protected:
  void SetUp() override {
    // C: is the host root and holds the working directory: the current drive is C:.
    fixture::clear_drive_settings();
    dosview::DriveError error;
    ASSERT_EQ(dosview::load_drives(&error), 0) << error.var;
    dest_dir[0] = '\0';
    dest_drive = 0;
  }
};

TEST_F(Destination, Normalisation) {
  struct Row {
    const char* typed;
    const char* dir;
    int drive;
  };
  const Row rows[] = {
      {"a:", "A:\\", 1},
      {"b:\\backup\\", "B:\\BACKUP\\", 2},
      {"\\save", "\\SAVE\\", 3},
      {"z:sub", "Z:SUB\\", 26},
      {"mixed\\Case1", "MIXED\\CASE1\\", 3},
      // A final "/" is already a separator; every "/" is written as a backslash.
      {"d:/out/", "D:\\OUT\\", 4},
      {"c:/work/sub", "C:\\WORK\\SUB\\", 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    ASSERT_EQ(store_destination(row.typed), 0);
    normalise_destination();
    EXPECT_STREQ(dest_dir, row.dir);
    EXPECT_EQ(dest_drive, row.drive);
  }
}

TEST_F(Destination, LimitCountsTheAddedBackslash) {
  std::string fits(DEST_DIR_MAX - 1, 'D');        // 87 and the backslash make 88
  std::string fits_slash(DEST_DIR_MAX - 1, 'D');  // 88 with its own backslash
  fits_slash += '\\';
  std::string too_long(DEST_DIR_MAX, 'D');        // 88 and the backslash make 89
  std::string too_long_slash(DEST_DIR_MAX, 'D');
  too_long_slash += '\\';

  ASSERT_EQ(store_destination(fits.c_str()), 0);
  normalise_destination();
  EXPECT_EQ(std::string(dest_dir), fits + "\\");

  ASSERT_EQ(store_destination(fits_slash.c_str()), 0);
  normalise_destination();
  EXPECT_EQ(std::string(dest_dir), fits_slash);

  std::string fits_forward(DEST_DIR_MAX - 1, 'D');  // 88 with a "/" of its own
  fits_forward += '/';
  ASSERT_EQ(store_destination(fits_forward.c_str()), 0);
  normalise_destination();
  EXPECT_EQ(std::string(dest_dir), fits + "\\");

  store_destination("KEEP");
  EXPECT_EQ(store_destination(too_long.c_str()), -1);
  EXPECT_EQ(store_destination(too_long_slash.c_str()), -1);
  EXPECT_STREQ(dest_dir, "KEEP");  // a refused text leaves the destination alone
}

}  // namespace
