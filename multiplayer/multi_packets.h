// Game packets: the 3-byte header, building and reading them, the receive path that splits
// datagrams and reliable reads into packets, the gate that lets each type through only in its join
// states, on its receiving side and from a sender allowed to send it, the handler table, the send
// helpers, the record defaults and the wrong-side guard.
#pragma once

#include <cstdint>

#include "common/netgame.h"
#include "platform/vecmat.h"

struct object;

// Every packet opens with its type byte and its whole length (header included), little-endian.
constexpr int MULTI_HEADER_LEN = 3;
// Type numbers run 1..MULTI_MAX_TYPE; 4, 24, 32, 53, 55, 57, 71, 72, 74, 76 and 77 are not assigned.
constexpr int MULTI_MAX_TYPE = 123;
// A receive buffer holds the longest datagram and the longest reliable read.
constexpr int MULTI_RECEIVE_BUFFER = 1024;
// Objects named in packets lie below this number.
constexpr int MULTI_MAX_OBJECTS = 1500;

// Type numbers that the framing, the gate and the senders here name.
constexpr uint8_t MP_CONNECTION_ACCEPTED = 1;
constexpr uint8_t MP_PLAYER = 3;
constexpr uint8_t MP_CLIENT_POSITION = 5;
constexpr uint8_t MP_FIRE_PLAYER_WB = 11;
constexpr uint8_t MP_ASK_TO_JOIN = 12;
constexpr uint8_t MP_JOIN_RESPONSE = 13;
constexpr uint8_t MP_DONE_BUILDINGS = 17;
constexpr uint8_t MP_GAME_INFO_REQUEST = 30;
constexpr uint8_t MP_GAME_INFO = 31;
constexpr uint8_t MP_GUIDED_POSITION = 37;
constexpr uint8_t MP_TRACKER_GAME_INFO_REQUEST = 41;
constexpr uint8_t MP_ROBOT_POS = 45;
constexpr uint8_t MP_GREETINGS = 63;
constexpr uint8_t MP_PING = 79;
constexpr uint8_t MP_PONG = 80;
constexpr uint8_t MP_MISSION_INFO_REQUEST = 96;
constexpr uint8_t MP_MISSION_INFO = 97;
constexpr uint8_t MP_PLAYER_LIST_REQUEST = 114;
constexpr uint8_t MP_PLAYER_LIST = 115;
constexpr uint8_t MP_HEARTBEAT = 119;
constexpr uint8_t MP_LEAVE_NOW = 123;

// ---- Building packets ----

// Stores the type at *pos, zeroes the two length bytes and advances *pos by 3.
void MultiStartPacket(uint8_t type, uint8_t* buffer, int* pos);
// Stores a packet's whole length into the length field of the packet that starts at start.
void MultiEndPacket(uint16_t length, uint8_t* buffer, int start);
// Advances a read position past the header.
void MultiSkipPacketHeader(int* pos);
// Position: x and z times 16 in 16 bits each (through a 32-bit integer, keeping the low 16 bits;
// a value that is no number or out of that range goes as 0), then y as its 4 float bytes. 8 bytes;
// each advances *pos by 8. The unpacker reads x and z back as 0..4095.9375.
void MultiPackPosition(const vector* pos, uint8_t* buffer, int* at);
void MultiUnpackPosition(vector* pos, const uint8_t* buffer, int* at);

// ---- Reading packets ----

// The one reader every handler takes its fields through, bounded by the packet's length. A read
// past the end marks the packet short and gives zeros; a field out of range (a slot of 32 or
// more, an object of 1500 or more, a float that is no finite number) marks it refused. A handler
// reads all its fields, then acts only when ok(); the dispatcher logs short packets.
struct multi_reader {
  const uint8_t* data;
  int len;
  int pos;
  bool short_read;
  bool refused;

  multi_reader(const uint8_t* packet, int length)
      : data(packet), len(length), pos(MULTI_HEADER_LEN), short_read(false), refused(false) {}
  bool ok() const { return !short_read && !refused; }
  int left() const { return len - pos; }

