// Directory search over host folders: order, "." and "..", attributes, what is left out,
// details on request, unreadable directories, and a listing surviving other searches.
#include "platform/dosview/dircache.h"
#include "platform/dosview/drives.h"
#include "platform/dosview/heldfds.h"
#include "platform/dosview/resolve.h"
#include "platform/host/readahead.h"
#include "platform/os.h"

#include <grp.h>

#include <gtest/gtest.h>

#include "find_fixture.h"
#include "fixture.h"
#include "settle.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/un.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using find_fixture::FindTest;
using find_fixture::list;
using find_fixture::Seen;
using fixture::touch;

// The host path a DOS path resolves to, or "" when it does not.
std::string resolve_host(const char* dos_path) {
  dosview::Resolved r;
  dosview::resolve(dos_path, &r);
  return r.status == dosview::RESOLVE_OK ? r.host_path : "";
}

std::vector<std::string> names(const std::vector<Seen>& seen) {
  std::vector<std::string> out;
  for (const Seen& s : seen) out.push_back(s.name);
  return out;
}

// Runs body in a child process as fixture::run_child does. The read-ahead threads are
// stopped first: a child forked while they wait would inherit their lock and condition
// mid-use and wait on them for ever at its first listing. A child that hangs all the same
// is ended by an alarm.
template <typename F>
fixture::ChildEnd run_child_alone(F body) {
  host::readahead_stop();
  return fixture::run_child([&] {
    alarm(30);
    body();
  });
}


TEST_F(FindTest, OrderDotsHiddenBitAndWhatIsLeftOut) {
  const fs::path a = root_ / "a";
  fs::create_directories(a / "Sub" / "deeper");
  touch(a / "zeta.txt");
  touch(a / "Alpha.TXT");
  touch(a / "My Report.docx");
  touch(a / ".bashrc");
  fs::create_directory(a / ".git");
  touch(a / "target.dat", 7);
  fs::create_symlink(a / "target.dat", a / "filelink");
  fs::create_directory_symlink(a / "Sub", a / "dirlink");
  fs::create_symlink(a / "missing", a / "dangling");
  ASSERT_EQ(mkfifo((a / "pipe").c_str(), 0644), 0);
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Bound by a name relative to its folder: a socket's path is limited, TMPDIR's is not.
  std::strcpy(addr.sun_path, "sock");
  std::error_code ec;
  fs::path before = fs::current_path(ec);
  ASSERT_EQ(chdir(a.c_str()), 0);
  int bound = bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ASSERT_EQ(chdir(before.c_str()), 0);
  ASSERT_EQ(bound, 0);

  // A pipe in the listing must never block it, with or without details.
  alarm(20);
  std::vector<Seen> root = list("A:\\*.*");
  std::vector<Seen> detailed = list("A:\\*.*", 0x16 | OS_FIND_DETAILS);
  alarm(0);
  close(sock);

  EXPECT_EQ(names(root), (std::vector<std::string>{"ALPHA.TXT", "BASHRC~1", "FILELINK", "GIT~1", "MYREPO~1.DOC",
                                                    "SUB", "TARGET.DAT", "ZETA.TXT"}))
      << "no . or .. at a drive's root; DOS-name order; links to directories, dangling links, pipes and sockets left out";
  EXPECT_EQ(names(detailed), names(root));
  for (const Seen& s : root) {
    int expect = s.name == "BASHRC~1" ? OS_ATTR_HIDDEN
                 : s.name == "GIT~1"  ? OS_ATTR_HIDDEN | OS_ATTR_DIRECTORY
                 : s.name == "SUB"    ? OS_ATTR_DIRECTORY
                                      : 0;
    EXPECT_EQ(s.attributes, expect) << s.name;
  }

  std::vector<Seen> sub = list("a:\\sub\\*.*");
  EXPECT_EQ(names(sub), (std::vector<std::string>{".", "..", "DEEPER"}));
  EXPECT_EQ(sub[0].attributes, OS_ATTR_DIRECTORY);
  EXPECT_EQ(sub[1].attributes, OS_ATTR_DIRECTORY);

  // Without the hidden and directory bits only plain files are listed.
  EXPECT_EQ(names(list("A:\\*.*", 0)),
            (std::vector<std::string>{"ALPHA.TXT", "FILELINK", "MYREPO~1.DOC", "TARGET.DAT", "ZETA.TXT"}));
  // A narrower pattern selects by DOS name.
  EXPECT_EQ(names(list("A:\\*.TXT")), (std::vector<std::string>{"ALPHA.TXT", "ZETA.TXT"}));
}

