// The server query: a UDP socket of its own that answers backslash key/value queries about the
// hosted game and sends heartbeats to the masters of "gamespy.cfg". Polled once a frame by
// gspy_DoFrame while this machine hosts a game.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>
#include <utility>

#include "common/dedicated.h"
#include "common/netgame.h"
#include "files/cfile.h"
#include "multiplayer/multi_join.h"
#include "multiplayer/multi_join_service.h"
#include "net/networking.h"
#include "platform/appdatabase.h"
#include "platform/args.h"
#include "platform/game_globals.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "platform/winmain.h"
#include "player/player.h"
#include "services/server.h"
#include "services/services_local.h"
#include "view/view_objects.h"

int Gspy_socket = -1;
uint16_t Gspy_port = 20142;
sockaddr_in Gspy_masters[GSPY_MAX_MASTERS] = {};
int32_t Gspy_location = 0;
char Gspy_query_key[7] = {};

namespace {

constexpr uint16_t DEFAULT_QUERY_PORT = 20142;
constexpr uint16_t DEFAULT_MASTER_PORT = 27900;
constexpr float HEARTBEAT_INTERVAL = 300.0f;
// Characters of a configuration line that are kept.
constexpr int CONFIG_LINE_CHARS = 298;
// Warnings about bad datagrams that reach the log in a minute; the rest are only counted.
constexpr int WARNINGS_PER_MINUTE = 10;
constexpr int RATE_SOURCES = 64;

// The reply being built for the current querier, with room for its closing pairs.
char g_packet[1408];
int g_packet_length = 0;
char g_challenge[GSPY_MAX_PACKET + 1];
uint32_t g_query_number = 0;
uint32_t g_packet_number = 0;

// Answered queries in the current second, per source address and in all.
struct rate_source {
  uint32_t address;
  int replies;
};
rate_source g_sources[RATE_SOURCES];
int g_source_count = 0;
int g_replies_this_second = 0;
int64_t g_rate_second = -1;
// What was dropped since the minute's line was last written, and when that minute began.
uint32_t g_dropped = 0;
int g_warnings = 0;
float g_minute_start = 0;
// The start-up could not bind the query port: a game hosted later tries again, and a player who
// hosts is told on the HUD when it still cannot be had.
bool g_bind_failed = false;
bool g_hud_notice = false;

const sockaddr* as_sockaddr(const sockaddr_in* a) { return reinterpret_cast<const sockaddr*>(a); }

std::string dotted(const sockaddr_in& a) {
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
  return text;
}

bool valid_key(const char* key) {
  if (strlen(key) != 6) return false;
  for (const char* p = key; *p; p++)
    if (!isalnum(static_cast<unsigned char>(*p))) return false;
  return true;
}

void read_query_key() {
  snprintf(Gspy_query_key, sizeof Gspy_query_key, "%s", GSPY_DEFAULT_QUERY_KEY);
  char stored[64] = "";
  int size = sizeof stored;
  if (!Database || !Database->read(GSPY_QUERY_KEY_SETTING, stored, &size) || !stored[0]) return;
  stored[sizeof stored - 1] = '\0';
  // A valid key is exactly the 6 characters the key holds before its terminator.
  if (valid_key(stored))
    snprintf(Gspy_query_key, sizeof Gspy_query_key, "%.6s", stored);
  else
    LOG_WARNING("The setting %s is not 6 letters or digits; the built-in query key is used.", GSPY_QUERY_KEY_SETTING);
}

// The masters' line: "HOST" or "HOST:PORT"; the entry stays unused when it cannot be reached.
void read_master(const char* line, sockaddr_in* entry) {
  std::string host = line;
  const size_t colon = host.find(':');
  if (colon != std::string::npos) {
    const long port = strtol(host.c_str() + colon + 1, nullptr, 10);
    host.resize(colon);
    if (port < 1 || port > 65535) {
      LOG_WARNING("Gamespy master %s has no usable port (%ld); it is not used.",
                  services_local::escaped(host.c_str()).c_str(), port);
      return;
    }
    entry->sin_port = htons(static_cast<uint16_t>(port));
  }
  in_addr address{};
  if (inet_pton(AF_INET, host.c_str(), &address) != 1) {
    LOG_DEBUG("Resolving hostname for gamespy: %s", services_local::escaped(host.c_str()).c_str());
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) {
      LOG_WARNING("Unable to resolve %s", services_local::escaped(host.c_str()).c_str());
      return;
    }
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
  }
  entry->sin_addr = address;
  LOG_INFO("Sending gamespy heartbeats to %s:%d", dotted(*entry).c_str(), ntohs(entry->sin_port));
}

