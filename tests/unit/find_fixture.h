// find_fixture.h - what the directory search's and the listed entries' unit tests share: a
// scratch folder mapped as drive A (FindTest) and a listing taken whole.
#pragma once

#include "platform/dosview/dircache.h"
#include "platform/dosview/drives.h"
#include "platform/os.h"

#include <gtest/gtest.h>

#include "fixture.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace find_fixture {

namespace fs = std::filesystem;

struct Seen {
  std::string name;
  int attributes;
  std::uint64_t size;
  std::uint16_t date;
};

std::vector<Seen> list(const std::string& spec, int attributes = 0x16) {
  std::vector<Seen> out;
  FindRecord rec;
  for (int got = os_find_first(spec.c_str(), attributes, &rec); got == 0; got = os_find_next(&rec))
    out.push_back({rec.name, rec.attributes, rec.size, rec.date});
  return out;
}

class FindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.make("th-find"));
    root_ = scratch_.path();
    fixture::clear_drive_settings();
    fs::create_directories(root_ / "a");
    setenv("TREEHAUL_DRIVE_A", (root_ / "a").c_str(), 1);
    setenv("TREEHAUL_DRIVE_N", (root_ / "no disk").c_str(), 1);
    dosview::DriveError error;
    ASSERT_EQ(dosview::load_drives(&error), 0) << error.var;
  }
  void TearDown() override {
    fixture::clear_drive_settings();
    dosview::set_now_source(nullptr);
  }
  fixture::ScratchDir scratch_;
  fs::path root_;
};

}  // namespace find_fixture
