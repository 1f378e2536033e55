// Model state of objects: the polygon model set-up with attach slots and turrets, cloak, ghosts,
// the cycling animation, the animation and turret records (including hostile slots and counts
// from packets and demos) and the object's own face lightmaps.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "files/texture.h"
#include "objects/object_kinds.h"
#include "objects/object_model.h"
#include "objects_fixture.h"
#include "platform/fix.h"
#include "player/weapon_battery_info.h"
#include "render/polymodel.h"
#include "gamesound/hlsound.h"
#include "tests/support/bof_writer.h"
#include "tests/support/output_capture.h"
#include "tests/support/sound_fake.h"
#include "tests/support/tempdir.h"
#include "view/view_objects.h"
#include "files/cfile.h"
#include "world/lightmap_info.h"

using namespace ks_test;

namespace {

// Models are written as files and read back through LoadPolyModel, so the tests see the same
// slots, flags and batteries that a loaded file would give.
class ObjectModel : public ModelObjectsTest {
 protected:
  ObjectModel() : ModelObjectsTest("ks-objects") {}
  void TearDown() override {
    ModelObjectsTest::TearDown();
    ViewObjectsInstallTestCalls(nullptr);
  }
  // Gives the model's slot in Poly_models. A failed write is reported but does not stop the test,
  // so callers that depend on the slot check that it is not negative.
  int load(const BofModel& m, const std::string& name) {
    std::string path = dir_.file(name);
    EXPECT_TRUE(WriteBofFile(path, m));
    return LoadPolyModel(path.c_str(), 0);
  }
  // A chain of boxes with two attach points and two batteries of one and two turrets.
  int turret_model() {
    BofModel m = BoxChainModel(3);
    m.attach_points = {BofPoint{0, {1, 0, 0}, {1, 0, 0}}, BofPoint{1, {0, 1, 0}, {0, 1, 0}}};
    // Both batteries name turret 1. Turrets are counted per battery, not per distinct part, so the
    // object gets 1 + 2 = 3 angles and not 2.
    m.batteries = {BofBattery{{}, {1}}, BofBattery{{}, {1, 2}}};
    return load(m, "turret.bof");
  }
  // A robot of a kind drawn with the given model, under AI control when ai is set.
  int robot(int model, bool ai) {
    int k = kind(OBJ_ROBOT, "Gunner", true, true, true);
    Object_info[k].model_handle = model;
    // The AI flag decides whether the robot has an ai record, and with it whether its animation
    // record carries a next animation type.
    Object_info[k].flags = ai ? OIF_CONTROL_AI : 0;
    vector pos = {5, 5, 5};
    return ObjCreate(OBJ_ROBOT, static_cast<uint16_t>(k), 0, &pos);
  }
};

TEST_F(ObjectModel, SetPolyModelGivesEmptyAttachSlotsAndDropsTurrets) {
  int model = turret_model();
  ASSERT_GE(model, 0);
  int r = robot(model, true);
  ASSERT_GE(r, 0);
  object& obj = Objects[r];
  EXPECT_EQ(obj.num_turrets, 3) << "one plus two turrets over the model's batteries";
  ASSERT_NE(obj.turret_angles, nullptr);
  ASSERT_NE(obj.weapon_batteries, nullptr) << "one record per battery";
  ASSERT_NE(obj.attach_children, nullptr);
  EXPECT_EQ(obj.attach_children[0], OBJECT_HANDLE_NONE);
  EXPECT_EQ(obj.attach_children[1], OBJECT_HANDLE_NONE);

  // Setting a model, even the same one, drops the turret angles and their count together. A count
  // left at 3 with a null angle array would send later updates through a null pointer.
  ObjSetPolyModel(&obj, model, -1);
  EXPECT_EQ(obj.num_turrets, 0);
  EXPECT_EQ(obj.turret_angles, nullptr);
  // The -1 passed in has all bits set, so no submodel is masked out.
  EXPECT_EQ(obj.subobj_flags, -1);
  EXPECT_EQ(obj.render_type, RT_POLYOBJ);
  // -1 is accepted as no model and stored as it is; it must not be used as an index into
  // Poly_models.
  ObjSetPolyModel(&obj, -1, -1);
  EXPECT_EQ(obj.model_num, -1);
}

TEST_F(ObjectModel, BoxesAndOffsetsFollowTheModelAndTheOrientation) {
  BofModel m = BoxChainModel(2);  // boxes around x = 0 and x = 2
  int model = load(m, "chain.bof");
  int k = kind(OBJ_CLUTTER, "Chain");
  Object_info[k].model_handle = model;
  vector pos = {10, 10, 10};
  int o = ObjCreate(OBJ_CLUTTER, static_cast<uint16_t>(k), 0, &pos);
  ASSERT_GE(o, 0);
  const poly_model& pm = Poly_models[model];
  ASSERT_GT(pm.anim_size, 0);
  const object& obj = Objects[o];
  EXPECT_NEAR(obj.model_center_rot.x, pm.anim_size_offset.x, 1e-4);
  // The box reaches anim_size to both sides of the turned model centre, so it is 2 x anim_size
  // wide and its middle lies at position plus offset.
  EXPECT_NEAR(obj.aabb_max.x - obj.aabb_min.x, 2 * pm.anim_size, 1e-4);
  EXPECT_NEAR((obj.aabb_max.x + obj.aabb_min.x) / 2, 10 + pm.anim_size_offset.x, 1e-4);

  // The rows are the images of the model's x, y and z axes, so a model point (x, y, z) lands at
  // (z, y, -x). The centre's old x offset therefore shows up as -z and its z offset as x.
  matrix turned = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};  // model x along world -z
  ObjSetOrient(&Objects[o], &turned);
  EXPECT_NEAR(obj.model_center_rot.z, -pm.anim_size_offset.x, 1e-4);
  EXPECT_NEAR(obj.model_center_rot.x, pm.anim_size_offset.z, 1e-4);

