// Moving the built-in kinds to their fixed slots. The object-type, weapon and sound tables do not
// exist yet, so there is nothing to move: the table load step already calls this at its place.
#include "objects/static_ids.h"

void RemapStaticIDs() {}
