// The demo recorder's entry for created objects: the stand-in until demos are built.
#include "savegame/demo.h"

int DemoState = DS_NONE;

namespace {

demo_write_calls g_test_calls{};

}  // namespace

void DemoInstallTestCalls(const demo_write_calls* calls) { g_test_calls = calls ? *calls : demo_write_calls{}; }

void DemoWriteObjCreate(uint8_t type, uint16_t id, int room, const vector* pos, const matrix* orient, uint32_t parent,
                        object* obj) {
  if (g_test_calls.obj_create) g_test_calls.obj_create(type, id, room, pos, orient, parent, obj);
}

void DemoWriteAttach(object* parent, int parent_ap, object* child, int child_ap, bool aligned) {
  if (g_test_calls.attach) g_test_calls.attach(parent, parent_ap, child, child_ap, aligned);
}

void DemoWriteAttachRad(object* parent, int parent_ap, object* child, float fraction) {
  if (g_test_calls.attach_rad) g_test_calls.attach_rad(parent, parent_ap, child, fraction);
}

void DemoWriteUnattach(object* child) {
  if (g_test_calls.unattach) g_test_calls.unattach(child);
}

void DemoWriteHudMessage(uint32_t color, int kind, const char* text) {
  if (g_test_calls.hud_message) g_test_calls.hud_message(color, kind, text);
}

namespace {
void (*g_cinematics_record)(const uint8_t* block, int len) = nullptr;
}  // namespace

void DemoCinematicsInstallTestCall(void (*record)(const uint8_t* block, int len)) { g_cinematics_record = record; }

void DemoWriteCinematics(const uint8_t* block, int len) {
  if (g_cinematics_record) g_cinematics_record(block, len);
}

void DemoWritePersistentHudMessage(uint32_t color, int x, int y, float time, int flags, int sound, const char* text) {
  if (g_test_calls.persistent_message) g_test_calls.persistent_message(color, x, y, time, flags, sound, text);
}

void DemoWriteWeaponFire(int objnum, const vector* pos, const vector* dir, int weapon, int shot, int gun) {
  if (g_test_calls.weapon_fire) g_test_calls.weapon_fire(objnum, pos, dir, weapon, shot, gun);
}

void DemoWrite3dSound(int objnum, int sound, float volume) {
  if (g_test_calls.sound_3d) g_test_calls.sound_3d(objnum, sound, volume);
}

void DemoWriteObjWeaponFlags(int objnum) {
  if (g_test_calls.weapon_flags) g_test_calls.weapon_flags(objnum);
}

void DemoWriteObjAnim(int objnum) {
  if (g_test_calls.obj_anim) g_test_calls.obj_anim(objnum);
}

void DemoWriteObjPos(object* obj) {
  if (g_test_calls.obj_pos) g_test_calls.obj_pos(obj);
}

void DemoWriteEndFrame() {
  if (g_test_calls.end_frame) g_test_calls.end_frame();
}

void DemoWritePlayerBalls(int slot) {
  if (g_test_calls.player_balls) g_test_calls.player_balls(slot);
}

void DemoWritePlayerTypeChange(int slot, bool back, int mode, int objnum) {
  if (g_test_calls.player_type_change) g_test_calls.player_type_change(slot, back, mode, objnum);
}

void DemoWriteObjLifeLeft(object* obj) {
  if (g_test_calls.obj_life_left) g_test_calls.obj_life_left(obj);
}

void DemoWritePlayerDeath(object*, bool) {}
void DemoWriteKillObject(object*, object*, float, uint32_t, float, int) {}

void DemoFrame() {
  if (g_test_calls.frame) g_test_calls.frame();
}

char Demo_fname[260] = "";

namespace {

demo_control_calls g_control_calls{};

}  // namespace

void DemoControlInstallTestCalls(const demo_control_calls* calls) {
  g_control_calls = calls ? *calls : demo_control_calls{};
}
bool Demo_looping = false;
bool Demo_restart = false;

void DemoAbort(bool delete_file) {
  if (g_control_calls.control) g_control_calls.control(delete_file ? "abort delete" : "abort keep");
  DemoState = DS_NONE;
}

void DemoToggleRecording() {
  if (g_control_calls.control) g_control_calls.control("toggle recording");
}

void ShowDemoEndDialog() {
  if (g_control_calls.control) g_control_calls.control("end dialog");
}

bool DemoPlaybackFile(const char* filename) {
  return g_control_calls.playback ? g_control_calls.playback(filename ? filename : "") : false;
}
