// Fuzz target of the multiplayer settings file reader: the input read as a ".mps" file into a
// netgame with one powerup kind and one ship, then written and read back (what a host saves of a
// file it was sent must load again).
#include <cstdint>
#include <cstring>
#include <string>

#include "common/netgame.h"
#include "files/cfile.h"
#include "multiplayer/multi_packets.h"
#include "objects/object.h"
#include "player/player.h"
#include "services/multi_settings.h"
#include "tables/object_info.h"
#include "tables/ship.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

void fresh_world() {
  static bool tables = false;
  if (!tables) {
    InitObjectInfoTable();
    InitShips();
    const int kind = AllocObjectInfo(OBJ_POWERUP, false, false, false);
    snprintf(Object_info[kind].name, sizeof Object_info[kind].name, "%s", "Shield Orb");
    const int ship = AllocShip();
    snprintf(Ships[ship].name, sizeof Ships[ship].name, "%s", "Hawk");
    tables = true;
  }
  for (object_info& kind : Object_info) kind.allowed = 1;
  for (player& p : Players) p.ship_permissions = 1;
  Netgame = netgame_info{};
  MultiSetDefaultNetgame();
}

std::string trimmed(const char* text) {
  std::string s(text);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fresh_world();
  const std::string path = ks_fuzz::write_input("game.mps", data, size);
  uint64_t sum = 0;
  try {
    sum += static_cast<uint64_t>(MultiLoadSettings(path));
  } catch (const cfile_error*) {
    sum += 7;
  }
  const netgame_info read = Netgame;
  const std::string again = ks_fuzz::work_dir() + "/again.mps";
  if (MultiWriteSettings(again) != 1) abort();
  Netgame = netgame_info{};
  MultiSetDefaultNetgame();
  if (MultiLoadSettings(again) != 1) abort();
  // Names, the packet rate, flags and limits survive the round trip; a name cut after a blank loses
  // that blank, as a line cannot end in one.
  if (trimmed(read.name) != Netgame.name || read.packets_per_second != Netgame.packets_per_second ||
      read.flags != Netgame.flags || read.max_players != Netgame.max_players || read.difficulty != Netgame.difficulty)
    abort();
  sum += Netgame.flags + Netgame.max_players + strlen(Netgame.mission) + Players[0].ship_permissions;
  ks_fuzz::keep(sum);
  return 0;
}
