// Fuzz target of the custom file transfer's readers (types 67, 68, 69, 70, 73 and 75). The first
// input byte sets the machine (bit 0 server); the rest, in a buffer of exactly its size, is one
// reliable read from the server (client) or from client slot 1 (server). The client has asked the
// server for slot 1's logo; the server has asked client 1 for its own. Whatever arrives, no file
// appears outside the cache folders and none is left half written once the transfers are dropped.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "common/game_mode.h"
#include "common/netgame.h"
#include "multiplayer/multi_file_transfer.h"
#include "multiplayer/multi_packets.h"
#include "platform/game_globals.h"
#include "platform/log.h"
#include "player/player.h"
#include "tests/support/net_slot.h"

namespace {

namespace fs = std::filesystem;

std::string g_base;

void setup_once() {
  if (!g_base.empty()) return;
  std::string dir = (fs::temp_directory_path() / "ks-fuzz-xfer-XXXXXX").string();
  if (!mkdtemp(dir.data())) abort();
  g_base = dir;
  atexit([] {
    std::error_code ec;
    fs::remove_all(g_base, ec);
  });
  snprintf(Base_directory, BASE_DIRECTORY_SIZE, "%s", g_base.c_str());
  static const multi_transport_calls quiet{[](const network_address*, int, const uint8_t*, int, bool) {},
                                           [](const char*) {}};
  MultiInstallTestTransport(&quiet);
  MultiInstallFileTransferHandlers();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Log_threshold = KS_LOG_FATAL;
  if (size == 0 || size > 2048) return 0;
  setup_once();
  const bool server = data[0] & 1;
  ks_test::SetUpLoopbackGame(server, 2);
  snprintf(NetPlayers[1].logo_file, NET_PATH_LEN, "kit_3534e048.bgf");
  snprintf(NetPlayers[1].taunt_file1, NET_PATH_LEN, "t_00000000.bsf");
  NetPlayers[1].next_custom_file = 1;
  if (server)
    MultiServerFileFrame();
  else
    MultiAskForFile(1, 1, 0);
  const network_address from = server ? NetPlayers[1].addr : Netgame.server_address;
  std::unique_ptr<uint8_t[]> exact(new uint8_t[size - 1 ? size - 1 : 1]);
  if (size > 1) memcpy(exact.get(), data + 1, size - 1);
  MultiProcessBigData(exact.get(), static_cast<int>(size - 1), &from, server ? 1 : 2);
  for (int i = 0; i < MAX_NET_PLAYERS; i++) MultiDropFileTransfer(i);
  // Only the two cache folders may exist below the base, and no temporary file in them.
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(g_base, ec)) {
    const std::string rel = e.path().lexically_relative(g_base).string();
    if (rel != "custom" && rel != "custom/graphics" && rel != "custom/sounds" &&
        rel.rfind("custom/graphics/", 0) != 0 && rel.rfind("custom/sounds/", 0) != 0)
      abort();
    if (e.path().filename().string()[0] == '.') abort();
  }
  fs::remove_all(fs::path(g_base) / "custom", ec);
  return 0;
}
