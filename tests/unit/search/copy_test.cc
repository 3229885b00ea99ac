// The copy command: joining path pieces, the command line for a source and a destination,
// and the length limits at which a copy is refused without starting the interpreter.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fixture.h"
#include "platform/dosview/drives.h"
#include "run/run.h"
#include "search/search.h"

namespace {

struct PathCase {
  const char* drive;
  const char* dir;
  const char* name;
  const char* ext;
  const char* expected;
};

TEST(ComposePath, JoinsPiecesAsWritten) {
  const PathCase cases[] = {
      {"C", "\\DOS\\", "EDIT", "COM", "C:\\DOS\\EDIT.COM"},
      {"C:", "\\DOS\\", "EDIT", "COM", "C:\\DOS\\EDIT.COM"},
      {"C:", "\\DOS", "EDIT", "COM", "C:\\DOS\\EDIT.COM"},           // backslash supplied
      {nullptr, "C:/WORK/", "A.BAT", nullptr, "C:\\WORK\\A.BAT"},     // forward slashes turned
      {"C:", "/WORK/SUB", "A", "BAT", "C:\\WORK\\SUB\\A.BAT"},
      {nullptr, nullptr, "NAME", ".TXT", "NAME.TXT"},                 // full stop not doubled
      {nullptr, nullptr, "NAME", "TXT", "NAME.TXT"},
      {"C", "\\DOS\\", nullptr, "TXT", "C:\\DOS\\"},                  // extension without a name dropped
      {"C", "\\DOS\\", "", "TXT", "C:\\DOS\\"},
      {nullptr, nullptr, nullptr, nullptr, ""},
      {"", "", "", "", ""},
      {"C", nullptr, nullptr, nullptr, "C:"},
      {nullptr, "A:\\SAVE\\\\", "X.EXE", nullptr, "A:\\SAVE\\\\X.EXE"},  // doubled separator kept
      {nullptr, "c:\\dos\\", "edit.com", "", "c:\\dos\\edit.com"},      // case left alone
      {"C", "", "EDIT", "", "C:EDIT"},
  };
  for (const PathCase& c : cases) {
    char out[80];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(compose_path(out, sizeof out, c.drive, c.dir, c.name, c.ext), 0) << c.expected;
    EXPECT_STREQ(out, c.expected);
  }
}

TEST(ComposePath, RefusesWhatDoesNotFitAndNeverCuts) {
  // "C:\DOS\EDIT.COM" is 15 characters: 16 bytes hold it, 15 do not.
  char out[16];
  EXPECT_EQ(compose_path(out, 16, "C", "\\DOS", "EDIT", "COM"), 0);
  EXPECT_STREQ(out, "C:\\DOS\\EDIT.COM");
  for (std::size_t size = 1; size < 16; ++size) {
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(compose_path(out, size, "C", "\\DOS", "EDIT", "COM"), -1) << size;
    EXPECT_STREQ(out, "") << size;
  }
  // The supplied colon and backslash count too.
  char two[3];
  EXPECT_EQ(compose_path(two, sizeof two, "C", nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(compose_path(two, sizeof two, nullptr, "AB", nullptr, nullptr), -1);
  EXPECT_EQ(compose_path(two, 0, nullptr, nullptr, nullptr, nullptr), -1);
}

struct CommandCase {
  const char* source_dir;
  const char* name;
  const char* dest;
  const char* expected;
};

TEST(ComposeCopyCommand, Table) {
  const CommandCase cases[] = {
      {"C:\\DOS\\", "EDIT.COM", "A:\\", "copy C:\\DOS\\EDIT.COM A:\\EDIT.COM > nul"},
      {"D:\\", "README.TXT", "C:\\SAVE\\", "copy D:\\README.TXT C:\\SAVE\\README.TXT > nul"},
      {"C:/WORK/", "A.BAT", "B:\\", "copy C:\\WORK\\A.BAT B:\\A.BAT > nul"},
      {"C:\\DOS", "EDIT.COM", "A:\\SAVE", "copy C:\\DOS\\EDIT.COM A:\\SAVE\\EDIT.COM > nul"},
      {"C:\\", "X.EXE", "B:\\OUT\\\\", "copy C:\\X.EXE B:\\OUT\\\\X.EXE > nul"},
      // Nothing in a name is quoted or escaped: it is the interpreter's to take literally.
      {"A:\\", "$(X)&%P%.`;`", "B:\\", "copy A:\\$(X)&%P%.`;` B:\\$(X)&%P%.`;` > nul"},
  };
  for (const CommandCase& c : cases) {
    char out[COPY_COMMAND_MAX + 1];
    EXPECT_EQ(compose_copy_command(out, c.source_dir, c.name, c.dest), 0) << c.expected;
    EXPECT_STREQ(out, c.expected);
  }
}

// A directory text of exactly length characters: "C:\" then X's then "\".
std::string dir_of(char drive, std::size_t length) {
  std::string dir(1, drive);
  dir += ":\\";
  dir += std::string(length - 4, 'X');
  dir += '\\';
  return dir;
}

TEST(ComposeCopyCommand, PathLimits) {
  char out[COPY_COMMAND_MAX + 1];
  // A source path of 79 characters fits, 80 does not (the name is 5 characters).
  std::string dir74 = dir_of('C', 74), dir75 = dir_of('C', 75);
  EXPECT_EQ(compose_copy_command(out, dir74.c_str(), "A.EXE", "B:\\"), 0);
  EXPECT_EQ(std::strlen(out), 12 + 79 + 8);
  EXPECT_EQ(compose_copy_command(out, dir75.c_str(), "A.EXE", "B:\\"), -1);
  EXPECT_STREQ(out, "");
  std::string dest74 = dir_of('B', 74), dest75 = dir_of('B', 75);
  EXPECT_EQ(compose_copy_command(out, "C:\\", "A.EXE", dest74.c_str()), 0);
  EXPECT_EQ(compose_copy_command(out, "C:\\", "A.EXE", dest75.c_str()), -1);
}

// Copies through a stand-in interpreter in a scratch folder.
class CopyRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.make("th-copy"));
    stub_.install(dir_.path());
  }
  std::string log() { return stub_.log(); }
  fixture::ScratchDir dir_;
  fixture::StubInterpreter stub_;
};

