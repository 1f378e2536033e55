// The recording low-level sound system of the tests.
#include "tests/support/sound_fake.h"

#include <cstdio>

#include "objects/object.h"
#include "gamesound/hlsound.h"
#include "sound/sound_files.h"
#include "world/boa.h"

namespace ks_test {

namespace {

// Set by each constructor, so the newest fake wins.
FakeSound* g_current = nullptr;

// Copies priority and mode out of the play state, so later changes to that state do not alter the
// record.
FakeSoundCall Call(const char* op, int id, const sound_play_state* state = nullptr) {
  FakeSoundCall c;
  c.op = op;
  c.id = id;
  if (state) {
    c.priority = state->priority;
    c.mode = state->interpolation_mode;
  }
  return c;
}

}  // namespace

FakeSound::FakeSound() { g_current = this; }

// An older fake that dies after a newer one was made must not clear the newer one's pointer.
FakeSound::~FakeSound() {
  if (g_current == this) g_current = nullptr;
}

FakeSound* CurrentFakeSound() { return g_current; }

llsSystem* MakeFakeSound() { return new FakeSound(); }

void FakeSound::SetSoundCard(const char* name) {
  card = name ? name : "";
  Record(Call("card", -1));
}

// The call is recorded before open changes, so an observer still sees the old value. With
// init_answer false the start fails and open is false.
bool FakeSound::InitSoundLib(uint8_t mixer_type, void*, uint8_t) {
  init_mixer = mixer_type;
  Record(Call("init", -1));
  open = init_answer;
  return init_answer;
}

void FakeSound::DestroySoundLib() {
  Record(Call("destroy", -1));
  open = false;
  playing.clear();
}

bool FakeSound::SetSoundQuality(uint8_t q) {
  quality = q ? 1 : 0;
  return true;
}

bool FakeSound::SetSoundMixer(uint8_t m) {
  mixer = m;
  return true;
}

// Ids count up from 256 and are not reused. A refused play is still recorded, with id -1.
int FakeSound::Admit(FakeSoundCall& c, int sound, sound_play_state* play_info) {
  if (!refuse_plays) {
    c.id = next_id_++;
    playing[c.id] = sound;
    // Filled before Record, because the observer finds the sound object through this pointer
    // during the call. Entries stay after the sound ends, so check playing to learn whether an id
    // is still active.
    states[c.id] = play_info;
  }
  Record(c);
  return c.id;
}

int FakeSound::PlaySound2d(sound_play_state* play_info, int sound, float volume, float pan, bool looping) {
  FakeSoundCall c = Call("play2d", -1, play_info);
  c.sound = sound;
  c.volume = volume;
  c.pan = pan;
  c.looping = looping;
  return Admit(c, sound, play_info);
}

int FakeSound::PlayStream(sound_play_state* play_info) {
  FakeSoundCall c = Call("stream", -1, play_info);
  c.volume = play_info->left_volume;
  if (!refuse_plays) {
    c.id = next_id_++;
    // A stream has no sound-table entry, so -1 stands in for its sound.
    playing[c.id] = -1;
    states[c.id] = play_info;
  }
  Record(c);
  return c.id;
}

// The placement itself must not be null, though its position may be. The position is also copied
// by value, as the placement holds only a pointer to it.
void FakeSound::SetListener(const sound_placement* place) {
  listener = *place;
  if (place->position) listener_position = *place->position;
  Record(Call("listener", -1));
}

int FakeSound::PlaySound3d(sound_play_state* play_info, int sound, const sound_placement* place, float volume,
                           bool looping, float) {
  FakeSoundCall c = Call("play3d", -1, play_info);
  c.sound = sound;
  c.volume = volume;
  c.looping = looping;
  if (place && place->position) c.position = *place->position;
  return Admit(c, sound, play_info);
}

void FakeSound::AdjustSound3d(int id, const sound_placement* place, float volume, float) {
  auto state = states.find(id);
  // An id without a known play state is recorded with priority and mode 0.
  FakeSoundCall c = Call("adjust3d", id, state == states.end() ? nullptr : state->second);
  c.volume = volume;
  if (place && place->position) c.position = *place->position;
  Record(c);
}

void FakeSound::AdjustSound2d(int id, float volume, float pan, uint16_t) {
  FakeSoundCall c = Call("adjust2d", id);
  c.volume = volume;
  c.pan = pan;
  Record(c);
}

void FakeSound::StopAllSounds() {
  Record(Call("stopall", -1));
  playing.clear();
}

bool FakeSound::IsSoundInstancePlaying(int id) { return playing.count(id) != 0; }

// The map is ordered by id, so of several instances the lowest answers: with a sound playing as
// 256 and 258, the result is 256.
int FakeSound::IsSoundPlaying(int sound) {
  for (const auto& [id, s] : playing)
    if (s == sound) return id;
  return -1;
}

// A stop that is not immediate is only recorded; the sound goes on playing until End or an
// immediate stop.
void FakeSound::StopSound(int id, bool immediately) {
  FakeSoundCall c = Call("stop", id);
  c.immediately = immediately;
  Record(c);
  if (immediately) playing.erase(id);
}

// Pausing and resuming are only recorded; playing does not change.
void FakeSound::PauseSounds() { Record(Call("pause", -1)); }

void FakeSound::ResumeSounds() { Record(Call("resume", -1)); }

void FakeSound::PauseSound(int id) { Record(Call("pause1", id)); }

void FakeSound::ResumeSound(int id) { Record(Call("resume1", id)); }

bool FakeSound::CheckAndForceSoundDataAlloc(int sound) {
  FakeSoundCall c = Call("alloc", -1);
  c.sound = sound;
  Record(c);
  return true;
}

bool FakeSound::SetReverbPreset(float volume, float decay, float damping) {
  FakeSoundCall c = Call("reverb", -1);
  c.value[0] = volume;
  c.value[1] = decay;
  c.value[2] = damping;
  Record(c);
  return true;
}

void FakeSound::SetObstruction(int id, float amount) {
  FakeSoundCall c = Call("obstruct", id);
  c.value[0] = amount;
  Record(c);
}

// The call is stored before the observer runs, so the observer finds it last in calls. It gets the
// caller's record rather than the vector's element, which stays valid if the observer causes
// further calls.
void FakeSound::Record(const FakeSoundCall& c) {
  calls.push_back(c);
  if (observer) observer(c);
}

std::vector<FakeSoundCall> FakeSound::Calls(const std::string& op) const {
  std::vector<FakeSoundCall> out;
  for (const FakeSoundCall& c : calls)
    if (c.op == op) out.push_back(c);
  return out;
}

// The running library is killed before the maker is replaced, so that InitSoundLib starts on a
// fake. Calls made during this start are dropped, and a test's own calls begin at index 0.
ScopedFakeSound::ScopedFakeSound() {
  Sound_system.KillSoundLib(false);
  SoundSystemSetLowLevelMaker(MakeFakeSound);
  Sound_system.SetMasterVolume(1.0f);
  Sound_system.ResumeSounds();
  started = Sound_system.InitSoundLib(nullptr);
  Sound_system.ResumeSounds();
  if (CurrentFakeSound()) CurrentFakeSound()->calls.clear();
}

ScopedFakeSound::~ScopedFakeSound() {
  Sound_system.KillSoundLib(true);
  SoundSystemSetLowLevelMaker(nullptr);
}

// Plays are matched by the address of their play state, other calls by low-level id among entries
// with flags set. Calls with a negative id, such as refused plays, find nothing.
int SoundObjectOfCall(const FakeSoundCall& call) {
  const FakeSound* fake = CurrentFakeSound();
  if (!fake || call.id < 0) return -1;
  const bool play = call.op == "play2d" || call.op == "play3d";
  const auto state = fake->states.find(call.id);
  for (int i = 0; i < MAX_SOUND_OBJECTS; i++) {
    // A play's sound object may not have its flags yet: it is known by its play state.
    const sound_object& so = Sound_system.SoundObject(i);
    if (play ? state != fake->states.end() && &so.play_info == state->second : so.flags && so.low_level_id == call.id)
      return i;
  }
  return -1;
}

std::vector<HeardSound> Heard_sounds;

// Positions are compared exactly, so an object that has moved since the sound was placed no longer
// matches. A second match makes the answer ambiguous and gives -1.
int ObjectAtSound(const HeardSound& heard) {
  int found = -1;
  for (int i = 0; i <= Highest_object_index; i++) {
    const object& o = Objects[i];
    if (o.type == OBJ_NONE || o.room != heard.room || o.pos.x != heard.position.x || o.pos.y != heard.position.y ||
        o.pos.z != heard.position.z)
      continue;
    if (found >= 0) return -1;
    found = i;
  }
  return found;
}

namespace {
void (*g_then)(const HeardSound&) = nullptr;

// Runs inside Record, while the sound system is still making the call. Streams and "stopall" are
// passed over. Without a sound object the entry keeps the call's own values, and handle and room
// stay -1.
void NoteHeard(const FakeSoundCall& call) {
  if (call.op != "play2d" && call.op != "play3d" && call.op != "stop") return;
  HeardSound h;
  h.op = call.op;
  h.sound = call.sound;
  h.priority = call.priority;
  h.immediately = call.immediately;
  const int index = SoundObjectOfCall(call);
  if (index >= 0) {
    const sound_object& so = Sound_system.SoundObject(index);
    h.sound = so.sound;
    h.handle = static_cast<int>(so.handle);
    h.priority = so.play_info.priority;
    h.volume = so.volume;
    h.position = so.position;
    h.room = so.room;
  }
  // Added before the callback, which can thus find the entry at the end of Heard_sounds.
  Heard_sounds.push_back(h);
  if (g_then) g_then(h);
}
}  // namespace

// Attaches to the fake that is current now; one made later needs a new call.
void HearSounds(void (*then)(const HeardSound&)) {
  Heard_sounds.clear();
  g_then = then;
  if (CurrentFakeSound()) CurrentFakeSound()->observer = NoteHeard;
}

struct ScopedListener::saved_state {
  object viewer{};
  object* before = nullptr;
  std::vector<boa_entry> own_ways;
};

// Viewer_object points into saved_, which must therefore outlive its use as the viewer. Whole
// diagonal entries of the BOA table are saved before the sound bit is added to each.
ScopedListener::ScopedListener(vector pos, int room) : saved_(new saved_state) {
  saved_->viewer.type = OBJ_CAMERA;
  saved_->viewer.room = room;
  saved_->viewer.pos = pos;
  vm_SetIdentity(&saved_->viewer.orient);
  saved_->before = Viewer_object;
  Viewer_object = &saved_->viewer;
  for (int i = 0; i < MAX_BOA_NODES; i++) {
    saved_->own_ways.push_back(BOA_next_room_table[i][i]);
    BOA_next_room_table[i][i] |= BOAF_SOUND_PROP;
  }
}

ScopedListener::~ScopedListener() {
  // A viewer that the test itself put in place meanwhile is kept. The diagonal entries are
  // restored regardless, which also undoes other changes made to them in this scope.
  if (Viewer_object == &saved_->viewer) Viewer_object = saved_->before;
  for (int i = 0; i < MAX_BOA_NODES; i++) BOA_next_room_table[i][i] = saved_->own_ways[i];
  delete saved_;
}

// HearSounds comes after the fake is made, since it hooks the current one.
ScopedSoundStage::ScopedSoundStage(vector listener_pos, int room, void (*then)(const HeardSound&)) {
  ClearSoundTables();
  bool made = true;
  // The call stands left of && so that it still runs after an earlier failure. Each sound must
  // land at its own index, as the fixed sounds are addressed by number.
  for (int s = 1; s < NUM_FIXED_SOUNDS; s++) made = AddFakeSound(Fixed_sound_names[s], 22050, 0) == s && made;
  sound_ = new ScopedFakeSound();
  listener_ = new ScopedListener(listener_pos, room);
  HearSounds(then);
  started = made && sound_->started;
}

// The sound system is shut down before the tables its sounds refer to are emptied.
ScopedSoundStage::~ScopedSoundStage() {
  delete listener_;
  delete sound_;
  ClearSoundTables();
}

// Takes a slot in both tables; if no file slot is left, the sound slot is given back so that it
// does not leak. Names too long for their fields are cut off by snprintf.
int AddFakeSound(const char* name, int samples, int32_t flags, float max_distance) {
  const int s = TakeSoundSlot();
  if (s < 0) return -1;
  const int f = TakeSoundFileSlot();
  if (f < 0) {
    ReleaseSound(s);
    return -1;
  }
  std::snprintf(Sounds[s].name, sizeof Sounds[s].name, "%s", name);
  std::snprintf(SoundFiles[f].name, sizeof SoundFiles[f].name, "%s.wav", name);
  SoundFiles[f].file_samples = samples;
  SoundFiles[f].buffer_samples = samples;
  Sounds[s].sample_index = f;
  Sounds[s].flags = flags;
  Sounds[s].max_distance = max_distance;
  return s;
}

}  // namespace ks_test