  vector corner;
  memset(&corner, 0, sizeof corner);
  GetPolyModelVertexInWorld(&corner, &obj, 1, 0);
  // A vertex is stored relative to its submodel, so the submodel's offset is added before turning.
  // With the object at 10, world x is 10 + local.z and world z is 10 - local.x.
  vector local = pm.submodel[1].verts[0] + pm.submodel[1].offset;
  EXPECT_NEAR(corner.x, 10 + local.z, 1e-3);
  EXPECT_NEAR(corner.z, 10 - local.x, 1e-3);
  // The -1 values show whether anything was written: for a bad submodel or vertex number the
  // output must stay as the caller left it.
  vector untouched = {-1, -1, -1};
  GetPolyModelVertexInWorld(&untouched, &obj, 7, 0);
  GetPolyModelVertexInWorld(&untouched, &obj, 1, 1000);
  EXPECT_FLOAT_EQ(untouched.x, -1) << "a submodel or vertex that does not exist";
}

TEST_F(ObjectModel, CloakFadesOutAnnouncesAndUncloakFadesIn) {
  // Static, so the lambda below can append to it without a capture. It outlives a single run of
  // the test, hence the clear.
  static std::string hud;
  hud.clear();
  // The cloak's sounds play at half volume, on a recording output (the names are looked up once
  // in a run: a run that met them missing plays none).
  ScopedSoundStage stage;
  ASSERT_TRUE(stage.started);
  AddFakeSound("Cloak on", 22050, 0);
  AddFakeSound("Cloak off", 22050, 0);
  const view_object_calls view{nullptr, [](const char* text) { hud += text; }, nullptr};
  ViewObjectsInstallTestCalls(&view);
  Ships[0].used = 1;
  Ships[0].model_handle = Ships[0].dying_model_handle = -1;
  Ships[0].medium_model_handle = Ships[0].low_model_handle = -1;
  vector pos = {5, 5, 5};
  int me = ObjCreate(OBJ_PLAYER, 0, 0, &pos);
  ASSERT_GE(me, 0);
  object_effects* fx = Objects[me].effects;
  // Cloak for 30 with a fade of 2. The fade comes first, and the cloak time is already stored
  // while the object is still fading out.
  ObjCloak(&Objects[me], 30, 2);
  EXPECT_EQ(fx->flags & (EF_FADING_OUT | EF_CLOAKED), EF_FADING_OUT) << "it fades first, cloaked only after";
  EXPECT_FLOAT_EQ(fx->cloak_time, 30);
  EXPECT_FLOAT_EQ(fx->fade_time, 2);
  EXPECT_FLOAT_EQ(fx->fade_total, 2);
  EXPECT_TRUE(fx->flags & EF_CLOAK_ANNOUNCED);
  EXPECT_FALSE(hud.empty()) << "the local player sees the message";

  // Puts the object by hand into the state after a finished fade-out, so the uncloak starts from a
  // full cloak without running frames.
  fx->flags = (fx->flags & ~EF_FADING_OUT) | EF_CLOAKED;
  fx->fade_time = 0;
  ObjUncloak(&Objects[me]);
  EXPECT_FALSE(fx->flags & EF_CLOAKED);
  EXPECT_TRUE(fx->flags & EF_FADING_IN);
  EXPECT_FLOAT_EQ(fx->fade_time, 2);
  EXPECT_FLOAT_EQ(fx->cloak_time, 0);

  int k = kind(OBJ_CLUTTER, "Ghostly");
  int clutter = ObjCreate(OBJ_CLUTTER, static_cast<uint16_t>(k), 0, &pos);
  // Emptied so that the check below speaks of the clutter's cloak and not of the player's earlier
  // message.
  hud.clear();
  ObjCloak(&Objects[clutter], 5, 1);
  EXPECT_FALSE(Objects[clutter].effects->flags & EF_CLOAK_ANNOUNCED) << "only player ships announce";
  EXPECT_TRUE(hud.empty());
  int cam = make(OBJ_CAMERA);
  ObjCloak(&Objects[cam], 5, 1);  // no effects record: nothing
  ObjUncloak(&Objects[cam]);
  // Looks at whatever 3D plays were recorded and checks their volume. It does not demand that
  // there were any, as the sounds may have been looked up as missing earlier in the run.
  for (const HeardSound& h : Heard_sounds) {
    if (h.op == "play3d") {
      EXPECT_FLOAT_EQ(h.volume, 0.5f) << "sound " << h.sound;
    }
  }
}

