// The homing search against the whole-table search it replaced, kept here as the reference: over
// thousands of random grids of rooms with robots, ships, buildings with and without AI, chaff,
// doors that block the rays, dead, cloaked and friendly objects, with and without room visibility,
// with objects on the terrain and a grid built again smaller halfway, both must choose the same
// target and draw the same random numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "physics/tests/fvi_test_kit.h"
#include "ai/ai_record.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "common/netgame.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "physics/collide_table.h"
#include "physics/fvi.h"
#include "platform/fix.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "player/weapon_flight.h"
#include "tables/weapon.h"
#include "tests/support/world_kit.h"
#include "world/aabb.h"
#include "world/boa.h"
#include "world/room.h"
#include "world/terrain.h"

namespace ks_test {
namespace {

// ---- The search as it was: every slot of the table in turn ----

bool ref_cloaked(const object* o) { return o->effects && (o->effects->flags & EF_CLOAKED); }

bool ref_homing_kind(const object* o) {
  return o->type == OBJ_ROBOT || o->type == OBJ_PLAYER || (o->type == OBJ_BUILDING && o->ai);
}

bool ref_ray_clear(const object* from, const object* to) {
  fvi_request req{};
  req.p0 = &from->pos;
  req.p1 = &to->pos;
  req.start_room = from->room;
  req.this_object = static_cast<int16_t>(OBJNUM(from));
  req.flags = FVIQ_OBJECTS | FVIQ_ONLY_DOORS | FVIQ_NO_END_ROOM | 0x4;
  fvi_result res{};
  return fvi_FindIntersection(&req, &res) == HK_NONE;
}

// Searches of the reference that cast a blocked ray before their choice: the new search gets
// there only after its best candidate is turned down.
int Ref_blocked_searches = 0;

object* ReferenceSearch(object* h, object* owner, float fov) {
  struct cand {
    float dot;
    int objnum;
  };
  std::vector<cand> candidates;
  object* owner_top = ObjGetUltimateParent(owner);
  const vector fwd = h->orient.fvec;
  for (int i = 0; i <= Highest_object_index && i < MAX_OBJECTS; i++) {
    object* c = &Objects[i];
    if (c->type == OBJ_NONE || (c->flags & OF_DEAD) || c == owner || !ref_homing_kind(c)) continue;
    const vector v = c->pos - h->pos;
    const float ahead = v * fwd;
    const float dist2 = v * v;
    if (fov >= 0 && !(ahead > 0 && ahead * ahead > fov * fov * dist2)) continue;
    const float d = std::sqrt(dist2);
    const float dot = d > 0 ? ahead / d : fwd.x;
    if (!(dot > fov) || ref_cloaked(c) || !BOACanSeeRoom(h->room, c->room)) continue;
    if (!AIIsEnemyOf(ObjGetUltimateParent(c), owner_top)) continue;
    if (c->type == OBJ_ROBOT && c->id == 1) {
      if (!NetworkGame() ? game_rand() < 0x1fff : i % 4 == 0) return c;
      continue;
    }
    const float gap = d - c->size - h->size;
    if (gap < 15) return c;
    if (gap < 500 && dot > -1.0f) candidates.push_back({dot, i});
  }
  bool blocked = false;
  while (!candidates.empty()) {
    size_t pick = 0;
    for (size_t k = 1; k < candidates.size(); k++)
      if (candidates[k].dot > candidates[pick].dot) pick = k;
    object* c = &Objects[candidates[pick].objnum];
    if (ref_ray_clear(h, c)) {
      Ref_blocked_searches += blocked;
      return c;
    }
    blocked = true;
    candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(pick));
  }
  Ref_blocked_searches += blocked;
  return nullptr;
}

// ---- Random scenes ----

constexpr float kCell = 20.0f;  // room size of the kit's grid

object_effects g_effects[MAX_OBJECTS];
ai_record g_ai[MAX_OBJECTS];

class HomingSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    Log_threshold = KS_LOG_ERROR;
    angle_InitTables();
    collide_init_table();
    BuildGrid(8);
    for (terrain_cell& c : Terrain_cells) c.objects = -1;
    InitObjects();
    InitWeapons();
    weapon_ = AllocWeapon();
    ASSERT_GE(weapon_, 0);
    Weapons[weapon_].size = 0.5f;
    Game_time = 100;
  }
  void TearDown() override {
    InitObjects();
    for (terrain_cell& c : Terrain_cells) c.objects = -1;
    ClearKitRooms();
    BOA_vis_valid = false;
    GameModeFlags = 0;
    Netgame.local_role = LR_CLIENT;
    Game_time = 0;
  }

  // The kit's grid of side x side rooms.
  void BuildGrid(int side) {
    side_ = side;
    ClearKitRooms();
    ASSERT_TRUE(MakeRoomGrid(side));
    BuildKitBoxes();
  }

  // An object of the type in the grid room holding pos (or in a terrain cell), no model.
  int place(uint8_t type, vector pos, float size, bool on_terrain = false) {
    const int gx = std::clamp(static_cast<int>(pos.x / kCell), 0, side_ - 1);
    const int gz = std::clamp(static_cast<int>(pos.z / kCell), 0, side_ - 1);
    const int on =
        fvi_kit::PlaceObject(type, pos, size, on_terrain ? MAKE_ROOMNUM(gx + gz * TERRAIN_SIZE) : gx + gz * side_);
    if (on < 0) return -1;
    Objects[on].handle = static_cast<uint32_t>(on) + HANDLE_COUNT_INCREMENT;
    Objects[on].effects = nullptr;
    return on;
  }

  int weapon_ = -1;
  int side_ = 8;
};

