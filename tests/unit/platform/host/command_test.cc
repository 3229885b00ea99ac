// os_run_command: which interpreter runs, what it is handed, what its end means, and a
// Ctrl-C that arrives while it runs.
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "fixture.h"
#include "platform/os.h"

namespace {

using fixture::write_script;

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A stand-in interpreter in a scratch folder; dir_ is that folder's path.
class RunCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.make("th-command"));
    dir_ = scratch_.str();
    stub_.install(scratch_.path());
    stub_path_ = stub_.program().string();
  }
  std::string log() { return stub_.log(); }
  fixture::ScratchDir scratch_;
  fixture::StubInterpreter stub_;
  std::string dir_, stub_path_;
};

TEST_F(RunCommand, HandsTheSwitchAndTheCommandAsTwoArguments) {
  // Shell syntax in the command reaches the interpreter as it stands and runs nothing. The
  // command names its marker relative to the scratch folder, the interpreter's working
  // folder, so that its length does not hang on where TMPDIR is.
  std::string command = "copy A:\\F$(touch ran).EXE `touch ran`;x&&y|z \"q\" 'q' %PATH% > nul";
  std::error_code ec;
  std::filesystem::path before = std::filesystem::current_path(ec);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  EXPECT_EQ(os_run_command(command.c_str()), 0);
  ASSERT_EQ(chdir(before.c_str()), 0);
  EXPECT_EQ(log(), std::string(1, os_switch_char()) + "c\n" + command + "\n");
  EXPECT_FALSE(exists(dir_ + "/ran"));
}

TEST_F(RunCommand, ExitStatusReachesTheCaller) {
  const struct {
    const char* action;
    int expected;
  } cases[] = {
      {"exit 0", 0},
      {"exit 1", -1},
      {"exit 3", -1},
      {"exit 255", -1},
      {"kill -TERM $$", -1},
      {"kill -KILL $$", -1},
  };
  for (const auto& c : cases) {
    stub_.then(c.action);
    EXPECT_EQ(os_run_command("copy A:\\X B:\\X"), c.expected) << c.action;
  }
}

TEST_F(RunCommand, RunsNothingItCannotOrMustNot) {
  // An interpreter that is not there, or not a program.
  setenv("COMSPEC", (dir_ + "/no-such-interpreter").c_str(), 1);
  EXPECT_EQ(os_run_command("copy A:\\X B:\\X"), -1);
  std::ofstream(dir_ + "/not-a-program") << "text\n";
  setenv("COMSPEC", (dir_ + "/not-a-program").c_str(), 1);
  EXPECT_EQ(os_run_command("copy A:\\X B:\\X"), -1);
  setenv("COMSPEC", dir_.c_str(), 1);
  EXPECT_EQ(os_run_command("copy A:\\X B:\\X"), -1);

  // A command over 123 characters.
  setenv("COMSPEC", stub_path_.c_str(), 1);
  std::string longest(OS_COMMAND_MAX, 'x'), over(OS_COMMAND_MAX + 1, 'x');
  EXPECT_EQ(os_run_command(over.c_str()), -1);
  EXPECT_EQ(log(), "");
  EXPECT_EQ(os_run_command(longest.c_str()), 0);
  EXPECT_EQ(log(), "/c\n" + longest + "\n");
}

// The break handler of the test: notes whether the child had ended when it ran.
int breaks_seen = 0;
bool child_done_at_break = false;
std::string done_marker;
void note_break(int) {
  ++breaks_seen;
  child_done_at_break = exists(done_marker);
}

TEST_F(RunCommand, BreakWaitsUntilTheChildHasEnded) {
  breaks_seen = 0;
  os_on_interrupt(note_break);
  stub_.then("kill -INT $PPID; sleep 0.3; : >\"$STUB_LOG.done\"; exit 0");
  done_marker = dir_ + "/log.done";
  EXPECT_EQ(os_run_command("copy A:\\X B:\\X"), 0);
  EXPECT_EQ(breaks_seen, 1);
  EXPECT_TRUE(child_done_at_break);
  os_on_interrupt(OS_BREAK_IGNORE);
  signal(SIGINT, SIG_DFL);
}

// ---- No COMSPEC: the bundled interpreter beside the program, or in libexec ----

// Runs a copy of this test binary placed at program, with no COMSPEC, and returns what
// its single os_run_command gave (as the child's exit status: 0, or 1 for -1).
int run_placed_copy(const std::string& program) {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return -2;
  self[n] = 0;
  std::string copy = "cp '" + std::string(self) + "' '" + program + "'";
  if (std::system(copy.c_str()) != 0) return -2;
  fixture::ChildEnd end = fixture::run_child([&] {
    unsetenv("COMSPEC");
    setenv("TH_COMMAND_CHILD", "1", 1);
    execl(program.c_str(), program.c_str(), "--gtest_filter=PlacedChild.*", static_cast<char*>(nullptr));
    _exit(127);
  });
  return end.status >= 0 ? end.status : -3;
}

TEST(PlacedChild, RunsOneCommand) {
  if (getenv("TH_COMMAND_CHILD") == nullptr) GTEST_SKIP() << "runs only as the placed copy";
  _exit(os_run_command("copy A:\\X B:\\X") == 0 ? 0 : 1);
}

TEST_F(RunCommand, WithoutComspecUsesTheBundledInterpreter) {
  // The bundled interpreter gets no variable of the caller's: the log is named in the script.
  const std::string body = "printf '%s|' \"$0\" \"$@\" >>'" + std::string(getenv("STUB_LOG")) + "'\nexit 0\n";
  // Build tree: both programs in one folder.
  mkdir((dir_ + "/build").c_str(), 0755);
  write_script(dir_ + "/build/treehaul-command", body);
  EXPECT_EQ(run_placed_copy(dir_ + "/build/treehaul"), 0);
  EXPECT_EQ(log(), dir_ + "/build/treehaul-command|/c|copy A:\\X B:\\X|");

  // Installed: PREFIX/bin/treehaul finds PREFIX/libexec/treehaul/treehaul-command.
  ASSERT_EQ(std::system(("mkdir -p '" + dir_ + "/usr/bin' '" + dir_ + "/usr/libexec/treehaul'").c_str()), 0);
  write_script(dir_ + "/usr/libexec/treehaul/treehaul-command", body);
  EXPECT_EQ(run_placed_copy(dir_ + "/usr/bin/treehaul"), 0);
  EXPECT_EQ(log(), dir_ + "/usr/libexec/treehaul/treehaul-command|/c|copy A:\\X B:\\X|");

  // Neither: nothing runs, and the command fails.
  mkdir((dir_ + "/lonely").c_str(), 0755);
  EXPECT_EQ(run_placed_copy(dir_ + "/lonely/treehaul"), 1);
  EXPECT_EQ(log(), "");
}

}  // namespace
