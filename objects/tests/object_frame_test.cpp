// The per-object frame: control dispatch, expiry, movement, the timed effects, the local ship's
// flying control (allowed controls, afterburner, thrust, flares, rear view), the room effects, the
// position-history samples and the order of the whole pass, against recording fakes of the
// simulations, the AI, the weapons, the controls and the effect steps, with a fixed frame time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>

#include "objects/fireball.h"
#include "objects/object_frame.h"
#include "objects/object_kinds.h"
#include "objects/object_model.h"
#include "objects/viewer_shake.h"
#include "player/weapon_fire.h"
#include "objects_fixture.h"
#include "tests/support/ai_listener.h"
#include "physics/fvi.h"
#include "platform/fix.h"
#include "platform/gamerand.h"
#include "player/controls.h"
#include "render/polymodel.h"
#include "tests/support/bof_writer.h"
#include "savegame/demo.h"
#include "common/dedicated.h"
#include "gamesound/hlsound.h"
#include "sound/sound_files.h"
#include "view/screen_mode.h"
#include "view/view_objects.h"
#include "world/terrain_detail.h"
#include "world/trigger.h"
#include "tests/support/script_recorder.h"
#include "tests/support/scripted_controller.h"
#include "tests/support/world_kit.h"
#include "tests/support/sound_fake.h"

using namespace ks_test;

namespace {

// The handle the last 3D play at an object answered.
int last_sound_handle = -1;

// A function-local static gives the whole program one controller, so its inputs and its counts of
// polls and reads outlive a test. SetUp clears them, and a test that compares the counts relies on
// that.
ks_test::ScriptedController& Scripted() {
  static ks_test::ScriptedController controller;
  return controller;
}

// Fixture for the frame tests. Calls() collects one line of text per recorded effect (sounds,
// messages, script events), and the tests compare those lines or the objects' fields. The expected
// numbers below rest on a frame time of 0.1 s unless a test sets its own.
class ObjectFrame : public ObjectsTest {
 protected:
  // The base fixture goes first, then each global the frame reads gets a known value, so that no
  // test depends on what the one before it left behind.
  void SetUp() override {
    ObjectsTest::SetUp();
    angle_InitTables();
    Control_system_ready = Controls_active = true;
    Controller = &Scripted();
    Scripted().clear();
    Scripted().polls = Scripted().reads = 0;
    Hud_chat_typing = false;
    DemoState = DS_NONE;
    Dedicated_server = false;
    Render_FOV = DEFAULT_FOV;
    Fvi_num_crossed_faces = 0;
    // The table is static because only its address is handed over, and it must still be valid
    // after SetUp returns. TearDown takes it out again with a null pointer.
    static const view_object_calls view{nullptr, [](const char* text) { Calls().add(std::string("hud ") + text); },
                                        nullptr};
    ViewObjectsInstallTestCalls(&view);
    // The sounds play on a recording output to a listener in room 0; what it hears joins the calls.
    last_sound_handle = -1;
    // Stops and plays are told apart by op. A stop is logged by handle, with "now" for an
    // immediate stop and "looping" otherwise; a play is logged by sound number and object slot,
    // and its handle is kept so that a test can compare it with the one an effect stored.
    sound_.emplace(vector{10, 10, 10}, 0, [](const ks_test::HeardSound& h) {
      if (h.op == "stop") {
        Calls().add("stop sound " + std::to_string(h.handle) + (h.immediately ? " now" : " looping"));
        return;
      }
      Calls().add("sound " + std::to_string(h.sound) + " slot " + std::to_string(ks_test::ObjectAtSound(h)));
      last_sound_handle = h.handle;
    });
    ASSERT_TRUE(sound_->started);
  }
  // The hooks and the sound stage go before the base fixture is torn down, and the controller
  // pointer is nulled so that no later code reaches it through the global.
  void TearDown() override {
    ViewObjectsInstallTestCalls(nullptr);
    sound_.reset();
    Control_system_ready = Controls_active = false;
    Controller = nullptr;
    Render_FOV = DEFAULT_FOV;
    ObjectsTest::TearDown();
  }

  // An object of a type that needs no record, steered and moved as asked.
  object& thing(uint8_t type, uint8_t control, uint8_t movement, vector pos = {5, 5, 5}) {
    int n = make(type, pos);
    EXPECT_GE(n, 0);
    object& obj = Objects[n];
    // An AI object gets its record; persistent, its AI frame runs whole and tells its scripts (its
    // next think step far off, so the frame draws no random number).
    if (control == CT_AI || control == CT_DYING_AI) {
      // The setter is called with CT_AI even for a dying AI object, because the lines after it
      // need obj.ai to exist. The control type asked for is written directly further down, which
      // leaves the record in place.
      ObjSetControlType(&obj, CT_AI);
      obj.ai->flags |= AIF_PERSISTENT;
      obj.ai->think_interval = 1000;
    }
    obj.control_type = control;
    obj.movement_type = movement;
    // Its scripts are the recorder's.
    ks_test::RecordScriptsOf(&obj);
    return obj;
  }
  // One flying-control frame of a ship whose controller answers what Fakes().controls holds.
  void fly(object& obj) {
    // The controller is scripted anew from Fakes().controls on each call, so a test that wants the
    // same input for several frames just leaves that record alone.
    ks_test::ScriptControls(Scripted(), Fakes().controls, Frametime);
    DoFlyingControl(&obj);
  }
  // The local player's ship, flying, with identity orientation, unit thrust values and scales.
  object& ship() {
    // The ship record has no models (-1), so the tests depend on no model file. The thrust limits
    // and scales are round numbers: a full forward input gives 10 x 1 = 10 units of thrust, a full
    // turn 2 x 1 = 2.
    Ships[0].used = 1;
    Ships[0].model_handle = Ships[0].dying_model_handle = -1;
    Ships[0].medium_model_handle = Ships[0].low_model_handle = -1;
    Ships[0].size = 4;
    Players[Player_num].ship_index = 0;
    vector pos = {5, 5, 5};
    int n = ObjCreate(OBJ_PLAYER, static_cast<uint16_t>(Player_num), 0, &pos);
    EXPECT_GE(n, 0);
    object& obj = Objects[n];
    obj.control_type = CT_FLYING;
    obj.movement_type = MT_PHYSICS;
    vm_SetIdentity(&obj.orient);
    obj.phys.max_thrust = 10;
    obj.phys.max_rot_thrust = 2;
    obj.phys.mass = 4;
    player& p = Players[Player_num];
    // All bits set: no control is forbidden.
    p.controller_bitflags = -1;
    p.turn_scalar = p.movement_scalar = 1;
    p.afterburn_time = AFTERBURN_FUEL_FULL;  // a full tank takes no energy
    p.energy = 100;
    p.objnum = n;
    // Zeroed memory means no effect flag is set and all timers start at 0. An effects record the
    // object already has is kept.
    if (!obj.effects) obj.effects = static_cast<object_effects*>(calloc(1, sizeof(object_effects)));
    return obj;
  }
  std::optional<ks_test::ScopedSoundStage> sound_;

