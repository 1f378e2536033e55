// The multisafe state changes: the replication decision, the demo-playback gate, each object id's
// effect, stop rule and replication for valid and bad handles, the room and portal change bits,
// and the guards against bad numbers, parent cycles and bad lists.
#include <functional>

#include "multiplayer/tests/multisafe_fixture.h"
#include "objects/viewer_shake.h"
#include "tests/support/output_capture.h"

namespace {

using ks_test::FilledRecord;
using ks_test::InvalidObjectLines;
using ks_test::MultisafeTest;
using ks_test::OutputCapture;
using ks_test::SentCalls;

// A record for a room change: every byte 0xCC but the inputs a room id reads.
msafe_struct RoomRecord(int room) {
  // Whatever a test leaves unset stays 0xCC filler, so a call that reads an input it should not
  // need works on visibly wrong numbers. A 16-bit field, for example, reads as 0xCCCC, which is
  // -13108 when signed.
  msafe_struct ms = FilledRecord();
  ms.room = room;
  ms.state = 1;
  // Zero asks for a portal change on the named side alone; the filler would be nonzero, and the
  // portal test sets 1 here to ask for both sides.
  ms.flags = 0;
  return ms;
}

// Runs the same shields call once per mode, role and demo state. The change itself is expected in
// every row; just the passing on differs. A server passes on with or without a demo, single player
// needs a recording, and a client stays silent even while it records.
TEST_F(MultisafeTest, ReplicationGoesToDemoAndServerOnly) {
  struct Case {
    const char* name;
    int mode;
    uint8_t role;
    int demo;
    bool sent;
  };
  const Case cases[] = {
      {"single player", 1, LR_CLIENT, DS_NONE, false},
      {"single player recording a demo", 1, LR_CLIENT, DS_RECORDING, true},
      {"server", 4, LR_SERVER, DS_NONE, true},
      {"dedicated server", 0x24, LR_SERVER, DS_NONE, true},
      {"server recording", 4, LR_SERVER, DS_RECORDING, true},
      {"client", 4, LR_CLIENT, DS_NONE, false},
      {"client recording", 4, LR_CLIENT, DS_RECORDING, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameModeFlags = c.mode;
    Netgame.local_role = c.role;
    DemoState = c.demo;
    // The sent list outlives a row, so it is emptied before the calls whose number is checked.
    SentCalls().clear();
    msafe_struct ms = FilledRecord();
    ms.subject_handle = thing().handle;
    ms.shields = 12;
    msafe_CallFunction(MSID_OBJ_SHIELDS, &ms);
    EXPECT_EQ(thing().shields, 12) << "the change happens everywhere";
    // An ASSERT, since the lines below index the first sent call and would read past the end of an
    // empty list.
    ASSERT_EQ(SentCalls().size(), c.sent ? 1u : 0u);
    if (c.sent) {
      EXPECT_EQ(SentCalls()[0].id, MSID_OBJ_SHIELDS);
      EXPECT_EQ(SentCalls()[0].record.shields, 12);
    }
    // A stopped call is never passed on; an id nobody handles is.
    SentCalls().clear();
    // Three calls follow. The one with the stale handle is a stop, while ids 22 and 255 go
    // through, so a sending row counts 2 and the others 0.
    ms.subject_handle = stale_handle();
    msafe_CallFunction(MSID_OBJ_SHIELDS, &ms);
    msafe_CallFunction(22, &ms);
    msafe_CallFunction(255, &ms);
    EXPECT_EQ(SentCalls().size(), c.sent ? 2u : 0u);
  }
}

// Two entry points are compared while a demo plays. msafe_CallFunction must do nothing then, and
// MsafeCallReplayed must perform the change without passing it on.
TEST_F(MultisafeTest, DemoPlaybackIgnoresScriptCallsButPerformsReplayedOnes) {
  DemoState = DS_PLAYING;
  msafe_struct ms = RoomRecord(0);
  ms.wind = {1, 2, 3};
  msafe_CallFunction(MSID_ROOM_WIND, &ms);
  EXPECT_EQ(Room_table[0].wind.x, 0) << "a script's call during playback";
  EXPECT_EQ(Room_table[0].changed, 0);
  MsafeCallReplayed(MSID_ROOM_WIND, &ms);
  EXPECT_EQ(Room_table[0].wind.y, 2) << "the recorded call";
  EXPECT_EQ(Room_table[0].changed, RCF_WIND);
  // New numbers make a leak visible: if the replayed call left its permission switched on, this
  // script call would turn wind.x from 1 into 9.
  ms.wind = {9, 9, 9};
  msafe_CallFunction(MSID_ROOM_WIND, &ms);
  EXPECT_EQ(Room_table[0].wind.x, 1) << "the replay flag is down again";
  EXPECT_TRUE(SentCalls().empty());
  // Both entry points must simply return when given a null record; the test passes by getting past
  // these two lines.
  msafe_CallFunction(MSID_ROOM_WIND, nullptr);
  MsafeCallReplayed(MSID_ROOM_WIND, nullptr);
}

// Each row names a call, the inputs it reads, the room flags it must set and the exact change bits
// it must leave. The loop runs a row with the switch on, then off where that applies, then against
// rooms that must be refused.
TEST_F(MultisafeTest, RoomChangesSetTheirFlagsAndChangeBits) {
  struct Case {
    const char* name;
    uint8_t id;
    // Runs after RoomRecord has set room, state and flags, so a row adds just the inputs of its
    // own call.
    std::function<void(msafe_struct&)> fill;
    // Zero means that no flag is expected; the masked comparison then holds trivially, and the
    // change bits carry the check.
    uint32_t room_flags;  // set in room 0 afterwards
    uint8_t changed;      // room 0's change bits afterwards
  };
  const Case cases[] = {
      {"wind", MSID_ROOM_WIND,
       [](msafe_struct& m) {
         m.wind = {1, 0, 0};
       },
       0, RCF_WIND},
      {"fog", MSID_ROOM_FOG,
       [](msafe_struct& m) {
         m.red = 0.5f;
         m.green = m.blue = 0.25f;
         m.fog_depth = 50;
       },
       RF_FOG, RCF_FOG},
      {"pulse", MSID_ROOM_LIGHT_PULSE,
       [](msafe_struct& m) {
         m.pulse_time = 20;
         m.pulse_offset = 5;
       },
       0, RCF_PROPERTIES},
      {"fog on", MSID_ROOM_FOG_ON, [](msafe_struct&) {}, RF_FOG, RCF_FOG},
      {"damage", MSID_ROOM_DAMAGE,
       [](msafe_struct& m) {
         m.amount = 3;
         // 0x104 is wider than a byte on purpose. Stored in the damage type it keeps 0x04 and
         // loses the 0x100, which is the 4 expected after the loop.
         m.index = 0x104;
       },
       0, RCF_DAMAGE},
      {"flicker", MSID_ROOM_LIGHT_FLICKER, [](msafe_struct&) {}, RF_SWITCH_B, RCF_PROPERTIES},
      {"strobe", MSID_ROOM_LIGHT_STROBE, [](msafe_struct&) {}, RF_SWITCH_A, RCF_PROPERTIES},
      {"flag 0x1", MSID_ROOM_FLAG_0X1, [](msafe_struct&) {}, RF_ENERGY_CENTER, 0},
      {"portal render", MSID_ROOM_PORTAL_RENDER, [](msafe_struct& m) { m.portal = 0; }, 0, RCF_PORTAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Recording makes passed-on calls appear in the sent list without a network game.
    DemoState = DS_RECORDING;
    // The change bits are compared exactly, so a bit left by the row before, such as RCF_WIND,
    // would fail the next one.
    for (room& r : Room_table) r.changed = 0;
    // Clears each flag that some row expects. Without this the "fog on" row would pass on the
    // RF_FOG left behind by the "fog" row.
    Room_table[0].flags &= ~(RF_FOG | RF_SWITCH_A | RF_SWITCH_B | RF_ENERGY_CENTER);
    SentCalls().clear();
    msafe_struct ms = RoomRecord(0);
    c.fill(ms);
    msafe_CallFunction(c.id, &ms);
    EXPECT_EQ(Room_table[0].flags & c.room_flags, c.room_flags);
    EXPECT_EQ(Room_table[0].changed, c.changed);
    EXPECT_EQ(SentCalls().size(), 1u);
    // Off clears a switched flag again.
    if (c.room_flags && c.id != MSID_ROOM_FOG) {
      // Reached just by rows whose flag follows the state input. The "fog" row is left out because
      // it sends fog values rather than a switch; "fog on" covers switching RF_FOG off.
      ms.state = 0;
      msafe_CallFunction(c.id, &ms);
      EXPECT_EQ(Room_table[0].flags & c.room_flags, 0u);
    }
    // An invalid room is a stop: nothing changes and nothing is passed on.
    for (int bad : {-1, 3, MAX_ROOMS, MAKE_ROOMNUM(1)}) {
      SCOPED_TRACE(bad);
      SentCalls().clear();
      // The bad numbers cover different mistakes: a negative one, one past the table, a terrain
      // cell instead of a room, and 3, which is below MAX_ROOMS but must be refused too. A plain
      // range check is therefore not enough.
      msafe_struct b = RoomRecord(bad);
      c.fill(b);
      msafe_CallFunction(c.id, &b);
      EXPECT_TRUE(SentCalls().empty());
    }
  }
  // These three values were set by earlier rows and are read after the whole loop, so they also
  // show that neither the later rows nor the calls with bad rooms overwrote them in room 0.
  EXPECT_EQ(Room_table[0].damage_type, 4) << "the low byte of the index";
  EXPECT_EQ(Room_table[0].fog_depth, 50);
  EXPECT_EQ(Room_table[0].pulse_offset, 5);
}

TEST_F(MultisafeTest, PortalChangesReachTheOtherSideWhenAsked) {
  // The two sides of one opening: portal 0 of room 0 leads to portal 0 of room 1. Each side has
  // its own flags, and each room its own change bits.
  portal& a = Room_table[0].portals[0];
  portal& b = Room_table[1].portals[0];
  // One side only.
  msafe_struct ms = RoomRecord(0);
  // The portal number must be given, because the filler would read as a negative number and the
  // call would be refused.
  ms.portal = 0;
  msafe_CallFunction(MSID_ROOM_PORTAL_RENDER, &ms);
  EXPECT_TRUE(a.flags & PF_FACE_DRAWN);
  EXPECT_TRUE(a.flags & PF_CHANGED);
  EXPECT_FALSE(b.flags & PF_FACE_DRAWN);
  // The far room must not be marked as changed when its side was not asked for.
  EXPECT_EQ(Room_table[1].changed, 0);
  // Both sides.
  ms.flags = 1;
  ms.state = 1;
  msafe_CallFunction(MSID_ROOM_PORTAL_RENDER, &ms);
  EXPECT_TRUE(b.flags & PF_FACE_DRAWN);
  EXPECT_TRUE(b.flags & PF_CHANGED);
  EXPECT_EQ(Room_table[1].changed, RCF_PORTAL);

  // Blocking: only a blockable portal, always both sides.
  DemoState = DS_RECORDING;
  // Both sides start from zero so that the flags can be compared exactly below. It also takes
  // PF_BLOCKABLE away, which makes the first block call a refusal.
  a.flags = b.flags = 0;
  ms = RoomRecord(0);
  ms.portal = 0;
  msafe_CallFunction(MSID_ROOM_PORTAL_BLOCK, &ms);
  // A refusal leaves no trace at all, not even PF_CHANGED.
  EXPECT_EQ(a.flags, 0);
  EXPECT_TRUE(SentCalls().empty()) << "a portal that cannot be blocked is a stop";
  a.flags = PF_BLOCKABLE;
  msafe_CallFunction(MSID_ROOM_PORTAL_BLOCK, &ms);
  EXPECT_EQ(a.flags, PF_BLOCKABLE | PF_BLOCKED | PF_CHANGED);
  // The far side is blocked although flags is 0 in the record and although it lacks PF_BLOCKABLE
  // itself. Just the named side has to be blockable, and the far side does not gain that flag.
  EXPECT_EQ(b.flags, PF_BLOCKED | PF_CHANGED);
  EXPECT_EQ(SentCalls().size(), 1u);
  ms.state = 0;
  msafe_CallFunction(MSID_ROOM_PORTAL_BLOCK, &ms);
  // Unblocking takes away PF_BLOCKED alone; PF_CHANGED stays so that the new state still counts as
  // a change.
  EXPECT_EQ(a.flags, PF_BLOCKABLE | PF_CHANGED);
  EXPECT_EQ(b.flags, PF_CHANGED);

  // Bad portal numbers.
  SentCalls().clear();
  for (int bad : {-1, 1, 0x7fff}) {
    // Portal a is still blockable here, so the block call is refused for its number and not for
    // its flags. Number 1 is just past the last portal of room 0, and 0x7fff is the largest value
    // the 16-bit field holds.
    ms.portal = static_cast<int16_t>(bad);
    msafe_CallFunction(MSID_ROOM_PORTAL_BLOCK, &ms);
    msafe_CallFunction(MSID_ROOM_PORTAL_RENDER, &ms);
    msafe_CallFunction(MSID_ROOM_BREAK_PORTAL_GLASS, &ms);
  }
  EXPECT_TRUE(SentCalls().empty());
}

TEST_F(MultisafeTest, FaceTexturesAndPowerupsCheckTheirNumbers) {
  DemoState = DS_RECORDING;
  // Bad faces and textures: stops.
  const std::pair<int, int> bad[] = {{-1, 0}, {6, 0}, {0, -1}, {0, 3100}, {0, 5}};
  // Each pair varies one number and leaves the other at 0, so face and texture checks are
  // exercised apart. Texture 5 is small but must be refused as well, which a check against the
  // upper bound would miss.
  for (auto [face, texture] : bad) {
    msafe_struct ms = RoomRecord(0);
    ms.face = static_cast<int16_t>(face);
    ms.index = texture;
    msafe_CallFunction(MSID_ROOM_FACE_TEXTURE, &ms);
  }
  EXPECT_TRUE(SentCalls().empty());

  // Powerups of a room go, the invisible kind stays; passed on even for a bad room.
  const int powerup_kind = AllocObjectInfo(OBJ_POWERUP, false, false, false);
  const int invisible_kind = AllocObjectInfo(OBJ_POWERUP, false, false, false);
  // A failed allocation gives a negative number, which would index outside Object_info in the
  // lines below.
  ASSERT_GE(invisible_kind, 0);
  std::snprintf(Object_info[powerup_kind].name, sizeof Object_info[powerup_kind].name, "Shield");
  // The two kinds are allocated with the same arguments, so the name is what marks the kind that
  // must stay.
  std::snprintf(Object_info[invisible_kind].name, sizeof Object_info[invisible_kind].name, "InvisiblePowerup");
  const vector p{4, 4, 4};
  const vector q{30, 4, 4};
  const int in_room = ObjCreate(OBJ_POWERUP, static_cast<uint16_t>(powerup_kind), 0, &p);
  const int invisible = ObjCreate(OBJ_POWERUP, static_cast<uint16_t>(invisible_kind), 0, &p);
  const int elsewhere = ObjCreate(OBJ_POWERUP, static_cast<uint16_t>(powerup_kind), 1, &q);
  ASSERT_GE(elsewhere, 0);
  msafe_struct ms = RoomRecord(0);
  msafe_CallFunction(MSID_ROOM_REMOVE_POWERUPS, &ms);
  EXPECT_EQ(Objects[in_room].flags & (OF_DEAD | OF_MP_REMOVE), OF_DEAD | OF_MP_REMOVE);
  EXPECT_FALSE(Objects[invisible].flags & OF_DEAD);
  EXPECT_FALSE(Objects[elsewhere].flags & OF_DEAD);
  // This object is in room 0 too, but it is clutter and not a powerup.
  EXPECT_FALSE(thing().flags & OF_DEAD);
  ms = RoomRecord(-5);
  msafe_CallFunction(MSID_ROOM_REMOVE_POWERUPS, &ms);
  // One call for room 0 and one for room -5. Unlike the other room changes, this one is passed on
  // even when the room is bad.
  EXPECT_EQ(SentCalls().size(), 2u);
}

// One row of the object table. The loop in the next test performs it once on a living object and
// once for each bad handle, comparing the effect, the number of passed-on calls and the number of
// logged warnings.
struct SetCase {
  const char* name;
  uint8_t id;
  // Picks the target: the player's ship when true, the clutter object otherwise. Some ids appear
  // with both, because they act on the player's data or do nothing for a non-player.
  bool on_ship;
  // Runs before the subject handle is written, so a row cannot replace the handle under test. It
  // is called again for each bad handle.
  std::function<void(msafe_struct&)> fill;
  std::function<void(const object&)> check;  // the effect on the valid object
  bool sent_valid;                           // passed on after a valid call
  bool sent_invalid;                         // passed on after a call with a bad handle
  bool validates;                            // logs the invalid-object warning
};

TEST_F(MultisafeTest, ObjectChangesOverValidAndBadHandles) {
  // A local copy, so that the row for a weapon not in use can capture the number by value.
  const int w = weapon;
  thing().flags |= OF_DESTROYABLE;
  const std::vector<SetCase> cases = {
      {"shields", MSID_OBJ_SHIELDS, false, [](msafe_struct& m) { m.shields = 33; },
       [](const object& o) {
         EXPECT_EQ(o.shields, 33);
         EXPECT_FALSE(o.flags & OF_IGNORE_DAMAGE);
       },
       true, false, true},
      {"energy", MSID_OBJ_ENERGY, true, [](msafe_struct& m) { m.energy = 150; },
       [](const object&) { EXPECT_EQ(Players[0].energy, 150); }, true, false, true},
      {"energy of a non-player", MSID_OBJ_ENERGY, false, [](msafe_struct& m) { m.energy = 150; },
       [](const object&) { EXPECT_EQ(Players[0].energy, 0); }, false, false, true},
      {"movement scale", MSID_OBJ_MOVEMENT_SCALE, true, [](msafe_struct& m) { m.scalar = 2; },
       [](const object&) { EXPECT_EQ(Players[0].movement_scalar, 2); }, true, false, true},
      {"recharge scale", MSID_OBJ_RECHARGE_SCALE, true, [](msafe_struct& m) { m.scalar = 3; },
       [](const object&) { EXPECT_EQ(Players[0].weapon_recharge_scalar, 3); }, true, false, true},
      {"weapon speed scale", MSID_OBJ_WEAPON_SPEED_SCALE, true, [](msafe_struct& m) { m.scalar = 4; },
       [](const object&) { EXPECT_EQ(Players[0].weapon_speed_scalar, 4); }, true, false, true},
      {"damage scale", MSID_OBJ_DAMAGE_SCALE, true, [](msafe_struct& m) { m.scalar = 5; },
       [](const object&) { EXPECT_EQ(Players[0].damage_scalar, 5); }, true, false, true},
      {"armour scale", MSID_OBJ_ARMOR_SCALE, true, [](msafe_struct& m) { m.scalar = 6; },
       [](const object&) { EXPECT_EQ(Players[0].armor_scalar, 6); }, true, false, true},
      {"type", MSID_OBJ_TYPE, false, [](msafe_struct& m) { m.type = 0x100 | OBJ_CAMERA; },
       [](const object& o) { EXPECT_EQ(o.type, OBJ_CAMERA); }, true, false, false},
      {"type that names nothing", MSID_OBJ_TYPE, false, [](msafe_struct& m) { m.type = 13; },
       [](const object& o) { EXPECT_EQ(o.type, OBJ_CLUTTER); }, false, false, false},
      {"kind that names nothing", MSID_OBJ_KIND, false, [](msafe_struct& m) { m.id = 900; },
       [](const object& o) { EXPECT_NE(o.id, 900); }, false, false, false},
      {"give weapon to the local player", MSID_OBJ_GIVE_WEAPON, true,
       [](msafe_struct& m) {
         // Slot 12 becomes bit 1u << 12, which is 0x1000. Slot 40, two rows down, has no bit in a
         // 32-bit mask, so the mask must stay 0 there.
         m.index = 12;
         m.ammo = 3.7f;
       },
       [](const object&) { EXPECT_TRUE(Players[0].weapon_flags & (1u << 12)); }, false, false, true},
      {"give weapon with an ammunition count past any int", MSID_OBJ_GIVE_WEAPON, true,
       [](msafe_struct& m) {
         m.index = 12;
         // A valid float, but far outside the range of int, and C++ leaves such a conversion
         // undefined. The count has to be limited before it is converted, and the weapon must
         // still be given.
         m.ammo = -2.97e38f;
       },
       [](const object&) { EXPECT_TRUE(Players[0].weapon_flags & (1u << 12)); }, false, false, true},
      {"give a weapon slot out of range", MSID_OBJ_GIVE_WEAPON, true, [](msafe_struct& m) { m.index = 40; },
       [](const object&) { EXPECT_EQ(Players[0].weapon_flags, 0u); }, false, false, true},
      {"remove with sound", MSID_OBJ_REMOVE, false, [](msafe_struct& m) { m.play_sound = 1; },
       [](const object& o) {
         // The mask holds both removal flags to show that exactly one is set: OF_MP_REMOVE_2 with
         // a sound, OF_MP_REMOVE without.
         EXPECT_EQ(o.flags & (OF_DEAD | OF_MP_REMOVE | OF_MP_REMOVE_2), OF_DEAD | OF_MP_REMOVE_2);
       },
       false, false, true},
      {"remove silently", MSID_OBJ_REMOVE, false, [](msafe_struct& m) { m.play_sound = 0; },
       [](const object& o) { EXPECT_EQ(o.flags & (OF_DEAD | OF_MP_REMOVE | OF_MP_REMOVE_2), OF_DEAD | OF_MP_REMOVE); },
       false, false, true},
      {"flags", MSID_OBJ_FLAGS, false, [](msafe_struct& m) { m.flags = OF_DESTROYABLE | OF_BIG_OBJECT; },
       [](const object& o) { EXPECT_EQ(o.flags, OF_DESTROYABLE | OF_BIG_OBJECT); }, true, false, false},
      {"control type", MSID_OBJ_CONTROL_TYPE, false, [](msafe_struct& m) { m.control_type = CT_NONE; },
       [](const object& o) { EXPECT_EQ(o.control_type, CT_NONE); }, true, false, false},
      {"movement type", MSID_OBJ_MOVEMENT_TYPE, false, [](msafe_struct& m) { m.movement_type = MT_PHYSICS; },
       [](const object& o) { EXPECT_EQ(o.movement_type, MT_PHYSICS); }, true, false, false},
      {"creation time", MSID_OBJ_CREATION_TIME, false, [](msafe_struct& m) { m.creation_time = 4.5f; },
       [](const object& o) { EXPECT_EQ(o.creation_time, 4.5f); }, true, false, false},
      {"physics flags", MSID_OBJ_PHYSICS_FLAGS, false, [](msafe_struct& m) { m.physics_flags = 0x99; },
       [](const object& o) { EXPECT_EQ(o.phys.phys_flags, 0x99u); }, true, false, false},
      {"rotational drag", MSID_OBJ_ROT_DRAG, false, [](msafe_struct& m) { m.rot_drag = 0.5f; },
       [](const object& o) { EXPECT_EQ(o.phys.rot_drag, 0.5f); }, false, false, false},
      {"invulnerable player", MSID_OBJ_INVULNERABLE, true,
       [](msafe_struct& m) {
         m.state = 1;
         m.lifetime = 9;
       },
       [](const object&) {
         EXPECT_TRUE(Players[0].flags & PLAYER_FLAGS_INVULNERABLE);
         EXPECT_EQ(Players[0].invulnerable_time, 9);
       },
       true, false, true},
      {"invulnerable object", MSID_OBJ_INVULNERABLE, false, [](msafe_struct& m) { m.state = 1; },
       [](const object& o) { EXPECT_FALSE(o.flags & OF_DESTROYABLE); }, true, false, true},
      {"player controls", MSID_OBJ_PLAYER_CONTROLS, true,
       [](msafe_struct& m) {
         // Prepares the player instead of the record. With all bits set beforehand, the result
         // shows that exactly the two masked controls were switched off and the rest were left
         // alone.
         Players[0].controller_bitflags = -1;
         m.control_mask = PCBF_PRIMARY | PCBF_SECONDARY;
         m.control_on = 0;
       },
       [](const object&) { EXPECT_EQ(Players[0].controller_bitflags, ~(PCBF_PRIMARY | PCBF_SECONDARY)); }, true, true,
       false},
      {"hide", MSID_OBJ_HIDE, false, [](msafe_struct&) {}, [](const object& o) { EXPECT_EQ(o.render_type, RT_NONE); },
       true, false, true},
      {"light distance", MSID_OBJ_LIGHT_DISTANCE, false, [](msafe_struct& m) { m.light_distance = -4; },
       [](const object& o) {
         // An ASSERT inside a lambda returns from that lambda, which is enough to keep the next
         // line from following a null pointer.
         ASSERT_NE(o.own_lighting, nullptr);
         // A negative distance is stored as 0: the row sends -4.
         EXPECT_EQ(o.own_lighting->light_distance, 0);
       },
       true, true, false},
      {"light colour", MSID_OBJ_LIGHT_COLOR, false,
       [](msafe_struct& m) {
         m.light_red = 0.5f;
         m.light_green = 0.25f;
         m.light_blue = 1;
       },
       [](const object& o) {
         ASSERT_NE(o.own_lighting, nullptr);
         EXPECT_EQ(o.own_lighting->green1, 0.25f);
       },
       true, true, false},
      {"deform", MSID_OBJ_DEFORM, false,
       [](msafe_struct& m) {
         m.amount = 0.5f;
         m.lifetime = 2;
       },
       [](const object& o) {
         ASSERT_NE(o.effects, nullptr);
         EXPECT_TRUE(o.effects->flags & EF_DEFORM);
         EXPECT_EQ(o.effects->deform_time, 2);
       },
       true, true, false},
      {"sparks", MSID_OBJ_SPARKS, false,
       [](msafe_struct& m) {
         m.amount = 4;
         m.lifetime = 3;
       },
       [](const object& o) {
         ASSERT_NE(o.effects, nullptr);
         EXPECT_TRUE(o.effects->flags & EF_DAMAGE_BOLTS);
         // The interval is the inverse of the amount: 4 gives 1 / 4 = 0.25.
         EXPECT_EQ(o.effects->bolt_interval, 0.25f);
       },
       true, true, false},
      {"burn", MSID_OBJ_BURN, false,
       [](msafe_struct& m) {
         m.longevity = 5;
         m.time = 2;
         // Names no one as the cause of the fire; the filler would otherwise stand as a handle.
         m.other_handle = OBJECT_HANDLE_NONE;
       },
       [](const object& o) {
         ASSERT_NE(o.effects, nullptr);
         EXPECT_TRUE(o.effects->flags & EF_BURNING);
         EXPECT_EQ(o.effects->burn_time, 5);
         // The inputs are easy to mix up: longevity is how long the fire burns, while the field
         // called time ends up as the damage.
         EXPECT_EQ(o.effects->burn_damage, 2);
       },
       true, false, true},
      {"controls panel", MSID_OBJ_CONTROLS_PANEL, true, [](msafe_struct& m) { m.state = 1; },
       [](const object&) { EXPECT_TRUE(Controls_panel_flag); }, true, true, false},
      {"controls panel of a non-player", MSID_OBJ_CONTROLS_PANEL, false, [](msafe_struct& m) { m.state = 1; },
       [](const object&) { EXPECT_FALSE(Controls_panel_flag); }, true, true, false},
      {"fire a weapon not in use", MSID_OBJ_FIRE_WEAPON, false,
       [w](msafe_struct& m) {
         // One past the fixture's weapon, a number without a weapon behind it. The effect check is
         // empty, so this row rests on nothing being passed on and no warning being logged.
         m.index = w + 1;
         m.gunpoint = 0;
       },
       [](const object&) {}, false, false, false},
      {"place in a room", MSID_OBJ_PLACE, false,
       [](msafe_struct& m) {
         m.room = 1;
         m.pos = {30, 5, 5};
         // Just the accepted placement needs an orientation; the refused rows below leave it as
         // filler.
         m.orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
       },
       [](const object& o) {
         EXPECT_EQ(o.room, 1);
         EXPECT_EQ(o.pos.x, 30);
       },
       true, false, false},
      {"place in no room", MSID_OBJ_PLACE, false,
       [](msafe_struct& m) {
         m.room = -1;
         m.pos = {30, 5, 5};
       },
       [](const object& o) { EXPECT_EQ(o.room, 0); }, false, false, false},
      {"place in a room that is not in use", MSID_OBJ_PLACE, false,
       [](msafe_struct& m) {
         m.room = 9;
         m.pos = {30, 5, 5};
       },
       [](const object& o) { EXPECT_EQ(o.room, 0); }, false, false, false},
      {"place on a cell out of range", MSID_OBJ_PLACE, false,
       [](msafe_struct& m) {
         m.room = MAKE_ROOMNUM(70000);
         m.pos = {30, 5, 5};
       },
       [](const object& o) { EXPECT_EQ(o.room, 0); }, false, false, false},
  };

  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The test framework has already run SetUp once and will run TearDown at the end. Tearing down
    // first keeps the pairs matched and gives each row a fresh world, so one row's dead or hidden
    // object cannot affect the next.
    TearDown();
    SetUp();
    // Has to follow SetUp, which builds the object anew. The "invulnerable object" row needs the
    // flag present, since being invulnerable means losing it.
    thing().flags |= OF_DESTROYABLE;
    DemoState = DS_RECORDING;
    // Taken after the reset, so that it refers to the object of this row.
    object& obj = c.on_ship ? ship() : thing();
    {
      msafe_struct ms = FilledRecord();
      c.fill(ms);
      ms.subject_handle = obj.handle;
      // Lives just inside these braces, so this capture has ended before the loop below opens
      // another one.
      OutputCapture out;
      msafe_CallFunction(c.id, &ms);
      const std::string log = out.text();
      c.check(obj);
      EXPECT_EQ(InvalidObjectLines(log), 0);
      EXPECT_EQ(SentCalls().size(), c.sent_valid ? 1u : 0u);
    }
    for (uint32_t bad : {stale_handle(), 0u, OBJECT_HANDLE_NONE, 1500u}) {
      SCOPED_TRACE(bad);
      // Drops the call sent for the valid handle, so the count below belongs to this bad handle
      // alone.
      SentCalls().clear();
      msafe_struct ms = FilledRecord();
      c.fill(ms);
      ms.subject_handle = bad;
      OutputCapture out;
      msafe_CallFunction(c.id, &ms);
      const std::string log = out.text();
      EXPECT_EQ(InvalidObjectLines(log), c.validates ? 1 : 0);
      // Some changes are passed on even though no local object was found, such as the lighting,
      // deform and spark rows; the others treat a bad handle as a stop.
      EXPECT_EQ(SentCalls().size(), c.sent_invalid ? 1u : 0u);
    }
  }
}

TEST_F(MultisafeTest, StopRulesOfRepeatedAndFailingChanges) {
  DemoState = DS_RECORDING;
  // The same flags twice: the second call changes nothing and is not passed on.
  msafe_struct ms = FilledRecord();
  ms.subject_handle = thing().handle;
  // Built from the object's present flags, so the first call adds one bit and the second finds
  // nothing left to change.
  ms.flags = thing().flags | OF_BIG_OBJECT;
  msafe_CallFunction(MSID_OBJ_FLAGS, &ms);
  msafe_CallFunction(MSID_OBJ_FLAGS, &ms);
  EXPECT_EQ(SentCalls().size(), 1u);
  // The same physics flags twice.
  SentCalls().clear();
  ms.physics_flags = 0x42;
  msafe_CallFunction(MSID_OBJ_PHYSICS_FLAGS, &ms);
  msafe_CallFunction(MSID_OBJ_PHYSICS_FLAGS, &ms);
  EXPECT_EQ(SentCalls().size(), 1u);
  // A dying object keeps its control type.
  SentCalls().clear();
  thing().flags |= OF_DYING;
  thing().control_type = CT_DYING;
  ms.control_type = CT_AI;
  msafe_CallFunction(MSID_OBJ_CONTROL_TYPE, &ms);
  EXPECT_EQ(thing().control_type, CT_DYING);
  EXPECT_TRUE(SentCalls().empty());
  // On a network client the flags keep the known-to-the-server bit.
  GameModeFlags = 4;
  Netgame.local_role = LR_CLIENT;
  ms.flags = OF_DESTROYABLE;
  msafe_CallFunction(MSID_OBJ_FLAGS, &ms);
  // The record lacks OF_SERVER_OBJECT, yet the object keeps it. The other flags are replaced as a
  // whole: OF_BIG_OBJECT and OF_DYING from the steps above are gone.
  EXPECT_EQ(thing().flags, OF_DESTROYABLE | OF_SERVER_OBJECT);
  EXPECT_TRUE(SentCalls().empty());
  // Back to single player, where a recording passes calls on. As a client the count of 5 below
  // could not be reached.
  GameModeFlags = 1;
  // A spewer that does not start is a stop; a stop of any slot is passed on.
  ms = FilledRecord();
  ms.subject_handle = thing().handle;
  ms.gunpoint = -1;
  msafe_CallFunction(MSID_OBJ_SPEW_START, &ms);
  EXPECT_TRUE(SentCalls().empty());
  for (int32_t slot : {0, 49, 50, 255, -1}) {
    ms.id = slot;
    msafe_CallFunction(MSID_OBJ_SPEW_STOP, &ms);
  }
  EXPECT_EQ(SentCalls().size(), 5u);
}

// Builds a chain in which the ship owns a and a owns b, then tries new parents. A link that closes
// a loop must be refused, because a walk up the parents would otherwise never end.
TEST_F(MultisafeTest, ParentCyclesAreRefused) {
  const vector p{3, 3, 3};
  const int a = ObjCreate(OBJ_WEAPON, static_cast<uint16_t>(weapon), 0, &p, nullptr, ship().handle);
  const int b = ObjCreate(OBJ_WEAPON, static_cast<uint16_t>(weapon), 0, &p, nullptr, Objects[a].handle);
  ASSERT_GE(b, 0);
  DemoState = DS_RECORDING;
  struct Case {
    const char* name;
    int child;
    uint32_t parent;
    bool taken;
  };
  // The order matters, since the rows share their objects. The refused rows come first and rely on
  // the chain; "another object" then moves b under the clutter, after which putting the ship under
  // b would no longer be a cycle.
  const Case cases[] = {
      {"itself", a, Objects[a].handle, false},
      {"its own child", a, Objects[b].handle, false},
      {"the ship under a weapon of its own", ship_num, Objects[b].handle, false},
      {"another object", b, thing().handle, true},
      {"none", a, OBJECT_HANDLE_NONE, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SentCalls().clear();
    // Read again in each row because the accepted rows change parents for good.
    const uint32_t before = Objects[c.child].parent;
    msafe_struct ms = FilledRecord();
    ms.subject_handle = Objects[c.child].handle;
    ms.other_handle = c.parent;
    msafe_CallFunction(MSID_OBJ_PARENT, &ms);
    EXPECT_EQ(Objects[c.child].parent, c.taken ? c.parent : before);
    EXPECT_EQ(SentCalls().size(), c.taken ? 1u : 0u);
  }
}

TEST_F(MultisafeTest, KeysGoToTheOwnerOnce) {
  const int key_kind = AllocObjectInfo(OBJ_POWERUP, false, false, false);
  ASSERT_GE(key_kind, 0);
  std::snprintf(Object_info[key_kind].name, sizeof Object_info[key_kind].name, "Key");
  const vector p{6, 6, 6};
  const int key = ObjCreate(OBJ_POWERUP, static_cast<uint16_t>(key_kind), 0, &p);
  ASSERT_GE(key, 0);
  DemoState = DS_RECORDING;
  msafe_struct ms = FilledRecord();
  ms.other_handle = ship().handle;
  ms.subject_handle = Objects[key].handle;
  ms.index = 3;
  std::memset(ms.message, 'k', sizeof ms.message);  // no terminating zero
  msafe_CallFunction(MSID_OBJ_GIVE_KEY, &ms);
  // Key n sets bit n - 1, so key 3 gives 1 << 2 = 0x4.
  EXPECT_EQ(Players[0].keys, 0x4);
  EXPECT_EQ(Players[0].inventory.Size(), 1);
  EXPECT_TRUE(Objects[key].flags & OF_DEAD) << "single player: the key object goes";
  // Again: nothing more.
  Objects[key].flags &= ~OF_DEAD;
  // The dead flag was cleared just above, so a second removal would show. The player already holds
  // the key, and the call must neither add an inventory item nor remove the object.
  msafe_CallFunction(MSID_OBJ_GIVE_KEY, &ms);
  EXPECT_EQ(Players[0].inventory.Size(), 1);
  EXPECT_FALSE(Objects[key].flags & OF_DEAD);
  // Key numbers outside 1..8 and handles that no player owns change nothing.
  for (int index : {0, 9, -1, 100}) {
    ms.index = index;
    msafe_CallFunction(MSID_OBJ_GIVE_KEY, &ms);
  }
  // A valid key number, which would add 0x10. That keys is still 0x4 shows the refusal comes from
  // the handle, which belongs to no player.
  ms.index = 5;
  ms.other_handle = thing().handle;
  msafe_CallFunction(MSID_OBJ_GIVE_KEY, &ms);
  EXPECT_EQ(Players[0].keys, 0x4);
  EXPECT_TRUE(SentCalls().empty()) << "never passed on";
}

TEST_F(MultisafeTest, ShakeNearGrowsWithCloseness) {
  struct Case {
    float distance, radius, amount, added;
  };
  // The added shake falls evenly from the full amount at the centre to nothing at the radius: 8 *
  // (1 - 5 / 10) = 4. Past the radius it is 0 and not negative, and a radius of 0 or less adds
  // nothing, which also avoids a division by zero.
  const Case cases[] = {{0, 10, 8, 8}, {5, 10, 8, 4}, {10, 10, 8, 0}, {20, 10, 8, 0}, {0, 0, 8, 0}, {0, -3, 8, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    // Shakes add up, so each row starts from rest.
    SetShakeMagnitude(0);
    thing().pos = ship().pos;
    thing().pos.x += c.distance;
    msafe_struct ms = FilledRecord();
    ms.subject_handle = thing().handle;
    ms.scalar = c.radius;
    ms.amount = c.amount;
    msafe_CallFunction(MSID_OBJ_SHAKE_NEAR, &ms);
    // The tolerance of half a unit still tells 8, 4 and 0 apart.
    EXPECT_NEAR(Shake_magnitude, c.added, 0.5f);
  }
  // The magnitude is global, so it is put back for the tests that follow.
  SetShakeMagnitude(0);
}

TEST_F(MultisafeTest, UnlistedRobotsGo) {
  const int robot_kind = AllocObjectInfo(OBJ_ROBOT, false, false, false);
  ASSERT_GE(robot_kind, 0);
  // Kinds 0 and 2 never go; make sure the robot kind is neither.
  ASSERT_NE(robot_kind, 0);
  ASSERT_NE(robot_kind, 2);
  const vector p{4, 4, 4};
  const int kept_by_kind = ObjCreate(OBJ_ROBOT, static_cast<uint16_t>(robot_kind), 0, &p);
  const int kept_by_handle = ObjCreate(OBJ_ROBOT, static_cast<uint16_t>(robot_kind), 0, &p);
  ASSERT_GE(kept_by_handle, 0);
  // The first field chooses how an entry matches: 1 compares the handle, 0 compares the kind in
  // the second field. Kind 999 fits neither robot, so in the first round just the robot listed by
  // handle survives.
  msafe_robot_selector list[2] = {{1, 0, Objects[kept_by_handle].handle}, {0, 999, 0}};
  msafe_struct ms = FilledRecord();
  ms.list = list;
  ms.count = 2;
  msafe_CallFunction(MSID_OBJ_REMOVE_UNLISTED_ROBOTS, &ms);
  EXPECT_TRUE(Objects[kept_by_kind].flags & OF_DEAD) << "its kind is not listed";
  EXPECT_FALSE(Objects[kept_by_handle].flags & OF_DEAD);
  EXPECT_FALSE(thing().flags & OF_DEAD) << "clutter is no robot";
  // Now the second entry lists the robots' own kind, so the robot that went before must stay. It
  // is brought back to life first by clearing its removal flags.
  list[1].index = robot_kind;
  Objects[kept_by_kind].flags &= ~(OF_DEAD | OF_MP_REMOVE);
  msafe_CallFunction(MSID_OBJ_REMOVE_UNLISTED_ROBOTS, &ms);
  EXPECT_FALSE(Objects[kept_by_kind].flags & OF_DEAD);
  // A null list or a count below 1 removes nothing.
  for (auto [l, n] : {std::pair<void*, int>{nullptr, 2}, {list, 0}, {list, -5}}) {
    ms.list = l;
    // A count of 0 must not be read as a valid empty list: no robot would be on it, and all of
    // them would go.
    ms.count = n;
    msafe_CallFunction(MSID_OBJ_REMOVE_UNLISTED_ROBOTS, &ms);
    EXPECT_FALSE(Objects[kept_by_kind].flags & OF_DEAD);
  }
}

TEST_F(MultisafeTest, GoalStateChangesGoalsOnlyOnAClient) {
  ASSERT_GE(Level_goals.NewGoal(), 0);
  // A known starting value that differs from the 0x200 sent below, so an unchanged goal can be
  // told from a changed one.
  int32_t flags = LGF_ACTIVE;
  Level_goals.GoalFlags(0, LGO_SET, &flags, false);
  struct Case {
    const char* name;
    int mode;
    uint8_t role;
    bool changed;
    bool sent;
  };
  // The client row has to be last. It is the one that changes the goal, and the new flags and
  // priority would still be there in any row after it.
  const Case cases[] = {{"single player", 1, LR_CLIENT, false, false},
                        {"server", 4, LR_SERVER, false, true},
                        {"client", 4, LR_CLIENT, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameModeFlags = c.mode;
    Netgame.local_role = c.role;
    SentCalls().clear();
    msafe_struct ms = FilledRecord();
    ms.index = 0;
    std::memset(ms.message, 'g', sizeof ms.message);  // no terminating zero
    // The record has no goal fields of its own here: type carries the goal's flags and count its
    // priority.
    ms.type = 0x200;
    ms.count = 7;
    msafe_CallFunction(MSID_GOAL_STATE, &ms);
    int32_t now = 0;
    Level_goals.GoalFlags(0, LGO_GET, &now, false);
    int32_t priority = 0;
    Level_goals.GoalPriority(0, LGO_GET, &priority);
    EXPECT_EQ(now == 0x200, c.changed);
    EXPECT_EQ(priority == 7, c.changed);
    EXPECT_EQ(SentCalls().size(), c.sent ? 1u : 0u);
    // A goal number out of range on a client changes no goal.
    ms.index = 40;
    msafe_CallFunction(MSID_GOAL_STATE, &ms);
  }
}

}  // namespace

namespace {

TEST_F(MultisafeTest, CloakingAndAIControlOfPlayers) {
  // The effects are reached through a pointer that may be null, so this is checked before the
  // lines that follow it.
  ASSERT_NE(ship().effects, nullptr);
  DemoState = DS_RECORDING;
  // Every player ship: in single player the local one, without a sound or a message.
  msafe_struct ms = FilledRecord();
  ms.state = 1;
  ms.lifetime = 8;
  msafe_CallFunction(MSID_OBJ_CLOAK_ALL_PLAYERS, &ms);
  EXPECT_EQ(ship().effects->cloak_time, 8);
  EXPECT_TRUE(ship().effects->flags & EF_FADING_OUT);
  EXPECT_FALSE(ship().effects->flags & EF_CLOAK_ANNOUNCED) << "no message";
  ms.state = 0;
  msafe_CallFunction(MSID_OBJ_CLOAK_ALL_PLAYERS, &ms);
  EXPECT_EQ(ship().effects->cloak_time, 0);
  // Cloaking and uncloaking are both passed on.
  EXPECT_EQ(SentCalls().size(), 2u);

  // One object: cloaked with its time, then uncloaked.
  ASSERT_NE(thing().effects, nullptr);
  ms = FilledRecord();
  ms.subject_handle = thing().handle;
  ms.state = 1;
  ms.lifetime = 3;
  msafe_CallFunction(MSID_OBJ_CLOAK, &ms);
  EXPECT_EQ(thing().effects->cloak_time, 3);
  ms.state = 0;
  msafe_CallFunction(MSID_OBJ_CLOAK, &ms);
  EXPECT_EQ(thing().effects->cloak_time, 0);

  // AI control: only an addressable slot with a ship; never passed on.
  SentCalls().clear();
  // Gives slot 0 a ship, without which the last row below would be refused like the others.
  Players[0].ship_index = 0;
  struct Case {
    int slot;
    uint8_t control;  // the ship's control type afterwards
  };
  for (const Case& c : {Case{3, CT_FLYING}, Case{-1, CT_FLYING}, Case{40, CT_FLYING}, Case{0, CT_AI}}) {
    SCOPED_TRACE(c.slot);
    // Reset in each row, so a refused slot shows as CT_FLYING. A bad slot must not fall back to
    // the local player's ship.
    ship().control_type = CT_FLYING;
    ms = FilledRecord();
    ms.slot = static_cast<int8_t>(c.slot);
    ms.state = 1;
    msafe_CallFunction(MSID_OBJ_PLAYER_AI_CONTROL, &ms);
    EXPECT_EQ(ship().control_type, c.control);
  }
  EXPECT_TRUE(SentCalls().empty());
}

}  // namespace
