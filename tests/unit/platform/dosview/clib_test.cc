// The small host rules of clib.h: the whole write, the held signals, the dot names, the
// arrays grown by doubling, the host paths joined, the stable sort of indices.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>
#include <thread>

#include "platform/dosview/clib.h"

namespace {

TEST(DotName, OnlyDotAndDotDot) {
  struct Case {
    const char* name;
    bool dot;
  };
  const Case cases[] = {
      {".", true},  {"..", true}, {"...", false}, {".a", false}, {"..a", false},
      {"a.", false}, {"", false}, {". ", false},  {"a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_dot_name(c.name), c.dot);
  }
}

TEST(GrownCapacity, DoublesFromTheFirstUntilItHolds) {
  struct Case {
    size_t old, need, first, cap;
  };
  const Case cases[] = {
      {0, 1, 16, 16},        {0, 16, 16, 16},     {16, 17, 16, 32},        {16, 100, 16, 128},
      {0, 1, 1024, 1024},    {1024, 5000, 1024, 8192}, {48, 49, 16, 96},   {0, 0, 16, 16},
      {SIZE_MAX / 2 + 1, SIZE_MAX, 16, SIZE_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.old << " for " << c.need);
    EXPECT_EQ(grown_capacity(c.old, c.need, c.first), c.cap);
  }
}

TEST(ReserveArray, GrowsKeepingTheElementsAndRefusesAnOverflow) {
  uint32_t* items = nullptr;
  size_t cap = 0;
  for (uint32_t i = 0; i < 1000; ++i) {
    ASSERT_TRUE(reserve_array(&items, &cap, i + 1));
    ASSERT_GE(cap, size_t{i} + 1);
    items[i] = i * 7;
  }
  EXPECT_EQ(cap, 1024u);
  for (uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(items[i], i * 7);
  // A size no size_t holds is refused; the array and its capacity stay as they were.
  uint32_t* before = items;
  EXPECT_FALSE(reserve_array(&items, &cap, SIZE_MAX / 2));
  EXPECT_EQ(items, before);
  EXPECT_EQ(cap, 1024u);
  EXPECT_EQ(items[999], 999u * 7);
  free(items);
}

// A folder and a name joined within a buffer of 8 bytes: refused whole, never cut.
TEST(HostPathJoin, JoinsOrRefusesWhole) {
  struct Case {
    const char* dir;
    const char* name;
    bool fits;
    const char* path;
  };
  const Case cases[] = {
      {"a", "b", true, "a/b"},
      {"a/", "b", true, "a/b"},
      {"", "b", true, "b"},
      {"/", "b", true, "/b"},
      {"/usr", "bi", true, "/usr/bi"},  // seven characters and the NUL: exactly full
      {"/usr", "bin", false, ""},
      {"/usr/", "bi", true, "/usr/bi"},
      {"/usr/", "bin", false, ""},
      {"/usr/local", "b", false, ""},
      {"123456", "", true, "123456/"},
      {"1234567", "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dir << " + " << c.name);
    char out[8];
    memset(out, 'x', sizeof out);
    EXPECT_EQ(host_path_join(out, sizeof out, c.dir, c.name), c.fits);
    EXPECT_STREQ(out, c.path);
  }
}

// Sizes around the insertion runs (16) and the merge widths, with few distinct keys so
// that stability shows: equal keys keep the order of their indices.
TEST(SortIndices, SortsStablyAtEverySize) {
  const size_t sizes[] = {0, 1, 2, 15, 16, 17, 31, 32, 33, 48, 64, 65, 100, 257, 1000};
  for (size_t n : sizes) {
    SCOPED_TRACE(n);
    std::vector<uint32_t> keys(n);
    uint32_t state = 12345;
    for (size_t i = 0; i < n; ++i) {
      state = state * 1103515245u + 12345u;
      keys[i] = (state >> 16) % 7;
    }
    std::vector<uint32_t> a(n), tmp(n);
    for (size_t i = 0; i < n; ++i) a[i] = static_cast<uint32_t>(i);
    sort_indices(a.data(), n, tmp.data(), [&](uint32_t x, uint32_t y) { return keys[x] < keys[y]; });
    std::vector<bool> seen(n, false);
    for (size_t i = 0; i < n; ++i) {
      ASSERT_LT(a[i], n);
      ASSERT_FALSE(seen[a[i]]);
      seen[a[i]] = true;
      if (i > 0) {
        ASSERT_LE(keys[a[i - 1]], keys[a[i]]) << i;
        if (keys[a[i - 1]] == keys[a[i]]) {
          ASSERT_LT(a[i - 1], a[i]) << i;
        }
      }
    }
  }
}

// A descriptor that is not ready (a full pipe in O_NONBLOCK) is waited for: every byte
// arrives, in order, however slowly the reader takes them.
TEST(WriteAll, WaitsOnAFullNonBlockingPipe) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
  std::string text(1 << 20, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  std::string got;
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = read(ends[0], buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(n));
  });
  EXPECT_EQ(fd_write_all(ends[1], text.data(), text.size()), 0);
  close(ends[1]);
  reader.join();
  close(ends[0]);
  EXPECT_EQ(got.size(), text.size());
  EXPECT_TRUE(got == text);
}

TEST(WriteAll, ReportsTheFailedWrite) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  struct sigaction ignore = {}, old;
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  EXPECT_EQ(fd_write_all(ends[1], "x", 1), EPIPE);
  sigaction(SIGPIPE, &old, nullptr);
  close(ends[1]);
}

// Every signal is held between the two calls, and the mask before comes back whole.
TEST(HeldSignals, AllHeldThenTheMaskBefore) {
  sigset_t before, one, held, after;
  sigemptyset(&one);
  sigaddset(&one, SIGUSR1);
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &one, &before), 0);
  sigset_t saved;
  signals_block_all(&saved);
  pthread_sigmask(SIG_SETMASK, nullptr, &held);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR2}) EXPECT_EQ(sigismember(&held, sig), 1) << sig;
  signals_restore(&saved);
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  EXPECT_EQ(sigismember(&after, SIGUSR1), 1);
  EXPECT_EQ(sigismember(&after, SIGTERM), 0);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace
