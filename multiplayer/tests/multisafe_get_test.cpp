// The multisafe getter: each id's value for a valid object and its default for stale, 0 and -1
// handles, with the invalid-object warning only from the ids that validate; rooms, portals, slots,
// triggers, doors and inventories.
#include <functional>

#include "multiplayer/tests/multisafe_fixture.h"
#include "tests/support/output_capture.h"
#include "tests/support/net_slot.h"

namespace {

using ks_test::FilledRecord;
using ks_test::InvalidObjectLines;
using ks_test::MultisafeTest;
using ks_test::OutputCapture;

// The four fill bytes of FilledRecord read as one unsigned number. Checks cast ms.count to
// uint32_t before comparing, because as a signed int the same bits are -858993460. A match shows
// that the getter never wrote the field.
constexpr uint32_t kCC = 0xCCCCCCCCu;

// Exact comparison is enough here: the getters write literal zeros, while a vector left at the
// 0xCC fill reads as about -107374176 in each float and so fails.
bool zero(const msafe_vector& v) { return v.x == 0 && v.y == 0 && v.z == 0; }

// One row of the getter table. The loop at the end of the test runs each row once with a live
// object's handle and then with several bad handles, so a row holds both the expected value and
// the expected default.
struct GetCase {
  const char* name;
  int32_t id;
  bool on_ship;    // read from the player's ship, else from the clutter object
  bool validates;  // logs the invalid-object warning for a bad handle
  // Gets the live object too, so a row can compare with the object's own field (flags, id,
  // orientation) instead of repeating a number.
  std::function<void(const msafe_struct&, const object&)> valid;
  // Gets the record alone, since a bad handle has no object to compare with.
  std::function<void(const msafe_struct&)> invalid;
};

// Sets up the ship and the clutter object with known values, then drives msafe_GetValue through
// the table. The numbers differ from each other and from the defaults wherever a value is to be
// read back, so a getter that reads a neighbouring field, or falls through to its default, fails
// its row.
TEST_F(MultisafeTest, ObjectGettersAnswerValuesAndDefaults) {
  // These are fields of the player, not of the object. The getters have to get from the ship's
  // handle to player 0 to find them, which is why the clutter object's energy row expects 0.
  Players[0].energy = 88;
  Players[0].movement_scalar = 1.5f;
  Players[0].weapon_recharge_scalar = 2.5f;
  Players[0].weapon_speed_scalar = 3.5f;
  Players[0].damage_scalar = 4.5f;
  Players[0].armor_scalar = 5.5f;
  Players[0].controller_bitflags = 0x1234;
  Players[0].flags |= PLAYER_FLAGS_INVULNERABLE;
  Players[0].invulnerable_time = 7;
  ship().shields = 77;
  // The velocity, thrust, drag and physics flag rows depend on this: the same ids asked of an
  // object with MT_NONE expect the default answer.
  ship().movement_type = MT_PHYSICS;
  // The components run from 1 to 12 over the four vectors without a repeat, so checking one
  // component per vector is enough to tell them apart: rot_thrust.z must be 12, rot_velocity.y
  // must be 5.
  ship().phys.velocity = {1, 2, 3};
  ship().phys.rotvel = {4, 5, 6};
  ship().phys.thrust = {7, 8, 9};
  ship().phys.rot_thrust = {10, 11, 12};
  // Must not be 1, which is the answer for a bad handle or an object that does not move.
  ship().phys.rot_drag = 0.25f;
  ship().phys.phys_flags = 0x55;
  ship().creation_time = 12.5f;
  ship().size = 4;
  ship().control_type = CT_FLYING;
  // Makes the ship's flags surely non-zero, so the default of 0 cannot pass. The bit lies above
  // the low 16, so flags cut to 16 bits would fail as well.
  ship().flags |= 0x100000;
  thing().movement_type = MT_NONE;
  // Needed by the "destroyable object" row, which expects state 0 from the invulnerability getter
  // for this object.
  thing().flags |= OF_DESTROYABLE;
  // Set on purpose although the object does not move: the row expects 0, so the getter has to look
  // at the movement type and not just copy the field.
  thing().phys.phys_flags = 0x77;
  // Switched on for the whole test, so the non-player row proves that the getter checks whose
  // handle it was given: the ship answers 1, the clutter object 0.
  Controls_panel_flag = true;

  // Defaults are not all zero, so take care when adding a row: shields and kind hit points give
  // -1, type, kind and room give -1, rotational drag gives 1 and orientation gives the identity
  // matrix.
  const std::vector<GetCase> cases = {
      {"shields", MSID_OBJ_SHIELDS, true, false, [](const msafe_struct& m, const object&) { EXPECT_EQ(m.shields, 77); },
       [](const msafe_struct& m) { EXPECT_EQ(m.shields, -1.0f); }},
      {"energy", MSID_OBJ_ENERGY, true, true, [](const msafe_struct& m, const object&) { EXPECT_EQ(m.energy, 88); },
       [](const msafe_struct& m) { EXPECT_EQ(m.energy, 0); }},
      {"energy of a non-player", MSID_OBJ_ENERGY, false, true,
       [](const msafe_struct& m, const object&) { EXPECT_EQ(m.energy, 0); },
       [](const msafe_struct& m) { EXPECT_EQ(m.energy, 0); }},
      {"movement scale", MSID_OBJ_MOVEMENT_SCALE, true, true,
       [](const msafe_struct& m, const object&) { EXPECT_EQ(m.scalar, 1.5f); },
       [](const msafe_struct& m) { EXPECT_EQ(m.scalar, 0); }},
      {"recharge scale", MSID_OBJ_RECHARGE_SCALE, true, true,
       [](const msafe_struct& m, const object&) { EXPECT_EQ(m.scalar, 2.5f); },
       [](const msafe_struct& m) { EXPECT_EQ(m.scalar, 0); }},
      {"weapon speed scale", MSID_OBJ_WEAPON_SPEED_SCALE, true, true,
       [](const msafe_struct& m, const object&) { EXPECT_EQ(m.scalar, 3.5f); },
       [](const msafe_struct& m) { EXPECT_EQ(m.scalar, 0); }},
      {"damage scale", MSID_OBJ_DAMAGE_SCALE, true, true,
       [](const msafe_struct& m, const object&) { EXPECT_EQ(m.scalar, 4.5f); },
       [](const msafe_struct& m) { EXPECT_EQ(m.scalar, 0); }},
      {"armour scale", MSID_OBJ_ARMOR_SCALE, true, true,
       [](const msafe_struct& m, const object&) { EXPECT_EQ(m.scalar, 5.5f); },
       [](const msafe_struct& m) { EXPECT_EQ(m.scalar, 0); }},
      {"type", MSID_OBJ_TYPE, false, false,
       [](const msafe_struct& m, const object&) { EXPECT_EQ(m.type, OBJ_CLUTTER); },
       [](const msafe_struct& m) { EXPECT_EQ(m.type, -1); }},
      {"kind", MSID_OBJ_KIND, false, false, [](const msafe_struct& m, const object& o) { EXPECT_EQ(m.id, o.id); },
       [](const msafe_struct& m) { EXPECT_EQ(m.id, -1); }},
      {"position", MSID_OBJ_POSITION, false, false,
       [](const msafe_struct& m, const object&) {
         EXPECT_EQ(m.pos.x, 10);
         EXPECT_EQ(m.pos.z, 10);
       },
       [](const msafe_struct& m) { EXPECT_TRUE(zero(m.pos)); }},
      {"orientation", MSID_OBJ_ORIENTATION, false, false,
       [](const msafe_struct& m, const object& o) { EXPECT_EQ(m.orient.fvec.z, o.orient.fvec.z); },
       [](const msafe_struct& m) {
         // The default orientation is the identity matrix: ones on the diagonal, and rvec.y stands
         // in for the zeros beside it. An all-zero matrix would fail here.
         EXPECT_EQ(m.orient.rvec.x, 1);
         EXPECT_EQ(m.orient.uvec.y, 1);
         EXPECT_EQ(m.orient.fvec.z, 1);
         EXPECT_EQ(m.orient.rvec.y, 0);
       }},
      {"room", MSID_OBJ_ROOM, false, false, [](const msafe_struct& m, const object&) { EXPECT_EQ(m.room, 0); },
       [](const msafe_struct& m) { EXPECT_EQ(m.room, -1); }},
      {"place", MSID_OBJ_PLACE, false, false,
       [](const msafe_struct& m, const object&) {
         EXPECT_EQ(m.room, 0);
         EXPECT_EQ(m.pos.y, 10);
       },
       [](const msafe_struct& m) {
         // This id answers room, position and orientation in one call, so a bad handle must set
         // all three defaults together.
         EXPECT_EQ(m.room, -1);
         EXPECT_TRUE(zero(m.pos));
         EXPECT_EQ(m.orient.fvec.z, 1);
       }},
      {"velocity", MSID_OBJ_VELOCITY, true, false,
       [](const msafe_struct& m, const object&) { EXPECT_EQ(m.velocity.z, 3); },
       [](const msafe_struct& m) { EXPECT_TRUE(zero(m.velocity)); }},
      {"velocity of an object that does not move", MSID_OBJ_VELOCITY, false, false,
       [](const msafe_struct& m, const object&) { EXPECT_TRUE(zero(m.velocity)); },
       [](const msafe_struct& m) { EXPECT_TRUE(zero(m.velocity)); }},
      {"rotational velocity", MSID_OBJ_ROT_VELOCITY, true, false,
       [](const msafe_struct& m, const object&) { EXPECT_EQ(m.rot_velocity.y, 5); },
       [](const msafe_struct& m) { EXPECT_TRUE(zero(m.rot_velocity)); }},
      {"thrust", MSID_OBJ_THRUST, true, false, [](const msafe_struct& m, const object&) { EXPECT_EQ(m.thrust.x, 7); },
       [](const msafe_struct& m) { EXPECT_TRUE(zero(m.thrust)); }},
      {"rotational thrust", MSID_OBJ_ROT_THRUST, true, false,
       [](const msafe_struct& m, const object&) { EXPECT_EQ(m.rot_thrust.z, 12); },
       [](const msafe_struct& m) { EXPECT_TRUE(zero(m.rot_thrust)); }},
      {"flags", MSID_OBJ_FLAGS, true, false,
       [](const msafe_struct& m, const object& o) { EXPECT_EQ(m.flags, o.flags); },
       [](const msafe_struct& m) { EXPECT_EQ(m.flags, 0u); }},
      {"size", MSID_OBJ_SIZE, true, false, [](const msafe_struct& m, const object&) { EXPECT_EQ(m.size, 4); },
       [](const msafe_struct& m) { EXPECT_EQ(m.size, 0); }},
      {"control type", MSID_OBJ_CONTROL_TYPE, true, false,
       [](const msafe_struct& m, const object&) { EXPECT_EQ(m.control_type, CT_FLYING); },
       [](const msafe_struct& m) { EXPECT_EQ(m.control_type, 0); }},
      {"movement type", MSID_OBJ_MOVEMENT_TYPE, true, false,
       [](const msafe_struct& m, const object&) { EXPECT_EQ(m.movement_type, MT_PHYSICS); },
       [](const msafe_struct& m) { EXPECT_EQ(m.movement_type, 0); }},
      {"creation time", MSID_OBJ_CREATION_TIME, true, false,
       [](const msafe_struct& m, const object&) { EXPECT_EQ(m.creation_time, 12.5f); },
       [](const msafe_struct& m) { EXPECT_EQ(m.creation_time, 0); }},
      {"physics flags", MSID_OBJ_PHYSICS_FLAGS, true, false,
       [](const msafe_struct& m, const object&) { EXPECT_EQ(m.physics_flags, 0x55u); },
       [](const msafe_struct& m) { EXPECT_EQ(m.physics_flags, 0u); }},
      {"physics flags of an object that does not move", MSID_OBJ_PHYSICS_FLAGS, false, false,
       [](const msafe_struct& m, const object&) { EXPECT_EQ(m.physics_flags, 0u); },
       [](const msafe_struct& m) { EXPECT_EQ(m.physics_flags, 0u); }},
      {"rotational drag", MSID_OBJ_ROT_DRAG, true, false,
       [](const msafe_struct& m, const object&) { EXPECT_EQ(m.rot_drag, 0.25f); },
       [](const msafe_struct& m) { EXPECT_EQ(m.rot_drag, 1.0f); }},
      {"rotational drag of an object that does not move", MSID_OBJ_ROT_DRAG, false, false,
       [](const msafe_struct& m, const object&) { EXPECT_EQ(m.rot_drag, 1.0f); },
       [](const msafe_struct& m) { EXPECT_EQ(m.rot_drag, 1.0f); }},
      {"invulnerable player", MSID_OBJ_INVULNERABLE, true, true,
       [](const msafe_struct& m, const object&) {
         // The state comes from PLAYER_FLAGS_INVULNERABLE and the lifetime from invulnerable_time,
         // both set at the top of the test.
         EXPECT_EQ(m.state, 1);
         EXPECT_EQ(m.lifetime, 7);
       },
       [](const msafe_struct& m) {
         EXPECT_EQ(m.state, 0);
         EXPECT_EQ(m.lifetime, 0);
       }},
      {"destroyable object", MSID_OBJ_INVULNERABLE, false, true,
       [](const msafe_struct& m, const object&) {
         EXPECT_EQ(m.state, 0);
         EXPECT_EQ(m.lifetime, 0);
       },
       [](const msafe_struct& m) { EXPECT_EQ(m.state, 0); }},
      {"cloak", MSID_OBJ_CLOAK, true, true,
       [](const msafe_struct& m, const object&) {
         // The test gives the player no cloak, so good and bad handles answer alike. What tells
         // them apart in this row is the warning, which only the bad ones log.
         EXPECT_EQ(m.state, 0);
         EXPECT_EQ(m.lifetime, 0);
       },
       [](const msafe_struct& m) {
         EXPECT_EQ(m.state, 0);
         EXPECT_EQ(m.lifetime, 0);
       }},
      {"player controls", MSID_OBJ_PLAYER_CONTROLS, true, false,
       [](const msafe_struct& m, const object&) { EXPECT_EQ(m.control_mask, 0x1234u); },
       [](const msafe_struct& m) { EXPECT_EQ(m.control_mask, 0u); }},
      {"controls of a non-player", MSID_OBJ_PLAYER_CONTROLS, false, false,
       [](const msafe_struct& m, const object&) { EXPECT_EQ(m.control_mask, 0u); },
       [](const msafe_struct& m) { EXPECT_EQ(m.control_mask, 0u); }},
      {"light distance without light", MSID_OBJ_LIGHT_DISTANCE, false, false,
       [](const msafe_struct& m, const object&) { EXPECT_EQ(m.light_distance, 0); },
       [](const msafe_struct& m) { EXPECT_EQ(m.light_distance, 0); }},
      {"kind hit points", MSID_OBJ_KIND_HIT_POINTS, false, false,
       [](const msafe_struct& m, const object&) { EXPECT_EQ(m.shields, 40); },
       [](const msafe_struct& m) { EXPECT_EQ(m.shields, -1.0f); }},
      {"kind hit points of a ship", MSID_OBJ_KIND_HIT_POINTS, true, false,
       [](const msafe_struct& m, const object&) { EXPECT_EQ(m.shields, -1.0f); },
       [](const msafe_struct& m) { EXPECT_EQ(m.shields, -1.0f); }},
      {"controls panel", MSID_OBJ_CONTROLS_PANEL, true, false,
       [](const msafe_struct& m, const object&) { EXPECT_EQ(m.state, 1); },
       [](const msafe_struct& m) { EXPECT_EQ(m.state, 0); }},
      {"controls panel of a non-player", MSID_OBJ_CONTROLS_PANEL, false, false,
       [](const msafe_struct& m, const object&) { EXPECT_EQ(m.state, 0); },
       [](const msafe_struct& m) { EXPECT_EQ(m.state, 0); }},
      {"weapon flag 8 of a non-weapon", MSID_OBJ_WEAPON_FLAG8_CLEAR, false, false,
       [](const msafe_struct& m, const object&) { EXPECT_EQ(m.state, 0); },
       [](const msafe_struct& m) { EXPECT_EQ(m.state, 0); }},
      {"weapon damage of a non-weapon", MSID_OBJ_WEAPON_DAMAGE, false, false,
       [](const msafe_struct& m, const object&) { EXPECT_EQ(m.amount, 0); },
       [](const msafe_struct& m) { EXPECT_EQ(m.amount, 0); }},
  };

  // Both halves use a fresh 0xCC record and a fresh capture for each call, so neither a value nor
  // a log line can carry over from an earlier one.
  for (const GetCase& c : cases) {
    SCOPED_TRACE(c.name);
    const object& obj = c.on_ship ? ship() : thing();
    {
      msafe_struct ms = FilledRecord();
      ms.subject_handle = obj.handle;
      OutputCapture out;
      msafe_GetValue(c.id, &ms);
      const std::string log = out.text();
      c.valid(ms, obj);
      // A live handle must not warn even when the answer is a default, as with the energy of the
      // clutter object.
      EXPECT_EQ(InvalidObjectLines(log), 0);
    }
    // The stale handle points at an occupied slot with the wrong generation, so a getter that
    // looked only at the slot would answer with the clutter object's values. The others are plain
    // numbers that must not resolve to an object either.
    for (uint32_t bad : {stale_handle(), 0u, OBJECT_HANDLE_NONE, 1500u, 0x7ffu}) {
      SCOPED_TRACE(bad);
      msafe_struct ms = FilledRecord();
      ms.subject_handle = bad;
      OutputCapture out;
      msafe_GetValue(c.id, &ms);
      const std::string log = out.text();
      c.invalid(ms);
      // Exactly one line is expected from a validating id, so a second check further down the same
      // call would show up as 2. The other ids must stay silent.
      EXPECT_EQ(InvalidObjectLines(log), c.validates ? 1 : 0);
    }
  }
}

TEST_F(MultisafeTest, ParentAndPlayerOfObject) {
  const vector p{3, 3, 3};
  // The last argument makes the ship the weapon's parent, which gives the chain shot to ship that
  // both lookups below follow.
  const int shot = ObjCreate(OBJ_WEAPON, static_cast<uint16_t>(weapon), 0, &p, nullptr, ship().handle);
  ASSERT_GE(shot, 0);
  msafe_struct ms = FilledRecord();
  ms.subject_handle = Objects[shot].handle;
  msafe_GetValue(MSID_OBJ_PARENT, &ms);
  // For this id subject_handle is both the question and the answer, so it has to be set again
  // before each call.
  EXPECT_EQ(ms.subject_handle, ship().handle) << "the topmost parent";
  ms.subject_handle = thing().handle;
  msafe_GetValue(MSID_OBJ_PARENT, &ms);
  EXPECT_EQ(ms.subject_handle, thing().handle) << "an object without a parent is its own";
  ms.subject_handle = stale_handle();
  msafe_GetValue(MSID_OBJ_PARENT, &ms);
  EXPECT_EQ(ms.subject_handle, stale_handle()) << "unchanged for an invalid handle";

  EXPECT_EQ(MsafePlayerOfObject(Objects[shot].handle), 0) << "a weapon belongs to its ship's player";
  EXPECT_EQ(MsafePlayerOfObject(ship().handle), 0);
  EXPECT_EQ(MsafePlayerOfObject(thing().handle), -1);
  EXPECT_EQ(MsafePlayerOfObject(0), -1);
  EXPECT_EQ(MsafePlayerOfObject(OBJECT_HANDLE_NONE), -1);
  // A weapon whose parent chain loops ends the walk and belongs to nobody.
  const int shot2 = ObjCreate(OBJ_WEAPON, static_cast<uint16_t>(weapon), 0, &p, nullptr, Objects[shot].handle);
  ASSERT_GE(shot2, 0);
  // Closes the loop: shot2 was created with shot as its parent, and now shot's parent is shot2.
  // The ship is no longer on the chain, and a walk without a limit would never return.
  Objects[shot].parent = Objects[shot2].handle;
  EXPECT_EQ(MsafePlayerOfObject(Objects[shot].handle), -1);
}

// Only room 0 and its portal 0 get flags, so each id has one case that answers 1 and others that
// must answer 0. Room and portal numbers come straight from the caller, and bad ones must give 0
// instead of indexing the tables.
TEST_F(MultisafeTest, RoomAndPortalGettersCheckTheirNumbers) {
  Room_table[0].flags |= RF_FOG;
  Room_table[0].damage = 6;
  Room_table[0].damage_type = 3;
  Room_table[0].portals[0].flags |= PF_FACE_DRAWN | PF_BLOCKED;
  struct Case {
    int32_t id, room, portal;
    int state;
  };
  // The fixture makes rooms 0 to 2 only, so room 3 is an unused entry, while -1 and MAX_ROOMS lie
  // just outside the table and MAKE_ROOMNUM(2) names a terrain cell. Portal 1 of room 0 is one
  // past its single portal, and room 2 has no portals at all.
  const Case cases[] = {
      {MSID_ROOM_FOG_ON, 0, 0, 1},         {MSID_ROOM_FOG_ON, 1, 0, 0},
      {MSID_ROOM_FOG_ON, 3, 0, 0},         {MSID_ROOM_FOG_ON, -1, 0, 0},
      {MSID_ROOM_FOG_ON, MAX_ROOMS, 0, 0}, {MSID_ROOM_FOG_ON, MAKE_ROOMNUM(2), 0, 0},
      {MSID_ROOM_PORTAL_RENDER, 0, 0, 1},  {MSID_ROOM_PORTAL_RENDER, 1, 0, 0},
      {MSID_ROOM_PORTAL_RENDER, 0, 1, 0},  {MSID_ROOM_PORTAL_RENDER, 0, -1, 0},
      {MSID_ROOM_PORTAL_BLOCK, 0, 0, 1},   {MSID_ROOM_PORTAL_BLOCK, 2, 0, 0},
      {MSID_ROOM_HOLDS_PLAYER, 0, 0, 1},   {MSID_ROOM_HOLDS_PLAYER, 1, 0, 0},
      {MSID_ROOM_HOLDS_PLAYER, 400, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " room " + std::to_string(c.room) + " portal " + std::to_string(c.portal));
    msafe_struct ms = FilledRecord();
    ms.room = c.room;
    ms.portal = static_cast<int16_t>(c.portal);
    msafe_GetValue(c.id, &ms);
    EXPECT_EQ(ms.state, c.state);
  }
  msafe_struct ms = FilledRecord();
  ms.room = 0;
  msafe_GetValue(MSID_ROOM_DAMAGE, &ms);
  EXPECT_EQ(ms.amount, 6);
  // The damage type travels in the index field, next to the amount.
  EXPECT_EQ(ms.index, 3);
  ms = FilledRecord();
  // Room 7 was never made. Both fields must be written as 0, not left at the fill.
  ms.room = 7;
  msafe_GetValue(MSID_ROOM_DAMAGE, &ms);
  EXPECT_EQ(ms.amount, 0);
  EXPECT_EQ(ms.index, 0);
}

TEST_F(MultisafeTest, PlayerSlotsAndCounts) {
  struct Case {
    int mode, slot;
    bool connected;
    bool gives_ship;
  };
  // Mode 1 answers for slot 0 without a connection, while mode 4 also needs the slot to be
  // connected: the two slot 0 rows for mode 4 differ in that alone. Slots -1 and 32 must be
  // refused before they index a table.
  const Case cases[] = {
      {1, 0, false, true}, {1, 3, false, false}, {1, -1, false, false}, {1, 32, false, false},
      {4, 0, true, true},  {4, 0, false, false}, {4, 3, true, false},  // slot 3 has no ship
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " slot " + std::to_string(c.slot));
    GameModeFlags = c.mode;
    NetPlayers[0] = c.connected ? ks_test::net_slot(NPF_CONNECTED, JOIN_PLAYING) : netplayer{};
    // Slot 3 gets the same connection as slot 0, so in the last row the missing ship is the only
    // reason left for an empty answer.
    NetPlayers[3] = NetPlayers[0];
    Players[3].objnum = -1;
    msafe_struct ms = FilledRecord();
    ms.slot = static_cast<int8_t>(c.slot);
    msafe_GetValue(MSID_OBJ_PLAYER_SHIP, &ms);
    EXPECT_EQ(ms.subject_handle, c.gives_ship ? ship().handle : OBJECT_HANDLE_NONE);
    // Lets the second getter answer 1 for the ship. Rows that give no ship must still answer 0, so
    // one expectation covers both ids.
    ship().control_type = CT_AI;
    ms = FilledRecord();
    ms.slot = static_cast<int8_t>(c.slot);
    msafe_GetValue(MSID_OBJ_PLAYER_AI_CONTROL, &ms);
    EXPECT_EQ(ms.state, c.gives_ship ? 1 : 0);
  }
  GameModeFlags = 1;

