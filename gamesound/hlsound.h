// The high-level sound system the game talks to: a table of 3000 sound objects named by handles,
// two- and three-dimensional plays, and the per-frame step that places the listener at the viewer
// and hears every placed sound through the rooms of the mine (round corners, through portals and
// doors), parking sounds that cannot be heard and starting them again when they can.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"
#include "sound/ll_sound.h"
#include "world/boa.h"

struct object;

// Sound objects of the table.
constexpr int MAX_SOUND_OBJECTS = 3000;
// A handle is the object index in its low bits plus the play count shifted by this.
constexpr int SOUND_HANDLE_SHIFT = 12;
// Most sounds the low-level system is asked to mix.
constexpr int MAX_SOUND_QUANTITY = 40;

// `sound_object::flags` bits. 0 is a free object.
constexpr uint32_t SOF_PLAYING_2D = 0x1;  // a two-dimensional sound (or a stream) that plays
constexpr uint32_t SOF_3D = 0x2;          // a three-dimensional sound
constexpr uint32_t SOF_LINKED = 0x4;      // follows an object and dies with it
constexpr uint32_t SOF_PARKED = 0x8;      // not in the low-level system now (out of range, started while paused)
constexpr uint32_t SOF_FROZEN = 0x10;     // not placed again each frame
constexpr uint32_t SOF_LOOPING = 0x20;    // loops

// Reverb environments: 26 presets of volume, decay and damping; 17 is used outdoors.
constexpr int NUM_SOUND_ENVIRONMENTS = 26;
constexpr int SOUND_ENV_OUTDOORS = 17;
extern const float Sound_environments[NUM_SOUND_ENVIRONMENTS][3];

// One sound the game asked to play.
struct sound_object {
  uint32_t flags;              // SOF_ bits
  int32_t low_level_id;        // the low-level sound, -1 none (0 after it was dropped for range)
  int32_t sound;               // sound-table entry, -1 for a stream
  uint32_t handle;             // the object's handle, 0xFFFFFFFF while free
  sound_play_state play_info;  // read by the mixer while the sound plays
  float volume;                // the caller's volume
  int32_t link;                // handle of the followed object (SOF_LINKED), else the placement's room
  vector position;             // where the sound was placed
  matrix orientation;          // its orientation there
  int32_t room;                // the placement's room (read for unlinked and frozen sounds)
};

class hlsSystem {
 public:
  // All objects free, not running, master volume 1, sound quantity 40.
  hlsSystem();
  // Kills the library (samples freed).
  ~hlsSystem();
  hlsSystem(const hlsSystem&) = delete;
  hlsSystem& operator=(const hlsSystem&) = delete;

  // Starts the library on the sound card, mixer and quality of the settings; false (library off)
  // with "-nosound", on a dedicated server or when the output cannot be opened.
  bool InitSoundLib(void* application = nullptr);
  // Stops every sound and closes the output; with free_samples also frees every loaded sample.
  void KillSoundLib(bool free_samples);
  // Whether the library runs.
  bool IsRunning() const { return initialised_; }
  // Sets how many sounds are mixed at once (at most 40) and restarts a running library.
  void SetLLSoundQuantity(int n);
  // How many sounds are mixed at once.
  int GetLLSoundQuantity() const { return sound_quantity_; }

  // Plays a sound at a placement, linked to obj when the sound follows objects; the handle or -1.
  int Play3dSound(int sound, const sound_placement* place, object* obj, int priority, float volume, uint32_t flags = 0,
                  float offset = 0.0f);
  // Play3dSound with priority 2 and no object.
  int Play3dSound(int sound, const sound_placement* place, float volume, uint32_t flags = 0, float offset = 0.0f);
  // Play3dSound with no object.
  int Play3dSound(int sound, int priority, const sound_placement* place, float volume, uint32_t flags = 0,
                  float offset = 0.0f);
  // Plays a sound at an object's place (linked when the sound follows objects); the handle or -1.
  // Flags are SOF_ bits of the caller (SOF_FROZEN); offset in seconds only decides whether it plays.
  int Play3dSoundAtObject(int sound, int priority, object* obj, float volume = 1.0f, uint32_t flags = 0,
                          float offset = 0.0f);
  // Play3dSoundAtObject with priority 2.
  int Play3dSoundAtObject(int sound, object* obj, float volume = 1.0f, uint32_t flags = 0, float offset = 0.0f);
  // Plays a sound without position (pan -1 left .. 1 right); the handle or -1 (also while blocked).
  int Play2dSound(int sound, float volume = 1.0f, float pan = 0.0f);
  // Plays a stream through the table; the handle or -1.
  int PlayStream(int stream_id, void* buffer, int byte_count, uint16_t format, float volume,
                 sound_stream_callback callback);

