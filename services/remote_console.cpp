// The dedicated server's remote console: a plain TCP text connection on which an operator types the
// console password and then the same lines as on the server's own console, and sees everything the
// server prints. It speaks text lines as telnet and netcat users expect: what they type is never
// echoed (their own client shows it), lines arrive ended by CR LF or LF, and no NUL is sent. Served
// from the server frame; every socket is non-blocking, so a slow, silent or vanished client never
// holds the frame.
//
// The port is open to anyone who can reach it, so the limits of a public service apply: at most
// REMOTE_CONSOLE_MAX_CLIENTS clients, REMOTE_CONSOLE_LOGIN_SECONDS to log in, one wrong password
// closes the connection and refuses its address for a while, and the password is compared in
// constant time and never printed. An operator's telnet sends nothing until he presses Enter, so a
// connection still typing its password looks idle, and the operator may share his address with
// processes that hold connections or open new ones all the time. So a connection keeps the place it
// got: a newcomer to a full server takes one only from the address holding the most connections not
// logged in, when that is more than its own holds, and never from a connection that is typing.
// Other processes of his address thus keep him out only by holding every place. Every close line
// says why the connection ended, to the client and (for a connection logged in, or one whose lines
// are shown) to the server's console; the lines of connections not logged in are shown a few a
// minute, the others counted.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "common/dedicated.h"
#include "net/networking.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "services/dedicated.h"
#include "services/services_local.h"

remote_console* Remote_consoles = nullptr;

