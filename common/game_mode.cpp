// Storage for the program's mode word, the game-mode flags and the sequencer's words (see game_mode.h).
#include "common/game_mode.h"

int32_t FunctionMode = 0;
int32_t GameModeFlags = 0;
int32_t SequencerState = 0;
int32_t GameInterfaceRequest = 0;
bool Menu_active = false;
bool Game_interface_open = false;
int32_t Last_sequencer_state = 0;
bool Level_restored = false;
bool Controls_panel_flag = false;
bool Network_level_ended = false;

void SetFunctionMode(int mode) { FunctionMode = mode; }

int GetFunctionMode() { return FunctionMode; }

void SetSequencerState(int state) {
  Last_sequencer_state = SequencerState;
  SequencerState = state;
}
