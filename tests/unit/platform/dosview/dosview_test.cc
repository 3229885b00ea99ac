// The DOS view of host folders: drive settings, DOS names and aliases, resolution of DOS
// paths, the current drive and directory, free space, and kept names going stale.
#include "platform/dosview/capacity.h"
#include "platform/dosview/dircache.h"
#include "platform/dosview/dosnames.h"
#include "platform/dosview/drives.h"
#include "platform/dosview/resolve.h"
#include "platform/dosview/tempname.h"
#include "platform/dosview/usedcount.h"
#include "platform/os.h"

#include <gtest/gtest.h>

#include "fixture.h"
#include "settle.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace dosview;

namespace {

using fixture::clear_drive_settings;
using fixture::touch;

int reload_drives() {
  DriveError error;
  return load_drives(&error);
}

Resolved resolve(const std::string& path) {
  Resolved r;
  dosview::resolve(path.c_str(), &r);
  return r;
}

int dos_name_of(const std::string& dir, const std::string& host, std::string* out) {
  char name[13];
  if (dosview::dos_name_of(dir.c_str(), host.c_str(), name) != 0) return -1;
  *out = name;
  return 0;
}

int current_dir(int number, std::string* out) {
  char text[PATH_MAX];
  if (dosview::current_dir(number, text, sizeof text) != 0) return -1;
  *out = text;
  return 0;
}

// A temporary folder, removed afterwards; the working directory is restored.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.make("th-dosview"));
    root_ = scratch_.path();
    old_cwd_ = fs::current_path();
    clear_drive_settings();
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    clear_drive_settings();
    reload_drives();
    set_now_source(nullptr);
  }
  // Maps drive letter to root_/sub (made when missing) and reloads the drive map.
  void map(char letter, const std::string& sub, const char* size = nullptr) {
    fs::create_directories(root_ / sub);
    std::string var = std::string("TREEHAUL_DRIVE_") + letter;
    setenv(var.c_str(), (root_ / sub).c_str(), 1);
    if (size) setenv((var + "_SIZE").c_str(), size, 1);
    ASSERT_EQ(reload_drives(), 0);
  }
  fixture::ScratchDir scratch_;
  fs::path root_;
  fs::path old_cwd_;
};

// The DOS names of one directory holding exactly these host names.
std::map<std::string, std::string> names_of(const std::vector<std::string>& hosts) {
  NameList list{};
  NameScratch scratch{};
  for (const std::string& h : hosts) EXPECT_EQ(add_host_name(&list, h.data(), h.size()), 0);
  EXPECT_EQ(name_entries(&list, &scratch), 0);
  std::map<std::string, std::string> out;
  for (std::size_t i = 0; i < hosts.size(); ++i) out[hosts[i]] = list.dos[i].text;
  // by_dos lists every entry once, in DOS-name order.
  EXPECT_EQ(list.count, hosts.size());
  for (std::size_t k = 1; k < list.count; ++k)
    EXPECT_LT(std::strcmp(list.dos[list.by_dos[k - 1]].text, list.dos[list.by_dos[k]].text), 0);
  free_names(&list);
  free_scratch(&scratch);
  return out;
}

struct NameCase {
  std::vector<std::string> directory;         // all host names of one directory
  std::map<std::string, std::string> expect;  // host name -> DOS name
};