TEST_F(FindTest, DetailsOnlyWhenAsked) {
  touch(root_ / "a" / "file.bin", 1234);
  fs::create_symlink(root_ / "a" / "file.bin", root_ / "a" / "link.bin");
  std::vector<Seen> plain = list("A:\\*.*");
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain[0].size, 0u);
  EXPECT_EQ(plain[0].date, 0u);
  std::vector<Seen> detailed = list("A:\\*.*", 0x16 | OS_FIND_DETAILS);
  ASSERT_EQ(detailed.size(), 2u);
  EXPECT_EQ(detailed[0].size, 1234u);
  EXPECT_EQ(detailed[1].size, 1234u) << "a link counts as the file it names";
  EXPECT_GT(detailed[0].date >> 9, 40) << "a year after 2020";
}

TEST_F(FindTest, FileSizesAreSixtyFourBit) {
  int fd = open((root_ / "a" / "huge.img").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  const off_t five_gib = static_cast<off_t>(5) << 30;
  ASSERT_EQ(ftruncate(fd, five_gib), 0);
  close(fd);
  std::uint64_t size = 0;
  ASSERT_EQ(os_file_size("A:\\HUGE.IMG", &size), 0);
  EXPECT_EQ(size, static_cast<std::uint64_t>(five_gib));
  std::uint64_t kept = 42;
  EXPECT_EQ(os_file_size("A:\\NOPE.IMG", &kept), -1);
  EXPECT_EQ(kept, 42u) << "failure leaves the size as it was";
  EXPECT_EQ(os_file_size("Q:\\HUGE.IMG", &kept), -1);
}

TEST_F(FindTest, NothingToListAndUnreadableDirectories) {
  FindRecord rec;
  EXPECT_EQ(os_find_first("A:\\NOPE\\*.*", 0x16, &rec), -1) << "no such directory";
  EXPECT_EQ(os_find_first("N:\\*.*", 0x16, &rec), -1) << "no disk";
  EXPECT_EQ(os_find_first("Q:\\*.*", 0x16, &rec), -1) << "unmapped drive";
  EXPECT_EQ(os_find_first("A:\\*.*", 0x16, &rec), -1) << "an empty root lists nothing";
  fs::create_directory(root_ / "a" / "locked");
  touch(root_ / "a" / "locked" / "inside.txt");
  fs::permissions(root_ / "a" / "locked", fs::perms::none);
  if (geteuid() != 0) {
    EXPECT_EQ(os_find_first("A:\\LOCKED\\*.*", 0x16, &rec), -2);
    return;
  }
  // The superuser reads any directory: look as an ordinary user from a child process.
  fs::permissions(root_, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(root_ / "a", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fixture::ChildEnd end = run_child_alone([] {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    FindRecord inner;
    _exit(os_find_first("A:\\LOCKED\\*.*", 0x16, &inner) == -2 ? 0 : 1);
  });
  if (end.status == 2) GTEST_SKIP() << "cannot take an ordinary user's rights";
  EXPECT_EQ(end.status, 0) << "an unreadable directory is told apart from a missing one";
}

TEST_F(FindTest, ListingSurvivesOtherSearchesBetweenSteps) {
  fs::create_directory(root_ / "a" / "other");
  for (int i = 0; i < 30; ++i) touch(root_ / "a" / ("file" + std::to_string(i) + ".txt"), static_cast<std::size_t>(i));
  for (int i = 0; i < 5; ++i) touch(root_ / "a" / "other" / ("o" + std::to_string(i)));
  std::vector<std::string> whole = names(list("A:\\*.*"));
  std::vector<std::string> stepped;
  FindRecord rec;
  for (int got = os_find_first("A:\\*.*", 0x16, &rec); got == 0; got = os_find_next(&rec)) {
    stepped.push_back(rec.name);
    std::uint64_t size = 0;
    os_file_size((std::string("A:\\") + rec.name).c_str(), &size);
    EXPECT_EQ(list("A:\\OTHER\\*.*").size(), 7u);
  }
  EXPECT_EQ(stepped, whole);
  EXPECT_EQ(os_find_next(&rec), -1) << "a finished listing stays finished";
  os_find_close(&rec);
  // A listing abandoned half way is released by os_find_close.
  ASSERT_EQ(os_find_first("A:\\*.*", 0x16, &rec), 0);
  os_find_close(&rec);
  EXPECT_EQ(rec.state, nullptr);
}

TEST_F(FindTest, KernelFileSystemsAreNotListed) {
  struct statfs proc;
  if (statfs("/proc", &proc) != 0 || proc.f_type != 0x9fa0) GTEST_SKIP() << "no proc file system at /proc";
  setenv("TREEHAUL_DRIVE_R", "/", 1);
  dosview::DriveError error;
  ASSERT_EQ(dosview::load_drives(&error), 0);
  std::vector<std::string> top = names(list("R:\\*.*"));
  unsetenv("TREEHAUL_DRIVE_R");
  EXPECT_EQ(std::count(top.begin(), top.end(), "PROC"), 0);
  EXPECT_EQ(std::count(top.begin(), top.end(), "TMP"), 1);
}

std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> out;
  for (const Seen& s : list(dir + "*.*"))
    if (!(s.attributes & OS_ATTR_DIRECTORY)) out.push_back(s.name);
  return out;
}

// A walk goes down through directories it listed a moment ago; whatever it keeps about them
// must notice a directory on the way replaced, a new entry beside a name it saw, and a disk
// change.
TEST_F(FindTest, WalkNoticesChangesAboveTheDirectoryItLists) {
  const fs::path pf = root_ / "a" / "top" / "Program Files";
  fs::create_directories(pf / "inner");
  touch(pf / "inner" / "deep.txt");
  fs::create_directories(root_ / "other" / "top" / "Program Files" / "inner");
  touch(root_ / "other" / "top" / "Program Files" / "inner" / "zeta.txt");
  settle(root_);
  ASSERT_EQ(names(list("A:\\*.*")), (std::vector<std::string>{"TOP"}));
  ASSERT_EQ(names(list("A:\\TOP\\*.*")), (std::vector<std::string>{".", "..", "PROGRA~1"}));
  ASSERT_EQ(names(list("A:\\TOP\\PROGRA~1\\*.*")), (std::vector<std::string>{".", "..", "INNER"}));
  ASSERT_EQ(files_in("A:\\TOP\\PROGRA~1\\INNER\\"), (std::vector<std::string>{"DEEP.TXT"}));

  // The directory listed last replaced by another of the same name.
  fs::rename(pf / "inner", pf / "inner old");
  fs::create_directory(pf / "inner");
  touch(pf / "inner" / "fresh.txt");
  settle(root_);
  EXPECT_EQ(files_in("A:\\TOP\\PROGRA~1\\INNER\\"), (std::vector<std::string>{"FRESH.TXT"}));

  // "Program Data" sorts before "Program Files" but ~1 was seen already: it gets ~2.
  fs::create_directory(root_ / "a" / "top" / "Program Data");
  touch(root_ / "a" / "top" / "Program Data" / "data.txt");
  settle(root_);
  EXPECT_EQ(files_in("A:\\TOP\\PROGRA~2\\"), (std::vector<std::string>{"DATA.TXT"}));
  EXPECT_EQ(files_in("A:\\TOP\\PROGRA~1\\INNER\\"), (std::vector<std::string>{"FRESH.TXT"}));

  // A disk change: another folder now stands at the drive's root.
  fs::rename(root_ / "a", root_ / "first");
  fs::rename(root_ / "other", root_ / "a");
  settle(root_);
  EXPECT_EQ(files_in("A:\\TOP\\PROGRA~1\\INNER\\"), (std::vector<std::string>{"ZETA.TXT"}));
  EXPECT_TRUE(list("A:\\TOP\\PROGRA~2\\INNER\\*.*").empty());
}

// A folder its parent's listing showed is opened as that entry, once: swapped for a link it
// cannot be read, and the walk below a level goes on past a sibling that went away. Named
// again, it is a path like any typed one and may pass through the link.
TEST_F(FindTest, WalkOpensTheListedEntryAndTypedPathsFollowLinks) {
  fs::create_directories(root_ / "a" / "sub");
  fs::create_directories(root_ / "a" / "zoo" / "inner");
  touch(root_ / "a" / "zoo" / "inner" / "z.txt");
  fs::create_directories(root_ / "outside");
  touch(root_ / "outside" / "secret.txt");
  settle(root_);
  ASSERT_EQ(names(list("A:\\*.*")), (std::vector<std::string>{"SUB", "ZOO"}));
  fs::remove(root_ / "a" / "sub");
  fs::create_directory_symlink(root_ / "outside", root_ / "a" / "sub");
  FindRecord rec;
  EXPECT_EQ(os_find_first("A:\\SUB\\*.*", 0x16, &rec), -2) << "the listed folder is now a link";
  EXPECT_EQ(names(list("A:\\ZOO\\*.*")), (std::vector<std::string>{".", "..", "INNER"}));
  EXPECT_EQ(files_in("A:\\ZOO\\INNER\\"), (std::vector<std::string>{"Z.TXT"}));
  EXPECT_EQ(files_in("A:\\SUB\\"), (std::vector<std::string>{"SECRET.TXT"})) << "named again: through the link";
}

// The folders on the path of the latest listing keep their names however many other
// folders are used meanwhile; a folder off that path gives way to newer ones and is then
// named afresh from what it holds.
TEST_F(FindTest, FoldersOnTheWalksPathKeepTheirNamesOthersGiveWay) {
  for (const char* top : {"keep", "side"}) fs::create_directories(root_ / "a" / top / "Program Files");
  for (int i = 0; i < 40; ++i) fs::create_directories(root_ / "a" / "many" / ("d" + std::to_string(i)));
  settle(root_);
  ASSERT_EQ(names(list("A:\\SIDE\\*.*")), (std::vector<std::string>{".", "..", "PROGRA~1"}));
  ASSERT_EQ(names(list("A:\\KEEP\\*.*")), (std::vector<std::string>{".", "..", "PROGRA~1"}));
  // Forty other folders read, none of them on the way to KEEP or SIDE.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(resolve_host(("A:\\MANY\\D" + std::to_string(i) + "\\NONE").c_str()), "");
  for (const char* top : {"keep", "side"}) fs::create_directory(root_ / "a" / top / "Program Data");
  settle(root_);
  EXPECT_EQ(resolve_host("A:\\KEEP\\PROGRA~1"), (root_ / "a" / "keep" / "Program Files").string())
      << "KEEP is on the path of the latest listing";
  EXPECT_EQ(resolve_host("A:\\SIDE\\PROGRA~1"), (root_ / "a" / "side" / "Program Data").string())
      << "SIDE was left by the walk and forgotten";
}

// Folders kept for the whole run keep their names however many there are and however many
// other folders are read meanwhile: more than the table first holds, so it grows.
TEST_F(FindTest, FoldersKeptForTheRunKeepTheirNames) {
  constexpr int KEPT = 100;
  for (int i = 0; i < KEPT; ++i)
    for (const char* name : {"Long Name A", "Long Name B"})
      fs::create_directories(root_ / "a" / ("p" + std::to_string(i)) / name);
  for (int i = 0; i < 40; ++i) fs::create_directories(root_ / "a" / "many" / ("d" + std::to_string(i)));
  settle(root_);
  for (int i = 0; i < KEPT; ++i) os_keep_names(("A:\\P" + std::to_string(i) + "\\LONGNA~2\\*.TXT").c_str());
  for (int i = 0; i < KEPT; ++i) fs::create_directory(root_ / "a" / ("p" + std::to_string(i)) / "Long Name 0");
  for (int i = 0; i < 40; ++i) EXPECT_EQ(resolve_host(("A:\\MANY\\D" + std::to_string(i) + "\\NONE").c_str()), "");
  settle(root_);
  for (int i = 0; i < KEPT; ++i)
    EXPECT_EQ(resolve_host(("A:\\P" + std::to_string(i) + "\\LONGNA~2").c_str()),
              (root_ / "a" / ("p" + std::to_string(i)) / "Long Name B").string());
}

// Kept descriptors of a drive are held while its free space is read, and let go when the
// user may change its disk; the walk then reaches its folders again as the ones listed.
TEST_F(FindTest, ADiskChangeLetsGoOfTheDrivesDirectories) {
  fs::create_directories(root_ / "a" / "sub");
  settle(root_);
  list("A:\\*.*");
  list("A:\\SUB\\*.*");
  auto open_below = [&] {
    int count = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      fs::path target = fs::read_symlink(e.path(), ec);
      if (!ec && target.string().rfind((root_ / "a").string(), 0) == 0) ++count;
    }
    return count;
  };
  EXPECT_GT(open_below(), 0);
  DiskFree df{};
  ASSERT_EQ(os_disk_free(1, &df), 0);
  EXPECT_GT(open_below(), 0);
  os_reset_disk(1);
  EXPECT_EQ(open_below(), 0);
  EXPECT_EQ(names(list("A:\\SUB\\*.*")), (std::vector<std::string>{".", ".."}));
}

// Descriptors kept for later listings give way when the process runs out of them.
// With one descriptor left, the one a listing is read through, the walk still holds the
// folder listed: its file is reached as listed, and a link put in its place is not followed.
TEST_F(FindTest, TheLastDescriptorLeftHoldsTheFolderListed) {
  fs::create_directories(root_ / "a" / "dir" / "sub");
  touch(root_ / "a" / "dir" / "f.txt", 3);
  touch(root_ / "outside.txt", 1000);
  settle(root_);
  fixture::ChildEnd end = run_child_alone([&] {
    dosview::drop_descriptors(-1);  // none kept that could give way
    int lowest_free = open("/dev/null", O_RDONLY);
    close(lowest_free);
    rlimit limit{static_cast<rlim_t>(lowest_free + 1), static_cast<rlim_t>(lowest_free + 1)};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(2);
    FindRecord rec;
    int got = os_find_first("A:\\DIR\\*.*", 0x16, &rec);
    while (got == 0 && std::strcmp(rec.name, "F.TXT") != 0) got = os_find_next(&rec);
    if (got != 0) _exit(3);
    std::uint64_t size = 0;
    if (os_file_size("A:\\DIR\\F.TXT", &size) != 0 || size != 3) _exit(4);
    fs::remove(root_ / "a" / "dir" / "f.txt");
    fs::create_symlink(root_ / "outside.txt", root_ / "a" / "dir" / "f.txt");
    if (os_file_size("A:\\DIR\\F.TXT", &size) == 0) _exit(5);
    os_find_close(&rec);
    _exit(0);
  });
  EXPECT_EQ(end.status, 0) << "3: not listed; 4: the file listed not reached; 5: a link put in its place followed";
}

TEST_F(FindTest, KeptDescriptorsGiveWayWhenNoneAreLeft) {
  for (int i = 0; i < 30; ++i) fs::create_directories(root_ / "a" / ("d" + std::to_string(i)) / "inner");
  settle(root_);
  fixture::ChildEnd end = run_child_alone([] {
    int lowest_free = open("/dev/null", O_RDONLY);
    close(lowest_free);
    rlimit limit{static_cast<rlim_t>(lowest_free + 8), static_cast<rlim_t>(lowest_free + 8)};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(2);
    if (list("A:\\*.*").size() != 30) _exit(3);
    for (int i = 0; i < 30; ++i) {
      FindRecord rec;
      std::string spec = "A:\\D" + std::to_string(i) + "\\*.*";
      if (os_find_first(spec.c_str(), 0x16, &rec) != 0) _exit(4);
      os_find_close(&rec);
    }
    _exit(0);
  });
  EXPECT_EQ(end.status, 0);
}

}  // namespace

