/* A module for the function tables' tests, built apart in C as every game and connection module
   is: it pre-fills both tables with a marker, has the program fill them, checks the slot rules and
   calls slots with C types. Each failed check appends a line to the report. */
#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "scripting/script_api.h"
#include "services/module_api.h"

#define EXPORT __attribute__((visibility("default")))

/* The tables have static storage and so start out all null; TamRun overwrites them with the marker
   before the fillers run, so a slot left alone can be told from one set to null. */
static void* game_api[GAME_API_SLOTS];
static void* multi_api[MULTI_API_SLOTS];
static char* report;
static size_t report_size;

/* Appends at the end that strlen finds, so the report must already be a terminated string. With a
   report of 10 bytes and 9 used, the line is dropped; a text too long for the space left is cut by
   vsnprintf. */
static void fail(const char* format, ...) {
  size_t used = strlen(report);
  if (used + 1 >= report_size) return;
  va_list args;
  va_start(args, format);
  vsnprintf(report + used, report_size - used, format, args);
  va_end(args);
  used = strlen(report);
  /* The newline needs room for itself and the terminator, so a line that filled the buffer ends
     without one. */
  if (used + 1 < report_size) strcat(report, "\n");
}

/* The message arguments are evaluated only when the condition fails, and the run goes on
   afterwards, so one report can list several failures. The do/while form makes the macro a single
   statement, which an unbraced for or if needs. */
#define CHECK(cond, ...)     \
  do {                       \
    if (!(cond)) fail(__VA_ARGS__); \
  } while (0)

/* A pointer whose bytes are all 0xA5, whatever the pointer size. It is a value to compare with,
   not an address to use, and it differs from null, so "left alone" and "set to null" stay apart. */
static void* marker(void) {
  void* m;
  memset(&m, 0xA5, sizeof m);
  return m;
}

/* The slots are plain void pointers, so these types are the sole description of each call. They
   must match the program's functions exactly: a wrong parameter or result type compiles without
   complaint and breaks at the call. */
typedef int (*find_arg_fn)(const char*);
typedef int (*exists_fn)(const char*);
/* The path parts end with a null char pointer. It is written as (char*)0 because a bare 0 would
   travel through the variable arguments as an int. */
typedef bool (*join_fn)(char*, const char*, ...);
typedef void (*split_fn)(const char*, char*, char*, char*);
typedef int (*mount_fn)(const char*);
typedef uint32_t (*inet_fn)(const char*);
typedef void* (*open_fn)(void**, const char*, const char*);
typedef bool (*differ_fn)(const char*, const char*);
typedef bool (*duplicate_fn)(const char*, const char*, bool);
typedef void (*zero_fn)(module_vector*);
typedef float (*length_fn)(const module_vector*);
typedef float (*dot_fn)(const module_vector*, const module_vector*);
typedef void (*printf_fn)(const char*, ...);
typedef void (*void_fn)(void);
typedef float (*seconds_fn)(void);
typedef void* (*alloc_fn)(int);
typedef void (*free_fn)(void*);
typedef bool (*get_object_fn)(uint32_t, void**);
typedef bool (*false_fn)(void);

/* Fills both tables through the program's fillers and checks them against the rules every module
   relies on; dir names an existing directory holding the file "present.txt". */
