// The game sequencer: runs the levels of a game from the state SequencerState names until the game
// ends and FunctionMode leaves play. Until the sequencer is built no game can be played: it sets
// FunctionMode to 6 (quit) at once, so that a dedicated server, which plays again after every game,
// ends; tests record it through SequencerInstallTestCalls.
#pragma once

// Plays from SequencerState until FunctionMode is no longer 1 or 4.
void GameSequencer();

// GameSequencer as a record, for tests.
struct sequencer_calls {
  void (*run)();
};
// Tests only: GameSequencer goes to the record's member (copied) when it is not null. A null record
// puts the stand-in back. The program never installs one.
void SequencerInstallTestCalls(const sequencer_calls* calls);
