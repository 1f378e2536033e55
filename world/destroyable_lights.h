// Destroyable lights: light faces queued when they are destroyed and, once per frame, their light
// taken out of the static lightmaps around them for the rest of the level.
#pragma once

#include <cstdint>

constexpr int MAX_DESTROYABLE_LIGHTS = 20;

// The queued light faces, in queueing order.
extern int32_t Destroyable_light_rooms[MAX_DESTROYABLE_LIGHTS];
extern int32_t Destroyable_light_faces[MAX_DESTROYABLE_LIGHTS];
extern int32_t Num_destroyable_lights;

// Queues one light face; a full queue drops it with a warning.
void AddToDestroyableLightList(int room, int face);
// Takes face's light out of the lightmaps within its reach, for good. Nothing on a dedicated
// server, for a bad room or face, or for a face whose light has no strength.
void DestroyLight(int room, int face);
// DestroyLight for every queued face in order, then empties the queue.
void ProcessDestroyableLights();
