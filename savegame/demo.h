// The demo recorder as the rest of the game reaches it: the demo state, the recording toggle and
// stop, and one writer per demo record, which the game's own code calls as the event happens. Each
// writer returns at once unless a recording is open. The demo player's half: playback, its frame
// step, the end of playback and the end dialog. Tests watch the writers through
// DemoInstallTestCalls.
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/vecmat.h"

struct CFILE;
struct object;

// The program-wide demo state: DS_NONE, DS_RECORDING or DS_PLAYING.
constexpr int DS_NONE = 0;
constexpr int DS_RECORDING = 1;
constexpr int DS_PLAYING = 2;
extern int DemoState;

// The demo being recorded or played ("demo/<name>.dem" below the base directory); empty when none.
extern std::filesystem::path DemoPath;
// The path of the last demo that DemoAbort stopped.
extern std::filesystem::path LastDemoPath;

// Starts recording into "demo/<name>" below the base directory (".dem" appended unless the name
// ends in it, in any case): the header, an end-of-frame record and the first player-state record.
// The file takes the place of an older demo of that name only when the recording stops (a crash
// keeps the older one). False, with string 406 as a blinking HUD message, for a name with path
// parts ('/', '\\', ':' or "..") or a file that cannot be made; an empty name, or a demo already
// recording or playing, does nothing and answers false.
bool DemoStartRecording(const char* name);
// The header's version this build writes; playback refuses a demo of a higher one (a newer
// format) with a box that says so. Version 3 added the HUD's script items after the local
// player's number.
constexpr int16_t DEMO_FORMAT_VERSION = 3;
// Writes the demo header (signature, version, mission, level, clock, the level-state blocks, the
// local player's number and the HUD's script items) into file; throws cfile_error when a write
// falls short.
void DemoWriteHeader(CFILE* file);

// The creation record of an object; written only while recording and only for robots, powerups,
// cameras, clutter and buildings.
void DemoWriteObjCreate(uint8_t type, uint16_t id, int room, const vector* pos, const matrix* orient, uint32_t parent,
                        object* obj);

// The attach record by attach points, the attach record by radius, and the detach record (record
// 15, the child's slot); written only while recording.
void DemoWriteAttach(object* parent, int parent_ap, object* child, int child_ap, bool aligned);
void DemoWriteAttachRad(object* parent, int parent_ap, object* child, float fraction);
void DemoWriteUnattach(object* child);

// The HUD-message record (kind 0 a message, 1 a blinking one) and the persistent-message record;
// written only while recording.
void DemoWriteHudMessage(uint32_t color, int kind, const char* text);
void DemoWritePersistentHudMessage(uint32_t color, int x, int y, float time, int flags, int sound, const char* text);
// The weapon-fire record: the firer's slot, gun position and direction, weapon, the shot's slot (-1
// when none was made) and the gun; written only while recording.
void DemoWriteWeaponFire(int objnum, const vector* pos, const vector* dir, int weapon, int shot, int gun);
// A 3D sound played at an object, at a volume; written only while recording.
void DemoWrite3dSound(int objnum, int sound, float volume);
// An object's weapon fire flags (object.weapon_fire_flags); written only while recording.
void DemoWriteObjWeaponFlags(int objnum);
// An AI object's animation state (the frames, time and flags it plays now); written only while
// recording.
void DemoWriteObjAnim(int objnum);

// The position record of an object (written only while recording).
void DemoWriteObjPos(object* obj);
// The end-of-frame record (written only while recording).
void DemoWriteEndFrame();
// A player's death (killed by an AI robot or not); written only while recording.
void DemoWritePlayerDeath(object* ship, bool by_robot);
// A generic object's death with its flags, delay and the random seed the receivers start from;
// written only while recording.
void DemoWriteKillObject(object* obj, object* killer, float damage, uint32_t death_flags, float delay, int seed);
// A cinematic's block (demo record 20, `len` bytes); written only while recording.
void DemoWriteCinematics(const uint8_t* block, int len);
// The local player's state record (17), after a turret record (8) for each object marked with
// DemoWriteTurretChanged since the last one; written only while recording.
void DemoWritePlayerInfo();
// Marks the object's turret angles as changed: the next player-state record carries them.
void DemoWriteTurretChanged(int objnum);
// The position record of every object the frame's demo step keeps (robots, players, powerups,
// cameras, clutter, buildings and observers that moved this frame); written only while recording.
void DemoWriteChangedObjects();
// A multisafe call and a multisafe powerup (records 18 and 19): the message as its multiplayer
// packet carries it, len bytes (at most 65535); written only while recording.
void DemoWriteMSafe(const uint8_t* data, int len);
void DemoWriteMSafePowerup(const uint8_t* data, int len);
// An object removed (record 22); written only while recording.
void DemoWriteObjRemove(object* obj);
// A player's rotating balls as they stand (record 23); written only while recording.
void DemoWritePlayerBalls(int slot);
// A player's object changed type (record 24): the tail follows the object's type after the change
// (a player: stopped_observing; an observer: mode and, for mode 1, the observed object; a ghost:
// nothing); written only while recording.
void DemoWritePlayerTypeChange(int slot, bool stopped_observing, int mode, int observed);
// An object's limited life (record 25); written only while recording.
void DemoWriteObjLifeLeft(object* obj);
// A sound without a position (record 26); written only while recording.
void DemoWrite2dSound(int sound, float volume);

