// Run control without a terminal: trim_blanks, the destination's limit and normalisation,
// the run report's time and counts, and the abort when the clock cannot be read.

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fixture.h"
#include "platform/con.h"
#include "platform/dosview/drives.h"
#include "platform/os.h"
#include "run/run.h"

namespace {

// What fn writes on standard output, con_print's buffer included.
template <typename F>
std::string capture_stdout(F fn) {
  return fixture::capture(1, [&] {
    fn();
    con_flush();
  });
}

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

// A monotonic clock that reads what it is set to; its start is not a whole second, so that
// the nanoseconds borrow.
constexpr timespec FAKE_START = {86400, 999999999};
timespec fake_now = FAKE_START;
int fake_clock(timespec* now) {
  *now = fake_now;
  return 0;
}

// The report when the clock reads ms milliseconds (it may be less than none) past the start.
std::string report_at(std::int64_t ms) {
  fake_now = FAKE_START;
  os_set_clock_source(fake_clock);
  std::int64_t ns = FAKE_START.tv_nsec + ms % 1000 * 1000000;
  fake_now.tv_sec = FAKE_START.tv_sec + ms / 1000 + (ns < 0 ? -1 : ns / 1000000000);
  fake_now.tv_nsec = (ns % 1000000000 + 1000000000) % 1000000000;
  std::string text = capture_stdout([] { print_run_report(); });
  os_set_clock_source(nullptr);
  return text;
}

// The report's lines after its time line when every count is 0.
const std::string NO_COUNTS =
    "\nNumber of file(s) copied            0   "
    "\nNumber of file(s) bypassed          0   "
    "\nNumber of subdirectories searched   0   ";

TEST(RunReport, MinutesAndSeconds) {
  // Past 24 days (INT32_MAX milliseconds) the time stays there; a clock that went back
  // gives no time.
  struct Row {
    std::int64_t ms;
    const char* time_line;
  };
  const Row rows[] = {
      {0, "\n\nElapsed Time                        0 Min  0 Sec"},
      {1, "\n\nElapsed Time                        0 Min  0 Sec"},
      {999, "\n\nElapsed Time                        0 Min  0 Sec"},
      {1000, "\n\nElapsed Time                        0 Min  1 Sec"},
      {59999, "\n\nElapsed Time                        0 Min  59 Sec"},
      {60000, "\n\nElapsed Time                        1 Min  0 Sec"},
      {70000, "\n\nElapsed Time                        1 Min  10 Sec"},
      {3725000, "\n\nElapsed Time                        62 Min  5 Sec"},
      {INT32_MAX, "\n\nElapsed Time                        35791 Min  23 Sec"},
      {INT32_MAX + 1LL, "\n\nElapsed Time                        35791 Min  23 Sec"},
      {25LL * 24 * 3600 * 1000, "\n\nElapsed Time                        35791 Min  23 Sec"},
      {-1, "\n\nElapsed Time                        0 Min  0 Sec"},
      {-5000, "\n\nElapsed Time                        0 Min  0 Sec"},
  };
  run_totals = RunTotals{0, 0, 0};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ms);
    EXPECT_EQ(report_at(row.ms), row.time_line + NO_COUNTS);
  }
}

TEST(RunReport, CountsAboveSixteenBits) {
  run_totals = RunTotals{65536, 70000, 4294967295u};
  EXPECT_EQ(report_at(1000),
            "\n\nElapsed Time                        0 Min  1 Sec"
            "\nNumber of file(s) copied            70000   "
            "\nNumber of file(s) bypassed          4294967295   "
            "\nNumber of subdirectories searched   65536   ");
  run_totals = RunTotals{0, 0, 0};
}