void read_config(const std::filesystem::path& path) {
  cfile_guard file{cf_Open(path, "rt")};
  if (!file) return;
  LOG_INFO("Found a gamespy config file!");
  char line[CONFIG_LINE_CHARS + 1];
  for (sockaddr_in& master : Gspy_masters) {
    cf_ReadTerminatedString(line, sizeof line, file.get());
    if (line[0]) Gspy_location = atoi(line);
    cf_ReadTerminatedString(line, sizeof line, file.get());
    if (line[0]) read_master(line, &master);
  }
}

// Writes the minute's count of dropped datagrams once a minute has passed since the last line.
void note_drops(float now) {
  if (now - g_minute_start < 60.0f) return;
  if (g_dropped)
    LOG_WARNING("Dropped %u gamespy datagrams in the last minute (rate limit or bad datagrams).", g_dropped);
  g_dropped = 0;
  g_warnings = 0;
  g_minute_start = now;
}

// A bad datagram is logged while the minute's warnings last, and only counted after that.
void warn_receive_failure(int error) {
  if (g_warnings < WARNINGS_PER_MINUTE) {
    g_warnings++;
    LOG_WARNING("recvfrom failed for gamespy! (%d)", error);
  } else {
    g_dropped++;
  }
}

// Whether a query from this source may be answered in the current second; counts it when it may.
// A forged sender address would otherwise turn each small query into two full packets at a victim.
bool reply_allowed(const sockaddr_in& from) {
  const int64_t second = timer_GetMilliseconds() / 1000;
  if (second != g_rate_second) {
    g_rate_second = second;
    g_source_count = 0;
    g_replies_this_second = 0;
  }
  if (g_replies_this_second >= GSPY_REPLIES_PER_SECOND) return false;
  rate_source* source = nullptr;
  for (int i = 0; i < g_source_count && !source; i++)
    if (g_sources[i].address == from.sin_addr.s_addr) source = &g_sources[i];
  if (!source) {
    if (g_source_count == RATE_SOURCES) return false;
    source = &g_sources[g_source_count++];
    *source = {from.sin_addr.s_addr, 0};
  }
  if (source->replies >= GSPY_REPLIES_PER_SOURCE) return false;
  source->replies++;
  g_replies_this_second++;
  return true;
}

void append(const char* text) {
  const int length = static_cast<int>(strnlen(text, sizeof g_packet));
  const int room = static_cast<int>(sizeof g_packet) - 1 - g_packet_length;
  const int taken = length < room ? length : room;
  memcpy(g_packet + g_packet_length, text, taken);
  g_packet_length += taken;
  g_packet[g_packet_length] = '\0';
}

template <typename... A>
void add_pair(const sockaddr_in* querier, const char* format, A... args) {
  char pair[GSPY_MAX_PACKET + 1];
  snprintf(pair, sizeof pair, format, args...);
  gspy_AddToPacket(querier, pair);
}

// Opens the query socket on Gspy_port (the system's choice for 0, which Gspy_port then holds). A port
// it cannot have is logged, with the option that moves it, when `tell` is set.
bool open_socket(bool tell) {
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (s < 0) {
    LOG_WARNING("Unable to init gamespy socket! (%d)", errno);
    return false;
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (Bind_address != INADDR_NONE) {
    local.sin_addr.s_addr = Bind_address;
  } else if (Dialup_mode) {
    if (const uint32_t dialup = psnet_ras_status()) local.sin_addr.s_addr = dialup;
  }
  local.sin_port = htons(Gspy_port);
  if (bind(s, as_sockaddr(&local), sizeof local) != 0) {
    const int error = errno;
    if (tell)
      LOG_WARNING(
          "Couldn't bind gamespy socket (%d)! UDP port %d: %s. Game browsers get no answer from this copy; start "
          "it with -gamespyport PORT to answer on another port.",
          error, Gspy_port, strerror(error));
    close(s);
    return false;
  }
  // Port 0 lets the system choose; the heartbeats must announce the port it chose.
  socklen_t length = sizeof local;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&local), &length) == 0) Gspy_port = ntohs(local.sin_port);
  fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
  Gspy_socket = s;
  return true;
}

}  // namespace

namespace services_local {

void GspyOpenForHosting() {
  g_hud_notice = false;
  if (!g_bind_failed || Gspy_socket >= 0) return;
  // The copy that held the port at start-up may be gone; a dedicated server has just said so.
  g_bind_failed = !open_socket(!Dedicated_server);
  g_hud_notice = g_bind_failed && !Dedicated_server;
}

}  // namespace services_local