TEST(DosNames, TableOfHostNames) {
  const std::vector<NameCase> cases = {
      // Valid 8.3 names in any case keep their name.
      {{"command.com"}, {{"command.com", "COMMAND.COM"}}},
      {{"AUTOEXEC.BAT"}, {{"AUTOEXEC.BAT", "AUTOEXEC.BAT"}}},
      {{"Makefile"}, {{"Makefile", "MAKEFILE"}}},
      {{"x.c", "v1.2", "a"}, {{"x.c", "X.C"}, {"v1.2", "V1.2"}, {"a", "A"}}},
      {{"$RECYCLE.BIN", "{x}~1.(a)"}, {{"$RECYCLE.BIN", "$RECYCLE.BIN"}, {"{x}~1.(a)", "{X}~1.(A)"}}},
      // Names that collide without case: exact text, then all lower case, then byte order.
      {{"readme.txt", "README.TXT", "Readme.txt"},
       {{"README.TXT", "README.TXT"}, {"Readme.txt", "README~1.TXT"}, {"readme.txt", "README~2.TXT"}}},
      {{"Readme.txt", "readme.txt"}, {{"readme.txt", "README.TXT"}, {"Readme.txt", "README~1.TXT"}}},
      {{"Readme.txt", "ReadMe.txt"}, {{"ReadMe.txt", "README.TXT"}, {"Readme.txt", "README~1.TXT"}}},
      // Long names, blanks, several full stops, leading full stops, long extensions.
      {{"My Report.docx"}, {{"My Report.docx", "MYREPO~1.DOC"}}},
      {{"Program Files", "Program Data"}, {{"Program Data", "PROGRA~1"}, {"Program Files", "PROGRA~2"}}},
      {{"backup.old.tar.gz"}, {{"backup.old.tar.gz", "BACKUP~1.GZ"}}},
      {{"a.b.c"}, {{"a.b.c", "AB~1.C"}}},
      {{"TOOLONGNAME.TXT"}, {{"TOOLONGNAME.TXT", "TOOLON~1.TXT"}}},
      {{"report.html"}, {{"report.html", "REPORT~1.HTM"}}},
      {{".bashrc", ".git", ".config.old"}, {{".bashrc", "BASHRC~1"}, {".git", "GIT~1"}, {".config.old", "CONFIG~1.OLD"}}},
      {{"foo.", "...", " x "}, {{"foo.", "FOO~1"}, {"...", "~1"}, {" x ", "X~1"}}},
      // Characters outside DOS's set.
      {{"c++ notes"}, {{"c++ notes", "C__NOT~1"}}},
      {{"x+y=z.txt", "a,b;c.txt", "[archive]"},
       {{"x+y=z.txt", "X_Y_Z~1.TXT"}, {"a,b;c.txt", "A_B_C~1.TXT"}, {"[archive]", "_ARCHI~1"}}},
      // UTF-8 passes byte for byte and is never split.
      {{"caf\xc3\xa9.txt"}, {{"caf\xc3\xa9.txt", "CAF\xc3\xa9.TXT"}}},
      {{"r\xc3\xa9sum\xc3\xa9.doc"}, {{"r\xc3\xa9sum\xc3\xa9.doc", "R\xc3\xa9SUM\xc3\xa9.DOC"}}},
      {{"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt"}, {{"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt", "\xe6\x97\xa5\xe6\x9c\xac~1.TXT"}}},
      {{"abcde\xc3\xa9 long.txt"}, {{"abcde\xc3\xa9 long.txt", "ABCDE~1.TXT"}}},
      {{"x.\xc3\xa9\xc3\xa9"}, {{"x.\xc3\xa9\xc3\xa9", "X~1.\xc3\xa9"}}},
      {{"\xf0\x9f\x98\x80\xf0\x9f\x98\x80x.txt"}, {{"\xf0\x9f\x98\x80\xf0\x9f\x98\x80x.txt", "\xf0\x9f\x98\x80~1.TXT"}}},
      {{"ab\xe6\x97\xa5\xe6\x9c\xacx"}, {{"ab\xe6\x97\xa5\xe6\x9c\xacx", "AB\xe6\x97\xa5~1"}}},
      {{"\xf0\x9f\x98\x80\xf0\x9f\x98\x80"}, {{"\xf0\x9f\x98\x80\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80\xf0\x9f\x98\x80"}}},
      // An alias never takes a name a valid 8.3 entry holds.
      {{"My File.txt", "myfile~1.txt"}, {{"myfile~1.txt", "MYFILE~1.TXT"}, {"My File.txt", "MYFILE~2.TXT"}}},
  };
  for (const NameCase& c : cases) {
    auto got = names_of(c.directory);
    for (const auto& [host, dos] : c.expect) EXPECT_EQ(got[host], dos) << "host name \"" << host << "\"";
  }
}