// Command lines of the given total length: "copy " + S + " " + T + " > nul" with the name
// A.EXE, the length split between the two directories.
void make_dirs(std::size_t length, std::string* source, std::string* dest) {
  std::size_t paths = length - 12;  // "copy ", " ", " > nul"
  std::size_t s = paths / 2, t = paths - s;
  *source = dir_of('C', s - 5);
  *dest = dir_of('B', t - 5);
}

TEST_F(CopyRun, RunsUpTo123CharactersAndRefusesLonger) {
  for (std::size_t length : {40u, 122u, 123u}) {
    std::string source, dest;
    make_dirs(length, &source, &dest);
    char command[COPY_COMMAND_MAX + 1];
    ASSERT_EQ(compose_copy_command(command, source.c_str(), "A.EXE", dest.c_str()), 0);
    ASSERT_EQ(std::strlen(command), length);
    EXPECT_EQ(run_copy_command(source.c_str(), "A.EXE", dest.c_str()), 0) << length;
    EXPECT_EQ(log(), std::string("/c\n") + command + "\n") << length;
  }
  // 124 to 127 characters are composed in full but never run; 128 and more not composed.
  for (std::size_t length : {124u, 125u, 127u, 128u, 140u}) {
    std::string source, dest;
    make_dirs(length, &source, &dest);
    char command[COPY_COMMAND_MAX + 1];
    int composed = compose_copy_command(command, source.c_str(), "A.EXE", dest.c_str());
    if (length <= COPY_COMMAND_MAX) {
      EXPECT_EQ(composed, 0) << length;
      EXPECT_EQ(std::strlen(command), length);
    } else {
      EXPECT_EQ(composed, -1) << length;
    }
    EXPECT_EQ(run_copy_command(source.c_str(), "A.EXE", dest.c_str()), -1) << length;
    EXPECT_EQ(log(), "") << length;
  }
}

