// The high-level sound system: the sound-object table, plays and stops by handle, and the frame
// step that hears each placed sound through the mine's room connectivity.
#include "gamesound/hlsound.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "common/settings.h"
#include "common/game_time.h"
#include "objects/object.h"
#include "physics/fvi.h"
#include "platform/args.h"
#include "platform/log.h"
#include "common/dedicated.h"
#include "sound/audio_stream.h"
#include "sound/lnxsound.h"
#include "sound/sound_files.h"
#include "sound/voices.h"
#include "world/boa.h"
#include "world/doorway.h"
#include "world/room.h"
#include "world/terrain.h"

// Keeps a fixed table of sound objects, which callers know by handle, on top of a replaceable
// low-level system that does the playing. A placed play checks its sound-table entry, takes a free
// object and asks FindApparentSource where the listener hears it from; what cannot be started is
// either dropped or parked in the table. BeginSoundFrame asks again each frame for sounds that
// follow the listener, starts parked ones and frees finished ones, and EndSoundFrame closes the
// frame. An object counts as free while its flags are 0. Plays are refused until InitSoundLib has
// succeeded.
hlsSystem Sound_system;

// One row per environment, picked by a room's env_reverb or by SOUND_ENV_OUTDOORS. SetReverbPreset
// takes the columns in the order 0, 2, 1, so row 1 is handed on as 0.25, 0.0, 0.1; a change of
// column order must be matched in both calls in BeginSoundFrame.
const float Sound_environments[NUM_SOUND_ENVIRONMENTS][3] = {
    {0.0f, 0.0f, 0.0f},        {0.25f, 0.1f, 0.0f},      {0.417f, 0.4f, 0.666f},  {0.653f, 1.499f, 0.166f},
    {0.208f, 0.478f, 0.0f},    {0.5f, 2.309f, 0.888f},   {0.403f, 4.279f, 0.5f},  {0.5f, 3.961f, 0.5f},
    {0.5f, 2.886f, 1.304f},    {0.361f, 7.284f, 0.332f}, {0.5f, 10.0f, 0.3f},     {0.153f, 0.259f, 2.0f},
    {0.361f, 1.493f, 0.0f},    {0.444f, 2.697f, 0.638f}, {0.25f, 1.752f, 0.776f}, {0.111f, 3.145f, 0.472f},
    {0.111f, 2.767f, 0.224f},  {0.194f, 7.841f, 0.472f}, {1.0f, 1.499f, 0.5f},    {0.097f, 2.767f, 0.224f},
    {0.208f, 1.652f, 1.5f},    {0.652f, 2.886f, 0.25f},  {1.0f, 1.499f, 0.0f},    {0.875f, 8.392f, 1.388f},
    {0.139f, 17.234f, 0.666f}, {0.486f, 7.563f, 0.806f},
};

namespace {

// The same bits as -1, the value a failed play returns. SoundObjectOfHandle turns -1 away first,
// so a failed play's result cannot match a free object.
constexpr uint32_t FREE_HANDLE = 0xFFFFFFFFu;
// Also the priority of 3D plays whose caller names none.
constexpr int SOUND_2D_PRIORITY = 2;
// The factor handed with every 3D start and adjustment; the low-level system does not use it.
constexpr float SOUND_3D_FACTOR = 0.5f;

// The maker hands over ownership: hlsSystem deletes the object it gets.
llsSystem* MakeLnxsound() { return new lnxsound(); }

// The voices (sound/) play their sound-table voices through this system.
const voice_sound_calls VOICE_SOUND_CALLS = {
    [](int sound, float volume, float pan) { return Sound_system.Play2dSound(sound, volume, pan); },
    [](int handle) { return Sound_system.IsSoundPlaying(handle); },
    [](int handle) { Sound_system.StopSoundImmediate(handle); },
};
// Called by InitSoundLib when it holds no low-level system, so a new maker has no effect on one
// that already exists.
llsSystem* (*g_make_low_level)() = MakeLnxsound;

// The connectivity node of a room number: the room itself, or the terrain region of a cell; -1
// for anything that is neither a used room nor a cell of the grid.
int SoundNode(int roomnum) {
  if (roomnum == -1) return -1;
  if (ROOMNUM_OUTSIDE(roomnum)) {
    const int cell = CELLNUM(roomnum);
    if (cell >= TERRAIN_CELL_COUNT) return -1;
    // The flag bits from bit 5 up give the terrain region, and regions are numbered straight after
    // the rooms. With Highest_room_index 40 and flags 0x40 the shift gives 2 and the node is 43.
    const int node = Highest_room_index + 1 + (Terrain_cells[cell].flags >> 5);
    return node >= 0 && node < MAX_BOA_NODES ? node : -1;
  }
  // The range tests stand before the table read, so a bad number is turned away without indexing
  // Room_table.
  if (roomnum < 0 || roomnum > Highest_room_index || roomnum >= MAX_ROOMS || !Room_table[roomnum].used) return -1;
  return roomnum;
}

// Tests the upper bound alone: a node of -1 would pass as a room, so callers must have ruled it
// out.
bool IsRoomNode(int node) { return node <= Highest_room_index; }

// The BOA cost of a node's exit, 0 for no exit.
float ExitCost(int node, int exit) { return exit >= 0 && exit < MAX_BOA_EXITS ? BOA_cost_table[node][exit] : 0.0f; }

// The path point of the portal between node u and its neighbour b: u's own portal when u is a
// room, else b's portal into u. False when there is none.
bool PortalPoint(int u, int u_exit, int b, vector* point) {
  if (IsRoomNode(u)) {
    const room& r = Room_table[u];
    if (u_exit < 0 || u_exit >= r.num_portals || !r.portals) return false;
    *point = r.portals[u_exit].path_point;
    return true;
  }
  // Path points are stored with room portals, so between two terrain regions there is none to
  // give.
  if (!IsRoomNode(b)) return false;
  const int back = BOAFindConnectingPortal(b, u, false, false);
  const room& r = Room_table[b];
  if (back < 0 || back >= r.num_portals || !r.portals) return false;
  *point = r.portals[back].path_point;
  return true;
}

// A source with another movement type is treated as standing still, with a zero velocity.
bool ObjectMoves(const object* obj) { return obj->movement_type == MT_PHYSICS || obj->movement_type == MT_WALKING; }

}  // namespace