  msafe_struct ms = FilledRecord();
  ms.type = OBJ_CLUTTER;
  ms.id = clutter_kind;
  msafe_GetValue(MSID_OBJ_COUNT_KIND, &ms);
  EXPECT_EQ(ms.count, 1);
  // The kind number stays the same and only the type changes, so the count of 0 shows that the
  // type is compared too.
  ms.type = OBJ_ROBOT;
  msafe_GetValue(MSID_OBJ_COUNT_KIND, &ms);
  EXPECT_EQ(ms.count, 0);
}

TEST_F(MultisafeTest, TriggersBeyondTheLevelReadDisabled) {
  Num_triggers = 2;
  Triggers[0].flags = 0;
  Triggers[1].flags = TF_DISABLED;
  // Flags of 0 would read as enabled, so the expected 0 for trigger 2 can only come from the check
  // against Num_triggers.
  Triggers[2].flags = 0;  // beyond the level's count
  // Pairs of trigger number and expected state. 255 is the largest number the record's byte can
  // carry.
  const std::pair<int, int> cases[] = {{0, 1}, {1, 0}, {2, 0}, {99, 0}, {255, 0}};
  for (auto [trigger, state] : cases) {
    SCOPED_TRACE(trigger);
    msafe_struct ms = FilledRecord();
    ms.trigger = static_cast<uint8_t>(trigger);
    msafe_GetValue(MSID_TRIGGER_ENABLE, &ms);
    EXPECT_EQ(ms.state, state);
  }
  // The fixture's TearDown leaves this count alone, so the test puts it back itself.
  Num_triggers = 0;
}

