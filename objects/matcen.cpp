// The matcen table's stand-ins: there is no table yet, so there is nothing to clear or free.
#include "objects/matcen.h"

void InitMatcens() {}

void DestroyAllMatcens() {}