// Null brings back the default maker.
void SoundSystemSetLowLevelMaker(llsSystem* (*make)()) { g_make_low_level = make ? make : MakeLnxsound; }

hlsSystem::hlsSystem() {
  for (int i = 0; i < MAX_SOUND_OBJECTS; i++) {
    objects_[i] = sound_object{};
    objects_[i].handle = FREE_HANDLE;
    objects_[i].low_level_id = -1;
  }
}

hlsSystem::~hlsSystem() { KillSoundLib(true); }

// Marks the entry free without telling the low-level system, which was given a pointer to this
// object's play_info. A sound still playing there must be stopped as well, or a reused entry would
// change under it.
void hlsSystem::FreeObject(int index) {
  objects_[index].flags = 0;
  objects_[index].handle = FREE_HANDLE;
  objects_[index].low_level_id = -1;
}

// Gives the lowest free index, -1 when the table is full. Nothing is reserved: the object stays
// free until the caller stores nonzero flags.
int hlsSystem::TakeFreeObject() const {
  for (int i = 0; i < MAX_SOUND_OBJECTS; i++)
    if (objects_[i].flags == 0) return i;
  return -1;
}

// Can be called again while running: the old low-level system is torn down and a new one made. A
// null application keeps the one given before, which is how SetLLSoundQuantity restarts the
// system.
bool hlsSystem::InitSoundLib(void* application) {
  if (FindArg("-nosound") || Dedicated_server) {
    // The low-level system stays with its owner until KillSoundLib; only the pointer is dropped
    // when none runs, so nothing is left open.
    if (!initialised_ && lls_) {
      delete lls_;
      lls_ = nullptr;
    }
    return false;
  }
  // Passing false keeps the loaded samples across the restart.
  if (initialised_) KillSoundLib(false);
  if (application) application_ = application;
  if (!lls_) lls_ = g_make_low_level();
  lls_->SetSoundCard(Game_settings.sound_card_name[0] ? Game_settings.sound_card_name : nullptr);
  if (!lls_->InitSoundLib(static_cast<uint8_t>(Game_settings.sound_mixer), application_,
                          static_cast<uint8_t>(sound_quantity_)))
    return false;
  // Must be set before the next line, because SetSoundQuality does nothing while the system is not
  // initialised.
  initialised_ = true;
  SetSoundQuality(static_cast<uint8_t>(Game_settings.sound_quality));
  // The settings take back what the low-level system reports, which may differ from what was asked
  // for.
  Game_settings.sound_quality = static_cast<int8_t>(lls_->GetSoundQuality());
  Game_settings.sound_mixer = static_cast<int8_t>(lls_->GetSoundMixer());
  AudioStream::InitSystem(lls_);
  VoicesSetSoundSystem(&VOICE_SOUND_CALLS);
  // BeginSoundFrame sends a preset when the environment changes, so after a start the first room
  // with a valid nonzero env_reverb sends its own.
  environment_ = 0;
  return true;
}

// The order matters: streams shut down while the low-level system still exists, then that system
// is destroyed and deleted, and the samples it plays from are freed last. After a failed
// InitSoundLib there can be a low-level system without initialised_, hence the separate test for
// lls_.
void hlsSystem::KillSoundLib(bool free_samples) {
  if (initialised_) {
    LOG_DEBUG("m_sounds_played %u", sounds_played_);
    AudioStream::Shutdown();
    for (int i = 0; i < MAX_SOUND_OBJECTS; i++) FreeObject(i);
    lls_->DestroySoundLib();
    initialised_ = false;
  }
  if (lls_) {
    delete lls_;
    lls_ = nullptr;
  }
  // The hook came from the low-level system just deleted.
  geometry_ = nullptr;
  if (free_samples) {
    for (int i = 0; i < MAX_SOUND_FILES; i++) {
      if (SoundFiles[i].used) {
        delete[] SoundFiles[i].sample_8bit;
        delete[] SoundFiles[i].sample_16bit;
      }
      // Cleared so that a second call deletes null pointers, which does nothing.
      SoundFiles[i].sample_8bit = nullptr;
      SoundFiles[i].sample_16bit = nullptr;
    }
  }
}