TEST_F(CopyRun, TooLongPathIsNotRun) {
  std::string dir75 = dir_of('C', 75);
  EXPECT_EQ(run_copy_command(dir75.c_str(), "A.EXE", "B:\\"), -1);
  EXPECT_EQ(log(), "");
}

// A path that would not read back from the line as one word is never run: the line would
// hand the interpreter other paths than the ones joined. The path is named.
TEST_F(CopyRun, PathThatIsNotOneWordIsNotRun) {
  const struct {
    const char* dir;
    const char* name;
    const char* dest;
    const char* reported;
  } cases[] = {
      {"C:\\MY DIR\\", "A.EXE", "B:\\", "Invalid path or file name - C:\\MY DIR\\A.EXE\n"},
      {"C:\\", "A\t.EXE", "B:\\", "Invalid path or file name - C:\\A\t.EXE\n"},
      {"C:\\", "A.EXE", "B:\\OUT X\\", "Invalid path or file name - B:\\OUT X\\A.EXE\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reported);
    char command[COPY_COMMAND_MAX + 1] = "old";
    EXPECT_EQ(compose_copy_command(command, c.dir, c.name, c.dest), -1);
    EXPECT_STREQ(command, "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_copy_command(c.dir, c.name, c.dest), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.reported);
    EXPECT_EQ(log(), "");
  }
}

// A command that fails, or an interpreter that cannot run, gives -1; in a run the copy is
// then reported with its source path, counted as bypassed, and fails the run.
TEST_F(CopyRun, FailureOfTheCommandIsReported) {
  EXPECT_EQ(run_copy_command("C:\\", "A.EXE", "B:\\"), 0);
  EXPECT_EQ(log(), "/c\ncopy C:\\A.EXE B:\\A.EXE > nul\n");
  stub_.then("exit 1");
  EXPECT_EQ(run_copy_command("C:\\", "A.EXE", "B:\\"), -1);
  EXPECT_EQ(log(), "/c\ncopy C:\\A.EXE B:\\A.EXE > nul\n");  // it ran: -1 is its status
  setenv("COMSPEC", (dir_.path() / "no-such-interpreter").c_str(), 1);
  EXPECT_EQ(run_copy_command("C:\\", "A.EXE", "B:\\"), -1);

  // The same failure as one file of a run: A:\A.EXE to B:\ through the failing stub.
  setenv("COMSPEC", stub_.program().c_str(), 1);
  ASSERT_EQ(mkdir((dir_.path() / "a").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir_.path() / "b").c_str(), 0755), 0);
  fixture::touch(dir_.path() / "a" / "A.EXE", 1);
  fixture::clear_drive_settings();
  setenv("TREEHAUL_DRIVE_A", (dir_.path() / "a").c_str(), 1);
  setenv("TREEHAUL_DRIVE_B", (dir_.path() / "b").c_str(), 1);
  dosview::DriveError error;
  ASSERT_EQ(dosview::load_drives(&error), 0) << error.var;
  std::snprintf(dest_dir, sizeof dest_dir, "B:\\");
  dest_drive = 2;
  prompt_each = 0;
  for (bool failed : {false, true}) {
    SCOPED_TRACE(failed);
    stub_.then(failed ? "exit 1" : "exit 0");
    run_totals = RunTotals{};
    copy_failed = 0;
    testing::internal::CaptureStderr();
    consider_file("A:\\", "A.EXE", "*.EXE");
    std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log(), "/c\ncopy A:\\A.EXE B:\\A.EXE > nul\n");
    EXPECT_EQ(reported, failed ? "Unable to copy A:\\A.EXE\n" : "");
    EXPECT_EQ(run_totals.files_copied, failed ? 0u : 1u);
    EXPECT_EQ(run_totals.files_bypassed, failed ? 1u : 0u);
    EXPECT_EQ(copy_failed, failed ? 1 : 0);
  }
  fixture::clear_drive_settings();
}

}  // namespace
