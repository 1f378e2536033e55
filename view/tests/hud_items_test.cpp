// The HUD configuration file reader, the item renderers, the score change, script timer items and
// the reticle, on the HUD's drawing recorder. Player records, inventories, ships and images are
// filled in code; fonts are written by the test (every glyph 8 pixels wide, 12 high), and the
// window is 640 x 480 so that HUD units are pixels.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "files/stringtable.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "common/netgame.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "platform/fix.h"
#include "player/player.h"
#include "tables/weapon.h"
#include "tables/ship.h"
#include "render/gamefont.h"
#include "render/grfont.h"
#include "render/grtext.h"
#include "render/polymodel.h"
#include "scripting/script_timers.h"
#include "tests/support/bgf_builder.h"
#include "tests/support/font_writer.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/output_capture.h"
#include "tests/support/tempdir.h"
#include "view/hud.h"
#include "view/reticle.h"
#include "view/screen_mode.h"
#include "view/tests/hud_recorder.h"

namespace {

using ks_hud_test::quad_call;
using ks_hud_test::text_call;

// Holds what the item renderers draw, in drawing order, so that tests can compare texts, picture
// handles and coordinates without a screen. The fixture installs kRecorder as the HUD's drawing
// calls, and its two functions append here. Most tests set up a global such as the player, the
// ship object or the clock, draw one item and then read the lists. Since recording only appends,
// the record is cleared before a draw that is to be checked alone.
struct Recorded {
  std::vector<text_call> texts;
  std::vector<quad_call> quads;
  std::vector<std::string> strings() const {
    std::vector<std::string> out;
    for (const text_call& t : texts) out.push_back(t.text);
    return out;
  }
  std::vector<int> bitmaps() const {
    std::vector<int> out;
    for (const quad_call& q : quads) out.push_back(q.bitmap);
    return out;
  }
};
// A global because the recorder's functions capture nothing and have no other way to reach the
// record.
Recorded g_rec;

// Only filled quads and texts are recorded; the other three entries stay null.
const hud_draw_calls kRecorder = {
    [](int bitmap, int x0, int y0, int x1, int y1, float s0, float t0, float s1, float t1, int alpha, int type) {
      g_rec.quads.push_back({bitmap, x0, y0, x1, y1, s0, t0, s1, t1, alpha, type});
    },
    nullptr,
    nullptr,
    [](int x, int y, const char* text, int32_t color, uint8_t alpha, int32_t flags) {
      // The record keeps its own copy of the text, so it stays valid when the renderer reuses its
      // buffer.
      g_rec.texts.push_back({x, y, text, color, alpha, flags});
    },
    nullptr,
};

// The object slot that stands for the player's ship. SetUp saves its contents and TearDown puts
// them back.
constexpr int kShipObj = 10;
constexpr int kFontHeight = 12;

// The string-table texts the renderers show.
const std::map<int, std::string> kTexts = {
    {120, "INV"},    {121, "CLK"},    {312, "AntiGrav"},   {313, "Lock"},   {550, "Shields"}, {551, "Energy"},
    {552, "Burner"}, {553, "Invuln"}, {554, "Cloak"},      {766, "Score"},  {177, "Laser"},   {178, "Vauss"},
    {181, "Plasma"}, {183, "Omega"},  {187, "Concussion"}, {188, "Homing"}, {197, "Flare"},
};

class HudItemsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order in here matters: bitmaps come before anything that allocates one, the fonts before
    // the text settings that use them, and the string table and player before InitHUD.
    ks_test::InitBitmapsOnce();
    angle_InitTables();
    // All seven fonts get the same metrics, so a text's expected width and height do not depend on
    // which of them a renderer picks.
    const char* names[] = {"briefing.fnt", "bbriefing.fnt", "newmenu.fnt", "smallui.fnt",
                           "largeui.fnt",  "lohud.fnt",     "hihud.fnt"};
    for (const char* name : names) {
      ks_test::FontDesc desc;
      desc.height = kFontHeight;
      ASSERT_TRUE(ks_test::WriteFontFile(dir_.file(name), desc));
    }
    // The directory has to be on the search path before InitGameFonts, which looks for the files
    // just written.
    ASSERT_TRUE(cf_AddSearchPath(dir_.path()));
    InitGameFonts();
    grtext_SetFont(game_font_table[HUD_FONT]);
    grtext_SetClipWindow(0, 0, 640, 480);
    grtext_Reset();
    // The scales a HUD frame at full size sets; the items here are drawn without a frame, and a
    // frame another test drew in a smaller window leaves smaller text and small-window items off.
    HUD_scale_x = HUD_scale_y = 1.0f;
    HUD_text_scale = 1.0f;
    HUD_small_window = false;
    HudSetDrawCalls(&kRecorder);
    g_rec = Recorded{};
    Screen_mode = SM_GAME;
    Max_window_w = 640;
    Max_window_h = 480;
    SetGameWindowSize(640, 480);
    // Not a network game; the score test switches to 4 to get one.
    GameModeFlags = 1;
    // Timer ends, lock warnings and weapon fire times are all set relative to this clock, and the
    // score change counts down by Frametime for each draw.
    Game_time = 100.0f;
    Frametime = 0.25f;
    install_strings();

