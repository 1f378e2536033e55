// The game socket over BSD sockets: start-up and shut-down, sending with the channel byte, the
// receive pump with its per-channel callbacks, the queue of game datagrams, the "-netdebug" trace
// and the address helpers. Everything here runs on the main thread.
#include "net/networking.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include "files/cfile.h"
#include "net/directplay.h"
#include "net/net_local.h"
#include "platform/appdatabase.h"
#include "platform/args.h"
#include "platform/log.h"
#include "platform/timer.h"

uint16_t Game_port = 2092;
uint32_t Bind_address = INADDR_NONE;
bool Dialup_mode = false;
bool Socket_bound = false;
uint16_t Socket_port = 0;
bool Game_port_may_move = false;

namespace {

constexpr int RECEIVE_BUFFER_SIZE = 32768;

// The slot is a plain record without a constructor, so psnet_InitPacketBuffers can clear the whole
// queue with memset. A slot is in use exactly when its sequence is not -1.
struct psnet_packet {
  int64_t sequence;  // -1: a free slot
  int32_t length;
  network_address from;
  uint8_t data[MAX_PACKET_SIZE];
};

// Sequence numbers are 64-bit, so they never wrap in a game's lifetime; the queue is read in
// their order, whatever slots the packets occupy.
struct packet_queue {
  // Packets sit in whichever slot was free first, so slot order says nothing about age; sequence
  // alone does.
  psnet_packet slots[MAX_PACKET_BUFFERS];
  int64_t next_to_give;
  // The queue holds something to read while next_to_read is set and not above last_given. After
  // the last packet is taken, next_to_read is last_given + 1.
  int64_t last_given;
  int64_t next_to_read;  // -1: nothing was ever queued
};

// The descriptor can be open while Socket_bound is false, because a failed bind leaves it open.
// Code that does network traffic therefore tests Socket_bound, and code that closes tests the
// descriptor.
int g_game_socket = -1;
bool g_networking_initialized = false;
bool g_atexit_registered = false;
int g_receive_buffer_size = RECEIVE_BUFFER_SIZE;
CFILE* g_netdebug_file = nullptr;
// Indexed by the low 4 bits of a datagram's first byte; a null entry drops that channel's
// datagrams.
nw_receive_callback g_callbacks[NW_MAX_CHANNELS] = {};
packet_queue g_queue;
// Read errors and queue overruns have separate allowances, so a burst of one cannot use up the
// records of the other.
nw_warning_limit g_read_warnings;
nw_warning_limit g_overrun_warnings;

// Ends one window and starts the next at now. Smaller severity numbers are more severe, so the
// count is written only when the log's threshold admits that level; the counters are cleared
// either way.
void report_suppressed(nw_warning_limit& limit, int64_t now) {
  if (limit.suppressed > 0 && limit.suppressed_severity <= Log_threshold)
    log_Write(limit.suppressed_severity, limit.func, limit.line, "(%d more suppressed)", limit.suppressed);
  limit.suppressed = 0;
  limit.suppressed_severity = 0;
  limit.logged = 0;
  limit.window_start = now;
}

// The address stays in network byte order while the port is turned into host order. nw_SendWithID
// relies on the same split when it builds its destination.
network_address ip_address(const sockaddr_in& from) {
  network_address a{};
  a.address = from.sin_addr.s_addr;
  a.port = ntohs(from.sin_port);
  a.connection_type = CONNECTION_IP;
  return a;
}

// The process command line as it was typed, for the log.
std::string command_line() {
  std::string line;
  for (int i = 1; i < TotalArgs; i++) {
    if (i > 1) line += ' ';
    const char* arg = GetArg(i);
    // A null argument becomes an empty string, as appending a null pointer to a std::string is
    // undefined.
    line += arg ? arg : "";
  }
  return line;
}

}  // namespace

