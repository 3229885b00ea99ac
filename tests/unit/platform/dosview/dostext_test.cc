// The drive part of a DOS path, the drive it names and where its last name begins; the
// bytes a terminal takes as control codes.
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

// C0, DEL and C1 are control codes; every other byte stands for a character or part of one.
TEST(DosText, ControlBytes) {
  struct Case {
    unsigned char c;
    bool control;
  };
  const Case cases[] = {
      {0x00, true}, {'\n', true}, {0x1B, true},  {0x1F, true},  {0x20, false}, {'A', false},
      {0x7E, false}, {0x7F, true}, {0x80, true},  {0x9B, true},  {0x9F, true},  {0xA0, false},
      {0xC2, false}, {0xFF, false},
  };
  for (const Case& c : cases) EXPECT_EQ(dos_is_control_byte(c.c), c.control) << int{c.c};
}

}  // namespace