// Two fixed lines after a line break, four contact lines, and an empty line at the end.
TEST(RunReport, ExitNoticeLines) {
  std::string text = capture_stdout([] { exit_notice(); });
  const std::string fixed =
      "\nQuestions or suggestions regarding TREEHAUL should be directed\nto the author\n";
  ASSERT_EQ(text.substr(0, fixed.size()), fixed);
  std::string contact = text.substr(fixed.size());
  ASSERT_GE(contact.size(), 2u);
  EXPECT_EQ(contact.substr(contact.size() - 2), "\n\n");
  int lines = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i + 1 < contact.size(); ++i) {
    if (contact[i] != '\n') continue;
    EXPECT_GT(i, start) << "an empty contact line";
    ++lines;
    start = i + 1;
  }
  EXPECT_EQ(lines, 4);
}

int broken_clock(timespec*) { return -1; }
void exit_marker() { con_print("EXIT FUNCTION RAN"); }

// Without a clock the report stops with its message and the program aborts: status 3,
// the abort's line on standard error, and no exit function runs.
TEST(RunReport, ClockUnavailableAborts) {
  fixture::ChildEnd end = fixture::run_child([] {
    os_at_exit(exit_marker);
    os_set_clock_source(broken_clock);
    con_print("BEFORE ");
    print_run_report();
    _exit(99);  // not reached
  });
  EXPECT_EQ(end.status, 3);
  EXPECT_EQ(end.out, "BEFORE Processor time not available ! \n");
  EXPECT_EQ(end.err, "Abnormal program termination\r\n");
}

// os_exit runs the exit functions newest first, then flushes the buffered output.
TEST(ProcessEnd, ExitFunctionsNewestFirst) {
  fixture::ChildEnd end = fixture::run_child([] {
    os_at_exit([] { con_print("first"); });
    os_at_exit([] { con_print("second "); });
    con_print("text ");
    os_exit(7);
  });
  EXPECT_EQ(end.status, 7);
  EXPECT_EQ(end.out, "text second first");
}

TEST(ProcessEnd, ExitTableHoldsThirtyTwo) {
  fixture::ChildEnd end = fixture::run_child([] {
    for (int i = 0; i < 32; ++i) {
      if (os_at_exit([] {}) != 0) _exit(10 + i);
    }
    _exit(os_at_exit([] {}) == -1 ? 0 : 1);
  });
  EXPECT_EQ(end.status, 0);
}

// The break handler runs at a safe point, not in the signal handler, and a second break
// while it runs has no effect.
int breaks_seen = 0;
void count_break(int) {
  ++breaks_seen;
  raise(SIGINT);   // ignored now
  os_check_break();
}

TEST(Break, RunsAtTheSafePointOnce) {
  breaks_seen = 0;
  os_on_interrupt(count_break);
  raise(SIGINT);
  EXPECT_EQ(breaks_seen, 0);
  os_check_break();
  EXPECT_EQ(breaks_seen, 1);
  os_check_break();
  EXPECT_EQ(breaks_seen, 1);
  os_on_interrupt(OS_BREAK_IGNORE);
}

// The count is the clock's reading less the one taken at its start, in whole milliseconds:
// the clock is the test's, moved by hand, so no time has to pass.
TEST(Clock, CountsFromStart) {
  fake_now = FAKE_START;
  os_set_clock_source(fake_clock);
  EXPECT_EQ(os_clock_ms(), 0);
  fake_now = {FAKE_START.tv_sec + 1, 19999999};  // 20 ms on, across a second
  EXPECT_EQ(os_clock_ms(), 20);
  fake_now = {FAKE_START.tv_sec + 62, 5000000};  // 61 s and 6 ms on
  EXPECT_EQ(os_clock_ms(), 61006);
  fake_now = {FAKE_START.tv_sec - 1, 0};  // a clock that went back counts nothing
  EXPECT_EQ(os_clock_ms(), 0);
  os_set_clock_source(broken_clock);
  EXPECT_EQ(os_clock_ms(), -1);
  // Setting a source reads the start again: the count begins anew from the clock's reading.
  fake_now = {FAKE_START.tv_sec + 500, 0};
  os_set_clock_source(fake_clock);
  EXPECT_EQ(os_clock_ms(), 0);
  os_set_clock_source(nullptr);
  EXPECT_GE(os_clock_ms(), 0);
}

}  // namespace
