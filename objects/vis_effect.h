// Visual effects: the light-weight particles of the game (sparks, smoke puffs, explosion
// billboards, blast rings, bolts, beams, trails, rain, puddles, snow). They live in a pool of their
// own, outside the object table: each record belongs to a room's effect list or to a terrain cell,
// moves and ages once a frame and is drawn by the effect renderer. Saved games write the records in
// use byte for byte and game modules receive the pool, so the record's layout is fixed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/vecmat.h"

struct object;

constexpr int MAX_VIS_EFFECTS = 5000;

// vis_effect::type
constexpr uint8_t VIS_NONE = 0;
constexpr uint8_t VIS_FIREBALL = 1;

// vis_effect::flags
constexpr uint16_t VF_USES_LIFELEFT = 0x1;
constexpr uint16_t VF_LINE = 0x2;
constexpr uint16_t VF_DEAD = 0x4;
constexpr uint16_t VF_PLANAR = 0x8;
constexpr uint16_t VF_REVERSE = 0x10;
constexpr uint16_t VF_EXPAND = 0x20;
constexpr uint16_t VF_ATTACHED = 0x40;
constexpr uint16_t VF_MOVING = 0x80;
constexpr uint16_t VF_FOLLOW_VIEWER = 0x100;

// An effect kind that has no fireball record: the mass driver's large trail.
constexpr int FB_MASS_TRAIL_LARGE = 52;

// One visual effect, 104 bytes, little-endian. phys_flags holds the PF_GRAVITY,
// PF_REVERSE_GRAVITY, PF_FIXED_VELOCITY and PF_NO_COLLIDE bits of physics/phys_state.h.
struct vis_effect {
  vector pos;       // world position (screen raindrops: in the viewer's frame)
  vector end_pos;   // second point of line kinds, or plane normal with VF_PLANAR
  vector velocity;  // units per second; line kinds use the three floats as parameters
  float mass;
  float drag;
  float size;           // radius of billboards and rings
  float life_left;      // seconds left
  float life_time;      // total life
  float creation_time;  // game time at creation
  int32_t room;         // room, terrain cell with bit 31 set, -1 while unlinked
  uint32_t phys_flags;
  int16_t custom_handle;    // texture, animation or bitmap chosen by the creator
  uint16_t lighting_color;  // 5-5-5 colour; bit 15: casts a dynamic light
  uint16_t flags;           // VF_ bits
  int16_t next;             // room list links, -1 ends
  int16_t prev;
  uint16_t pad0;
  uint32_t attach_handle;   // object followed with VF_ATTACHED
  uint32_t attach_handle2;  // second object of a bolt between two objects
  uint16_t attach_model;    // model the followed object must still carry
  uint16_t attach_vert_a;   // vertex or gun point giving pos
  uint16_t attach_vert_b;   // vertex or gun point giving end_pos; 0xFFFF none
  uint8_t attach_submodel;
  uint8_t reserved0;
  uint8_t width;  // beams, bolts and trails
  uint8_t reserved1;
  uint8_t variant;        // kind-specific switch
  uint8_t movement_type;  // 1: moved by the effect physics
  uint8_t type;           // VIS_NONE free, VIS_FIREBALL in use
  uint8_t id;             // fireball id: the kind of effect
  uint16_t pad1;
};
static_assert(sizeof(vis_effect) == 104);
static_assert(offsetof(vis_effect, end_pos) == 12);
static_assert(offsetof(vis_effect, velocity) == 24);
static_assert(offsetof(vis_effect, mass) == 36);
static_assert(offsetof(vis_effect, size) == 44);
static_assert(offsetof(vis_effect, creation_time) == 56);
static_assert(offsetof(vis_effect, room) == 60);
static_assert(offsetof(vis_effect, phys_flags) == 64);
static_assert(offsetof(vis_effect, custom_handle) == 68);
static_assert(offsetof(vis_effect, lighting_color) == 70);
static_assert(offsetof(vis_effect, flags) == 72);
static_assert(offsetof(vis_effect, next) == 74);
static_assert(offsetof(vis_effect, prev) == 76);
static_assert(offsetof(vis_effect, attach_handle) == 80);
static_assert(offsetof(vis_effect, attach_handle2) == 84);
static_assert(offsetof(vis_effect, attach_model) == 88);
static_assert(offsetof(vis_effect, attach_vert_a) == 90);
static_assert(offsetof(vis_effect, attach_vert_b) == 92);
static_assert(offsetof(vis_effect, attach_submodel) == 94);
static_assert(offsetof(vis_effect, width) == 96);
static_assert(offsetof(vis_effect, variant) == 98);
static_assert(offsetof(vis_effect, movement_type) == 99);
static_assert(offsetof(vis_effect, type) == 100);
static_assert(offsetof(vis_effect, id) == 101);

