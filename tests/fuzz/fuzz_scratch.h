// fuzz_scratch.h - a scratch folder for the fuzz targets that need real files: on a memory
// file system when there is one, so that each input costs little.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <string>

// Makes a fresh folder named after tag; aborts the fuzzer when it cannot.
inline std::string make_scratch_folder(const char* tag) {
  struct stat st;
  const char* tmp = std::getenv("TMPDIR");
  std::string base = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm"
                     : tmp != nullptr && tmp[0] == '/'                   ? tmp
                                                                         : "/tmp";
  std::string pattern = base + "/" + tag + ".XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}
