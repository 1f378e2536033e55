// The timed game-event table: one-shot callbacks queued by game time.
#include "objects/game_events.h"

#include <cstdlib>
#include <cstring>

#include "common/game_time.h"
#include "objects/object.h"
#include "objects/spew.h"
#include "platform/log.h"
#include "player/player.h"
#include "view/view_objects.h"

GameEvent Game_events[MAX_EVENTS];
int32_t Num_events = 0;

namespace {

bool g_initialised = false;
// Counts the uses of each slot, so that the walk knows whether a slot still holds the event it
// fired: a callback that frees its own event may see a new one take the slot at once.
uint32_t g_slot_uses[MAX_EVENTS];
// One past the highest slot taken since the table was cleared: every slot from here on is free,
// so the walks stop here (the render walk runs in every drawn frame, mostly over an empty table).
int g_slot_end = 0;

// The first use of the table clears every slot.
void ensure_initialised() {
  if (g_initialised) return;
  g_initialised = true;
  for (GameEvent& e : Game_events) e = GameEvent{};
  Num_events = 0;
  g_slot_end = 0;
}

// Whether the object an event is tied to is gone: a null or stale handle, a departed player, or a
// player ship whose player is dying or dead.
bool event_object_gone(int32_t handle) {
  if (handle == 0) return true;
  const object& obj = Objects[static_cast<uint32_t>(handle) & HANDLE_OBJNUM_MASK];
  if (obj.type == OBJ_NONE || obj.handle != static_cast<uint32_t>(handle)) return true;
  if (obj.type == OBJ_GHOSTPLAYER) return true;
  if (obj.type == OBJ_PLAYER && obj.id < MAX_PLAYERS &&
      (Players[obj.id].flags & (PLAYER_FLAGS_DYING | PLAYER_FLAGS_DEAD)))
    return true;
  return false;
}

// Walks every slot up to the highest in use. The count alone cannot bound the walk: a callback that
// frees an earlier event would make it stop before later due events. The end is read again after
// each slot, as a callback may take a slot above it.
void process_events(bool render) {
  ensure_initialised();
  for (int i = 0; i < g_slot_end; i++) {
    GameEvent& e = Game_events[i];
    if (!e.used) continue;
    if (!render && e.objhandle != -1 && event_object_gone(e.objhandle)) {
      if (e.used == 1) FreeEvent(i);
      LOG_DEBUG("Game Event %d cancelled", i);
      continue;
    }
    if ((e.type == RENDER_EVENT) != render) continue;
    if (Game_time < e.end_time) continue;
    const uint32_t use = g_slot_uses[i];
    if (e.callback) e.callback(i, e.data);
    if (Game_events[i].used == 1 && g_slot_uses[i] == use) FreeEvent(i);
  }
}

}  // namespace

int AllocEventSlot() {
  ensure_initialised();
  for (int i = 0; i < MAX_EVENTS; i++) {
    if (Game_events[i].used) continue;
    Game_events[i] = GameEvent{};
    Game_events[i].used = 1;
    Game_events[i].objhandle = -1;
    g_slot_uses[i]++;
    if (i >= g_slot_end) g_slot_end = i + 1;
    Num_events++;
    return i;
  }
  return -1;
}

int CreateNewEvent(int type, int id, float delay, const void* data, int size, game_event_callback callback) {
  const int slot = AllocEventSlot();
  if (slot < 0) {
    LOG_WARNING("WARNING: Event (type %d, id %d) did not get allocated", type, id);
    return -1;
  }
  GameEvent& e = Game_events[slot];
  e.type = type;
  e.id = id;
  e.start_time = Game_time;
  e.end_time = Game_time + delay;
  e.frame = Frame_count;
  e.callback = callback;
  if (data && size > 0) {
    e.data = std::malloc(static_cast<size_t>(size));
    if (e.data) std::memcpy(e.data, data, static_cast<size_t>(size));
  }
  return slot;
}

void FreeEvent(int eventnum) {
  ensure_initialised();
  if (eventnum < 0 || eventnum >= MAX_EVENTS || !Game_events[eventnum].used) return;
  std::free(Game_events[eventnum].data);
  Game_events[eventnum].data = nullptr;
  Game_events[eventnum].used = 0;
  Num_events--;
}

int FindEventByID(int id) {
  ensure_initialised();
  for (int i = 0; i < MAX_EVENTS; i++)
    if (Game_events[i].used && Game_events[i].id == id) return i;
  return -1;
}

void ClearAllEvents() {
  ensure_initialised();
  for (int i = 0; i < MAX_EVENTS; i++) FreeEvent(i);
  Num_events = 0;
  SpewInit();
  Render_zoom = 0.726f;
}

void InitEvents() {
  g_initialised = true;
  for (GameEvent& e : Game_events) {
    e.used = 0;
    e.data = nullptr;
  }
  Num_events = 0;
  g_slot_end = 0;
}

void ProcessNormalEvents() {
  process_events(false);
  SpewEmitAll();
}

void ProcessRenderEvents() { process_events(true); }