bool gspy_Init() {
  const int file_arg = FindArg("-gspyfile");
  const char* file_name = file_arg ? GetArgValue(file_arg) : "gamespy.cfg";
  for (sockaddr_in& master : Gspy_masters) {
    master = {};
    master.sin_family = AF_INET;
    master.sin_port = htons(DEFAULT_MASTER_PORT);
    master.sin_addr.s_addr = INADDR_NONE;
  }
  Gspy_location = 0;
  // A fresh service numbers its replies from one and starts with fresh limits.
  g_query_number = 0;
  g_source_count = 0;
  g_replies_this_second = 0;
  g_rate_second = -1;
  g_dropped = 0;
  g_warnings = 0;
  g_minute_start = timer_GetSeconds();
  read_query_key();
  if (Gspy_socket >= 0) close(Gspy_socket);
  Gspy_socket = -1;
  const int port_arg = FindArg("-gamespyport");
  Gspy_port = DEFAULT_QUERY_PORT;
  if (port_arg) {
    const char* text = GetArgValue(port_arg);
    char* end = nullptr;
    const long port = text ? strtol(text, &end, 10) : -1;
    if (text && end != text && *end == '\0' && port >= 0 && port <= 65535)
      Gspy_port = static_cast<uint16_t>(port);
    else
      LOG_WARNING("Ignoring -gamespyport: \"%s\" is no port (0-65535); the game browser port is %d.",
                  services_local::escaped(text ? text : "").c_str(), DEFAULT_QUERY_PORT);
  }
  LOG_INFO("Using port %d for gamespy requests.", Gspy_port);
  // The masters are read whether or not the port is free: a game hosted later may still get it.
  read_config(Base_directory[0] ? std::filesystem::path(Base_directory) / file_name : std::filesystem::path(file_name));
  g_bind_failed = !open_socket(true);
  return !g_bind_failed;
}

void gspy_DoFrame() {
  // Told in the first frame of play: the level's start, which comes after the hosting begins, empties
  // the HUD's messages.
  if (Gspy_hosting && g_hud_notice) {
    g_hud_notice = false;
    // Three HUD lines at 640 x 480; the log has the whole story.
    AddHUDMessage("Game browsers cannot see this game: UDP port %d is busy. Use -gamespyport PORT.", Gspy_port);
  }
  // Without its socket (the port was taken) the service has nothing to read or announce.
  if (Gspy_hosting && Gspy_socket >= 0) {
    const float now = timer_GetSeconds();
    // At least, not more than: the start sets the time exactly one interval back, and float
    // seconds can make the next frame's difference come out at exactly the interval.
    if (now - Gspy_last_heartbeat >= HEARTBEAT_INTERVAL) {
      for (const sockaddr_in& master : Gspy_masters) {
        if (master.sin_addr.s_addr == INADDR_NONE) continue;
        LOG_DEBUG("Sending heartbeat to %s:%d", dotted(master).c_str(), ntohs(master.sin_port));
        gspy_DoHeartbeat(&master);
      }
      Gspy_last_heartbeat = now;
    }
    note_drops(now);
    char query[GSPY_MAX_PACKET + 1];
    for (int n = 0; n < GSPY_DATAGRAMS_PER_FRAME; n++) {
      sockaddr_in from{};
      socklen_t from_length = sizeof from;
      // MSG_TRUNC gives a datagram's full length, so one cut to fit is known and dropped.
      const ssize_t got =
          recvfrom(Gspy_socket, query, GSPY_MAX_PACKET, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &from_length);
      if (got < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) warn_receive_failure(errno);
        break;
      }
      if (got > GSPY_MAX_PACKET) {
        warn_receive_failure(EMSGSIZE);
        continue;
      }
      query[got] = '\0';
      if (from.sin_family != AF_INET || !reply_allowed(from)) {
        g_dropped++;
        continue;
      }
      LOG_DEBUG("GSPYIN: %s", services_local::escaped(query).c_str());
      gspy_ParseReq(query, &from);
    }
  }
  if (const auto watch = services_local::ServerTestGspyFrame()) watch();
}

void gspy_DoHeartbeat(const sockaddr_in* master) {
  char text[96];
  snprintf(text, sizeof text, "\\heartbeat\\%d\\gamename\\%s", Gspy_port, GSPY_GAME_NAME);
  LOG_DEBUG("GSPYOUT: %s", text);
  sendto(Gspy_socket, text, strlen(text) + 1, 0, as_sockaddr(master), sizeof *master);
}

