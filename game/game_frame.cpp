// GameFrame: the fixed order of one frame's work, and the terrain sound bands it fades.
#include "game/game_frame.h"

#include <cmath>

#include "ai/ai_frame.h"
#include "ai/ai_record.h"
#include "game/cinematic.h"
#include "game/debug_graph.h"
#include "game/frame_render.h"
#include "game/frame_time.h"
#include "objects/game_events.h"
#include "game/game_keys.h"
#include "game/game_main.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "game/level_goals.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_objects.h"
#include "common/netgame.h"
#include "objects/doorway_motion.h"
#include "objects/matcen.h"
#include "objects/object.h"
#include "objects/object_frame.h"
#include "objects/weather.h"
#include "physics/fvi.h"
#include "physics/physics_sim.h"
#include "platform/application.h"
#include "platform/log.h"
#include "player/player.h"
#include "savegame/demo.h"
#include "scripting/script_events.h"
#include "scripting/script_modules.h"
#include "services/game_module.h"
#include "services/server.h"
#include "gamesound/ambient.h"
#include "gamesound/hlsound.h"
#include "sound/music.h"
#include "sound/voices.h"
#include "view/render_object.h"
#include "world/destroyable_lights.h"
#include "world/doorway.h"
#include "world/terrain_detail.h"

// Runs one pass of the game loop in a fixed order: simulation, music, network, drawing, then the
// clock. The frame time measured at the end is the step that the next pass simulates with, so
// everything within a pass sees the same Frametime. Pausing skips the simulation and the clock,
// while sound, music, network and drawing carry on. The terrain bands are started by
// StartTerrainSound, after which each simulated frame sets their volumes from the player's
// altitude and a shared fade.
uint8_t Single_step = 0;
uint8_t Demo_paused = 0;
int32_t Clear_screen = 4;

// A sound_index of -1 marks a free band, which the start and update loops skip.
terrain_sound_band Terrain_sound_bands[NUM_TERRAIN_SOUND_BANDS] = {
    {-1, 0, 0, 0, 0}, {-1, 0, 0, 0, 0}, {-1, 0, 0, 0, 0}, {-1, 0, 0, 0, 0}, {-1, 0, 0, 0, 0}};
// Entry i holds the playing sound of band i, or -1 when none was started.
int Terrain_sound_handles[NUM_TERRAIN_SOUND_BANDS] = {-1, -1, -1, -1, -1};
// Shared volume factor from 0 to 1; it moves by Frametime, so a full fade takes one second of game
// time.
float Terrain_sound_fade = 0;

