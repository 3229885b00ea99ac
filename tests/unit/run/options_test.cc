// The option scanner over the program's letters "Ppo:O:": letters in order, the argument
// of O and o, where the scan stops, and the report of every bad option on standard error.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fixture.h"
#include "run/run.h"

namespace {

struct Row {
  std::vector<std::string> words;  // after the program's name
  std::string results;             // call by call: "P", "O=B:\", "?", ending with "-1"
  int index_after;                 // opt_index after -1
};

const Row ROWS[] = {
    {{"-P", "A:\\*.EXE"}, "P -1", 2},
    {{"-Pp"}, "P p -1", 2},
    {{"-OB:\\", "*.EXE"}, "O=B:\\ -1", 2},
    {{"-O", "B:\\", "*.EXE"}, "O=B:\\ -1", 3},
    {{"-PO", "B:\\"}, "P O=B:\\ -1", 3},
    {{"-POB:\\"}, "P O=B:\\ -1", 2},
    {{"-OBP"}, "O=BP -1", 2},
    {{"-O", "-P"}, "O=-P -1", 3},
    {{"-o", "a:", "-p"}, "o=a: p -1", 4},
    {{"-O"}, "? -1", 2},
    {{"-X", "-P", "*.EXE"}, "? P -1", 3},
    {{"-XP"}, "? P -1", 2},
    {{"-PX", "*.EXE"}, "P ? -1", 2},
    {{"-P-", "X"}, "P ? -1", 2},
    {{"-:"}, "? -1", 2},
    {{"-", "-P"}, "-1", 2},
    {{"--", "-P"}, "-1", 2},
    {{"--P", "X"}, "-1", 2},
    {{"/P", "*.EXE"}, "-1", 1},
    {{"", "-P"}, "-1", 1},
    {{"*.EXE", "-P"}, "-1", 1},
    {{}, "-1", 1},
};

// Runs one vector through the scanner with standard error caught in a file.
std::string scan(const Row& row, std::string* errors) {
  std::vector<std::string> words = {"treehaul"};
  words.insert(words.end(), row.words.begin(), row.words.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  std::string results;
  *errors = fixture::capture(2, [&] {
    reset_option_scanner();
    for (int calls = 0; calls < 20; ++calls) {
      short letter = scan_option(static_cast<int>(words.size()), argv.data(), "Ppo:O:");
      if (!results.empty()) results += ' ';
      if (letter == -1) {
        results += "-1";
        EXPECT_EQ(opt_arg, nullptr);
        break;
      }
      results += static_cast<char>(letter);
      if (opt_arg != nullptr) results += std::string("=") + opt_arg;
    }
  });
  return results;
}

TEST(ScanOption, TableOfVectors) {
  for (const Row& row : ROWS) {
    std::string label;
    for (const std::string& w : row.words) label += "[" + w + "] ";
    SCOPED_TRACE(label);
    std::string errors;
    EXPECT_EQ(scan(row, &errors), row.results);
    EXPECT_EQ(opt_index, row.index_after);

    // One report line for every "?", always the same text.
    std::string expected;
    for (char c : row.results) {
      if (c == '?') expected += "get command line option: Invalid argument\n";
    }
    EXPECT_EQ(errors, expected);
  }
}

TEST(ScanOption, ReportsCanBeSilenced) {
  std::vector<std::string> words = {"treehaul", "-X"};
  std::vector<char*> argv = {words[0].data(), words[1].data(), nullptr};
  reset_option_scanner();
  opt_report_errors = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(scan_option(2, argv.data(), "Ppo:O:"), '?');
  EXPECT_EQ(scan_option(2, argv.data(), "Ppo:O:"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  reset_option_scanner();
}

// The first occurrence of a letter decides whether it takes an argument.
TEST(ScanOption, FirstOccurrenceOfALetterDecides) {
  std::vector<std::string> words = {"treehaul", "-ab", "x"};
  std::vector<char*> argv = {words[0].data(), words[1].data(), words[2].data(), nullptr};
  reset_option_scanner();
  EXPECT_EQ(scan_option(3, argv.data(), "aba:"), 'a');
  EXPECT_EQ(opt_arg, nullptr);
  EXPECT_EQ(scan_option(3, argv.data(), "aba:"), 'b');
  EXPECT_EQ(scan_option(3, argv.data(), "aba:"), -1);
  EXPECT_EQ(opt_index, 2);
}

// Letters above 127 come back as their byte value, never as a negative number.
TEST(ScanOption, HighLettersArePositive) {
  std::vector<std::string> words = {"treehaul", "-\xE9"};
  std::vector<char*> argv = {words[0].data(), words[1].data(), nullptr};
  reset_option_scanner();
  EXPECT_EQ(scan_option(2, argv.data(), "\xE9"), 0xE9);
  EXPECT_EQ(scan_option(2, argv.data(), "\xE9"), -1);
}

// More option words than opt_index can count: the scan ends at the last word it can
// designate instead of wrapping opt_index round to a negative index.
TEST(ScanOption, EndsWithinTheIndexRange) {
  std::vector<std::string> words(40000, "-P");
  words[0] = "treehaul";
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  reset_option_scanner();
  int letters = 0;
  while (scan_option(static_cast<int>(words.size()), argv.data(), "Ppo:O:") == 'P') ++letters;
  EXPECT_EQ(letters, 32766);
  EXPECT_EQ(opt_index, 32767);
  EXPECT_EQ(scan_option(static_cast<int>(words.size()), argv.data(), "Ppo:O:"), -1);
  EXPECT_EQ(opt_index, 32767);
}

}  // namespace