struct RankCase {
  const char* host;
  ClaimRank rank;
};

TEST(DosNames, ClaimRanks) {
  const RankCase cases[] = {
      {"README.TXT", CLAIM_EXACT}, {"123", CLAIM_EXACT},       {"$X{}.~!", CLAIM_EXACT},
      {"readme.txt", CLAIM_LOWER}, {"a", CLAIM_LOWER},         {"x1.c", CLAIM_LOWER},
      {"ReadMe.txt", CLAIM_MIXED}, {"README.txt", CLAIM_MIXED}, {"Makefile", CLAIM_MIXED},
      {"readme.html", CLAIM_NONE}, {"toolongname", CLAIM_NONE}, {"a b", CLAIM_NONE},
      {".git", CLAIM_NONE},        {"a.b.c", CLAIM_NONE},       {"x.", CLAIM_NONE},
      {"", CLAIM_NONE},            {"AUTOEXEC.BAT", CLAIM_EXACT}, {"AUTOEXEC.BATS", CLAIM_NONE},
      {"caf\xc3\xa9", CLAIM_LOWER}, {"\xc3\xa9", CLAIM_EXACT},
  };
  for (const RankCase& c : cases) EXPECT_EQ(claim_rank(c.host), c.rank) << "host name \"" << c.host << "\"";
}

// Padded keys compare as the texts do, bytes 0x80-0xFF above every ASCII character,
// whatever the host's byte order.
TEST(DosNames, KeysSortAsTheirText) {
  const char* texts[] = {"A", "A.B", "AA", "AB~1.TXT", "ABCDEFGH", "ABCDEFGH.A", "ABCDEFGH.B", "B", "Z~9", "{X}",
                         "\x80", "\xc3\xa9", "\xff\xff"};
  for (const char* a : texts)
    for (const char* b : texts) {
      DosName x{}, y{};
      std::memcpy(x.text, a, std::strlen(a));
      std::memcpy(y.text, b, std::strlen(b));
      const int by_text = std::strcmp(a, b);
      EXPECT_EQ(key_less(dos_key(x), dos_key(y)), by_text < 0) << a << " < " << b;
      EXPECT_EQ(key_equal(dos_key(x), dos_key(y)), by_text == 0) << a << " == " << b;
    }
}

TEST(DosNames, MoreThanNineNamesShareOneBasis) {
  std::vector<std::string> hosts = {"LONGNA~2.TXT"};
  for (int i = 1; i <= 11; ++i) hosts.push_back("longname" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".txt");
  auto got = names_of(hosts);
  EXPECT_EQ(got["LONGNA~2.TXT"], "LONGNA~2.TXT");
  EXPECT_EQ(got["longname01.txt"], "LONGNA~1.TXT");
  EXPECT_EQ(got["longname02.txt"], "LONGNA~3.TXT");
  EXPECT_EQ(got["longname08.txt"], "LONGNA~9.TXT");
  EXPECT_EQ(got["longname09.txt"], "LONGN~10.TXT");
  EXPECT_EQ(got["longname11.txt"], "LONGN~12.TXT");
}

// Realistic mixed names, as a generator of trees makes them.
std::vector<std::string> random_directory(std::mt19937& rng) {
  static const std::vector<std::string> words = {
      "readme", "README", "Readme", "setup", "My Report", "data", "c++", "[old]", "x+y", "caf\xc3\xa9",
      "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", ".bashrc", "Program Files", "notes", "a,b", "v1.2", "backup.old"};
  static const std::vector<std::string> exts = {"", ".txt", ".TXT", ".Txt", ".docx", ".c", ".tar.gz", ".exe", "."};
  std::vector<std::string> out;
  std::size_t count = 1 + rng() % 40;
  while (out.size() < count) {
    std::string name = words[rng() % words.size()];
    if (rng() % 3 == 0) name += std::to_string(rng() % 20);
    name += exts[rng() % exts.size()];
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  }
  return out;
}

