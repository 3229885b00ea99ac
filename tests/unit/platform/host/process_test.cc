// The process's end and its clock: exit functions and the milliseconds since the start.

#include <gtest/gtest.h>

#include <unistd.h>

#include <ctime>

#include "fixture.h"
#include "platform/con.h"
#include "platform/os.h"

namespace {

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

// A monotonic clock that reads what it is set to; its start is not a whole second, so that
// the nanoseconds borrow.
constexpr timespec FAKE_START = {86400, 999999999};
timespec fake_now = FAKE_START;
int fake_clock(timespec* now) {
  *now = fake_now;
  return 0;
}

int broken_clock(timespec*) { return -1; }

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
