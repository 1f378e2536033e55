/* A probe script module: it reads the table's trailing fields at their raw offsets, calls one game
 * function, and appends what it saw and what the game asked of it to the file named by
 * KS_PROBE_TRACE, one line per call. */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "scripting/script_api.h"

#define EXPORT __attribute__((visibility("default")))

static void trace(const char* format, ...) {
  const char* path = getenv("KS_PROBE_TRACE");
  if (!path) return;
  FILE* f = fopen(path, "a");
  if (!f) return;
  va_list args;
  va_start(args, format);
  vfprintf(f, format, args);
  va_end(args);
  fputc('\n', f);
  fclose(f);
}

#if defined(PROBE_LEVEL)
#define PROBE_KIND "level"
#else
#define PROBE_KIND "game"
#endif

EXPORT int32_t InitializeDLL(ScriptApiTable* api) {
  const unsigned char* raw = (const unsigned char*)api;
  char** strings;
  int32_t count, id;
  const char* name;
  uint32_t check;
  memcpy(&strings, raw + 2048, sizeof strings);
  memcpy(&count, raw + 2056, sizeof count);
  memcpy(&id, raw + 2060, sizeof id);
  memcpy(&name, raw + 2072, sizeof name);
  memcpy(&check, raw + 2080, sizeof check);
  int filled = 0;
  while (filled < SCRIPT_API_SLOTS && api->slots[filled]) filled++;
  /* A game function of the table, called through its slot's type: the game time. */
  const float time = ((float (*)(void))api->slots[57])();
  trace("init " PROBE_KIND " name=%s id=%d strings=%d first=%s check=%x filled=%d time=%g", name, id, count,
        count > 0 && strings ? strings[0] : "-", check, filled, time);
#if defined(PROBE_STATIC)
  ((unsigned char*)api)[2064] = 1;
#endif
#if defined(PROBE_INIT_FAILS)
  return 0;
#else
  return 1;
#endif
}

EXPORT void ShutdownDLL(void) { trace("shutdown " PROBE_KIND); }

EXPORT int32_t GetGOScriptID(const char* name, uint8_t is_door) {
  (void)is_door;
  return name && strcmp(name, "probe") == 0 ? 5 : -1;
}

EXPORT void* CreateInstance(int32_t id) {
  /* Script 99 has no instance to give. */
  if (id == 99) return NULL;
  int32_t* instance = (int32_t*)malloc(sizeof *instance);
  if (instance) *instance = id;
  return instance;
}

EXPORT void DestroyInstance(int32_t id, void* instance) {
  trace("destroy %d %d", id, instance ? *(int32_t*)instance : -1);
  free(instance);
}

EXPORT int16_t CallInstanceEvent(int32_t id, void* instance, int32_t event, ScriptEventInfo* info) {
  (void)id;
  (void)instance;
  (void)event;
  (void)info;
  return SCRIPT_EVENT_CONTINUE | SCRIPT_EVENT_ALLOW;
}

EXPORT int32_t SaveRestoreState(void* file, uint8_t saving) {
  (void)file;
  (void)saving;
  return 0;
}

#if defined(PROBE_LEVEL)
#if !defined(PROBE_NO_TRIGGER_EXPORT)
/* Face 1 holds script 7, face 2 script 99 (which has no instance); other faces none. */
EXPORT int32_t GetTriggerScriptID(int32_t room, int32_t face) {
  (void)room;
  return face == 1 ? 7 : face == 2 ? 99 : -1;
}
#endif

static int32_t custom_handles[2] = {0x801, 0x802};
static int32_t custom_ids[2] = {11, 12};

EXPORT int16_t GetCOScriptList(int32_t** handles, int32_t** ids) {
  *handles = custom_handles;
  *ids = custom_ids;
  return 2;
}
#endif
