// The detail presets and their application to the live detail record.
#include "menus/detail.h"

#include <gtest/gtest.h>

#include <cmath>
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
      {0, "1280.0 25.0 0010000000 1 0 0"}, {1, "1440.0 18.0 0010110110 1 1 1"}, {2, "1600.0 12.0 0111111111 1 2 2"},
      {3, "1920.0 10.0 1111111111 1 2 2"}, {4, detail_text(custom())},          {-1, detail_text(custom())},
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

// The details page's sliders: presets 1 to 3 survive the round trip, values outside the sliders
// are stored back at the slider's end, and hostile stored values never reach an out-of-range
// conversion.
TEST(DetailSliders, PositionsAndRoundTrips) {
  struct Row {
    const char* what;
    float pixel_error, distance;
    int pixel_position, distance_position;
    float pixel_back, distance_back;
  };
  const float nan = std::nanf("");
  const Row rows[] = {
      {"preset 1", 18.0f, 1440.0f, 6, 5, 18.0f, 1440.0f},
      {"preset 2", 12.0f, 1600.0f, 12, 10, 12.0f, 1600.0f},
      {"preset 3", 10.0f, 1920.0f, 14, 20, 10.0f, 1920.0f},
      {"preset 0 and the loader's distance", 25.0f, 1120.0f, 0, 0, 24.0f, 1280.0f},
      {"finest and farthest", 4.0f, 3200.0f, 20, 60, 4.0f, 3200.0f},
      {"no number", nan, nan, 6, 5, 18.0f, 1440.0f},
      {"huge", 1e30f, 1e30f, 0, 60, 24.0f, 3200.0f},
      {"negative", -5.0f, -5.0f, 24, 0, 0.0f, 1280.0f},
      {"minus huge", -1e30f, -1e30f, 24, 0, 0.0f, 1280.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const int pe = DetailPixelErrorPosition(row.pixel_error), d = DetailDistancePosition(row.distance);
    EXPECT_EQ(pe, row.pixel_position);
    EXPECT_EQ(d, row.distance_position);
    EXPECT_EQ(DetailPixelErrorFromPosition(pe), row.pixel_back);
    EXPECT_EQ(DetailDistanceFromPosition(d), row.distance_back);
  }
  // Every slider position comes back to itself.
  for (int p = 0; p <= 24; p++) EXPECT_EQ(DetailPixelErrorPosition(DetailPixelErrorFromPosition(p)), p);
  for (int p = 0; p <= 60; p++) EXPECT_EQ(DetailDistancePosition(DetailDistanceFromPosition(p)), p);
}