namespace {

// Game-module event of the per-frame call in a network game.
constexpr int EVT_GAME_FRAME = 0x624;
// Graph numbers are -2 until the graph is made, -1 when making it failed.
constexpr int GRAPH_NOT_MADE = -2;
int g_ping_graph = GRAPH_NOT_MADE;
int g_framerate_graph = GRAPH_NOT_MADE;
int g_fvi_graph = GRAPH_NOT_MADE;
float g_ping_time = 0;

bool is_server() { return Netgame.local_role == LR_SERVER; }

// Runs before the simulation, so a recorded frame holds the object state that the previous pass
// left behind.
void write_demo_positions() {
  if (DemoState != DS_RECORDING) return;
  DemoWriteChangedObjects();
  DemoWriteEndFrame();
}

// In a network game only the server raises the frame event; a single-player game raises it
// whenever a level module runs.
void send_level_frame_event() {
  if (!Daravu_LevelModuleRunning() || (NetworkGame() && !is_server())) return;
  ScriptEventInfo info{};
  info.frame.frame_time = Frametime;
  info.frame.game_time = Game_time;
  info.me_handle = OBJECT_HANDLE_NONE;
  Daravu_SendLevelEvent(SEV_FRAME, &info);
}

void network_frames() {
  MultiSendScoreEventFrame();
  if (GameModuleLoaded()) {
    DLLInfo.result = 0;
    CallGameDLL(EVT_GAME_FRAME, &DLLInfo);
  }
  if (is_server()) {
    MultiDoServerFrame();
    return;
  }
  if (g_ping_graph == GRAPH_NOT_MADE) g_ping_graph = DebugGraph_Add(0, 10000, "Ping", DGF_MULTIPLAYER);
  // If Game_time has gone back since the last sample, the difference would stay negative and
  // sampling would stop until the clock caught up; pulling the mark back prevents that.
  if (g_ping_time > Game_time) g_ping_time = Game_time;
  if (Game_time - g_ping_time >= 0.3f) {
    g_ping_time = Game_time;
    // An out-of-range player number falls back to slot 0, which keeps the array access in bounds.
    const netplayer& me = NetPlayers[Player_num >= 0 && Player_num < MAX_NET_PLAYERS ? Player_num : 0];
    if ((me.flags & NPF_CONNECTED) && me.join_state == JOIN_PLAYING)
      DebugGraph_Update(g_ping_graph, me.ping_time * 1000.0f);
  }
  MultiDoClientFrame();
}

// The cap must come before the measurement, because it sleeps relative to the previous mark and
// the sleep then counts as part of the frame. With a mark at 1000 ms, a cap of 16 and the clock at
// 1005, it asks for 11 ms, and CalcFrameTime then measures about 0.016 s. The graph is fed before
// that, so it plots the preceding frame's rate.
void advance_clock() {
  ProcessNormalEvents();
  CapFrameRate();
  if (g_framerate_graph == GRAPH_NOT_MADE)
    g_framerate_graph = DebugGraph_Add(0, 260, "Framerate", DGF_SINGLEPLAYER | DGF_MULTIPLAYER);
  if (Frametime > 0) DebugGraph_Update(g_framerate_graph, 1.0f / Frametime);
  CalcFrameTime();
  Game_time += Frametime;
}

void fvi_graph() {
  if (g_fvi_graph == GRAPH_NOT_MADE) g_fvi_graph = DebugGraph_AddFVICalls();
  if (!DebugGraph_IsShown(g_fvi_graph)) return;
  const int32_t calls = Fvi_num_calls < 0 ? 0 : (Fvi_num_calls > 1000 ? 1000 : Fvi_num_calls);
  DebugGraph_Update(g_fvi_graph, static_cast<float>(calls));
}

}  // namespace

// Forgetting the graph numbers makes the next frame that needs each graph add it again.
void ResetGameFrameState() {
  g_ping_graph = g_framerate_graph = g_fvi_graph = GRAPH_NOT_MADE;
  g_ping_time = 0;
}

void RunMusicFrame() {
  Music_state.level_start = Last_sequencer_state == 3;
  Music_state.player_dying = Player_num >= 0 && Player_num < MAX_PLAYERS &&
                             (Players[Player_num].flags & (PLAYER_FLAGS_DYING | PLAYER_FLAGS_DEAD)) != 0;
  Music_state.robots_engaging = static_cast<uint8_t>(Robots_engaging_player & 0xff);
  Music_state.frame_time = Frametime;
  KSMusicDoFrame(&Music_state);
}

void GameFrame() {
  const bool active = !App || App->active;
  const bool track = Fvi_track_queries && Log_threshold >= KS_LOG_DEBUG;
  if (track) LOG_DEBUG("Beginning frame!");

  Fvi_num_calls = 0;
  Fvi_num_room_calls = 0;
  Physics_sim_count = 0;
  Physics_pass_count = 0;
  Physics_effect_count = 0;
  // Cleared ahead of the simulation; RunMusicFrame later fills in its own fields and leaves the
  // others as they are by then.
  Music_state = music_frame_info{};

  if (GameInterfaceRequest || Game_interface_open) Clear_screen = 4;

  Sound_system.BeginSoundFrame(true);
  UpdateVoices();

  if (Game_paused && !Single_step) {
    // The frame cap sits in advance_clock, which a paused game skips, so this short sleep keeps
    // the loop from spinning.
    Frame_clock_sleep_ms(3);
  } else {
    if (!Menu_active) write_demo_positions();
    if (DemoState == DS_PLAYING) DemoFrame();
    if (active && !Game_interface_open) {
      ProcessKeys();
      ProcessButtons();
    }
    AIFrameAllNotify();
    ObjDoFrameAll();
    DoAllMatcenFrames();
    Level_goals.CheckCompletion();
    UpdateActiveDoorways();
    DoAllPlayerFrames();
    DoWeatherFrame();
    DoAmbientSounds();
    UpdateTerrainSound();
    send_level_frame_event();
    Daravu_ProcessTimers();
    Cinematic_Frame();
  }

  RunMusicFrame();

  if (Demo_paused && DemoState == DS_PLAYING && active) {
    // Cleared before the keys are read, so a step requested while they are processed survives into
    // the next pass.
    Single_step = 0;
    ProcessKeys();
  }

  if (NetworkGame()) network_frames();
  gspy_DoFrame();

  if (active && !Menu_active) GameRenderFrame();

  // Skipped even for a single step taken while Game_paused is set: Game_time stands still and
  // Frametime keeps its last value.
  if (!Game_paused) advance_clock();

  if (Sound_system.IsRunning()) Sound_system.EndSoundFrame();
  ProcessDestroyableLights();
  RestoreTerrainLODTables();
  fvi_graph();

  if (track) LOG_DEBUG("Ending frame!");
  if (active && App) App->defer();
}