EXPORT void TamRun(module_api_filler game_filler, module_api_filler multi_filler, const char* dir, char* out,
                   size_t size) {
  report = out;
  report_size = size;
  /* The report must be empty before the first CHECK, because fail looks for its end with strlen;
     size must therefore be at least 1. */
  report[0] = '\0';
  for (int i = 0; i < GAME_API_SLOTS; i++) game_api[i] = marker();
  for (int i = 0; i < MULTI_API_SLOTS; i++) multi_api[i] = marker();
  game_filler(game_api);
  multi_filler(multi_api);

  /* These four loops split slots 0 to 510 into ranges the filler must leave alone (381 to 460, 490
     to 510) and ranges it must write. A null counts as written here; the null rules are checked
     separately. */
  for (int i = 381; i <= 460; i++) CHECK(game_api[i] == marker(), "game slot %d written", i);
  for (int i = 490; i <= 510; i++) CHECK(game_api[i] == marker(), "game slot %d written", i);
  for (int i = 0; i <= 380; i++) CHECK(game_api[i] != marker(), "game slot %d not written", i);
  for (int i = 461; i <= 489; i++) CHECK(game_api[i] != marker(), "game slot %d not written", i);
  CHECK(!game_api[200] && !game_api[201], "game slots 200 and 201 not null");
  for (int i = 119; i <= 206; i++) CHECK(multi_api[i] == marker(), "multi slot %d written", i);
  for (int i = 0; i <= 118; i++) CHECK(multi_api[i] != marker(), "multi slot %d not written", i);
  for (int i = 207; i < MULTI_API_SLOTS; i++) CHECK(multi_api[i] != marker(), "multi slot %d not written", i);
  /* Slots the filler must set to null. The list serves twice: here each entry must be null, and
     further down the same entries are excused from the rule that a slot holds something. */
  static const int multi_nulls[] = {43, 44, 45, 50, 78, 82, 83, 84, 91, 92, 211, 227, 228, 230, 231};
  for (size_t i = 0; i < sizeof multi_nulls / sizeof multi_nulls[0]; i++)
    CHECK(!multi_api[multi_nulls[i]], "multi slot %d not null", multi_nulls[i]);
  /* Every other slot holds its function or data (483 the visual-effect pool as it is, none before
     the pool is made). */
  for (int i = 0; i <= 489; i++)
    CHECK((i >= 381 && i <= 460) || i == 200 || i == 201 || i == GAME_API_VIS_EFFECTS || game_api[i],
          "game slot %d null", i);
  for (int i = 0; i < MULTI_API_SLOTS; i++) {
    bool may_be_null = i >= 119 && i <= 206;
    for (size_t n = 0; n < sizeof multi_nulls / sizeof multi_nulls[0]; n++) may_be_null |= multi_nulls[n] == i;
    /* The two values: a port and the "-tqrport" option, 0 when not given. */
    may_be_null |= i == MULTI_API_MY_PORT || i == MULTI_API_TRACKER_PORT;
    CHECK(may_be_null || multi_api[i], "multi slot %d null", i);
  }

  /* This slot holds the address of a program variable, unlike the port slots, which hold the
     number itself; hence the null test before the word is read. */
  const int32_t* cancelled = (const int32_t*)multi_api[MULTI_API_JOIN_CANCELLED];
  CHECK(cancelled && (*cancelled == 0 || *cancelled == 1), "the cancelled-join word");

  const ScriptApiTable* script = (const ScriptApiTable*)game_api[GAME_API_SCRIPT_TABLE];
  CHECK(script && script->module_id == GAME_API_SCRIPT_MODULE_ID && !script->strings && !script->string_count,
        "script table trailer");
  CHECK(script && script->slots[0] && !script->slots[SCRIPT_API_FILLED], "script table slots");
  const uint32_t* colors = (const uint32_t*)game_api[GAME_API_PLAYER_COLORS];
  CHECK(colors[0] == 0xFF0000 && colors[1] == 0x0020FF && colors[2] == 0x00FF00 && colors[3] == 0xFFFF00,
        "player colours");

  /* Calls with C types. */
  CHECK(((find_arg_fn)game_api[GAME_API_FIND_ARG])("-tamoption") == 1, "FindArg");
  CHECK(((find_arg_fn)game_api[GAME_API_FIND_ARG])("-absent") == 0, "FindArg of an absent option");
  char path[260];
  CHECK(((join_fn)game_api[GAME_API_DDIO_JOIN_PATH])(path, dir, "a", "b", "present.txt", (char*)0), "JoinPath");
  char expected[300];
  snprintf(expected, sizeof expected, "%s/a/b/present.txt", dir);
  CHECK(strcmp(path, expected) == 0, "JoinPath gave %s", path);
  /* This call leaves the path of the real file in the buffer, and the existence check that follows
     depends on it. */
  CHECK(((join_fn)multi_api[MULTI_API_DDIO_JOIN_PATH])(path, dir, "present.txt", (char*)0), "multi JoinPath");
  CHECK(((exists_fn)game_api[GAME_API_CF_EXISTS])(path) != 0, "cf_Exists of %s", path);
  /* 399 characters and a terminator, so the joined path passes 260 bytes however short dir is. The
     join must then return false and leave an empty string, not a cut path. */
  char long_name[400];
  memset(long_name, 'x', sizeof long_name - 1);
  long_name[sizeof long_name - 1] = '\0';
  CHECK(!((join_fn)game_api[GAME_API_DDIO_JOIN_PATH])(path, dir, long_name, (char*)0) && path[0] == '\0',
        "JoinPath past 260 bytes");
  char dir_part[260], name_part[260], ext_part[260];
  ((split_fn)game_api[GAME_API_DDIO_SPLIT_FILE_PATH])("x/y/z.ksm", dir_part, name_part, ext_part);
  CHECK(strcmp(name_part, "z") == 0 && strcmp(ext_part, ".ksm") == 0, "SplitFilePath");
  CHECK(((exists_fn)game_api[GAME_API_CF_EXISTS])("no_such_file.tam") == 0, "cf_Exists of a missing file");
  /* Built again, since the failed join above left the buffer empty. */
  snprintf(path, sizeof path, "%s/present.txt", dir);
  /* A file that exists but is no archive must give 0, the same answer as a missing one. */
  CHECK(((mount_fn)game_api[GAME_API_CF_MOUNT_LIBRARY])(path) == 0, "cf_MountLibrary of a text file");
  CHECK(((mount_fn)game_api[GAME_API_CF_MOUNT_LIBRARY])("no_such_archive.hog") == 0, "cf_MountLibrary missing");
  CHECK(((inet_fn)game_api[GAME_API_NW_INET_ADDR])("127.0.0.1") == ((inet_fn)multi_api[MULTI_API_NW_INET_ADDR])("127.0.0.1"),
        "nw_InetAddr");
  /* Starting from the marker shows that a failed open stores null itself; a variable that began as
     null would pass even if nothing were written. */
  void* file = marker();
  CHECK(!((open_fn)game_api[GAME_API_OPEN_FILE])(&file, "no_such_file.tam", "rb") && !file, "api_OpenFile missing");
  CHECK(((differ_fn)game_api[GAME_API_CF_FILES_DIFFER])("no_such_a.tam", "no_such_b.tam"), "cf_FilesDiffer missing");
  char copy[300];
  snprintf(copy, sizeof copy, "%s/copy.txt", dir);
  CHECK(!((duplicate_fn)game_api[GAME_API_CF_DUPLICATE_FILE])(copy, "no_such_file.tam", false),
        "cf_DuplicateFile of a missing file");
  /* Chosen for exact results: 9 + 16 + 144 = 169, whose root is 13, so the float comparisons need
     no tolerance. */
  module_vector v = {3, 4, 12};
  CHECK(((length_fn)game_api[GAME_API_VM_LENGTH])(&v) == 13.0f, "vm_Length");
  CHECK(((dot_fn)game_api[GAME_API_VM_DOT])(&v, &v) == 169.0f, "vm_Dot");
  ((zero_fn)game_api[GAME_API_ZERO_VECTOR])(&v);
  CHECK(v.x == 0 && v.y == 0 && v.z == 0, "ZeroVector");
  ((printf_fn)game_api[GAME_API_NULL_DEBUG_PRINTF])("%s %d %f", "text", 1, 2.0);
  ((void_fn)game_api[99])();
  CHECK(!((false_fn)game_api[262])(), "ReturnFalseStub");
  /* As with the file above, the marker proves that the failed look-up writes null to its output. */
  void* object = marker();
  CHECK(!((get_object_fn)game_api[173])(0xffffffffu, &object) && !object, "api_GetObject of no object");
  CHECK(((seconds_fn)multi_api[MULTI_API_TIMER_GET_SECONDS])() >= 0.0f, "timer_GetSeconds");
  /* The block comes from the table's allocator and goes back through the table's own free slot,
     not the C library's. Writing all 64 bytes touches the whole size that was asked for. */
  char* block = ((alloc_fn)multi_api[56])(64);
  CHECK(block != 0, "mem_Alloc");
  if (block) memset(block, 1, 64);
  ((free_fn)multi_api[57])(block);
}