    Player_num = 0;
    Players[0] = player{};
    Players[0].objnum = kShipObj;
    Players[0].energy = 100;
    Players[0].weapon_recharge_scalar = 1;
    Players[0].weapon_state[1].current_slot = 10;
    Ships[0] = ship{};
    Ships[0].used = 1;
    saved_ship_ = Objects[kShipObj];
    object& obj = Objects[kShipObj];
    obj.type = OBJ_PLAYER;
    obj.id = 0;
    obj.shields = 100;
    obj.effects = nullptr;
    obj.phys.phys_flags = 0;
    obj.flags = 0;
    obj.model_num = -1;
    // The ship borrows the fixture's battery array, so tests change firing state through
    // batteries_. TearDown restores the saved object, which drops the pointer before the array is
    // gone.
    obj.weapon_batteries = batteries_;
    for (dynamic_wb_info& b : batteries_) {
      b = dynamic_wb_info{};
      // A last shot before the clock's start leaves the weapons ready to fire; setting it to
      // Game_time makes one unready.
      b.last_fire_time = -1.0f;
    }
    // -1 stands for a picture that is not loaded. Each test puts in only the pictures it needs,
    // and renderers must cope with the rest being absent.
    for (int& h : HUD_images) h = -1;
    Score_change_display = {0, 0};
    InitHUD();
    // The item tests start without reticle images; the reticle tests load their own after this.
    FreeReticle();
  }
  void TearDown() override {
    CloseHUD();
    FreeReticle();
    // The HUD is closed first, and the handles in HUD_images are cleared right after, so that no
    // later test draws with a freed bitmap.
    for (int h : bitmaps_) bm_FreeBitmap(h);
    for (int& h : HUD_images) h = -1;
    Objects[kShipObj] = saved_ship_;
    Players[0] = player{};
    Ships[0] = ship{};
    // The table points into this fixture's strings, so the global must let go of it before they
    // are destroyed.
    String_table = nullptr;
    String_table_count = 0;
    HudSetDrawCalls(nullptr);
    for (ScriptTimer& t : Script_timers) t = ScriptTimer{};
    Game_time = 0;
    Screen_mode = SM_NULL;
    GameModeFlags = 0;
    Netgame.flags = 0;
    grtext_Reset();
    grfont_FreeAll();
    FreeFontTemplate();
    cf_ClearSearchPaths();
  }

  void install_strings() {
    // 900 entries leave room for the highest number in kTexts, 766. Numbers not listed there hold
    // an empty string and not a null pointer.
    strings_.assign(900, std::string());
    table_.assign(900, nullptr);
    for (const auto& [n, text] : kTexts) strings_[n] = text;
    // Pointers are taken only after all texts are in place, because assigning a string can move
    // its characters.
    for (size_t i = 0; i < strings_.size(); i++) table_[i] = strings_[i].data();
    String_table = table_.data();
    String_table_count = static_cast<int>(table_.size());
  }
  // A bitmap of a size, freed at the end of the test.
  int image(int w, int h) {
    const int handle = bm_AllocBitmap(w, h, 0);
    // The expectation does not stop the test, so a failed allocation is reported here and its
    // handle still returned.
    EXPECT_GT(handle, 0);
    bitmaps_.push_back(handle);
    return handle;
  }
  // An item as a HUD file would build it, in the given form, drawn once.
  static hud_item item_of(uint8_t type, uint16_t form_bits = 0) {
    hud_item item{};
    item.type = type;
    // The form bits choose how an item is drawn: 0 is plain text, STAT_GRAPHICAL the picture form
    // and STAT_SPECIAL the compact one. In the item table the same field also marks an entry as
    // used.
    item.stat = form_bits;
    // The item's position and its text position differ, as do its two colours, so an expected 100
    // or 300 tells which of them a renderer used.
    item.x = 100;
    item.y = 200;
    item.text_x = 300;
    item.text_y = 400;
    item.alpha = 192;
    item.color = 0x00FF00;
    item.text_color = 0x0000FF;
    return item;
  }
  // Takes the item by value and calls the renderer directly, past the item table, so a test can
  // draw an item that was never added and keep its own copy unchanged.
  static void draw(hud_item item) {
    g_rec = Recorded{};
    RenderHUDItem(&item);
  }
  std::string write(const char* name, const std::string& bytes) {
    const std::string path = dir_.file(name);
    // Binary mode keeps CR and LF exactly as given, which the line-ending cases depend on.
    FILE* f = fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return path;
  }

  ks_test::TempDir dir_;
  // Owns the characters that table_ points to. It must not be changed once install_strings has
  // run.
  std::vector<std::string> strings_;
  std::vector<char*> table_;
  std::vector<int> bitmaps_;
  object saved_ship_{};
  dynamic_wb_info batteries_[MAX_PLAYER_WEAPONS]{};
};

// What the table holds, one line per used item in table order.
std::vector<std::string> item_lines() {
  std::vector<std::string> out;
  for (int i = 0; i < MAX_HUD_ITEMS; i++) {
    const hud_item& it = *GetHUDItem(i);
    // A stat of 0 marks a free entry, whatever its other fields still hold.
    if (!it.stat) continue;
    char line[200];
    // A and B are the two extra positions, tp the text position, g the scale pair, a alpha, s
    // glow, c and tc the colours and st the stat bits. The bits combine one for the item's type
    // with the form: type 4 made "special" reads 4004.
    snprintf(line, sizeof line, "t%d %d,%d A%d,%d B%d,%d tp%d,%d g%g,%g a%d s%d c%06x tc%06x st%04x", it.type, it.x,
             it.y, it.posA_x, it.posA_y, it.posB_x, it.posB_y, it.text_x, it.text_y, static_cast<double>(it.grscale_x),
             static_cast<double>(it.grscale_y), it.alpha, it.glow, it.color, it.text_color, it.stat);
    out.emplace_back(line);
  }
  return out;
}

// LoadHUDConfig puts this score item into the table ahead of anything the file describes, even
// when the file is empty or has no valid header.
const std::string kScoreLine = "t12 640,5 A0,0 B0,0 tp0,0 g0,0 a0 s0 c00ff00 tc000000 st0800";

// ---- The configuration file ----

TEST_F(HudItemsTest, ConfigFilesBuildTheItemsTheirLinesDescribe) {
  // "pos 3," and the 121 blanks make exactly 127 characters, so the 4 is the first character past
  // the limit. It is dropped and y reads as 0.
  const std::string long_line = "pos 3," + std::string(121, ' ') + "4" + std::string(70, 'x');  // 198 characters
  // Without its own lines an item gets alpha 192, green for both colours, and its position as text
  // position. Position numbers clamp to 16 bits and alpha and glow to 0 to 255, but a colour part
  // keeps only its low byte: 300 becomes 2c. A number that cannot be read gives 0 and ends its
  // list, so "x,1,2" is black and "1;2" is 1,0. An infinite scale becomes the largest float and
  // nan becomes 0.
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> items;  // after the score item
  } cases[] = {
      {"LF lines",
       "[hud file]\ntype 3\npos 10,20\ncreate\n",
       {"t3 10,20 A0,0 B0,0 tp10,20 g0,0 a192 s0 c00ff00 tc00ff00 st0002"}},
      {"CR LF, any case, every key",
       "[HUD File]\r\nTYPE=4\r\nPos 1,2\r\nposA -3,4\r\nposB 5, -6\r\ngrscale 0.5,2\r\ntextpos 7,8\r\nrgb 300,0,0\r\n"
       "textrgb 1,2,3\r\nalpha 100\r\nsat 2\r\nspecial\r\ncreate\r\n",
       {"t4 1,2 A-3,4 B5,-6 tp7,8 g0.5,2 a100 s2 c2c0000 tc010203 st4004"}},
      {"lone CR",
       "[hud file]\rtype 5\rpos 9,9\rcreate\r",
       {"t5 9,9 A0,0 B0,0 tp9,9 g0,0 a192 s0 c00ff00 tc00ff00 st0100"}},
      {"a 198-character line keeps 127 and the next line reads normally",
       "[hud file]\ntype 6\n" + long_line + "\ncreate\n",
       {"t6 3,0 A0,0 B0,0 tp3,0 g0,0 a192 s0 c00ff00 tc00ff00 st0040"}},
      {"comments, empty lines, key-only lines and a second create",
       "[hud file]\n@type 9\n\n@ note\ntype 1\nspecial   \ncreate\ncreate\ntype 2\ncreate\n",
       {"t1 0,0 A0,0 B0,0 tp0,0 g0,0 a192 s0 c00ff00 tc00ff00 st4008",
        "t2 0,0 A0,0 B0,0 tp0,0 g0,0 a192 s0 c00ff00 tc00ff00 st0010"}},
      {"hostile numbers saturate or read as 0",
       "[hud file]\ntype 3\npos 99999999999,-70000\ntextpos 5\nalpha -5\nsat 300\ngrscale nan,1e999\nrgb x,1,2\n"
       "posA =3,+4\nposB 1;2\ncreate\ntype 999\ncreate\ntype = 3\ncreate\n",
       {"t3 32767,-32768 A0,0 B1,0 tp5,0 g0,3.40282e+38 a0 s255 c000000 tc00ff00 st0002"}},
      {"a block the file cuts short adds nothing",
       "[hud file]\ntype 3\ncreate\ntype 4\npos 1,",
       {"t3 0,0 A0,0 B0,0 tp0,0 g0,0 a192 s0 c00ff00 tc00ff00 st0002"}},
      {"a key nobody takes stops the reading",
       "[hud file]\ntype 3\ncreate\nbogus 1\ntype 4\ncreate\n",
       {"t3 0,0 A0,0 B0,0 tp0,0 g0,0 a192 s0 c00ff00 tc00ff00 st0002"}},
      {"a key after blanks is no key",
       "[hud file]\ntype 4\ncreate\n  type 3\ntype 3\ncreate\n",
       {"t4 0,0 A0,0 B0,0 tp0,0 g0,0 a192 s0 c00ff00 tc00ff00 st0004"}},
      {"a missing header reads nothing", "type 3\ncreate\n", {}},
      {"an empty file", "", {}},
  };
  // The cases share one file name and one table, so each load must also remove the items the case
  // before it built.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write("case.inf", c.bytes);
    LoadHUDConfig("case.inf");
    // Items follow in the order of their create lines. A create without a valid type since the
    // last one adds nothing, which covers the doubled create, type 999 and "type = 3".
    std::vector<std::string> want = {kScoreLine};
    want.insert(want.end(), c.items.begin(), c.items.end());
    EXPECT_EQ(item_lines(), want);
  }
}