TEST_F(ObjectModel, GhostsHideTheTypeAndOnlyGhostsComeBack) {
  int cam = make(OBJ_CAMERA);
  ObjGhostObject(cam);
  EXPECT_EQ(Objects[cam].type, OBJ_GHOST);
  EXPECT_EQ(Objects[cam].saved_type, OBJ_CAMERA);
  // Were the second call to save the type again, OBJ_GHOST would overwrite OBJ_CAMERA and the
  // object could never get its real type back.
  ObjGhostObject(cam);  // a ghost stays a ghost of a camera
  EXPECT_EQ(Objects[cam].saved_type, OBJ_CAMERA);
  // The inventory flag brings a warning but no refusal: the type is restored all the same.
  Objects[cam].flags |= OF_INVENTORY_OBJECT;
  {
    OutputCapture out;
    ObjUnGhostObject(cam);
    EXPECT_NE(out.text().find("UnGhosting Object in that is currently in a player's inventory!"), std::string::npos);
  }
  EXPECT_EQ(Objects[cam].type, OBJ_CAMERA);
  // saved_type goes back to OBJ_NONE on the way out, so nothing stale is left for a later
  // un-ghost.
  EXPECT_EQ(Objects[cam].saved_type, OBJ_NONE);
  ObjUnGhostObject(cam);
  EXPECT_EQ(Objects[cam].type, OBJ_CAMERA) << "un-ghosting a non-ghost does nothing";

  // The type is written in directly, which spares the test a real ship. It is set back to a camera
  // before the clean-up deals with the object.
  Objects[cam].type = OBJ_PLAYER;
  ObjGhostObject(cam);
  EXPECT_EQ(Objects[cam].type, OBJ_PLAYER) << "ghosting a player ship does nothing";
  Objects[cam].type = OBJ_CAMERA;
  // Slot numbers below and above the table, with both integer limits. There is no expectation in
  // the loop: the calls pass by returning without touching memory outside Objects.
  for (int bad : {-1, -1500, INT_MIN, MAX_OBJECTS, 2047, INT_MAX}) {
    ObjGhostObject(bad);
    ObjUnGhostObject(bad);
  }
}

