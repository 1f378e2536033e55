// Shared set-up of the bitmap tests: a private working directory (from FilesTest) that is also a
// search directory, a freshly set-up bitmap table, and the log turned up to debug so that every
// message can be checked.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/bgf.h"
#include "files/bitmap.h"
#include "files/bumpmap.h"
#include "files/lightmap.h"
#include "files/tests/files_fixture.h"
#include "platform/log.h"
#include "tests/support/bgf_builder.h"

class BitmapTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    ASSERT_TRUE(cf_AddSearchPath(dir_.path()));
    saved_threshold_ = Log_threshold;
    Log_threshold = KS_LOG_DEBUG;
    bm_InitBitmaps();
  }
  void TearDown() override {
    bm_ShutdownBitmaps();
    lm_ShutdownLightmaps();
    bump_ShutdownBumpmaps();
    Log_threshold = saved_threshold_;
    FilesTest::TearDown();
  }

  // Slots in use, slot 0 included.
  static int used_slots() {
    int n = 0;
    for (const bitmap& b : GameBitmaps) n += b.ref_count > 0;
    return n;
  }
  // The pixels of one level as a vector.
  static std::vector<uint16_t> level(int handle, int lvl = 0) {
    uint16_t* p = bm_GetPixels(handle, lvl);
    int n = bm_GetWidth(handle, lvl) * bm_GetHeight(handle, lvl);
    return p ? std::vector<uint16_t>(p, p + n) : std::vector<uint16_t>{};
  }
  // Writes a file in the working directory.
  std::string put(const std::string& name, const ks_test::Bytes& bytes) { return dir_.write(name, bytes.data()); }
  // Reads one image from a file with bm_tga_alloc_file; fills name (the buffer's contents after).
  int read_one(const std::string& file, int format = 0, std::string* name = nullptr, const char* initial = "") {
    CFILE* f = cf_Open(file, "rb");
    if (!f) return -2;
    char buf[BITMAP_NAME_LEN] = {};
    snprintf(buf, sizeof buf, "%s", initial);
    int h = bm_tga_alloc_file(f, buf, format);
    cf_Close(f);
    if (name) *name = buf;
    return h;
  }

 private:
  int saved_threshold_ = KS_LOG_INFO;
};
