// Timed game events: a fixed table of 500 slots of callbacks that fire once the game time reaches
// their fire time. Normal events fire after the frame is drawn, render events while the 3D window
// is drawn; an event tied to an object is cancelled when that object dies. Main thread only.
#pragma once

#include <cstdint>

constexpr int MAX_EVENTS = 500;
// Event types in use; every type but RENDER_EVENT is a normal event.
constexpr int OBJECT_EVENT = 0;  // delayed effects of an object's death
constexpr int PLAYER_EVENT = 1;  // player effects
constexpr int RENDER_EVENT = 2;  // screen tints and flashes, fired while the 3D window is drawn

// Called with the slot number and the event's own copy of the data (null when none was given).
using game_event_callback = void (*)(int eventnum, void* data);

struct GameEvent {
  int32_t type;
  int32_t id;
  int32_t objhandle;  // -1: none; otherwise the event is cancelled when this object dies
  uint8_t used;       // 0 free, 1 in use
  float start_time;   // Game_time at creation
  float end_time;     // fire time: start time plus the delay
  int32_t frame;      // Frame_count at creation
  void* data;         // owned copy of the creator's data, or null
  game_event_callback callback;
};

extern GameEvent Game_events[MAX_EVENTS];
// Slots in use.
extern int32_t Num_events;

// Queues an event in the lowest free slot; the data (size bytes) are copied, nothing is copied when
// data is null or size is not above 0. Returns the slot, or -1 with a warning when all are in use.
int CreateNewEvent(int type, int id, float delay, const void* data, int size, game_event_callback callback);
// The slot-taking part alone: the lowest free slot, cleared, in use and counted, object handle -1;
// -1 when none is free.
int AllocEventSlot();
// Frees a slot in use with its data copy; a free or out-of-range slot is left alone.
void FreeEvent(int eventnum);
// The lowest slot in use with this id, or -1.
int FindEventByID(int id);
// Frees every event with its data, resets the particle spewers and puts the main zoom back to 0.726.
void ClearAllEvents();
// Marks every slot free and forgets every data pointer without freeing it.
void InitEvents();
// Fires the due normal events (cancelling those whose object died), then the spewers' frame.
void ProcessNormalEvents();
// Fires the due render events; the 3D window pass calls it.
void ProcessRenderEvents();