// A peer flooding the port must not flood the log.
bool nw_junk_log(nw_warning_limit& limit, bool debug, const char* func, int line, const char* fmt, ...) {
  const int severity = debug ? KS_LOG_DEBUG : KS_LOG_WARNING;
  limit.func = func;
  limit.line = line;
  const int64_t now = timer_GetMicroseconds();
  if (now - limit.window_start >= 1000000) report_suppressed(limit, now);
  if (limit.logged >= NW_WARNINGS_PER_SECOND) {
    limit.suppressed++;
    // Zero means nothing has been left out yet; after that the smallest number, the most severe
    // level, is kept.
    if (limit.suppressed_severity == 0 || severity < limit.suppressed_severity) limit.suppressed_severity = severity;
    return false;
  }
  limit.logged++;
  // A record the threshold hides still spends allowance and still returns true, since the result
  // tells about the allowance and not about what was written.
  if (severity > Log_threshold) return true;
  char text[256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  // The finished text goes through "%s" so that a percent sign in it is not taken for a format.
  // Text over 255 characters is cut.
  log_Write(severity, func, line, "%s", text);
  return true;
}

// The pump calls this on each pass with a bound socket, so the count comes out after a flood
// stops. With nothing suppressed the window is left as it is.
void nw_flush_junk_log(nw_warning_limit& limit) {
  if (limit.suppressed == 0) return;
  const int64_t now = timer_GetMicroseconds();
  if (now - limit.window_start >= 1000000) report_suppressed(limit, now);
}

bool nw_NetdebugOpen() { return g_netdebug_file != nullptr; }

// A trace line; a file that cannot be written ends the trace instead of the game.
void nw_NetdebugPrintf(const char* fmt, ...) {
  if (!g_netdebug_file) return;
  char text[256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  try {
    cf_Printf(g_netdebug_file, "%s", text);
  } catch (cfile_error*) {
    LOG_ERROR("netdebug.log cannot be written; the trace ends");
    CFILE* f = g_netdebug_file;
    // The pointer is cleared before closing, so later trace calls return at once and nothing uses
    // the closed file. An error from the close itself is dropped because the trace has already
    // ended.
    g_netdebug_file = nullptr;
    try {
      cf_Close(f);
    } catch (cfile_error*) {
    }
  }
}

// Must run before nw_InitSockets, which takes the local address from Bind_address and Dialup_mode
// set here. A repeated call rereads the settings but keeps an open trace and does not register the
// exit handler again.
void nw_InitNetworking() {
  g_receive_buffer_size = RECEIVE_BUFFER_SIZE;

  char connection[100] = "";
  int length = sizeof connection;
  // Without a database, or when the read leaves the buffer alone, connection stays empty and
  // Dialup_mode becomes false.
  if (Database) Database->read("NetworkConnection", connection, &length);
  Dialup_mode = strcasecmp(connection, "DIALUP") == 0;

  if (FindArg("-netdebug") && !g_netdebug_file) {
    // An earlier trace is replaced.
    g_netdebug_file = cf_Open("netdebug.log", "wb");
    nw_NetdebugPrintf("NetDebug.log opened at %f seconds\n", static_cast<double>(timer_GetSeconds()));
  }

  Bind_address = INADDR_NONE;
  int arg = FindArg("-useip");
  // "+ip" is looked at only when "-useip" is absent.
  if (!arg) arg = FindArg("+ip");
  if (arg) Bind_address = nw_InetAddr(GetArgValue(arg));

  if (!dp_DidLobbyLaunchGame()) LOG_DEBUG("Command line: %s", command_line().c_str());

  // BSD sockets need no start-up of their own.
  LOG_DEBUG("Network initted successfully!");
  if (!g_atexit_registered) {
    g_atexit_registered = true;
    atexit(CloseNetworking);
  }
}

void nw_SetSocketOptions() {
  const int on = 1;
  setsockopt(g_game_socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);

  // The pump reads until the socket reports EAGAIN, so on a blocking socket its last recvfrom
  // would stall the main thread. The present flags are read first so that only O_NONBLOCK is
  // added.
  const int flags = fcntl(g_game_socket, F_GETFL, 0);
  if (flags < 0 || fcntl(g_game_socket, F_SETFL, flags | O_NONBLOCK) < 0)
    LOG_ERROR("Unable to make socket non-blocking -- %d", errno);

  int current = 0;
  socklen_t size = sizeof current;
  getsockopt(g_game_socket, SOL_SOCKET, SO_RCVBUF, &current, &size);
  // The size is halved until the system accepts one, never going below what the socket already
  // has. With a current size of 8192 it tries 32768, 16384 and 8192; with 65536 the loop does not
  // run. ENOPROTOOPT and EINVAL end it, as a smaller size would not help.
  for (int candidate = g_receive_buffer_size; candidate >= current && candidate > 0; candidate >>= 1) {
    if (setsockopt(g_game_socket, SOL_SOCKET, SO_RCVBUF, &candidate, sizeof candidate) == 0) break;
    if (errno == ENOPROTOOPT || errno == EINVAL) break;
  }
  size = sizeof current;
  getsockopt(g_game_socket, SOL_SOCKET, SO_RCVBUF, &current, &size);
  LOG_DEBUG("Receive buffer set to %d", current);
}

// Can be called again: the old socket is closed first. Callbacks and queued packets are discarded
// too, so other channels must be registered after this call.
void nw_InitSockets() {
  Socket_bound = false;
  if (g_game_socket >= 0) close(g_game_socket);
  g_game_socket = -1;
  Socket_port = Game_port;
  for (nw_receive_callback& c : g_callbacks) c = nullptr;
  g_read_warnings = nw_warning_limit{};
  g_overrun_warnings = nw_warning_limit{};

  g_game_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (g_game_socket < 0) {
    LOG_ERROR("Cannot create TCP socket (%d)!", errno);
  } else {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(Game_port);
    // Bind_address and the dial-up address are already in network order and need no conversion. A
    // dial-up address of 0 equals INADDR_ANY, so the socket then listens on every interface.
    if (Bind_address != INADDR_NONE)
      local.sin_addr.s_addr = Bind_address;
    else if (Dialup_mode)
      local.sin_addr.s_addr = psnet_ras_status();
    else
      local.sin_addr.s_addr = INADDR_ANY;
    // No SO_REUSEADDR: with it another program could bind the same port and take a share of the
    // game's datagrams; a busy port must fail here instead.
    bool bound = bind(g_game_socket, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    // A second bind to port 0 asks the system for a free port, and getsockname tells which one it
    // gave. If 2092 is busy and the system picks 40001, both Game_port and Socket_port become
    // 40001. When Game_port is 0 the first bind has already asked for this.
    if (!bound && errno == EADDRINUSE && Game_port_may_move && Game_port != 0) {
      const uint16_t busy = Game_port;
      local.sin_port = 0;
      bound = bind(g_game_socket, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
      socklen_t size = sizeof local;
      if (bound && getsockname(g_game_socket, reinterpret_cast<sockaddr*>(&local), &size) == 0) {
        Game_port = Socket_port = ntohs(local.sin_port);
        LOG_WARNING(
            "Port %d is in use (another copy of the game?): this one uses port %d. Start it with -useport PORT "
            "to choose one.",
            busy, Game_port);
      }
    }
    if (!bound) {
      // errno is saved before logging, because calls made while logging may change it. After a
      // failed second bind it holds that bind's error.
      const int error = errno;
      LOG_WARNING(
          "Couldn't bind TCP socket (%d)! Invalidating TCP: UDP port %d: %s. The game runs without a network; start "
          "it with -useport PORT to play on another port.",
          error, Game_port, strerror(error));
    } else {
      nw_SetSocketOptions();
      Socket_bound = true;
    }
    const int on = 1;
    if (setsockopt(g_game_socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 &&
        (errno == ENOPROTOOPT || errno == EINVAL))
      LOG_ERROR("Unable to make socket broadcastable!");
  }
  // Set even when there is no bound socket, so that CloseNetworking still closes the descriptor
  // and resets the other layers.
  g_networking_initialized = true;
  if (Socket_bound) LOG_DEBUG("TCP Initialized");
  psnet_InitPacketBuffers();
  // The wrapper drops the sequence number that nw_psnet_buffer_packet returns, as a receive
  // callback returns nothing.
  g_callbacks[NW_CHANNEL_GAME] = [](uint8_t* data, uint32_t length, network_address* from) {
    nw_psnet_buffer_packet(data, length, from);
  };
  g_callbacks[NW_CHANNEL_RELIABLE] = nw_WorkReliable;
}

// May run both from an explicit call and at exit; the cleared flag turns the second run into a
// no-op. Clearing Socket_bound also ends a pump loop whose callback called this.
void CloseNetworking() {
  if (!g_networking_initialized) return;
  if (g_netdebug_file) {
    nw_NetdebugPrintf("NetDebug.log closed at %f seconds.\n", static_cast<double>(timer_GetSeconds()));
    CFILE* f = g_netdebug_file;
    g_netdebug_file = nullptr;
    if (f) {
      try {
        cf_Close(f);
      } catch (cfile_error*) {
      }
    }
  }
  LOG_DEBUG("Shutting down networking...");
  nw_ResetReliable();
  dp_ShutdownDirectPlay();
  if (g_game_socket >= 0) {
    shutdown(g_game_socket, SHUT_WR);
    close(g_game_socket);
    g_game_socket = -1;
  }
  Socket_bound = false;
  g_networking_initialized = false;
}

int nw_SendWithID(uint8_t id, const uint8_t* data, int length, network_address* to) {
  // DirectPlay gets the payload without the channel byte and before the checks below; its own
  // result is returned.
  if (Use_DirectPlay) return dp_DirectPlaySend(to, data, length, 0);
  // One of the 1500 bytes is the channel byte, which leaves at most 1499 for the payload.
  if (length < 0 || length > NW_MAX_DATAGRAM - 1) {
    LOG_ERROR("Network ==> packet length %d invalid in nw_SendWithID", length);
    return 0;
  }
  if (to->connection_type != CONNECTION_IP) {
    LOG_ERROR("Unknown protocol type in nw_Send()");
    return 0;
  }
  if (!Socket_bound) return 0;
  if (!g_networking_initialized) {
    LOG_ERROR("Network ==> Socket not inited in nw_Send");
    return 0;
  }
  if (to->port == 0) {
    LOG_ERROR("Network ==> destination port %d invalid in psnet_send", 0);
    return 0;
  }

  pollfd p{g_game_socket, POLLOUT, 0};
  // A timeout of 0 only asks whether the socket can be written now. When it cannot, the datagram
  // is dropped without a log entry and the caller gets 0.
  const int ready = poll(&p, 1, 0);
  if (ready < 0) {
    LOG_ERROR("Error on blocking select for write %d", errno);
    return 0;
  }
  if (ready == 0 || !(p.revents & POLLOUT)) return 0;

  // The channel byte and payload are joined in one buffer because each sendto makes a datagram of
  // its own.
  uint8_t datagram[NW_MAX_DATAGRAM];
  datagram[0] = id;
  if (length > 0) memcpy(datagram + 1, data, static_cast<size_t>(length));
  sockaddr_in dest{};
  dest.sin_family = AF_INET;
  dest.sin_addr.s_addr = to->address;
  dest.sin_port = htons(to->port);
  if (sendto(g_game_socket, datagram, static_cast<size_t>(length) + 1, 0, reinterpret_cast<sockaddr*>(&dest),
             sizeof dest) < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    LOG_ERROR("Couldn't send data (%d)!", errno);
    return 0;
  }
  return 1;
}

int nw_Send(network_address* to, const uint8_t* data, int length) {
  if (length == 0) LOG_DEBUG("Attempting to send 0 byte network packet in nw_Send()");
  // The traced type is the first payload byte, read only when there is one.
  if (g_netdebug_file)
    nw_NetdebugPrintf("nw_Send packet of type %d at %f seconds.\n", length > 0 ? data[0] : 0,
                      static_cast<double>(timer_GetSeconds()));
  return nw_SendWithID(NW_CHANNEL_GAME, data, length, to);
}

// The timer pass runs before the socket test, so the reliable layer's time-outs go on without a
// bound socket. Calls to this are what move received data to the callbacks; nothing is read in the
// background.
int nw_DoReceiveCallbacks() {
  nw_ReliableResend();
  if (!Socket_bound) return 0;
  nw_flush_junk_log(g_read_warnings);
  nw_flush_junk_log(g_overrun_warnings);

  // One byte more than a datagram may hold, so that MSG_TRUNC's length tells a cut one apart.
  uint8_t datagram[NW_MAX_DATAGRAM + 1];
  const int64_t start = timer_GetMicroseconds();
  // A callback may close the socket.
  for (int n = 0; n < NW_PUMP_MAX_DATAGRAMS && Socket_bound; n++) {
    // The clock is not checked before the first read, so each call with a bound socket tries at
    // least one. The limits keep a flooded port from holding up the main thread; unread datagrams
    // stay in the system's buffer.
    if (n > 0 && timer_GetMicroseconds() - start >= NW_PUMP_MAX_MICROSECONDS) break;
    sockaddr_in from{};
    socklen_t from_size = sizeof from;
    const ssize_t got =
        recvfrom(g_game_socket, datagram, NW_MAX_DATAGRAM, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &from_size);
    if (got < 0) {
      // An interrupted read is tried again but uses up one of the 256 rounds, so the loop still
      // ends.
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK)
        NW_JUNK_WARNING(g_read_warnings, "Read error on IP socket.  Winsock error %d", errno);
      break;
    }
    // The system cuts a longer datagram without an error; it is read (and so consumed) whole.
    if (got > NW_MAX_DATAGRAM) {
      char sender[32] = "?";
      const network_address too_long = ip_address(from);
      nw_FormatAddress(&too_long, sender);
      NW_JUNK_WARNING(g_read_warnings, "Read error on IP socket.  Winsock error %d (%zd bytes from %s)", EMSGSIZE, got,
                      sender);
      continue;
    }
    // UDP allows empty datagrams; one has no channel byte to dispatch on.
    if (got == 0) continue;
    network_address sender = ip_address(from);
    // The mask keeps the index within the 16 entries whatever the sender wrote: a first byte of
    // 0x12 goes to channel 2.
    nw_receive_callback callback = g_callbacks[datagram[0] & 0x0F];
    // The payload lies in this function's stack buffer, which the next read overwrites, so a
    // callback must copy what it wants to keep. A datagram of the channel byte alone arrives with
    // length 0.
    if (callback) callback(datagram + 1, static_cast<uint32_t>(got - 1), &sender);
  }
  return 0;
}

void nw_PumpNetwork() {
  if (Use_DirectPlay) return;
  nw_DoReceiveCallbacks();
  // The pump made its timer pass before reading; this second one lets work caused by the callbacks
  // go out without waiting for the next call.
  nw_ReliableResend();
}

int nw_RegisterCallback(nw_receive_callback callback, uint8_t id) {
  if (id >= NW_MAX_CHANNELS) {
    LOG_ERROR("Network ==> channel id %d out of range in nw_RegisterCallback", id);
    return 0;
  }
  // Replaces any earlier callback without notice; a null callback silences the channel.
  g_callbacks[id] = callback;
  return 0;
}

nw_receive_callback nw_UnRegisterCallback(uint8_t id) {
  if (id >= NW_MAX_CHANNELS) {
    LOG_ERROR("Network ==> channel id %d out of range in nw_UnRegisterCallback", id);
    return nullptr;
  }
  nw_receive_callback old = g_callbacks[id];
  g_callbacks[id] = nullptr;
  return old;
}

void psnet_InitPacketBuffers() {
  memset(&g_queue, 0, sizeof g_queue);
  // The memset left every sequence at 0, which is a valid number, so each slot must be marked free
  // explicitly.
  for (psnet_packet& slot : g_queue.slots) slot.sequence = -1;
  g_queue.next_to_give = 0;
  g_queue.last_given = -1;
  g_queue.next_to_read = -1;
}

// Copies both payload and sender, as the pump's buffers do not outlive the callback. When all 96
// slots are taken the new packet is dropped and the older ones stay.
int64_t nw_psnet_buffer_packet(uint8_t* data, uint32_t length, network_address* from) {
  psnet_packet* free_slot = nullptr;
  for (psnet_packet& slot : g_queue.slots) {
    if (slot.sequence == -1) {
      free_slot = &slot;
      break;
    }
  }
  if (!free_slot) {
    NW_JUNK_WARNING(g_overrun_warnings, "WARNING - Buffer overrun in psnet");
    return 0;
  }
  if (length > MAX_PACKET_SIZE) return 0;
  if (length > 0) memcpy(free_slot->data, data, length);
  free_slot->length = static_cast<int32_t>(length);
  free_slot->from = *from;
  free_slot->sequence = g_queue.next_to_give;
  g_queue.last_given = g_queue.next_to_give;
  g_queue.next_to_give++;
  // The first packet since the queue was reset sets the read position; from then on only
  // nw_Receive advances it.
  if (g_queue.next_to_read == -1) g_queue.next_to_read = free_slot->sequence;
  // The first packet gets sequence 0 and returns 1, so a stored packet never returns the 0 that
  // means dropped.
  return g_queue.next_to_give;
}

int nw_Receive(uint8_t* buffer, network_address* from) {
  const bool queued = g_queue.next_to_read != -1 && g_queue.next_to_read <= g_queue.last_given;
  if (Use_DirectPlay)
    dp_DirectPlayDispatch();
  else if (!queued)
    // While datagrams wait in the queue the socket is left alone: a caller reads until it gets 0,
    // and that last call pumps. A pump per datagram would cost a second system call each.
    nw_DoReceiveCallbacks();
  // Tested again rather than reusing queued, because the pump may just have added packets.
  if (g_queue.next_to_read == -1 || g_queue.next_to_read > g_queue.last_given) return 0;
  for (psnet_packet& slot : g_queue.slots) {
    if (slot.sequence != g_queue.next_to_read) continue;
    if (slot.length > 0) memcpy(buffer, slot.data, static_cast<size_t>(slot.length));
    *from = slot.from;
    // The slot is freed and the read position advanced together, even for a packet of length 0, so
    // an empty datagram is consumed although the caller sees 0.
    slot.sequence = -1;
    g_queue.next_to_read++;
    return slot.length;
  }
  return 0;
}

void nw_GetMyAddress(network_address* address) {
  network_address mine{};
  if (Socket_bound) {
    sockaddr_in local{};
    socklen_t size = sizeof local;
    if (getsockname(g_game_socket, reinterpret_cast<sockaddr*>(&local), &size) != 0) {
      LOG_ERROR("Unable to read the game socket's address (%d)", errno);
      // On this failure the caller's address is left unchanged, unlike the case without a bound
      // socket, which writes zeros.
      return;
    }
    mine.address = local.sin_addr.s_addr;
    mine.port = ntohs(local.sin_port);
  }
  *address = mine;
}

void nw_FormatAddress(const network_address* address, char* text) {
  // "IP: 255.255.255.255:65535" and its terminator.
  constexpr size_t TEXT_SIZE = 26;
  if (address->connection_type == CONNECTION_IP) {
    char dotted[INET_ADDRSTRLEN] = "";
    in_addr a{};
    a.s_addr = address->address;
    inet_ntop(AF_INET, &a, dotted, sizeof dotted);
    snprintf(text, TEXT_SIZE, "IP: %s:%d", dotted, address->port);
  } else if (address->connection_type == CONNECTION_DIRECTPLAY && Use_DirectPlay) {
    // The longest text here, "DirectPlay: 0xffffffff", is 22 characters and fits the same 26
    // bytes.
    snprintf(text, TEXT_SIZE, "DirectPlay: 0x%x", address->address);
  }
}

uint32_t nw_GetMyIP() {
  if (Bind_address != INADDR_NONE) return Bind_address;
  if (Dialup_mode) {
    // A dial-up address of 0 counts as none and falls through to the final 0.
    if (uint32_t dialup = psnet_ras_status()) return dialup;
  }
  return 0;
}

uint32_t nw_InetAddr(const char* text) { return text ? inet_addr(text) : INADDR_NONE; }

int nw_GetClientPPS() {
  // The default stands when there is no database to read from.
  int32_t pps = 30;
  if (Database) Database->read("ClientPPS", &pps, 4);
  return pps;
}