namespace {

// The walk of a tree as the tree search takes it: each folder's entries, then each of its
// subfolders in listing order, one line per entry with its attributes.
void walk(const std::string& dir, std::vector<std::string>* out) {
  std::vector<std::string> subs;
  for (const Seen& s : list(dir + "*.*")) {
    if (s.name[0] == '.') continue;
    out->push_back(dir + s.name + " " + std::to_string(s.attributes));
    if (s.attributes & OS_ATTR_DIRECTORY) subs.push_back(s.name);
  }
  for (const std::string& sub : subs) walk(dir + sub + "\\", out);
}

}  // namespace

// Read ahead or not, a walk lists the same entries in the same order, and a folder changed
// after it was read ahead is listed as it is now.
TEST_F(FindTest, ReadAheadChangesNothingTheWalkSees) {
  const fs::path a = root_ / "a";
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 4; ++j) {
      fs::path dir = a / ("Folder " + std::to_string(i)) / ("sub" + std::to_string(j)) / "deeper";
      fs::create_directories(dir);
      touch(dir.parent_path() / ("File " + std::to_string(j) + ".txt"));
      touch(dir / ".hidden");
    }
  fs::create_directory_symlink(a / "Folder 1", a / "link to a folder");
  touch(a / "Folder 2" / "sub1" / "old.txt");
  settle(root_);
  std::vector<std::string> plain, ahead;
  host::readahead_set_always(false);
  walk("A:\\", &plain);
  host::readahead_set_always(true);
  walk("A:\\", &ahead);
  EXPECT_EQ(ahead, plain);
  EXPECT_EQ(plain.size(), 6u + 6 * 4 * 4 + 1) << "every folder and file, the link left out";

  // Everything below the first level is read ahead; then files come and go there.
  ASSERT_EQ(list("A:\\*.*").size(), 6u);
  host::readahead_settle();
  touch(a / "Folder 0" / "new.txt");
  fs::remove(a / "Folder 2" / "sub1" / "old.txt");
  fs::rename(a / "Folder 3" / "sub0", a / "Folder 3" / "renamed");
  std::vector<std::string> changed;
  walk("A:\\", &changed);
  host::readahead_set_always(false);
  EXPECT_NE(std::find(changed.begin(), changed.end(), "A:\\FOLDER~1\\NEW.TXT 0"), changed.end());
  EXPECT_EQ(std::find(changed.begin(), changed.end(), "A:\\FOLDER~3\\SUB1\\OLD.TXT 0"), changed.end());
  EXPECT_NE(std::find(changed.begin(), changed.end(), "A:\\FOLDER~4\\RENAMED 16"), changed.end());
  EXPECT_EQ(changed.size(), plain.size()) << "one file more, one less, one folder renamed";
}

