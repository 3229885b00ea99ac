// The kept names of listed folders: trusted only outside the trust window, and noticing
// created files and swapped folders.
#include <gtest/gtest.h>

#include "dosview_fixture.h"
#include "settle.h"

namespace fs = std::filesystem;
using namespace dosview;

namespace {

using fixture::clear_drive_settings;
using fixture::touch;

// Names of a directory changed less than a second before it was read are kept, so they stay
// put, but a name not among them is not trusted to be absent: a file created in the same
// tick of a coarse file-system clock would go unnoticed. Once older, it is trusted.
TEST_F(TempDirTest, NamesAreTrustedOnlyOutsideTheTrustWindow) {
  fs::create_directories(root_ / "a" / "Sub Dir");
  map('A', "a");
  const std::string dir = (root_ / "a").string();
  DirStamp stamp;
  ASSERT_EQ(stamp_dir(dir.c_str(), &stamp), 0);
  const char* host = nullptr;
  ASSERT_NE(read_names(dir.c_str()), nullptr);
  ASSERT_EQ(kept_lookup(dir.c_str(), stamp, "SUBDIR~1", 8, &host), KEPT_FOUND);
  EXPECT_STREQ(host, "Sub Dir");
  EXPECT_EQ(kept_lookup(dir.c_str(), stamp, "NOPE", 4, &host), KEPT_READ) << "trusted while just changed";

  settle(root_);
  ASSERT_NE(read_names(dir.c_str()), nullptr);
  ASSERT_EQ(kept_lookup(dir.c_str(), stamp, "SUBDIR~1", 8, &host), KEPT_FOUND);
  EXPECT_STREQ(host, "Sub Dir");
  EXPECT_EQ(kept_lookup(dir.c_str(), stamp, "NOPE", 4, &host), KEPT_ABSENT);
  DirStamp other = stamp;
  other.mtime_ns += 1;
  EXPECT_EQ(kept_lookup(dir.c_str(), other, "NOPE", 4, &host), KEPT_READ) << "trusted under another stamp";
  EXPECT_EQ(kept_lookup(dir.c_str(), other, "SUBDIR~1", 8, &host), KEPT_FOUND) << "an entry that exists keeps its name";
  fs::remove(root_ / "a" / "Sub Dir");
  EXPECT_EQ(kept_lookup(dir.c_str(), other, "SUBDIR~1", 8, &host), KEPT_READ) << "the name of a gone entry";
  other.ino += 1;
  EXPECT_EQ(kept_lookup(dir.c_str(), other, "SUBDIR~1", 8, &host), KEPT_PROBE) << "another folder, as on a new disk";
}

// Kept names must notice a file created after a listing and a folder swapped under a
// drive, and keep the names seen while their entries exist. The folders are made old
// enough to be trusted first.
TEST_F(TempDirTest, KeptNamesNoticeCreatedFilesAndSwappedFolders) {
  fs::create_directories(root_ / "a" / "Program Files");
  touch(root_ / "a" / "Program Files" / "in files");
  fs::create_directories(root_ / "other" / "Program Zeta");
  touch(root_ / "other" / "Program Zeta" / "in zeta");
  fs::create_directories(root_ / "other" / "Program Files");
  settle(root_);
  map('A', "a");
  FindRecord rec;
  ASSERT_EQ(os_find_first("A:\\*.*", 0x16, &rec), 0);
  EXPECT_STREQ(rec.name, "PROGRA~1");
  os_find_close(&rec);
  EXPECT_EQ(resolve("A:\\PROGRA~1\\INFILE~1").status, RESOLVE_OK);

  // "Program Data" sorts before "Program Files" but ~1 was seen already: it gets ~2.
  fs::create_directory(root_ / "a" / "Program Data");
  settle(root_);
  Resolved r = resolve("A:\\PROGRA~2");
  ASSERT_EQ(r.status, RESOLVE_OK);
  EXPECT_EQ(r.host_path, (root_ / "a" / "Program Data").string());
  EXPECT_EQ(resolve("A:\\PROGRA~1\\INFILE~1").status, RESOLVE_OK);
  std::string name;
  ASSERT_EQ(dos_name_of((root_ / "a").string(), "Program Files", &name), 0);
  EXPECT_EQ(name, "PROGRA~1");
  ASSERT_EQ(os_find_first("A:\\PROGRA~2", 0x16, &rec), 0);
  EXPECT_STREQ(rec.name, "PROGRA~2") << "a listing gives the names kept";
  os_find_close(&rec);

  // A disk change: another folder with other contents now stands at the drive's root, and
  // is named from what it holds.
  fs::rename(root_ / "a", root_ / "first");
  fs::rename(root_ / "other", root_ / "a");
  settle(root_);
  r = resolve("A:\\PROGRA~2\\INZETA~1");
  EXPECT_EQ(r.status, RESOLVE_OK) << "Program Zeta is ~2 on the new disk";
  EXPECT_EQ(resolve("A:\\PROGRA~2\\INFILE~1").status, RESOLVE_NOT_FOUND);

  // The folder emptied.
  fs::remove_all(root_ / "a" / "Program Zeta");
  fs::remove_all(root_ / "a" / "Program Files");
  settle(root_);
  EXPECT_EQ(resolve("A:\\PROGRA~1").status, RESOLVE_NOT_FOUND);
  EXPECT_EQ(os_find_first("A:\\*.*", 0x16, &rec), -1);
}

}  // namespace