TEST_F(MultisafeTest, DoorsOnTheTerrainOrWithoutDoorwayReadZero) {
  // In turn: a live object that is no door, a handle of an old generation, and no handle. One
  // record serves both getters, because they answer in different fields, state and scalar.
  for (uint32_t handle : {thing().handle, stale_handle(), 0u}) {
    msafe_struct ms = FilledRecord();
    ms.subject_handle = handle;
    msafe_GetValue(MSID_DOOR_LOCK, &ms);
    EXPECT_EQ(ms.state, 0);
    msafe_GetValue(MSID_DOOR_POSITION, &ms);
    EXPECT_EQ(ms.scalar, 0);
  }
  // An object on a terrain cell: no room, no doorway.
  thing().room = MAKE_ROOMNUM(5);
  msafe_struct ms = FilledRecord();
  ms.subject_handle = thing().handle;
  msafe_GetValue(MSID_DOOR_LOCK, &ms);
  EXPECT_EQ(ms.state, 0);
  msafe_GetValue(MSID_DOOR_POSITION, &ms);
  EXPECT_EQ(ms.scalar, 0);
  // The room number was changed in place without relinking the object, so it goes back before
  // TearDown frees the objects.
  thing().room = 0;
}

TEST_F(MultisafeTest, InventoriesAndWeaponsOfAPlayer) {
  // Adding the same kind twice makes one entry with a count of 2. The object added by handle is an
  // entry of its own and is not part of that count, so the size below is 2 entries, not 3.
  ASSERT_TRUE(Players[0].inventory.Add(OBJ_CLUTTER, clutter_kind));
  ASSERT_TRUE(Players[0].inventory.Add(OBJ_CLUTTER, clutter_kind));
  ASSERT_TRUE(Players[0].inventory.AddObject(thing().handle));
  ASSERT_TRUE(Players[0].counter_measures.Add(OBJ_WEAPON, weapon));

  msafe_struct ms = FilledRecord();
  ms.subject_handle = ship().handle;
  ms.type = OBJ_CLUTTER;
  ms.id = clutter_kind;
  msafe_GetValue(MSID_INV_HAS, &ms);
  EXPECT_EQ(ms.state, 1);
  msafe_GetValue(MSID_INV_COUNT, &ms);
  EXPECT_EQ(ms.count, 2);
  msafe_GetValue(MSID_INV_SIZE, &ms);
  EXPECT_EQ(ms.size, 2.0f);
  ms.other_handle = thing().handle;
  msafe_GetValue(MSID_INV_HAS_OBJECT, &ms);
  EXPECT_EQ(ms.state, 1);
  // The slot is that of the object held, but the generation differs, so the handle must not match.
  ms.other_handle = stale_handle();
  msafe_GetValue(MSID_INV_HAS_OBJECT, &ms);
  EXPECT_EQ(ms.state, 0);

  // Positions: 0 and the entry count give entries, one more gives the empty answer.
  for (int index : {0, 1, 2, 3, -1}) {
    SCOPED_TRACE(index);
    ms.index = index;
    msafe_GetValue(MSID_INV_AT, &ms);
    if (index < 0 || index > 2) {
      // The empty answer here is type 255, unlike the -1 that MSID_OBJ_TYPE gives for a bad
      // handle.
      EXPECT_EQ(ms.type, 255);
      EXPECT_EQ(ms.id, 0);
      EXPECT_EQ(ms.count, 0);
    } else {
      EXPECT_NE(ms.type, 255);
    }
  }

  ms = FilledRecord();
  ms.subject_handle = ship().handle;
  // The type is left at its 0xCC fill on purpose, so the OBJ_WEAPON found below must have been
  // written by the getter.
  ms.id = weapon;
  msafe_GetValue(MSID_CM_HAS, &ms);
  EXPECT_EQ(ms.type, OBJ_WEAPON) << "the countermeasure getter forces the type";
  EXPECT_EQ(ms.state, 1);
  msafe_GetValue(MSID_CM_SIZE, &ms);
  EXPECT_EQ(ms.size, 1.0f);
  // This count finds the weapon by name, and "Flare" is the name the fixture gave it.
  std::snprintf(ms.name, sizeof ms.name, "Flare");
  msafe_GetValue(MSID_CM_COUNT, &ms);
  EXPECT_EQ(ms.count, 1);
  // The lookup must stop at the end of the array. The name matches no weapon, so the count is 0.
  std::memset(ms.name, 'x', sizeof ms.name);  // no terminating zero
  msafe_GetValue(MSID_CM_COUNT, &ms);
  EXPECT_EQ(ms.count, 0);

  // Not a player: the record stays as it was.
  ms = FilledRecord();
  ms.subject_handle = thing().handle;
  msafe_GetValue(MSID_INV_COUNT, &ms);
  EXPECT_EQ(static_cast<uint32_t>(ms.count), kCC);
  msafe_GetValue(MSID_INV_SIZE, &ms);
  // The fill is an ordinary float and not a NaN, so comparing it for equality works.
  EXPECT_EQ(ms.size, FilledRecord().size);

  // Weapon slots.
  Players[0].weapon_flags = 1u << 10;
  // Slot 10 has its bit in weapon_flags and 4 rounds, which come back as state 1 and count 4.
  Players[0].ammo[10] = 4;
  ms = FilledRecord();
  ms.subject_handle = ship().handle;
  ms.index = 10;
  msafe_GetValue(MSID_WEAPON_STATE, &ms);
  EXPECT_EQ(ms.state, 1);
  EXPECT_EQ(ms.count, 4);
  ms = FilledRecord();
  ms.subject_handle = ship().handle;
  ms.index = 0;
  Players[0].weapon_flags |= 1;
  // With no ammo use per shot the getter answers -1 instead of a round count.
  Ships[0].static_wb[0].ammo_usage = 0;
  msafe_GetValue(MSID_WEAPON_STATE, &ms);
  EXPECT_EQ(ms.count, -1) << "an energy weapon";
  for (int bad : {-1, 21, 1000}) {
    ms = FilledRecord();
    ms.subject_handle = ship().handle;
    ms.index = bad;
    msafe_GetValue(MSID_WEAPON_STATE, &ms);
    EXPECT_EQ(ms.state, 0);
    // A bad index sets the state to 0 but leaves the count unwritten, so a caller must look at the
    // state first.
    EXPECT_EQ(static_cast<uint32_t>(ms.count), kCC);
  }
}

TEST_F(MultisafeTest, UnknownIdsAndNullRecordsChangeNothing) {
  for (int32_t id : {-1, 0, 3, 13, 22, 251, 256, 100000}) {
    SCOPED_TRACE(id);
    msafe_struct ms = FilledRecord();
    msafe_GetValue(id, &ms);
    // Comparing the whole record catches a write to any field, not just the ones a test would
    // think to name.
    const msafe_struct before = FilledRecord();
    EXPECT_EQ(std::memcmp(&ms, &before, sizeof ms), 0);
    // There is nothing to check afterwards: the call passes if it returns without touching the
    // null record.
    msafe_GetValue(id, nullptr);
  }
}

}  // namespace