TEST(DosNames, SameNamesWhateverOrderTheHostGives) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> hosts = random_directory(rng);
    auto first = names_of(hosts);
    std::shuffle(hosts.begin(), hosts.end(), rng);
    EXPECT_EQ(names_of(hosts), first);
    std::set<std::string> distinct;
    for (const auto& [host, dos] : first) {
      EXPECT_TRUE(is_dos_name(dos.c_str())) << host << " -> " << dos;
      distinct.insert(dos);
    }
    EXPECT_EQ(distinct.size(), first.size()) << "two entries share a DOS name";
  }
}

// The DOS names of a directory now holding the host names now, after its entries in seen
// were seen under the names given there (a full earlier reading, or some found alone).
std::map<std::string, std::string> names_after(const std::vector<std::pair<std::string, std::string>>& seen,
                                               const std::vector<std::string>& now) {
  NameList before{}, list{};
  NameScratch scratch{};
  for (const auto& [host, dos] : seen) EXPECT_EQ(add_named(&before, host.data(), host.size(), dos.c_str()), 0);
  for (const std::string& h : now) EXPECT_EQ(add_host_name(&list, h.data(), h.size()), 0);
  EXPECT_EQ(name_entries_keeping(&list, &before, &scratch), 0);
  std::map<std::string, std::string> out;
  for (std::size_t i = 0; i < now.size(); ++i) out[now[i]] = list.dos[i].text;
  // by_dos lists every entry once, in DOS-name order, and every name is a valid one.
  EXPECT_EQ(list.count, now.size());
  for (std::size_t k = 1; k < list.count; ++k)
    EXPECT_LT(std::strcmp(list.dos[list.by_dos[k - 1]].text, list.dos[list.by_dos[k]].text), 0);
  for (const auto& [host, dos] : out) EXPECT_TRUE(is_dos_name(dos.c_str())) << host << " -> " << dos;
  free_names(&before);
  free_names(&list);
  free_scratch(&scratch);
  return out;
}

struct RenameCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> seen;  // host name -> DOS name seen before
  std::vector<std::string> now;                           // every host name of the directory now
  std::map<std::string, std::string> expect;              // host name -> DOS name now
};

// Names stay put: what was seen keeps its name while it exists; whatever appears gets a
// name nothing kept has, its own 8.3 name when free, else an alias with the smallest free
// number.
TEST(DosNames, NamesSeenStayPutBesideNewEntries) {
  const std::vector<RenameCase> cases = {
      {"a file beside a folder of its name keeps off the folder's name",
       {{"build", "BUILD"}},
       {"build", "BUILD"},
       {{"build", "BUILD"}, {"BUILD", "BUILD~1"}}},
      {"an alias that sorts first takes the next free number",
       {{"Alpha Dir A", "ALPHAD~1"}, {"Alpha Dir B", "ALPHAD~2"}},
       {"Alpha Dir A", "Alpha Dir B", "Alpha Dir 0"},
       {{"Alpha Dir A", "ALPHAD~1"}, {"Alpha Dir B", "ALPHAD~2"}, {"Alpha Dir 0", "ALPHAD~3"}}},
      {"better claims that appear later win nothing, aliases in host-name order",
       {{"readme.txt", "README.TXT"}},
       {"readme.txt", "Readme.txt", "README.TXT"},
       {{"readme.txt", "README.TXT"}, {"README.TXT", "README~1.TXT"}, {"Readme.txt", "README~2.TXT"}}},
      {"new claimants of one free name: the exact text, then the lower case",
       {{"x", "X"}},
       {"x", "New.txt", "new.txt", "NEW.TXT"},
       {{"x", "X"}, {"NEW.TXT", "NEW.TXT"}, {"New.txt", "NEW~1.TXT"}, {"new.txt", "NEW~2.TXT"}}},
      {"a valid name a kept alias holds makes the newcomer an alias",
       {{"foo bar", "FOOBAR~1"}},
       {"foo bar", "FOOBAR~1"},
       {{"foo bar", "FOOBAR~1"}, {"FOOBAR~1", "FOOBAR~2"}}},
      {"a gone entry frees its name and its number",
       {{"My Report.docx", "MYREPO~1.DOC"}, {"My Reports.docx", "MYREPO~2.DOC"}, {"a.txt", "A.TXT"}},
       {"My Reports.docx", "My Report 3.docx", "A.TXT"},
       {{"My Reports.docx", "MYREPO~2.DOC"}, {"My Report 3.docx", "MYREPO~1.DOC"}, {"A.TXT", "A.TXT"}}},
      {"an entry found alone keeps its name when the rest is read",
       {{"Program Files", "PROGRA~1"}},
       {"Program Files", "Program Data", "readme.txt"},
       {{"Program Files", "PROGRA~1"}, {"Program Data", "PROGRA~2"}, {"readme.txt", "README.TXT"}}},
      {"nothing seen any more: every name is a first sight's",
       {{"gone.txt", "GONE.TXT"}},
       {"Program Files", "Program Data"},
       {{"Program Data", "PROGRA~1"}, {"Program Files", "PROGRA~2"}}},
  };
  for (const RenameCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(names_after(c.seen, c.now), c.expect);
  }
}

