// In-game cinematics: a camera object on a game path or at a fixed place takes the view for a
// while, with letterbox, caption, controls off, key abort and fades; the canned sequences (level
// intro, level endings, the move behind a fade) build their description here; both kinds are
// recorded into demos as a byte block and recreated from it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/game_calls.h"  // Cinematic_IsRunning and the script entries
#include "scripting/script_api.h"

// Start-up: not in a cinematic, the record cleared, the overlay bitmaps made and their release
// registered at exit once.
void Cinematic_Init();
// Stops a running cinematic and frees the overlay bitmaps (at exit).
void Cinematic_Close();
// Level start: clears running, fake-pending and the end fade without the stop steps.
void Cinematic_LevelInit();
// Builds and starts a cinematic on a camera object; 1 started, 0 not (the camera is then removed).
int Cinematic_StartCine(CinematicInfo* info, const char* text, uint32_t camera);
// The per-frame step of a running (or faked) cinematic; every unpaused game frame.
void Cinematic_Frame();
// Draws the overlays of the running cinematic (or a pending end transition) over the HUD.
void Cinematic_DrawOverlays();
// Copies a request into the one pending slot; the next frame sends its start and end notices.
void Cinematic_QueueFake(const CinematicInfo* info);
// Sends the pending faked cinematic's notifications.
void Cinematic_PerformFake();
// Length of game path `path` divided by `time`; 75 when the time is not positive or the path is
// not in use.
float Cinematic_PathSpeed(int path, float time);

// Canned cinematics: the common entry (camera -1 makes one).
void Cinematic_StartCanned(const CannedCineRecord* canned, uint32_t camera);

// The end transition's (kind, alpha 0..255) for a fade progress a in 0..1; kind 0 draws nothing,
// 1 the shield picture scaled by alpha/255, 2/3 black, 4 white below 0.8 then grey.
struct cine_fade {
  int bitmap;  // 0 none, 1 shield, 2 black, 3 white, 4 grey
  float alpha;
  int grey;  // grey level 0..255 for bitmap 4
};
cine_fade Cinematic_EndTransitionAt(int transition, float a);

// ---- Demo blocks (demo record 20) ----

constexpr size_t CINE_BLOCK_MAX = 1500;
// Builds the block of a started cinematic: kind 0 from `info` or kind 1 from `canned`, the caption
// (cut to fit the block) and the camera's object number (-1 when the camera is gone). The length
// written, 0 on a null record.
size_t Cinematic_EncodeBlock(int kind, const CinematicInfo* info, const CannedCineRecord* canned, const char* caption,
                             int camera_objnum, uint8_t* out, size_t cap);
// A decoded block: the record with its pointers aimed into this record.
struct cine_block {
  int kind = -1;
  CinematicInfo info{};
  CannedCineRecord canned{};
  float orient[9]{};  // the recorded or identity matrix info.orient points at
  bool has_orient = false;
  char caption[CINE_BLOCK_MAX]{};
  int camera_objnum = -1;
};
// False (out untouched as to meaning) for a truncated block, a caption without terminator or an
// unknown kind.
bool Cinematic_DecodeBlock(const uint8_t* data, size_t len, cine_block* out);
// Writes the block of a started cinematic while a demo records.
void Cinematic_WriteDemoRecord(int kind, uint32_t camera, const char* caption, const CinematicInfo* info,
                               const CannedCineRecord* canned);
// Cinematic_StartFromDemo, which demo playback calls, is declared in game/game_calls.h.

// The frame calls as a record, for tests: each is called after the real step.
struct cinematic_calls {
  void (*frame)();
  void (*draw_overlays)();
};
// Tests only: each member (copied) is called after the real step when it is not null. A null
// record removes the observers. The program never installs one.
void CinematicInstallTestCalls(const cinematic_calls* calls);
