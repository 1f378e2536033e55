// The demo records' codec: every record kind encodes to bytes worked out by hand and decodes back
// to the same record; cut records ask for more bytes; records outside what the game runs are
// refused; and a seeded mutation run never reads out of bounds and re-encodes what it accepts to
// the bytes it consumed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "savegame/demo_records.h"
#include "savegame/tests/demo_fixture.h"

namespace {

using namespace ks_demo_fixture;

int Decode(const std::vector<uint8_t>& bytes, demo_record* rec) {
  return DemoDecodeRecord(bytes.data(), bytes.size(), rec, SamplePlayer, nullptr);
}

TEST(DemoRecords, EveryKindEncodesToItsBytesAndDecodesBack) {
  std::set<int> kinds;
  for (const sample& s : Samples()) {
    SCOPED_TRACE(s.name);
    kinds.insert(s.rec.type);
    std::vector<uint8_t> bytes;
    DemoEncodeRecord(s.rec, &bytes);
    EXPECT_EQ(bytes, FromHex(s.hex));
    demo_record back;
    EXPECT_EQ(Decode(bytes, &back), static_cast<int>(bytes.size()));
    EXPECT_TRUE(back == s.rec);
    // Trailing bytes belong to the next record.
    bytes.push_back(DEMO_REC_END_FRAME);
    EXPECT_EQ(Decode(bytes, &back), static_cast<int>(bytes.size()) - 1);
  }
  EXPECT_EQ(kinds.size(), 27u);
}

TEST(DemoRecords, EveryCutRecordAsksForMoreBytes) {
  for (const sample& s : Samples()) {
    SCOPED_TRACE(s.name);
    const std::vector<uint8_t> bytes = FromHex(s.hex);
    for (size_t n = 0; n < bytes.size(); n++) {
      demo_record rec;
      // An exact-size copy, so that ASan sees any read past the cut.
      std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
      EXPECT_EQ(DemoDecodeRecord(cut.data(), cut.size(), &rec, SamplePlayer, nullptr), DEMO_DECODE_SHORT) << n;
    }
  }
}

// The position record's length follows the object: the query says whether it is a player.
TEST(DemoRecords, PositionCarriesPlayerFlagsOnlyForPlayersAndObservers) {
  const std::vector<uint8_t> bytes = FromHex(Samples()[1].hex);
  demo_record rec;
  EXPECT_EQ(DemoDecodeRecord(bytes.data(), bytes.size(), &rec, nullptr, nullptr), 55);
  EXPECT_FALSE(rec.obj_pos.has_player_flags);
  EXPECT_EQ(DemoDecodeRecord(bytes.data(), bytes.size(), &rec, SamplePlayer, nullptr), 59);
  EXPECT_EQ(rec.obj_pos.player_flags, 0x400);
}

TEST(DemoRecords, HudTextKeepsItsFirst199CharactersAndConsumesTheRest) {
  demo_record rec;
  rec.type = DEMO_REC_HUD_MESSAGE;
  rec.hud_message.text = std::string(250, 'x');
  std::vector<uint8_t> bytes;
  DemoEncodeRecord(rec, &bytes);
  ASSERT_EQ(bytes.size(), 1u + 5 + 251);
  demo_record back;
  EXPECT_EQ(Decode(bytes, &back), static_cast<int>(bytes.size()));
  EXPECT_EQ(back.hud_message.text, std::string(199, 'x'));
}

TEST(DemoRecords, RecordsOutsideWhatTheGameRunsAreRefused) {
  const auto samples = Samples();
  auto by_name = [&](const char* name) {
    for (const sample& s : samples)
      if (std::string(s.name) == name) return FromHex(s.hex);
    return std::vector<uint8_t>{};
  };
  auto put16 = [](std::vector<uint8_t> b, size_t at, int16_t v) {
    memcpy(&b[at], &v, 2);
    return b;
  };
  auto put8 = [](std::vector<uint8_t> b, size_t at, uint8_t v) {
    b[at] = v;
    return b;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto putf = [](std::vector<uint8_t> b, size_t at, float v) {
    memcpy(&b[at], &v, 4);
    return b;
  };
  struct bad {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> persistent = by_name("persistent HUD message");
  const bad cases[] = {
      {"opcode 0", {0, 0, 0}},
      {"opcode 28", {28, 0, 0}},
      {"the letterbox as a chosen view", put8(by_name("the cockpit chosen"), 1, 1)},
      {"view mode 4", put8(by_name("the cockpit chosen"), 1, 4)},
      {"object 1500", put16(by_name("position of a robot"), 1, 1500)},
      {"object -1 where one is needed", put16(by_name("detach"), 1, -1)},
      {"position not finite", putf(by_name("position of a robot"), 7, nan)},
      {"orientation not finite", putf(by_name("position of a robot"), 19 + 8, std::numeric_limits<float>::infinity())},
      {"shot below -1", put16(by_name("weapon fired"), 35, -2)},
      {"killer below -1", put16(by_name("object killed"), 3, -2)},
      {"negative seed", put16(by_name("object killed"), 17, -1)},
      {"created weapon", put8(by_name("creation without orientation"), 1, 5)},
      {"orientation byte 2", put8(by_name("creation without orientation"), 2, 2)},
      {"turret count 256", put16(by_name("turret angles"), 11, 256)},
      {"negative turret count", put16(by_name("turret angles"), 11, -1)},
      {"four balls", put8(by_name("two rotating balls"), 3, 4)},
      {"negative ball count", put8(by_name("two rotating balls"), 3, 0xff)},
      {"balls of player 32", put16(by_name("two rotating balls"), 1, 32)},
      {"type change to a robot", put8(by_name("player stopped observing"), 2, 2)},
      {"observed object 1500", put16(by_name("observer following an object"), 7, 1500)},
      {"life flag 2", put8(by_name("limited life"), 3, 2)},
      {"persistent text length 0", put16(persistent, 25, 0)},
      {"persistent text without its NUL", put8(persistent, persistent.size() - 1, '!')},
      {"persistent text with a NUL inside", put8(persistent, 28, 0)},
      {"end of frame not finite", putf(by_name("end of frame"), 1, nan)},
  };
  for (const bad& c : cases) {
    demo_record rec;
    EXPECT_EQ(Decode(c.bytes, &rec), DEMO_DECODE_BAD) << c.what;
  }
}

// Seeded mutations of valid records: the decoder reads only the bytes it is given (ASan watches
// the exact-size copies), and what it accepts encodes again to exactly the bytes it consumed.
TEST(DemoRecords, MutatedRecordsNeverReadOutOfBoundsAndReencodeAlike) {
  const auto samples = Samples();
  std::mt19937 rng(123);
  int accepted = 0;
  for (int i = 0; i < 20000; i++) {
    std::vector<uint8_t> bytes = FromHex(samples[rng() % samples.size()].hex);
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits; e++) {
      switch (rng() % 4) {
        case 0: bytes[rng() % bytes.size()] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
        case 1: bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng()); break;
        case 2: bytes.resize(rng() % bytes.size() + 1); break;
        default: bytes.push_back(static_cast<uint8_t>(rng())); break;
      }
    }
    std::vector<uint8_t> exact(bytes);
    demo_record rec;
    const int n = DemoDecodeRecord(exact.data(), exact.size(), &rec, SamplePlayer, nullptr);
    ASSERT_GE(n, DEMO_DECODE_BAD);
    ASSERT_LE(n, static_cast<int>(exact.size()));
    if (n <= 0) continue;
    accepted++;
    // Record 4 keeps 199 characters of a longer text: its bytes differ by design.
    if (rec.type == DEMO_REC_HUD_MESSAGE && rec.hud_message.text.size() == DEMO_HUD_TEXT_KEPT) continue;
    std::vector<uint8_t> again;
    DemoEncodeRecord(rec, &again);
    ASSERT_EQ(again, std::vector<uint8_t>(exact.begin(), exact.begin() + n)) << "case " << i;
  }
  EXPECT_GT(accepted, 1000);
}

}  // namespace
