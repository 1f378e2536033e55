// The specular power tables; see light_power_tables.h. The powers are built by successive float
// multiplications, so every entry is exactly what the lighting code has always looked up.
#include "render/light_power_tables.h"

#include "platform/log.h"

float Specular_tables[NUM_SPECULAR_TABLES][SPECULAR_TABLE_SIZE];

void BuildSpecularTables() {
  LOG_DEBUG("Building specular tables.");
  for (int i = 0; i < SPECULAR_TABLE_SIZE; i++) {
    const float b = static_cast<float>(i) / 4095.0f;
    const float b4 = ((b * b) * b) * b;
    Specular_tables[2][i] = b4;
    Specular_tables[0][i] = b4 * b * b;
    Specular_tables[1][i] = Specular_tables[0][i] * b * b * b * b * b * b * b * b;
  }
}