// The count is handed over when the low-level system is initialised, so a running one is
// restarted, which ends the sounds that were playing.
void hlsSystem::SetLLSoundQuantity(int n) {
  sound_quantity_ = n <= MAX_SOUND_QUANTITY ? n : MAX_SOUND_QUANTITY;
  LOG_DEBUG("SNDLIB: Allow %d sounds to be mixed.", sound_quantity_);
  if (initialised_) InitSoundLib(nullptr);
}

// The table index sits in the low bits and the running play count above it, so object 3 on play 5
// gets 3 + 5 * 2^SOUND_HANDLE_SHIFT. Callers raise sounds_played_ first, which gives a reused
// object a new handle. The arithmetic is unsigned so that a large count wraps instead of
// overflowing.
int hlsSystem::MakeSoundHandle(int index) const {
  return static_cast<int>(static_cast<uint32_t>(index) + (sounds_played_ << SOUND_HANDLE_SHIFT));
}

// The low bits find the object, then the whole handle must match the one stored there. A handle
// kept after its sound ended therefore gives -1, even when the object has since been reused.
int hlsSystem::SoundObjectOfHandle(int handle) const {
  if (handle == -1) return -1;
  const int index = static_cast<int>(static_cast<uint32_t>(handle) & ((1u << SOUND_HANDLE_SHIFT) - 1));
  if (index >= MAX_SOUND_OBJECTS || objects_[index].handle != static_cast<uint32_t>(handle)) return -1;
  return index;
}

// ---- Plays ----

int hlsSystem::Play3dSound(int sound, const sound_placement* place, float volume, uint32_t flags, float offset) {
  return Play3dSound(sound, place, nullptr, SOUND_2D_PRIORITY, volume, flags, offset);
}

int hlsSystem::Play3dSound(int sound, int priority, const sound_placement* place, float volume, uint32_t flags,
                           float offset) {
  return Play3dSound(sound, place, nullptr, priority, volume, flags, offset);
}

int hlsSystem::Play3dSoundAtObject(int sound, object* obj, float volume, uint32_t flags, float offset) {
  return Play3dSoundAtObject(sound, SOUND_2D_PRIORITY, obj, volume, flags, offset);
}

int hlsSystem::Play3dSoundAtObject(int sound, int priority, object* obj, float volume, uint32_t flags, float offset) {
  int handle = -1;
  if (initialised_ && obj) {
    vector velocity = ObjectMoves(obj) ? obj->phys.velocity : vector{};
    // The placement merely points at the object's data and the local velocity. That is enough,
    // since Play3dSound copies the position and orientation and does not keep the pointers.
    sound_placement place{&obj->pos, &obj->orient, &velocity, obj->room};
    handle = Play3dSound(sound, &place, obj, priority, volume, flags, offset);
  }
  return handle;
}

int hlsSystem::Play3dSound(int sound, const sound_placement* place, object* obj, int priority, float volume,
                           uint32_t flags, float offset) {
  // Sound 0 is refused along with numbers outside the table.
  if (!initialised_ || sound < 1 || sound >= MAX_SOUNDS || !Sounds[sound].used || !place || !place->position ||
      place->room == -1)
    return -1;
  const sound_info& info = Sounds[sound];
  lls_->CheckAndForceSoundDataAlloc(sound);
  const int file = info.sample_index;
  if (file < 0 || file >= MAX_SOUND_FILES) return -1;
  // The offset only decides whether the sound still has something to play.
  const double at = static_cast<double>(offset) * SOUND_MIXER_RATE;
  // NaN needs its own test because it compares false with everything and would pass the length
  // check.
  if (std::isnan(at) || at >= SoundFiles[file].file_samples) return -1;
  // Three flags limit copies of a sound. SPF_ONCE refuses the new play while one is running,
  // SPF_PLAYS_EXCLUSIVELY stops the running ones and lets the new one start, and SPF_ONCE_PER_OBJ
  // refuses it when the same object already has a linked copy.
  if ((info.flags & SPF_ONCE) && lls_->IsSoundPlaying(sound) != -1) return -1;
  if (info.flags & SPF_PLAYS_EXCLUSIVELY)
    for (int i = 0; i < MAX_SOUND_OBJECTS; i++)
      if (objects_[i].flags && objects_[i].sound == sound) StopSound(i, true);
  if ((info.flags & SPF_ONCE_PER_OBJ) && obj)
    for (const sound_object& so : objects_)
      if (so.flags && so.sound == sound && (so.flags & SOF_LINKED) && so.link == static_cast<int32_t>(obj->handle))
        return -1;

  const int index = TakeFreeObject();
  if (index < 0) {
    LOG_WARNING("HLSOUNDLIB HOLY COW: Over %d sounds trying to play(beyond max) - %s", MAX_SOUND_OBJECTS, info.name);
    return -1;
  }
  sound_object& so = objects_[index];
  so.sound = sound;
  so.flags = flags;
  so.position = *place->position;
  if (place->orientation)
    so.orientation = *place->orientation;
  else
    vm_SetIdentity(&so.orientation);
  so.room = place->room;
  // The meaning of link depends on SOF_LINKED: an object handle with it, a room number without.
  // Test the flag before reading link as a handle.
  if (obj && (info.flags & SPF_LISTENER_UPDATE) && (info.flags & SPF_FOLLOWS_OBJECT)) {
    so.flags |= SOF_LINKED;
    so.link = static_cast<int32_t>(obj->handle);
  } else {
    so.link = place->room;
  }
  so.volume = volume;
  // Raised before MakeSoundHandle, which builds the handle from it.
  sounds_played_++;
  so.play_info = sound_play_state{};
  so.play_info.pitch_factor = 1.0f;
  so.play_info.priority = static_cast<uint8_t>(priority);
  so.handle = static_cast<uint32_t>(MakeSoundHandle(index));
  so.low_level_id = -1;
  if (info.flags & SPF_LOOPED) so.flags |= SOF_LOOPING;

  bool started = false;
  if (!paused_) {
    started = StartLowLevel3dSound(index);
    if (!started && !(so.flags & SOF_LOOPING)) {
      // A one-shot sound that cannot be heard now is dropped.
      StopSound(index, true);
      return -1;
    }
  }
  // Reached unstarted by a looping sound that cannot be heard yet and by any sound played while
  // paused. Parking makes BeginSoundFrame try again, and the caller gets a valid handle meanwhile.
  if (!started || so.low_level_id == -1) so.flags |= SOF_PARKED;
  // Also keeps the flags nonzero, so the object counts as taken even when the caller passed 0.
  so.flags |= SOF_3D;
  if (paused_) PauseSounds(true);
  return static_cast<int>(so.handle);
}