void gspy_ParseReq(const char* query, const sockaddr_in* querier) {
  g_query_number++;
  g_packet_number = 0;
  g_challenge[0] = '\0';
  std::string copy(query, strnlen(query, GSPY_MAX_PACKET));
  bool secure_before = false;
  for (size_t at = 0; at < copy.size();) {
    size_t end = copy.find('\\', at);
    if (end == std::string::npos) end = copy.size();
    if (end > at) {
      const std::string piece = copy.substr(at, end - at);
      if (secure_before) snprintf(g_challenge, sizeof g_challenge, "%s", piece.c_str());
      secure_before = strcasecmp(piece.c_str(), "secure") == 0;
    }
    at = end + 1;
  }
  if (gspy_HasKeyword(query, "basic")) gspy_DoBasic(querier);
  if (gspy_HasKeyword(query, "info")) gspy_DoGameInfo(querier);
  if (gspy_HasKeyword(query, "rules")) gspy_DoRules(querier);
  if (gspy_HasKeyword(query, "players")) gspy_DoPlayers(querier);
  if (gspy_HasKeyword(query, "status")) gspy_DoStatus(querier);
  if (gspy_HasKeyword(query, "echo")) gspy_DoEcho(querier, query);
  gspy_SendPacket(querier, true);
}

void gspy_DoBasic(const sockaddr_in* querier) {
  char pair[64];
  snprintf(pair, sizeof pair, "\\gamename\\%s", GSPY_GAME_NAME);
  LOG_DEBUG("Sending to gamespy: %s", pair);
  gspy_AddToPacket(querier, pair);
  snprintf(pair, sizeof pair, "\\gamever\\%s %.1d.%.1d.%.1d", "Retail", KS_VERSION_MAJOR, KS_VERSION_MINOR,
           KS_VERSION_BUILD);
  LOG_DEBUG("Sending to gamespy: %s", pair);
  gspy_AddToPacket(querier, pair);
  snprintf(pair, sizeof pair, "\\location\\%d", Gspy_location);
  LOG_DEBUG("Sending to gamespy: %s", pair);
  gspy_AddToPacket(querier, pair);
}

namespace {
// A slot that plays: connected, and not a dedicated server's own, which only watches.
bool plays(int slot) { return (NetPlayers[slot].flags & NPF_CONNECTED) && !(Dedicated_server && slot == Player_num); }
}  // namespace

void gspy_DoGameInfo(const sockaddr_in* querier) {
  int players = 0;
  for (int slot = 0; slot < MAX_NET_PLAYERS; slot++) players += plays(slot);
  add_pair(querier, "\\hostname\\%.*s", static_cast<int>(sizeof Netgame.name), Netgame.name);
  add_pair(querier, "\\hostport\\%d", Game_port);
  add_pair(querier, "\\mapname\\%.*s", static_cast<int>(sizeof Netgame.mission), Netgame.mission);
  add_pair(querier, "\\gametype\\%.*s", static_cast<int>(sizeof Netgame.module_name), Netgame.module_name);
  add_pair(querier, "\\numplayers\\%d", players);
  // A dedicated server's own slot is no place for a player.
  add_pair(querier, "\\maxplayers\\%d", static_cast<int>(Netgame.max_players) - (Dedicated_server ? 1 : 0));
  add_pair(querier, "\\gamemode\\%s", "openplaying");
}

void gspy_DoRules(const sockaddr_in* querier) {
  const uint32_t flags = Netgame.flags;
  // Team play is the number of teams in a team game, 0 when every player plays for himself.
  add_pair(querier, "\\teamplay\\%d", Num_teams > 1 ? static_cast<int>(Num_teams) : 0);
  add_pair(querier, "\\timelimit\\%d", (flags & NGF_TIME_LIMIT) ? static_cast<int>(Netgame.time_limit) : 0);
  add_pair(querier, "\\fraglimit\\%d", (flags & NGF_KILL_GOAL) ? static_cast<int>(Netgame.kill_goal) : 0);
  add_pair(querier, "\\cl_tqrtrack\\%d", Tracked_game ? 1 : 0);
  add_pair(querier, "\\mouselook\\%d", (flags & NGF_MOUSELOOK) ? 1 : 0);
  add_pair(querier, "\\permissable\\%d", (flags & NGF_PERMISSABLE) ? 1 : 0);
  add_pair(querier, "\\brightships\\%d", (flags & NGF_BRIGHT_SHIPS) ? 1 : 0);
  add_pair(querier, "\\acccollisions\\%d", (flags & NGF_ACCURATE_WEAPONS) ? 1 : 0);
  add_pair(querier, "\\randpowerup\\%d", (flags & NGF_RANDOM_RESPAWN) ? 1 : 0);
}

