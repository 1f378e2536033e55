// The detail presets and their application to the live detail record.
#include "menus/detail.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/detail_text.h"

namespace {

using ks_test::detail_text;

// A record no preset equals.
detail_settings custom() {
  detail_settings d{};
  d.terrain_render_distance = 100.0f;
  d.pixel_error = 3.0f;
  d.coronas = true;
  d.preset_level = 7;
  d.object_complexity = 2;
  return d;
}

class DetailPresets : public ::testing::Test {
 protected:
  void TearDown() override {
    Detail_settings = Detail_presets[1];
    Predef_detail_setting = 1;
  }
};

// Switches in the order specular, dynamic lighting, fast headlight, mirrors, fog, coronas,
// procedurals, halos, scorch marks, weapon coronas; then render switch, preset level, object
// complexity.
TEST_F(DetailPresets, ApplyCopiesAPresetOrKeepsTheRecord) {
  struct Row {
    int value;
    std::string detail;
  };
  const Row rows[] = {
      {0, "1280.0 25.0 0010000000 1 0 0"}, {1, "1440.0 18.0 0010110110 1 1 0"}, {2, "1600.0 12.0 0111111111 1 2 0"},
      {3, "1920.0 10.0 1111111111 1 2 0"}, {4, detail_text(custom())},          {-1, detail_text(custom())},
      {5, detail_text(custom())},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    Detail_settings = custom();
    Predef_detail_setting = 9;
    ApplyDetailPreset(row.value);
    EXPECT_EQ(detail_text(Detail_settings), row.detail);
    EXPECT_EQ(Predef_detail_setting, row.value);
  }
}

}  // namespace
