// The run's end without a terminal: the run report's time and counts, the exit notice, and
// the abort when the clock cannot be read.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "fixture.h"
#include "platform/con.h"
#include "platform/os.h"
#include "run/report.h"

namespace {

// What fn writes on standard output, con_print's buffer included.
template <typename F>
std::string capture_stdout(F fn) {
  return fixture::capture(1, [&] {
    fn();
    con_flush();
  });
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

}  // namespace