// The saved-game image of an effect (vis_effect_pack.cpp): 104 bytes in record order, and the
// older 108-byte image. Pack writes the record; unpack refuses a record that is not in use, has an
// id above FB_MASS_TRAIL_LARGE, a room neither -1 nor valid or a float that is not finite, and
// leaves its room links -1. A 104-byte image is taken as the older form when its type is not
// VIS_FIREBALL or its room is not a valid room (-1 included); LegacyToImage moves the older
// record's fields to their image places.
constexpr int VIS_EFFECT_IMAGE_SIZE = 104;
constexpr int VIS_EFFECT_LEGACY_IMAGE_SIZE = 108;
void VisEffectPack(const vis_effect& v, uint8_t out[VIS_EFFECT_IMAGE_SIZE]);
bool VisEffectUnpack(const uint8_t in[VIS_EFFECT_IMAGE_SIZE], vis_effect* out);
bool VisEffectImageIsLegacy(const uint8_t in[VIS_EFFECT_IMAGE_SIZE]);
void VisEffectLegacyToImage(const uint8_t in[VIS_EFFECT_LEGACY_IMAGE_SIZE], uint8_t out[VIS_EFFECT_IMAGE_SIZE]);

// The pool: Max_vis_effects records; every loop over effects runs from 0 to
// Highest_vis_effect_index and skips free records.
extern vis_effect* Vis_effects;
extern int Max_vis_effects;
extern int Num_vis_effects;
extern int Highest_vis_effect_index;
extern int16_t* Vis_free_list;
extern uint16_t* Vis_dead_list;
extern int Num_vis_dead;
extern uint16_t Vis_effects_allocated;

// Start-up: makes the pool 5000 records large, every record free. Only the first call allocates;
// later calls return at once. Until it runs Vis_effects is null and nothing is ever made.
void InitVisEffects();
// Frees the pool and its two index arrays (runs at exit).
void FreeVisEffects();
// The next free index, or -1 (warned) when all are in use. The record is not cleared.
int VisEffectAllocate();
// Gives the record back; 1, or 0 (nothing changed) for an index outside the pool or a record that
// is already free. The caller unlinks first.
int VisEffectFree(int visnum);
// Size, life and light of the effect from its fireball record; 1, or 0 (untouched) for a null
// record or an id above FB_MASS_TRAIL_LARGE.
int VisEffectInitType(vis_effect* vis);
// A room an effect may be in: a used room up to Highest_room_index, or a terrain cell (bit 31)
// below 65536.
bool VisEffectRoomValid(int room);
// The check of records that come from outside (modules, saved games): the index is in the pool and
// allocated, the id at most FB_MASS_TRAIL_LARGE and the room -1 or valid.
bool VisEffectRecordValid(int visnum);
// Makes an effect of kind id at pos in room (or terrain cell with bit 31); the index or -1 (pool
// full, a network game on a dedicated server, a bad id, room or null pos, or nobody looked there
// for more than 5 seconds). The type argument is ignored: every effect is VIS_FIREBALL.
int VisEffectCreate(uint8_t type, uint8_t id, int room, vector* pos);
// A moving effect (or, with make_napalm, a napalm weapon object fired by parent); the index, object
// number or -1.
int CreateMovingVisEffect(uint8_t type, object* parent, uint8_t id, int room, vector* pos, float life, vector* velocity,
                          uint32_t phys_flags, float size, float drag, float mass, uint8_t make_napalm);
// Room lists: link puts the effect at the head of the room's list (terrain effects are in none);
// unlink takes it out and sets its room to -1 (a terrain effect keeps its cell); relink does both.
// Indices outside the pool, free records and bad rooms are refused (nothing changes).
void VisEffectLink(int visnum, int room);
void VisEffectUnlink(int visnum);
void VisEffectRelink(int visnum, int room);
// Unlinks and frees at once; 1, or 0 for an index outside the pool or a free record.
int VisEffectDelete(int visnum);
// Marks the effect dead and queues it for deletion at the end of the frame (once).
void VisEffectQueueDelete(vis_effect* vis);
// Frees the queued effects still in use and still marked dead; the end of ObjDeleteDead.
void VisEffectDeleteQueued();
// Frees every effect in use (FreeAllObjects, at level end and exit).
void VisEffectDeleteAll();
// Sprays of 2 x count sparks, 2 x count line sparks (colour 0: random orange) and count particles,
// thrown upward at random; the game random generator is drawn in a fixed order.
void CreateRandomSparks(int count, vector* pos, int room, int id, float speed);
void CreateRandomLineSparks(int count, vector* pos, int room, uint16_t color, float speed);
void CreateRandomParticles(int count, vector* pos, int room, int16_t texture, float size, float life);
// One frame of smoke for a burning object.
void CreateObjectSmoke(object* obj);
// The per-frame update of one effect (ageing, physics, following its object or the viewer, light),
// and of every effect in use.
void VisEffectMoveOne(vis_effect* vis);
void VisEffectMoveAll();