// Returns true when the low-level system accepted the sound. The id tells the two failures apart:
// 0 when the listener cannot hear it, -1 when the low-level system refused it.
bool hlsSystem::StartLowLevel3dSound(int index) {
  sound_object& so = objects_[index];
  vector position, velocity;
  float volume;
  if (!FindApparentSource(index, &position, &velocity, &volume)) {
    so.low_level_id = 0;
    return false;
  }
  // The low-level system gets the apparent position with a neutral orientation; the source's own
  // orientation is not passed on.
  matrix identity;
  vm_SetIdentity(&identity);
  sound_placement place{&position, &identity, &velocity, so.room};
  so.low_level_id =
      lls_->PlaySound3d(&so.play_info, so.sound, &place, volume, (so.flags & SOF_LOOPING) != 0, SOUND_3D_FACTOR);
  return so.low_level_id != -1;
}

// The way a sound travels from node s to the listener's node v, without the source's own leg: the
// portal the leg ends at, the rest of the length, the doors passed and the direction heard from.
bool hlsSystem::WalkPath(int s, int v, const vector& listener, sound_path* path) const {
  *path = sound_path{};
  const int region0 = Highest_room_index + 1;
  // Same node, or two terrain regions of which one is the first: the sound travels in a straight
  // line. With Highest_room_index 40, nodes 41 and 43 qualify, while 42 and 43 are walked.
  if (s == v || (s == region0 && v > Highest_room_index) || (v == region0 && s > Highest_room_index)) {
    path->audible = path->straight = true;
    return true;
  }
  const int no_way = BOA_NO_PATH();
  int u = s;
  for (int steps = 0;; steps++) {
    if (steps >= no_way) return false;  // a chain this long loops
    // Doors count for the rooms passed through. The source's room is excluded by u != s, and the
    // listener's room is not reached here because the walk returns when the next node is v.
    if (IsRoomNode(u) && u != s && (Room_table[u].flags & RF_DOOR) && Room_table[u].doorway) {
      // Returning here leaves audible false, so a way through more doors than fit is silent.
      if (path->num_doors == MAX_PATH_DOORS) return false;
      path->doors[path->num_doors++] = Room_table[u].doorway->position;
    }
    const int b = BOA_next_room_table[u][v] & BOA_ROOM_MASK;
    if (b == u || b == no_way || b >= MAX_BOA_NODES || b > Highest_room_index + MAX_BOA_TERRAIN_REGIONS) return false;
    const int exit = BOAFindConnectingPortal(u, b, false, false);
    if (exit < 0) return false;
    vector point;
    if (u == s) {
      // Direct neighbours are also heard in a straight line, with no portal costs added.
      if (b == v) {
        path->audible = path->straight = true;
        return true;
      }
      // Only what all sounds of the room share is stored. The distance from the source to
      // first_point differs per sound, so FindApparentSource adds it.
      path->first_cost = ExitCost(b, BOAFindConnectingPortal(b, u, false, false));
      path->has_first_point = PortalPoint(u, exit, b, &path->first_point);
    } else if (b == v) {
      path->rest += ExitCost(u, exit);
      const bool has_point = PortalPoint(u, exit, v, &point);
      if (has_point) path->rest += vm_Distance(&listener, &point);
      // From a room the sound comes from its path point; from a terrain region, from the portal
      // it enters the listener's room by.
      if (IsRoomNode(u)) {
        vm_SubtractVectors(&path->d, &Room_table[u].path_point, &listener);
      } else if (has_point) {
        vm_SubtractVectors(&path->d, &point, &listener);
      }
      vm_Normalize(&path->d);
      path->audible = true;
      return true;
    } else {
      // A room passed through adds the cost of its entry and of its exit. On a way s, a, b, v,
      // first_cost is a's portal back to s; this line adds a's exit to b and b's portal back to a;
      // the last step adds b's exit to v and the distance from there to the listener.
      path->rest += ExitCost(b, BOAFindConnectingPortal(b, u, false, false)) + ExitCost(u, exit);
    }
    u = b;
  }
}