void gspy_DoPlayers(const sockaddr_in* querier) {
  int n = 0;
  for (int slot = 0; slot < MAX_NET_PLAYERS; slot++) {
    if (!plays(slot)) continue;
    const player& p = Players[slot];
    add_pair(querier, "\\player_%d\\%.*s", n, static_cast<int>(sizeof p.callsign), p.callsign);
    add_pair(querier, "\\frags_%d\\%d", n, static_cast<int16_t>(Multi_game_kills[slot]));
    add_pair(querier, "\\deaths_%d\\%d", n, static_cast<int16_t>(Multi_game_deaths[slot]));
    add_pair(querier, "\\team_%d\\%d", n, p.team);
    add_pair(querier, "\\ping_%d\\%.0f", n, NetPlayers[slot].ping_time * 1000.0);
    n++;
  }
}

void gspy_DoStatus(const sockaddr_in* querier) {
  gspy_DoBasic(querier);
  gspy_DoGameInfo(querier);
  gspy_DoRules(querier);
  gspy_DoPlayers(querier);
}

void gspy_DoEcho(const sockaddr_in* querier, const char* query) {
  const char* echo = strstr(query, "\\echo\\");
  if (echo)
    gspy_AddToPacket(querier, echo);
  else
    LOG_WARNING("Couldn't find 'echo' keyword in gamespy query, this is a wacky bug that should never happen!");
}

void gspy_AddToPacket(const sockaddr_in* querier, const char* text) {
  const int length = static_cast<int>(strnlen(text, GSPY_MAX_PACKET + 1));
  if (g_packet_length + length + GSPY_PACKET_MARGIN <= GSPY_MAX_PACKET) {
    append(text);
    return;
  }
  gspy_SendPacket(querier, false);
  if (length + GSPY_PACKET_MARGIN <= GSPY_MAX_PACKET) append(text);
}

void gspy_SendPacket(const sockaddr_in* querier, bool last) {
  g_packet_number++;
  if (g_challenge[0]) {
    char answer[9];
    gspy_ChallengeAnswer(g_challenge, Gspy_query_key[0] ? Gspy_query_key : GSPY_DEFAULT_QUERY_KEY, answer);
    append("\\validate\\");
    append(answer);
  }
  // Query tools stop reading at "\final\": only the last packet of a reply may carry it.
  if (last) append("\\final");
  char id[40];
  snprintf(id, sizeof id, "\\queryid\\%u.%u", g_query_number, g_packet_number);
  append(id);
  LOG_DEBUG("GSPYOUT: %s", services_local::escaped(g_packet).c_str());
  sendto(Gspy_socket, g_packet, g_packet_length + 1, 0, as_sockaddr(querier), sizeof *querier);
  g_packet_length = 0;
  g_packet[0] = '\0';
}

bool gspy_HasKeyword(const char* query, const char* keyword) {
  if (!query[0]) return false;
  return strcasestr(query, keyword) != nullptr;
}

void gspy_Encrypt(uint8_t* bytes, int length, const char* key) {
  uint8_t state[256];
  for (int i = 0; i < 256; i++) state[i] = static_cast<uint8_t>(i);
  const size_t key_length = strlen(key);
  if (!key_length) return;
  uint8_t j = 0;
  for (int i = 0; i < 256; i++) {
    j = static_cast<uint8_t>(j + state[i] + static_cast<uint8_t>(key[i % key_length]));
    std::swap(state[i], state[j]);
  }
  uint8_t x = 0, y = 0;
  for (int k = 0; k < length; k++) {
    x = static_cast<uint8_t>(x + bytes[k] + 1);
    y = static_cast<uint8_t>(y + state[x]);
    std::swap(state[x], state[y]);
    bytes[k] ^= state[static_cast<uint8_t>(state[x] + state[y])];
  }
}

void gspy_Base64Encode(const uint8_t in[6], char out[9]) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int group = 0; group < 2; group++) {
    const uint32_t v = in[group * 3] << 16 | in[group * 3 + 1] << 8 | in[group * 3 + 2];
    for (int c = 0; c < 4; c++) out[group * 4 + c] = alphabet[(v >> (18 - 6 * c)) & 63];
  }
  out[8] = '\0';
}

void gspy_ChallengeAnswer(const char* challenge, const char* key, char out[9]) {
  // Only six bytes are defined as input; a shorter challenge reads as zeros past its end.
  uint8_t bytes[6] = {};
  memcpy(bytes, challenge, strnlen(challenge, sizeof bytes));
  gspy_Encrypt(bytes, sizeof bytes, key);
  gspy_Base64Encode(bytes, out);
}
