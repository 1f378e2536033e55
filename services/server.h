// The server-side services start-up and the game main call: the server query, the dedicated
// server's configuration and time-out, the tracker port handed to connection modules and the
// connection module's release. Until the services are built they do nothing and the configuration
// counts as loaded; tests record them through ServerInstallTestCalls.
#pragma once

#include <cstdint>

// The tracker port handed to connection modules ("-tqrport"; 0 when not given).
extern uint16_t Tracker_port;
// The dedicated server's time-out in seconds ("-timeout"; 0: none) and the program-clock time in
// seconds it counts from.
extern int Dedicated_timeout;
extern float Dedicated_timeout_start;

// Sets up the server query (start-up).
void gspy_Init();
// Reads the dedicated server's configuration; false when it cannot be loaded.
bool InitDedicatedServer();
// Unloads the connection module (nothing when none is loaded).
void FreeMultiDLL();
// The server query's per-frame heartbeat and answers (returns at once unless hosting).
void gspy_DoFrame();
// Whether a loaded connection module asked for frame calls (none is loaded until the services are
// built).
bool MultiDLLWantsFrames();
// Calls the loaded connection module with a code and a value (null: none); nothing when none is
// loaded.
void DLLMultiCall(int code, const char* value);

// InitDedicatedServer and the frame calls as a record, for tests.
struct server_calls {
  bool (*init_dedicated)();
  void (*gspy_frame)();
  void (*multi_dll_frame)(int code, const char* value);
};
// Tests only: each call goes to the record's member (copied) when it is not null, and its
// answer is the answer. A null record puts the stand-in back. The program never installs one.
void ServerInstallTestCalls(const server_calls* calls);
