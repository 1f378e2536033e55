// The saved-game image of an AI record, field by field at the record's own offsets (padding packed
// as zeros), so the record's memory never reaches a file.
#include "ai/ai_record_pack.h"

#include <cmath>
#include <cstring>

#include "ai/ai_path.h"
#include "platform/byte_image.h"

using namespace byte_image;

namespace {

using image_io = field_io;

// Handles one path block in either direction, with every offset relative to `at`. The caller
// leaves 56 bytes for it, from 4 up to the next field at 60.
void path_fields(image_io& io, int at, ai_path& p) {
  io.raw(at + 0, &p.cur_path);
  io.raw(at + 2, &p.cur_node);
  io.raw(at + 4, &p.num_paths);
  io.raw(at + 8, &p.goal_uid);
  io.raw(at + 12, &p.goal_index);
  // The array offsets are spaced for five pieces: path_id runs from 16 to 20 and path_type starts
  // at 21. A larger MAX_JOINED_PATHS would make neighbouring arrays overlap in the image.
  io.raws(at + 16, p.path_id, MAX_JOINED_PATHS);
  io.raws(at + 21, p.path_type, MAX_JOINED_PATHS);
  io.raws(at + 26, p.first_node, MAX_JOINED_PATHS);
  io.raws(at + 36, p.last_node, MAX_JOINED_PATHS);
  io.raws(at + 46, p.spare, MAX_JOINED_PATHS);
}

// Handles one goal, relative to `at`. The type has to go first, because on unpacking the goal is
// blank until its fields are read.
void goal_fields(image_io& io, int at, ai_goal& g) {
  io.raw(at + 0, &g.type);
  io.raw(at + 4, &g.subtype);
  io.raw(at + 5, &g.spare_byte);
  io.f(at + 8, &g.start_time);
  io.f(at + 12, &g.min_influence);
  io.f(at + 16, &g.influence);
  io.f(at + 20, &g.ramp_start);
  io.f(at + 24, &g.ramp_full);
  io.f(at + 28, &g.ramp_fade);
  io.f(at + 32, &g.ramp_end);
  io.raw(at + 40, &g.target);
  io.vec(at + 44, &g.target_pos);
  // When packing a scripted goal this is skipped, so the block keeps the zeros AIRecordPack laid
  // down. Unpacking reads the bytes for every type and leaves the clearing to AIRecordUnpack.
  if (g.type != AIG_SCRIPTED || io.in) io.raws(at + 56, g.params, 16);
  io.raw(at + 72, &g.num_enablers);
  for (int e = 0; e < MAX_ENABLERS_PER_GOAL; e++) {
    goal_enabler& en = g.enablers[e];
    // Enablers are 24 bytes apart, so e = 2 starts at 124 within the goal. Five of them end at
    // 196, exactly where circle_dist begins.
    const int b = at + 76 + 24 * e;
    io.raw(b + 0, &en.kind);
    io.raw(b + 4, &en.mask);  // the value's 32 bits, whichever member the kind uses
    io.f(b + 8, &en.weight);
    io.f(b + 12, &en.param);
    io.f(b + 16, &en.time);
    io.raw(b + 20, &en.spare);
  }
  io.f(at + 196, &g.circle_dist);
  io.raw(at + 200, &g.status);
  io.f(at + 204, &g.creation_time);
  io.f(at + 208, &g.next_path_time);
  io.f(at + 212, &g.dist);
  io.vec(at + 216, &g.script_vec1);
  io.f(at + 228, &g.script_float1);
  io.vec(at + 232, &g.script_vec2);
  io.f(at + 244, &g.script_float2);
  io.f(at + 248, &g.script_float3);
  io.raw(at + 252, &g.flags);
  io.raw(at + 256, &g.guid);
  io.raw(at + 260, &g.uid);
  io.vec(at + 264, &g.fvec);
  io.vec(at + 276, &g.uvec);
  io.raw(at + 288, &g.used);
}

// The single layout table for both directions, so packing and unpacking cannot disagree on an
// offset. Moving an offset changes how images already saved are read.
void record_fields(image_io& io, ai_record& a) {
  io.raw(0, &a.ai_class);
  io.raw(1, &a.ai_type);
  path_fields(io, 4, a.path);
  io.f(60, &a.max_velocity);
  io.f(64, &a.max_delta_velocity);
  io.f(68, &a.max_turn_rate);
  io.f(72, &a.script_float);
  io.f(76, &a.speed_fraction_3);
  io.f(80, &a.speed_fraction_2);
  io.f(84, &a.speed_fraction_1);
  io.f(88, &a.circle_distance);
  io.f(92, &a.dodge_chance);
  io.fs(96, a.melee_damage, 2);
  io.fs(104, a.melee_latency, 2);
  io.raws(112, a.sound, MAX_AI_SOUNDS);
  io.fs(132, a.last_sound_time, MAX_AI_SOUNDS);
  io.raw(152, &a.anim_sound);
  io.raw(154, &a.movement_class);
  io.raw(155, &a.movement_subtype);
  io.raw(156, &a.anim_state);
  io.raw(157, &a.next_anim_state);
  io.raw(158, &a.script_byte);
  io.raw(159, &a.fire_battery);
  io.raw(160, &a.anim_fire_battery);
  // Goals are 296 bytes apart: goal 1 starts at 464, and ten goals end at 3128, where
  // target_handle sits.
  for (int g = 0; g < MAX_GOALS; g++) goal_fields(io, 168 + 296 * g, a.goals[g]);
  io.raw(3128, &a.target_handle);
  io.f(3132, &a.target_hold_time);
  io.f(3136, &a.dist_to_target);
  io.f(3140, &a.dist_to_target_seen);
  io.vec(3144, &a.vec_to_target);
  io.vec(3156, &a.last_vec_to_target);
  io.f(3168, &a.next_vis_check_time);
  io.vec(3172, &a.last_target_pos);
  io.f(3184, &a.last_see_target_time);
  io.f(3188, &a.last_hear_target_time);
  io.f(3192, &a.weapon_speed);
  io.f(3196, &a.next_melee_time);
  io.f(3200, &a.last_seen_by_player_time);
  io.f(3204, &a.next_flinch_time);
  io.raw(3208, &a.status);
  io.raw(3212, &a.flags);
  io.raw(3216, &a.notify_flags);
  io.vec(3220, &a.move_state);
  io.vec(3232, &a.script_vec);
  io.f(3244, &a.fov);
  io.raw(3248, &a.anim_sound_handle);
  io.fs(3252, a.vision_params, 5);
  io.fs(3272, a.fear_params, 4);
  io.f(3288, &a.think_interval);
  for (int m = 0; m < AI_MEM_DEPTH; m++) {
    ai_memory& mem = a.memory[m];
    // Memory entries take 16 bytes each, and five of them fill 3292 up to behaviour_params at
    // 3372.
    const int b = 3292 + 16 * m;
    io.f(b, &mem.shields);
    io.raw(b + 4, &mem.num_enemies);
    io.raw(b + 6, &mem.num_friends);
    io.raw(b + 8, &mem.times_hit);
    io.raw(b + 10, &mem.spare);
    io.raw(b + 12, &mem.hits_made);
    io.raw(b + 14, &mem.shots_noticed);
  }
  io.fs(3372, a.behaviour_params, 9);
  io.f(3416, &a.think_value);
  io.f(3420, &a.move_param);
  io.f(3424, &a.terrain_height_min);
  io.f(3428, &a.terrain_height_max);
  io.vec(3432, &a.dodge_push);
  io.f(3444, &a.next_dodge_time);
  io.f(3448, &a.awareness);
  // Nine floats from 3452 end at 3488, the full image size, so a field added after this needs a
  // larger AI_RECORD_IMAGE_SIZE.
  io.mat(3452, &a.orient_before_turn);
}

}  // namespace