// Works out where the listener seems to hear a sound from and how loud. The answer is a point in
// the direction the sound arrives from, as far from the viewer as the whole way is long: a way of
// 60 units around a corner gives a point 60 units off. False means not heard, and position is then
// left unset.
bool hlsSystem::FindApparentSource(int index, vector* position, vector* velocity, float* volume) {
  sound_object& so = objects_[index];
  // The mixer reads the mode while the sound plays: it is stored once, on every way out.
  uint8_t mode = 0;
  // Holds a reference to mode, so its destructor stores the value mode has at the return: 0 on the
  // early ways out, or whatever was chosen further down.
  struct store_mode {
    uint8_t& field;
    const uint8_t& value;
    ~store_mode() { std::atomic_ref<uint8_t>(field).store(value, std::memory_order_relaxed); }
  } store{so.play_info.interpolation_mode, mode};
  *velocity = vector{};
  float vol = master_volume_;
  *volume = vol;
  // Written as a negated comparison so that NaN is also treated as silence.
  if (!(vol > 0.0f)) return false;
  vol *= so.volume;
  if (!(vol > 0.0f)) {
    *volume = 0.0f;
    return false;
  }
  if (so.sound < 0 || so.sound >= MAX_SOUNDS) return false;
  const object* viewer = Viewer_object;
  if (!viewer) return false;

  vector source;
  int source_room;
  // A linked sound is followed through its object, and falls silent when that object is gone or a
  // ghost. A frozen or unlinked sound uses the position stored in its own entry.
  if ((Sounds[so.sound].flags & SPF_LISTENER_UPDATE) && (so.flags & SOF_LINKED) && !(so.flags & SOF_FROZEN)) {
    const object* obj = ObjGet(static_cast<uint32_t>(so.link));
    if (!obj || obj->type == OBJ_GHOST) return false;
    source = obj->pos;
    source_room = obj->room;
    if (ObjectMoves(obj)) *velocity = obj->phys.velocity;
  } else {
    source = so.position;
    source_room = so.room;
  }

  const int s = SoundNode(source_room);
  const int v = SoundNode(viewer->room);
  if (s < 0 || v < 0) return false;
  // Asked before any walk, and also when source and listener share a node.
  if (!(BOA_next_room_table[s][v] & BOAF_SOUND_PROP)) return false;

  // Within a frame every sound of a room travels the same way: the walk is done once per room.
  sound_path walked;
  const sound_path* path = &walked;
  // The stamp is nonzero just during the loop in BeginSoundFrame. A play at another moment walks
  // its way afresh, since the viewer may have moved or doors changed.
  if (path_stamp_ != 0) {
    path_cache& entry = path_cache_[s];
    if (entry.stamp != path_stamp_) {
      WalkPath(s, v, viewer->pos, &entry.path);
      entry.stamp = path_stamp_;
    }
    path = &entry.path;
  } else {
    WalkPath(s, v, viewer->pos, &walked);
  }
  if (!path->audible) return false;

  vector d;
  float t;
  if (path->straight) {
    vm_SubtractVectors(&d, &source, &viewer->pos);
    t = vm_Length(&d);
    vm_Normalize(&d);
  } else {
    // Each door scales the volume in turn. A shut one (position 0) leaves a fifth and sets mode 4;
    // otherwise the factor runs from just above 0.6 to 1, so a half-open door gives 0.8. Two shut
    // doors leave 0.04.
    for (int k = 0; k < path->num_doors; k++) {
      const float p = path->doors[k];
      if (p == 0.0f) {
        mode = 4;
        vol *= 0.2f;
      } else {
        vol = static_cast<float>(static_cast<double>(vol) * (0.6 + 0.4 * static_cast<double>(p)));
      }
    }
    t = path->first_cost;
    if (path->has_first_point) t += vm_Distance(&source, &path->first_point);
    t += path->rest;
    d = path->d;
  }

  // A length equal to max_distance is already out of hearing, and NaN is dropped too.
  if (!(t < Sounds[so.sound].max_distance)) return false;
  if (!(vol > 0.0f)) {
    *volume = 0.0f;
    return false;
  }
  const vector& forward = viewer->orient.fvec;
  // At zero distance there is no direction to normalise, so the sound is taken to come from
  // straight ahead.
  if (t == 0.0f) d = forward;
  // A dot product below -0.5 means more than 120 degrees away from where the viewer looks. Mode 4
  // from a shut door takes precedence.
  if (mode == 0 && vm_Dot(&d, &forward) < -0.5f) mode = 1;
  vm_AddScaled(position, &viewer->pos, &d, t);
  *volume = vol;
  return true;
}

