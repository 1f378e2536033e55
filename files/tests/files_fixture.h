// Shared set-up of the file-layer tests: a private working directory, clean search tables, and
// archives that are unmounted again when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "files/cfile.h"
#include "tests/support/bytes.h"
#include "tests/support/hog2_writer.h"
#include "tests/support/output_capture.h"
#include "tests/support/tempdir.h"

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    old_cwd_ = buf;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    cf_ClearSearchPaths();
  }
  void TearDown() override {
    for (int h : mounted_) cf_UnmountLibrary(h);
    cf_ClearSearchPaths();
    (void)!chdir(old_cwd_.c_str());
  }

  // Writes an archive below the test directory and mounts it; returns the handle (0 on failure).
  int mount(const std::string& name, std::vector<ks_test::HogFile> files, const ks_test::HogOptions& options = {}) {
    return mount_bytes(name, ks_test::hog2_bytes(std::move(files), options));
  }
  // Mounts an archive, then cuts its file to `keep` bytes: an entry whose data lay beyond stays in
  // the directory, so reads of it fail, as when the file loses its end while it is mounted (an
  // archive whose entries pass its end is not mounted).
  int mount_cut(const std::string& name, std::vector<ks_test::HogFile> files, size_t keep) {
    const int h = mount(name, std::move(files));
    if (h) std::filesystem::resize_file(dir_.file(name), keep);
    return h;
  }
  int mount_bytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = dir_.write(name, bytes);
    int h = cf_MountLibrary(path);
    if (h) mounted_.push_back(h);
    return h;
  }

  ks_test::TempDir dir_;
  std::vector<int> mounted_;

 private:
  std::string old_cwd_;
};

// The rest of a file's data, read with cf_ReadChar.
inline std::string read_chars(CFILE* f) {
  std::string s;
  for (int c; (c = cf_ReadChar(f)) != -1;) s.push_back(static_cast<char>(c));
  return s;
}

// Standard output written while it lives (the log's console sink writes there).
using ks_test::OutputCapture;