// The object dies while it is a ghost. Deletion has to give it back its real type first and tell
// the clients, and only then free the slot.
TEST_F(ObjectModel, DeletingAGhostUnghostsItFirst) {
  int cam = make(OBJ_CAMERA);
  ObjGhostObject(cam);
  SetObjectDeadFlag(&Objects[cam]);
  GameModeFlags = 4;
  // The un-ghost message is one the server sends, so the test takes that role before the dead
  // objects are removed.
  Netgame.local_role = LR_SERVER;
  ObjDeleteDead();
  EXPECT_TRUE(Calls().has("mp ghost slot " + std::to_string(cam) + " 0")) << "clients hear of the un-ghost";
  EXPECT_EQ(Objects[cam].type, OBJ_NONE);
}

TEST_F(ObjectModel, CycledAnimationAdvancesAndWraps) {
  int model = load(BoxChainModel(1), "box.bof");
  int k = kind(OBJ_CLUTTER, "Spinner", true);
  Object_info[k].model_handle = model;
  // Frames 0 to 10 in 1 second, so an object moves 10 frames per unit of Frametime.
  Object_info[k].anim[0][0] = {0, 10, 1.0f, 0, 0};
  vector pos = {5, 5, 5};
  int o = ObjCreate(OBJ_CLUTTER, static_cast<uint16_t>(k), 0, &pos);
  object& obj = Objects[o];
  // The frame time is first reduced by whole cycles: 2.75 leaves 0.75, that is 7.5 frames, and 3 +
  // 7.5 = 10.5 wraps to 0.5. A start of 12 lies outside 0 to 10 and becomes 0 before the step of
  // 1.
  struct {
    float start, frametime, expect;
  } cases[] = {
      {0, 0.25f, 2.5f},  // 10 frames per second
      {8, 0.25f, 0.5f},  // 10.5 wraps back to 0 plus the remainder
      {3, 1.0f, 3.0f},   // a whole cycle
      {3, 2.75f, 0.5f},  // more than a cycle is reduced first
      {12, 0.1f, 1.0f},  // out of range: restarts at the start, then steps
  };
  for (const auto& c : cases) {
    obj.anim_frame = c.start;
    Frametime = c.frametime;
    DoCycledAnim(&obj);
    EXPECT_NEAR(obj.anim_frame, c.expect, 1e-4) << c.start << " + " << c.frametime;
  }
  // Start and end are equal, so the cycle has no length. Wrapping by that length would never
  // settle or would divide by zero, so the frame has to stay put.
  Object_info[k].anim[0][0] = {6, 6, 1.0f, 0, 0};
  obj.anim_frame = 6;
  DoCycledAnim(&obj);
  EXPECT_FLOAT_EQ(obj.anim_frame, 6) << "an empty cycle stays at its start";
}