TEST_F(HomingSearch, ChoosesAsTheWholeTableSearchDid) {
  std::mt19937 rng(86);
  std::uniform_real_distribution<float> u(0, 1);
  auto in_grid = [&] {
    const float wide = static_cast<float>(side_) * kCell;
    return vector{0.5f + u(rng) * (wide - 1), 0.5f + u(rng) * 19, 0.5f + u(rng) * (wide - 1)};
  };
  const int kCases = 3000;
  int found = 0, chaff_taken = 0, room_cases = 0;
  Ref_blocked_searches = 0;
  for (int n = 0; n < kCases; n++) {
    // Halfway the grid is built again smaller: the same room numbers stand elsewhere.
    if (n == kCases / 2) BuildGrid(5);
    InitObjects();
    for (terrain_cell& c : Terrain_cells) c.objects = -1;
    for (int r = 0; r < side_ * side_; r++) Room_table[r].objects = -1;
    // Room visibility: none (every room seen) or a random table.
    BOA_vis_valid = u(rng) < 0.5f;
    if (BOA_vis_valid) {
      for (int a = 0; a < side_ * side_; a++)
        for (int b = 0; b < side_ * side_; b++)
          BOA_next_room_table[a][b] = static_cast<boa_entry>(u(rng) < 0.7f ? BOAF_VIS : 0);
    }
    GameModeFlags = u(rng) < 0.15f ? NETWORK_GAME : 0;
    Netgame.local_role = LR_SERVER;

    const bool terrain_objects = u(rng) < 0.2f;
    const int owner = place(u(rng) < 0.8f ? OBJ_PLAYER : OBJ_ROBOT, in_grid(), 2);
    // A robot that fires has its AI record.
    if (Objects[owner].type == OBJ_ROBOT) {
      g_ai[owner] = {};
      Objects[owner].ai = &g_ai[owner];
    }
    const int count = 5 + static_cast<int>(u(rng) * 120);
    for (int k = 0; k < count; k++) {
      const float pick = u(rng);
      const uint8_t type = pick < 0.45f   ? OBJ_ROBOT
                           : pick < 0.55f ? OBJ_PLAYER
                           : pick < 0.68f ? OBJ_BUILDING
                           : pick < 0.78f ? OBJ_WEAPON
                           : pick < 0.88f ? OBJ_CLUTTER
                                          : OBJ_DOOR;
      const float size = u(rng) < 0.1f ? 5 + u(rng) * 40 : 0.3f + u(rng) * 4;
      const int on = place(type, in_grid(), size, terrain_objects && u(rng) < 0.1f);
      if (on < 0) break;
      object& o = Objects[on];
      if (type == OBJ_ROBOT && u(rng) < 0.1f) o.id = 1;  // chaff
      if (u(rng) < 0.08f) o.flags |= OF_DEAD;
      if (u(rng) < 0.08f) {
        g_effects[on] = {};
        g_effects[on].flags = EF_CLOAKED;
        o.effects = &g_effects[on];
      }
      // Only objects with an AI record take sides; chaff always has one and is the players'.
      if ((type == OBJ_BUILDING || type == OBJ_ROBOT) && (o.id == 1 || u(rng) < 0.7f)) {
        g_ai[on] = {};
        g_ai[on].flags = o.id == 1 || u(rng) < 0.3f ? AIF_TEAM_PLAYER : 0;
        o.ai = &g_ai[on];
      }
      // Some are the owner's or another object's children: the top parent decides the side.
      if (u(rng) < 0.1f) o.parent = Objects[owner].handle;
      if (u(rng) < 0.05f && on > 1) o.parent = Objects[static_cast<int>(u(rng) * on)].handle;
    }
    vector dir{u(rng) - 0.5f, u(rng) - 0.5f, u(rng) - 0.5f};
    if (vm_Normalize(&dir) == 0) dir = {1, 0, 0};
    matrix m;
    vm_MatrixFromForward(&m, &dir);
    const int shot = place(OBJ_WEAPON, in_grid(), 0.5f);
    ASSERT_GE(shot, 0);
    object& s = Objects[shot];
    s.id = static_cast<uint16_t>(weapon_);
    s.orient = m;
    s.parent = Objects[owner].handle;
    const float fovs[] = {-1.0f, -0.3f, 0.0f, 0.5f, 0.9f, 0.99f};
    Weapons[weapon_].homing_fov = fovs[static_cast<int>(u(rng) * 6) % 6];
    if (Terrain_object_count == 0) room_cases++;

    const int seed = static_cast<int>(u(rng) * 30000);
    game_srand(seed);
    object* want = ReferenceSearch(&s, &Objects[owner], Weapons[weapon_].homing_fov);
    const int next_want = game_rand();
    game_srand(seed);
    s.type_state.weapon.weapon_track_handle = OBJECT_HANDLE_NONE;
    s.type_state.weapon.weapon_check_time = 0;
    object* got = HomingFindTarget(&s);
    const int next_got = game_rand();
    ASSERT_EQ(got, want) << "case " << n << ": slot " << (got ? OBJNUM(got) : -1) << " for "
                         << (want ? OBJNUM(want) : -1);
    ASSERT_EQ(next_got, next_want) << "case " << n << ": the random draws differ";
    found += got != nullptr;
    chaff_taken += got && got->type == OBJ_ROBOT && got->id == 1;
  }
  // The random scenes reach every outcome and both ways of walking the objects.
  EXPECT_GT(found, kCases / 4);
  EXPECT_LT(found, kCases);
  EXPECT_GT(chaff_taken, 10);
  EXPECT_GT(Ref_blocked_searches, kCases / 50) << "searches whose best candidate's ray was blocked";
  EXPECT_GT(room_cases, kCases / 2);
  EXPECT_LT(room_cases, kCases);
}

