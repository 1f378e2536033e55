/* A connection module for the loader's and the multiplayer menu's tests. It records the call codes
   and the score events it receives (each event's data copied: the 40-byte kill record, the 772-byte
   level-end table, texts), and asks for score events when it starts. Asked to describe itself
   (code 5) it copies the record's four info texts into the program's buffers; asked for its menus
   (code 1) it sets the program's game-ready flag to the record's answer. TCM_NO_SCORE builds it
   without DLLMultiScoreEvent. */
#include <stdint.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

#define TCM_ENTRIES 32

typedef struct {
  int init_calls, close_calls;
  int calls, call[TCM_ENTRIES];
  int scores, score[TCM_ENTRIES];
  unsigned char data[TCM_ENTRIES][772];
  int has_data[TCM_ENTRIES];
  int menu_answer;
  char info[4][64];
} tcm_record;

static tcm_record record;
static int32_t* game_ready;
static char* info_text[4];

EXPORT tcm_record* TestConnModuleRecord(void) { return &record; }

EXPORT void DLLMultiInit(void (*get_api)(void**)) {
  static void* table[240];
  get_api(table);
  game_ready = (int32_t*)table[213];
  for (int i = 0; i < 4; i++) info_text[i] = (char*)table[218 + i];
  record.init_calls++;
}

EXPORT void DLLMultiCall(int code) {
  if (record.calls < TCM_ENTRIES) record.call[record.calls] = code;
  record.calls++;
  if (code == 5)
    for (int i = 0; i < 4; i++) strcpy(info_text[i], record.info[i]);
  if (code == 1) *game_ready = record.menu_answer;
}

EXPORT void DLLMultiClose(void) { record.close_calls++; }

#ifndef TCM_NO_SCORE
EXPORT void DLLMultiScoreEvent(int code, void* data) {
  if (record.scores < TCM_ENTRIES) {
    const int n = record.scores;
    record.score[n] = code;
    record.has_data[n] = data != 0;
    if (data) {
      /* The level-end table is the largest record; texts are copied with their NUL. */
      size_t size = code == 3 ? 772 : code == 1 ? 40 : strlen((const char*)data) + 1;
      memcpy(record.data[n], data, size < 772 ? size : 772);
    }
  }
  record.scores++;
}
#endif
