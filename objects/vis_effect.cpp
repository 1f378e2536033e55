// The visual-effect pool: stand-ins until the effects are built. The records exist (all free) so
// the effect physics can be exercised, but nothing is ever created: VisEffectCreate answers -1.
#include "objects/vis_effect.h"

namespace {

vis_effect g_pool[MAX_VIS_EFFECTS];

}  // namespace

vis_effect* Vis_effects = g_pool;
int Max_vis_effects = MAX_VIS_EFFECTS;
int Num_vis_effects = 0;
int Highest_vis_effect_index = -1;
int16_t* Vis_free_list = nullptr;
uint16_t* Vis_dead_list = nullptr;
int Num_vis_dead = 0;
uint16_t Vis_effects_allocated = 0;

void InitVisEffects() {}
void FreeVisEffects() {}
int VisEffectAllocate() { return -1; }
int VisEffectFree(int) { return 1; }
int VisEffectInitType(vis_effect*) { return 1; }
int VisEffectCreate(uint8_t, uint8_t, int, vector*) { return -1; }
int CreateMovingVisEffect(uint8_t, object*, uint8_t, int, vector*, float, vector*, uint32_t, float, float, float,
                          uint8_t) {
  return -1;
}
void VisEffectLink(int, int) {}
void VisEffectUnlink(int) {}
void VisEffectQueueDelete(vis_effect*) {}
void VisEffectDeleteQueued() {}
void VisEffectDeleteAll() {}
void CreateRandomSparks(int, vector*, int, int, float) {}
void CreateRandomLineSparks(int, vector*, int, uint16_t, float) {}
void CreateRandomParticles(int, vector*, int, int16_t, float, float) {}
void VisEffectMoveOne(vis_effect*) {}
