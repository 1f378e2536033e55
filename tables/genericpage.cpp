// Generic object kinds by name, for the pages that name one (a weapon's robot spawn).
#include "tables/genericpage.h"

int mng_LoadGenericByName(const char* /*name*/, CFILE* /*file*/) { return -1; }
