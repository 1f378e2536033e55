// The network transport's game socket: one UDP socket on the game port whose datagrams begin with
// a channel byte, the receive callbacks per channel, the queue of game datagrams for the
// multiplayer protocol, the address helpers, the host-name lookup worker and the dial-up status.
#pragma once

#include <cstddef>
#include <cstdint>

// A peer's address as the transport, game modules and connection modules pass it: 16 bytes, built
// from zeros, compared as 16 raw bytes.
struct network_address {
  uint32_t address;          // IPv4 address in network byte order; a DirectPlay peer's player id
  uint8_t reserved0[2];      // zero
  uint16_t port;             // UDP port in host byte order
  uint8_t reserved1[4];      // zero
  uint32_t connection_type;  // CONNECTION_IP, CONNECTION_DIRECTPLAY; 0 from nw_GetMyAddress
};
static_assert(sizeof(network_address) == 16 && offsetof(network_address, port) == 6 &&
              offsetof(network_address, connection_type) == 12);

constexpr uint32_t CONNECTION_IP = 1;
constexpr uint32_t CONNECTION_DIRECTPLAY = 3;

// Channel ids in the first byte of every datagram; the receiver dispatches on the low 4 bits.
constexpr uint8_t NW_CHANNEL_GAME = 1;      // game datagrams, queued for nw_Receive
constexpr uint8_t NW_CHANNEL_RELIABLE = 2;  // the reliable layer's packets
constexpr int NW_MAX_CHANNELS = 16;

// Game datagrams of more payload bytes than this are dropped; nw_Receive's buffer holds this many.
constexpr int MAX_PACKET_SIZE = 512;
// Room of the packet queue.
constexpr int MAX_PACKET_BUFFERS = 96;
// Bytes of one datagram on the wire, channel byte included; longer ones are dropped when read.
constexpr int NW_MAX_DATAGRAM = 1500;
// The pump's share of one call: at most this many datagrams, or this long.
constexpr int NW_PUMP_MAX_DATAGRAMS = 256;
constexpr int64_t NW_PUMP_MAX_MICROSECONDS = 2000;
// A junk warning (a datagram cut short, a full queue) is logged at most this often a second.
constexpr int NW_WARNINGS_PER_SECOND = 10;

// A receive callback: the payload after the channel byte, its length and the sender.
using nw_receive_callback = void (*)(uint8_t* data, uint32_t length, network_address* from);

// The UDP port the game socket binds (2092 unless "+host" or "-useport" gave another; 0 lets the
// system choose, which tests read back with nw_GetMyAddress).
extern uint16_t Game_port;
// "-useip" (else "+ip") address in network byte order; all ones when none was given.
extern uint32_t Bind_address;
// The settings value "NetworkConnection" is "DIALUP" (any case).
extern bool Dialup_mode;
// The game socket was created and bound; nothing is sent or read while it is clear.
extern bool Socket_bound;
// The copy of Game_port the socket was set up with (for connection modules).
extern uint16_t Socket_port;

// Reads the network settings and options ("NetworkConnection", "-netdebug", "-useip"/"+ip") and
// registers CloseNetworking to run at exit. Start-up calls it once unless "-nonetwork" is given.
void nw_InitNetworking();
// Creates the game socket, binds it to Game_port and the chosen address (a busy port fails the
// bind: the program then runs without a network), registers the game channel's callback and
// empties the packet queue. Start-up calls it right after nw_InitNetworking.
void nw_InitSockets();
// Closes the trace, the DirectPlay layer and the socket; does its work only after nw_InitSockets.
void CloseNetworking();
// Options of the bound game socket: broadcast, non-blocking, a receive buffer of 32768 bytes
// unless the system's is larger.
void nw_SetSocketOptions();