TEST_F(TempDirTest, EveryListedNameResolvesBackToItsEntry) {
  std::mt19937 rng(11);
  for (int round = 0; round < 20; ++round) {
    std::string sub = "d" + std::to_string(round);
    map('A', sub);
    std::vector<std::string> hosts = random_directory(rng);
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
    EXPECT_EQ(listed, static_cast<int>(hosts.size()));
  }
}

TEST_F(TempDirTest, TwoListingsOfTheSameNamesAgree) {
  std::mt19937 rng(5);
  std::vector<std::string> hosts = random_directory(rng);
  map('A', "one");
  map('B', "two");
  for (const std::string& h : hosts) touch(root_ / "one" / h);
  std::reverse(hosts.begin(), hosts.end());
  for (const std::string& h : hosts) touch(root_ / "two" / h);
  auto listing = [](const char* spec) {
    std::vector<std::string> out;
    FindRecord rec;
    for (int got = os_find_first(spec, 0x16, &rec); got == 0; got = os_find_next(&rec)) out.push_back(rec.name);
    return out;
  };
  EXPECT_EQ(listing("A:\\*.*"), listing("B:\\*.*"));
}

// The text write_drive_error gives.
std::string message_of(const DriveError& error) {
  return fixture::capture(2, [&] { write_drive_error(2, "test", error); });
}

struct BadSetting {
  const char* var;
  const char* value;
};

TEST_F(TempDirTest, SettingsThatCannotBeRightNameTheirVariable) {
  const std::vector<BadSetting> cases = {
      {"TREEHAUL_DRIVE_A", "relative/path"}, {"TREEHAUL_DRIVE_D", ""},
      {"TREEHAUL_DRIVE_C_SIZE", "12X"},      {"TREEHAUL_DRIVE_C_SIZE", ""},
      {"TREEHAUL_DRIVE_C_SIZE", "K"},        {"TREEHAUL_DRIVE_C_SIZE", "-1"},
      {"TREEHAUL_DRIVE_C_SIZE", "1.5M"},     {"TREEHAUL_DRIVE_C_SIZE", "99999999999999999999"},
      {"TREEHAUL_DRIVE_C_SIZE", "17179869184G"}, {"TREEHAUL_DRIVE_Q_SIZE", "1M"},
  };
  for (const BadSetting& c : cases) {
    clear_drive_settings();
    setenv(c.var, c.value, 1);
    DriveError error;
    EXPECT_EQ(load_drives(&error), -1) << c.var << "=" << c.value;
    std::string message = message_of(error);
    EXPECT_EQ(message.rfind(std::string("test: ") + c.var + " ", 0), 0u) << message;
    EXPECT_EQ(message.back(), '\n') << message;
  }
}

