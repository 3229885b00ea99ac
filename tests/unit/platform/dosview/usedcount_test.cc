// The wait for a capacity drive's count while its helper is stuck in a system call: the
// count of a FUSE mount whose daemon is stopped (bindfs). A SIGINT noted as treehaul notes a
// break (helpers_notify) brings the waiter to the safe point at once, where the program
// would end; the wait never lasts as long as the helper's call. And the count at any depth:
// past what a path holds, and past the descriptors it may keep open.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "dosview_fixture.h"
#include "platform/dosview/helpers.h"
#include "platform/dosview/usedcount.h"
#include "settle.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

volatile sig_atomic_t break_noted = 0;
std::atomic<int> safe_points{0};

extern "C" void note_break(int) {
  break_noted = 1;
  dosview::helpers_notify();
}

// The safe point: a break noted there ends the count, as the program's end would.
void safe_point() {
  ++safe_points;
  if (break_noted != 0) dosview::used_count_stop();
}

// What thread tid of this process waits in (its wchan), "" when it cannot be read.
std::string wait_channel(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/wchan");
  std::string text;
  std::getline(in, text);
  return text;
}

// Whether a thread of this process other than tid waits for the FUSE daemon.
bool a_thread_waits_for_fuse(pid_t tid) {
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    const pid_t other = static_cast<pid_t>(std::stol(task.path().filename().string()));
    if (other != tid && wait_channel(other).find("request_wait_answer") != std::string::npos) return true;
  }
  return false;
}

class StuckHelper : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse to use on this machine";
    char templ[] = "/tmp/th-usedcount.XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    fs::create_directories(dir_ / "src" / "sub");
    fs::create_directories(dir_ / "mnt");
    const std::string src = (dir_ / "src").string(), mnt = (dir_ / "mnt").string();
    const char* argv[] = {"bindfs", "-f", "-o", "attr_timeout=0,entry_timeout=0", src.c_str(), mnt.c_str(), nullptr};
    if (posix_spawnp(&bindfs_, "bindfs", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      bindfs_ = 0;
      GTEST_SKIP() << "bindfs cannot be started (package bindfs)";
    }
    struct stat parent, point;
    ASSERT_EQ(stat(dir_.c_str(), &parent), 0);
    for (int i = 0; i < 500; ++i) {  // until mounted, or bindfs gave up
      if (stat(mnt.c_str(), &point) == 0 && point.st_dev != parent.st_dev) break;
      int status;
      if (waitpid(bindfs_, &status, WNOHANG) == bindfs_) {
        bindfs_ = 0;
        GTEST_SKIP() << "bindfs cannot mount here";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(point.st_dev, parent.st_dev) << "bindfs did not mount";
    mounted_ = true;
    dev_ = point.st_dev;
    ino_ = point.st_ino;
    ASSERT_EQ(kill(bindfs_, SIGSTOP), 0);
    int status;
    ASSERT_EQ(waitpid(bindfs_, &status, WUNTRACED), bindfs_);
    ASSERT_TRUE(WIFSTOPPED(status));
  }

  // The daemon continued, the mount gone: a call stuck in it returns.
  void let_go() {
    if (bindfs_ == 0) return;
    kill(bindfs_, SIGCONT);
    if (mounted_) {
      const std::string mnt = (dir_ / "mnt").string();
      if (std::system(("fusermount -u '" + mnt + "' 2>/dev/null").c_str()) != 0) {
        const int lazy = std::system(("fusermount -uz '" + mnt + "'").c_str());
        (void)lazy;  // nothing more to do
      }
      mounted_ = false;
    }
    int status;
    waitpid(bindfs_, &status, 0);
    bindfs_ = 0;
  }

  void TearDown() override {
    let_go();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  fs::path dir_;
  pid_t bindfs_ = 0;
  bool mounted_ = false;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

TEST_F(StuckHelper, ABreakEndsTheWaitAtOnce) {
  struct sigaction action {};
  action.sa_handler = note_break;
  sigemptyset(&action.sa_mask);
  struct sigaction old {};
  ASSERT_EQ(sigaction(SIGINT, &action, &old), 0);
  ASSERT_TRUE(dosview::helpers_prepare());
  dosview::used_count_set_safe_point(safe_point);

  const pid_t waiter = static_cast<pid_t>(syscall(SYS_gettid));
  dosview::used_count_start(9, (dir_ / "mnt").c_str(), dev_, ino_, 1);
  std::atomic<bool> returned{false};
  bool helper_stuck = false, waiter_waited = false, daemon_stopped_throughout = true;
  // Once the helper is seen stuck in the mount and the waiter waiting, the break comes; a
  // wait still going on after that is ended by continuing the daemon, and fails below.
  std::thread breaker([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(helper_stuck = a_thread_waits_for_fuse(waiter)) && std::chrono::steady_clock::now() < end) {
    }
    while (!(waiter_waited = wait_channel(waiter).find("poll") != std::string::npos) &&
           std::chrono::steady_clock::now() < end) {
    }
    syscall(SYS_tgkill, getpid(), waiter, SIGINT);
    while (!returned && std::chrono::steady_clock::now() < end) {
    }
    if (!returned) {
      daemon_stopped_throughout = false;
      let_go();
    }
  });
  std::uint64_t bytes = 0;
  const int result = dosview::used_count_wait(UINT64_MAX, &bytes);
  returned = true;
  breaker.join();
  EXPECT_TRUE(helper_stuck) << "the helper was seen waiting for the stopped daemon";
  EXPECT_TRUE(waiter_waited) << "the waiter was seen waiting for news";
  EXPECT_EQ(result, 0) << "the wait ended by the break, the count unfinished";
  EXPECT_TRUE(daemon_stopped_throughout) << "the wait ended only once the daemon answered";
  EXPECT_GE(safe_points.load(), 1);
  dosview::used_count_stop();
  dosview::used_count_set_safe_point(nullptr);
  sigaction(SIGINT, &old, nullptr);
}

}  // namespace

// The count at any depth, on a scratch folder mapped as a drive.
namespace {

using namespace dosview;
using fixture::touch;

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

}  // namespace
