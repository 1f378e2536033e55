// The guidebot menu's two packets: their bytes, the 600-byte limit of the menu packet, hostile
// packets of every length, and the server's and client's handling over recording senders.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/game_mode.h"
#include "common/netgame.h"
#include "menus/guidebot_menu.h"
#include "player/player.h"
#include "tests/support/bytes.h"
#include "ui/ui_system.h"

namespace {

using ks_test::Bytes;
using bytes = std::vector<uint8_t>;

// Builds a zeroed record and appends the items in list order; each tuple holds text, command,
// needs-text flag and prompt. snprintf cuts a text to its field and ends it with a zero. The list
// must fit the record's item arrays, since the count is not checked here.
guidebot_menu make_menu(const char* title, std::vector<std::tuple<const char*, int, int, const char*>> items) {
  guidebot_menu m{};
  snprintf(m.title, sizeof m.title, "%s", title);
  for (const auto& [text, command, needs, prompt] : items) {
    const int k = m.num_items++;
    snprintf(m.items[k], sizeof m.items[k], "%s", text);
    m.commands[k] = static_cast<uint8_t>(command);
    m.needs_text[k] = static_cast<uint8_t>(needs);
    snprintf(m.prompts[k], sizeof m.prompts[k], "%s", prompt);
  }
  return m;
}

// Encodes into a buffer of the largest packet size, then shrinks it to the length the encoder
// returned, so that whole packets can be compared. Pass sent to learn how many items went in.
bytes encode(const guidebot_menu& m, int* sent = nullptr) {
  bytes out(GUIDEBOT_MAX_PACKET);
  out.resize(GuidebotEncodeMenu(m, out.data(), sent));
  return out;
}

TEST(GuidebotPackets, RequestBytes) {
  uint8_t b[32];
  ASSERT_EQ(GuidebotEncodeMenuAsk(b), 4);
  EXPECT_EQ(bytes(b, b + 4), (bytes{110, 4, 0, 1}));

  // The command goes sign-extended; no text gives length 0 and 14 bytes.
  guidebot_menu_request r{GB_ACTION_CHOSEN, 0xF0, nullptr};
  ASSERT_EQ(GuidebotEncodeChoice(r, b), 14);
  // Type 110, u16 length, sub-type 2, action and command as 32-bit values, u16 text length: 1 + 2
  // + 1 + 4 + 4 + 2 = 14, low byte first throughout.
  EXPECT_EQ(bytes(b, b + 14), (bytes{110, 14, 0, 2, 1, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF, 0, 0}));

  // A three-letter text: 18 bytes, length 4 with the zero; a long one is cut to 7 characters.
  char abc[] = "abc";
  r = {GB_ACTION_CHOSEN, 7, abc};
  ASSERT_EQ(GuidebotEncodeChoice(r, b), 18);
  EXPECT_EQ(bytes(b, b + 18), (bytes{110, 18, 0, 2, 1, 0, 0, 0, 7, 0, 0, 0, 4, 0, 'a', 'b', 'c', 0}));
  char long_text[] = "abcdefghijk";
  r.data = long_text;
  // Eleven letters become 7 plus the zero, so 14 + 8 = 22.
  ASSERT_EQ(GuidebotEncodeChoice(r, b), 22);
  guidebot_request_packet p;
  ASSERT_TRUE(GuidebotDecodeRequest(b, 22, &p));
  EXPECT_STREQ(p.text, "abcdefg");
  EXPECT_EQ(p.command, 7);
}

TEST(GuidebotPackets, MenuRoundTrip) {
  const guidebot_menu m = make_menu("GB", {{"Find", 7, 0, ""}});
  const bytes wire = encode(m);
  // The length 22 counts the whole packet: 3 of type and length, 2 + 3 for the title, 2 for the
  // item count, 2 + 5 for the text, 1 command, 1 flag and 2 + 1 for the prompt. Text lengths
  // include the zero.
  const bytes expected =
      Bytes().u8(111).u16(22).u16(3).str("GB").u8(0).u16(1).u16(5).str("Find").u8(0).u8(7).u8(0).u16(1).u8(0).data();
  EXPECT_EQ(wire, expected);
  guidebot_menu back{};
  ASSERT_TRUE(GuidebotDecodeMenu(wire.data(), static_cast<int>(wire.size()), &back));
  EXPECT_STREQ(back.title, "GB");
  ASSERT_EQ(back.num_items, 1);
  EXPECT_STREQ(back.items[0], "Find");
  EXPECT_EQ(back.commands[0], 7);
  EXPECT_EQ(back.needs_text[0], 0);
  EXPECT_STREQ(back.prompts[0], "");
}

// Twenty items of 30 characters would take about 740 bytes: the packet stops below 600.
TEST(GuidebotPackets, MenuStopsBeforeTheReliableLimit) {
  guidebot_menu m = make_menu("Guidebot", {});
  for (int k = 0; k < 20; k++) {
    // Each item takes 2 + 31 for the text, 2 for command and flag and 2 + 2 for the prompt, 39 in
    // all, after 16 bytes of head. Fourteen items reach 562 bytes and a fifteenth would make 601.
    snprintf(m.items[k], sizeof m.items[k], "%030d", k);
    m.commands[k] = static_cast<uint8_t>(k + 1);
    snprintf(m.prompts[k], sizeof m.prompts[k], "p");
  }
  // The arrays were filled directly, so the count must be set by hand; make_menu left it at 0.
  m.num_items = 20;
  int sent = 0;
  const bytes wire = encode(m, &sent);
  EXPECT_LT(wire.size(), static_cast<size_t>(GUIDEBOT_MAX_PACKET));
  EXPECT_GT(sent, 0);
  EXPECT_LT(sent, 20);
  guidebot_menu back{};
  ASSERT_TRUE(GuidebotDecodeMenu(wire.data(), static_cast<int>(wire.size()), &back));
  // The count in the packet has to be the number of items that went in, not the 20 of the record,
  // or the decoder would look for items that are not there.
  EXPECT_EQ(back.num_items, sent);
  EXPECT_STREQ(back.items[sent - 1], m.items[sent - 1]);
}

// Every cut of valid packets, and crafted ones, stay inside their bytes (ASan copies each cut into
// a buffer of exactly that size) and never yield more than the record holds.
TEST(GuidebotPackets, HostilePacketsStayInBounds) {
  char abc[] = "abc";
  uint8_t choice[32];
  const int choice_len = GuidebotEncodeChoice({GB_ACTION_CHOSEN, 9, abc}, choice);
  const bytes menu = encode(make_menu("Title", {{"One", 1, 1, "Name?"}, {"Two", 2, 0, ""}}));
  // Stops one short of the full size, because the uncut packet is valid.
  for (int len = 0; len < static_cast<int>(menu.size()); len++) {
    SCOPED_TRACE(len);
    bytes cut(menu.begin(), menu.begin() + len);
    // Without this the length field would still name the full size, and a cut could be refused for
    // that alone without testing the reads of the body. A cut under 3 bytes has no complete length
    // field to patch.
    if (len >= 3) cut[1] = static_cast<uint8_t>(len), cut[2] = 0;  // the framing agrees, the body is short
    guidebot_menu out{};
    EXPECT_FALSE(GuidebotDecodeMenu(cut.data(), len, &out));
    // Holds even for cuts that fall after the complete first item: a refused packet leaves no
    // partial count behind.
    EXPECT_EQ(out.num_items, 0);
  }
  for (int len = 0; len < choice_len; len++) {
    SCOPED_TRACE(len);
    bytes cut(choice, choice + len);
    if (len >= 3) cut[1] = static_cast<uint8_t>(len), cut[2] = 0;
    guidebot_request_packet p;
    EXPECT_FALSE(GuidebotDecodeRequest(cut.data(), len, &p));
  }

  // One crafted packet with the expected return value and the item count expected in the record
  // afterwards.
  struct hostile {
    const char* what;
    bytes packet;
    bool accepted;
    int items;
  };
  const hostile cases[] = {
      {"count FF FF with one item",
       Bytes().u8(111).u16(17).u16(2).str("T").u8(0).u16(0xFFFF).u16(1).u8(0).u8(5).u8(0).u16(1).u8(0).data(), false,
       0},
      {"title length 0x0100", Bytes().u8(111).u16(10).u16(0x0100).str("GB").u8(0).u16(0).data(), false, 0},
      {"texts without zeros",
       Bytes().u8(111).u16(19).u16(2).str("TT").u16(1).u16(3).str("abc").u8(4).u8(1).u16(1).str("p").data(), true, 1},
      {"length field disagrees", Bytes().u8(111).u16(60).u16(1).u8(0).u16(0).data(), false, 0},
      {"wrong type", Bytes().u8(110).u16(7).u16(1).u8(0).u16(0).data(), false, 0},
  };
  for (const hostile& c : cases) {
    SCOPED_TRACE(c.what);
    bytes exact = c.packet;
    guidebot_menu out{};
    EXPECT_EQ(GuidebotDecodeMenu(exact.data(), static_cast<int>(exact.size()), &out), c.accepted);
    EXPECT_EQ(out.num_items, c.items);
    // Checked for refused packets too: the title must stay terminated within its field.
    EXPECT_LT(strlen(out.title), static_cast<size_t>(GUIDEBOT_TEXT_LEN));
  }
  {
    // 70 items of empty texts: the record keeps 60.
    Bytes b;
    // The length is written as 0 and patched once the size is known: 8 + 70 * 6 = 428, bytes AC
    // 01, so both halves of the field matter.
    b.u8(111).u16(0).u16(1).u8(0).u16(70);
    for (int k = 0; k < 70; k++) b.u16(0).u8(static_cast<uint8_t>(k)).u8(0).u16(0);
    bytes packet = b.data();
    packet[1] = static_cast<uint8_t>(packet.size());
    packet[2] = static_cast<uint8_t>(packet.size() >> 8);
    guidebot_menu out{};
    ASSERT_TRUE(GuidebotDecodeMenu(packet.data(), static_cast<int>(packet.size()), &out));
    EXPECT_EQ(out.num_items, 60);
    // The first sixty are kept in order and the last ten dropped, while the packet still counts as
    // valid.
    EXPECT_EQ(out.commands[59], 59);
  }
  {
    // Texts are cut to what the record holds.
    const std::string text(400, 'x');
    bytes packet = Bytes().u8(111).u16(0).u16(401).str(text).u8(0).u16(0).data();
    packet[1] = static_cast<uint8_t>(packet.size());
    packet[2] = static_cast<uint8_t>(packet.size() >> 8);
    guidebot_menu out{};
    ASSERT_TRUE(GuidebotDecodeMenu(packet.data(), static_cast<int>(packet.size()), &out));
    // 255 characters and the zero. The decoder must still step over all 401 bytes on the wire, or
    // it would read letters as the item count.
    EXPECT_EQ(strlen(out.title), 255u);
  }
  {
    // A sub-type 2 text whose length points past the end, and one without its zero.
    guidebot_request_packet p;
    // The text claims 9 bytes where 2 remain, though the length field of 16 is right.
    bytes past = Bytes().u8(110).u16(16).u8(2).i32(1).i32(3).u16(9).str("ab").data();
    EXPECT_FALSE(GuidebotDecodeRequest(past.data(), 16, &p));
    bytes unterminated = Bytes().u8(110).u16(24).u8(2).i32(1).i32(3).u16(10).str("abcdefghij").data();
    ASSERT_TRUE(GuidebotDecodeRequest(unterminated.data(), 24, &p));
    EXPECT_STREQ(p.text, "abcdefg");
  }
}

// The server and the client over recording senders and a recording guidebot.
class GuidebotNetwork : public ::testing::Test {
 protected:
  struct sent_packet {
    int slot;
    bytes data;
  };
  struct notified {
    int slot, action, command;
    std::string text;
  };
  // Static because the callbacks below capture nothing and so cannot reach the fixture object;
  // SetUp resets them for each test.
  static inline std::vector<sent_packet> sends;
  static inline std::vector<notified> notes;
  static inline guidebot_menu offered;

