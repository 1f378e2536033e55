// Custom file transfer on the recording transport: the exchange of a 901-byte logo with a scripted
// server byte for byte, the sender's side, the names of the local player, hostile streams and names
// each followed by a listing of both cache folders, and every packet cut at every length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/game_mode.h"
#include "common/netgame.h"
#include "multiplayer/multi_file_transfer.h"
#include "multiplayer/multi_join_local.h"
#include "multiplayer/multi_join_service.h"
#include "multiplayer/multi_packets.h"
#include "net/networking.h"
#include "platform/game_globals.h"
#include "platform/log.h"
#include "player/player.h"
#include "tests/support/file_transfer_bytes.h"
#include "tests/support/net_slot.h"
#include "tests/support/output_capture.h"
#include "tests/support/tempdir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using namespace ks_test;

struct Sent {
  int port;
  Bytes bytes;
  bool urgent;
};
std::vector<Sent>& SentPackets() {
  static std::vector<Sent> s;
  return s;
}

constexpr int SERVER = 0;
constexpr int OWNER = 1;
constexpr int ME = 2;

// The CRC-32 of a file as Python's zlib computes it.
uint32_t python_crc(const std::string& path) {
  const std::string cmd =
      "python3 -c \"import zlib,sys; print(zlib.crc32(open(sys.argv[1],'rb').read()))\" '" + path + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return 0;
  unsigned long long v = 0;
  if (fscanf(p, "%llu", &v) != 1) v = 0;
  pclose(p);
  return static_cast<uint32_t>(v);
}

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Members are public: the hostile cases' steps reach them through the fixture.
class FileTransfer : public ::testing::Test {
 public:
  void SetUp() override {
    saved_threshold_ = Log_threshold;
    Log_threshold = KS_LOG_WARNING;
    snprintf(saved_base_, sizeof saved_base_, "%s", Base_directory);
    snprintf(Base_directory, BASE_DIRECTORY_SIZE, "%s", base_.path().c_str());
    for (netplayer& p : NetPlayers) p = netplayer{};
    for (player& p : Players) p = player{};
    GameModeFlags = 4;
    Custom_files_enabled = true;
    SentPackets().clear();
    static const multi_transport_calls transport{
        [](const network_address* to, int, const uint8_t* data, int len, bool urgent) {
          SentPackets().push_back({to->port, Bytes(data, data + len), urgent});
        },
        [](const char*) {}};
    MultiInstallTestTransport(&transport);
    MultiInstallFileTransferHandlers();
  }
  void TearDown() override {
    for (int i = 0; i < MAX_NET_PLAYERS; i++) MultiDropFileTransfer(i);
    MultiInstallTestTransport(nullptr);
    for (netplayer& p : NetPlayers) p = netplayer{};
    snprintf(Base_directory, BASE_DIRECTORY_SIZE, "%s", saved_base_);
    Log_threshold = saved_threshold_;
    GameModeFlags = 0;
  }

