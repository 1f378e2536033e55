// The specular power tables: table 2 holds the 4th power the model specular pass reads, table 0
// the 6th and table 1 the 14th, from 0 at entry 0 to 1 at entry 4095.
#include <gtest/gtest.h>

#include <cmath>

#include "render/light_power_tables.h"

namespace {

TEST(SpecularTables, PowersOfTheEntryFraction) {
  BuildSpecularTables();
  const int powers[NUM_SPECULAR_TABLES] = {6, 14, 4};
  for (int t = 0; t < NUM_SPECULAR_TABLES; t++) {
    SCOPED_TRACE(t);
    EXPECT_EQ(Specular_tables[t][0], 0.0f);
    EXPECT_FLOAT_EQ(Specular_tables[t][SPECULAR_TABLE_SIZE - 1], 1.0f);
    for (int i : {1, 1000, 2048, 4000}) {
      const double want = std::pow(i / 4095.0, powers[t]);
      EXPECT_NEAR(Specular_tables[t][i], want, want * 1e-5 + 1e-30) << i;
    }
  }
  EXPECT_NEAR(Specular_tables[SPECULAR_TABLE_POW4][2048], std::pow(2048 / 4095.0, 4), 1e-6);
}

}  // namespace