TEST_F(HudItemsTest, ConfigReportsMissingFilesHeadersAndUnknownKeys) {
  const struct {
    const char* name;
    std::string bytes;
    const char* logged;
  } cases[] = {
      {"nothere.inf", "", "Unable to find hud.inf file."},
      {"noheader.inf", "type 3\n", "Not a valid hud file."},
      {"bogus.inf", "[hud file]\nbogus 1\n", "Error reading hud file."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A case without bytes is never written to disk, which is how the missing file is made.
    if (*c.bytes.c_str()) write(c.name, c.bytes);
    // A new capture for each case, so a message from an earlier load cannot satisfy this one.
    ks_test::OutputCapture out;
    LoadHUDConfig(c.name);
    EXPECT_NE(out.text().find(c.logged), std::string::npos);
  }
}

TEST_F(HudItemsTest, ConfigHandsUnknownKeysToTheCallerAndKeepsSurvivingItems) {
  hud_item level = item_of(HUD_ITEM_CUSTOM, 0);
  // The level flag is what lets this item outlast a configuration load; the shields item added
  // below has no such flag and is replaced.
  level.flags = HUD_FLAG_LEVEL;
  AddHUDItem(&level);
  hud_item config = item_of(HUD_ITEM_SHIELDS);
  AddHUDItem(&config);
  // The callback takes "shipx" and the long key but refuses "notmine". The energy block before
  // that key is built, and the shields block after it is not reached.
  write("cockpit.inf",
        "[hud file]\nshipx 12\n" + std::string(40, 'k') + " long\ntype 4\ncreate\nnotmine 3\ntype 3\ncreate\n");
  struct seen_keys {
    std::vector<std::string> keys;
  } seen;
  LoadHUDConfig(
      "cockpit.inf",
      [](const char* key, const char* value, void* user) {
        static_cast<seen_keys*>(user)->keys.push_back(std::string(key) + "=" + value);
        // True means the caller has taken the key and reading goes on; false makes it an unknown
        // key, which ends the reading.
        return strcmp(key, "shipx") == 0 || key[0] == 'k';
      },
      &seen);
  EXPECT_EQ(seen.keys, (std::vector<std::string>{"shipx=12", std::string(31, 'k') + "=long", "notmine=3"}))
      << "a key of 40 characters arrives as its first 31";
  std::vector<int> types;
  for (int i = 0; i < MAX_HUD_ITEMS; i++)
    if (GetHUDItem(i)->stat) types.push_back(GetHUDItem(i)->type);
  EXPECT_EQ(types, (std::vector<int>{HUD_ITEM_CUSTOM, HUD_ITEM_SCORE, HUD_ITEM_ENERGY}))
      << "the level item stays, the configured shields go, reading stops at the unknown key";
  // Entry 2 is the energy item, after the level item and the score. Items built from a file get
  // the common renderer as their draw function.
  EXPECT_EQ(GetHUDItem(2)->draw, RenderHUDItem);
}

// A file that fails under the reader: the callback shortens it on disk after the first block, so
// the file layer's next refill comes up short and raises its read error.
TEST_F(HudItemsTest, AReadErrorEndsTheFileAndTheGameGoesOn) {
  std::string bytes = "[hud file]\ntype 3\ncreate\ncut 0\n";
  while (bytes.size() < 200000) bytes += "@ filler line that the reader never reaches\n";
  bytes += "type 4\ncreate\n";
  // Static so that the callback, which captures nothing, can use it.
  static std::string path;
  path = write("cut.inf", bytes);
  // An empty image file is found but cannot be loaded. The message this causes proves that the
  // reticle is still loaded after the read error.
  write("ret_pr0a.bgf", "");
  ks_test::OutputCapture out;
  LoadHUDConfig("cut.inf", [](const char*, const char*, void*) {
    // 40 bytes keep the header, the first block and the cut line, 31 bytes in all, but none of the
    // data the next refill asks for.
    std::filesystem::resize_file(path, 40);
    return true;
  });
  const std::string log = out.text();
  EXPECT_NE(log.find("Error reading hud file"), std::string::npos) << log;
  EXPECT_NE(log.find("Unable to load ret_pr0a.bgf reticle image."), std::string::npos) << "the reticle reloads";
  std::vector<int> types;
  for (int i = 0; i < MAX_HUD_ITEMS; i++)
    if (GetHUDItem(i)->stat) types.push_back(GetHUDItem(i)->type);
  // The shields item made before the error stays, while the energy block at the end of the file
  // was never read.
  EXPECT_EQ(types, (std::vector<int>{HUD_ITEM_SCORE, HUD_ITEM_SHIELDS}));
}

// ---- The renderers ----

TEST_F(HudItemsTest, ShieldsDrawTheirRingStepAndLowMark) {
  for (int k = 0; k < 5; k++) HUD_images[HUD_IMG_SHIELD_RING0 + k] = image(64, 32);
  HUD_images[HUD_IMG_DOT] = image(20, 20);
  // The rows sit on the edges of the steps: 50 still shows ring 2 and 49 already ring 3, while 5
  // has no ring left. The low mark is on at 20 and below in these rows. Shields over 100 keep the
  // full ring but show their real number.
  const struct {
    float shields;
    int ring;  // -1 none
    bool dot;
    const char* number;
  } cases[] = {{100, 0, false, "100"}, {150, 0, false, "150"}, {80, 1, false, "080"}, {50, 2, false, "050"},
               {49, 3, false, "049"},  {20, 4, true, "020"},   {5, -1, true, "005"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shields);
    Objects[kShipObj].shields = c.shields;
    draw(item_of(HUD_ITEM_SHIELDS, STAT_GRAPHICAL));
    ASSERT_EQ(g_rec.strings(), std::vector<std::string>{c.number});
    EXPECT_EQ(g_rec.texts[0].x, 186);
    EXPECT_EQ(g_rec.texts[0].y, 214);
    // The low mark comes before the ring in drawing order, so the ring is found as the last quad.
    std::vector<int> want;
    if (c.dot) want.insert(want.end(), 2, HUD_images[HUD_IMG_DOT]);  // glow 1: drawn twice
    if (c.ring >= 0) want.push_back(HUD_images[HUD_IMG_SHIELD_RING0 + c.ring]);
    EXPECT_EQ(g_rec.bitmaps(), want);
    if (c.ring >= 0) {
      const quad_call& q = g_rec.quads.back();
      EXPECT_EQ(q.x0, 121);
      EXPECT_EQ(q.y0, 257);
      EXPECT_EQ(q.x1 - q.x0, 40) << "64 at the default scale 0.625";
    }
  }
  // The compact form shows the number and the low mark without a ring. The mark is placed from the
  // item's own position, 30 to the right and 10 up.
  Objects[kShipObj].shields = 10;
  draw(item_of(HUD_ITEM_SHIELDS, STAT_SPECIAL));
  EXPECT_EQ(g_rec.strings(), std::vector<std::string>{"010"});
  EXPECT_EQ(g_rec.quads.at(0).x0, 130);
  EXPECT_EQ(g_rec.quads.at(0).y0, 190);
  draw(item_of(HUD_ITEM_SHIELDS));
  EXPECT_EQ(g_rec.strings(), (std::vector<std::string>{"Shields: 010", "Shields: 010"})) << "low shields glow";
  // The text form uses the text position and the text colour, not the item's own.
  EXPECT_EQ(g_rec.texts[0].x, 300);
  EXPECT_EQ(g_rec.texts[0].color, 0x0000FF);
  Objects[kShipObj].shields = -5;
  draw(item_of(HUD_ITEM_SHIELDS, STAT_SPECIAL));
  EXPECT_EQ(g_rec.strings(), std::vector<std::string>{"-05"}) << "three characters with the sign";
}

TEST_F(HudItemsTest, EnergyBarsFillFromTheBottom) {
  // The 16 by 64 picture is drawn at half size, so a full bar is 8 wide and 32 high.
  HUD_images[HUD_IMG_ENERGY] = image(16, 64);
  hud_item item = item_of(HUD_ITEM_ENERGY, STAT_GRAPHICAL);
  // Both bar positions are offsets from the item's place: the bars start at 200 + 20 = 220 down,
  // and the left one at 100 + 10 = 110 across.
  item.posA_x = 10;
  item.posA_y = 20;
  item.posB_x = 80;
  item.posB_y = 20;
  const struct {
    float energy;
    // The two parts add up to 32 in every row. Energy 25 fills 32 * 0.25 = 8 and leaves 24, and
    // 170 is held at a full bar.
    int filled, empty;
  } cases[] = {{50, 16, 16}, {100, 32, 0}, {25, 8, 24}, {0, 0, 32}, {170, 32, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.energy);
    Players[0].energy = c.energy;
    draw(item);
    // Four quads come out even when a part has no height, the two empty parts first and then the
    // two filled ones.
    ASSERT_EQ(g_rec.quads.size(), 4u);
    const quad_call &empty_left = g_rec.quads[0], &empty_right = g_rec.quads[1];
    const quad_call &full_left = g_rec.quads[2], &full_right = g_rec.quads[3];
    EXPECT_EQ(empty_left.y1 - empty_left.y0, c.empty);
    EXPECT_EQ(full_left.y1 - full_left.y0, c.filled);
    EXPECT_EQ(full_left.y0, 220 + c.empty) << "the filled part sits under the empty one";
    EXPECT_EQ(empty_left.x0, 110);
    EXPECT_EQ(empty_right.x0, 172) << "posB's x less the bar width";
    EXPECT_EQ(full_left.x1 - full_left.x0, 8);
    EXPECT_EQ(empty_left.alpha, 48) << "a quarter of the item's alpha";
    // Swapping the left and right texture edges turns the same picture round, so one image serves
    // both sides.
    EXPECT_FLOAT_EQ(empty_right.s0, 1.0f) << "the right bar is mirrored";
    EXPECT_FLOAT_EQ(full_right.s1, 0.0f);
    EXPECT_EQ(full_right.alpha, 192);
  }
  Players[0].energy = 50;
  draw(item_of(HUD_ITEM_ENERGY));
  EXPECT_EQ(g_rec.strings(), std::vector<std::string>{"Energy: 050"});
}

TEST_F(HudItemsTest, PercentagesAndCountsTakeTheirFormats) {
  HUD_images[HUD_IMG_AFTERBURNER] = image(100, 10);
  // A primary shows its count only if it uses ammunition. Slot 4 is given 99 rounds below but no
  // usage, so its item must stay a bare name.
  Ships[0].static_wb[1].ammo_usage = 1;
  // This bit makes the count show in tenths, 1234 as 123.4. Slot 11 goes without it and shows a
  // plain 7.
  Ships[0].battery_flags[1] = 0x08;
  Ships[0].static_wb[11].ammo_usage = 1;
  Players[0].ammo[1] = 1234;
  Players[0].ammo[11] = 7;
  Players[0].ammo[4] = 99;
  // A full afterburner is 5 seconds, so 1 is 20% and 2.5 is 50%. Weapon names sit in kTexts at 177
  // plus the slot: slot 6 is 183, "Omega", and slot 20 is 197, "Flare". Slot 21 lies past the last
  // name and gets the error text in place of some unrelated string.
  const struct {
    const char* what;
    uint8_t type;
    uint16_t form;
    float afterburn;
    int primary, secondary;
    std::vector<std::string> texts;
  } cases[] = {
      {"full afterburner", HUD_ITEM_AFTERBURNER, 0, 5, 0, 10, {"Burner: 100%"}},
      {"a low afterburner glows", HUD_ITEM_AFTERBURNER, 0, 1, 0, 10, {"Burner: 20%", "Burner: 20%"}},
      {"afterburner number", HUD_ITEM_AFTERBURNER, STAT_SPECIAL, 2.5f, 0, 10, {"50%"}},
      {"afterburner bar", HUD_ITEM_AFTERBURNER, STAT_GRAPHICAL, 2.5f, 0, 10, {"50%"}},
      {"a primary counted in tenths", HUD_ITEM_PRIMARY, 0, 0, 1, 10, {"Vauss 123.4"}},
      {"a primary without ammunition", HUD_ITEM_PRIMARY, 0, 0, 4, 10, {"Plasma"}},
      {"weapon 6's name", HUD_ITEM_PRIMARY, 0, 0, 6, 10, {"Omega"}},
      {"a slot past the names", HUD_ITEM_PRIMARY, 0, 0, 21, 10, {"!!ERROR MISSING STRING!!"}},
      {"a primary has no special form", HUD_ITEM_PRIMARY, STAT_SPECIAL, 0, 1, 10, {}},
      {"a secondary and its count", HUD_ITEM_SECONDARY, 0, 0, 0, 11, {"Homing 7"}},
      {"the flare slot", HUD_ITEM_SECONDARY, 0, 0, 0, 20, {"Flare 0"}},
      {"a secondary drawn", HUD_ITEM_SECONDARY, STAT_GRAPHICAL, 0, 0, 11, {"Homing", "7"}},
      {"a primary drawn", HUD_ITEM_PRIMARY, STAT_GRAPHICAL, 0, 1, 10, {"123.4", "Vauss"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Players[0].afterburn_time = c.afterburn;
    Players[0].weapon_state[0].current_slot = c.primary;
    Players[0].weapon_state[1].current_slot = c.secondary;
    draw(item_of(c.type, c.form));
    EXPECT_EQ(g_rec.strings(), c.texts);
  }
  // The bar at half: filled 50 wide, the empty part beside it.
  Players[0].afterburn_time = 2.5f;
  draw(item_of(HUD_ITEM_AFTERBURNER, STAT_GRAPHICAL));
  ASSERT_EQ(g_rec.quads.size(), 2u);
  // The filled part is the right one: the two parts meet at x 125 and together run from 100 to
  // 150, half the picture's width of 100.
  EXPECT_EQ(g_rec.quads[0].x0, 125);
  EXPECT_EQ(g_rec.quads[0].x1, 150);
  EXPECT_EQ(g_rec.quads[1].x0, 100);
  EXPECT_EQ(g_rec.quads[1].x1, 125);
  EXPECT_EQ(g_rec.texts[0].x, 124);
}

TEST_F(HudItemsTest, WeaponPicturesStandBesideTheirNames) {
  HUD_images[HUD_IMG_WEAPON_ICON] = image(40, 40);
  Ships[0].static_wb[1].ammo_usage = 1;
  Players[0].ammo[1] = 5;
  Players[0].weapon_state[0].current_slot = 1;
  draw(item_of(HUD_ITEM_PRIMARY, STAT_GRAPHICAL));
  // r = 40 * 0.75 = 30; the count right of "00000" (40 wide), the name right of its own width.
  ASSERT_EQ(g_rec.strings(), (std::vector<std::string>{"5", "Vauss"}));
  // The count's place is measured from the fixed text "00000", so it does not move as the number
  // of digits changes: 200 - 30 - 42 = 128.
  EXPECT_EQ(g_rec.texts[0].x, 100 + 100 - 30 - (grtext_GetTextWidth("00000") + 2));
  EXPECT_EQ(g_rec.texts[0].y, 213);
  // The name is placed by its own width so that it ends beside the picture: five letters are 40
  // wide, giving 200 - 30 - 44 = 126.
  EXPECT_EQ(g_rec.texts[1].x, 100 + 100 - 30 - (grtext_GetTextWidth("Vauss") + 4));
  EXPECT_TRUE(g_rec.quads.empty()) << "the default icon is not drawn";
  Players[0].weapon_state[1].current_slot = 12;
  draw(item_of(HUD_ITEM_SECONDARY, STAT_GRAPHICAL));
  ASSERT_EQ(g_rec.texts.size(), 1u);
  // A secondary is laid out the other way round, with its text starting just right of the picture
  // at 132.
  EXPECT_EQ(g_rec.texts[0].x, 100 + 30 + 2);
  // Weapon 0 has no picture set here, so the lookup falls back to the default icon.
  EXPECT_EQ(GetWeaponHUDImage(0), HUD_images[HUD_IMG_WEAPON_ICON]);
}

// An inventory block as the saved-game reader takes it: entries of (type, id, count, name, flags)
// and the selection's position.
struct inv_entry {
  int type, id, count;
  std::string name;
  uint16_t flags;
};
void read_inventory(Inventory& inv, const std::vector<inv_entry>& entries, int selected) {
  // Builds the block in the exact order the reader takes it: the number of entries, the entries,
  // then the selection. A field added or left out here would shift everything after it, so this
  // must change together with ReadInventory.
  ks_test::Bytes b;
  b.u32(static_cast<uint32_t>(entries.size()));
  for (const inv_entry& e : entries) {
    b.u32(static_cast<uint32_t>(e.type)).u32(0).u32(static_cast<uint32_t>(e.id)).u32(0).u32(0);
    b.u32(static_cast<uint32_t>(e.count)).str("desc").u8(0).u8(0).str(e.name).u8(0).u32(e.flags);
  }
  b.u32(static_cast<uint32_t>(selected));
  // The bytes live in b, which stays in scope until the file is closed.
  CFILE* file = cf_OpenMemory(b.data().data(), static_cast<int>(b.data().size()), "inventory");
  // A failed assertion leaves only this helper, not the calling test, which would go on with
  // whatever the inventory held before.
  ASSERT_NE(file, nullptr);
  inv.ReadInventory(file);
  cf_Close(file);
}

TEST_F(HudItemsTest, InventoryListsItsEntriesUnderTheSelection) {
  HUD_images[HUD_IMG_ARROW] = image(50, 50);
  draw(item_of(HUD_ITEM_INVENTORY));
  EXPECT_TRUE(g_rec.texts.empty() && g_rec.quads.empty()) << "an empty inventory draws nothing";
  // Ten powerup kinds; the ring holds at most ten entries, all of which the HUD considers.
  std::vector<object_info> saved(Object_info, Object_info + 10);
  std::vector<inv_entry> entries;
  for (int i = 0; i < 10; i++) {
    Object_info[i].type = OBJ_POWERUP;
    // Item0 is the one with a count above 1, to show the bracketed number. The first two can be
    // selected; the other eight have no flags and belong to the list below the selection.
    entries.push_back({OBJ_POWERUP, i, i == 0 ? 3 : 1, "Item" + std::to_string(i),
                       static_cast<uint16_t>(i < 2 ? INVF_SELECTABLE | INVF_USEABLE : 0)});
  }
  read_inventory(Players[0].inventory, entries, 0);
  std::copy(saved.begin(), saved.end(), Object_info);
  ASSERT_EQ(Players[0].inventory.Size(), 10);
  draw(item_of(HUD_ITEM_INVENTORY));
  std::vector<std::string> want = {"Item0 (3)"};
  for (int i = 2; i < 10; i++) want.push_back("Item" + std::to_string(i));
  EXPECT_EQ(g_rec.strings(), want) << "the selectable Item1 is not listed";
  ASSERT_EQ(g_rec.quads.size(), 1u);
  EXPECT_EQ(g_rec.quads[0].y0, 202);
  // A fifth of the arrow's 50 is 10, which moves the text from 100 to 110.
  EXPECT_EQ(g_rec.texts[0].x, 110) << "the name right of the arrow at a fifth of its width";
  EXPECT_EQ(g_rec.texts[1].x, 110) << "the list keeps the arrow's offset";
  const int line = RenderHUDGetTextHeight("Item2");
  EXPECT_EQ(g_rec.texts[1].y, 200 + line + 6);
  EXPECT_EQ(g_rec.texts[2].y, 200 + 2 * line + 6);

  // Without a selection the list starts 16 units down at the item's own x.
  Players[0].inventory.RemoveNode(const_cast<inven_item*>(Players[0].inventory.Root()));
  Players[0].inventory.RemoveNode(const_cast<inven_item*>(Players[0].inventory.Root()));
  draw(item_of(HUD_ITEM_INVENTORY));
  ASSERT_EQ(g_rec.texts.size(), 8u);
  EXPECT_TRUE(g_rec.quads.empty());
  EXPECT_EQ(g_rec.texts[0].x, 100);
  EXPECT_EQ(g_rec.texts[0].y, 216);
}

TEST_F(HudItemsTest, ShipStatusWarningsCountermeasuresAndTexts) {
  HUD_images[HUD_IMG_SHIP] = image(90, 30);
  HUD_images[HUD_IMG_INVULNERABLE] = image(90, 30);
  HUD_images[HUD_IMG_LOCK_LEFT] = image(20, 10);
  HUD_images[HUD_IMG_LOCK_RIGHT] = image(20, 30);
  // The ship starts with no effects record, so the cloak fields need this local one. TearDown
  // restores the saved object and with it the old pointer.
  object_effects effects{};
  Objects[kShipObj].effects = &effects;

  // This player flag marks the ship as invulnerable, while cloaking is read from the object's
  // effects. The two states can therefore show together, as they do further down.
  Players[0].flags = 0x1;
  // Half a second past a whole one, which fixes the pulse at a known point and makes the expected
  // alpha exact.
  Game_time = 100.5f;
  draw(item_of(HUD_ITEM_SHIPSTATUS, STAT_GRAPHICAL));
  EXPECT_EQ(g_rec.strings(), std::vector<std::string>{"INV"});
  ASSERT_EQ(g_rec.quads.size(), 2u);
  EXPECT_EQ(g_rec.quads[0].x1 - g_rec.quads[0].x0, 29);
  EXPECT_EQ(g_rec.quads[0].y1 - g_rec.quads[0].y0, 29) << "the picture's width both ways";
  EXPECT_EQ(g_rec.quads[1].alpha, 127) << "the pulse at half a second";
  EXPECT_EQ(g_rec.quads[1].x1 - g_rec.quads[1].x0, 43);

  effects.flags = EF_CLOAKED;
  effects.cloak_time = 2.5f;
  draw(item_of(HUD_ITEM_SHIPSTATUS));
  ASSERT_EQ(g_rec.strings(), (std::vector<std::string>{"Invuln", "Cloak"}));
  // The cloak line goes one font height, 12, below the first line at 400.
  EXPECT_EQ(g_rec.texts[1].y, 412);
  EXPECT_EQ(g_rec.texts[0].alpha, 0) << "half way through the cloak's second the pulse is at its height";
  Players[0].flags = 0;
  effects.flags = 0;

  // A warning stamped with the current time is shown, and one that is a full second old is not.
  Players[0].lock_warning_time = Game_time;
  Objects[kShipObj].phys.phys_flags = 0x80;
  draw(item_of(HUD_ITEM_WARNINGS));
  EXPECT_EQ(g_rec.strings(), (std::vector<std::string>{"Lock", "AntiGrav"}));
  draw(item_of(HUD_ITEM_WARNINGS, STAT_GRAPHICAL));
  ASSERT_EQ(g_rec.quads.size(), 2u) << "the antigravity pictures did not load";
  EXPECT_EQ(g_rec.quads[1].x0, 118);
  // The lock pictures are drawn at half size, each from its own picture: 30 high gives 15, where
  // the left one's 10 would give 5.
  EXPECT_EQ(g_rec.quads[1].y1 - g_rec.quads[1].y0, 15) << "the right picture's height";
  Players[0].lock_warning_time = Game_time - 1;
  Objects[kShipObj].phys.phys_flags = 0;
  draw(item_of(HUD_ITEM_WARNINGS));
  EXPECT_TRUE(g_rec.texts.empty());

  // The weapon entry is marked as used only while the reader resolves the countermeasure's id 3
  // against it.
  Weapons[3].used = 1;
  read_inventory(Players[0].counter_measures, {{5, 3, 4, "Flash %s", 0x87}}, 0);
  Weapons[3].used = 0;
  draw(item_of(HUD_ITEM_CNTRMEASURE));
  EXPECT_EQ(g_rec.strings(), std::vector<std::string>{"Flash %s 4"}) << "names are text, never a format";
  EXPECT_EQ(g_rec.texts[0].x, 300);

  hud_item custom = item_of(HUD_ITEM_CUSTOMTEXT);
  // The cast only satisfies the field's type; the text is a literal and must not be written to.
  custom.data.text = const_cast<char*>("100% sure %n");
  draw(custom);
  EXPECT_EQ(g_rec.strings(), std::vector<std::string>{"100% sure %n"});
  EXPECT_EQ(g_rec.texts[0].x, 100);
  custom.type = HUD_ITEM_CUSTOMTEXT2;
  draw(custom);
  // This variant ignores the item's own position. It stands at the left edge, half way down the
  // 480 high window.
  EXPECT_EQ(g_rec.texts.at(0).x, 2);
  EXPECT_EQ(g_rec.texts.at(0).y, 240);
}

// ---- Score, timers ----

TEST_F(HudItemsTest, ScoreChangeCountsDownAndFades) {
  Players[0].score = 1500;
  AddScoreHUDItem();
  // InitHUD left the table empty, so the score item lands in entry 0.
  hud_item* score = GetHUDItem(0);
  ASSERT_EQ(score->type, HUD_ITEM_SCORE);
  // The amount and the seconds it remains on screen.
  Score_change_display = {250, 2.0f};
  Frametime = 0.25f;
  std::vector<std::string> lines;
  for (int frame = 0; frame < 10; frame++) {
    g_rec = Recorded{};
    // Each draw takes Frametime off the remaining time, so drawing the item twice in one frame
    // would make the change vanish in half the time.
    score->draw(score);
    std::string line = g_rec.texts.at(0).text;
    if (g_rec.texts.size() > 1) line += "|" + g_rec.texts[1].text + "@" + std::to_string(g_rec.texts[1].alpha);
    lines.push_back(line);
  }
  const std::string s = "Score: 1500 ";
  // Seven frames show the change at full alpha. The eighth starts with 2 - 7 * 0.25 = 0.25 seconds
  // left and draws at 96, half of 192. From the ninth on no time is left and only the score is
  // drawn.
  EXPECT_EQ(lines, (std::vector<std::string>{s + "|250   @192", s + "|250   @192", s + "|250   @192", s + "|250   @192",
                                             s + "|250   @192", s + "|250   @192", s + "|250   @192", s + "|250   @96",
                                             s, s}));
  g_rec = Recorded{};
  Score_change_display = {250, 2.0f};
  score->draw(score);
  EXPECT_EQ(g_rec.texts[0].x, 640 - RenderHUDGetTextWidth("Score: 1500 ")) << "right-aligned at the item's x";
  // The change stands one font line under the score, also right-aligned. Its trailing blanks count
  // in the width, so the digits end left of the item's x.
  EXPECT_EQ(g_rec.texts[1].y, 5 + kFontHeight);
  EXPECT_EQ(g_rec.texts[1].x, 640 - RenderHUDGetTextWidth("250   "));

  GameModeFlags = 4;
  g_rec = Recorded{};
  score->draw(score);
  EXPECT_TRUE(g_rec.texts.empty()) << "a network game shows the score only when it says so";
  // This flag is the game's own permission to show scores, and with it the same item draws again.
  Netgame.flags = 0x4;
  score->draw(score);
  EXPECT_FALSE(g_rec.texts.empty());
}

// Puts a live timer into slot 3 under handle (7 << 8) | 3 ending `left` seconds after the game
// time, or frees the slot when left is negative.
void SetTimerSlot3(float left) {
  // The clock is set back first because the end time is absolute.
  Game_time = 100;
  Script_timers[3] = ScriptTimer{};
  if (left < 0) return;
  Script_timers[3].flags = STF_IN_USE | STF_LEVEL;
  // The low byte names the slot and the part above it tells apart timers that used the slot one
  // after another: (7 << 8) | 3 is 1795.
  Script_timers[3].handle = (7u << 8) | 3;
  Script_timers[3].end_time = Game_time + left;
}

TEST_F(HudItemsTest, TimerItemsCountDownAndFreeThemselves) {
  hud_item timer{};
  timer.type = HUD_ITEM_TIMER;
  timer.flags = HUD_FLAG_LEVEL;
  timer.color = 0xFFFFFF;
  timer.draw = RenderHUDTimer;
  timer.data.timer_handle = (7 << 8) | 3;
  AddHUDItem(&timer);
  // AddHUDItem writes the entry it chose back into the item passed in.
  const int slot = timer.slot;
  ASSERT_LT(slot, MAX_HUD_ITEMS);
  const struct {
    float left;
    const char* shown;
  } cases[] = {{60, "T-1:00"}, {59.2f, "T-1:00"}, {125.5f, "T-2:06"}, {0.3f, "T-0:01"}, {0, "T-0:00"}};
  // Seconds are rounded up, so the display reaches 0:00 only at the very end: 59.2 shows 1:00,
  // 125.5 counts as 126 and shows 2:06, and 0.3 still shows 0:01.
  for (const auto& c : cases) {
    SetTimerSlot3(c.left);
    g_rec = Recorded{};
    // Goes through the item table and not through draw(), since the renderer has to be able to
    // free its own entry.
    RenderHUDItems(STAT_CUSTOM);
    ASSERT_EQ(g_rec.strings(), std::vector<std::string>{c.shown}) << c.left;
    EXPECT_EQ(g_rec.texts[0].y, 4 * kFontHeight);
    // "T-1:00" is six glyphs of 8, so it starts at (640 - 48) / 2 = 296.
    EXPECT_EQ(g_rec.texts[0].x, (640 - grtext_GetTextWidth(c.shown)) / 2) << "centred";
    EXPECT_EQ(g_rec.texts[0].alpha, 192);
  }
  // Four lines of the 640 x 480 HUD font down in HUD units, scaled to the window once: the same
  // share of its height at every size (1024 x 768, 1920 x 1080, with the taller font of such
  // screens), where scaling twice put it over a third of the way down.
  ks_test::FontDesc tall;
  tall.height = 2 * kFontHeight;
  ASSERT_TRUE(ks_test::WriteFontFile(dir_.file("tallhud.fnt"), tall));
  const int small_font = game_font_table[HUD_FONT];
  game_font_table[HUD_FONT] = grfont_Load(dir_.file("tallhud.fnt").c_str());
  ASSERT_GE(game_font_table[HUD_FONT], 0);
  SetTimerSlot3(60);
  for (const float scale : {1.6f, 2.25f}) {
    HUD_scale_x = HUD_scale_y = scale;
    g_rec = Recorded{};
    RenderHUDItems(STAT_CUSTOM);
    ASSERT_EQ(g_rec.texts.size(), 1u) << scale;
    // The 48 units are scaled and then cut to whole pixels, 76 at 1.6 and 108 at 2.25. The loaded
    // font's height of 24 does not enter into it.
    EXPECT_EQ(g_rec.texts[0].y, static_cast<int>(4 * kFontHeight * static_cast<double>(scale))) << scale;
  }
  // The loaded font is freed and the old handle put back before the remaining checks draw with it.
  grfont_Free(game_font_table[HUD_FONT]);
  game_font_table[HUD_FONT] = small_font;
  HUD_scale_x = HUD_scale_y = 1.0f;
  SetTimerSlot3(-1);
  g_rec = Recorded{};
  RenderHUDItems(STAT_CUSTOM);
  EXPECT_TRUE(g_rec.texts.empty());
  EXPECT_EQ(GetHUDItem(slot)->stat, 0) << "an ended timer frees its entry";

  // A live timer is back in slot 3, so only the bad handle below can make the item go away.
  SetTimerSlot3(30);
  timer.data.timer_handle = (7 << 8) | 64;
  AddHUDItem(&timer);
  RenderHUDItems(STAT_CUSTOM);
  EXPECT_EQ(GetHUDItem(timer.slot)->stat, 0) << "slot 64 is no timer";

  SetTimerSlot3(30);
  // The slot is right and in use, but the timer in it carries 7 above the low byte, not 8.
  timer.data.timer_handle = (8 << 8) | 3;
  AddHUDItem(&timer);
  RenderHUDItems(STAT_CUSTOM);
  EXPECT_EQ(GetHUDItem(timer.slot)->stat, 0) << "a handle of an earlier timer in the slot is no timer";
  SetTimerSlot3(-1);
}

// ---- The reticle ----

class ReticleTest : public HudItemsTest {
 protected:
  void SetUp() override {
    // The base comes first: it sets up the directory the images go into, and it ends by freeing
    // the reticle, which would undo an earlier load.
    HudItemsTest::SetUp();
    // Every image of the default prefix, 4 x 4, so each row's handles are real.
    const char* files[] = {"ret_pr0a.bgf",  "ret_pr0b.bgf", "ret_pr13a.bgf", "ret_pr1b.bgf", "ret_pr24a.bgf",
                           "ret_pr2b.bgf",  "ret_pr3b.bgf", "ret_pr4b.bgf",  "ret_pr5a.bgf", "ret_pr5b.bgf",
                           "ret_se0a.bgf",  "ret_se0b.bgf", "ret_se1a.bgf",  "ret_se1b.bgf", "ret_se2a.bgf",
                           "ret_se2b.bgf",  "ret_se3a.bgf", "ret_se3b.bgf",  "ret_se4a.bgf", "ret_se4b.bgf",
                           "ret_lguna.bgf", "ret_rguna.bgf"};
    for (const char* f : files) {
      write(f, ks_test::bgf_image(122, f, 4, 4, std::vector<uint16_t>(16, 0xFFFF)).as_string());
    }
    // Nine gun points, because gun 0 of weapon 6 is moved to bit 8 and needs a ninth place.
    guns_.assign(9, model_gun_point{});
    model_ = Poly_models[kModel];
    Poly_models[kModel].used = 1;
    Poly_models[kModel].n_guns = 9;
    // The shared model points into guns_ until TearDown puts the saved model back.
    Poly_models[kModel].gun_slots = guns_.data();
    Objects[kShipObj].model_num = kModel;
    InitReticle(0);
  }
  void TearDown() override {
    Poly_models[kModel] = model_;
    HudItemsTest::TearDown();
  }
  // The marks one RenderReticle draws: "row:A" or "row:B" by image, in drawing order.
  static std::vector<std::string> marks() {
    g_rec = Recorded{};
    RenderReticle();
    std::vector<std::string> out;
    for (const quad_call& q : g_rec.quads) {
      for (int row = 0; row < MAX_RETICLE_ELEMS; row++) {
        const reticle_elem* e = GetReticleElem(row);
        // The lit image is compared first and the lowest matching row wins. Rows 1 and 3 share
        // their unlit image, so an unlit row 3 would be reported as "1:A"; the expected lists have
        // row 3 only lit.
        if (q.bitmap == e->image_b) {
          out.push_back(std::to_string(row) + ":B");
          break;
        }
        if (q.bitmap == e->image_a) {
          out.push_back(std::to_string(row) + ":A");
          break;
        }
      }
    }
    return out;
  }
  static constexpr int kModel = 1100;
  std::vector<model_gun_point> guns_;
  poly_model model_{};
};

TEST_F(ReticleTest, DefaultPrefixLoadsEveryNamedImage) {
  for (int row = 0; row < MAX_RETICLE_ELEMS; row++) {
    const reticle_elem* e = GetReticleElem(row);
    // Rows 6, 7 and 13 to 15 have no image names, and rows 16 and 17 have a first image only, with
    // no lit form.
    const bool named = row <= 5 || (row >= 8 && row <= 12) || row >= 16;
    EXPECT_EQ(e->image_a > 0, named) << row;
    EXPECT_EQ(e->image_b > 0, named && row < 16) << row;
  }
  EXPECT_EQ(GetReticleElem(1)->image_a, GetReticleElem(3)->image_a) << "rows 1 and 3 share ret_pr13a.bgf";
  EXPECT_EQ(GetReticleElem(0)->align, 'c');
  EXPECT_EQ(GetReticleElem(17)->align, 'r');
  // One past the last row gives null and not a neighbouring entry.
  EXPECT_EQ(GetReticleElem(18), nullptr);
  FreeReticle();
  for (int row = 0; row < MAX_RETICLE_ELEMS; row++) EXPECT_EQ(GetReticleElem(row)->image_a, -1);
  // A negative argument loads nothing, so the rows stay empty although all the files are there.
  InitReticle(-1);
  EXPECT_EQ(GetReticleElem(0)->image_a, -1);
}

TEST_F(ReticleTest, MarksFollowTheWeaponsGunsQuadFireAndReadiness) {
  Game_time = 100;
  const struct {
    const char* what;
    int primary, secondary;
    uint8_t masks[2];
    uint8_t num_masks;
    uint8_t quad_mask;
    bool quad;
    uint8_t current_mask;
    float energy_usage;  // of the primary
    std::vector<std::string> want;
  } cases[] = {
      {"two guns in turn, the first lit", 0, 10, {0x1, 0x2}, 2, 0, false, 0, 0, {"0:B", "2:A", "8:B", "16:A", "17:A"}},
      {"the second lit", 0, 10, {0x1, 0x2}, 2, 0, false, 1, 0, {"0:A", "2:B", "8:B", "16:A", "17:A"}},
      {"guns 5-7 have no mark", 0, 10, {0xE1, 0}, 1, 0, false, 0, 0, {"0:B", "8:B", "16:A", "17:A"}},
      {"quad fire adds its guns",
       0,
       10,
       {0x1, 0},
       1,
       0x1E,
       true,
       0,
       0,
       {"0:B", "2:B", "1:B", "4:B", "3:B", "8:B", "16:A", "17:A"}},
      {"weapon 6 moves gun 0 to bit 8", 6, 10, {0x3, 0}, 1, 0, false, 0, 0, {"2:B", "5:B", "8:B", "16:A", "17:A"}},
      {"too little energy leaves the marks unlit",
       0,
       10,
       {0x3, 0},
       1,
       0,
       false,
       0,
       500,
       {"0:A", "2:A", "8:B", "16:A", "17:A"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Players[0].weapon_state[0].current_slot = c.primary;
    Players[0].weapon_state[1].current_slot = c.secondary;
    static_wb_info& wb = Ships[0].static_wb[c.primary];
    // Ships[0] is shared by the rows, so the entry is emptied first; otherwise a quad mask or
    // energy cost from the row before would carry over.
    wb = static_wb_info{};
    wb.num_masks = c.num_masks;
    wb.masks[0] = c.masks[0];
    wb.masks[1] = c.masks[1];
    wb.quad_mask = c.quad_mask;
    wb.energy_usage = c.energy_usage;
    Ships[0].static_wb[c.secondary] = static_wb_info{};
    Ships[0].static_wb[c.secondary].num_masks = 1;
    Ships[0].static_wb[c.secondary].masks[0] = 0x1;
    batteries_[c.primary].flags = c.quad ? DWBF_QUAD : 0;
    batteries_[c.primary].cur_firing_mask = c.current_mask;
    // Has to follow the changes above: the reticle works from gun masks gathered here, not
    // straight from the ship's weapon data.
    UpdateReticleGunMasks();
    EXPECT_EQ(marks(), c.want);
  }
}

TEST_F(ReticleTest, GainingQuadFireShowsInTheSameFrameAndAmmunitionLightsTheMarks) {
  Players[0].weapon_state[0].current_slot = 1;
  static_wb_info& wb = Ships[0].static_wb[1];
  wb.num_masks = 1;
  wb.masks[0] = 0x1;
  wb.quad_mask = 0x6;
  wb.ammo_usage = 1;
  // The secondary has a mask but no guns in it, so no secondary mark appears in the lists below.
  Ships[0].static_wb[10].num_masks = 1;
  UpdateReticleGunMasks();
  EXPECT_EQ(marks(), (std::vector<std::string>{"0:A", "16:A", "17:A"})) << "no ammunition";
  Players[0].ammo[1] = 10;
  batteries_[1].flags = DWBF_QUAD;
  // UpdateReticleGunMasks is deliberately not called again: drawing alone has to notice the new
  // quad flag. Mask 0x6 is guns 1 and 2, which are rows 2 and 1.
  EXPECT_EQ(marks(), (std::vector<std::string>{"0:B", "2:B", "1:B", "16:A", "17:A"}));
  batteries_[1].last_fire_time = Game_time;
  EXPECT_EQ(marks(), (std::vector<std::string>{"0:A", "2:A", "1:A", "16:A", "17:A"})) << "not ready yet";
}

TEST_F(ReticleTest, PrefixAndOffsetComeFromTheHudFile) {
  Players[0].weapon_state[0].current_slot = 0;
  Ships[0].static_wb[0].num_masks = 1;
  // Guns 0, 1 and 2, which come out as rows 0, 2 and 1.
  Ships[0].static_wb[0].masks[0] = 0x7;
  UpdateReticleGunMasks();
  g_rec = Recorded{};
  RenderReticle();
  ASSERT_GE(g_rec.quads.size(), 3u);
  // The 4 by 4 images are drawn 32 wide whatever their own size, so the centre mark starts 16 left
  // of 320 and 16 above 246.
  EXPECT_EQ(g_rec.quads[0].x0, 320 - 16);
  EXPECT_EQ(g_rec.quads[0].y0, 246 - 16);
  EXPECT_EQ(g_rec.quads[1].x0, 320) << "row 2 sits right of the centre";
  EXPECT_EQ(g_rec.quads[2].x0, 320 - 32) << "row 1 left of it";
  EXPECT_EQ(g_rec.quads[0].x1 - g_rec.quads[0].x0, 32);
  EXPECT_EQ(g_rec.quads[0].alpha, 192);

  // An empty file under the new prefix is found but cannot be loaded, so the message must name the
  // new prefix.
  write("other_pr0a.bgf", "");
  // The blanks on both sides of the prefix are dropped; if they were kept, they would become part
  // of each file name.
  write("hud.inf", "[hud file]\nreticleprefix   other  \nreticleoffset 10,-20\n");
  ks_test::OutputCapture out;
  LoadHUDConfig("hud.inf");
  const std::string log = out.text();
  EXPECT_STREQ(Reticle_prefix, "other");
  EXPECT_NE(log.find("Unable to load other_pr0a.bgf reticle image."), std::string::npos);
  EXPECT_EQ(GetReticleElem(0)->image_a, -1);
  g_rec = Recorded{};
  RenderReticle();
  EXPECT_TRUE(g_rec.quads.empty()) << "no image of the new prefix loaded";

  write("hud.inf", "[hud file]\nreticleprefix ret\n");
  LoadHUDConfig("hud.inf");
  g_rec = Recorded{};
  RenderReticle();
  ASSERT_FALSE(g_rec.quads.empty());
  // The earlier offset of 10,-20 still applies: 320 + 10 = 330 and 246 - 20 = 226. This file sets
  // only the prefix.
  EXPECT_EQ(g_rec.quads[0].x0, 330 - 16);
  EXPECT_EQ(g_rec.quads[0].y0, 226 - 16) << "the offset stays until a file or InitHUD sets it";

  write("hud.inf", "[hud file]\nreticleprefix ../ret\n");
  ks_test::OutputCapture out2;
  LoadHUDConfig("hud.inf");
  EXPECT_NE(out2.text().find("Unable to load ../ret_pr0a.bgf reticle image."), std::string::npos)
      << "a prefix that leaves the data directories loads nothing";
  // InitHUD is what brings back the default prefix and a zero offset, so it also undoes what the
  // files above left behind.
  InitHUD();
  EXPECT_STREQ(Reticle_prefix, "ret");
  EXPECT_EQ(Reticle_offset_x, 0);
  EXPECT_EQ(Reticle_offset_y, 0);
}

}  // namespace
