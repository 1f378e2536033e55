// The audio-taunt switch; see audio_taunt.h.
#include "sound/audio_taunt.h"

namespace {
bool g_taunts_enabled = true;
}  // namespace

void taunt_Enable(bool enable) { g_taunts_enabled = enable; }

bool taunt_AreEnabled() { return g_taunts_enabled; }