// ---- Terrain sound bands ----

float TerrainSoundBandVolume(const terrain_sound_band& band, int altitude) {
  // Both limits are inclusive and the volume is linear between them. A band from 10 (volume 0.2)
  // to 30 (volume 0.8) gives 0.2 + 10 * 0.6 / 20 = 0.5 at altitude 20. A band of a single altitude
  // returns early, as its height of 0 would be the divisor.
  if (altitude < band.low_alt || altitude > band.high_alt) return 0;
  if (band.high_alt == band.low_alt) return band.low_volume;
  return band.low_volume + static_cast<float>(altitude - band.low_alt) * (band.high_volume - band.low_volume) /
                               static_cast<float>(band.high_alt - band.low_alt);
}

// Only forgets the bands and handles; a sound that is already playing is not stopped here.
void ClearTerrainSound() {
  for (terrain_sound_band& band : Terrain_sound_bands) band = {-1, 0, 0, 0, 0};
  for (int& handle : Terrain_sound_handles) handle = -1;
}

void StartTerrainSound() {
  const bool outside = Player_object && Player_object->room < 0;
  // Indoors the fade starts one frame above 0, so the update below gets past its early return,
  // brings the fade to 0 and silences the sounds just started at 0.5.
  Terrain_sound_fade = outside ? 1.0f : Frametime;
  for (int i = 0; i < NUM_TERRAIN_SOUND_BANDS; i++) {
    Terrain_sound_handles[i] = -1;
    if (Terrain_sound_bands[i].sound_index >= 0)
      Terrain_sound_handles[i] = Sound_system.Play2dSound(Terrain_sound_bands[i].sound_index, 0.5f);
  }
  UpdateTerrainSound();
}

void UpdateTerrainSound() {
  if (!Player_object) return;
  const bool outside = Player_object->room < 0;
  if (outside) {
    Terrain_sound_fade = std::fmin(1.0f, Terrain_sound_fade + Frametime);
  } else {
    // The frame that reaches 0 still writes the zero volumes; later indoor frames have nothing
    // left to change.
    if (Terrain_sound_fade <= 0) return;
    Terrain_sound_fade = std::fmax(0.0f, Terrain_sound_fade - Frametime);
  }
  // Converts height to the bands' altitude units, dropping the fraction and capping at 255: a
  // height of 141 gives 102, and 400 gives 291, held to 255.
  int altitude = static_cast<int>(Player_object->pos.y / 1.372549f);
  if (altitude > 255) altitude = 255;
  for (int i = 0; i < NUM_TERRAIN_SOUND_BANDS; i++) {
    const terrain_sound_band& band = Terrain_sound_bands[i];
    if (band.sound_index < 0) continue;
    float volume = TerrainSoundBandVolume(band, altitude) * Terrain_sound_fade;
    volume = std::fmin(1.0f, std::fmax(0.0f, volume));
    const int handle = Terrain_sound_handles[i];
    // A band whose handle no longer maps to a sound object is passed over, not restarted.
    if (Sound_system.IsRunning() && Sound_system.SoundObjectOfHandle(handle) >= 0)
      Sound_system.Set2dVolumePan(handle, volume, 0.0f);
  }
}
