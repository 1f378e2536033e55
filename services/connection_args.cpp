// The command-line shortcuts that load a fixed connection module and connect at once.
#include <cstdio>
#include <cstring>

#include "platform/args.h"
#include "platform/log.h"
#include "services/connection_module.h"

namespace {

// Outside text is cut to its buffer; the user learns why the address does not work.
void copy_cut(char* to, size_t size, const char* from, size_t length) {
  if (length >= size) LOG_WARNING("A connection value of %zu characters was cut to %zu.", length, size - 1);
  if (length >= size) length = size - 1;
  memcpy(to, from, length);
  to[length] = '\0';
}
void copy_cut(char* to, size_t size, const char* from) {
  if (!from) from = "";
  copy_cut(to, size, from, strlen(from));
}

// "HOST:PORT" into both buffers; a text without ':' leaves the port empty.
void split_address(const char* value) {
  Connect_port[0] = '\0';
  const char* colon = strchr(value, ':');
  if (!colon) {
    copy_cut(Connect_address, sizeof Connect_address, value);
    return;
  }
  copy_cut(Connect_address, sizeof Connect_address, value, static_cast<size_t>(colon - value));
  copy_cut(Connect_port, sizeof Connect_port, colon + 1);
}

// The port given with the "port" option, else none.
void port_option() {
  int at = FindArg("port");
  copy_cut(Connect_port, sizeof Connect_port, at ? GetArgValue(at) : "");
}

int connect_with(const char* module) {
  if (LoadMultiDLL(module)) DLLMultiCall(MULTI_CALL_CONNECT);
  return Multi_game_ready;
}

// The "ip"/"port" pair wins over the address given after the service's own option.
int direct_connection(const char* option, const char* module) {
  Multi_game_ready = 0;
  if (int ip = FindArg("ip")) {
    copy_cut(Connect_address, sizeof Connect_address, GetArgValue(ip));
    port_option();
  } else {
    int at = FindArg(option);
    if (!at) return 0;
    split_address(GetArgValue(at));
  }
  return connect_with(module);
}

}  // namespace

int LoadTrackerConnectionFromArgs() {
  Multi_game_ready = 0;
  int at = FindArg("-tqr");
  if (!at) return 0;
  const char* value = GetArgValue(at);
  if (strchr(value, ':'))
    split_address(value);
  else {
    copy_cut(Connect_address, sizeof Connect_address, value);
    port_option();
  }
  return connect_with(TRACKER_MODULE_NAME);
}

int LoadDirectIPConnectionFromArgs() { return direct_connection("-directip", DIRECT_IP_MODULE_NAME); }

int LoadThirdServiceConnectionFromArgs() { return direct_connection("-heat", THIRD_SERVICE_MODULE_NAME); }
