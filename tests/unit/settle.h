// settle.h - for the platform tests: folders made a moment ago made old enough for their
// names to be kept, without waiting out the trust window.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/dosview/dircache.h"

// The real-time clock two seconds ahead: whatever exists now is old enough to be kept.
inline std::int64_t two_seconds_ahead() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec + 2) * 1000000000 + ts.tv_nsec;
}

// Waits until the file system's clock has moved past every change made so far (a probe
// beside root is written until its time changes), so that any later change gets another
// stamp; then runs the trust clock two seconds ahead. TearDown puts the clock back.
inline void settle(const std::filesystem::path& root) {
  const std::string probe = root.string() + ".settle";
  int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  struct stat first, now;
  ASSERT_EQ(fstat(fd, &first), 0);
  do {
    ASSERT_EQ(write(fd, "x", 1), 1);
    ASSERT_EQ(fstat(fd, &now), 0);
  } while (now.st_mtim.tv_sec == first.st_mtim.tv_sec && now.st_mtim.tv_nsec == first.st_mtim.tv_nsec);
  close(fd);
  unlink(probe.c_str());
  dosview::set_now_source(two_seconds_ahead);
}
