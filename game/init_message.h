// The start-up message: what the game shows while its systems and data load. Until the start-up
// screen is drawn the text goes to the log; tests record the calls through
// InitMessageInstallTestCalls.
#pragma once

// Shows a start-up message with a progress fraction from 0 to 1 (negative: no bar). A dedicated
// server prints the text to its console; until the start-up screen is drawn, other programs log it
// at debug severity.
void ShowInitMessage(const char* message, float progress);

// ShowInitMessage as a record, for tests.
struct init_message_calls {
  void (*show)(const char* message, float progress);
};
// Tests only: the call goes to the record's member (copied) when it is not null. A null record puts
// the stand-in back. The program never installs one.
void InitMessageInstallTestCalls(const init_message_calls* calls);