  void SetUp() override {
    sends.clear();
    notes.clear();
    offered = make_menu("GB", {{"Find", 7, 0, ""}, {"Name me", 0xF0, 1, "Name?"}});
    // Static, so the pointer handed over stays valid after SetUp returns.
    static const guidebot_menu_calls calls{
        [](int slot, const uint8_t* data, int len) {
          sends.push_back({slot, bytes(data, data + len)});
        },
        [](int slot, guidebot_menu_request* r) {
          if (r->action == GB_ACTION_FILL_MENU) {
            *static_cast<guidebot_menu*>(r->data) = offered;
          }
          // What data points to depends on the action: a menu record to fill, or a string for
          // action 1. Only the latter may be read as text, and it is copied for checks made after
          // the call.
          notes.push_back(
              {slot, r->action, r->command, r->data && r->action == 1 ? static_cast<const char*>(r->data) : ""});
          return true;
        }};
    GuidebotMenuInstallTestCalls(&calls);
    saved_flags_ = GameModeFlags;
    saved_role_ = Netgame.local_role;
    GameModeFlags = NETWORK_GAME;
  }
  void TearDown() override {
    GuidebotMenuInstallTestCalls(nullptr);
    GameModeFlags = saved_flags_;
    Netgame.local_role = saved_role_;
    // The client's menu handler raises this flag, so it is cleared for the tests that follow.
    UI_abort_flag = 0;
  }
  // Builds a choice packet as a client would send it. A null text stays null and encodes as length
  // 0; otherwise the text goes through a writable buffer.
  static bytes choice(int action, int command, const char* text) {
    char buffer[16] = {};
    if (text) snprintf(buffer, sizeof buffer, "%s", text);
    uint8_t b[32];
    const int n =
        GuidebotEncodeChoice({static_cast<uint8_t>(action), static_cast<uint8_t>(command), text ? buffer : nullptr}, b);
    return bytes(b, b + n);
  }
  int32_t saved_flags_ = 0;
  uint8_t saved_role_ = 0;
};

TEST_F(GuidebotNetwork, ServerAnswersAndPassesOnlyOfferedCommands) {
  Netgame.local_role = LR_SERVER;
  uint8_t ask[4];
  GuidebotEncodeMenuAsk(ask);
  // Slot 5 has to ask first: the cases below rely on the server remembering what it offered to
  // that slot.
  MultiDoGuidebotMenuRequest(ask, 4, 5);
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].slot, 5);
  EXPECT_EQ(sends[0].data, encode(offered));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].action, GB_ACTION_FILL_MENU);

  struct want {
    const char* what;
    int slot, action, command;
    const char* text;
    bool passed;
  };
  // Key 43 passes although the menu does not list it. Command 7 is refused from slot 6, which has
  // not asked for a menu, and action 0 is refused even with an offered command.
  const want cases[] = {
      {"offered", 5, 1, 7, nullptr, true},
      {"offered with text", 5, 1, 0xF0, "Bob", true},
      {"a fixed key", 5, 1, 43, nullptr, true},
      {"not offered", 5, 1, 8, nullptr, false},
      {"offered to another slot only", 6, 1, 7, nullptr, false},
      {"action 0 from a client", 5, 0, 7, "x", false},
  };
  for (const want& c : cases) {
    SCOPED_TRACE(c.what);
    notes.clear();
    const bytes p = choice(c.action, c.command, c.text);
    MultiDoGuidebotMenuRequest(p.data(), static_cast<int>(p.size()), c.slot);
    ASSERT_EQ(notes.size(), c.passed ? 1u : 0u);
    if (c.passed) {
      EXPECT_EQ(notes[0].slot, c.slot);
      EXPECT_EQ(notes[0].action, 1);
      // 0xF0 travels as F0 FF FF FF and must arrive as 240 again, not as -16.
      EXPECT_EQ(notes[0].command, c.command);
      EXPECT_EQ(notes[0].text, c.text ? c.text : "");
    }
  }
  // A client ignores requests.
  Netgame.local_role = LR_CLIENT;
  notes.clear();
  // The same choice passed above as the first case, so only the role can stop it here.
  const bytes p = choice(1, 7, nullptr);
  MultiDoGuidebotMenuRequest(p.data(), static_cast<int>(p.size()), 5);
  EXPECT_TRUE(notes.empty());
}