  void put_slot(int s, uint32_t flags = NPF_CONNECTED) {
    NetPlayers[s] = net_slot(flags, JOIN_PLAYING, 100 + static_cast<uint64_t>(s));
    NetPlayers[s].addr = net_address(0x0100007F, static_cast<uint16_t>(6000 + s));
  }
  void be_client() {
    Netgame.local_role = LR_CLIENT;
    Player_num = ME;
    put_slot(SERVER, NPF_CONNECTED | NPF_SERVER);
    put_slot(OWNER);
    put_slot(ME);
    Netgame.server_address = NetPlayers[SERVER].addr;
  }
  void be_server() {
    Netgame.local_role = LR_SERVER;
    Player_num = SERVER;
    put_slot(SERVER, NPF_CONNECTED | NPF_SERVER);
    for (int s = 1; s <= 4; s++) put_slot(s);
  }
  static void from(int slot, const Bytes& p) {
    const network_address addr = NetPlayers[slot].addr;
    MultiProcessData(p.data(), static_cast<int>(p.size()), slot, &addr, true);
  }
  std::string graphics() const { return base_.path() + "/custom/graphics"; }
  std::string sounds() const { return base_.path() + "/custom/sounds"; }
  // Every entry of both cache folders (hidden ones too), "graphics/NAME" or "sounds/NAME".
  std::vector<std::string> listing() const {
    std::vector<std::string> out;
    for (const char* folder : {"graphics", "sounds"}) {
      const fs::path dir = fs::path(base_.path()) / "custom" / folder;
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(dir, ec))
        out.push_back(std::string(folder) + "/" + e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // The server names slot OWNER's files: the logo and four taunts.
  void announce(const std::vector<std::string>& names) { from(SERVER, ft_custom_player_data(OWNER, names)); }
  // The client asks for the owner's next file as its frame does.
  void ask_next() { MultiAskForFile(NetPlayers[OWNER].next_custom_file, OWNER, SERVER); }
  Bytes last_sent() const { return SentPackets().empty() ? Bytes{} : SentPackets().back().bytes; }

  TempDir base_{"ks-file-transfer"};
  int saved_threshold_ = 0;
  char saved_base_[BASE_DIRECTORY_SIZE] = {};
};

const std::string kLogo = "kit_3534e048.bgf";

// The scripted server hands the client a 901-byte logo: two chunks of 450 bytes, acknowledged at
// 450 and 900, then one of 1 byte, not acknowledged; the file is the same byte for byte, and a
// second fetch uses it without asking.
TEST_F(FileTransfer, ClientFetchesA901ByteFileInThreeChunks) {
  be_client();
  const Bytes file = ft_sample_file();
  ASSERT_EQ(file.size(), 901u);
  const std::string source = base_.path() + "/source.bin";
  write_file(source, file);
  ASSERT_EQ(python_crc(source), 0x3534E048u);
  ASSERT_EQ(MultiFileCRC(source), 0x3534E048u);

  announce({kLogo, "", "", "", ""});
  EXPECT_EQ(NetPlayers[OWNER].next_custom_file, 1);
  EXPECT_STREQ(NetPlayers[OWNER].logo_file, kLogo.c_str());
  ask_next();
  ASSERT_EQ(SentPackets().size(), 1u);
  EXPECT_EQ(SentPackets()[0].port, 6000 + ME) << "a client speaks over its own connection";
  EXPECT_EQ(SentPackets()[0].bytes, (Bytes{67, 9, 0, 1, 0, OWNER, 0, ME, 0}));
  EXPECT_EQ(NetPlayers[OWNER].transfer_state, TRANSFER_ASKED);

  from(SERVER, ft_file_data(901, 0, 1, OWNER, Bytes(file.begin(), file.begin() + 450)));
  EXPECT_EQ(last_sent(), (Bytes{70, 9, 0, ME, 0, 0xC2, 0x01, 0, 0}));
  EXPECT_TRUE(SentPackets().back().urgent);
  EXPECT_EQ(NetPlayers[OWNER].transfer_state, TRANSFER_RECEIVING);
  from(SERVER, ft_file_data(901, 450, 1, OWNER, Bytes(file.begin() + 450, file.begin() + 900)));
  EXPECT_EQ(last_sent(), (Bytes{70, 9, 0, ME, 0, 0x84, 0x03, 0, 0}));
  const size_t before = SentPackets().size();
  from(SERVER, ft_file_data(901, 900, 1, OWNER, Bytes(file.begin() + 900, file.end())));
  EXPECT_EQ(SentPackets().size(), before) << "the last chunk is not acknowledged";
  EXPECT_EQ(NetPlayers[OWNER].transfer_state, TRANSFER_NONE);
  EXPECT_EQ(NetPlayers[OWNER].next_custom_file, 2);
  EXPECT_EQ(read_file(graphics() + "/" + kLogo), file);
  EXPECT_EQ(system(("cmp -s '" + source + "' '" + graphics() + "/" + kLogo + "'").c_str()), 0);
  EXPECT_EQ(listing(), (std::vector<std::string>{"graphics/" + kLogo}));

  // The four taunts have no names: skipped, and the slot is done.
  for (int i = 0; i < 4; i++) ask_next();
  EXPECT_EQ(NetPlayers[OWNER].next_custom_file, CUSTOM_FILES_ALL_FETCHED);
  EXPECT_EQ(SentPackets().size(), before);

  // The same names again: the cached copy is used and nothing is asked.
  announce({kLogo, "", "", "", ""});
  Log_threshold = KS_LOG_DEBUG;
  std::string log;
  {
    OutputCapture out;
    ask_next();
    log = out.text();
  }
  Log_threshold = KS_LOG_WARNING;
  EXPECT_NE(log.find("Using existing file: " + graphics() + "/" + kLogo), std::string::npos) << log;
  EXPECT_EQ(SentPackets().size(), before);
  EXPECT_EQ(NetPlayers[OWNER].next_custom_file, 2);
}

// An empty file goes as one chunk of 0 bytes; 32768 bytes are used and 32769 are not.
TEST_F(FileTransfer, EmptyFilesArriveAndTheSizeLimitHolds) {
  be_client();
  announce({"", "void_00000000.bsf", "", "", ""});
  ask_next();  // no logo
  ask_next();
  from(SERVER, ft_file_data(0, 0, 2, OWNER, {}));
  EXPECT_EQ(read_file(sounds() + "/void_00000000.bsf").size(), 0u);
  EXPECT_EQ(NetPlayers[OWNER].next_custom_file, 3);

  be_server();
  snprintf(NetPlayers[SERVER].logo_file, NET_PATH_LEN, "big.bgf");
  fs::create_directories(graphics());
  write_file(graphics() + "/big.bgf", Bytes(32768, 7));
  EXPECT_EQ(GetFileNameFromPlayerAndID(SERVER, 1), graphics() + "/big.bgf");
  write_file(graphics() + "/big.bgf", Bytes(32769, 7));
  EXPECT_EQ(GetFileNameFromPlayerAndID(SERVER, 1), "");
  EXPECT_EQ(GetFileNameFromPlayerAndID(32, 1), "");
  EXPECT_EQ(GetFileNameFromPlayerAndID(SERVER, 6), "");
  EXPECT_EQ(GetFileNameFromPlayerAndID(SERVER, 0), "");
}

// The server sends its own logo to a client that asks: 450, 450 and 1 byte, each next chunk only
// on the acknowledgement of the position reached; done at the last read, without waiting.
TEST_F(FileTransfer, ServerSendsChunksAsTheyAreAcknowledged) {
  be_server();
  const Bytes file = ft_sample_file();
  fs::create_directories(graphics());
  write_file(graphics() + "/mine.bgf", file);
  snprintf(NetPlayers[SERVER].logo_file, NET_PATH_LEN, "mine.bgf");
  from(3, ft_short(67, 1, SERVER, 3));
  ASSERT_EQ(SentPackets().size(), 1u);
  EXPECT_EQ(SentPackets()[0].port, 6003);
  EXPECT_EQ(SentPackets()[0].bytes, ft_file_data(901, 0, 1, SERVER, Bytes(file.begin(), file.begin() + 450)));
  EXPECT_EQ(NetPlayers[3].transfer_state, TRANSFER_SENDING);
  from(3, ft_ack(3, 100));  // another position: ignored
  EXPECT_EQ(SentPackets().size(), 1u);
  from(4, ft_ack(3, 450));  // from another slot than it names: dropped
  EXPECT_EQ(SentPackets().size(), 1u);
  from(3, ft_ack(3, 450));
  EXPECT_EQ(SentPackets().back().bytes,
            ft_file_data(901, 450, 1, SERVER, Bytes(file.begin() + 450, file.begin() + 900)));
  from(3, ft_ack(3, 900));
  EXPECT_EQ(SentPackets().back().bytes, ft_file_data(901, 900, 1, SERVER, Bytes(file.begin() + 900, file.end())));
  EXPECT_EQ(NetPlayers[3].transfer_state, TRANSFER_NONE);
  EXPECT_EQ(NetPlayers[3].transfer_handle, nullptr);
  // A request for a name that is not there is refused with the refusing slot's number.
  from(3, ft_short(67, 2, SERVER, 3));
  EXPECT_EQ(SentPackets().back().bytes, ft_short(68, 2, SERVER, SERVER));
}

// The names a player announces are its files' cache names: the CRC suffix is added unless the
// stem already ends with it (any case).
TEST_F(FileTransfer, OwnNamesGoAsCacheNames) {
  be_client();
  fs::create_directories(graphics());
  fs::create_directories(sounds());
  write_file(graphics() + "/badge.bgf", ft_sample_file());
  write_file(sounds() + "/hi_3534E048.bsf", ft_sample_file());
  snprintf(NetPlayers[ME].logo_file, NET_PATH_LEN, "badge.bgf");
  snprintf(NetPlayers[ME].taunt_file1, NET_PATH_LEN, "hi_3534E048.bsf");
  snprintf(NetPlayers[ME].taunt_file2, NET_PATH_LEN, "gone.bsf");
  MultiSendCustomPlayerData(ME, -1);
  ASSERT_EQ(SentPackets().size(), 1u);
  EXPECT_EQ(SentPackets()[0].port, 6000 + ME);
  EXPECT_EQ(SentPackets()[0].bytes,
            ft_custom_player_data(ME, {"badge_3534e048.bgf", "hi_3534E048.bsf", "gone_ffffffff.bsf", "", ""}));
}

// Hostile streams and names: each leaves the cache folders as listed (no stray, partial or
// temporary file) and writes nothing outside them.
TEST_F(FileTransfer, HostileStreamsLeaveNoStrayFile) {
  const Bytes file = ft_sample_file();
  const Bytes first(file.begin(), file.begin() + 450);
  struct Case {
    const char* what;
    std::vector<std::string> names;
    void (*act)(FileTransfer& t, const Bytes& file);
    std::vector<std::string> listing;
    bool cancel_sent;
  };
  const std::vector<Case> cases = {
      {"a name that climbs out is stored empty",
       {"", "../../evil.wav", "", "", ""},
       [](FileTransfer& t, const Bytes&) {
         EXPECT_STREQ(NetPlayers[OWNER].taunt_file1, "");
         t.ask_next();
         t.ask_next();
         EXPECT_TRUE(SentPackets().empty());
       },
       {},
       false},
      {"a size of 40000 is refused",
       {kLogo, "", "", "", ""},
       [](FileTransfer& t, const Bytes& f) {
         t.ask_next();
         from(SERVER, ft_file_data(40000, 0, 1, OWNER, Bytes(f.begin(), f.begin() + 450)));
       },
       {},
       true},
      {"a cancel after the first chunk",
       {kLogo, "", "", "", ""},
       [](FileTransfer& t, const Bytes& f) {
         t.ask_next();
         from(SERVER, ft_file_data(901, 0, 1, OWNER, Bytes(f.begin(), f.begin() + 450)));
         EXPECT_EQ(t.listing().size(), 1u) << "the temporary file is there meanwhile";
         from(SERVER, ft_short(73, ME, 1, OWNER));
       },
       {},
       false},
      {"a chunk of 451 bytes",
       {kLogo, "", "", "", ""},
       [](FileTransfer& t, const Bytes& f) {
         t.ask_next();
         from(SERVER, ft_file_data(901, 0, 1, OWNER, Bytes(f.begin(), f.begin() + 451)));
       },
       {},
       true},
      {"a chunk length the packet does not carry",
       {kLogo, "", "", "", ""},
       [](FileTransfer& t, const Bytes& f) {
         t.ask_next();
         Bytes p = ft_file_data(901, 0, 1, OWNER, Bytes(f.begin(), f.begin() + 450));
         p.pop_back();
         p[1] = static_cast<uint8_t>(p.size());
         p[2] = static_cast<uint8_t>(p.size() >> 8);
         from(SERVER, p);
       },
       {},
       true},
      {"a zero-length chunk of a file that is not empty",
       {kLogo, "", "", "", ""},
       [](FileTransfer& t, const Bytes& f) {
         t.ask_next();
         from(SERVER, ft_file_data(901, 0, 1, OWNER, Bytes(f.begin(), f.begin() + 450)));
         from(SERVER, ft_file_data(901, 450, 1, OWNER, {}));
       },
       {},
       true},
      {"a chunk at another position",
       {kLogo, "", "", "", ""},
       [](FileTransfer& t, const Bytes& f) {
         t.ask_next();
         from(SERVER, ft_file_data(901, 0, 1, OWNER, Bytes(f.begin(), f.begin() + 450)));
         from(SERVER, ft_file_data(901, 451, 1, OWNER, Bytes(f.begin() + 450, f.begin() + 900)));
       },
       {},
       true},
      {"contents whose CRC is not the name's",
       {"kit_00000001.bgf", "", "", "", ""},
       [](FileTransfer& t, const Bytes& f) {
         t.ask_next();
         from(SERVER, ft_file_data(450, 0, 1, OWNER, Bytes(f.begin(), f.begin() + 450)));
       },
       {},
       false},
      {"a link planted at the final name is replaced, not followed",
       {kLogo, "", "", "", ""},
       [](FileTransfer& t, const Bytes& f) {
         t.ask_next();
         from(SERVER, ft_file_data(901, 0, 1, OWNER, Bytes(f.begin(), f.begin() + 450)));
         fs::create_symlink(t.base_.path() + "/outside.txt", t.graphics() + "/" + kLogo);
         from(SERVER, ft_file_data(901, 450, 1, OWNER, Bytes(f.begin() + 450, f.begin() + 900)));
         from(SERVER, ft_file_data(901, 900, 1, OWNER, Bytes(f.begin() + 900, f.end())));
         EXPECT_FALSE(fs::is_symlink(t.graphics() + "/" + kLogo));
         EXPECT_EQ(read_file(t.graphics() + "/" + kLogo), f);
       },
       {"graphics/" + kLogo},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(base_.path() + "/custom");
    write_file(base_.path() + "/outside.txt", Bytes{'k', 'e', 'e', 'p'});
    for (int i = 0; i < MAX_NET_PLAYERS; i++) MultiDropFileTransfer(i);
    be_client();
    announce(c.names);
    SentPackets().clear();
    c.act(*this, file);
    EXPECT_EQ(listing(), c.listing);
    EXPECT_EQ(NetPlayers[OWNER].transfer_state, TRANSFER_NONE);
    EXPECT_EQ(NetPlayers[OWNER].transfer_handle, nullptr);
    EXPECT_EQ(read_file(base_.path() + "/outside.txt"), (Bytes{'k', 'e', 'e', 'p'}));
    EXPECT_FALSE(fs::exists(base_.path() + "/../evil.wav"));
    const bool cancelled = std::any_of(SentPackets().begin(), SentPackets().end(),
                                       [](const Sent& s) { return s.bytes[0] == MP_FILE_CANCEL; });
    EXPECT_EQ(cancelled, c.cancel_sent);
    if (c.cancel_sent) {
      EXPECT_EQ(SentPackets().back().bytes, ft_short(73, OWNER, 1, OWNER));
      EXPECT_EQ(NetPlayers[OWNER].next_custom_file, 2) << "a bad file is skipped";
    }
  }
}

// On the server every sender field must be the slot the packet came from.
TEST_F(FileTransfer, ServerTakesNoPacketThatSpeaksForAnotherSlot) {
  be_server();
  fs::create_directories(graphics());
  write_file(graphics() + "/mine.bgf", ft_sample_file());
  snprintf(NetPlayers[SERVER].logo_file, NET_PATH_LEN, "mine.bgf");
  from(3, ft_short(67, 1, SERVER, 4));  // asks in slot 4's name
  EXPECT_TRUE(SentPackets().empty());
  EXPECT_EQ(NetPlayers[4].transfer_state, TRANSFER_NONE);
  from(3, ft_custom_player_data(4, {"x.bgf", "", "", "", ""}));
  EXPECT_EQ(NetPlayers[4].next_custom_file, 0);
  // The server asks client 3 for its logo; data claiming to be slot 4's is dropped.
  NetPlayers[3].next_custom_file = 1;
  snprintf(NetPlayers[3].logo_file, NET_PATH_LEN, "%s", kLogo.c_str());
  MultiServerFileFrame();
  EXPECT_EQ(SentPackets().back().bytes, ft_short(67, 1, 3, SERVER));
  EXPECT_EQ(NetPlayers[3].transfer_state, TRANSFER_ASKED);
  from(3, ft_file_data(901, 0, 1, 4, Bytes(450, 1)));
  EXPECT_EQ(NetPlayers[3].transfer_state, TRANSFER_ASKED);
  // A refusal from the slot asked skips the file.
  from(3, ft_short(68, 1, 3, 3));
  EXPECT_EQ(NetPlayers[3].next_custom_file, 2);
  EXPECT_EQ(NetPlayers[3].transfer_state, TRANSFER_NONE);
  EXPECT_EQ(listing(), (std::vector<std::string>{"graphics/mine.bgf"}));
}

// With "-nomultibmp" the server fetches nothing and passes no names on.
TEST_F(FileTransfer, WithoutCustomFilesTheServerFetchesAndPassesNothing) {
  be_server();
  Custom_files_enabled = false;
  from(3, ft_custom_player_data(3, {kLogo, "", "", "", ""}));
  EXPECT_EQ(NetPlayers[3].next_custom_file, 1);
  MultiServerFileFrame();
  EXPECT_TRUE(SentPackets().empty());
  NetPlayers[3].next_custom_file = CUSTOM_FILE_LAST;
  DoNextPlayerFile(3);
  EXPECT_EQ(NetPlayers[3].next_custom_file, CUSTOM_FILES_ALL_FETCHED);
  EXPECT_TRUE(SentPackets().empty()) << "no names passed on";
  // With them on, a finished slot is told the server's names and everybody the slot's.
  Custom_files_enabled = true;
  NetPlayers[3].next_custom_file = CUSTOM_FILE_LAST;
  DoNextPlayerFile(3);
  ASSERT_EQ(SentPackets().size(), 5u) << "the server's names to slot 3, then slot 3's to slots 1 to 4";
  EXPECT_EQ(SentPackets()[0].port, 6003);
  EXPECT_EQ(SentPackets()[0].bytes, ft_custom_player_data(SERVER, {"", "", "", "", ""}));
  for (int i = 1; i < 5; i++)
    EXPECT_EQ(SentPackets()[static_cast<size_t>(i)].bytes, ft_custom_player_data(3, {kLogo, "", "", "", ""}));
}

// A client that leaves while a file comes from it: the server cancels and deletes the partial file.
TEST_F(FileTransfer, ALeavingClientsPartialFileGoes) {
  be_server();
  NetPlayers[3].next_custom_file = 1;
  snprintf(NetPlayers[3].logo_file, NET_PATH_LEN, "%s", kLogo.c_str());
  MultiServerFileFrame();
  from(3, ft_file_data(901, 0, 1, 3, Bytes(450, 1)));
  EXPECT_EQ(NetPlayers[3].transfer_state, TRANSFER_RECEIVING);
  EXPECT_EQ(listing().size(), 1u);
  MultiCancelFileTransfer(3);
  EXPECT_EQ(SentPackets().back().bytes, ft_short(73, 3, 1, 3));
  EXPECT_TRUE(listing().empty());
  EXPECT_EQ(NetPlayers[3].next_custom_file, 0);
}

// Every packet of the transfer cut at every length, on both sides, mid-transfer: nothing crashes,
// nothing is read past the cut, and no stray file appears.
TEST_F(FileTransfer, EveryPacketCutAtEveryLength) {
  const Bytes file = ft_sample_file();
  for (const Bytes& whole : ft_sample_packets(OWNER, ME)) {
    for (size_t n = 0; n < whole.size(); n++) {
      for (int side = 0; side < 2; side++) {
        for (int i = 0; i < MAX_NET_PLAYERS; i++) MultiDropFileTransfer(i);
        fs::remove_all(base_.path() + "/custom");
        if (side == 0) {
          be_client();
          announce({kLogo, "t_00000000.bsf", "", "", ""});
          ask_next();
        } else {
          be_server();
        }
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(n));
        if (n >= 3) {
          cut[1] = static_cast<uint8_t>(n);
          cut[2] = static_cast<uint8_t>(n >> 8);
        }
        // A client reads the server on its own connection; the server reads the owner's.
        const network_address addr = NetPlayers[side == 0 ? SERVER : OWNER].addr;
        MultiProcessBigData(cut.data(), static_cast<int>(cut.size()), &addr, side == 0 ? ME : OWNER);
        for (const std::string& e : listing()) EXPECT_EQ(e.find("/."), std::string::npos) << e;
      }
    }
  }
  for (int i = 0; i < MAX_NET_PLAYERS; i++) MultiDropFileTransfer(i);
  EXPECT_TRUE(listing().empty());
}

}  // namespace
