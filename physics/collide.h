// The collision responses the simulations and the weapon code hand their hits to: what a wall does
// to an object, the bounce of a rigid object off a wall, the meeting of two objects with its pair
// responses (weapon hits, bumps with their impulses and spin, marker texts), and the texture
// coordinates of a point on a room face. Main thread only.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"

struct object;
struct fvi_result;

// Set by the weapon update only around its own reports of a beam's hits: while clear, meetings of
// weapon number 9 ("Omega") are ignored.
extern uint8_t Collide_direct_report;

// What the wall (room face, or terrain cell with bit 31) does to the object hit at hit_speed, by
// its type: surface hazards, crash sounds and damage, a weapon's own wall hit, the game module's
// report in a network game. False only when the object passes on without a movement response (a
// weapon breaking glass). A free slot is a fatal error.
bool collide_object_with_wall(object* obj, float hit_speed, int hit_room, int hit_face, const vector* face_point,
                              const vector* wall_normal, float hit_dot);
// Bounces a rigid object off a wall at the contact point with the unit normal: the impulse of a
// solid sphere with the object's restitution changes its velocity and spin. Objects this machine
// may not move, without mass, not moved by physics or walking, persistent or locked are left alone.
void collide_bounce_off_wall(object* obj, const vector* contact, const vector* normal);
// Reports and resolves the meeting of a with b at the point, the normal from b toward a (not
// changed by the call): level goals, the game module (network games), both objects' scripts, then
// the pair's response. The caller checks afterwards whether a died or became linked.
void collide_object_with_object(object* a, object* b, const vector* point, const vector* normal,
                                const fvi_result* result);
// The level goals waiting for x to be touched or hit by a player's ship (or a weapon whose topmost
// live parent is one) are told that y met it.
void collide_inform_goals(object* x, object* y);
// The local player's ship touching a marker shows "Marker: " and the marker's message on the HUD.
void collide_player_marker(object* ship, object* marker);

// Weapon w hit the target (a robot, clutter, building, door or room object) or a player's ship at
// the point with the normal (negated first when reversed); result may be null (demo playback).
// Sounds, noises, impact effects, damage, the bump, and the weapon sticks or dies.
void collide_object_hit_by_weapon(object* target, object* w, const vector* point, const vector* normal, bool reversed,
                                  const fvi_result* result);
void collide_player_hit_by_weapon(object* ship, object* w, const vector* point, const vector* normal, bool reversed,
                                  const fvi_result* result);
// A weapon's wall hit (room face, or terrain cell with bit 31): false only when it broke glass and
// flies on.
bool collide_weapon_hit_wall(object* w, float hit_speed, int hit_room, int hit_face, const vector* face_point,
                             const vector* wall_normal, float hit_dot);
// Steam of water, lava and volatile surfaces, and debris of crumbling ones, at the weapon.
void collide_weapon_surface_effect(object* w, int texture);
// The splash of a weapon falling into water, lava or a volatile surface: its sound and noise, and
// the weapon dies (with impact effects for lava and volatile surfaces). Other textures: nothing.
void collide_weapon_liquid_hit(object* w, int texture, const vector* normal);
// Fixes the weapon to the submodel of obj that the result says it hit (movement type linked).
// Nothing without a model-face hit in the result.
void collide_stick_to_object(object* w, object* obj, const fvi_result* result);

// Whether a bump may change the object's motion on this machine.
bool collide_can_push(const object* obj);
// Pushes a and b apart at the contact point (normal from b toward a; the caller's is not changed)
// with an impulse and spin, or bounces or slides the one that can move; spreads burning.
void collide_bump_objects(object* a, object* b, const vector* contact, const vector* normal);
// A ship y meeting the heavy object x: crash sound, noise and crash damage by closing speed, then
// the bump. reversed negates the normal first; result may be null.
void collide_bump_with_damage(object* x, object* y, const vector* contact, const vector* normal, bool reversed,
                              const fvi_result* result);
// Two players' ships: the crash sound by closing speed, then the bump.
void collide_bump_with_sound(object* a, object* b, const vector* contact, const vector* normal);

// Texture coordinates (u, v) of a point on a room face. A room that is not in use, a face out of
// range or one with fewer than three vertices gives 0, 0; a face whose first three vertices are
// (nearly) collinear gives the coordinates of its second vertex.
void ComputeFacePointUV(float* u, float* v, const vector* point, int roomnum, int facenum);
