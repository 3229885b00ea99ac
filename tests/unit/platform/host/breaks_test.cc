// The break: its handler runs at a safe point, never in the signal handler.

#include <gtest/gtest.h>

#include <csignal>

#include "platform/os.h"

namespace {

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

}  // namespace
