// What the level goals ask of the multiplayer protocol: the multisafe call that replicates a goal's
// state to the clients and the reliable send of a built packet to one player. Until the protocol is
// built both send nothing; tests record them through MultisafeInstallTestCalls.
#pragma once

#include <cstdint>

#include "scripting/script_api.h"

// Multisafe operation: one goal's index, name, flags and priority go to every client.
constexpr uint8_t MSAFE_GOAL_STATE = 158;

// Runs a multisafe operation on the server, which replicates it to the clients.
void msafe_CallFunction(uint8_t id, const msafe_struct* params);
// Queues a packet on a player slot's reliable socket (urgent: sent ahead of waiting data).
void MultiSendReliableToPlayer(int slot, const uint8_t* data, int length, bool urgent);

// The calls above as a record, for tests.
struct multisafe_calls {
  void (*call_function)(uint8_t id, const msafe_struct* params);
  void (*send_reliable)(int slot, const uint8_t* data, int length, bool urgent);
};
// Tests only: each call goes to the record's member (copied) when it is not null. A null record
// puts the stand-ins back. The program never installs one.
void MultisafeInstallTestCalls(const multisafe_calls* calls);
