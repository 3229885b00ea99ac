// DOS names and aliases of a host directory's entries, from the host names alone and as
// two listings of one folder see them.
#include <gtest/gtest.h>

#include "dosview_fixture.h"
#include "settle.h"

namespace fs = std::filesystem;
using namespace dosview;

namespace {

using fixture::clear_drive_settings;
using fixture::touch;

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

}  // namespace