TEST_F(ObjectModel, AnimationRecordHasItsLayoutAndZeroedGaps) {
  int model = turret_model();
  int r = robot(model, true);
  object& obj = Objects[r];
  // The fractions show how each field is stored. The frame keeps eighths of a byte: 3.75 x 256 =
  // 960. The start and end frames lose theirs, 2.9 becoming 2 and 9.2 becoming 9.
  obj.anim_frame = 3.75f;
  obj.anim_start_frame = 2.9f;
  obj.anim_end_frame = 9.2f;
  obj.anim_time = 1.5f;
  obj.anim_value = 0.25f;
  obj.anim_flags = 1;
  obj.ai->next_anim_state = 5;
  Game_time = 12.5f;
  anim_state_record rec;
  // Filled with 0xAA first, so a byte that ObjGetAnimUpdate fails to write shows up as non-zero in
  // the gap checks.
  memset(&rec, 0xAA, sizeof rec);
  ASSERT_EQ(ObjGetAnimUpdate(r, &rec), 1);
  // Reads the record as raw bytes, which fixes the offsets as well as the values. A reordered or
  // resized field would break the checks even if the named fields still agreed.
  uint8_t bytes[24];
  memcpy(bytes, &rec, sizeof bytes);
  float f;
  memcpy(&f, bytes, 4);
  EXPECT_FLOAT_EQ(f, 12.5f);
  EXPECT_EQ(bytes[4] | bytes[5] << 8, 960) << "frame x 256";
  EXPECT_EQ(bytes[6] | bytes[7] << 8, 2);
  EXPECT_EQ(bytes[8] | bytes[9] << 8, 9);
  EXPECT_EQ(bytes[10], 0) << "bytes the record does not carry are zero: they reach packets and demos";
  EXPECT_EQ(bytes[11], 0);
  memcpy(&f, bytes + 12, 4);
  EXPECT_FLOAT_EQ(f, 1.5f);
  memcpy(&f, bytes + 16, 4);
  EXPECT_FLOAT_EQ(f, 0.25f);
  EXPECT_EQ(bytes[20] | bytes[21] << 8, 5);
  // Looping comes from the object's anim_flags, the AI bit from its having an ai record.
  EXPECT_EQ(bytes[22], ASR_LOOPING | ASR_AI_TYPE);
  EXPECT_EQ(bytes[23], 0);

  // 5000 x 256 = 1280000 does not fit; the low 16 bits are 34816, and that is what the record must
  // hold.
  obj.anim_frame = 5000.0f;  // beyond what 16 bits hold: kept to the low bits, never undefined
  ASSERT_EQ(ObjGetAnimUpdate(r, &rec), 1);
  EXPECT_EQ(static_cast<uint16_t>(rec.frame_256), static_cast<uint16_t>(5000 * 256));

  // An incoming applied mark is not believed: the stored copy is marked as waiting instead, and
  // the looping bit passes through. The unused byte is cleared on the way in as well.
  rec.flags = ASR_APPLIED | ASR_LOOPING;
  rec.unused_23 = 0x55;
  ObjSetAnimUpdate(r, &rec);
  EXPECT_EQ(obj.anim_update.flags, ASR_WAITING | ASR_LOOPING);
  EXPECT_EQ(obj.anim_update.unused_23, 0);
  EXPECT_FLOAT_EQ(obj.anim_update.anim_time, 1.5f);

  int cam = make(OBJ_CAMERA);
  int w = ObjCreate(OBJ_WEAPON, 0, 0, &obj.pos);
  EXPECT_EQ(ObjGetAnimUpdate(cam, &rec), 0) << "no model";
  EXPECT_EQ(ObjGetAnimUpdate(w, &rec), 0) << "weapons carry no record";
  // A robot without AI still gives a record, but with -1 as the next type and the AI bit clear, so
  // a reader can tell it from animation type 0.
  int plain = robot(model, false);
  ASSERT_EQ(ObjGetAnimUpdate(plain, &rec), 1);
  EXPECT_EQ(rec.next_anim_type, -1) << "without AI";
  EXPECT_EQ(rec.flags & ASR_AI_TYPE, 0);
}