  // Stops the sound of an object index (0..2999, others ignored): at once, or by letting its
  // current pass play out.
  void StopSound(int index, bool immediately);
  // StopSound of a valid handle with immediately false.
  void StopSoundLooping(int handle);
  // StopSound of a valid handle with immediately true.
  void StopSoundImmediate(int handle);
  // Stops at once every sound linked to the object handle.
  void StopObjectSound(uint32_t obj_handle);
  // Sets the volume of every sound linked to the object handle.
  void SetObjectSoundVolume(uint32_t obj_handle, float volume);
  // Stops every sound and frees every object.
  void StopAllSounds();
  // Pauses every sound and stream; with block, 2D plays are refused and 3D plays start parked.
  void PauseSounds(bool block = false);
  // Resumes every sound and stream and lifts the block.
  void ResumeSounds();

  // The frame's start: frees ended sounds; in game also places the listener at Viewer_object, sets
  // the room's reverb and moves, parks or restarts every placed sound.
  void BeginSoundFrame(bool in_game);
  // The frame's end: a mixer error becomes a fatal error.
  void EndSoundFrame();

  // Whether the handle is valid and its low-level sound still plays.
  bool IsSoundPlaying(int handle);
  // Sets a valid 2D sound's volume (0..1) and pan (-1..1); the handle or -1.
  int Set2dVolumePan(int handle, float volume, float pan);
  // Sets the master volume: 0 kills the library, raising it from 0 starts it again.
  void SetMasterVolume(float volume);
  // The master volume.
  float GetMasterVolume() const { return master_volume_; }
  // Sets the quality (1 16-bit, 0 8-bit) of a running library and stores it in the settings.
  bool SetSoundQuality(uint8_t quality);
  // The running library's quality (also stored in the settings); 255 when not running.
  uint8_t GetSoundQuality();
  // Sets the mixer type of a running library and stores it in the settings.
  bool SetSoundMixer(uint8_t type);
  // The running library's mixer type (also stored in the settings); 5 when not running.
  uint8_t GetSoundMixer();
  // Loads the sound's samples when the library runs; false otherwise or when they cannot be.
  bool CheckAndForceSoundDataAlloc(int sound);
  // index + the play count shifted by SOUND_HANDLE_SHIFT.
  int MakeSoundHandle(int index) const;
  // The object index of a valid handle, else -1.
  int SoundObjectOfHandle(int handle) const;

  // Where an object's sound is heard from: the apparent position, velocity and volume; false when
  // it cannot be heard. Sets the object's interpolation mode (1 from behind, 4 through a closed door).
  bool FindApparentSource(int index, vector* position, vector* velocity, float* volume);
  // The object of an index (tests and the ambient patterns read it).
  const sound_object& SoundObject(int index) const { return objects_[index]; }
  // The low-level system, null when none.
  llsSystem* LowLevel() const { return lls_; }
  // Sound objects handed out so far.
  uint32_t SoundsPlayed() const { return sounds_played_; }

 private:
  // Most doors a sound is heard through.
  static constexpr int MAX_PATH_DOORS = 16;
  struct sound_path {
    bool audible;
    bool straight;         // heard along the straight line from the listener
    bool has_first_point;  // the source's leg ends at first_point
    vector first_point;
    float first_cost;  // the first neighbour's portal cost back towards the source
    float rest;        // the length after the source's leg
    vector d;          // the direction heard from (not straight)
    int num_doors;
    float doors[MAX_PATH_DOORS];  // positions of the doors passed, in order
  };
  struct path_cache {
    uint32_t stamp;
    sound_path path;
  };
  bool WalkPath(int s, int v, const vector& listener, sound_path* path) const;
  bool StartLowLevel3dSound(int index);
  void FreeObject(int index);
  int TakeFreeObject() const;
  bool LinkedObjectGone(const sound_object& so) const;

  bool initialised_ = false;
  sound_object objects_[MAX_SOUND_OBJECTS];
  float master_volume_ = 1.0f;
  uint32_t sounds_played_ = 0;
  bool paused_ = false;
  uint8_t environment_ = 0;
  int sound_quantity_ = MAX_SOUND_QUANTITY;
  llsSystem* lls_ = nullptr;
  void* application_ = nullptr;
  llsGeometry* geometry_ = nullptr;
  int geometry_room_ = -1;
  int frame_samples_ = 0;
  // Nonzero while the frame's loop runs: the stamp of the ways walked in it.
  uint32_t path_stamp_ = 0;
  uint32_t frame_stamp_ = 0;
  path_cache path_cache_[MAX_BOA_NODES]{};
};

// The program's sound system.
extern hlsSystem Sound_system;

// Tests only: InitSoundLib makes its low-level system with make (null: an lnxsound again).
void SoundSystemSetLowLevelMaker(llsSystem* (*make)());