// A listing read ahead stands for the folder only while it provably is the folder as it is
// now: the same folder, its stamp the one taken before the read. A file added or removed
// right after the read is seen as it is; an unchanged folder's listing is the one taken.
TEST_F(FindTest, AFolderChangedAfterItWasReadAheadIsListedAfresh) {
  const fs::path a = root_ / "a";
  for (const char* d : {"added", "removed", "stamped", "same"}) {
    fs::create_directories(a / d / "sub");
    touch(a / d / "old.txt");
  }
  settle(root_);
  host::readahead_set_always(true);
  ASSERT_EQ(list("A:\\*.*").size(), 4u);
  host::readahead_settle();
  touch(a / "added" / "new.txt");
  fs::remove(a / "removed" / "old.txt");
  // A file added and the folder's time of change set back, as an unpacker does.
  struct stat was;
  ASSERT_EQ(stat((a / "stamped").c_str(), &was), 0);
  touch(a / "stamped" / "new.txt");
  const struct timespec times[2] = {was.st_atim, was.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, (a / "stamped").c_str(), times, 0), 0);
  const std::uint64_t before = host::readahead_taken();
  const std::vector<std::string> added = names(list("A:\\ADDED\\*.*"));
  const std::vector<std::string> removed = names(list("A:\\REMOVED\\*.*"));
  const std::vector<std::string> stamped = names(list("A:\\STAMPED\\*.*"));
  const std::uint64_t changed_taken = host::readahead_taken() - before;
  const std::vector<std::string> same = names(list("A:\\SAME\\*.*"));
  const std::uint64_t same_taken = host::readahead_taken() - before - changed_taken;
  host::readahead_set_always(false);
  EXPECT_EQ(added, (std::vector<std::string>{".", "..", "NEW.TXT", "OLD.TXT", "SUB"}));
  EXPECT_EQ(removed, (std::vector<std::string>{".", "..", "SUB"}));
  EXPECT_EQ(stamped, (std::vector<std::string>{".", "..", "NEW.TXT", "OLD.TXT", "SUB"}));
  EXPECT_EQ(same, (std::vector<std::string>{".", "..", "OLD.TXT", "SUB"}));
  EXPECT_EQ(changed_taken, 0u) << "a folder changed since it was read ahead is read again";
  EXPECT_EQ(same_taken, 1u) << "an unchanged folder's listing read ahead is the one used";
}

