// The drive part of a DOS path, the drive it names and where its last name begins.
#include <gtest/gtest.h>

#include <cstddef>

#include "platform/dosview/dostext.h"

namespace {

TEST(DosPath, DrivePartDriveAndLastName) {
  struct Case {
    const char* path;
    size_t drive_part;
    int drive;
    size_t last_name;
  };
  const Case cases[] = {
      // A letter and a colon, either case.
      {"B:\\SAVE\\X.EXE", 2, 2, 8},
      {"b:X.EXE", 2, 2, 2},
      {"Z:", 2, 26, 2},
      {"A:\\", 2, 1, 3},
      // A colon after anything else is still a drive part, but names no drive.
      {"1:X", 2, -1, 2},
      {"?:\\X", 2, -1, 3},
      // No drive part.
      {"X.EXE", 0, 0, 0},
      {"\\SAVE\\", 0, 0, 6},
      {"SAVE/X", 0, 0, 5},
      {"X:Y:Z", 2, 24, 2},
      {"", 0, 0, 0},
      {"C", 0, 0, 0},
      {":X", 0, 0, 0},
      {"\0:X", 0, 0, 0},  // an empty path, whatever lies past its end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(dos_drive_part(c.path), c.drive_part);
    EXPECT_EQ(dos_drive_of(c.path), c.drive);
    EXPECT_EQ(dos_last_name_start(c.path), c.last_name);
  }
}

}  // namespace