namespace {

using services_local::CONSOLE_PASSWORD_FIELD;
using services_local::print_text;
static_assert(sizeof Dedicated_console_password == CONSOLE_PASSWORD_FIELD);
static_assert(REMOTE_CONSOLE_LOGIN_SECONDS == 10.0f, "the idle close line names the login time");

constexpr char BACKSPACE = 8;
constexpr char TOO_LONG[] = "Command line too long\r\n";
constexpr char FULL[] = "All places of the remote console are taken; try again when one has closed.\r\n";
constexpr char TOO_MANY_NEW[] = "Too many new connections from your address in the last minute; try again later.\r\n";
constexpr char STILL_REFUSED[] = "Your address is refused for a while after a wrong password; try again later.\r\n";
constexpr int LINE_MAX_CHARS = REMOTE_CONSOLE_LINE - 1;
// Refused addresses kept at most; a full table gives up the one whose refusal ends first.
constexpr size_t REFUSAL_TABLE = 256;

int g_listen = -1;
// Counts CloseDedicatedSocket calls: a line that quits the server closes the client that typed it.
unsigned g_socket_closes = 0;

struct refusal {
  uint32_t address;  // network order
  float until;       // refused while timer_GetSeconds() is below this
  float length;      // the last refusal's length; the next failure doubles it
};
std::vector<refusal> g_refusals;

// The accept times of one address's connections in the last minute.
struct address_use {
  uint32_t address;  // network order
  std::vector<float> opened;
};
// Addresses kept at most; a full table gives up the one that opened nothing for longest.
constexpr size_t USE_TABLE = 256;
std::vector<address_use> g_uses;

// Sockets of closed connections waiting for their peers' close (see REMOTE_CONSOLE_CLOSE_SECONDS),
// oldest first.
struct closing_socket {
  int socket;
  float since;  // timer_GetSeconds when it was shut
};
std::vector<closing_socket> g_closing;

// The lines of connections not logged in: one connection's (or refusal's) lines once a period, the
// others counted by kind, with the address they came from (0 and `several`: more than one).
log_repeat g_stranger_lines{REMOTE_CONSOLE_STRANGER_LOG_SECONDS, 0, 0, false, false, nullptr};
struct left_out_lines {
  int connections;  // let in, not shown
  int refused;
  uint32_t address;
  bool several;
} g_left_out{};

// BYTE_CLOSE: the client is to be closed, for the reason its handler put in `why`. BYTE_CLIENT_GONE:
// the line closed every client (Quit), this one included; nothing of it may be touched.
enum byte_result { BYTE_GO_ON, BYTE_CLOSE, BYTE_STOP_FRAME, BYTE_CLIENT_GONE };

const char* reason_text(remote_console_close reason) {
  switch (reason) {
    case REMOTE_CLOSE_LEFT: return "the client left";
    case REMOTE_CLOSE_LOST: return "connection lost";
    case REMOTE_CLOSE_WRONG_PASSWORD: return "wrong password";
    case REMOTE_CLOSE_IDLE: return "idle: not logged in within 10 seconds";
    case REMOTE_CLOSE_EVICTED: return "evicted: the server was full and this address had the most connections waiting";
    case REMOTE_CLOSE_LOGOUT: return "logout";
    case REMOTE_CLOSE_SERVER_END: return "the server is stopping";
  }
  return "closed";
}

const sockaddr_in& peer_of(const remote_console* c) { return *reinterpret_cast<const sockaddr_in*>(c->peer); }

std::string dotted(uint32_t address) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = address;
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

std::string dotted(const remote_console* c) { return dotted(peer_of(c).sin_addr.s_addr); }

// A send that fails or would block loses the text for that client; a peer that is gone must not
// raise SIGPIPE, which the engine leaves at its default (ending the process).
void send_bytes(const remote_console* c, const void* data, size_t size) {
  if (send(c->socket, data, size, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) LOG_VERBOSE("send: %s", strerror(errno));
}

void send_to_logged_in(const char* text, int length) {
  for (const remote_console* c = Remote_consoles; c; c = c->next)
    if (c->logged_in) send_bytes(c, text, static_cast<size_t>(length));
}

// Reads and drops what the peer sent; true once it closed its side or the connection broke. A
// peer that keeps sending is read a few buffers a call.
bool drained(int s) {
  char buffer[4096];
  for (int i = 0; i < 16; i++) {
    const ssize_t n = recv(s, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) continue;
    return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
  }
  return false;
}

// Ends a connection so that what was sent to it arrives: a close with bytes of the peer unread
// would reset the connection, and a client such as netcat then drops the lines it had not shown.
// So what it sent is read, our side is shut (the peer reads the end of the stream after the last
// line), and the socket is closed when the peer closes too, or later in a frame (g_closing).
void end_socket(int s) {
  if (drained(s)) {
    close(s);
    return;
  }
  shutdown(s, SHUT_WR);
  if (g_closing.size() >= REMOTE_CONSOLE_CLOSING) {
    drained(g_closing.front().socket);
    close(g_closing.front().socket);
    g_closing.erase(g_closing.begin());
  }
  g_closing.push_back({s, timer_GetSeconds()});
}

// Closes the sockets whose peers closed or whose time is over (all of them: every).
void finish_closing(bool every) {
  const float now = timer_GetSeconds();
  std::erase_if(g_closing, [&](const closing_socket& c) {
    const bool over = every || now < c.since || now - c.since >= REMOTE_CONSOLE_CLOSE_SECONDS;
    if (!drained(c.socket) && !over) return false;
    close(c.socket);
    return true;
  });
}

// Prints how many lines of connections not logged in were left out, and forgets them.
void print_left_out() {
  left_out_lines& l = g_left_out;
  if (!l.connections && !l.refused) return;
  auto more = [](int n, const char* what) { return std::to_string(n) + " more " + what + (n == 1 ? "" : "s"); };
  std::string parts;
  if (l.connections) parts = more(l.connections, "connection");
  if (l.connections && l.refused) parts += " and ";
  if (l.refused) parts += more(l.refused, "refused connection");
  LOG_WARNING("Remote console: %s from %s not shown.", parts.c_str(),
              l.several ? "several addresses" : dotted(l.address).c_str());
  l = {};
}

// Whether the lines of a connection not logged in (or of a refusal, refused) may be shown now; when
// not, the connection is counted for the line that tells how many were left out, which comes first
// when the next are shown.
bool stranger_shown(uint32_t address, bool refused) {
  if (log_RepeatDue(&g_stranger_lines, timer_GetSeconds(), nullptr)) {
    print_left_out();
    return true;
  }
  left_out_lines& l = g_left_out;
  if (l.connections + l.refused > 0 && l.address != address) l.several = true;
  l.address = address;
  (refused ? l.refused : l.connections)++;
  return false;
}

refusal* refusal_of(uint32_t address) {
  for (refusal& r : g_refusals)
    if (r.address == address) return &r;
  return nullptr;
}

bool refused(uint32_t address) {
  const refusal* r = refusal_of(address);
  return r && timer_GetSeconds() < r->until;
}

void note_wrong_password(uint32_t address) {
  const float now = timer_GetSeconds();
  // A refusal long over starts again from the first length.
  std::erase_if(g_refusals, [now](const refusal& r) { return now > r.until + REMOTE_CONSOLE_LONGEST_REFUSAL; });
  refusal* r = refusal_of(address);
  if (r) {
    r->length = std::min(r->length * 2, REMOTE_CONSOLE_LONGEST_REFUSAL);
  } else {
    if (g_refusals.size() >= REFUSAL_TABLE)
      g_refusals.erase(std::min_element(g_refusals.begin(), g_refusals.end(),
                                        [](const refusal& a, const refusal& b) { return a.until < b.until; }));
    g_refusals.push_back({address, 0, REMOTE_CONSOLE_FIRST_REFUSAL});
    r = &g_refusals.back();
  }
  r->until = now + r->length;
}

void forget_refusal(uint32_t address) {
  std::erase_if(g_refusals, [address](const refusal& r) { return r.address == address; });
}

// The text of a field up to its terminator, with zeros after it: what follows a terminator (an
// older, longer password) is no part of it. Reads every byte whatever the text's length.
void to_field(const char* text, size_t size, unsigned char* field) {
  unsigned char ended = 0;
  for (size_t i = 0; i < CONSOLE_PASSWORD_FIELD; i++) {
    const unsigned char c = i < size ? static_cast<unsigned char>(text[i]) : 0;
    ended |= static_cast<unsigned char>(c == 0);
    field[i] = static_cast<unsigned char>(c & (ended - 1u));
  }
}

bool password_matches(const char* typed) {
  unsigned char guess[CONSOLE_PASSWORD_FIELD];
  unsigned char password[CONSOLE_PASSWORD_FIELD];
  const size_t length = strnlen(typed, LINE_MAX_CHARS);
  to_field(typed, std::min(length, CONSOLE_PASSWORD_FIELD - 1), guess);
  to_field(Dedicated_console_password, CONSOLE_PASSWORD_FIELD - 1, password);
  const bool equal = services_local::ConsoleFieldsEqual(guess, password, [] {});
  // An empty password lets nobody in, and a guess longer than the field is no password.
  return equal && password[0] != 0 && length < CONSOLE_PASSWORD_FIELD;
}

// The line as printed to every console: the value of a line that sets a password becomes asterisks.
std::string shown_line(const char* line) {
  char name[256], value[256];
  SplitDedicatedCommand(line, name, value);
  if (strcasecmp(name, "ConsolePassword") == 0 || strcasecmp(name, "TQRPassword") == 0) {
    const size_t cut = strcspn(line, " \t=:");
    return services_local::escaped(std::string(line, cut + 1).c_str()) + "********";
  }
  return services_local::escaped(line);
}

byte_result end_of_line(remote_console* c, remote_console_close& why) {
  if (!c->logged_in) {
    if (!password_matches(c->line)) {
      memset(c->line, 0, sizeof c->line);
      if (c->shown) print_text(525, "s", "Wrong remote console password from %s.", dotted(c).c_str());
      note_wrong_password(peer_of(c).sin_addr.s_addr);
      why = REMOTE_CLOSE_WRONG_PASSWORD;
      return BYTE_CLOSE;
    }
    c->logged_in = 1;
    c->shown = 1;
    memset(c->line, 0, sizeof c->line);
    print_text(524, "s", "Remote console %s logged in.", dotted(c).c_str());
    forget_refusal(peer_of(c).sin_addr.s_addr);
    return BYTE_GO_ON;
  }
  if (strcasecmp(c->line, "logout") == 0) {
    why = REMOTE_CLOSE_LOGOUT;
    return BYTE_CLOSE;
  }
  char line[REMOTE_CONSOLE_LINE];
  memcpy(line, c->line, sizeof line);
  c->line[0] = 0;
  PrintDedicatedMessage("[%s] %s\n", dotted(c).c_str(), shown_line(line).c_str());
  const unsigned closes = g_socket_closes;
  const bool set = services_local::RunConsoleLine(line) == services_local::CONSOLE_LINE_SET;
  if (closes != g_socket_closes) return BYTE_CLIENT_GONE;
  return set ? BYTE_GO_ON : BYTE_STOP_FRAME;
}

byte_result handle_byte(remote_console* c, char byte, remote_console_close& why) {
  if (byte == '\r' || byte == '\n') return c->line[0] ? end_of_line(c, why) : BYTE_GO_ON;
  const size_t length = strlen(c->line);
  if (byte == BACKSPACE) {
    if (length) c->line[length - 1] = 0;
  } else if (length >= LINE_MAX_CHARS) {
    c->line[0] = 0;
    send_bytes(c, TOO_LONG, sizeof TOO_LONG - 1);
  } else {
    c->line[length] = byte;
    c->line[length + 1] = 0;
  }
  return BYTE_GO_ON;
}

// Handles what one client sent this frame. BYTE_CLOSE: the client must be closed for the reason put
// in why (not done yet).
byte_result serve(remote_console* c, remote_console_close& why) {
  // Peeked first, so that bytes after a line that ends the frame's walk wait in the socket.
  char bytes[REMOTE_CONSOLE_FRAME_BYTES];
  const ssize_t got = recv(c->socket, bytes, sizeof bytes, MSG_PEEK | MSG_DONTWAIT);
  if (got == 0) {
    why = REMOTE_CLOSE_LEFT;
    return BYTE_CLOSE;
  }
  if (got < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return BYTE_GO_ON;
    // A reset connection never reads again; keeping it would hold a slot for good.
    why = REMOTE_CLOSE_LOST;
    return BYTE_CLOSE;
  }
  c->heard = 1;
  c->heard_at = timer_GetSeconds();
  byte_result result = BYTE_GO_ON;
  ssize_t used = 0;
  while (used < got && result == BYTE_GO_ON) result = handle_byte(c, bytes[used++], why);
  if (result == BYTE_CLIENT_GONE) return result;
  if (result != BYTE_CLOSE) recv(c->socket, bytes, static_cast<size_t>(used), MSG_DONTWAIT);
  return result;
}

int client_count() {
  int n = 0;
  for (const remote_console* c = Remote_consoles; c; c = c->next) n++;
  return n;
}

int waiting_from(uint32_t address) {
  int n = 0;
  for (const remote_console* c = Remote_consoles; c; c = c->next)
    n += !c->logged_in && peer_of(c).sin_addr.s_addr == address;
  return n;
}

bool typing(const remote_console* c, float now) {
  return c->heard && now >= c->heard_at && now - c->heard_at < REMOTE_CONSOLE_TYPING_SECONDS;
}

// The client to evict so that an address holding `own` connections not logged in may connect to a
// full server: the oldest client not logged in and not typing of the address holding the most
// connections not logged in, when that is more than `own`; else none (the newcomer is refused). The
// list runs newest first, so a later match of an equal count is older.
remote_console* eviction_for(int own, float now) {
  remote_console* chosen = nullptr;
  int most = own;
  for (remote_console* c = Remote_consoles; c; c = c->next) {
    if (c->logged_in || typing(c, now)) continue;
    const int n = waiting_from(peer_of(c).sin_addr.s_addr);
    if (n > most || (chosen && n == most)) {
      most = n;
      chosen = c;
    }
  }
  return chosen;
}

// The address's record with the accepts of the last minute only; made when missing.
address_use& use_of(uint32_t address, float now) {
  for (address_use& u : g_uses) std::erase_if(u.opened, [now](float t) { return now - t >= 60.0f || now < t; });
  for (address_use& u : g_uses)
    if (u.address == address) return u;
  std::erase_if(g_uses, [](const address_use& u) { return u.opened.empty(); });
  if (g_uses.size() >= USE_TABLE)
    g_uses.erase(std::min_element(g_uses.begin(), g_uses.end(), [](const address_use& a, const address_use& b) {
      return a.opened.back() < b.opened.back();
    }));
  g_uses.push_back({address, {}});
  return g_uses.back();
}

// Tells a refused newcomer why and closes it; the console shows it as a warning when strangers' lines
// are shown.
void refuse(int s, uint32_t address, const char* told, const std::string& why) {
  send(s, told, strlen(told), MSG_NOSIGNAL | MSG_DONTWAIT);
  end_socket(s);
  if (stranger_shown(address, true))
    LOG_WARNING("Remote console from %s refused: %s", dotted(address).c_str(), why.c_str());
}

}  // namespace

void SendToRemoteConsoles(const char* text) {
  if (!text) return;
  std::string lines;
  for (const char* p = text; *p; p++) {
    if (*p == '\n' && (p == text || p[-1] != '\r')) lines += '\r';
    lines += *p;
  }
  send_to_logged_in(lines.data(), static_cast<int>(lines.size()));
}

void InitDedicatedSocket() {
  Dedicated_remote_output = send_to_logged_in;
  if (g_listen >= 0) close(g_listen);
  g_listen = -1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<uint16_t>(Dedicated_remote_console_port));
  // Without AllowRemoteConsole only this machine may connect, so only this machine may reach the port.
  local.sin_addr.s_addr = Dedicated_allow_remote_console ? nw_GetMyIP() : htonl(INADDR_LOOPBACK);
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) {
    LOG_ERROR("Unable to create listen socket for dedicated server!");
    return;
  }
  // A restarted server takes its port back while the old connections linger.
  const int on = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const int port = Dedicated_remote_console_port;
  if (bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    LOG_ERROR(
        "Unable to bind listen socket for dedicated server! TCP port %d: %s. The server runs without a remote "
        "console; give it a free port with RemoteConsolePort in its configuration file.",
        port, strerror(errno));
    close(s);
    return;
  }
  if (listen(s, 1) != 0) {
    LOG_ERROR("Unable to listen on dedicated server socket! TCP port %d (RemoteConsolePort): %s", port,
              strerror(errno));
    close(s);
    return;
  }
  g_listen = s;
}