void AIRecordPack(const ai_record& ai, uint8_t out[AI_RECORD_IMAGE_SIZE]) {
  // Must come before the fields are written: the gaps between fields and a scripted goal's params
  // are never written afterwards, and would otherwise carry stale bytes from the caller's buffer.
  memset(out, 0, AI_RECORD_IMAGE_SIZE);
  image_io io = image_io::packing(out);
  record_fields(io, const_cast<ai_record&>(ai));  // packing only reads the record
}

// Builds and checks the record in a local copy, so on false `*out` is left as it was.
bool AIRecordUnpack(const uint8_t in[AI_RECORD_IMAGE_SIZE], ai_record* out) {
  ai_record a{};
  image_io io = image_io::unpacking(in);
  record_fields(io, a);
  // One check after all the fields is enough, since nothing read so far has been used as an index
  // or count.
  if (io.bad) return false;
  const ai_path& p = a.path;
  // With three pieces cur_path may be 0 to 2. With none there is no current piece, so its value is
  // not tested.
  if (p.num_paths > MAX_JOINED_PATHS || (p.num_paths > 0 && p.cur_path >= p.num_paths)) return false;
  for (int i = 0; i < MAX_JOINED_PATHS; i++) {
    // The kind is tested in every slot, even those past num_paths, while the dynamic path id
    // matters only for slots in use.
    if (p.path_type[i] > AIP_DYNAMIC_PATH) return false;
    if (i < p.num_paths && p.path_type[i] == AIP_DYNAMIC_PATH && p.path_id[i] >= MAX_DYNAMIC_PATHS) return false;
  }
  for (ai_goal& g : a.goals) {
    if (g.num_enablers > MAX_ENABLERS_PER_GOAL) return false;
    // The read above copied whatever the image held here, and a pointer from an earlier run must
    // not reach the live record.
    if (g.type == AIG_SCRIPTED) memset(g.params, 0, sizeof g.params);
  }
  *out = a;
  return true;
}
