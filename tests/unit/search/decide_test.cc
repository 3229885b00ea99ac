// The decision on one file (consider_file) as a table: every file to be confirmed or not,
// each answer (Y, N, Q, the end of input, an extended key and then N), a file that fits on
// the destination or not, and what follows: the text written, how the decision ended (it
// returned, or the run ended with its status), the counts, copy_failed and the commands the
// stand-in interpreter was handed.
//
// Each row runs in a child process, since Q and the end of input end the program there. Its
// standard input is a pipe that holds the row's keys and then ends; the destination B: is
// empty, with a capacity of 1000 bytes, and A:\X.EXE takes 1000 bytes (it fits, just) or
// 1001 (it does not).

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "fixture.h"
#include "platform/con.h"
#include "platform/dosview/drives.h"
#include "platform/os.h"
#include "run/run.h"
#include "search/search.h"

namespace {

// The texts a row may show, each as the program writes it.
const std::string QUESTION = "\nA:\\X.EXE (Y/N/Q)? ";
const std::string NOTICE_A =
    "\nCant fit A:\\X.EXE on disk\nPlease insert new disk and press the\n'Y' Key\n(Y/N/Q)? ";
const std::string NOTICE_B = "Cant fit A:\\X.EXE on disk\nPlease insert new disk and press the\n'Y' Key\n(Y/N/Q)? ";
const std::string REPORT =
    "\n\nElapsed Time                        0 Min  0 Sec"
    "\nNumber of file(s) copied            0   "
    "\nNumber of file(s) bypassed          0   "
    "\nNumber of subdirectories searched   0   ";

// The keys of a row: PgDn arrives as ESC [ 6 ~, which the console reads as 0 and the scan
// code 81, the code of "Q"; it is ignored whole, so the N after it answers.
constexpr char KEY_Y[] = "Y";
constexpr char KEY_N[] = "N";
constexpr char KEY_Q[] = "Q";
constexpr char END_OF_INPUT[] = "";
constexpr char PGDN_THEN_N[] = "\x1b[6~N";

constexpr char COPY_COMMAND[] = "/c\ncopy A:\\X.EXE B:\\X.EXE > nul\n";

// How a row's decision ended, as its child process reports it.
constexpr int RETURNED = 42;  // the child's status when consider_file returned

int clock_at_start(timespec* now) {
  *now = timespec{1000, 0};
  return 0;
}

// The counts and copy_failed, written at the end whichever way it came.
void print_end_state() {
  con_print("|copied=%u bypassed=%u copy_failed=%d", static_cast<unsigned>(run_totals.files_copied),
            static_cast<unsigned>(run_totals.files_bypassed), copy_failed);
  con_flush();
}

struct Row {
  int prompt;
  const char* keys;
  bool fits;
  std::string shown;    // the text written
  int end;              // RETURNED, or the run's exit status after Q or the end of input
  unsigned copied;
  unsigned bypassed;
  int failed;           // copy_failed
  const char* commands;  // what the stand-in interpreter was handed
};

class Decision : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.make("th-decide"));
    stub_.install(dir_.path());
    ASSERT_EQ(mkdir((dir_.path() / "a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir_.path() / "b").c_str(), 0755), 0);
  }
  ~Decision() override { fixture::clear_drive_settings(); }

  // Runs the row's decision in a child process; fills what it saw.
  void run(const Row& row, fixture::ChildEnd* end) {
    fixture::touch(dir_.path() / "a" / "X.EXE", row.fits ? 1000 : 1001);
    fixture::clear_drive_settings();
    setenv("TREEHAUL_DRIVE_A", (dir_.path() / "a").c_str(), 1);
    setenv("TREEHAUL_DRIVE_B", (dir_.path() / "b").c_str(), 1);
    setenv("TREEHAUL_DRIVE_B_SIZE", "1000", 1);
    *end = fixture::run_child([&] {
      // The keys wait in a pipe whose writer is gone, so that the end of input follows them.
      int in[2];
      const std::size_t length = std::strlen(row.keys);
      if (pipe(in) != 0 || write(in[1], row.keys, length) != static_cast<ssize_t>(length) || close(in[1]) != 0 ||
          dup2(in[0], 0) < 0)
        _exit(90);
      dosview::DriveError error;
      if (dosview::load_drives(&error) != 0) _exit(91);
      os_set_clock_source(clock_at_start);
      std::snprintf(dest_dir, sizeof dest_dir, "B:\\");
      dest_drive = 2;
      prompt_each = row.prompt;
      run_totals = RunTotals{};
      copy_failed = 0;
      os_use_destination(dest_drive);
      os_hold_destination(dest_dir);
      os_at_exit(print_end_state);
      consider_file("A:\\", "X.EXE", "*.EXE");
      print_end_state();
      _exit(RETURNED);
    });
  }

  fixture::ScratchDir dir_;
  fixture::StubInterpreter stub_;
};

TEST_F(Decision, Table) {
  const Row rows[] = {
      // Every file confirmed, the file fits: Y copies, N bypasses, Q and the end of input end
      // the run with the report, PgDn is no Q.
      {1, KEY_Y, true, QUESTION + "Y", RETURNED, 1, 0, 0, COPY_COMMAND},
      {1, KEY_N, true, QUESTION + "N", RETURNED, 0, 1, 0, ""},
      {1, KEY_Q, true, QUESTION + "Q" + REPORT, 0, 0, 0, 0, ""},
      {1, END_OF_INPUT, true, QUESTION + REPORT, 0, 0, 0, 0, ""},
      {1, PGDN_THEN_N, true, QUESTION + "N", RETURNED, 0, 1, 0, ""},
      // Confirmed, the file does not fit: Y leads to notice B on the question's line and the
      // disk change, where the end of input ends the run as failed; the rest as above.
      {1, KEY_Y, false, QUESTION + "Y" + NOTICE_B + REPORT, 1, 0, 0, 1, ""},
      {1, KEY_N, false, QUESTION + "N", RETURNED, 0, 1, 0, ""},
      {1, KEY_Q, false, QUESTION + "Q" + REPORT, 0, 0, 0, 0, ""},
      {1, END_OF_INPUT, false, QUESTION + REPORT, 0, 0, 0, 0, ""},
      {1, PGDN_THEN_N, false, QUESTION + "N", RETURNED, 0, 1, 0, ""},
      // Not confirmed, the file fits: copied at once, whatever keys wait.
      {0, KEY_Y, true, "", RETURNED, 1, 0, 0, COPY_COMMAND},
      {0, KEY_N, true, "", RETURNED, 1, 0, 0, COPY_COMMAND},
      {0, KEY_Q, true, "", RETURNED, 1, 0, 0, COPY_COMMAND},
      {0, END_OF_INPUT, true, "", RETURNED, 1, 0, 0, COPY_COMMAND},
      {0, PGDN_THEN_N, true, "", RETURNED, 1, 0, 0, COPY_COMMAND},
      // Not confirmed, the file does not fit: notice A and the disk change. Y tests the file
      // again (notice A again, then the end of input); N skips it, counted nowhere; Q ends
      // the run; the end of input ends it as failed, since the file was not copied.
      {0, KEY_Y, false, NOTICE_A + "Y" + NOTICE_A + REPORT, 1, 0, 0, 1, ""},
      {0, KEY_N, false, NOTICE_A + "N", RETURNED, 0, 0, 0, ""},
      {0, KEY_Q, false, NOTICE_A + "Q" + REPORT, 0, 0, 0, 0, ""},
      {0, END_OF_INPUT, false, NOTICE_A + REPORT, 1, 0, 0, 1, ""},
      {0, PGDN_THEN_N, false, NOTICE_A + "N", RETURNED, 0, 0, 0, ""},
  };
  for (const Row& row : rows) {
    std::string name = std::string("prompt_each=") + std::to_string(row.prompt) + " keys=" +
                       (row.keys == PGDN_THEN_N ? "PgDn,N" : row.keys[0] == '\0' ? "end of input" : row.keys) +
                       (row.fits ? " fits" : " does not fit");
    SCOPED_TRACE(name);
    fixture::ChildEnd end;
    run(row, &end);
    char state[96];
    std::snprintf(state, sizeof state, "|copied=%u bypassed=%u copy_failed=%d", row.copied, row.bypassed, row.failed);
    EXPECT_EQ(end.out, row.shown + state);
    EXPECT_EQ(end.status, row.end);
    EXPECT_EQ(end.err, "");
    EXPECT_EQ(stub_.log(), row.commands);
  }
}

}  // namespace