// Sends one game datagram (channel 1). A length of 0 sends the channel byte alone. Result as
// nw_SendWithID's; callers may ignore it.
int nw_Send(network_address* to, const uint8_t* data, int length);
// Sends one datagram whose first byte is id. 1 when the socket took it; 0 when not (a length
// below 0 or above 1499, another connection type than CONNECTION_IP, port 0, no socket, a socket
// not ready for writing), most with an error in the log. Never blocks.
int nw_SendWithID(uint8_t id, const uint8_t* data, int length, network_address* to);
// Takes the oldest queued game datagram, pumping first when the queue is empty: copies it into
// buffer (MAX_PACKET_SIZE bytes) and its sender into from, and returns its length; 0 when none
// waits (a queued datagram of length 0 also reads as 0). A caller reads until 0, so each read loop
// pumps at least once.
int nw_Receive(uint8_t* buffer, network_address* from);
// The receive pump: runs the reliable layer's timer pass, then reads waiting datagrams (at most
// NW_PUMP_MAX_DATAGRAMS, or for NW_PUMP_MAX_MICROSECONDS; the rest wait for the next call) and
// hands each to its channel's callback. Datagrams that are empty, longer than NW_MAX_DATAGRAM or
// of a channel without a callback are dropped. Result 0.
int nw_DoReceiveCallbacks();
// Resends unacknowledged reliable packets, sends heartbeats and times out silent sockets: nothing
// until the reliable layer exists.
void nw_ReliableResend();
// The program's wait step: the pump, then the reliable layer's timer pass (DirectPlay: nothing).
void nw_PumpNetwork();
// Stores the callback of a channel id; an id above 15 is logged and stores nothing. Result 0.
int nw_RegisterCallback(nw_receive_callback callback, uint8_t id);
// Clears a channel's entry; returns the callback it held (null for none or an id above 15).
nw_receive_callback nw_UnRegisterCallback(uint8_t id);
// The game channel's callback: queues a datagram of at most MAX_PACKET_SIZE bytes. Returns the
// new next sequence number, 0 when the packet was dropped (too long, or the queue full).
int64_t nw_psnet_buffer_packet(uint8_t* data, uint32_t length, network_address* from);
// Empties the packet queue.
void psnet_InitPacketBuffers();

// The game socket's local address: address 0 when bound to any, the port, connection type 0;
// sixteen zeros without a bound socket.
void nw_GetMyAddress(network_address* address);
// Writes the address as text, at most 26 bytes with the terminator: "IP: a.b.c.d:port", or
// "DirectPlay: 0x<id>" while DirectPlay is used; other types leave text untouched.
void nw_FormatAddress(const network_address* address, char* text);
// The local address to announce, network order: the "-useip" address, else the dial-up address
// in dial-up mode, else 0.
uint32_t nw_GetMyIP();
// A dotted IPv4 text in network order; all ones when the text is no address (or null).
uint32_t nw_InetAddr(const char* text);
// The settings value "ClientPPS", 30 when there is none.
int nw_GetClientPPS();

// Host-name lookups on a worker thread. Commands: NW_LOOKUP_START (result 1; an empty name or
// one over 253 characters fails at once), NW_LOOKUP_POLL (1 done, the address written in
// network order; 0 still running; -1 failed or no lookup), NW_LOOKUP_CANCEL and any other
// (-2). A new start abandons the one before it. The name is copied.
constexpr int NW_LOOKUP_CANCEL = 1;
constexpr int NW_LOOKUP_START = 2;
constexpr int NW_LOOKUP_POLL = 3;
// Lookup workers that run at once; a lookup started while all are busy waits for one to end.
constexpr int NW_MAX_LOOKUP_WORKERS = 4;
int nw_LookupHostAsync(uint32_t* address, int command, const char* name);
// The dial-up connection's IPv4 address: 0, as there is no dial-up service on this platform.
uint32_t psnet_ras_status();

// Tests only: the name service the lookup workers ask (true and the address in network order when
// the name resolves). Null puts the system's resolver back.
using nw_host_resolver = bool (*)(const char* name, uint32_t* address);
void nw_InstallTestResolver(nw_host_resolver resolver);
