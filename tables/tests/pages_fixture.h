// Shared set-up of the texture, megacell and weapon page tests: the texture fixture (bitmaps,
// vclips, textures in a private directory that is the only search path), the manager's state as
// start-up leaves it, and empty sound, model, weapon and megacell tables.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/cfile.h"
#include "files/tests/texture_fixture.h"
#include "platform/args.h"
#include "tables/weapon.h"
#include "render/polymodel.h"
#include "sound/sound_files.h"
#include "tables/addon.h"
#include "tables/manage.h"
#include "tables/tests/tables_fixture.h"
#include "tests/support/table_builder.h"
#include "tests/support/tempdir.h"
#include "tests/support/wav_builder.h"
#include "world/megacell.h"

class PagesTest : public TextureTest {
 protected:
  void SetUp() override {
    TextureTest::SetUp();
    saved_threshold_ = Log_threshold;
    Log_threshold = KS_LOG_DEBUG;
    ResetArgs();
    ResetTableManagerState();
    ClearSoundTables();
    InitPolyModels();
    InitWeapons();
    InitMegacells();
  }
  void TearDown() override {
    mng_FreeAddonTables();
    InitWeapons();
    InitMegacells();
    FreeAllPolyModels();
    ClearSoundTables();
    ResetArgs();
    Log_threshold = saved_threshold_;
    TextureTest::TearDown();
  }

  // A sound page and its WAV file.
  ks_test::SoundPageValues sound(const std::string& name) {
    ks_test::SoundPageValues s;
    s.name = name;
    s.file = name + ".wav";
    dir_.write(s.file, ks_test::wav_16bit({1, 2, 3}));
    return s;
  }

  // Writes a table file into the test directory.
  void write(const std::string& name, const ks_test::TableBuilder& table) { dir_.write(name, table.bytes()); }

  // Reads the first page of table file `name` with `reader` after its head; the reader's result.
  template <typename Page, typename Reader>
  int read_first(const std::string& name, Page* page, Reader reader) {
    CFILE* file = cf_Open(name.c_str(), "rb");
    EXPECT_NE(file, nullptr) << name;
    if (!file) return -1;
    mng_page_head head;
    int result = -1;
    if (mng_ReadPageHead(file, &head) == PAGEHEAD_OK) result = reader(file, page);
    cf_Close(file);
    return result;
  }

  // Writes one page with `writer` into a file and returns the file's bytes.
  template <typename Page, typename Writer>
  std::vector<uint8_t> written(const Page* page, Writer writer) {
    CFILE* file = cf_Open(dir_.file("written.gam").c_str(), "wb");
    EXPECT_NE(file, nullptr);
    if (!file) return {};
    writer(file, page);
    cf_Close(file);
    std::string text = ks_test::read_file(dir_.file("written.gam"));
    return std::vector<uint8_t>(text.begin(), text.end());
  }

 private:
  int saved_threshold_ = KS_LOG_INFO;
};