// Missiles searching in turn in one world that changes between their searches, as the object
// frame changes it between one shot's frame and the next: the best target of the next search is
// killed, deleted (its slot taken again at once by an object elsewhere), moved out of the cone,
// cloaked, or an object is created or moved into the cone; objects stand in exact ties of the
// cone (the same spot, or the same direction farther on). Every search must choose what the
// whole-table search chooses on the table as it is at that moment.
TEST_F(HomingSearch, SearchesInTurnSeeTheTableAsItIsNow) {
  std::mt19937 rng(161);
  std::uniform_real_distribution<float> u(0, 1);
  const float wide = static_cast<float>(side_) * kCell;
  auto in_grid = [&] { return vector{0.5f + u(rng) * (wide - 1), 0.5f + u(rng) * 19, 0.5f + u(rng) * (wide - 1)}; };
  // Moves an object to a spot of the grid, into the room there.
  auto move = [&](object* o, const vector& to) {
    const int gx = std::clamp(static_cast<int>(to.x / kCell), 0, side_ - 1);
    const int gz = std::clamp(static_cast<int>(to.z / kCell), 0, side_ - 1);
    ObjSetPos(o, &to, gx + gz * side_, nullptr);
  };
  // An enemy robot (AI record, not the players' team), or an object of another kind.
  auto add = [&](uint8_t type, vector pos) {
    const int on = place(type, pos, 0.3f + u(rng) * 2);
    if (on >= 0 && (type == OBJ_ROBOT || type == OBJ_BUILDING) && u(rng) < 0.9f) {
      g_ai[on] = {};
      Objects[on].ai = &g_ai[on];
    }
    return on;
  };
  const int owner = place(OBJ_PLAYER, {wide / 2, 10, 5}, 2);
  ASSERT_GE(owner, 0);
  std::vector<int> shots;
  for (int k = 0; k < 24; k++) {
    const int shot = place(OBJ_WEAPON, in_grid(), 0.5f);
    ASSERT_GE(shot, 0);
    vector dir{u(rng) - 0.5f, u(rng) - 0.5f, u(rng) - 0.5f};
    if (vm_Normalize(&dir) == 0) dir = {1, 0, 0};
    vm_MatrixFromForward(&Objects[shot].orient, &dir);
    Objects[shot].id = static_cast<uint16_t>(weapon_);
    Objects[shot].parent = Objects[owner].handle;
    shots.push_back(shot);
  }
  const uint8_t kinds[] = {OBJ_ROBOT,    OBJ_ROBOT,  OBJ_ROBOT,   OBJ_PLAYER,
                           OBJ_BUILDING, OBJ_WEAPON, OBJ_CLUTTER, OBJ_DOOR};
  for (int k = 0; k < 300; k++) {
    const uint8_t type = kinds[static_cast<int>(u(rng) * 8) % 8];
    const vector pos = in_grid();
    const int on = add(type, pos);
    if (on < 0) break;
    // Exact ties: a twin on the same spot, or on the same line from a shot, twice as far.
    if (u(rng) < 0.15f) add(type, pos);
    if (u(rng) < 0.15f) {
      const vector& from = Objects[shots[static_cast<size_t>(u(rng) * 24) % 24]].pos;
      const vector far = from + (pos - from) * 2.0f;
      if (far.x > 0 && far.x < wide && far.y > 0 && far.y < 20 && far.z > 0 && far.z < wide) add(type, far);
    }
  }
  Weapons[weapon_].homing_fov = 0.5f;
  BOA_vis_valid = false;

  int searches = 0, found = 0, changed_choice = 0;
  for (int round = 0; round < 12; round++) {
    for (size_t k = 0; k < shots.size(); k++) {
      object& s = Objects[shots[k]];
      // What the search would take now; then the table changes under it.
      object* before = ReferenceSearch(&s, &Objects[owner], Weapons[weapon_].homing_fov);
      const int change = static_cast<int>(u(rng) * 6);
      if (before && OBJNUM(before) != owner) {
        const int b = OBJNUM(before);
        switch (change) {
          case 0: before->flags |= OF_DEAD; break;
          case 1: {
            // The effects and AI records are this test's own, not the object system's to free.
            before->effects = nullptr;
            before->ai = nullptr;
            ObjDelete(b);
            const int again = add(OBJ_ROBOT, in_grid());
            ASSERT_GE(again, 0);
            break;
          }
          case 2: {
            const vector behind = s.pos - s.orient.fvec * 3.0f;
            if (behind.x > 0 && behind.x < wide && behind.y > 0 && behind.y < 20 && behind.z > 0 && behind.z < wide)
              move(before, behind);
            break;
          }
          case 3:
            g_effects[b] = {};
            g_effects[b].flags = EF_CLOAKED;
            before->effects = &g_effects[b];
            break;
          default: break;
        }
      }
      if (change >= 4) {
        // Something new, or something else moved, straight ahead of the shot.
        const vector ahead = s.pos + s.orient.fvec * (2.0f + u(rng) * 30.0f);
        if (ahead.x > 0 && ahead.x < wide && ahead.y > 0 && ahead.y < 20 && ahead.z > 0 && ahead.z < wide) {
          if (change == 4) {
            add(OBJ_ROBOT, ahead);
          } else {
            const int other = static_cast<int>(u(rng) * static_cast<float>(Highest_object_index + 1));
            if (Objects[other].type != OBJ_NONE && other != shots[k]) move(&Objects[other], ahead);
          }
        }
      }
      const int seed = static_cast<int>(u(rng) * 30000);
      game_srand(seed);
      object* want = ReferenceSearch(&s, &Objects[owner], Weapons[weapon_].homing_fov);
      game_srand(seed);
      s.type_state.weapon.weapon_track_handle = OBJECT_HANDLE_NONE;
      s.type_state.weapon.weapon_check_time = 0;
      object* got = HomingFindTarget(&s);
      ASSERT_EQ(got, want) << "round " << round << ", shot " << k << ": slot " << (got ? OBJNUM(got) : -1) << " for "
                           << (want ? OBJNUM(want) : -1);
      searches++;
      found += got != nullptr;
      changed_choice += got != before;
    }
  }
  EXPECT_GT(found, searches / 4);
  EXPECT_GT(changed_choice, searches / 4) << "the changes must move the choice";
}

}  // namespace
}  // namespace ks_test