// Unlike a 3D play, which is parked, a 2D play is refused outright while sounds are paused.
int hlsSystem::Play2dSound(int sound, float volume, float pan) {
  if (!initialised_ || sound <= 0 || sound >= MAX_SOUNDS || !Sounds[sound].used || paused_) return -1;
  const sound_info& info = Sounds[sound];
  lls_->CheckAndForceSoundDataAlloc(sound);
  if ((info.flags & SPF_ONCE) && lls_->IsSoundPlaying(sound) != -1) return -1;
  if (info.flags & SPF_PLAYS_EXCLUSIVELY)
    for (int i = 0; i < MAX_SOUND_OBJECTS; i++)
      if (objects_[i].flags && objects_[i].sound == sound) StopSound(i, true);
  const int index = TakeFreeObject();
  if (index < 0) {
    LOG_WARNING("Play2DSound: Max Sounds Objects used");
    return -1;
  }
  sound_object& so = objects_[index];
  sounds_played_++;
  so.play_info = sound_play_state{};
  so.play_info.pitch_factor = 1.0f;
  so.play_info.priority = SOUND_2D_PRIORITY;
  so.handle = static_cast<uint32_t>(MakeSoundHandle(index));
  so.sound = sound;
  so.volume = volume;
  const bool looping = (info.flags & SPF_LOOPED) != 0;
  // The master volume is multiplied in for the low-level call, while so.volume keeps the caller's
  // value.
  so.low_level_id = lls_->PlaySound2d(&so.play_info, sound, volume * master_volume_, pan, looping);
  if (so.low_level_id == -1) {
    FreeObject(index);
    LOG_WARNING("Play2DSound: $%d Unplayed", index);
    return -1;
  }
  // Flags are written once the start has succeeded; until then the object still counts as free.
  so.flags = SOF_PLAYING_2D | (looping ? SOF_LOOPING : 0);
  return static_cast<int>(so.handle);
}

int hlsSystem::PlayStream(int stream_id, void* buffer, int byte_count, uint16_t format, float volume,
                          sound_stream_callback callback) {
  if (!initialised_ || !buffer || byte_count <= 0) return -1;
  const int index = TakeFreeObject();
  if (index < 0) {
    LOG_WARNING("PlayStream:Max Sounds Objects");
    return -1;
  }
  sound_object& so = objects_[index];
  sounds_played_++;
  so.play_info = sound_play_state{};
  so.play_info.pitch_factor = 1.0f;
  so.play_info.left_volume = so.play_info.right_volume = volume * master_volume_;
  so.play_info.stream_callback = callback;
  // This is the caller's pointer, not a copy of the bytes.
  so.play_info.buffer = buffer;
  so.play_info.format = format;
  so.play_info.byte_count = byte_count;
  so.play_info.buffer_size = byte_count;
  so.play_info.stream_id = stream_id;
  so.handle = static_cast<uint32_t>(MakeSoundHandle(index));
  // There is no sound-table entry behind a stream, and -1 makes the frame step skip its table
  // lookups.
  so.sound = -1;
  so.volume = volume;
  so.low_level_id = lls_->PlayStream(&so.play_info);
  if (so.low_level_id == -1) {
    FreeObject(index);
    LOG_WARNING("LLSound full 1");
    return -1;
  }
  so.flags |= format | SOF_PLAYING_2D;
  // The stream was started although sounds are paused, so the pause is applied again to cover it.
  if (paused_) PauseSounds(true);
  return static_cast<int>(so.handle);
}

// ---- Stops and pauses ----

void hlsSystem::StopSound(int index, bool immediately) {
  if (!initialised_ || index < 0 || index >= MAX_SOUND_OBJECTS) return;
  sound_object& so = objects_[index];
  so.flags &= ~SOF_LOOPING;
  const bool had_id = so.low_level_id != -1;
  if (had_id) {
    LOG_DEBUG("stopSound %d", so.low_level_id);
    lls_->StopSound(so.low_level_id, immediately);
  }
  if (immediately || !had_id) FreeObject(index);
}

void hlsSystem::StopSoundLooping(int handle) {
  const int index = SoundObjectOfHandle(handle);
  if (index >= 0) StopSound(index, false);
}

void hlsSystem::StopSoundImmediate(int handle) {
  const int index = SoundObjectOfHandle(handle);
  if (index >= 0) StopSound(index, true);
}

void hlsSystem::StopObjectSound(uint32_t obj_handle) {
  if (!initialised_) return;
  for (int i = 0; i < MAX_SOUND_OBJECTS; i++) {
    const sound_object& so = objects_[i];
    // Without the SOF_LINKED test a room number in link could be mistaken for an object handle.
    if (so.flags && (so.flags & SOF_LINKED) && static_cast<uint32_t>(so.link) == obj_handle) StopSound(i, true);
  }
}

// Changes the stored volume only; the low-level system hears of it when the frame step next calls
// FindApparentSource.
void hlsSystem::SetObjectSoundVolume(uint32_t obj_handle, float volume) {
  if (!initialised_) return;
  for (sound_object& so : objects_)
    if (so.flags && (so.flags & SOF_LINKED) && static_cast<uint32_t>(so.link) == obj_handle) so.volume = volume;
}

void hlsSystem::StopAllSounds() {
  if (!initialised_) return;
  for (int i = 0; i < MAX_SOUND_OBJECTS; i++) FreeObject(i);
  lls_->StopAllSounds();
  // Runs one frame outside the game, so the low-level system and the streams take a step after the
  // stop.
  BeginSoundFrame(false);
  EndSoundFrame();
  geometry_room_ = -1;
  LOG_DEBUG("Stopped all sounds");
}