  // Gives the object's effects record, creating a zeroed one on first use, so a test can set flags
  // on an object that came without it.
  object_effects& effects(object& obj) {
    if (!obj.effects) obj.effects = static_cast<object_effects*>(calloc(1, sizeof(object_effects)));
    return *obj.effects;
  }
  // Only the lines that start with prefix.
  std::vector<std::string> lines(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& l : Calls().lines)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
};

// ---- Control dispatch ----

TEST_F(ObjectFrame, ControlTypesReachTheirControllers) {
  // One row per control type. In want, %s stands for the object's slot and %r for the explosion
  // sound that the seeded draw picks; both are filled in inside the loop, as neither is known
  // here.
  struct Case {
    uint8_t control;
    std::vector<std::string> want;  // with %s for the slot
    bool dies;                      // the step ends the object (debris with no life, a death without delay)
  } cases[] = {
      {CT_NONE, {}, false},
      {CT_AI, {"ai frame slot %s"}, false},
      {CT_FIREBALL, {}, true},  // the fireball step itself: objects/tests/fireball_test.cpp
      {CT_FLYING, {}, false},   // a camera is nobody's ship: no controls are read
      {CT_WEAPON, {}, false},   // the weapon frame works on weapon objects only (player/tests/weapon_flight_test.cpp)
      // The debris and dying steps themselves: objects/tests/death_explosion_test.cpp. A camera's
      // death plays the default explosion sound, chosen by one draw.
      {CT_DEBRIS, {}, true},
      {CT_POWERUP, {}, false},
      {CT_IDLE_14, {}, false},
      // The splinter step itself: objects/tests/vis_draw_test.cpp. The camera is past its life and
      // the seed's draw makes it vanish.
      {CT_SPLINTER, {}, true},
      {CT_SOUNDSOURCE, {}, false},
      {CT_DYING, {"sound %r slot %s"}, true},
      {CT_DYING_AI, {"ai frame slot %s", "sound %r slot %s"}, true},
  };
  for (const Case& c : cases) {
    object& obj = thing(OBJ_CAMERA, c.control, MT_NONE);
    Calls().lines.clear();
    // The game generator and the test's own model of it start from the same seed, so the first
    // draw can be predicted: up to 16383 means sound 3, above it sound 2. This holds only while
    // the step under test makes that choice with its first draw.
    game_srand(5);
    ModelRand r{5};
    const std::string sound = r.next() <= 16383 ? "3" : "2";
    ObjDoFrame(&obj);
    std::vector<std::string> want;
    // The line is copied, not referenced, because the placeholders are replaced in it. Each
    // expected line must contain %s: without it find gives npos and replace throws.
    for (std::string w : c.want) {
      if (w.find("%r") != std::string::npos) w.replace(w.find("%r"), 2, sound);
      want.push_back(w.replace(w.find("%s"), 2, slot_of(&obj)));
    }
    std::vector<std::string> got;
    // Script events and control lines are dropped here, so that the comparison covers only what
    // the control step itself caused.
    for (const std::string& l : Calls().lines)
      if (l.rfind("event", 0) != 0 && l.rfind("controls", 0) != 0) got.push_back(l);
    EXPECT_EQ(got, want) << "control type " << int(c.control);
    // The step only marks the object as dead. The slot stays in use until the delete below, which
    // is why obj can still be read here.
    EXPECT_EQ(bool(obj.flags & OF_DEAD), c.dies) << "control type " << int(c.control);
    ObjDelete(OBJNUM(&obj));
  }
}

TEST_F(ObjectFrame, UnknownControlTypeIsFatal) {
  object& obj = thing(OBJ_CAMERA, 3, MT_NONE);
  // The death test runs the frame in a child process, so the exit does not end the test program.
  // It expects exit code 1 and the message on the error stream.
  EXPECT_EXIT(ObjDoFrame(&obj), ::testing::ExitedWithCode(1), "Unknown control type 3 in object");
}

// ---- Expiry ----

TEST_F(ObjectFrame, ExpiryFollowsTheRoleAndTheKind) {
  // Each row takes one frame of 0.1 s from life. A life of 0.1 ends at exactly 0 and the object
  // lives on and moves; 0.05 ends at -0.05 and it expires, unless a client holds a powerup the
  // server made, whose life is then set to 0.001 to wait for the server's word.
  struct Case {
    const char* name;
    uint8_t type;
    float life;
    int mode;  // 0 single player, 1 client, 2 server
    bool client_created;
    bool dead, mp_remove, moved;
    float life_after;   // checked when not dead
    const char* extra;  // a call the expiry makes, or null
  } cases[] = {
      {"weapon reaching exactly 0 lives on", OBJ_WEAPON, 0.1f, 0, false, false, false, true, 0.0f, nullptr},
      {"weapon below 0 dies unmoved", OBJ_WEAPON, 0.05f, 0, false, true, false, false, 0, nullptr},
      {"clutter below 0 dies", OBJ_CLUTTER, 0.05f, 0, false, true, false, false, 0, nullptr},
      {"client keeps a server powerup", OBJ_POWERUP, 0.05f, 1, false, false, false, true, 0.001f, nullptr},
      {"client expires its own powerup", OBJ_POWERUP, 0.05f, 1, true, true, false, false, 0, nullptr},
      {"server removes a robot from clients", OBJ_ROBOT, 0.05f, 2, false, true, true, false, 0, nullptr},
      {"client weapon expires locally", OBJ_WEAPON, 0.05f, 1, false, true, false, false, 0, nullptr},
      {"shockwave blasts once more", OBJ_SHOCKWAVE, 0.05f, 0, false, true, false, false, 0, "blast"},
  };
  for (const Case& c : cases) {
    // Mode 0 is a single-player game; modes 1 and 2 both set the network flag and differ only in
    // the local role.
    GameModeFlags = c.mode ? 4 : 1;
    Netgame.local_role = c.mode == 2 ? LR_SERVER : LR_CLIENT;
    // Clutter, powerups and robots are created from a kind, which is registered first; weapons and
    // shockwaves go through make and need none.
    int k = c.type == OBJ_CLUTTER || c.type == OBJ_POWERUP || c.type == OBJ_ROBOT ? kind(c.type, c.name) : 0;
    vector pos = {5, 5, 5};
    int n = c.type == OBJ_WEAPON || c.type == OBJ_SHOCKWAVE ? make(c.type) : ObjCreate(c.type, uint16_t(k), 0, &pos);
    ASSERT_GE(n, 0) << c.name;
    object& obj = Objects[n];
    obj.control_type = CT_NONE;
    obj.movement_type = c.type == OBJ_SHOCKWAVE ? MT_SHOCKWAVE : MT_PHYSICS;
    obj.flags |= OF_USES_LIFELEFT | (c.client_created ? OF_CLIENT_CREATED : 0);
    // The flag is cleared by hand, so that finding it set after the frame can only mean that the
    // expiry set it.
    obj.flags &= ~OF_MP_REMOVE;
    obj.life_left = c.life;
    // A shot in reach of the last blast of an expiring shockwave is marked as hit.
    int target = -1;
    if (c.type == OBJ_SHOCKWAVE) {
      // The wave is five seconds old with an impact time of 1. The target stands 2 units from its
      // centre, well inside the reach of 20, so one more blast is sure to mark it.
      obj.impact_size = 20;
      obj.impact_time = 1;
      obj.creation_time = Game_time - 5;
      target = make(OBJ_WEAPON, {7, 5, 5});
      Objects[target].movement_type = MT_NONE;
    }
    // A drifting object: the simulation, when it runs, carries it along x.
    if (c.type != OBJ_SHOCKWAVE) obj.phys.velocity = {1, 0, 0};
    ks_test::RecordScriptsOf(&obj);
    Calls().lines.clear();
    ObjDoFrame(&obj);
    EXPECT_EQ(bool(obj.flags & OF_DEAD), c.dead) << c.name;
    EXPECT_EQ(bool(obj.flags & OF_MP_REMOVE), c.mp_remove) << c.name;
    if (c.type != OBJ_SHOCKWAVE) {
      // Expiry comes before movement: an object that dies this frame must still be at x = 5, while
      // a survivor has drifted by 1 x 0.1.
      EXPECT_EQ(obj.pos.x > 5, c.moved) << c.name;
    }
    if (!c.dead) {
      EXPECT_FLOAT_EQ(obj.life_left, c.life_after) << c.name;
    }
    if (target >= 0) {
      // The mask keeps one bit per object slot in 32-bit words: slot 37, for example, is bit 5 of
      // word 1.
      EXPECT_TRUE(obj.shockwave_hit_mask[target / 32] & (1u << (target % 32))) << c.name;
      ObjDelete(target);
    }
    if (c.dead) {
      // The event would be sent later in the frame than the expiry check, so its absence shows
      // that ObjDoFrame returned early for the dead object.
      EXPECT_FALSE(Calls().has("event 100 slot " + slot_of(&obj))) << c.name << ": the frame ended";
    }
    ObjDelete(n);
  }
}

// ---- Movement ----

TEST_F(ObjectFrame, MovementTypesAndTheTriggersCrossed) {
  // Both drift along x and up their up vector: the flying simulation carries the flyer both ways;
  // the walking simulation keeps the walker in the plane of its up vector, its foot (its position,
  // as it is drawn as no model) stood on the floor below.
  ks_test::BuildKitBoxes();
  object& flyer = thing(OBJ_CAMERA, CT_NONE, MT_PHYSICS);
  flyer.phys.velocity = {10, 10, 0};
  // A velocity of 10 for 0.1 s is one unit on each axis, from 5 to 6. The walker gets the same
  // velocity, but its upward part is lost and it ends on the floor at y = 0.
  ObjDoFrame(&flyer);
  EXPECT_FLOAT_EQ(flyer.pos.x, 6);
  EXPECT_FLOAT_EQ(flyer.pos.y, 6);
  object& walker = thing(OBJ_CAMERA, CT_NONE, MT_WALKING, {5, 0.5f, 5});
  walker.phys.velocity = {10, 10, 0};
  ObjDoFrame(&walker);
  EXPECT_FLOAT_EQ(walker.pos.x, 6);
  EXPECT_FLOAT_EQ(walker.pos.y, 0);
  // The shockwave is past its impact time and the shot is 3 units from its centre, inside the
  // reach of 20. The movement step alone does the blast here, since the wave has no life limit
  // set.
  object& wave = thing(OBJ_SHOCKWAVE, CT_NONE, MT_SHOCKWAVE);
  wave.parent = flyer.handle;
  wave.impact_size = 20;
  wave.impact_time = 1;
  wave.creation_time = Game_time - 5;
  object& shot = thing(OBJ_WEAPON, CT_NONE, MT_NONE, {8, 5, 5});
  ObjDoFrame(&wave);
  int n = OBJNUM(&shot);
  EXPECT_TRUE(wave.shockwave_hit_mask[n / 32] & (1u << (n % 32))) << "the shockwave's blast reached the shot";
}

TEST_F(ObjectFrame, TheMoveFiresTheTriggersOfTheFacesItCrossed) {
  // The trigger is set up by hand: one record that names a room and a face and accepts only
  // players, plus the flag on the face itself, which is how a crossed face is known to have a
  // trigger.
  InitTriggers();
  Num_triggers = 1;
  Triggers[0].room = 0;
  Triggers[0].face = KIT_BOX_MAX_X;  // the portal face into room 1
  Triggers[0].activators = AT_PLAYER;
  Room_table[0].faces[KIT_BOX_MAX_X].flags |= FF_HAS_TRIGGER;
  // Only the trigger callback is filled in; the null entries are events this test doesn't record.
  // it_handle names the object that crossed the face, which the expected line compares with the
  // ship's handle.
  static const ks_test::script_event_calls script{
      nullptr, nullptr,
      [](int trig, int event, ScriptEventInfo* info) {
        Calls().add("trigger " + std::to_string(trig) + " event " + hex(event) + " by " + hex(info->collide.it_handle));
        return 1;
      },
      nullptr};
  ks_test::InstallScriptRecorder(&script);
  // The ship flies through the portal face into room 1 this frame.
  ks_test::BuildKitBoxes();
  object& obj = ship();
  // ship() places the ship at (5,5,5), so it is moved close to the portal face. At 100 units a
  // second one frame asks for 10 units of travel, enough to end in room 1.
  const vector start = {14, 10, 10};
  ObjSetPos(&obj, &start, 0);
  obj.phys.velocity = {100, 0, 0};
  ObjDoFrame(&obj);
  EXPECT_EQ(obj.room, 1);
  EXPECT_EQ(lines("trigger"), std::vector<std::string>{"trigger 0 event 103 by " + hex(obj.handle)});
  // The list of crossed faces and the triggers are global and are emptied here, so that the next
  // test doesn't fire them.
  Fvi_num_crossed_faces = 0;
  ShutdownTriggers();
}

TEST_F(ObjectFrame, StuckObjectDiesWhenItsPortalFaceGoes) {
  object& obj = thing(OBJ_CAMERA, CT_NONE, MT_NONE);
  obj.flags |= OF_STUCK_ON_PORTAL;
  obj.phys.stuck_room = 0;
  obj.phys.stuck_portal = 0;
  // The object survives while its portal's face is drawn and dies on the first frame after that
  // flag goes. The two frames differ in nothing else, so the flag is shown to be the cause.
  Room_table[0].portals[0].flags |= PF_FACE_DRAWN;
  ObjDoFrame(&obj);
  EXPECT_FALSE(obj.flags & OF_DEAD);
  Room_table[0].portals[0].flags &= ~PF_FACE_DRAWN;
  ObjDoFrame(&obj);
  EXPECT_TRUE(obj.flags & OF_DEAD);
  // A portal number from outside data that names no portal leaves the object alone.
  object& odd = thing(OBJ_CAMERA, CT_NONE, MT_NONE);
  odd.flags |= OF_STUCK_ON_PORTAL;
  odd.phys.stuck_room = 0;
  // Far beyond the portals of the room: the number must be checked against the room before it is
  // used as an index.
  odd.phys.stuck_portal = 9999;
  ObjDoFrame(&odd);
  EXPECT_FALSE(odd.flags & OF_DEAD);
}

// ---- Frame time of objects new from the server ----

TEST_F(ObjectFrame, ServerObjectRunsOneLongerFrameAndTheTimeIsRestoredOnEveryExit) {
  // The longer frame applies to a client of a network game. Half the ping of 0.2 is added to the
  // frame: 0.1 + 0.1 = 0.2 s, so at 10 units a second the object moves 2 units instead of 1.
  GameModeFlags = 4;
  Netgame.local_role = LR_CLIENT;
  NetPlayers[Player_num].ping_time = 0.2f;
  for (bool dies : {false, true}) {
    // A drifting object shows the frame time it moved by.
    object& obj = thing(OBJ_CAMERA, CT_NONE, MT_PHYSICS);
    obj.phys.velocity = {10, 0, 0};
    // Without drag the distance is exactly velocity x time, which lets the test read the frame
    // time off the position.
    obj.phys.drag = 0;
    obj.phys.mass = 1;
    obj.phys.phys_flags = 0;
    obj.flags |= OF_NEW_FROM_SERVER | (dies ? OF_USES_LIFELEFT : 0);
    obj.life_left = 0.05f;
    float x = obj.pos.x;
    ObjDoFrame(&obj);
    // Frametime is global and the next object in the pass reads it too, so the longer value must
    // be undone on the early return of an expired object as well as at the end of a full frame.
    EXPECT_FLOAT_EQ(Frametime, 0.1f) << (dies ? "after the early end of a dead object" : "after the frame");
    EXPECT_FALSE(obj.flags & OF_NEW_FROM_SERVER);
    if (dies) continue;
    EXPECT_NEAR(obj.pos.x - x, 10 * 0.2f, 1e-3f) << "0.1 plus half the ping";
    x = obj.pos.x;
    ObjDoFrame(&obj);
    EXPECT_NEAR(obj.pos.x - x, 10 * 0.1f, 1e-3f) << "only the first frame is longer";
  }
}

// ---- Timed effects ----

TEST_F(ObjectFrame, TimedEffectsCountDownByTheFrameTime) {
  // The member pointer lets one loop drive each of the timers. Unlike an object's life, these
  // effects end at exactly 0: a start of 0.1 ends after one frame. The remainder isn't clamped, so
  // 0.05 leaves -0.05.
  struct Case {
    const char* name;
    uint32_t flag;
    float object_effects::*timer;
    float start;
    uint32_t flags_after;  // of flag | EF_CLOAKED | EF_FADING_IN
    float timer_after;
  } cases[] = {
      {"room change runs", EF_ROOM_CHANGED, &object_effects::room_change_time, 0.5f, EF_ROOM_CHANGED, 0.4f},
      {"room change ends", EF_ROOM_CHANGED, &object_effects::room_change_time, 0.1f, 0, 0.0f},
      {"fade in ends", EF_FADING_IN, &object_effects::fade_time, 0.05f, 0, -0.05f},
      {"fade out turns into the cloak", EF_FADING_OUT, &object_effects::fade_time, 0.1f, EF_CLOAKED, 0.0f},
      {"fade out runs", EF_FADING_OUT, &object_effects::fade_time, 1.0f, EF_FADING_OUT, 0.9f},
      {"cloak ends by fading in", EF_CLOAKED, &object_effects::cloak_time, 0.1f, EF_FADING_IN, 0.0f},
      {"deform ends", EF_DEFORM, &object_effects::deform_time, 0.1f, 0, 0.0f},
      {"slow wears off by a third a second", EF_SLOWED, &object_effects::slow_scale, 0.5f, EF_SLOWED, 0.5f + 0.1f / 3},
      {"slow ends at 1", EF_SLOWED, &object_effects::slow_scale, 0.98f, 0, 0.98f + 0.1f / 3},
  };
  for (const Case& c : cases) {
    object& obj = thing(OBJ_CAMERA, CT_NONE, MT_NONE);
    object_effects& fx = effects(obj);
    fx.flags = c.flag;
    fx.*c.timer = c.start;
    fx.fade_total = 2;
    ObjDoEffects(&obj);
    // The mask adds the cloak and fade-in flags to the effect's own, because a finished fade-out
    // must become the cloak and a finished cloak must become a fade-in. A check of the effect's
    // own flag alone would miss the hand-over.
    EXPECT_EQ(fx.flags & (c.flag | EF_CLOAKED | EF_FADING_IN), c.flags_after) << c.name;
    // The cloak row is checked by the fade it starts and not by its own timer: fade_time must be
    // set to the whole fade_total of 2.
    if (c.flag != EF_CLOAKED) {
      EXPECT_NEAR(fx.*c.timer, c.timer_after, 1e-6) << c.name;
    } else {
      EXPECT_FLOAT_EQ(fx.fade_time, 2) << c.name << ": fades in over the whole fade";
    }
    ObjDelete(OBJNUM(&obj));
  }
}

TEST_F(ObjectFrame, SlowedRobotLosesSpeedUnderAI) {
  int k = kind(OBJ_ROBOT, "Slow");
  vector pos = {5, 5, 5};
  object& obj = Objects[ObjCreate(OBJ_ROBOT, uint16_t(k), 0, &pos)];
  obj.control_type = CT_AI;
  obj.movement_type = MT_PHYSICS;
  obj.phys.velocity = {10, 0, 0};
  object_effects& fx = effects(obj);
  fx.flags = EF_SLOWED;
  fx.slow_scale = 0.5f;
  ObjDoFrame(&obj);
  // 10 x 0.5 = 5. The scale used is the one from before this frame's wear-off; with 0.5 + 0.1 / 3
  // it would be about 5.33.
  EXPECT_FLOAT_EQ(obj.phys.velocity.x, 5);
}

TEST_F(ObjectFrame, BurningHurtsOncePerSecondSmokesAndStopsItsSound) {
  object& pl = ship();
  int k = kind(OBJ_CLUTTER, "Crate");
  vector pos = {6, 5, 5};
  object& crate = Objects[ObjCreate(OBJ_CLUTTER, uint16_t(k), 0, &pos)];
  Player_object = &pl;
  Players[pl.id].armor_scalar = 1;
  Ships[Players[pl.id].ship_index].damage_scale = 1;
  // The difficulty is global and scales damage, so it is saved here and put back at the end.
  uint8_t difficulty = Game_difficulty;
  Game_difficulty = 2;            // damage as dealt
  Sounds[5].flags |= SPF_LOOPED;  // the fire's sound
  // The ship and the crate go through the same frames, because a player and an ordinary object
  // must both take the burn damage.
  for (object* obj : {&pl, &crate}) {
    obj->flags |= OF_DESTROYABLE;
    obj->shields = 100;
    object_effects& fx = effects(*obj);
    fx.flags = EF_BURNING;
    // Three frames use up the fire: 0.25, 0.15, 0.05, then -0.05.
    fx.burn_time = 0.25f;
    fx.burn_damage = 12;
    fx.burn_attacker = pl.handle;
    // A real looping sound is started, so that its handle is one the sound system knows and the
    // stop at the end can be recorded.
    const int burning = Sound_system.Play3dSoundAtObject(5, obj, 1.0f, 0);
    ASSERT_GT(burning, 0);
    fx.burn_sound = burning;
    Game_time = 10;
    // At time 10 the last damage is 0.5 s old and nothing is due; at 10.6 it is 1.1 s old and 12
    // points are taken from the 100.
    fx.burn_last_damage_time = 9.5f;
    Calls().lines.clear();
    // The smoke of a burning object always draws from the game generator.
    int seed = Game_rand_seed;
    // Smoke isn't looked for directly. Making it draws random numbers, so a changed seed means
    // smoke and an unchanged seed means none.
    ObjDoEffects(obj);
    EXPECT_NE(Game_rand_seed, seed) << "smoke while burning";
    EXPECT_FLOAT_EQ(obj->shields, 100) << "less than a second since the last damage";
    Game_time = 10.6f;
    seed = Game_rand_seed;
    ObjDoEffects(obj);
    EXPECT_NE(Game_rand_seed, seed) << "smoke every frame while burning";
    EXPECT_FLOAT_EQ(obj->shields, 88) << "the burn damage, once";
    EXPECT_FLOAT_EQ(fx.burn_last_damage_time, 10.6f);
    seed = Game_rand_seed;
    ObjDoEffects(obj);
    EXPECT_EQ(Game_rand_seed, seed) << "no smoke once the fire is out";
    EXPECT_FALSE(fx.flags & EF_BURNING) << "0.25 s of burning is over after three frames";
    // The time of the last damage and the sound handle both go back to 0 when the fire ends, so a
    // new fire starts without leftovers from this one.
    EXPECT_EQ(fx.burn_last_damage_time, 0);
    EXPECT_EQ(fx.burn_sound, 0);
    // The stop is the "looping" kind, not the immediate one.
    EXPECT_EQ(lines("stop sound"), std::vector<std::string>{"stop sound " + std::to_string(burning) + " looping"});
  }
  Game_difficulty = difficulty;
  Player_object = nullptr;
}

TEST_F(ObjectFrame, DamageBoltBurstsCatchUpWithTheInterval) {
  // The timer first loses the frame time, then each burst adds one interval until it is back at 0
  // or above. From 0 with an interval of 0.03: -0.1, -0.07, -0.04, -0.01, 0.02, which makes four
  // bursts.
  struct Case {
    float interval, timer;
    int bursts;
    float timer_after;
  } cases[] = {
      {1.0f, 0.5f, 0, 0.4f},     // not due
      {0.03f, 0.0f, 4, 0.02f},   // -0.1 + 4 x 0.03
      {0.1f, 0.0f, 1, 0.0f},     // exactly back at 0
      {0.0f, 0.0f, 1, 0.0f},     // no interval: one burst
      {-1.0f, 0.0f, 1, 0.0f},    // a negative interval too
      {0.001f, 0.0f, 10, 0.0f},  // capped at 10 bursts, the rest forgotten
  };
  // Each burst is one bolt over the object's model (two boxes, every submodel with vertices).
  TempDir dir("ks-bolts");
  const std::string path = dir.file("boxes.bof");
  ASSERT_TRUE(WriteBofFile(path, BoxChainModel(2)));
  InitPolyModels();
  const int model = LoadPolyModel(path.c_str(), 0);
  ASSERT_GE(model, 0);
  // Counts the live electric bolts attached to this object. Freed slots are skipped by their type,
  // as they can lie below the highest index in use.
  auto bolts_on = [](const object& obj) {
    int n = 0;
    for (int i = 0; i <= Highest_vis_effect_index; i++)
      n += Vis_effects[i].type != VIS_NONE && Vis_effects[i].id == FB_ELECTRIC_BOLT &&
           Vis_effects[i].attach_handle == obj.handle;
    return n;
  };
  for (const Case& c : cases) {
    object& obj = thing(OBJ_CAMERA, CT_NONE, MT_NONE);
    obj.flags |= OF_POLYGON_OBJECT;
    obj.model_num = static_cast<int16_t>(model);
    object_effects& fx = effects(obj);
    fx.flags = EF_DAMAGE_BOLTS;
    fx.bolt_interval = c.interval;
    fx.bolt_timer = c.timer;
    // Two frames use up the bolt time: 0.15, 0.05, then -0.05. The first must leave the flag set
    // and the second must clear it.
    fx.bolt_time = 0.15f;
    // Bolts left by the case before are removed, so the count covers only the one effects step
    // that follows.
    VisEffectDeleteAll();
    ObjDoEffects(&obj);
    EXPECT_EQ(bolts_on(obj), c.bursts) << "interval " << c.interval;
    EXPECT_NEAR(fx.bolt_timer, c.timer_after, 1e-5) << "interval " << c.interval;
    EXPECT_TRUE(fx.flags & EF_DAMAGE_BOLTS);
    ObjDoEffects(&obj);
    EXPECT_FALSE(fx.flags & EF_DAMAGE_BOLTS) << "0.15 s of bolts are over";
    ObjDelete(OBJNUM(&obj));
  }
  // The bolts were made over the model, so they are deleted before the models are freed.
  VisEffectDeleteAll();
  FreeAllPolyModels();
}

TEST_F(ObjectFrame, ViewWobbleSwingsTheFieldOfViewOfTheViewer) {
  object& obj = thing(OBJ_CAMERA, CT_NONE, MT_NONE);
  Viewer_object = &obj;
  object_effects& fx = effects(obj);
  struct Case {
    double game_time;
    float wobble_time;
  } cases[] = {{0.0625, 3.0f}, {0.3, 3.0f}, {12.8, 3.0f}, {0.0625, 0.6f}};
  for (const Case& c : cases) {
    Game_time = static_cast<float>(c.game_time);
    fx.flags = EF_FOV_WOBBLE;
    // The effects step takes the frame time off before it uses the timer, so 0.1 is added to leave
    // exactly wobble_time for the strength of the swing.
    fx.fov_wobble_time = c.wobble_time + 0.1f;
    fx.fov_wobble_amount = 10;
    ObjDoEffects(&obj);
    // Game_time is read back and not taken from the table, because a value such as 0.3 changes
    // slightly when stored as a float and the phase depends on its fraction.
    double g = Game_time;
    // The fraction of the second becomes an angle of 65536 steps a turn, about four swings a
    // second. At 0.0625 it is 16383, a quarter turn, so the sine is close to 1 and the field of
    // view is 72 + 10 = 82.
    long turns = static_cast<long>((g - std::floor(g)) * 262140.0);
    double expected_sine = std::sin(2 * M_PI * static_cast<double>(turns & 0xffff) / 65536.0);
    // In its last second the swing dies down with the time left: with 0.6 s to go, an amount of 10
    // counts as 6.
    double amount = 10.0 * (c.wobble_time < 1 ? c.wobble_time : 1.0);
    EXPECT_NEAR(Render_FOV, 72 + expected_sine * amount, 0.01) << "game time " << c.game_time;
  }
  // Less than one frame is left, so the wobble ends in this step and the field of view must be
  // back at 72, not stay where the last swing put it.
  fx.fov_wobble_time = 0.05f;
  ObjDoEffects(&obj);
  EXPECT_FALSE(fx.flags & EF_FOV_WOBBLE);
  EXPECT_FLOAT_EQ(Render_FOV, 72);
  // Another object's wobble leaves the view alone.
  Viewer_object = nullptr;
  // A value other than the default, so that both a swing and a reset to 72 would show.
  Render_FOV = 80;
  fx.flags = EF_FOV_WOBBLE;
  fx.fov_wobble_time = 2;
  ObjDoEffects(&obj);
  EXPECT_FLOAT_EQ(Render_FOV, 80);
}

// ---- Flying control ----

TEST_F(ObjectFrame, AllowedControlsMaskClearsEachForbiddenInput) {
  // Each row gives one permission bit and an input in the direction it guards. Two bits share an
  // axis, one for each sign, so a mask must stop one direction without looking at the other.
  struct Case {
    int bit;
    float game_controls::*axis;
    float value;
  } cases[] = {
      {0, &game_controls::forward_thrust, 1},    {1, &game_controls::forward_thrust, -1},
      {2, &game_controls::sideways_thrust, -1},  {3, &game_controls::sideways_thrust, 1},
      {4, &game_controls::vertical_thrust, 1},   {5, &game_controls::vertical_thrust, -1},
      {6, &game_controls::pitch_thrust, 1},      {7, &game_controls::pitch_thrust, -1},
      {8, &game_controls::heading_thrust, -1},   {9, &game_controls::heading_thrust, 1},
      {10, &game_controls::bank_thrust, -1},     {11, &game_controls::bank_thrust, 1},
      {14, &game_controls::afterburn_thrust, 1},
  };
  object& obj = ship();
  player& p = Players[Player_num];
  for (const Case& c : cases) {
    // The allowed run comes first and proves that the input has an effect at all; otherwise the
    // forbidden run could pass for the wrong reason.
    for (bool allowed : {true, false}) {
      Fakes().controls = {};
      Fakes().controls.*c.axis = c.value;
      // Only the bit under test is cleared, so a wrong mapping between bits and axes shows up as
      // movement.
      p.controller_bitflags = allowed ? -1 : ~(1 << c.bit);
      p.afterburn_time = 3;
      // The afterburner flag lasts from frame to frame, so it is cleared before each run;
      // otherwise the run before would count as burning.
      p.flags = 0;
      fly(obj);
      // A vector times itself is its squared length, so any thrust or turn in any direction counts
      // as movement.
      bool moved = obj.phys.thrust * obj.phys.thrust > 0 || obj.phys.rot_thrust * obj.phys.rot_thrust > 0;
      bool burned = p.flags & PLAYER_FLAGS_AFTERBURN_ON;
      EXPECT_EQ(moved || burned, allowed) << "bit " << c.bit << (allowed ? " allowed" : " forbidden");
    }
  }
  // Fire bits: the presses reach the weapons only when allowed (a battery that fires takes the time).
  p.weapon_state[0].current_slot = 0;
  p.weapon_state[1].current_slot = 10;
  for (int bit : {12, 13}) {
    Fakes().controls = {};
    Fakes().controls.fire_primary_down_count = 2;
    Fakes().controls.fire_secondary_down_count = 3;
    p.controller_bitflags = ~(1 << bit);
    // -1 marks a battery that hasn't fired. Of the two, the battery whose bit is cleared must keep
    // it, while the other takes the game time of 5.
    obj.weapon_batteries[0].last_fire_time = obj.weapon_batteries[10].last_fire_time = -1;
    Game_time = 5;
    fly(obj);
    EXPECT_FLOAT_EQ(obj.weapon_batteries[0].last_fire_time, bit == 12 ? -1 : 5) << "bit " << bit;
    EXPECT_FLOAT_EQ(obj.weapon_batteries[10].last_fire_time, bit == 13 ? -1 : 5) << "bit " << bit;
  }
}

TEST_F(ObjectFrame, ControlsAreReadOnlyWhenActiveAndNotInDemoPlayback) {
  object& obj = ship();
  Fakes().controls = {};
  Fakes().controls.forward_thrust = 1;
  fly(obj);
  EXPECT_FLOAT_EQ(obj.phys.thrust.z, 10) << "the reader's record drives the ship";
  EXPECT_EQ(Scripted().polls, 1);
  Controls_active = false;
  fly(obj);
  // The thrust must be written as zero. If the frame merely skipped the ship, the 10 from the
  // frame before would still be pushing it.
  EXPECT_FLOAT_EQ(obj.phys.thrust.z, 0) << "suspended controls are all zero";
  EXPECT_EQ(Scripted().polls, 1);
  // Somebody else's ship, an observer of another player, a demo being played: nothing.
  Controls_active = true;
  DemoState = DS_PLAYING;
  // The number of reads so far is noted, because the earlier frames of this test have already used
  // the controller.
  const int reads = Scripted().reads;
  fly(obj);
  EXPECT_EQ(Scripted().reads, reads);
  EXPECT_EQ(Scripted().polls, 1);
}

TEST_F(ObjectFrame, ThrustFollowsTheAxesScalesAndTheTerrain) {
  object& obj = ship();
  player& p = Players[Player_num];
  // The two scales differ from 1 and from each other, so a swap between movement and rotation
  // would show in the numbers.
  p.movement_scalar = 0.5f;
  p.turn_scalar = 2;
  Fakes().controls = {};
  Fakes().controls.forward_thrust = 1;
  Fakes().controls.sideways_thrust = -0.5f;
  Fakes().controls.vertical_thrust = 0.25f;
  Fakes().controls.pitch_thrust = 0.5f;
  Fakes().controls.heading_thrust = -1;
  Fakes().controls.bank_thrust = 0.25f;
  fly(obj);
  // max_thrust 10 x movement scale 0.5; rotation 2 x turn scale 2.
  EXPECT_FLOAT_EQ(obj.phys.thrust.z, 5);
  EXPECT_FLOAT_EQ(obj.phys.thrust.x, -2.5f);
  EXPECT_FLOAT_EQ(obj.phys.thrust.y, 1.25f);
  // Pitch 0.5, heading -1 and bank 0.25, each times 2 x 2 = 4, give 2, -4 and 1.
  EXPECT_FLOAT_EQ(obj.phys.rot_thrust.x, 2);
  EXPECT_FLOAT_EQ(obj.phys.rot_thrust.y, -4);
  EXPECT_FLOAT_EQ(obj.phys.rot_thrust.z, 1);
  EXPECT_TRUE(p.flags & PLAYER_FLAGS_THRUSTED);

  effects(obj).flags |= EF_SLOWED;
  // The slow scale multiplies the scaled thrust: 5 x 0.5 = 2.5.
  effects(obj).slow_scale = 0.5f;
  fly(obj);
  EXPECT_FLOAT_EQ(obj.phys.thrust.z, 2.5f);
  effects(obj).flags = 0;
  obj.room = MAKE_ROOMNUM(0);  // the thrust reads only whether the room is a cell
  fly(obj);
  EXPECT_FLOAT_EQ(obj.phys.thrust.z, 5 * 1.3f) << "1.3 times the mine thrust on the terrain";
  obj.room = 0;

  // A guided missile in flight takes the rotation; the ship keeps its last.
  object& missile = thing(OBJ_WEAPON, CT_WEAPON, MT_PHYSICS);
  // 0.5 x 3 = 1.5: the missile's own limit is used and the player's turn scale of 2 is not, which
  // would give 3.
  missile.phys.max_rot_thrust = 3;
  p.guided_missile = &missile;
  // The ship's rotation is zeroed first, so that any value written to it would be seen.
  obj.phys.rot_thrust = {};
  fly(obj);
  EXPECT_FLOAT_EQ(missile.phys.rot_thrust.x, 1.5f);
  EXPECT_FLOAT_EQ(obj.phys.rot_thrust.x, 0);
  // The player must not keep a pointer to an object that will be deleted.
  p.guided_missile = nullptr;
}

TEST_F(ObjectFrame, GameModuleMayChangeTheControlsInANetworkGame) {
  object& obj = ship();
  GameModeFlags = 4;
  Netgame.local_role = LR_SERVER;
  // The module gets the controls by pointer and may change them. It is called after they are read
  // and before they become thrust: it zeroes the forward input of 1 and the ship gets no thrust.
  static const game_module_calls module{[](int event, dllinfo* info) {
    if (event != EVT_GAMECONTROLS) return;
    Calls().add("dll controls " + hex(static_cast<uint32_t>(info->subject_handle)));
    static_cast<game_controls*>(info->data)->forward_thrust = 0;
  }};
  GameModuleInstallTestCalls(&module);
  Fakes().controls.forward_thrust = 1;
  fly(obj);
  EXPECT_TRUE(Calls().has("dll controls " + hex(obj.handle)));
  EXPECT_FLOAT_EQ(obj.phys.thrust.z, 0);
}

TEST_F(ObjectFrame, AfterburnerBoostCurve) {
  // Values computed by hand: 1.8 above 4.5 s of fuel, 1.0 up to 4 s, a straight line between.
  struct Case {
    float fuel, boost;
  } cases[] = {{5.0f, 1.8f},  {4.6f, 1.8f}, {4.5f, 1.8f}, {4.25f, 1.4f},
               {4.1f, 1.16f}, {4.0f, 1.0f}, {2.0f, 1.0f}, {0.05f, 1.0f}};
  object& obj = ship();
  player& p = Players[Player_num];
  for (const Case& c : cases) {
    EXPECT_NEAR(AfterburnerBoost(c.fuel), c.boost, 1e-5) << c.fuel;
    game_controls ctl{};
    ctl.afterburn_thrust = 0.5f;
    p.afterburn_time = c.fuel;
    Game_time = 20;
    DoAfterburner(&ctl, &obj);
    // The afterburner works by writing the forward input: 0.5 x 1.6 x 1.8 = 1.44 with a full tank,
    // so the result may go beyond the normal range of 1.
    EXPECT_NEAR(ctl.forward_thrust, 0.5f * 1.6f * c.boost, 1e-5) << c.fuel;
    // Fuel burns by the frame time whatever the strength of the input: half thrust still costs the
    // full 0.1. A tank with 0.05 left stops at 0.
    EXPECT_NEAR(p.afterburn_time, std::fmax(c.fuel - 0.1f, 0.0f), 1e-6) << c.fuel;
    EXPECT_TRUE(p.flags & PLAYER_FLAGS_AFTERBURN_ON);
    EXPECT_TRUE(p.flags & PLAYER_FLAGS_THRUSTED);
    EXPECT_FLOAT_EQ(p.last_afterburner_time, 20);
  }
  // Empty tank: no boost, the flag goes.
  game_controls ctl{};
  ctl.afterburn_thrust = 1;
  p.afterburn_time = 0;
  DoAfterburner(&ctl, &obj);
  EXPECT_FLOAT_EQ(ctl.forward_thrust, 0);
  EXPECT_FALSE(p.flags & PLAYER_FLAGS_AFTERBURN_ON);
}

TEST_F(ObjectFrame, AfterburnerShakesOnlyAtIgnitionFromAFullTank) {
  object& obj = ship();
  Players[Player_num].afterburn_time = AFTERBURN_FUEL_FULL;
  SetShakeMagnitude(0);
  // Only the first of the three frames finds the tank full; the next two start at 4.9 and 4.8 with
  // the afterburner already lit, and must add no shake.
  for (int i = 0; i < 3; i++) {
    game_controls ctl{};
    ctl.afterburn_thrust = 1;
    DoAfterburner(&ctl, &obj);
  }
  EXPECT_FLOAT_EQ(Shake_magnitude, 2) << "0.5 x mass 4, once";
  SetShakeMagnitude(0);
}

TEST_F(ObjectFrame, AfterburnerRechargeTakesTheFullRateFromTheEnergy) {
  // A frame refuels 0.1 s and costs 0.1 energy; the item doubles both. The energy paid doesn't
  // depend on how much fits in the tank.
  struct Case {
    float fuel, energy;
    bool item;
    float fuel_after, energy_after;
  } cases[] = {
      {3.0f, 50.0f, false, 3.1f, 49.9f},  {3.0f, 50.0f, true, 3.2f, 49.8f},
      {4.95f, 50.0f, false, 5.0f, 49.9f},  // the tank tops out, the energy still pays 0.1
      {3.0f, 5.0f, false, 3.0f, 5.0f},     // not above 5 energy: no recharge
      {5.0f, 50.0f, false, 5.0f, 50.0f},   // full
  };
  object& obj = ship();
  player& p = Players[Player_num];
  for (const Case& c : cases) {
    p.afterburn_time = c.fuel;
    p.energy = c.energy;
    p.has_afterburner_item = c.item;
    // The flag is set as if the afterburner had been burning the frame before; a frame without its
    // input must clear it, even when nothing is recharged.
    p.flags = PLAYER_FLAGS_AFTERBURN_ON;
    game_controls ctl{};
    DoAfterburner(&ctl, &obj);
    EXPECT_NEAR(p.afterburn_time, c.fuel_after, 1e-5) << c.fuel << " " << c.energy;
    EXPECT_NEAR(p.energy, c.energy_after, 1e-4) << c.fuel << " " << c.energy;
    EXPECT_FALSE(p.flags & PLAYER_FLAGS_AFTERBURN_ON);
  }
}

TEST_F(ObjectFrame, FlaresCostEnergyAndGoThroughTheServerWhenAsked) {
  object& obj = ship();
  player& p = Players[Player_num];
  // A flare costs 30 energy and its battery then waits one second. The game times below are picked
  // around that second.
  Ships[0].static_wb[20].energy_usage = 30;
  Ships[0].static_wb[20].fire_wait[0] = 1;
  p.ship_index = 0;
  p.energy = 70;
  p.weapon_recharge_scalar = 1;
  Game_time = 10;
  // A reference, so each later check reads the battery's current time and not a copy from the
  // start.
  const float& fired_at = obj.weapon_batteries[20].last_fire_time;
  // Three presses in one frame: the first fires and takes 70 down to 40, the other two find the
  // battery waiting.
  Fakes().controls.fire_flare_down_count = 3;
  fly(obj);
  EXPECT_FLOAT_EQ(fired_at, 10) << "the flare battery fired";
  EXPECT_FLOAT_EQ(p.energy, 40) << "only the first press finds the battery ready";
  EXPECT_TRUE(lines("hud").empty());

  Game_time = 10.5f;
  Fakes().controls.fire_flare_down_count = 1;
  fly(obj);
  EXPECT_FLOAT_EQ(fired_at, 10);
  EXPECT_FLOAT_EQ(p.energy, 40) << "a battery that is not ready costs nothing";

  // Two seconds after the shot the battery is ready again, so only the missing energy, 20 against
  // 30, stops the flare. That case is the one that tells the player.
  Game_time = 12;
  p.energy = 20;
  fly(obj);
  EXPECT_FLOAT_EQ(fired_at, 10);
  EXPECT_EQ(lines("hud").size(), 1u) << "a flare costs more than is left";

  Calls().lines.clear();
  p.energy = 100;
  GameModeFlags = 4;
  Netgame.local_role = LR_CLIENT;
  Netgame.flags = 0x2000;
  fly(obj);
  // The client asks for the shot instead of making it, yet does the bookkeeping at once: the
  // energy goes from 100 to 70 and the battery's wait starts.
  EXPECT_EQ(lines("mp fire"), std::vector<std::string>{"mp fire request 20 mask 0 value 10"});
  EXPECT_FLOAT_EQ(fired_at, 12) << "the request counts as a firing: the battery waits again";
  EXPECT_EQ(obj.weapon_batteries[20].cur_firing_mask, 0) << "one mask: the next is the first again";
  EXPECT_FLOAT_EQ(p.last_fire_time, 12);
  EXPECT_FLOAT_EQ(p.energy, 70);
}

TEST_F(ObjectFrame, RearViewTogglesOnPressAndIsMomentaryWhenHeld) {
  object& obj = ship();
  player& p = Players[Player_num];
  // Runs one frame with the given press count and key state, then moves the clock by 0.05 s and
  // answers whether the rear view is on. The key's hold time is therefore counted in calls.
  auto frame = [&](int presses, bool held) {
    Fakes().controls = {};
    Fakes().controls.rearview_down_count = presses;
    Fakes().controls.rearview_down_state = held;
    fly(obj);
    Game_time += 0.05f;
    return bool(p.flags & PLAYER_FLAGS_REARVIEW);
  };
  Game_time = 1;
  EXPECT_TRUE(frame(1, false)) << "a tap turns it on";
  // Releasing after a tap changes nothing; only the release of a long hold does, as the last line
  // shows. The difference is whether the key was seen held for long enough.
  EXPECT_TRUE(frame(0, false));
  EXPECT_FALSE(frame(1, false)) << "a second tap turns it off";
  EXPECT_TRUE(frame(1, true));
  EXPECT_TRUE(frame(0, true)) << "0.05 s held: still short";
  EXPECT_TRUE(frame(0, true)) << "0.1 s held: now long";
  EXPECT_FALSE(frame(0, false)) << "releasing a long hold turns it off";
}

// ---- Room effects ----

TEST_F(ObjectFrame, EnergyRoomRefuelsWithSoundAndNoise) {
  object& obj = ship();
  player& p = Players[Player_num];
  Room_table[0].flags |= RF_ENERGY_CENTER;
  // The sound's range is set to 120 because the noise that robots hear must reach exactly as far,
  // which the two listeners placed below measure.
  Sounds[1].max_distance = 120;
  struct Case {
    float energy, after;
    bool heard;
  } cases[] = {{50, 52.5f, true}, {99, 100, true}, {100, 100, false}};
  // Robots beside the ship hear the refuelling as far as its sound carries.
  const ks_test::NoiseBracket ears = ks_test::BracketNoise(&obj, 120);
  for (const Case& c : cases) {
    p.energy = c.energy;
    Calls().lines.clear();
    // Awareness stays raised once a robot has heard something, so it is zeroed before each case;
    // otherwise the last case could not show silence.
    for (int n : {ears.low, ears.high}) Objects[n].ai->awareness = 0;
    PlayerDoRoomEffects(&obj);
    EXPECT_FLOAT_EQ(p.energy, c.after);
    std::vector<std::string> want;
    if (c.heard) want = {"sound 1 slot " + slot_of(&obj)};
    EXPECT_EQ(lines("sound"), want) << c.energy;
    EXPECT_EQ(ears.Exactly(), c.heard) << c.energy;
    EXPECT_EQ(ears.Silent(), !c.heard) << c.energy;
  }
}

TEST_F(ObjectFrame, GoalRoomMessageClearsTheMarkThroughConnectedRooms) {
  object& obj = ship();
  // Both rooms carry the mark but the ship is only in room 0. One message must clear both, or the
  // player would get it again on flying through the portal.
  Room_table[0].flags |= RF_SECRET;
  Room_table[1].flags |= RF_SECRET;
  PlayerDoRoomEffects(&obj);
  EXPECT_EQ(lines("hud").size(), 1u);
  EXPECT_FALSE(Room_table[0].flags & RF_SECRET);
  EXPECT_FALSE(Room_table[1].flags & RF_SECRET) << "the room beyond the portal has it too";
  Calls().lines.clear();
  PlayerDoRoomEffects(&obj);
  EXPECT_TRUE(lines("hud").empty()) << "once only";
}

TEST_F(ObjectFrame, DamagingRoomSetsTheShipBurningAndWaypointRoomsAreReported) {
  // The burning sound loops, so that its handle is kept.
  Sounds[29].flags |= SPF_LOOPED;
  object& obj = ship();
  Room_table[0].damage = 7;
  Room_table[0].flags |= RF_AUTO_WAYPOINT;
  Players[obj.id].auto_waypoint_room = -1;
  Game_time = 30;
  // The last damage was 20 s ago, so the step sets it to 0 and the burn hurts at the next effects
  // step instead of a second later.
  effects(obj).burn_last_damage_time = 10;
  PlayerDoRoomEffects(&obj);
  object_effects& fx = effects(obj);
  EXPECT_TRUE(fx.flags & EF_BURNING);
  EXPECT_FLOAT_EQ(fx.burn_time, 1);
  EXPECT_FLOAT_EQ(fx.burn_damage, 7);
  EXPECT_EQ(fx.burn_last_damage_time, 0) << "more than a second ago: the next frame hurts";
  EXPECT_EQ(fx.burn_attacker, OBJECT_HANDLE_NONE);
  EXPECT_GT(last_sound_handle, 0);
  // The effect must store the handle of the sound it just started, since that handle is what stops
  // the loop when the fire ends.
  EXPECT_EQ(fx.burn_sound, last_sound_handle);
  EXPECT_TRUE(Calls().has("sound 29 slot " + slot_of(&obj)));
  EXPECT_EQ(Players[obj.id].auto_waypoint_room, obj.room) << "the waypoint room becomes the player's auto-waypoint";
  Calls().lines.clear();
  // A value other than the 1 s a new fire gets, so a restart would show. The silence checked below
  // also shows that no second loop was started over the first.
  fx.burn_time = 0.5f;
  PlayerDoRoomEffects(&obj);
  EXPECT_FLOAT_EQ(fx.burn_time, 0.5f) << "already burning: left alone";
  EXPECT_TRUE(lines("sound").empty());
}

// ---- The whole pass ----

TEST_F(ObjectFrame, PassRunsObjectsThenLinkedFramesEffectsAndRemovesTheDead) {
  // a is linked to nothing: its linked frame marks it dead. b drifts along x.
  object& a = thing(OBJ_CAMERA, CT_AI, MT_OBJ_LINKED);
  object& b = thing(OBJ_CAMERA, CT_NONE, MT_PHYSICS);
  b.phys.velocity = {10, 0, 0};
  object& gone = thing(OBJ_CAMERA, CT_AI, MT_NONE);
  gone.flags |= OF_DEAD;
  // Both objects are removed during the pass, so their slot numbers are taken while they are still
  // alive.
  const int gone_slot = OBJNUM(&gone), a_slot = OBJNUM(&a);
  // Each frame event notes whether a's AI frame has run, b has moved yet and a's linked frame has
  // run.
  static std::vector<std::string>* seen;
  std::vector<std::string> notes;
  seen = &notes;
  static object *pa, *pb;
  pa = &a;
  pb = &b;
  static const ks_test::script_event_calls script{
      [](object* obj, int event, ScriptEventInfo*) {
        if (event == SEV_AI_FRAME) Calls().add("ai frame slot " + slot_of(obj));
        if (event != SEV_FRAME) return 1;
        seen->push_back("event slot " + slot_of(obj) + " ai " +
                        std::to_string(Calls().has("ai frame slot " + slot_of(pa))) + " b moved " +
                        std::to_string(pb->pos.x > 5) + " a dead " + std::to_string((pa->flags & OF_DEAD) != 0));
        return 1;
      },
      nullptr, nullptr, nullptr};
  // The recorder now uses this test's table. The two objects whose events matter are registered
  // again after the change.
  ks_test::InstallScriptRecorder(&script);
  ks_test::RecordScriptsOf(&a);
  ks_test::RecordScriptsOf(&b);
  Calls().lines.clear();
  ObjDoFrameAll();
  const std::string sa = slot_of(&a), sb = slot_of(&b);
  // a's AI frame and frame event, b's move and frame event, then the linked frames.
  EXPECT_EQ(notes, (std::vector<std::string>{"event slot " + sa + " ai 1 b moved 0 a dead 0",
                                             "event slot " + sb + " ai 1 b moved 1 a dead 0"}));
  EXPECT_EQ(lines("ai frame"), std::vector<std::string>{"ai frame slot " + sa});
  EXPECT_EQ(Objects[a_slot].type, OBJ_NONE) << "the linked frame ran after the events and the dead link went";
  EXPECT_EQ(Objects[gone_slot].type, OBJ_NONE) << "the dead object was removed at the end";
  // The count is of the objects found linked in this pass, and it stays at 1 although the object
  // itself has gone.
  EXPECT_EQ(Num_linked_objects, 1);
}

TEST_F(ObjectFrame, FrameEventCarriesTheTimesAndRenderedIsCleared) {
  object& obj = thing(OBJ_CAMERA, CT_NONE, MT_NONE);
  obj.flags |= OF_RENDERED;
  Game_time = 3.5f;
  // Static, because the callback is a plain function pointer and can't capture a local.
  static float seen[2];
  static const ks_test::script_event_calls script{[](object*, int event, ScriptEventInfo* info) {
                                                    if (event == SEV_FRAME) {
                                                      seen[0] = info->frame.frame_time;
                                                      seen[1] = info->frame.game_time;
                                                    }
                                                    return 1;
                                                  },
                                                  nullptr, nullptr, nullptr};
  ks_test::InstallScriptRecorder(&script);
  ks_test::RecordScriptsOf(&obj);
  ObjDoFrame(&obj);
  EXPECT_FLOAT_EQ(seen[0], 0.1f);
  EXPECT_FLOAT_EQ(seen[1], 3.5f);
  EXPECT_FALSE(obj.flags & OF_RENDERED);
}

TEST_F(ObjectFrame, PositionHistoryIsSampledEverySixtiethOfASecond) {
  int k = kind(OBJ_ROBOT, "Walker");
  vector pos = {5, 5, 5};
  object& obj = Objects[ObjCreate(OBJ_ROBOT, uint16_t(k), 0, &pos)];
  obj.control_type = CT_NONE;
  obj.movement_type = MT_PHYSICS;
  // The slot's entry gives the object's record in the history pool; a negative value would mean
  // that it has none.
  int rec = Obj_pos_history[OBJNUM(&obj)];
  ASSERT_GE(rec, 0);
  obj.phys.velocity = {10, 0, 0};  // 0.1 along x each frame
  // Frames of 0.01 s are shorter than the sampling interval of about 0.0167 s, so some frames must
  // pass without a sample: 1.01 is too early after 1.0, but 1.02 is due. The last step sets the
  // clock back to 0.5, which must sample at once instead of waiting for the old time to come
  // round.
  Frametime = 0.01f;
  // Game times of the frames; a sample is due from 1/60 s after the last one.
  struct Step {
    float time;
    bool sampled;
  } steps[] = {{1.0f, true}, {1.01f, false}, {1.02f, true}, {1.03f, false}, {1.04f, true}, {0.5f, true}};
  int latest = Pos_history_latest;
  for (const Step& s : steps) {
    Game_time = s.time;
    ObjDoFrameAll();
    if (s.sampled) {
      // The three samples form a ring that is filled backwards: adding 2 modulo 3 steps from 0 to
      // 2, to 1 and to 0 again.
      latest = (latest + 2) % 3;
      EXPECT_EQ(Pos_history_latest, latest) << s.time;
      EXPECT_FLOAT_EQ(Pos_history_times[latest], s.time);
      EXPECT_FLOAT_EQ(Pos_history_pool[rec].pos[latest].x, obj.pos.x) << "the position after this frame's move";
    } else {
      EXPECT_EQ(Pos_history_latest, latest) << s.time;
    }
  }
}

TEST_F(ObjectFrame, RenderedWalkerOnTheTerrainMarksItsCellUnlessDedicated) {
  // Each level's table is square, 32 entries a side at level 0 and twice as many at each level
  // after it. All start at 1.5, so an entry changed by a mark stands out and its restoring can be
  // checked.
  std::vector<float> tables[TERRAIN_DELTA_LEVELS];
  for (int k = 0; k < TERRAIN_DELTA_LEVELS; k++) {
    int side = 32 << k;
    tables[k].assign(side * side, 1.5f);
    Terrain_delta_tables[k] = tables[k].data();
  }
  Terrain_detail_mark_count = 0;
  vector pos = {40, 0, 40};
  int n = ObjCreate(OBJ_CAMERA, 0, MAKE_ROOMNUM(2 * 256 + 2), &pos);
  ASSERT_GE(n, 0);
  object& obj = Objects[n];
  obj.movement_type = MT_WALKING;
  for (bool dedicated : {true, false}) {
    Dedicated_server = dedicated;
    // The frame clears this flag at its end, so it is set again for each pass. The frame after the
    // loop leaves it cleared, and must add no mark.
    obj.flags |= OF_RENDERED;
    ObjDoFrame(&obj);
    EXPECT_EQ(Terrain_detail_mark_count, dedicated ? 0 : 1);
  }
  Dedicated_server = false;
  ObjDoFrame(&obj);
  EXPECT_EQ(Terrain_detail_mark_count, 1) << "not rendered since the last frame: no mark";
  EXPECT_EQ(Terrain_detail_marks[0].cell, 2 * 256 + 2);
  EXPECT_FLOAT_EQ(tables[0][0], TERRAIN_DELTA_SOME_HOLES);
  // A mark overwrites entries of the tables, so the old values have to come back when the marks
  // are undone.
  RestoreTerrainLODTables();
  EXPECT_FLOAT_EQ(tables[0][0], 1.5f);
  ObjDelete(n);
  // The global pointers refer to vectors local to this test and must be cleared before those are
  // destroyed.
  for (float*& t : Terrain_delta_tables) t = nullptr;
}

}  // namespace