  uint8_t u8();
  uint16_t u16();
  int16_t i16();
  uint32_t u32();
  int32_t i32();
  float f32();         // any bits (time stamps copied back unchanged)
  float finite_f32();  // positions, times and damage: refuses what is no finite number
  int slot();          // one byte; refuses 32 and more
  int objnum();        // 16 bits; refuses 1500 and more
  void bytes(void* out, int count);
  // A text: a length byte that counts the terminating zero, then the bytes. Cut to size - 1 bytes
  // and always terminated.
  void text(char* out, int size);
  // The 8-byte position; refuses a y that is no finite number.
  void position(vector* out);
};

// A packet's handler: the reader stands on the first payload byte; slot is the sender's slot (on
// a client the server's, 0, or a peer's), from the sender's address.
using multi_packet_handler = void (*)(multi_reader& packet, int slot, const network_address* from);
// The table of handlers: a type without one drops its packets. Returns the handler it replaces.
// Types that are not assigned keep none.
multi_packet_handler MultiSetPacketHandler(uint8_t type, multi_packet_handler handler);

// ---- Receiving ----

// Reads every waiting datagram, then the reliable connections (a server every other connected
// slot's, a client its own), and hands each read to MultiProcessBigData.
void MultiProcessIncoming();
// Splits one datagram (reliable_slot -1) or one reliable read of a slot's connection (on a client
// its own slot) into packets and hands each to MultiProcessData. Stops at malformed framing and
// once a handler left the game.
void MultiProcessBigData(const uint8_t* data, int len, const network_address* from, int reliable_slot);
// The gate and dispatch of one packet from slot (-1 none) at address from.
void MultiProcessData(const uint8_t* packet, int len, int slot, const network_address* from, bool reliable);
// Dropped packets log at most 10 warning lines a second; this starts a fresh second, so the next
// dropped packet is logged whatever came before (tests that each expect their own line).
void MultiResetDroppedPacketWarnings();
// The first connected slot whose address equals all 16 bytes of address, or -1.
int MultiFindSlotByAddress(const network_address* address);

// ---- Sending ----

// MultiSendToAllExcept, the reliable send to every joined slot, and MultiFlushUnreliableBuffer, a
// server's batch datagram, are declared in multi_objects.h, where the simulation reads them.
// One datagram to the address of every connected slot but the local one; with min_join other
// than -1 only to slots at least that far and not JOIN_LEAVING.
void MultiSendToAllDatagram(const uint8_t* data, int len, int min_join);
// A header-only MP_LEAVE_NOW over the slot's reliable connection, not urgent.
void MultiSendLeaveNow(int slot);
// One datagram to an address, and data on a slot's reliable connection (nothing for a slot out of
// range or without a usable connection); every send of the protocol goes through these two.
void MultiSendDatagram(const network_address* to, const uint8_t* data, int len);
void MultiSendReliable(int slot, const uint8_t* data, int len, bool urgent);

// ---- Records, guard and effect ----

// Gives Netgame the settings of a new game (name, mission, modules, 10 packets a second, powerups
// back after 60 s, randomised respawn only, 8 players, difficulty 2); other fields keep theirs.
void MultiSetDefaultNetgame();
// The wrong-side guard and the path of data that cannot be matched: shows text (string-table
// text 576 when null), leaves the game and waits 2 s. While a server handles a client's packet it
// leaves nothing: the packet is dropped instead.
void MultiShowErrorAndLeave(const char* text);
// Shows one line on the message screen (a dedicated server prints it), or to the test record.
void MultiShowMessage(const char* text);
// The ring that marks a player entering, an object created or a ship renewed: a blast-ring effect
// of that size and lifetime at the object.
void MultiCreateSpawnEffect(object* obj, float size, float lifetime);

// Tests and benchmarks only: every send goes to send instead of the transport (channel
// NW_CHANNEL_GAME for a datagram to the address, NW_CHANNEL_RELIABLE for the slot's connection,
// whose address is given), and every text shown goes to shown. A null record puts the transport
// and the message screen back.
struct multi_transport_calls {
  void (*send)(const network_address* to, int channel, const uint8_t* data, int len, bool urgent);
  void (*shown)(const char* text);
};
void MultiInstallTestTransport(const multi_transport_calls* calls);
