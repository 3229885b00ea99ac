// Resolution of DOS paths to host entries, and the current directory's limits.
#include <gtest/gtest.h>

#include "dosview_fixture.h"
#include "settle.h"

namespace fs = std::filesystem;
using namespace dosview;

namespace {

using fixture::clear_drive_settings;
using fixture::touch;

// Round trip over random folders: a listed DOS name is resolved to a host path, and dos_name_of
// must give that name back for the host entry. The fixed seed repeats the same random sequence on
// every run.
TEST_F(TempDirTest, EveryListedNameResolvesBackToItsEntry) {
  std::mt19937 rng(11);
  for (int round = 0; round < 20; ++round) {
    std::string sub = "d" + std::to_string(round);
    map('A', sub);
    std::vector<std::string> hosts = random_directory(rng);
    // The size is the length of the host name, so the size check below ties the DOS name to a file
    // with a name that long.
    for (const std::string& h : hosts) touch(root_ / sub / h, h.size());
    FindRecord rec;
    std::set<std::string> seen_hosts;
    int listed = 0;
    for (int got = os_find_first("A:\\*.*", 0x16, &rec); got == 0; got = os_find_next(&rec)) {
      ++listed;
      Resolved r = resolve(std::string("A:\\") + rec.name);
      ASSERT_EQ(r.status, RESOLVE_OK) << rec.name;
      std::string host = fs::path(r.host_path).filename();
      std::string back;
      ASSERT_EQ(dos_name_of(r.host_parent, host, &back), 0);
      EXPECT_EQ(back, rec.name);
      // Any letter case names the same entry.
      std::string lower = rec.name;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      EXPECT_STREQ(resolve("a:/" + lower).host_path, r.host_path);
      EXPECT_TRUE(seen_hosts.insert(host).second) << "two DOS names for " << host;
      std::uint64_t size = 0;
      EXPECT_EQ(os_file_size((std::string("A:\\") + rec.name).c_str(), &size), 0);
      EXPECT_EQ(size, host.size());
    }
    // A drive's root lists no . or .., and each host name went into seen_hosts as new, so an equal
    // count means that no file was left out.
    EXPECT_EQ(listed, static_cast<int>(hosts.size()));
  }
}

TEST_F(TempDirTest, CurrentDirectoryDeeperThanDosHoldsFails) {
  fs::path deep = root_ / "d";
  std::string dos;
  for (int i = 0; i < 8; ++i) {
    deep /= "level" + std::to_string(i);  // 6 characters and a backslash each
  }
  fs::create_directories(deep);
  map('D', "d");
  fs::current_path(deep);
  char buffer[64];
  std::memset(buffer, '#', sizeof buffer);
  ASSERT_EQ(os_current_dir(0, buffer), 0) << "55 characters fit";
  // Eight names of 6 characters and the 7 backslashes between them make 55; a drive letter and a
  // leading backslash are not part of the answer.
  EXPECT_STREQ(buffer, "LEVEL0\\LEVEL1\\LEVEL2\\LEVEL3\\LEVEL4\\LEVEL5\\LEVEL6\\LEVEL7");
  fs::create_directories(deep / "level08");
  fs::current_path(deep / "level08");
  ASSERT_EQ(os_current_dir(0, buffer), 0) << "63 characters fit";
  EXPECT_EQ(std::strlen(buffer), 63u);
  // One character more than level08, which made 55 + 1 + 7 = 63: here 55 + 1 + 8 = 64, and the
  // closing NUL no longer fits.
  fs::create_directories(deep / "level008");
  fs::current_path(deep / "level008");
  // Filled anew, since the successful call before left a path here that would hide whether the
  // failing one wrote.
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(os_current_dir(0, buffer), -1) << "64 characters do not";
  EXPECT_EQ(buffer[0], '#') << "buffer left as it was";
}

TEST_F(TempDirTest, ResolutionOfDosPaths) {
  map('A', "a");
  fs::create_directories(root_ / "a" / "Sub Dir" / "inner");
  touch(root_ / "a" / "Sub Dir" / "inner" / "file.txt");
  touch(root_ / "a" / "Sub Dir" / "My Report.docx");
  touch(root_ / "a" / "plain");
  fs::create_directory_symlink(root_ / "a" / "Sub Dir", root_ / "a" / "link");
  const std::string sub = (root_ / "a" / "Sub Dir").string();
  struct Case {
    const char* path;
    ResolveStatus status;
    std::string host;
  };
  // A missing last name is RESOLVE_NOT_FOUND; a missing name or a plain file before it is
  // RESOLVE_PATH_NOT_FOUND, even where a .. would step back out of the file. Going above the root,
  // a space, a wildcard or a doubled backslash is RESOLVE_BAD_PATH. A link stays in the host path
  // under its own name.
  const std::vector<Case> cases = {
      {"A:\\", RESOLVE_OK, (root_ / "a").string()},
      {"a:/subdir~1/INNER/File.Txt", RESOLVE_OK, sub + "/inner/file.txt"},
      {"A:\\SUBDIR~1\\MYREPO~1.DOC", RESOLVE_OK, sub + "/My Report.docx"},
      {"A:\\SUBDIR~1\\.\\INNER\\..\\..\\PLAIN", RESOLVE_OK, (root_ / "a" / "plain").string()},
      {"A:\\SUBDIR~1\\INNER\\", RESOLVE_OK, sub + "/inner"},
      {"A:\\LINK\\INNER\\FILE.TXT", RESOLVE_OK, (root_ / "a" / "link" / "inner" / "file.txt").string()},
      {"A:\\SUBDIR~1\\NOPE.TXT", RESOLVE_NOT_FOUND, ""},
      {"A:\\NOPE\\FILE.TXT", RESOLVE_PATH_NOT_FOUND, ""},
      {"A:\\PLAIN\\FILE.TXT", RESOLVE_PATH_NOT_FOUND, ""},
      {"A:\\PLAIN\\..", RESOLVE_PATH_NOT_FOUND, ""},
      {"A:\\..", RESOLVE_BAD_PATH, ""},
      {"A:\\Sub Dir", RESOLVE_BAD_PATH, ""},
      {"A:\\*.*", RESOLVE_BAD_PATH, ""},
      {"A:\\SUBDIR~1\\\\INNER", RESOLVE_BAD_PATH, ""},
      {"B:\\", RESOLVE_NO_DRIVE, ""},
      {"1:\\", RESOLVE_NO_DRIVE, ""},
  };
  for (const Case& c : cases) {
    Resolved r = resolve(c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    if (c.status == RESOLVE_OK) {
      EXPECT_EQ(r.host_path, c.host) << c.path;
    }
  }
  // A missing last name still yields the host folder it would be in and the name in upper case.
  Resolved nf = resolve("a:\\subdir~1\\new.txt");
  EXPECT_EQ(nf.host_parent, sub);
  EXPECT_STREQ(nf.last, "NEW.TXT");
  Resolved ok = resolve("A:\\SUBDIR~1\\INNER\\FILE.TXT");
  EXPECT_EQ(ok.host_parent, sub + "/inner");
  EXPECT_STREQ(ok.last, "FILE.TXT");
  EXPECT_EQ(ok.drive, 1);

  // A drive whose folder is gone has no disk.
  fs::rename(root_ / "a", root_ / "gone");
  // The drive is still mapped, so this differs from RESOLVE_NO_DRIVE, which the unmapped B gave
  // above.
  EXPECT_EQ(resolve("A:\\PLAIN").status, RESOLVE_NO_DISK);
}

}  // namespace