// Slots and counts can come from packets and demos, so the update functions must check them. A bad
// slot gives 0 or a message, and a count is cut to the turrets the object really has.
TEST_F(ObjectModel, UpdateFunctionsShrugOffHostileSlotsAndCounts) {
  int model = turret_model();
  int r = robot(model, true);
  object& obj = Objects[r];
  ASSERT_EQ(obj.num_turrets, 3);
  int cam = make(OBJ_CAMERA);
  int freed = make(OBJ_CAMERA);
  // Leaves a number that lies inside the table but has no object behind it. A range check alone
  // would let it through.
  ObjDelete(freed);

  anim_state_record arec{};
  float angles[256];
  // Each angle has its own value, so the checks can tell which ones were copied and to where.
  for (int i = 0; i < 256; i++) angles[i] = static_cast<float>(i) + 0.5f;
  turret_state_record trec{7.0f, 255, angles};
  for (int slot : {-1, -2047, INT_MIN, MAX_OBJECTS, 2047, 65535, INT_MAX, cam, freed}) {
    ObjSetAnimUpdate(slot, &arec);
    EXPECT_EQ(ObjGetAnimUpdate(slot, &arec), 0) << slot;
    // One capture per slot, so the message must be printed for this slot and not just for an
    // earlier one. The live camera gets it too, as it has no turrets.
    OutputCapture out;
    ObjSetTurretUpdate(slot, &trec);
    EXPECT_NE(out.text().find("Woops, no turret here to update!"), std::string::npos) << slot;
    EXPECT_EQ(ObjGetTurretUpdate(slot, &trec), 0) << slot;
  }
  ObjSetAnimUpdate(r, nullptr);
  ObjSetTurretUpdate(r, nullptr);

  // The object has room for three angles. Copying by the record's 255 would write far past the end
  // of turret_angles.
  ObjSetTurretUpdate(r, &trec);  // 255 angles offered, 3 taken
  EXPECT_FLOAT_EQ(obj.turret_last_update, 7.0f);
  EXPECT_EQ(obj.turret_update_pending, 1);
  EXPECT_FLOAT_EQ(obj.turret_angles[0], 0.5f);
  EXPECT_FLOAT_EQ(obj.turret_angles[2], 2.5f);
  EXPECT_EQ(obj.num_turrets, 3) << "the record's count never changes the object's";

  // Here the record is the shorter side, with a single float behind its pointer. Copying by the
  // object's count of 3 would read past it; turret 1 keeps its 1.5 from before.
  float fewer[1] = {9.0f};
  turret_state_record one{8.0f, 1, fewer};
  ObjSetTurretUpdate(r, &one);
  EXPECT_FLOAT_EQ(obj.turret_angles[0], 9.0f);
  EXPECT_FLOAT_EQ(obj.turret_angles[1], 1.5f) << "only the record's one angle is copied";
  // With a count of 0 the null angle pointer must not be read, yet the time is still taken over.
  turret_state_record none{9.0f, 0, nullptr};
  ObjSetTurretUpdate(r, &none);
  EXPECT_FLOAT_EQ(obj.turret_last_update, 9.0f);

  // The caller owns the angle buffer and ObjGetTurretUpdate writes through the pointer, so the
  // buffer is made large enough for the highest turret count.
  float out_angles[MAX_TURRET_ANGLES];
  turret_state_record got{0, 0, out_angles};
  Game_time = 3;
  ASSERT_EQ(ObjGetTurretUpdate(r, &got), 1);
  EXPECT_EQ(got.num_turrets, 3);
  EXPECT_FLOAT_EQ(got.time, 3);
  EXPECT_FLOAT_EQ(out_angles[0], 9.0f);
}

