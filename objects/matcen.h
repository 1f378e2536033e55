// Matcens: production centres that make robots, powerups or other generic objects during play, one
// at a time, at a creation point in a room or at the gun points of an object. Each runs a small
// production cycle (idle, lead-in effect, rest), is driven by scripts, nearness or sight, and is
// stored as one self-describing record in level files and saved games.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"

struct CFILE;
struct object;

// The table holds at most this many matcens.
constexpr int MAX_MATCENS = 60;
constexpr int MAX_PROD_TYPES = 8;
constexpr int MAX_SPAWN_PNTS = 4;
constexpr int MAX_MATCEN_SOUNDS = 3;
constexpr int MAX_MATCEN_EFFECT_SETS = 2;
constexpr int MATCEN_NAME_LEN = 32;
constexpr int MAX_MATCEN_ALIVE = 32;
// The record version written; versions 1 to this one are read.
constexpr int MATCEN_RECORD_VERSION = 3;

// attach_type.
constexpr uint8_t MATTACH_OBJECT = 0;  // attach is an object handle; spawn points are its gun numbers
constexpr uint8_t MATTACH_ROOM = 1;    // attach is a room; spawn points are its face numbers
constexpr uint8_t MATTACH_NONE = 2;    // not placed: does nothing

// activation.
constexpr uint8_t MACT_SCRIPT = 0;
constexpr uint8_t MACT_PLAYER_NEAR = 1;
constexpr uint8_t MACT_PLAYER_NEAR_LATCH = 2;
constexpr uint8_t MACT_PLAYER_VISIBLE = 3;
constexpr uint8_t MACT_PLAYER_VISIBLE_LATCH = 4;

// effect_type.
constexpr uint8_t MEFFECT_BOLTS = 0;
constexpr uint8_t MEFFECT_WAVES = 1;
constexpr uint8_t MEFFECT_LIGHTNING = 2;
constexpr uint8_t MEFFECT_NONE = 3;

// phase.
constexpr uint8_t MPHASE_IDLE = 0;
constexpr uint8_t MPHASE_PRE = 1;   // effect running, object not made yet
constexpr uint8_t MPHASE_POST = 2;  // object made, resting

// status bits.
constexpr uint32_t MSTAT_DISABLED = 0x1;
constexpr uint32_t MSTAT_ACTIVE = 0x2;
constexpr uint32_t MSTAT_HOLD = 0x4;
constexpr uint32_t MSTAT_PRODUCED = 0x8;
constexpr uint32_t MSTAT_DONE = 0x20;
constexpr uint32_t MSTAT_RANDOM_ORDER = 0x40;
constexpr uint32_t MSTAT_LATCHED = 0x80;
constexpr uint32_t MSTAT_MANUAL_CREATE_POINT = 0x400;
constexpr uint32_t MSTAT_FOLLOW_OBJECT = 0x800;
constexpr uint32_t MSTAT_NO_SPAWN_DAMAGE = 0x1000;

// sounds[] slots.
constexpr int MSOUND_RUN = 0;
constexpr int MSOUND_PRODUCE = 2;

// One matcen. The table owns it; the fields are the saved state (in record order).
class matcen {
 public:
  // The defaults below, then ComputeCreatePnt and the first choice of a slot (a new matcen has
  // max_produced 0, so it is MSTAT_DONE until that is raised).
  matcen();
  ~matcen();
  matcen(const matcen&) = delete;
  matcen& operator=(const matcen&) = delete;

  // Reads one record into a matcen just constructed; the effect texture goes through
  // texture_map (map_size entries; a stored number outside it, or an entry below 0, gives 0).
  // False for a record whose values cannot be taken (a negative count or length); a record that
  // ends early raises the file layer's cfile_error (reading). Values out of range are held to
  // their ranges, entries beyond the matcen's arrays are read and dropped.
  bool LoadData(CFILE* file, const int16_t* texture_map, int map_size);
  // LoadData through the level's texture map (Level_texture_map).
  bool LoadData(CFILE* file);
  // Writes the record (version 3); a failed write raises cfile_error (writing). True.
  bool SaveData(CFILE* file);

  // Once per game frame: the production cycle and the creation point's damage and push; nothing on
  // a network client or while a demo plays.
  void DoFrame();
  // While the mine is drawn: the production effect and the growing disc.
  void DoRenderFrame();
  // The level start: counts, timers and the per-level status bits cleared, the next slot chosen.
  void Reset();
  // Sets (set true) or clears the mask's bits (0x10 and MSTAT_DONE excepted); the run sound
  // follows MSTAT_ACTIVE. True.
  bool SetStatus(uint32_t mask, bool set);
  // Chooses the next slot by weight; true when one was chosen (else MSTAT_DONE is set).
  bool ComputeNextProdInfo();
  // Starts a production when one is due and allowed; true when it started.
  bool StartObjProd();
  // Makes the chosen slot's object (counted even when none is made) and starts the rest phase.
  void ProduceObject();
  // Nearness and sight activation; draws the time of the next check.
  void CheckActivation();
  // Recomputes create_point and create_room from the spawn points (unless set by hand).
  void ComputeCreatePnt();
  // Back to idle, no effect sets, the next slot chosen. False.
  bool RestartProduction();
  // Drops the alive handles that no longer name a live object, keeping the order. True.
  bool PurgeAliveHandles();
  // Appends a handle when max_alive > 0 and the list has room.
  void AddAliveHandle(int handle);

