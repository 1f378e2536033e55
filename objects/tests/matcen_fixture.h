// Shared set-up of the matcen and weather tests: the object tests' world with an empty matcen
// table, an empty sound table and quiet logs; effects counted by fireball id.
#pragma once

#include <vector>

#include "objects/matcen.h"
#include "objects/tests/objects_fixture.h"
#include "objects/vis_effect.h"
#include "sound/sound_files.h"

namespace ks_test {

class MatcenWorldTest : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    Log_threshold = KS_LOG_WARNING;
    ClearSoundTables();
    DestroyAllMatcens();
  }
  void TearDown() override {
    DestroyAllMatcens();
    ClearSoundTables();
    Viewer_object = Player_object = nullptr;
    ObjectsTest::TearDown();
  }

  // The live visual effects of a fireball id.
  static std::vector<const vis_effect*> Effects(int id) {
    std::vector<const vis_effect*> out;
    for (int i = 0; i < Max_vis_effects; i++)
      if (Vis_effects[i].type != VIS_NONE && Vis_effects[i].id == id) out.push_back(&Vis_effects[i]);
    return out;
  }
  static int CountEffects(int id) { return static_cast<int>(Effects(id).size()); }
};

}  // namespace ks_test
