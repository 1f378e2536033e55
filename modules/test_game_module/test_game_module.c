/* A game module for the loader's tests. It keeps its own copy of the records it shares with the
   program, as any module built apart does, and records what the program does to it: DLLGameInit's
   team count, DLLGameClose, every event with a copy of its record. The information it reports is
   set through an exported setter. Variants: TGM_NO_CALL lacks DLLGameCall, TGM_REFUSES clears "ok". */
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

typedef struct {
  int32_t subject_handle, other_handle;
  void* data;
  char* text;
  int32_t key, result;
  float float_value;
  int32_t padding;
  int64_t int_value;
  float hit_point[3], hit_normal[3];
  float hit_speed, hit_dot;
  int32_t hit_room, hit_face, new_room, old_room;
} dllinfo;
_Static_assert(sizeof(dllinfo) == 96 && offsetof(dllinfo, new_room) == 88, "event record layout");

typedef struct {
  uint32_t flags;
  int32_t maximum_teams, preferred_teams;
  char unused[32];
  char requirements[384];
} game_module_info;
_Static_assert(sizeof(game_module_info) == 428, "information layout");

#define TGM_EVENTS 32

typedef struct {
  int init_calls, close_calls, teams, events;
  int event[TGM_EVENTS];
  dllinfo info[TGM_EVENTS];
  /* When answer_event is raised, result receives answer. */
  int answer_event, answer;
} tgm_record;

static tgm_record record;
static game_module_info information;

EXPORT tgm_record* TestGameModuleRecord(void) { return &record; }

EXPORT void TestGameModuleSetInfo(const game_module_info* info) { information = *info; }

EXPORT void DLLGameInit(void (*get_api)(void**), bool* ok, int teams) {
  static void* table[512];
  get_api(table);
  record.init_calls++;
  record.teams = teams;
#ifdef TGM_REFUSES
  *ok = false;
#else
  (void)ok;
#endif
}

#ifndef TGM_NO_CALL
EXPORT void DLLGameCall(int event, dllinfo* info) {
  if (record.events < TGM_EVENTS) {
    record.event[record.events] = event;
    record.info[record.events] = *info;
  }
  record.events++;
  if (event == record.answer_event) info->result = record.answer;
}
#endif

EXPORT void DLLGameClose(void) { record.close_calls++; }

EXPORT void DLLGetGameInfo(game_module_info* info) { *info = information; }
