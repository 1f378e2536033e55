// The network transport's game socket: one UDP socket on the game port whose datagrams begin with
// a channel byte, the receive callbacks per channel, the queue of game datagrams for the
// multiplayer protocol, the address helpers, the host-name lookup worker and the dial-up status.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/network_address.h"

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
// Start-up sets it when no option chose the port (and the program is no dedicated server): a busy
// Game_port then gives way to a port the system chooses, as a second copy of the game on one
// machine needs.
extern bool Game_port_may_move;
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
// bind, and the program runs without a network, unless Game_port_may_move: then the socket takes
// a free port, which Game_port and Socket_port become, with a warning), registers the game channel's callback and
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
// The reliable layer's timer pass: flushes coalescing slots, resends unacknowledged packets,
// sends heartbeats and times out silent connections (see the reliable layer below).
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

// The reliable layer: ordered, acknowledged connections over channel 2 of the game socket. A
// connection is named by its socket number, 1 to RELIABLE_MAX_SOCKETS - 1; all ones means none.
constexpr int RELIABLE_MAX_SOCKETS = 40;
// Data bytes of one reliable packet (and the most one nw_SendReliable takes), and the slots each
// connection has for packets in flight and packets waiting for delivery.
constexpr int RELIABLE_MAX_DATA = 600;
constexpr int RELIABLE_SLOTS = 150;
// The packet header before the data, and the longest channel-2 payload (header and data).
constexpr int RELIABLE_HEADER_SIZE = 10;
constexpr int RELIABLE_MAX_PACKET = RELIABLE_HEADER_SIZE + RELIABLE_MAX_DATA;
constexpr uint64_t RELIABLE_NO_SOCKET = ~0ull;

// Packet types (byte 0 of the header) and the fixed numbers of the handshake.
constexpr uint8_t RPT_ACK = 1;
constexpr uint8_t RPT_DATA = 2;
constexpr uint8_t RPT_DATA2 = 3;
constexpr uint8_t RPT_CONNECT = 4;
constexpr uint8_t RPT_CLOSE = 5;
constexpr uint8_t RPT_HEARTBEAT = 6;
constexpr uint8_t RPT_IAMHERE = 7;
constexpr uint16_t RELIABLE_CONNECT_SEQ = 322;
constexpr uint16_t RELIABLE_IAMHERE_SEQ = 0xFEBD;

// Connection states.
constexpr uint16_t RS_FREE = 0;
constexpr uint16_t RS_CONNECTED = 1;
constexpr uint16_t RS_BROKEN = 2;
constexpr uint16_t RS_ACCEPTED = 4;
constexpr uint16_t RS_LIMBO = 5;

// The client's record of its server, -1 when none (a machine with -1 acts as the server side of
// the handshake); the progress of nw_ConnectToServer: 1 waiting, 2 connected, 3 failed or timed out.
extern int32_t Reliable_server_socket;
extern int32_t Reliable_connect_state;

// Client: opens a connection to server and waits for it (pumping, up to 300 s). *socket gets the
// number, all ones when the join failed or timed out. Answers are taken from server only.
void nw_ConnectToServer(uint64_t* socket, network_address* server);
// The same wait ended after seconds, or as soon as keep_waiting (when not null, called between the
// wait's rounds in place of its own short sleep) returns false.
void nw_ConnectToServerWithin(uint64_t* socket, network_address* server, float seconds, bool (*keep_waiting)());
// Server: the next connection whose handshake finished, its peer's address in *peer; -1 when none.
int nw_CheckListenSocket(network_address* peer);
// Queues length bytes (at most RELIABLE_MAX_DATA) for the connection; urgent sends them at the next
// timer pass instead of within 0.1 s. Result: length when queued; 0 when every send slot was full
// (the connection breaks); -1 for a bad number, a length over RELIABLE_MAX_DATA or below 0, or a
// connection that is not RS_CONNECTED.
int nw_SendReliable(uint32_t socket, const uint8_t* data, int length, uint8_t urgent);
// Copies the next packet in sequence into buffer (RELIABLE_MAX_DATA bytes) and returns its length;
// 0 when none waits, -1 for a bad number.
int nw_ReceiveReliable(uint64_t socket, uint8_t* buffer);
// Closes the connection (an RPT_CLOSE to the peer) and frees its record; *socket is left as it is.
void nw_CloseSocket(uint64_t* socket);
// 1 while the connection is usable (connected or in its handshake), else 0.
int nw_CheckReliableSocket(int32_t socket);
// Seconds since the connection last heard from its peer (any packet, heartbeats included: an idle
// live peer sends one every 2 s); 0 for a bad or free number and under DirectPlay.
float nw_ReliableSilence(uint64_t socket);
// The channel-2 callback (nw_InitSockets registers it), and the client's handling of the answer
// to its connect request.
void nw_WorkReliable(uint8_t* data, uint32_t length, network_address* from);
void nw_HandleConnectResponse(uint8_t* data, uint32_t length, network_address* from);
// Sends one RPT_ACK for seq carrying send_time to peer (an IPv4 address and port, network order).
struct sockaddr_in;
void nw_SendReliableAck(const sockaddr_in* peer, uint32_t seq, uint32_t connection_type, float send_time);

// Tests and benchmarks only. A connection's counters (all zero for a bad or free number).
struct reliable_stats {
  uint16_t status;
  int send_slots_used;  // packets sent and not acknowledged, and the coalescing slot
  int packets_waiting;  // received packets not yet delivered
  float mean_ping;      // seconds; 0 until ten round trips were measured
  uint16_t next_send_seq;
  uint16_t next_recv_seq;
};
reliable_stats nw_GetReliableStats(uint64_t socket);
// The cookie the server side answers a connect request from `from` with, when the request's
// send_time (the client's nonce) was request_time: what that client's I-am-here must echo.
uint32_t nw_HandshakeCookie(const network_address* from, float request_time);
// 600-byte packet blocks the layer holds now, all connections together.
int nw_ReliableLiveBlocks();
// The sequence number new connections start from on both sides (0 normally); both ends of a
// connection must be given the same.
void nw_SetReliableFirstSequence(uint16_t seq);
// Moves the layer's clock forward (time-outs without waiting); safe from another thread.
void nw_AdvanceReliableClock(int64_t microseconds);
// Frees every record and resets the layer's state (CloseNetworking does it too).
void nw_ResetReliable();