TEST_F(GuidebotNetwork, ClientTakesMenuDataAndSendsChoices) {
  Netgame.local_role = LR_CLIENT;
  const bytes data = encode(offered);
  MultiDoGuidebotMenuData(data.data(), static_cast<int>(data.size()));
  EXPECT_EQ(UI_abort_flag, 1) << "the waiting window is told";
  ASSERT_EQ(Guidebot_menu.num_items, 2);
  EXPECT_STREQ(Guidebot_menu.items[1], "Name me");

  MultiSendGuidebotChoice({GB_ACTION_CHOSEN, 7, nullptr});
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].slot, Player_num);
  EXPECT_EQ(sends[0].data, choice(1, 7, nullptr));

  // The server's own data handler and a server's sends do nothing on the wrong side.
  Netgame.local_role = LR_SERVER;
  // Clears what the client half left behind, so that the zeros checked below show the handler did
  // nothing.
  UI_abort_flag = 0;
  Guidebot_menu.num_items = 0;
  MultiDoGuidebotMenuData(data.data(), static_cast<int>(data.size()));
  EXPECT_EQ(Guidebot_menu.num_items, 0);
  EXPECT_EQ(UI_abort_flag, 0);
  MultiSendGuidebotChoice({GB_ACTION_CHOSEN, 7, nullptr});
  // Still the one packet from the client half; sends was not cleared in between.
  EXPECT_EQ(sends.size(), 1u);
}

}  // namespace