// ---- Playback ----

// Recorded object slot to live slot while a demo plays: the identity when playback starts (the
// header's objects keep their slots), -1 for an object the demo removed.
constexpr int DEMO_OBJECT_MAP_LEN = 1500;
extern int16_t Demo_object_map[DEMO_OBJECT_MAP_LEN];
// Set once a position record came for a player other than the local one (ships then draw as in a
// network game); cleared when playback starts and by DemoAbort.
extern bool Demo_has_other_players;
// When set, the last demo plays again when playback ends (the end dialog's play-again button);
// cleared when the player leaves the game through the quit request.
extern bool Demo_loop;
// Set by the restart key during playback: the main menu starts DemoPath again and clears it.
extern bool Demo_restart;

// Opens DemoPath and reads its header: the recorded mission and level are loaded and restored.
// False, with a message box, when the file cannot be opened or its header cannot be read.
bool DemoPlaybackFile();
// Reads the header of the open demo (after the file's signature check); false when the level
// cannot be restored. A header of version 2, which has no HUD items, still plays.
bool DemoReadHeader();
// Called by GameFrame once per unpaused frame while a demo plays: waits for the recorded game
// time (not with "-fastdemo"), then applies the records up to the next end of frame. A damaged
// record, an unknown opcode or the file's end ends playback.
void DemoFrame();
// Asks for a ".dem" in "demo" below the base directory; true, with DemoPath set, when one was
// chosen.
bool DemoChooseFile();
// True once a playback started with "-makemovie" (every frame saved as a picture): the command
// line is read when the playback starts, not at every frame.
bool DemoMakingMovie();

// Stops recording or playback. A recording's file takes its place (LastDemoPath), or is removed
// when delete_file is set, which leaves an older demo of that name as it was; a demo that played
// is removed from the disk when delete_file is set.
void DemoAbort(bool delete_file);
// Starts demo recording (the name asked with a dialog), or stops it while recording (the file takes
// its place); nothing while a demo plays.
void DemoToggleRecording();
// The dialog after a demo played to its end: play again (Demo_loop) or back to the main menu.
void ShowDemoEndDialog();
// A level that ended while its demo played ends the demo too, as the demo's end does: the next
// round of a loop, else the end dialog; then the game leaves for the main menu, which starts the
// demo again when that was chosen.
void DemoEndsWithItsLevel();

// The recorder's entries as a record, for tests.
struct demo_write_calls {
  void (*obj_create)(uint8_t type, uint16_t id, int room, const vector* pos, const matrix* orient, uint32_t parent,
                     object* obj);
  void (*attach)(object* parent, int parent_ap, object* child, int child_ap, bool aligned);
  void (*attach_rad)(object* parent, int parent_ap, object* child, float fraction);
  void (*unattach)(object* child);
  void (*hud_message)(uint32_t color, int kind, const char* text);
  void (*persistent_message)(uint32_t color, int x, int y, float time, int flags, int sound, const char* text);
  void (*weapon_fire)(int objnum, const vector* pos, const vector* dir, int weapon, int shot, int gun);
  void (*sound_3d)(int objnum, int sound, float volume);
  void (*weapon_flags)(int objnum);
  void (*obj_pos)(object* obj);
  void (*end_frame)();
  void (*frame)();
  void (*obj_anim)(int objnum);
  void (*player_balls)(int slot);
  void (*player_type_change)(int slot, bool back, int mode, int objnum);
  void (*obj_life_left)(object* obj);
};
// Tests only: each writer also calls the record's member (copied) when it is not null, recording or
// not. A null record stops the watching. The program never installs one.
void DemoInstallTestCalls(const demo_write_calls* calls);

// Tests only: the cinematic blocks also go to `record` when it is not null (null stops it).
void DemoCinematicsInstallTestCall(void (*record)(const uint8_t* block, int len));
// Stopping, the recording toggle, the end dialog and the start of playback as a record, for tests.
struct demo_control_calls {
  // By name: "abort keep", "abort delete", "toggle recording", "end dialog".
  void (*control)(const char* name);
  bool (*playback)(const char* path);  // the answer stands for whether playback started
};
// Tests only: stopping is watched by the record's member; the toggle, the end dialog and playback go
// to the record in place of the game's (copied) when it is not null. A null record puts them back.
// The program never installs one.
void DemoControlInstallTestCalls(const demo_control_calls* calls);
