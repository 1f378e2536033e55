// The game sequencer: runs the levels of a game from the state SequencerState names (1 new game,
// 2 next level, 3 load level, 4 playing, 5 load a saved game, 6 level won, 7 restart, 8 warp,
// 9 demo playback) until FunctionMode leaves play.
#pragma once

// Plays from SequencerState until FunctionMode is no longer 1 or 4; afterwards the pilot is
// written, the level cleaned up and GameModeFlags is 0.
void GameSequencer();
// One pass of the sequencer over the current state; the state it acted on becomes
// Last_sequencer_state. GameSequencer runs passes while FunctionMode is 1 or 4.
void GameSequencerPass();
// The level GameInterfaceRequest 15 (level warp) chose, taken by state 8.
extern int Warp_target_level;