// A folder changed within the file-system clock's grain before the read may change again
// in the same tick without its stamp showing it: its listing read ahead is never used, even
// when its time of modification was set back.
TEST_F(FindTest, AListingReadAheadOfAFolderJustChangedIsNotUsed) {
  const fs::path a = root_ / "a";
  fs::create_directories(a / "fresh" / "sub");
  touch(a / "fresh" / "one.txt");
  // Its time of modification set back an hour: the time of change, now, still tells.
  struct timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - 3600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (a / "fresh").c_str(), times, 0), 0);
  host::readahead_set_always(true);
  ASSERT_EQ(list("A:\\*.*").size(), 1u);
  host::readahead_settle();
  const std::uint64_t before = host::readahead_taken();
  EXPECT_EQ(names(list("A:\\FRESH\\*.*")), (std::vector<std::string>{".", "..", "ONE.TXT", "SUB"}));
  host::readahead_set_always(false);
  EXPECT_EQ(host::readahead_taken(), before) << "a folder made a moment ago is read by the walk";
}

// The folders a read-ahead thread finds are read ahead in turn, however deep: given only the
// top folder's subfolders, the pool reads every folder of a deep chain, and the walk takes
// each listing from it.
TEST_F(FindTest, ReadAheadReachesDeepSubtreesOnItsOwn) {
  const fs::path a = root_ / "a";
  fs::path deep = a / "top";
  for (int i = 0; i < 12; ++i) deep /= "d" + std::to_string(i);
  fs::create_directories(deep);
  touch(deep / "bottom.txt");
  settle(root_);
  host::readahead_set_always(true);
  ASSERT_EQ(list("A:\\*.*").size(), 1u);
  host::readahead_settle();
  const std::uint64_t before = host::readahead_taken();
  std::vector<std::string> seen;
  walk("A:\\TOP\\", &seen);
  host::readahead_set_always(false);
  ASSERT_EQ(seen.size(), 13u);
  EXPECT_EQ(seen.back(), "A:\\TOP\\D0\\D1\\D2\\D3\\D4\\D5\\D6\\D7\\D8\\D9\\D10\\D11\\BOTTOM.TXT 0");
  EXPECT_EQ(host::readahead_taken() - before, 13u) << "TOP and the twelve folders below it";
}

