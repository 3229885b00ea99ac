// Read-ahead and the program's end: a helper stuck in a request to a FUSE mount that has
// stopped answering (bindfs held by SIGSTOP), on the very file system it was sent to read,
// does not hold the orderly end.
#include "platform/host/readahead.h"
#include "platform/os.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool mounted_at(const fs::path& dir) { return slurp("/proc/self/mountinfo").find(" " + dir.string() + " ") != std::string::npos; }

char state_of(pid_t pid) {
  const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
}

// Whether a thread of this process waits for an answer of a FUSE daemon.
bool a_thread_waits_in_fuse() {
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/self/task", ec))
    if (slurp(task.path() / "wchan") == "request_wait_answer" || slurp(task.path() / "stack").find("fuse") != std::string::npos)
      return true;
  return false;
}

// The child's end within seconds: its wait status, or -1 when it still runs.
int ended_within(pid_t child, int seconds) {
  for (int i = 0; i < seconds * 100; ++i) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) return status;
    usleep(10000);
  }
  return -1;
}

// A bindfs mount of src on mnt, its daemon in the foreground; held (SIGSTOP) on request, and
// on any way out continued, ended and unmounted.
struct HungMount {
  fs::path top, src, mnt;
  pid_t daemon = -1;
  std::string why_not;  // why it could not be made

  HungMount() {
    char tmpl[] = "/tmp/th-hung.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
      why_not = "no scratch folder";
      return;
    }
    top = tmpl;
    src = top / "src";
    mnt = top / "mnt";
    fs::create_directories(src / "G" / "H");
    fs::create_directories(mnt);
    if (geteuid() != 0) {
      why_not = "a FUSE mount needs root here";
      return;
    }
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
      why_not = "this machine has no /dev/fuse";
      return;
    }
    std::string s = src.string(), m = mnt.string();
    char bindfs[] = "bindfs", foreground[] = "-f";
    char* argv[] = {bindfs, foreground, s.data(), m.data(), nullptr};
    if (posix_spawnp(&daemon, "bindfs", nullptr, nullptr, argv, environ) != 0) {
      daemon = -1;
      why_not = "bindfs is not installed";
      return;
    }
    for (int i = 0; i < 500 && !mounted_at(mnt); ++i) {
      int status;
      if (waitpid(daemon, &status, WNOHANG) == daemon) {
        daemon = -1;
        why_not = "FUSE cannot mount here";
        return;
      }
      usleep(10000);
    }
    if (!mounted_at(mnt)) why_not = "the FUSE mount did not come up";
  }
  // Stops the daemon; false when it is not seen stopped within 10 s (gone, or never stops).
  bool hold() {
    if (kill(daemon, SIGSTOP) != 0) return false;
    for (int i = 0; i < 10000; ++i) {
      if (state_of(daemon) == 'T') return true;
      usleep(1000);
    }
    return false;
  }
  ~HungMount() {
    if (daemon > 0) {
      kill(daemon, SIGCONT);
      kill(daemon, SIGTERM);
      waitpid(daemon, nullptr, 0);
    }
    if (!mnt.empty() && mounted_at(mnt)) umount2(mnt.c_str(), MNT_DETACH);
    std::error_code ec;
    if (!top.empty()) fs::remove_all(top, ec);
  }
};

}  // namespace

// The folder to read ahead for is on the hung mount itself (opened while its daemon still
// answered): the helper's request waits there. The orderly end, asked for once it is seen
// waiting, ends the process at once all the same.
TEST(ReadAheadEnd, AHelperStuckInAHungMountDoesNotHoldTheEnd) {
  HungMount hung;
  if (!hung.why_not.empty()) GTEST_SKIP() << hung.why_not;
  const int level = open(hung.mnt.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(level, 0);
  ASSERT_TRUE(hung.hold()) << "the FUSE daemon could not be stopped";
  host::readahead_stop();  // no threads of this process's are left to a forked child
  int told[2];
  ASSERT_EQ(pipe(told), 0);
  const pid_t child = fork();
  if (child == 0) {
    static const char names[] = "G";
    host::readahead_level(0, level, names, sizeof names);
    for (int i = 0; i < 1000 && !a_thread_waits_in_fuse(); ++i) usleep(10000);
    const char seen = a_thread_waits_in_fuse() ? 'y' : 'n';
    (void)!write(told[1], &seen, 1);
    if (seen == 'n') _exit(2);
    os_exit(7);
  }
  ASSERT_GT(child, 0);
  close(told[1]);
  char seen = 'n';
  (void)!read(told[0], &seen, 1);
  close(told[0]);
  int status = ended_within(child, 3);
  const bool prompt = status != -1;
  if (!prompt) {
    kill(hung.daemon, SIGCONT);  // the helper gets its answer, so that the child can end
    waitpid(child, &status, 0);
  }
  close(level);
  ASSERT_EQ(seen, 'y') << "no helper was seen waiting in the hung mount";
  EXPECT_TRUE(prompt) << "the end waited for the helper";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}
