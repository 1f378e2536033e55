// The live detail record; see game_detail.h.
#include "common/game_detail.h"

// Detail preset 1's values, so that code running before the settings are read sees what an empty
// settings database gives.
detail_settings Detail_settings = {1440.0f, 18.0f, false, false, true, false, true, true,
                                   false,   true,  true,  false, true, 1,     1};