// The record the model code reads: each battery of the model posed from the kind's battery flags
// and the object's live battery records, and the object's face lightmaps with the entry pool.
TEST_F(ObjectModel, ModelRecordPosesEachBatteryAndNamesTheFaceLightmaps) {
  int model = turret_model();
  int r = robot(model, true);
  ASSERT_GE(r, 0);
  object& obj = Objects[r];
  static_wb_info* defs = Object_info[obj.id].static_wb;
  ASSERT_NE(defs, nullptr);
  ASSERT_NE(obj.weapon_batteries, nullptr);
  obj.weapon_batteries[1].anim_frame = 3;
  obj.weapon_batteries[1].turret_target[1] = 0.25f;
  // A battery has its own frame when WBF_ANIM_LOCAL is set and WBF_ANIM_FULL is not. Full wins
  // when both are set, and an unrelated flag such as spray changes nothing.
  const struct {
    uint16_t flags;
    bool own_frame;
  } cases[] = {
      {0, false},
      {WBF_ANIM_LOCAL, true},
      {WBF_ANIM_FULL, false},
      {WBF_ANIM_LOCAL | WBF_ANIM_FULL, false},
      {WBF_SPRAY | WBF_ANIM_LOCAL, true},
  };
  for (const auto& c : cases) {
    // Battery 1 alone is changed, so battery 0 must stay false in all cases. That catches flags
    // read from the wrong battery.
    defs[1].flags = c.flags;
    object_model_fields f = ObjGetModelFields(&obj);
    EXPECT_EQ(f.num_batteries, 2) << "the model's batteries";
    EXPECT_EQ(f.battery[1].own_frame, c.own_frame) << c.flags;
    EXPECT_FLOAT_EQ(f.battery[1].frame, 3);
    EXPECT_FLOAT_EQ(f.battery[1].turret[1], 0.25f);
    EXPECT_FALSE(f.battery[0].own_frame) << "the other battery keeps its own flags";
  }
  // Without live records the batteries pose at frame 0 with their turrets at 0.
  dynamic_wb_info* live = obj.weapon_batteries;
  // The pointer is set aside, not freed, and put back below, so the object still owns its records
  // when it is deleted. own_frame stays true because it comes from the kind's flags, left at the
  // last case.
  obj.weapon_batteries = nullptr;
  object_model_fields f = ObjGetModelFields(&obj);
  EXPECT_TRUE(f.battery[1].own_frame);
  EXPECT_EQ(f.battery[1].frame, 0);
  EXPECT_EQ(f.battery[1].turret[1], 0);
  obj.weapon_batteries = live;

  // The pool has to be there before the object's lightmaps are made and must outlive them, as the
  // faces refer to its entries by handle. Once it is freed, the record gives a null pool.
  InitLightmapEntryPool();
  ObjCreateLightmaps(&obj);
  f = ObjGetModelFields(&obj);
  EXPECT_EQ(f.lm_num_submodels, obj.lm_num_submodels);
  EXPECT_EQ(f.lm_num_faces, obj.lm_num_faces);
  // The record points at the object's own face array instead of copying it, so it is good only
  // until ObjFreeLightmaps runs.
  EXPECT_EQ(f.lm_faces[0], obj.lm_faces[0]);
  EXPECT_EQ(f.lightmap_pool, Lightmap_entries);
  ObjFreeLightmaps(&obj);
  FreeLightmapEntryPool();
  EXPECT_EQ(ObjGetModelFields(&obj).lightmap_pool, nullptr);
}

TEST_F(ObjectModel, OwnLightmapsCoverTheFacedSubmodelsAndReleaseTheirEntries) {
  InitLightmapEntryPool();
  BofModel m = BoxChainModel(3);
  // The loader turns this property into SOF_SHELL. The shell sits in the middle of the chain, so
  // the test also shows that the submodel after it keeps its own index.
  m.submodels[1].properties = "$shell";
  int model = load(m, "lit.bof");
  ASSERT_GE(model, 0);
  ASSERT_TRUE(Poly_models[model].submodel[1].flags & SOF_SHELL);
  int k = kind(OBJ_CLUTTER, "Lit");
  Object_info[k].model_handle = model;
  vector pos = {5, 5, 5};
  int o = ObjCreate(OBJ_CLUTTER, static_cast<uint16_t>(k), 0, &pos);
  object& obj = Objects[o];
  ObjCreateLightmaps(&obj);
  ASSERT_EQ(obj.lightmap_object, 1);
  const object& lm = obj;
  EXPECT_EQ(lm.lm_num_submodels, 3);
  EXPECT_EQ(lm.lm_num_faces[0], 6);
  EXPECT_EQ(lm.lm_num_faces[1], 0) << "a shell gets no lightmaps";
  EXPECT_EQ(lm.lm_faces[1], nullptr);
  EXPECT_EQ(lm.lm_num_faces[2], 6);
  EXPECT_EQ(lm.lm_faces[0][0].num_verts, 4);
  // 0xffff marks a face that has no lightmap entry yet.
  EXPECT_EQ(lm.lm_faces[2][5].lmi_handle, 0xffff);
  // A box face has four corners, so its v values start four places after its u values. The arrays
  // are parts of one allocation and must not be freed face by face.
  EXPECT_EQ(lm.lm_faces[0][0].v2, lm.lm_faces[0][0].u2 + 4) << "one shared block of u, v values";
  // Writing to the last value of the last face would run past the block if its size had been
  // counted too small.
  lm.lm_faces[2][5].u2[3] = 1;  // the last value of the block is writable

  int entry = AllocLightmapEntry(8, 8, 1, false);
  ASSERT_GE(entry, 0);
  // Replaces the no-entry mark on one face with a real entry, so there is something to release.
  obj.lm_faces[0][1].lmi_handle = static_cast<uint16_t>(entry);
  // With true, objects inside rooms are passed over, and this one keeps its lightmaps until the
  // call with false.
  FreeAllObjectLightmaps(true);
  EXPECT_EQ(obj.lightmap_object, 1) << "only objects on the terrain";
  FreeAllObjectLightmaps(false);
  EXPECT_EQ(obj.lightmap_object, 0);
  EXPECT_EQ(obj.lm_faces[0], nullptr);
  EXPECT_EQ(LightmapEntryWidth(entry), 0) << "the face's entry was released";
  ObjFreeLightmaps(&obj);  // a second time does nothing
  FreeLightmapEntryPool();
}

