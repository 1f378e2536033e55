// The TelCom terminal's entry: a stand-in that opens nothing until the terminal is built.
#include "telcom/telcom.h"

uint8_t Automap_visited[AUTOMAP_ROOMS] = {};
int TelCom_start_screen = TCS_MAIN_MENU;

// Nobody can abort a terminal that is not there.
bool TelComShow(bool, bool) { return false; }

void TelComInit() {}
