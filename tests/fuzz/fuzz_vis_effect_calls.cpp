// Fuzz target of the visual-effect operations game modules call: the input is a program of calls
// (an operation byte, then its arguments as little-endian words) with any indices, rooms, kinds,
// counts and pointers into the pool, and of raw writes into pool records as a module may make
// them. Whatever it does, the pool's counters stay in range, every frame update and deletion runs,
// and emptying the pool leaves every room list empty.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/game_time.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "objects/vis_effect.h"
#include "platform/fix.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/world_kit.h"
#include "world/room.h"

namespace {

// Two rooms joined by a portal, seen at game time 0, and two objects to smoke and to follow.
void SetUpWorld() {
  static bool done = false;
  if (done) return;
  done = true;
  ks_fuzz::work_dir();
  angle_InitTables();
  ks_test::ClearKitRooms();
  if (!ks_test::MakeTwoRoomsWithPortal(0, 1)) abort();
  InitObjectSystem();
  vector at{5, 5, 5};
  if (ObjCreate(OBJ_VIEWER, 0, 0, &at) < 0 || ObjCreate(OBJ_CAMERA, 0, 1, &at) < 0) abort();
  Game_time = 0;
  Frametime = 0.05f;
}

struct Cursor {
  const uint8_t* p;
  size_t left;
  uint8_t u8() {
    if (!left) return 0;
    left--;
    return *p++;
  }
  int32_t i32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= static_cast<uint32_t>(u8()) << (8 * i);
    return static_cast<int32_t>(v);
  }
  float f32() {
    const int32_t bits = i32();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  // A room: mostly the two real ones, sometimes no room, a terrain cell or any word.
  int32_t room() {
    switch (u8() % 5) {
      case 0: return 0;
      case 1: return 1;
      case 2: return -1;
      case 3: return static_cast<int32_t>(0x80000000u | static_cast<uint32_t>(u8()));
      default: return i32();
    }
  }
  // An index: mostly inside the first records, sometimes any word.
  int32_t index() { return u8() % 4 == 0 ? i32() : u8() % 32; }
};

void CheckPool() {
  if (Num_vis_effects < 0 || Num_vis_effects > MAX_VIS_EFFECTS) abort();
  if (Highest_vis_effect_index < 0 || Highest_vis_effect_index >= MAX_VIS_EFFECTS) abort();
  if (Num_vis_dead < 0 || Num_vis_dead > MAX_VIS_EFFECTS) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  SetUpWorld();
  Cursor in{data, size};
  while (in.left) {
    const uint8_t op = in.u8() % 16;
    vector pos{in.f32(), in.f32(), in.f32()};
    switch (op) {
      case 0: VisEffectAllocate(); break;
      case 1: VisEffectFree(in.index()); break;
      case 2: {
        const int i = in.index();
        if (i >= 0 && i < MAX_VIS_EFFECTS) {
          Vis_effects[i].id = in.u8();
          VisEffectInitType(&Vis_effects[i]);
        }
        break;
      }
      case 3: VisEffectCreate(in.u8(), in.u8(), in.room(), in.u8() % 8 ? &pos : nullptr); break;
      case 4: VisEffectLink(in.index(), in.room()); break;
      case 5: VisEffectUnlink(in.index()); break;
      case 6: VisEffectRelink(in.index(), in.room()); break;
      case 7: VisEffectDelete(in.index()); break;
      case 8: CreateRandomSparks(in.u8() % 40 - 4, &pos, in.room(), in.i32(), in.f32()); break;
      case 9:
        CreateRandomLineSparks(in.u8() % 40 - 4, &pos, in.room(), static_cast<uint16_t>(in.i32()), in.f32());
        break;
      case 10: {
        vector vel{in.f32(), in.f32(), in.f32()};
        CreateMovingVisEffect(in.u8(), nullptr, in.u8(), in.room(), &pos, in.f32(), &vel,
                              static_cast<uint32_t>(in.i32()), in.f32(), in.f32(), in.f32(), in.u8() % 4 == 0);
        break;
      }
      case 11:
        CreateRandomParticles(in.u8() % 40 - 4, &pos, in.room(), static_cast<int16_t>(in.i32()), in.f32(), in.f32());
        break;
      case 12: CreateObjectSmoke(&Objects[in.u8() % 4]); break;
      case 13: {
        // A module writes into a record.
        const int i = in.index();
        if (i < 0 || i >= MAX_VIS_EFFECTS) break;
        vis_effect& e = Vis_effects[i];
        switch (in.u8() % 6) {
          case 0: e.next = static_cast<int16_t>(in.i32()); break;
          case 1: e.prev = static_cast<int16_t>(in.i32()); break;
          case 2: e.room = in.room(); break;
          case 3: e.flags = static_cast<uint16_t>(in.i32()); break;
          case 4: e.attach_handle = static_cast<uint32_t>(in.i32()); break;
          default:
            e.attach_submodel = in.u8();
            e.attach_vert_a = static_cast<uint16_t>(in.i32());
            e.attach_vert_b = static_cast<uint16_t>(in.i32());
            e.movement_type = in.u8() & 1;
            e.velocity = pos;
            break;
        }
        break;
      }
      case 14: VisEffectMoveAll(); break;
      default: ObjDeleteDead(); break;
    }
    CheckPool();
  }
  VisEffectMoveAll();
  ObjDeleteDead();
  VisEffectDeleteAll();
  CheckPool();
  if (Num_vis_effects != 0) abort();
  for (int r = 0; r < 2; r++)
    if (Room_table[r].vis_effects != -1) abort();
  return 0;
}
