/* A connection module that probes its table the way a tracker module uses it: asked for its menus
   (code 1) it reads the pilot's name and the packets-per-second setting, looks a host name up on
   the lookup worker and polls until the answer comes, writes its tracker id, copies one slot of
   the tracker table and the wait bar's state, and sends itself datagrams on a channel of its own,
   before and after taking its callback off that channel. What it saw goes into its record. */
#define _POSIX_C_SOURCE 200809L /* nanosleep */

#include <stdint.h>
#include <string.h>
#include <time.h>

#include "common/network_address.h"
#include "services/module_api.h"

#define EXPORT __attribute__((visibility("default")))

typedef struct {
  /* Set by the test before code 1. */
  char lookup_name[64];
  char tracker_id[10];
  int tracker_slot;
  uint8_t channel, other_channel;
  /* What the module saw. */
  char pilot[20];
  int pps;
  int lookup_started, lookup_result, lookup_after;
  uint32_t lookup_address;
  int channel_before, unregistered_own, unregistered_again, channel_after, other_after;
  module_tracker_player tracker_player;
  module_wait_bar wait_bar;
} pcm_record;

typedef int (*lookup_fn)(uint32_t*, int, const char*);
typedef int (*pps_fn)(void);
typedef void (*pilot_fn)(char*);
typedef float (*seconds_fn)(void);
typedef uint32_t (*inet_fn)(const char*);
typedef int (*pump_fn)(void);
typedef int (*send_fn)(uint8_t, const uint8_t*, int, network_address*);
typedef int (*register_fn)(module_receive_callback, uint8_t);
typedef module_receive_callback (*unregister_fn)(uint8_t);

static pcm_record record;
static void** api;

EXPORT pcm_record* ProbeConnModuleRecord(void) { return &record; }

static float now(void) { return ((seconds_fn)api[MULTI_API_TIMER_GET_SECONDS])(); }

static void pause_a_moment(void) {
  const struct timespec ms = {0, 1000000};
  nanosleep(&ms, 0);
}

/* Each datagram's one byte names where it was sent: 'A' on the probe's channel, 'B' on the other. */
static int got_a, got_b;
static void on_datagram(uint8_t* data, uint32_t length, void* from) {
  (void)from;
  if (length == 1 && data[0] == 'A') got_a++;
  if (length == 1 && data[0] == 'B') got_b++;
}

static void send_self(uint8_t channel, uint8_t what) {
  network_address me;
  memset(&me, 0, sizeof me);
  me.address = ((inet_fn)api[MULTI_API_NW_INET_ADDR])("127.0.0.1");
  me.port = (uint16_t)(uintptr_t)api[MULTI_API_MY_PORT];
  me.connection_type = 1;
  ((send_fn)api[MULTI_API_NW_SEND_WITH_ID])(channel, &what, 1, &me);
}

/* Runs the receive pump until *count reaches want, at most 5 seconds. */
static void pump_until(const int* count, int want) {
  const float end = now() + 5.0f;
  while (*count < want && now() < end) {
    ((pump_fn)api[MULTI_API_NW_DO_RECEIVE_CALLBACKS])();
    if (*count < want) pause_a_moment();
  }
}

static void probe(void) {
  ((pilot_fn)api[MULTI_API_GET_CURRENT_PILOT_NAME])(record.pilot);
  record.pps = ((pps_fn)api[MULTI_API_GET_CLIENT_PPS])();

  const lookup_fn lookup = (lookup_fn)api[MULTI_API_NW_HOST_LOOKUP];
  record.lookup_started = lookup(&record.lookup_address, 2, record.lookup_name);
  const float end = now() + 5.0f;
  while ((record.lookup_result = lookup(&record.lookup_address, 3, 0)) == 0 && now() < end) pause_a_moment();
  record.lookup_after = lookup(&record.lookup_address, 3, 0);

  memcpy(api[MULTI_API_TRACKER_ID], record.tracker_id, sizeof record.tracker_id);
  const module_tracker_player* players = (const module_tracker_player*)api[MULTI_API_TRACKER_PLAYERS];
  record.tracker_player = players[record.tracker_slot];
  record.wait_bar = *(const module_wait_bar*)api[MULTI_API_WAIT_BAR];

  const register_fn set = (register_fn)api[MULTI_API_NW_REGISTER_CALLBACK];
  const unregister_fn unset = (unregister_fn)api[MULTI_API_NW_UNREGISTER_CALLBACK];
  got_a = got_b = 0;
  set(on_datagram, record.channel);
  send_self(record.channel, 'A');
  pump_until(&got_a, 1);
  record.channel_before = got_a;
  record.unregistered_own = unset(record.channel) == on_datagram;
  record.unregistered_again = unset(record.channel) != 0;
  /* Sent in this order to one socket, the second arrives after the first: once it is in, the
     first was read and dropped. */
  set(on_datagram, record.other_channel);
  send_self(record.channel, 'A');
  send_self(record.other_channel, 'B');
  pump_until(&got_b, 1);
  unset(record.other_channel);
  record.channel_after = got_a - record.channel_before;
  record.other_after = got_b;
}

EXPORT void DLLMultiInit(void (*get_api)(void**)) {
  static void* table[MULTI_API_SLOTS];
  get_api(table);
  api = table;
}

EXPORT void DLLMultiCall(int code) {
  if (code == MULTI_CODE_MENU) probe();
}

EXPORT void DLLMultiClose(void) {}
