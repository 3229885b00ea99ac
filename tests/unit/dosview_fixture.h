// dosview_fixture.h - what the DOS view's unit tests share: a scratch folder mapped as
// drives (TempDirTest), the drive map reloaded, and DOS paths resolved and named as texts.
#pragma once

#include "platform/dosview/capacity.h"
#include "platform/dosview/dircache.h"
#include "platform/dosview/dosnames.h"
#include "platform/dosview/drives.h"
#include "platform/dosview/resolve.h"
#include "platform/dosview/tempname.h"
#include "platform/dosview/usedcount.h"
#include "platform/os.h"

#include <gtest/gtest.h>

#include "fixture.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

inline int reload_drives() {
  dosview::DriveError error;
  return dosview::load_drives(&error);
}

inline dosview::Resolved resolve(const std::string& path) {
  dosview::Resolved r;
  dosview::resolve(path.c_str(), &r);
  return r;
}

inline int dos_name_of(const std::string& dir, const std::string& host, std::string* out) {
  char name[13];
  if (dosview::dos_name_of(dir.c_str(), host.c_str(), name) != 0) return -1;
  *out = name;
  return 0;
}

inline int current_dir(int number, std::string* out) {
  char text[PATH_MAX];
  if (dosview::current_dir(number, text, sizeof text) != 0) return -1;
  *out = text;
  return 0;
}

// A temporary folder, removed afterwards; the working directory is restored.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.make("th-dosview"));
    root_ = scratch_.path();
    old_cwd_ = std::filesystem::current_path();
    fixture::clear_drive_settings();
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    fixture::clear_drive_settings();
    reload_drives();
    dosview::set_now_source(nullptr);
  }
  // Maps drive letter to root_/sub (made when missing) and reloads the drive map.
  void map(char letter, const std::string& sub, const char* size = nullptr) {
    std::filesystem::create_directories(root_ / sub);
    std::string var = std::string("TREEHAUL_DRIVE_") + letter;
    setenv(var.c_str(), (root_ / sub).c_str(), 1);
    if (size) setenv((var + "_SIZE").c_str(), size, 1);
    ASSERT_EQ(reload_drives(), 0);
  }
  fixture::ScratchDir scratch_;
  std::filesystem::path root_;
  std::filesystem::path old_cwd_;
};

// Realistic mixed names, as a generator of trees makes them.
inline std::vector<std::string> random_directory(std::mt19937& rng) {
  static const std::vector<std::string> words = {
      "readme", "README", "Readme", "setup", "My Report", "data", "c++", "[old]", "x+y", "caf\xc3\xa9",
      "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", ".bashrc", "Program Files", "notes", "a,b", "v1.2", "backup.old"};
  static const std::vector<std::string> exts = {"", ".txt", ".TXT", ".Txt", ".docx", ".c", ".tar.gz", ".exe", "."};
  std::vector<std::string> out;
  std::size_t count = 1 + rng() % 40;
  while (out.size() < count) {
    std::string name = words[rng() % words.size()];
    if (rng() % 3 == 0) name += std::to_string(rng() % 20);
    name += exts[rng() % exts.size()];
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  }
  return out;
}

// Starts the used count of drive number at root, with helpers threads.
inline void start_count(int number, const std::filesystem::path& root, int helpers) {
  struct stat st;
  ASSERT_EQ(stat(root.c_str(), &st), 0);
  dosview::used_count_start(number, root.c_str(), st.st_dev, st.st_ino, helpers);
}