TEST_F(TempDirTest, DriveMapAndCapacities) {
  const std::vector<std::pair<const char*, std::uint64_t>> sizes = {
      {"1440K", 1474560}, {"2M", 2097152}, {"3g", 3221225472ull}, {"123", 123}, {"0", 0}, {"8G", 8589934592ull}};
  for (const auto& [text, bytes] : sizes) {
    clear_drive_settings();
    setenv("TREEHAUL_DRIVE_A_SIZE", text, 1);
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
  EXPECT_EQ(current_drive(), 2);
  EXPECT_EQ(os_current_drive(), 1);
  std::string dir;
  ASSERT_EQ(current_dir(2, &dir), 0);
  EXPECT_EQ(dir, "LONGNA~1\\SUB");
  ASSERT_EQ(current_dir(1, &dir), 0);
  EXPECT_EQ(dir, "") << "other drives stand at their root";
  char buffer[64];
  ASSERT_EQ(os_current_dir(0, buffer), 0);
  EXPECT_STREQ(buffer, "LONGNA~1\\SUB");
  // Relative paths start at the current directory; ".." climbs in DOS terms.
  touch(root_ / "a" / "b" / "Long Name" / "x.txt");
  EXPECT_EQ(resolve("..\\X.TXT").host_path, (root_ / "a/b/Long Name/x.txt").string());
  EXPECT_EQ(resolve("B:..\\..\\LONGNA~1\\X.TXT").status, RESOLVE_OK);
  EXPECT_EQ(resolve("A:X.TXT").status, RESOLVE_NOT_FOUND) << "A: stands at its root";

  // A working directory that no drive holds: the lowest mapped letter, at its root.
  fs::current_path("/");
  setenv("TREEHAUL_DRIVE_C", root_.c_str(), 1);
  ASSERT_EQ(reload_drives(), 0);
  EXPECT_EQ(current_drive(), 1);
  ASSERT_EQ(current_dir(1, &dir), 0);
  EXPECT_EQ(dir, "");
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
  EXPECT_STREQ(buffer, "LEVEL0\\LEVEL1\\LEVEL2\\LEVEL3\\LEVEL4\\LEVEL5\\LEVEL6\\LEVEL7");
  fs::create_directories(deep / "level08");
  fs::current_path(deep / "level08");
  ASSERT_EQ(os_current_dir(0, buffer), 0) << "63 characters fit";
  EXPECT_EQ(std::strlen(buffer), 63u);
  fs::create_directories(deep / "level008");
  fs::current_path(deep / "level008");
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
  Resolved nf = resolve("a:\\subdir~1\\new.txt");
  EXPECT_EQ(nf.host_parent, sub);
  EXPECT_STREQ(nf.last, "NEW.TXT");
  Resolved ok = resolve("A:\\SUBDIR~1\\INNER\\FILE.TXT");
  EXPECT_EQ(ok.host_parent, sub + "/inner");
  EXPECT_STREQ(ok.last, "FILE.TXT");
  EXPECT_EQ(ok.drive, 1);

  // A drive whose folder is gone has no disk.
  fs::rename(root_ / "a", root_ / "gone");
  EXPECT_EQ(resolve("A:\\PLAIN").status, RESOLVE_NO_DISK);
}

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
  EXPECT_FALSE(kept_used_figure(2, &bytes));
  ASSERT_EQ(free_bytes(2, &bytes), 0);
  EXPECT_EQ(bytes, 30u * 1024) << "walked again under the new map";

  keep_used_figure(2, 10 * 1024);
  ASSERT_TRUE(kept_used_figure(2, &bytes));
  EXPECT_EQ(bytes, 10u * 1024);
  ASSERT_EQ(reload_drives(), 0);
  EXPECT_FALSE(kept_used_figure(2, &bytes)) << "a handed figure goes with its map";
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

void start_count(int number, const fs::path& root, int helpers) {
  struct stat st;
  ASSERT_EQ(stat(root.c_str(), &st), 0);
  used_count_start(number, root.c_str(), st.st_dev, st.st_ino, helpers);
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

// A file below folders whose path is longer than any call takes is counted: each folder is
// opened from the one above, with or without helpers.
TEST_F(TempDirTest, CountReachesPastWhatAPathHolds) {
  map('B', "b", "1G");
  const fs::path b = root_ / "b";
  fs::create_directories(b);
  touch(b / "top", 100);
  const std::string name(200, 'd');
  constexpr int DEPTH = 25;  // 25 names of 201 bytes: past PATH_MAX
  int fds[DEPTH + 1];
  fds[0] = open(b.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fds[0], 0);
  for (int i = 0; i < DEPTH; ++i) {
    ASSERT_EQ(mkdirat(fds[i], name.c_str(), 0700), 0);
    fds[i + 1] = openat(fds[i], name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fds[i + 1], 0);
  }
  const int bottom = openat(fds[DEPTH], "bottom", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(bottom, 0);
  ASSERT_EQ(ftruncate(bottom, 5000), 0);
  close(bottom);
  for (int helpers : {0, 3}) {
    SCOPED_TRACE(testing::Message() << helpers << " helpers");
    start_count(2, b, helpers);
    std::uint64_t total = 0;
    EXPECT_EQ(used_count_wait(UINT64_MAX, &total), 1);
    EXPECT_EQ(total, 5100u);
    used_count_stop();
  }
  EXPECT_EQ(unlinkat(fds[DEPTH], "bottom", 0), 0);
  for (int i = DEPTH; i > 0; --i) {  // too deep for a removal by path
    close(fds[i]);
    EXPECT_EQ(unlinkat(fds[i - 1], name.c_str(), AT_REMOVEDIR), 0);
  }
  close(fds[0]);
}

// Open descriptors of this process.
std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// A deep tree whose folders keep subfolders pending, counted with few descriptors to spare:
// past the count's budget, folders are opened again from the nearest open one above; the
// total is exact and no descriptor is left open.
TEST_F(TempDirTest, CountOpensFoldersAgainPastItsDescriptors) {
  map('B', "b", "1G");
  const fs::path b = root_ / "b";
  fs::path dir = b;
  std::uint64_t expected = 0;
  for (int level = 0; level < 120; ++level) {
    for (const char* leaf : {"x", "y"}) {
      fs::create_directories(dir / leaf);
      touch(dir / leaf / "f", static_cast<std::size_t>(level + 1));
      expected += static_cast<std::uint64_t>(level + 1);
    }
    dir /= "next";
    fs::create_directories(dir);
  }
  touch(dir / "bottom", 7);
  expected += 7;
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit few = saved;
  few.rlim_cur = 64;  // a budget of 16 kept descriptors
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
  for (int helpers : {0, 3}) {
    SCOPED_TRACE(testing::Message() << helpers << " helpers");
    const std::size_t before = open_descriptors();
    start_count(2, b, helpers);
    std::uint64_t total = 0;
    EXPECT_EQ(used_count_wait(UINT64_MAX, &total), 1);
    EXPECT_EQ(total, expected);
    used_count_stop();
    if (helpers == 0) {
      EXPECT_EQ(open_descriptors(), before) << "every folder's descriptor is closed";
    }
  }
  setrlimit(RLIMIT_NOFILE, &saved);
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

TEST_F(TempDirTest, DriveWhoseFolderDisappearsAndComesBack) {
  map('A', "a", "1M");
  touch(root_ / "a" / "file.txt", 1000);
  std::uint64_t bytes = 0;
  ASSERT_EQ(free_bytes(1, &bytes), 0);
  EXPECT_EQ(bytes, 1048576u - 1000);
  fs::rename(root_ / "a", root_ / "away");
  EXPECT_EQ(free_bytes(1, &bytes), -1);
  DiskFree df{};
  EXPECT_EQ(os_disk_free(1, &df), -1);
  FindRecord rec;
  EXPECT_EQ(os_find_first("A:\\*.*", 0x16, &rec), -1);
  fs::create_directory(root_ / "a");
  touch(root_ / "a" / "new.txt", 5000);
  ASSERT_EQ(free_bytes(1, &bytes), 0);
  EXPECT_EQ(bytes, 1048576u - 5000);
  ASSERT_EQ(os_find_first("A:\\*.*", 0x16, &rec), 0);
  EXPECT_STREQ(rec.name, "NEW.TXT");
  os_find_close(&rec);
}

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