namespace {

// A walk that lets the read-ahead finish all it can before each listing: on a tree of fewer
// folders than the pool keeps listings, every listing is there for the walk to take.
void walk_settling(const std::string& dir, std::vector<std::string>* out) {
  host::readahead_settle();
  std::vector<std::string> subs;
  for (const Seen& s : list(dir + "*.*")) {
    if (s.name[0] == '.') continue;
    out->push_back(dir + s.name + " " + std::to_string(s.attributes));
    if (s.attributes & OS_ATTR_DIRECTORY) subs.push_back(s.name);
  }
  for (const std::string& sub : subs) walk_settling(dir + sub + "\\", out);
}

}  // namespace

// On a realistic tree (the bench's generator: mixed-case, long, odd and UTF-8 names), the
// walk sees the same entries in the same order with the read-ahead off, on and running
// freely, and on with every listing it could read taken from it.
TEST_F(FindTest, ReadAheadOnOrOffTheWalkOfARealisticTreeIsTheSame) {
  const fs::path a = root_ / "a";
  const std::string make = std::string(TH_MAKE_TREE) + " " + (a / "tree").string() +
                           " --dirs 200 --files 1500 --depth 5 --size 0-0 --seed 7 >/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  settle(root_);
  std::vector<std::string> plain, ahead, settling;
  host::readahead_set_always(false);
  walk("A:\\", &plain);
  host::readahead_set_always(true);
  walk("A:\\", &ahead);
  const std::uint64_t before = host::readahead_taken();
  walk_settling("A:\\", &settling);
  const std::uint64_t taken = host::readahead_taken() - before;
  host::readahead_set_always(false);
  EXPECT_EQ(ahead, plain);
  EXPECT_EQ(settling, plain);
  const auto folders = std::count_if(plain.begin(), plain.end(), [](const std::string& line) {
    return (std::stoi(line.substr(line.rfind(' ') + 1)) & OS_ATTR_DIRECTORY) != 0;
  });
  EXPECT_GT(folders, 150);
  EXPECT_EQ(taken, static_cast<std::uint64_t>(folders)) << "every folder below the top one taken from the pool";
}

namespace {

long open_descriptors() {
  long n = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}

}  // namespace

// However many folders a walk has listed, it keeps only a few descriptors open: every one
// open is copied into each copy's child at its start.
TEST_F(FindTest, WalkKeepsFewDescriptorsOpen) {
  for (int i = 0; i < 40; ++i) {
    fs::create_directories(root_ / "a" / ("folder" + std::to_string(i)) / "sub");
    touch(root_ / "a" / ("folder" + std::to_string(i)) / "sub" / "a.exe");
  }
  settle(root_);
  const long before = open_descriptors();
  std::vector<std::string> seen;
  walk("A:\\", &seen);
  ASSERT_EQ(seen.size(), 120u);
  // A read-ahead thread still reading a folder holds its descriptor for that moment only:
  // count once the pool is at rest, so what is counted is what stays open.
  host::readahead_settle();
  EXPECT_LE(open_descriptors() - before, 12) << "a few kept listings and the walk's own way down";
}
