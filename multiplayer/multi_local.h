// Little-endian writers of packet fields, shared by the multiplayer folder's encoders.
#pragma once

#include <cstdint>
#include <cstring>

namespace multi_wire {

inline void put_u16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void put_u32(uint8_t* p, uint32_t v) {
  put_u16(p, static_cast<uint16_t>(v));
  put_u16(p + 2, static_cast<uint16_t>(v >> 16));
}

inline void put_f32(uint8_t* p, float f) {
  uint32_t v;
  memcpy(&v, &f, 4);
  put_u32(p, v);
}

// A text as a length byte that counts the terminating zero, the text (at most room - 1 bytes) and
// its zero, at pos; the position after it.
inline int put_text(uint8_t* p, int pos, const char* text, int room) {
  const size_t n = strnlen(text, static_cast<size_t>(room - 1));
  p[pos++] = static_cast<uint8_t>(n + 1);
  memcpy(p + pos, text, n);
  pos += static_cast<int>(n);
  p[pos++] = 0;
  return pos;
}

// The packet header: type and the whole length.
inline void put_header(uint8_t* p, uint8_t type, int len) {
  p[0] = type;
  put_u16(p + 1, static_cast<uint16_t>(len));
}

}  // namespace multi_wire

// The world-state handler (type 86), installed with the objects stages' handlers.
void MultiInstallWorldStatesHandler();

struct multi_object_calls;
// The test record of multi_objects.h (all members null outside tests).
const multi_object_calls& MultiObjectTestCalls();
// The handlers of the new-object, removal and missile-release messages (2, 36, 91, 121), the robot
// events (46, 47, 48, 51, 54, 56, 58) and the weapon fire (11, 49, 98, 99).
void MultiInstallObjectMessageHandlers();
void MultiInstallRobotEventHandlers();
void MultiInstallFireHandlers();
// The handlers of chat, taunts, markers and typing icons (multi_chat.h) and of the attach, detach
// and ghost messages (78, 87, 88, 90).
void MultiInstallAttachHandlers();
// The handlers of the death and renewal messages (23, 28, 29) and of the countermeasure, inventory
// and observer messages (52, 59, 60, 64, 65); MultiInstallDamageHandlers installs them.
void MultiInstallDeathHandlers();
void MultiInstallInventoryHandlers();
// The room of a start index (a player record's start, or -2 - room for an auto-waypoint), -1 none.
int MultiStartRoom(int index);
// A start index a message named, or 0 (logged) when the level has no such start.
int MultiCheckedStart(int slot, int index);
