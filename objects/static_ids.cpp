// Moving the built-in kinds to their fixed slots. The object-type and weapon tables do not exist
// yet; the sound tables do, so their fixed sounds move now (every reference follows through the
// remap hooks that the owning tables install).
#include "objects/static_ids.h"

#include "sound/sound_files.h"

void RemapStaticIDs() { RemapFixedSounds(); }