TEST_F(ObjectModel, ModelQueries) {
  int cam = make(OBJ_CAMERA);
  vector p = {1, 2, 3};
  EXPECT_FALSE(ObjIsInView(&p, 5, nullptr)) << "behind the view";
  SetObjectsView({1, 2, -50}, {0, 0, 1});
  EXPECT_TRUE(ObjIsInView(&p, 5, nullptr));
  // The eye is moved far off and turned away, so the drawn mark is the one reason left for
  // counting as in view.
  SetObjectsView({10, 10, -10000}, {0, 0, -1});
  Objects[cam].flags |= OF_RENDERED;
  EXPECT_TRUE(ObjIsInView(&p, 5, &Objects[cam])) << "drawn last frame";

  int model = load(BoxChainModel(1), "m.bof");
  int k = kind(OBJ_CLUTTER, "Swap");
  Object_info[k].model_handle = model;
  int o = ObjCreate(OBJ_CLUTTER, static_cast<uint16_t>(k), 0, &p);
  // Moves the objects drawn with one model number over to another. Nothing is loaded in slot 99,
  // so the record must report no batteries and not read any from the slot.
  ObjRemapModel(model, 99);
  EXPECT_EQ(Objects[o].model_num, 99);
  object_model_fields f = ObjGetModelFields(&Objects[o]);
  EXPECT_EQ(f.model, 99);
  EXPECT_EQ(f.type, OBJ_CLUTTER);
  EXPECT_EQ(f.num_batteries, 0) << "no model in the slot: no batteries";
  // Gives the object its real model number back before the rest of the test and the clean-up use
  // it.
  Objects[o].model_num = static_cast<int16_t>(model);

  // Started at -1, so the zeros below prove that the function writes its outputs for a ship
  // without a headlight submodel.
  float r = -1, g = -1, b = -1;
  PlayerGetHeadlightSubmodel(0, &r, &g, &b);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(b, 0);

  EXPECT_EQ(ObjGetLightInfo(&Objects[o]), &Object_info[k].light);
  Object_info[k].light.light_distance = 12;
  // Copies the kind's light into a record owned by the object. Lowering the kind's distance to 1
  // afterwards does not reach the copy, which still says 12.
  ObjCreateLocalLighting(&Objects[o]);
  ASSERT_NE(Objects[o].own_lighting, nullptr);
  EXPECT_FLOAT_EQ(Objects[o].own_lighting->light_distance, 12);
  Object_info[k].light.light_distance = 1;
  EXPECT_FLOAT_EQ(ObjGetLightInfo(&Objects[o])->light_distance, 12) << "the own copy comes first";
  EXPECT_EQ(ObjGetLightInfo(&Objects[cam]), nullptr);
}

}  // namespace
