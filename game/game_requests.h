// Game-interface requests: screens and dialogs that open over a running game are asked for by
// writing a request number into GameInterfaceRequest; the sequencer serves it between frames,
// with the game drawn behind the dialog and a single-player game paused.
#pragma once

// Request numbers of GameInterfaceRequest.
constexpr int GIR_OPTIONS = 1;
constexpr int GIR_PAUSE = 2;
constexpr int GIR_HELP = 3;
constexpr int GIR_GUIDEBOT = 4;
constexpr int GIR_TELCOM = 5;
constexpr int GIR_TELCOM_CONTROLS = 6;
constexpr int GIR_TELCOM_MODULE = 7;
constexpr int GIR_LEAVE_LEVEL = 8;
constexpr int GIR_MODULE_MENU = 9;
constexpr int GIR_SAVE = 10;
constexpr int GIR_LOAD = 11;
constexpr int GIR_DEMO_RECORD = 12;
constexpr int GIR_DEMO_END = 13;
constexpr int GIR_DEMO_REPLAY = 14;
constexpr int GIR_LEVEL_WARP = 15;
constexpr int GIR_DEBUG_GRAPHS = 16;

// Serves the pending request and clears it; nothing while none is pending. Values outside 1 to 16
// are cleared without action.
void ProcessGameInterfaceRequest();
// The UI's per-frame callback while a request is served: one game frame, then the sequencer's
// state becomes its previous state.
void GameInterfaceFrame();
// Opens and closes the in-game interface around work that is not a request (the quick save).
void OpenInGameInterface();
void CloseInGameInterface();
