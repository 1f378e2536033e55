// The door-kind table: 60 records that door pages fill, each naming a door's model, timings,
// sounds and script. Door objects and doorways of a level refer to a door kind by its index.
#pragma once

#include <cstdint>

constexpr int MAX_DOORS = 60;
constexpr int DOOR_NAME_LEN = 35;
constexpr int DOOR_SCRIPT_NAME_LEN = 32;

// Door-kind flags.
constexpr uint8_t DF_DESTROYABLE = 0x01;  // the door's object can be shot down (shields = hit_points)
constexpr uint8_t DF_SEETHROUGH = 0x02;   // a closed door does not stop the mine view

// One door kind.
struct door {
  char name[DOOR_NAME_LEN];                // compared without regard to case
  uint8_t used;                            // 1 while the entry is in use
  uint8_t flags;                           // DF_ flags
  int16_t hit_points;                      // shields of a destroyable door
  float open_time;                         // seconds from closed to fully open
  float close_time;                        // seconds from fully open to closed
  float wait_time;                         // seconds an auto-closing door stays open
  int32_t model_handle;                    // polygon model slot, -1 none
  int32_t open_sound;                      // sound entry played while opening, -1 none
  int32_t close_sound;                     // sound entry played while closing, -1 none
  char script_name[DOOR_SCRIPT_NAME_LEN];  // empty when none
  uint8_t page_source;  // the table file the door's page came from (a page_source of the table manager)
};

extern door Doors[MAX_DOORS];
// Used entries of Doors.
extern int Num_doors;

// Start-up, before the table file is read: clears every entry (all unused, name empty, models and
// sounds -1) and the count.
void ResetDoorTable();
// The same as ResetDoorTable (the name the door-page code was written against).
inline void InitDoors() { ResetDoorTable(); }
// Takes the first unused entry: marks it used with flags and hit_points 0 and counts it. The
// entry, or -1 when all are used.
int AllocDoor();
// Frees a used entry and uncounts it; a bad or unused entry does nothing. The model is the
// caller's to release.
void FreeDoor(int n);
// The index of the used door kind of that name (case ignored), or -1.
int FindDoorByName(const char* name);
// The next (previous) used entry after (before) n, wrapping round the table; n itself when it is
// the only used one; -1 when none is used.
int GetNextDoor(int n);
int GetPrevDoor(int n);
// The polygon model slot of a door's model file (LoadPolyModel with the same flag), -1 on failure.
int LoadDoorModel(const char* filename, int pageable);
// The model slot of a door kind, -1 for an entry out of range or unused.
int GetDoorModel(int n);