void ListenDedicatedSocket() {
  if (g_listen < 0) return;
  if (log_RepeatOverdue(&g_stranger_lines, timer_GetSeconds())) print_left_out();
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  const int s = accept4(g_listen, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (s < 0) return;
  const uint32_t address = peer.sin_addr.s_addr;
  if (!Dedicated_allow_remote_console && address != htonl(INADDR_LOOPBACK)) {
    end_socket(s);
    if (stranger_shown(address, true)) {
      LOG_WARNING("Rejecting connection from remote host!");
      print_text(521, "s", "Refused a remote console from %s.", dotted(address).c_str());
    }
    return;
  }
  if (refused(address)) {
    refuse(s, address, STILL_REFUSED, "a wrong password came from it moments ago");
    return;
  }
  const float now = timer_GetSeconds();
  address_use& use = use_of(address, now);
  if (use.opened.size() >= static_cast<size_t>(REMOTE_CONSOLE_NEW_PER_MINUTE)) {
    refuse(s, address, TOO_MANY_NEW,
           "it opened " + std::to_string(use.opened.size()) + " connections in the last minute");
    return;
  }
  if (client_count() >= REMOTE_CONSOLE_MAX_CLIENTS)
    CloseRemoteConsole(eviction_for(waiting_from(address), now), REMOTE_CLOSE_EVICTED);
  if (client_count() >= REMOTE_CONSOLE_MAX_CLIENTS) {
    refuse(s, address, FULL, "all " + std::to_string(REMOTE_CONSOLE_MAX_CLIENTS) + " places are taken");
    return;
  }
  use.opened.push_back(now);
  auto* c = new remote_console{};
  c->socket = s;
  memcpy(c->peer, &peer, sizeof c->peer);
  c->accepted_at = now;
  c->shown = stranger_shown(address, false);
  if (c->shown) print_text(522, "s", "Remote console connection from %s.", dotted(address).c_str());
  c->next = Remote_consoles;
  if (Remote_consoles) Remote_consoles->prev = c;
  Remote_consoles = c;
  const char* prompt = TableText(520, "Password: ");
  send_bytes(c, prompt, strlen(prompt));
}

void ReadRemoteConsoles() {
  finish_closing(false);
  if (!Remote_consoles) return;
  // One poll tells which clients have anything to read (or have gone), so idle ones cost nothing.
  pollfd fds[REMOTE_CONSOLE_MAX_CLIENTS];
  remote_console* polled[REMOTE_CONSOLE_MAX_CLIENTS];
  nfds_t n = 0;
  for (remote_console* c = Remote_consoles; c && n < REMOTE_CONSOLE_MAX_CLIENTS; c = c->next) {
    fds[n] = {c->socket, POLLIN, 0};
    polled[n++] = c;
  }
  if (poll(fds, n, 0) < 0) return;
  const float now = timer_GetSeconds();
  remote_console* c = Remote_consoles;
  while (c) {
    short events = 0;
    for (nfds_t i = 0; i < n; i++)
      if (polled[i] == c) events = fds[i].revents;
    byte_result result = BYTE_GO_ON;
    remote_console_close why = REMOTE_CLOSE_LEFT;
    if (!c->logged_in && now - c->accepted_at >= REMOTE_CONSOLE_LOGIN_SECONDS) {
      result = BYTE_CLOSE;
      why = REMOTE_CLOSE_IDLE;
    } else if (events) {
      result = serve(c, why);
    }
    if (result == BYTE_STOP_FRAME || result == BYTE_CLIENT_GONE) return;
    if (result == BYTE_CLOSE) {
      remote_console* prev = CloseRemoteConsole(c, why);
      if (!prev) return;
      c = prev->next;
      continue;
    }
    c = c->next;
  }
}

remote_console* CloseRemoteConsole(remote_console* client, remote_console_close reason) {
  if (!client) return nullptr;
  const bool shown = client->logged_in || client->shown;
  client->logged_in = 0;
  // The table's line stays as it is, for whoever looks for it; the reason follows it.
  char line[DEDICATED_MESSAGE_LEN];
  snprintf(line, sizeof line, TableFormat(523, "s", "Remote console %s closed."), dotted(client).c_str());
  const std::string closed = std::string(line) + " (" + reason_text(reason) + ")";
  if (shown) PrintDedicatedMessage("%s\n", closed.c_str());
  // The client reads why before the connection drops; one that left or broke reads nothing more.
  if (reason != REMOTE_CLOSE_LEFT && reason != REMOTE_CLOSE_LOST) {
    const std::string told = closed + "\r\n";
    send_bytes(client, told.data(), told.size());
  }
  end_socket(client->socket);
  remote_console* prev = client->prev;
  if (prev)
    prev->next = client->next;
  else
    Remote_consoles = client->next;
  if (client->next) client->next->prev = prev;
  delete client;
  return prev;
}

void CloseDedicatedSocket() {
  g_socket_closes++;
  while (Remote_consoles) CloseRemoteConsole(Remote_consoles, REMOTE_CLOSE_SERVER_END);
  if (g_listen >= 0) close(g_listen);
  g_listen = -1;
  finish_closing(true);
  g_refusals.clear();
  g_uses.clear();
  g_stranger_lines.written = false;
  g_stranger_lines.left_out = 0;
  g_left_out = {};
  if (Dedicated_remote_output == send_to_logged_in) Dedicated_remote_output = nullptr;
}