// With block true, later 2D plays are refused and 3D plays parked until ResumeSounds. With false,
// what is playing pauses but new sounds may start, and an earlier block is lifted.
void hlsSystem::PauseSounds(bool block) {
  if (!initialised_) return;
  paused_ = block;
  AudioStream::PauseAll();
  lls_->PauseSounds();
}

void hlsSystem::ResumeSounds() {
  if (!initialised_) return;
  paused_ = false;
  lls_->ResumeSounds();
  AudioStream::ResumeAll();
}

// ---- The frame ----

bool hlsSystem::LinkedObjectGone(const sound_object& so) const {
  if (!(so.flags & SOF_LINKED)) return false;
  const object* obj = ObjGet(static_cast<uint32_t>(so.link));
  return !obj || obj->type == OBJ_GHOST;
}

// Does one of three things. With a viewer in the game it runs the full update; in the game without
// a viewer it steps the streams and leaves the sound objects alone; outside the game it just frees
// ended sounds and steps the streams.
void hlsSystem::BeginSoundFrame(bool in_game) {
  if (!initialised_) return;
  const double samples = static_cast<double>(Frametime) * SOUND_MIXER_RATE;
  // A negative, NaN or huge frame time counts as 0, because converting such a value to int would
  // be undefined.
  frame_samples_ = samples > 0.0 && samples < 1e9 ? static_cast<int>(samples) : 0;
  lls_->SoundStartFrame();
  const object* viewer = Viewer_object;
  if (in_game && !viewer) {
    AudioStream::Frame();
    return;
  }
  if (!in_game) {
    for (int i = 0; i < MAX_SOUND_OBJECTS; i++) {
      const sound_object& so = objects_[i];
      if (so.flags && so.low_level_id != -1 && !lls_->IsSoundInstancePlaying(so.low_level_id)) FreeObject(i);
    }
    AudioStream::Frame();
    return;
  }

  geometry_ = lls_->GetGeometryHook();
  vector listener_position = viewer->pos;
  matrix listener_orientation = viewer->orient;
  vector listener_velocity = viewer->phys.velocity;
  const sound_placement listener{&listener_position, &listener_orientation, &listener_velocity, viewer->room};
  lls_->SetListener(&listener);

  const bool indoors = viewer->room >= 0 && viewer->room <= Highest_room_index && viewer->room < MAX_ROOMS;
  if (indoors) {
    const uint8_t env = Room_table[viewer->room].env_reverb;
    // An environment number outside the table leaves the previous preset in force.
    if (env != environment_ && env < NUM_SOUND_ENVIRONMENTS) {
      lls_->SetReverbPreset(Sound_environments[env][0], Sound_environments[env][2], Sound_environments[env][1]);
      environment_ = env;
    }
  } else if (environment_ != SOUND_ENV_OUTDOORS) {
    const float* preset = Sound_environments[SOUND_ENV_OUTDOORS];
    lls_->SetReverbPreset(preset[0], preset[2], preset[1]);
    environment_ = SOUND_ENV_OUTDOORS;
  }
  if (geometry_) geometry_room_ = viewer->room;

  // The ways walked this frame are kept per source room until the loop ends.
  if (++frame_stamp_ == 0) {
    // When the counter wraps, an old entry could carry the stamp of a new frame and pass for
    // fresh. Clearing the entries and restarting at 1 prevents that and keeps 0 free to mean no
    // caching.
    for (path_cache& entry : path_cache_) entry.stamp = 0;
    frame_stamp_ = 1;
  }
  path_stamp_ = frame_stamp_;
  for (int i = 0; i < MAX_SOUND_OBJECTS; i++) {
    sound_object& so = objects_[i];
    if (!so.flags) continue;
    if (so.flags & SOF_PARKED) {
      if (!(so.flags & SOF_LOOPING) && so.sound >= 0 && so.sound < MAX_SOUNDS) {
        // A parked one-shot sound keeps running in time, so it comes back where it would be.
        const int file = Sounds[so.sound].sample_index;
        // With 1000 samples a frame and a buffer of 2500, a sound parked at position 0 is freed on
        // the third frame, at 3000.
        so.play_info.position += frame_samples_;
        if (file < 0 || file >= MAX_SOUND_FILES || so.play_info.position >= SoundFiles[file].buffer_samples) {
          FreeObject(i);
          continue;
        }
      }
      if (LinkedObjectGone(so)) {
        FreeObject(i);
        continue;
      }
      // A sound that is still unheard or refused stays parked and is tried again next frame.
      if (StartLowLevel3dSound(i) && so.low_level_id != -1) so.flags &= ~SOF_PARKED;
      continue;
    }
    if (so.low_level_id != -1 && !lls_->IsSoundInstancePlaying(so.low_level_id)) {
      FreeObject(i);
      continue;
    }
    // Sounds without listener updates play on as they were started, and streams leave here too, as
    // their sound is -1.
    if (so.sound < 0 || so.sound >= MAX_SOUNDS || !(Sounds[so.sound].flags & SPF_LISTENER_UPDATE) ||
        (so.flags & SOF_FROZEN))
      continue;
    if (LinkedObjectGone(so)) {
      // Stopped as well as freed, so that the mixer never plays on a freed object's play state.
      StopSound(i, true);
      continue;
    }
    if (!(so.flags & (SOF_3D | SOF_LINKED))) continue;
    vector position, velocity;
    float volume;
    // Out of hearing does not end the sound: its low-level voice is given up, but the object and
    // its handle stay, parked for a later restart.
    if (!FindApparentSource(i, &position, &velocity, &volume)) {
      lls_->StopSound(so.low_level_id, true);
      so.flags |= SOF_PARKED;
      so.low_level_id = 0;
      continue;
    }
    matrix identity;
    vm_SetIdentity(&identity);
    const sound_placement place{&position, &identity, &velocity, so.room};
    lls_->AdjustSound3d(so.low_level_id, &place, volume, SOUND_3D_FACTOR);
    // A ray is cast from the object to the viewer when both are in one room, and a face in the way
    // gives 1. The value is sent even when it is 0, so an earlier obstruction is lifted once the
    // line is clear.
    if (lls_->HasObstruction() && (so.flags & SOF_LINKED) && indoors) {
      float obstruction = 0.0f;
      const object* obj = ObjGet(static_cast<uint32_t>(so.link));
      if (obj && obj->room == viewer->room) {
        fvi_request req{};
        fvi_result res{};
        req.p0 = &obj->pos;
        req.p1 = &viewer->pos;
        req.start_room = obj->room;
        req.radius = 0.5f;
        req.this_object = static_cast<int16_t>(OBJNUM(obj));
        if (fvi_FindIntersection(&req, &res) == HK_FACE) obstruction = 1.0f;
      }
      lls_->SetObstruction(so.low_level_id, obstruction);
    }
  }
  // Ends the use of the cached ways, so that plays between frames do not use old ones.
  path_stamp_ = 0;
  AudioStream::Frame();
}