  // Script accessors: a setter that refuses its value changes nothing and returns false.
  void GetName(char* buffer) const;  // buffer of MATCEN_NAME_LEN bytes
  bool SetName(const char* text);    // cut to MATCEN_NAME_LEN - 1 characters; null refused
  int GetMaxProduced() const { return max_produced; }
  bool SetMaxProduced(int n);  // n >= -1
  int GetAttach() const { return attach; }
  bool SetAttach(int value);
  uint8_t GetAttachType() const { return attach_type; }
  bool SetAttachType(int t);  // 0..2
  uint8_t GetActivation() const { return activation; }
  bool SetActivation(int m);  // 0..4
  int GetNumSpawnPoints() const { return num_spawn_points; }
  bool SetNumSpawnPoints(int n);         // 0..4
  vector GetCreatePoint();               // after ComputeCreatePnt
  bool SetCreatePoint(const vector* v);  // only with MSTAT_MANUAL_CREATE_POINT
  int GetCreateRoom();                   // after ComputeCreatePnt
  bool SetCreateRoom(int r);             // only with MSTAT_MANUAL_CREATE_POINT
  int GetSpawnPoint(int i) const;        // -1 outside 0..3
  bool SetSpawnPoint(int i, int v);      // i 0..3
  int GetNumProdTypes() const { return num_prod_types; }
  bool SetNumProdTypes(int n);  // 0..8
  // Slot i (0..7); each output given is filled.
  bool GetProdInfo(int i, int* id, int* weight, float* time, int* max) const;
  // Slot i (0..7); each value given is taken when id >= -1, weight >= 0, time >= 0, max >= -1.
  bool SetProdInfo(int i, const int* id, const int* weight, const float* time, const int* max);
  float GetScriptScale() const { return script_scale; }
  bool SetScriptScale(float x);  // x >= 0
  uint32_t GetStatus() const { return status; }
  uint8_t GetEffectType() const { return effect_type; }
  bool SetEffectType(int t);  // 0..3; also sets the lead and rest times
  int16_t GetEffectTexture() const { return effect_texture; }
  bool SetEffectTexture(int16_t texture);
  int GetSound(int i) const;        // -1 outside 0..2
  bool SetSound(int i, int sound);  // never changes a sound: false
  int GetMaxAlive() const { return max_alive; }
  bool SetMaxAlive(int n);  // -1 or 1..32
  float GetPreProdTime() const { return pre_prod_time; }
  bool SetPreProdTime(float x);  // 0..2
  float GetPostProdTime() const { return post_prod_time; }
  bool SetPostProdTime(float x);  // 0..2

  char name[MATCEN_NAME_LEN];
  int8_t num_prod_types;
  uint8_t activation;
  uint8_t attach_type;
  uint8_t effect_type;
  int16_t effect_texture;
  uint8_t num_effect_sets;
  int32_t num_spawn_points;
  int32_t attach;
  vector create_point;
  int32_t create_room;
  int32_t spawn_points[MAX_SPAWN_PNTS];
  vector spawn_centres[MAX_SPAWN_PNTS];
  vector spawn_normals[MAX_SPAWN_PNTS];
  int16_t effect_indices[MAX_MATCEN_EFFECT_SETS][MAX_SPAWN_PNTS];
  int32_t max_produced;
  int32_t prod_id[MAX_PROD_TYPES];
  float prod_time[MAX_PROD_TYPES];
  int32_t prod_weight[MAX_PROD_TYPES];
  int32_t prod_max[MAX_PROD_TYPES];
  int16_t max_alive;
  int16_t num_alive;
  int32_t* alive_handles;  // max_alive entries when max_alive > 0, else null; owned
  float pre_prod_time;
  float post_prod_time;
  int32_t sounds[MAX_MATCEN_SOUNDS];
  float script_scale;
  uint8_t phase;
  float phase_timer;
  uint32_t status;
  int32_t num_produced;
  int32_t last_prod_slot;
  float script_time;
  int32_t cur_prod_slot;
  float next_prod_time;
  int32_t run_sound;
  float next_activation_check;
  uint8_t was_active;
  int32_t last_prod_handle;
  int32_t prod_count[MAX_PROD_TYPES];

 private:
  void SettleCreationAndNextSlot();
  int CreatePointRoom() const;
  void StartRunSound();
  void StopRunSound();
  bool PlayerNear(const object* ship) const;
  void DamageShipsInSpawnArea();
  float PushOutDistance() const;
  void PushOutFromSpawns(int count);
};

// The matcen table: entries 0..Num_matcens - 1 are used.
extern matcen* Matcens[MAX_MATCENS];
extern int Num_matcens;
// Raised while a matcen's object is being created (the AI set-up of the new object reads it).
extern bool Matcen_producing_object;

// Appends a new matcen with that name; its index, or -1 when the table is full.
int CreateMatcen(const char* name);
// Index of the first matcen whose name matches without regard to case; -1 (also for null).
int FindMatcenIndex(const char* name);
// Whether the index is used and holds a matcen.
bool MatcenExists(int index);
// Start-up: empties the matcen table and registers DestroyAllMatcens at exit.
void InitMatcens();
// Frees every matcen and empties the table.
void DestroyAllMatcens();
// matcen::Reset for every matcen (the level start).
void ResetAllMatcens();
// matcen::DoFrame for every matcen, once per game frame.
void DoAllMatcenFrames();
// matcen::DoRenderFrame for every matcen, once per drawn view of the mine.
void RenderAllMatcens();

// A block of matcens as level files and saved games hold it: a signed 32-bit count, then that
// many records. Reading replaces the table (DestroyAllMatcens first); records past the table's
// 60 are read and dropped with a warning naming the limit. False for a negative count or a bad
// record (the table is then emptied); a block that ends early raises cfile_error (reading) with
// the table emptied. texture_map as for matcen::LoadData.
bool ReadMatcenBlock(CFILE* file, const int16_t* texture_map, int map_size);
// Writes the count and every matcen's record.
void WriteMatcenBlock(CFILE* file);