void hlsSystem::EndSoundFrame() {
  // The hook is held from BeginSoundFrame to here and no longer.
  geometry_ = nullptr;
  if (initialised_) lls_->SoundEndFrame();
}

// ---- Queries and settings ----

bool hlsSystem::IsSoundPlaying(int handle) {
  if (!initialised_) return false;
  const int index = SoundObjectOfHandle(handle);
  if (index < 0) return false;
  return lls_->IsSoundInstancePlaying(objects_[index].low_level_id);
}

// Returns the handle when the sound object was found, -1 otherwise. Values are clamped first: a
// volume of 1.5 becomes 1 and a pan of -2 becomes -1.
int hlsSystem::Set2dVolumePan(int handle, float volume, float pan) {
  if (!initialised_) return -1;
  const int index = SoundObjectOfHandle(handle);
  if (index < 0) return -1;
  volume = volume < 0.0f ? 0.0f : (volume > 1.0f ? 1.0f : volume);
  pan = pan < -1.0f ? -1.0f : (pan > 1.0f ? 1.0f : pan);
  lls_->AdjustSound2d(objects_[index].low_level_id, volume, pan, SOUND_MIXER_RATE);
  return handle;
}

// Volume 0 shuts the whole sound system down and frees the samples, and the first nonzero volume
// after that starts it again. Between two nonzero volumes just the stored factor changes, which
// updating 3D sounds pick up in the next frame.
void hlsSystem::SetMasterVolume(float volume) {
  if (volume == 0.0f) {
    // Sounds and voices are closed while there is still a system to stop them through.
    StopAllSounds();
    CloseVoices();
    KillSoundLib(true);
  } else if (master_volume_ == 0.0f) {
    // Stored before the restart, so that nothing started by it sees a master volume of 0.
    master_volume_ = volume;
    InitSoundLib(application_);
    InitVoices();
  }
  master_volume_ = volume;
  SetStreamFileMasterVolume(volume);
}

bool hlsSystem::SetSoundQuality(uint8_t quality) {
  if (!initialised_) return false;
  const bool done = lls_->SetSoundQuality(quality);
  // Read back even when the change failed, so the setting matches what is in force.
  Game_settings.sound_quality = static_cast<int8_t>(lls_->GetSoundQuality());
  return done;
}

uint8_t hlsSystem::GetSoundQuality() {
  // With no system running the caller gets 255 and the stored setting is left untouched.
  if (!initialised_) return 255;
  const uint8_t quality = lls_->GetSoundQuality();
  Game_settings.sound_quality = static_cast<int8_t>(quality);
  return quality;
}

bool hlsSystem::SetSoundMixer(uint8_t type) {
  if (!initialised_) return false;
  const bool done = lls_->SetSoundMixer(type);
  Game_settings.sound_mixer = static_cast<int8_t>(lls_->GetSoundMixer());
  return done;
}

uint8_t hlsSystem::GetSoundMixer() {
  // The answer while no system runs; the stored setting is not changed.
  if (!initialised_) return 5;
  const uint8_t type = lls_->GetSoundMixer();
  Game_settings.sound_mixer = static_cast<int8_t>(type);
  return type;
}

bool hlsSystem::CheckAndForceSoundDataAlloc(int sound) {
  if (!initialised_) return false;
  return lls_->CheckAndForceSoundDataAlloc(sound);
}
