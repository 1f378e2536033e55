// The font table against font files made by the test font writer: header fields and widths, the
// glyph layout in 128 x 128 bitmaps and the pixel conversions, kerning lists, the table's limits,
// hostile files (every truncation, lying counts and sizes), the template metrics and the metrics
// writer, and the game's fonts with the HUD font switch.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "render/gamefont.h"
#include "render/grfont.h"
#include "render/grfont_local.h"
#include "render/grtext.h"
#include "tests/support/font_writer.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/tempdir.h"

using ks_test::FontDesc;

namespace {

int used_bitmaps() {
  int n = 0;
  for (const bitmap& b : GameBitmaps) n += b.ref_count > 0;
  return n;
}

class FontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ks_test::InitBitmapsOnce();
    grfont_Init();
    grtext_Reset();
  }
  void TearDown() override {
    grfont_FreeAll();
    grtext_Reset();
  }
  // Writes the font and loads it.
  int load(const FontDesc& desc, const std::string& name = "test.fnt") {
    const std::string path = dir_.file(name);
    EXPECT_TRUE(ks_test::WriteFontFile(path, desc));
    return grfont_Load(path.c_str());
  }
  std::string write(const std::vector<uint8_t>& bytes, const std::string& name = "test.fnt") {
    return dir_.write(name, bytes);
  }
  ks_test::TempDir dir_;
};

FontDesc proportional_desc() {
  FontDesc s;
  s.flags = 2;
  s.first = 'A';
  s.last = 'E';
  s.height = 10;
  s.widths = {4, 0x0105, 6, 7, 8};
  return s;
}

TEST_F(FontTest, HeaderAndWidths) {
  FontDesc fixed;
  fixed.width = 9;
  fixed.height = 12;
  const int f = load(fixed);
  ASSERT_GE(f, 0);
  EXPECT_EQ(grfont_GetHeight(f), 12);
  const int p = load(proportional_desc(), "prop.fnt");
  ASSERT_GE(p, 0);
  EXPECT_NE(p, f);

  struct Case {
    int font;
    int ch;
    int width;
  } cases[] = {
      {f, 'A', 9},  {f, ' ', 9},         {f, '~', 9},  {f, 31, 0},
      {f, 127, 0},  {f, 'a', 9},         {p, 'A', 4},  {p, 'B', 5},  // 0x0105 keeps its low byte
      {p, 'E', 8},  {p, 'F', 0},         {p, '@', 0},  {p, 'c', 6},  // above the last character: upper-cased
      {-1, 'A', 0}, {MAX_FONTS, 'A', 0}, {15, 'A', 0},               // bad and free entries
  };
  for (const Case& c : cases)
    EXPECT_EQ(grfont_GetCharWidth(c.font, c.ch), c.width) << "font " << c.font << " char " << c.ch;
  EXPECT_EQ(grfont_GetHeight(-1), 0);
  EXPECT_EQ(grfont_GetHeight(15), 0);
  EXPECT_TRUE(Fonts[p].header.flags & FONT_FLAG_UPPER_ONLY);  // last character below 97
  EXPECT_FALSE(Fonts[f].header.flags & FONT_FLAG_UPPER_ONLY);
}

TEST_F(FontTest, BrightnessTrackingAndName) {
  FontDesc s;
  s.flags = 0x20;
  s.tracking = -2;
  s.baseline = 25 << 8;
  const std::string long_name = std::string(40, 'n') + ".fnt";
  const int f = load(s, long_name);
  ASSERT_GE(f, 0);
  EXPECT_FLOAT_EQ(Fonts[f].brightness, 2.5f);
  EXPECT_EQ(Fonts[f].tracking, -2);
  EXPECT_EQ(strlen(Fonts[f].filename), 31u);
  grtext_SetFont(f);
  EXPECT_EQ(grfont_GetTracking(), -2);
  grfont_SetTracking(f, 3);
  EXPECT_EQ(grfont_GetTracking(), 3);
  grtext_SetFont(-1);
  EXPECT_EQ(grfont_GetTracking(), 0);
}

// Glyphs of height 40 and width 64 fill three rows of two in a bitmap (y = 0, 40, 80); the row at
// y = 120 would not fit, so the seventh glyph starts a second bitmap.
TEST_F(FontTest, GlyphLayoutAcrossBitmaps) {
  FontDesc s;
  s.width = 64;
  s.height = 40;
  s.first = 'A';
  s.last = 'H';
  const int before = used_bitmaps();
  const int f = load(s);
  ASSERT_GE(f, 0);
  const font_record& r = Fonts[f];
  EXPECT_EQ(used_bitmaps(), before + 2);
  EXPECT_GE(r.bitmaps[0], 0);
  EXPECT_GE(r.bitmaps[1], 0);
  EXPECT_EQ(r.bitmaps[2], -1);
  const int want[8][3] = {{0, 0, 0},  {64, 0, 0},  {0, 40, 0}, {64, 40, 0},
                          {0, 80, 0}, {64, 80, 0}, {0, 0, 1},  {64, 0, 1}};
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(r.char_x[i], want[i][0]) << i;
    EXPECT_EQ(r.char_y[i], want[i][1]) << i;
    EXPECT_EQ(r.char_bitmap[i], want[i][2]) << i;
    EXPECT_FLOAT_EQ(r.char_u[i], want[i][0] / 128.0f);
    EXPECT_FLOAT_EQ(r.char_v[i], want[i][1] / 128.0f);
    EXPECT_FLOAT_EQ(r.char_du[i], 0.5f);
    EXPECT_FLOAT_EQ(r.char_dv[i], 40 / 128.0f);
  }
  // The row below the last glyphs of the first bitmap stays transparent.
  EXPECT_EQ(GameBitmaps[r.bitmaps[0]].pixels[125 * 128 + 5], 0);
  EXPECT_EQ(GameBitmaps[r.bitmaps[0]].pixels[85 * 128 + 70], 0xFFFF);
  TranslateToBitmaps(f);  // built again, not twice
  EXPECT_EQ(used_bitmaps(), before + 2);
  grfont_Free(f);
  EXPECT_EQ(used_bitmaps(), before);
}

TEST_F(FontTest, GlyphPixelsAreConverted) {
  struct Case {
    int16_t flags;
    uint16_t in;
    uint16_t out;
    uint8_t format;
  } cases[] = {
      {1, 0x07E0, 0x0000, BITMAP_FORMAT_1555},         // 5-6-5 pure green: transparent
      {1, 0xF800, 0xFC00, BITMAP_FORMAT_1555},         // red
      {1, 0x07C0, 0x83E0, BITMAP_FORMAT_1555},         // green without its low bit
      {1, 0x001F, 0x801F, BITMAP_FORMAT_1555},         // blue
      {1, 0x0000, 0x8000, BITMAP_FORMAT_1555},         // black stays opaque
      {1 | 0x10, 0x07E0, 0x07E0, BITMAP_FORMAT_4444},  // 4-4-4-4 copied as it is
      {1 | 0x10, 0xF00F, 0xF00F, BITMAP_FORMAT_4444},
  };
  for (const Case& c : cases) {
    FontDesc s;
    s.flags = c.flags;
    s.width = 3;
    s.height = 2;
    s.first = s.last = 'A';
    s.pixel = [&](int, int x, int y) { return x == 1 && y == 1 ? c.in : uint16_t{0x1234}; };
    const int f = load(s);
    ASSERT_GE(f, 0);
    const bitmap& b = GameBitmaps[Fonts[f].bitmaps[0]];
    EXPECT_EQ(b.format, c.format);
    EXPECT_EQ(b.pixels[128 + 1], c.out) << std::hex << c.in;
    EXPECT_EQ(b.pixels[3], 0) << "outside the glyph";
    grfont_Free(f);
  }

  FontDesc mono;
  mono.width = 10;  // two bytes a row, the second only partly used
  mono.height = 2;
  mono.first = mono.last = 'A';
  mono.bit = [](int, int x, int y) { return (x + y) % 3 == 0; };
  const int f = load(mono);
  ASSERT_GE(f, 0);
  const bitmap& b = GameBitmaps[Fonts[f].bitmaps[0]];
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 10; x++) EXPECT_EQ(b.pixels[y * 128 + x], (x + y) % 3 == 0 ? 0xFFFF : 0) << x << "," << y;
}

TEST_F(FontTest, KerningLists) {
  FontDesc s = proportional_desc();
  s.flags |= 4;
  // A pair listed twice keeps its first amount; nothing after a first byte of 255 counts.
  s.kerning = {{'A', 'B', 0xFE}, {'C', 'A', 3}, {'A', 'B', 5}, {'A', 'C', 1}, {255, 'D', 9}, {'D', 'E', 7}};
  const int f = load(s);
  ASSERT_GE(f, 0);
  grtext_SetFont(f);
  struct Case {
    uint8_t a, b;
    int amount;
  } cases[] = {{'A', 'B', -2}, {'C', 'A', 3}, {'A', 'C', 1}, {'B', 'A', 0}, {'D', 'E', 0}, {255, 'D', 0}};
  for (const Case& c : cases) EXPECT_EQ(grtext_GetKerning(c.a, c.b), c.amount) << c.a << c.b;
  const std::vector<uint8_t> stored(Fonts[f].kerning.triples);
  EXPECT_EQ(stored, (std::vector<uint8_t>{'A', 'B', 0xFE, 'C', 'A', 3, 'A', 'B', 5, 'A', 'C', 1, 255, 255, 0}));

  const uint8_t replacement[] = {'B', 'A', 4, 255, 0, 0};
  grfont_SetKerning(f, replacement);
  EXPECT_EQ(grtext_GetKerning('B', 'A'), 4);
  EXPECT_EQ(grtext_GetKerning('A', 'B'), 0);
  grfont_SetKerning(f, nullptr);
  EXPECT_TRUE(Fonts[f].kerning.empty());
  EXPECT_EQ(grtext_GetKerning('B', 'A'), 0);

  FontDesc none = proportional_desc();
  none.flags |= 4;  // a kerning block with no pairs still ends with the end triple
  const int g = load(none, "none.fnt");
  ASSERT_GE(g, 0);
  EXPECT_EQ(Fonts[g].kerning.triples, (std::vector<uint8_t>{255, 255, 0}));
}

TEST_F(FontTest, TableLimits) {
  EXPECT_EQ(grfont_Load(dir_.file("missing.fnt").c_str()), -1);
  EXPECT_EQ(grfont_Load(nullptr), -1);
  FontDesc s;
  s.first = s.last = 'A';
  std::vector<int> fonts;
  for (int i = 0; i < MAX_FONTS; i++) fonts.push_back(load(s, std::to_string(i).append(".fnt")));
  for (int i = 0; i < MAX_FONTS; i++) EXPECT_EQ(fonts[i], i);
  const int bitmaps = used_bitmaps();
  EXPECT_EQ(load(s, "seventeenth.fnt"), -1);
  EXPECT_EQ(used_bitmaps(), bitmaps);
  grfont_Free(5);
  EXPECT_EQ(load(s, "again.fnt"), 5);
}

// Files that lie or end early are refused whole: -1, no bitmap kept, nothing read or written
// outside the file or the table.
TEST_F(FontTest, HostileFilesAreRefused) {
  auto with = [](auto change) {
    FontDesc s = proportional_desc();
    s.flags |= 4 | 0x20 | 1;
    s.kerning = {{'A', 'B', 1}};
    change(s);
    return s;
  };
  const std::vector<std::pair<const char*, FontDesc>> cases = {
      {"bad magic", with([](FontDesc& s) { s.magic = 0xBABAFEED; })},
      {"first above last", with([](FontDesc& s) { s.first = 'F', s.last = 'A'; })},
      {"height 0", with([](FontDesc& s) { s.height = 0; })},
      {"height 129", with([](FontDesc& s) { s.height = 129; })},
      {"negative height", with([](FontDesc& s) { s.height = -8; })},
      {"width 0", with([](FontDesc& s) { s.widths[2] = 0x0100; })},
      {"width 129", with([](FontDesc& s) { s.widths[2] = 129; })},
      {"fixed width 0", with([](FontDesc& s) { s.flags &= ~2, s.width = 0; })},
      {"fixed width 300", with([](FontDesc& s) { s.flags &= ~2, s.width = 300; })},
      {"negative kerning count", with([](FontDesc& s) { s.kerning_count = -1; })},
      {"kerning count past the end", with([](FontDesc& s) { s.kerning_count = 30000; })},
      {"data size past the end", with([](FontDesc& s) { s.data_size = 1 << 30; })},
      {"negative data size", with([](FontDesc& s) { s.data_size = -4; })},
      {"data size short of the glyphs", with([](FontDesc& s) { s.data_size = 10; })},
      {"more than 32 bitmaps", with([](FontDesc& s) {
         s.flags = 0;
         s.width = s.height = 128;
         s.first = 0;
         s.last = 32;
       })},
      {"empty", with([](FontDesc& s) { s.truncate_to = 0; })},
  };
  const int bitmaps = used_bitmaps();
  for (const auto& [what, desc] : cases) {
    EXPECT_EQ(load(desc), -1) << what;
    EXPECT_EQ(used_bitmaps(), bitmaps) << what;
  }
  // The same font whole loads; cut at any byte it does not.
  FontDesc good = with([](FontDesc&) {});
  const std::vector<uint8_t> bytes = ks_test::BuildFontFile(good);
  const std::string path = write(bytes);
  const int f = grfont_Load(path.c_str());
  ASSERT_GE(f, 0);
  grfont_Free(f);
  for (size_t n = 0; n < bytes.size(); n++) {
    write(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)));
    ASSERT_EQ(grfont_Load(path.c_str()), -1) << "cut to " << n;
  }
  EXPECT_EQ(used_bitmaps(), bitmaps);
  // 32 bitmaps are allowed.
  FontDesc full;
  full.width = full.height = 128;
  full.first = 0;
  full.last = 31;
  EXPECT_GE(load(full), 0);
}

TEST_F(FontTest, TemplateMetrics) {
  FontDesc s = proportional_desc();
  s.flags |= 4 | 0x20;
  s.tracking = -1;
  s.kerning = {{'A', 'B', 0xFF}};
  const std::string path = dir_.file("t.fnt");
  ASSERT_TRUE(ks_test::WriteFontFile(path, s));
  ASSERT_TRUE(grfont_LoadTemplate(path.c_str()));
  const font_template& t = Font_template;
  EXPECT_EQ(t.first, 'A');
  EXPECT_EQ(t.last, 'E');
  EXPECT_EQ(t.widths, (std::vector<uint8_t>{4, 5, 6, 7, 8}));
  EXPECT_EQ(t.kerning.triples, (std::vector<uint8_t>{'A', 'B', 0xFF, 255, 255, 0}));
  EXPECT_EQ(t.height, 10);
  EXPECT_TRUE(t.proportional);
  EXPECT_TRUE(t.upper_only);
  EXPECT_TRUE(t.one_bit);
  EXPECT_FALSE(t.format_4444);
  EXPECT_TRUE(t.has_tracking);
  EXPECT_EQ(t.tracking, -1);

  Font_template.loaded = true;
  FreeFontTemplate();
  EXPECT_FALSE(Font_template.loaded);
  EXPECT_TRUE(Font_template.widths.empty());
  EXPECT_TRUE(Font_template.kerning.empty());
}

TEST_F(FontTest, TemplateFailuresAreFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string missing = dir_.file("missing.fnt");
  EXPECT_EXIT(grfont_LoadTemplate(missing.c_str()), ::testing::ExitedWithCode(1), "Unable to open font .*missing.fnt");
  FontDesc s;
  s.kerning_count = 5;
  s.flags = 4;
  s.truncate_to = 48;
  const std::string bad = dir_.file("bad.fnt");
  ASSERT_TRUE(ks_test::WriteFontFile(bad, s));
  EXPECT_EXIT(grfont_LoadTemplate(bad.c_str()), ::testing::ExitedWithCode(1), "Illegal font file: .*bad.fnt");
}

// The writer puts the template's metrics in front of the old glyph data and keeps the old
// baseline, name and tracking bytes.
TEST_F(FontTest, SetTemplateRewritesMetrics) {
  FontDesc s = proportional_desc();
  s.flags |= 1;
  s.baseline = 0x1234;
  s.name = "kept name";
  s.pixel = [](int ch, int x, int y) { return static_cast<uint16_t>(ch * 100 + y * 10 + x); };
  const std::string path = dir_.file("w.fnt");
  ASSERT_TRUE(ks_test::WriteFontFile(path, s));
  ASSERT_TRUE(grfont_LoadTemplate(path.c_str()));
  font_template t = Font_template;
  const uint8_t kern[] = {'A', 'C', 0xFD, 'B', 'B', 2, 255};
  t.kerning.Set(kern, 10);
  t.has_tracking = true;
  t.tracking = -3;
  ASSERT_TRUE(grfont_SetTemplate(path.c_str(), &t));

  FontDesc expected = s;
  expected.flags |= 4 | 0x20;
  expected.tracking = -3;
  expected.widths[1] = 5;  // only the low byte was kept
  expected.kerning = {{'A', 'C', 0xFD}, {'B', 'B', 2}};
  EXPECT_EQ(ks_test::read_file(path),
            std::string(reinterpret_cast<const char*>(ks_test::BuildFontFile(expected).data()),
                        ks_test::BuildFontFile(expected).size()));
  const int f = grfont_Load(path.c_str());
  ASSERT_GE(f, 0);
  grtext_SetFont(f);
  EXPECT_EQ(grtext_GetKerning('A', 'C'), -3);
  EXPECT_EQ(grfont_GetTracking(), -3);

  // A file that is not a font, a template that does not fit and a missing file are refused and
  // leave the file alone.
  const std::string junk = dir_.write("junk.fnt", std::string("not a font"));
  EXPECT_FALSE(grfont_SetTemplate(junk.c_str(), &t));
  EXPECT_EQ(ks_test::read_file(junk), "not a font");
  font_template wrong = t;
  wrong.widths.pop_back();
  const std::string before = ks_test::read_file(path);
  EXPECT_FALSE(grfont_SetTemplate(path.c_str(), &wrong));
  wrong = t;
  wrong.height = 0;  // would write a font that no longer loads
  EXPECT_FALSE(grfont_SetTemplate(path.c_str(), &wrong));
  wrong = t;
  wrong.widths[0] = 40;  // more glyph data than the file holds
  EXPECT_FALSE(grfont_SetTemplate(path.c_str(), &wrong));
  EXPECT_FALSE(grfont_SetTemplate(path.c_str(), nullptr));
  EXPECT_FALSE(grfont_SetTemplate(dir_.file("missing.fnt").c_str(), &t));
  EXPECT_EQ(ks_test::read_file(path), before);
}

bool rewrite_with_size_limit(const std::string& path, const font_template& t, rlim_t bytes) {
  signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
  return grfont_SetTemplate(path.c_str(), &t);
}

// A write that fails part-way (here: the file-size limit) leaves the old font as it was and no
// stray file beside it.
TEST_F(FontTest, FailedRewriteKeepsTheFont) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  FontDesc s;
  s.width = 16;
  s.height = 16;
  const std::string path = dir_.file("keep.fnt");
  ASSERT_TRUE(ks_test::WriteFontFile(path, s));
  const std::string before = ks_test::read_file(path);
  ASSERT_TRUE(grfont_LoadTemplate(path.c_str()));
  font_template t = Font_template;
  EXPECT_EXIT(exit(rewrite_with_size_limit(path, t, 512) ? 2 : 0), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ks_test::read_file(path), before);
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

// ---- Game fonts ----

class GameFontTest : public FontTest {
 protected:
  void SetUp() override {
    FontTest::SetUp();
    // Each file gets a height of its own so the slots can be told apart.
    const char* names[] = {"briefing.fnt", "bbriefing.fnt", "newmenu.fnt", "smallui.fnt",
                           "largeui.fnt",  "lohud.fnt",     "hihud.fnt"};
    for (int i = 0; i < 7; i++) {
      FontDesc s;
      s.height = static_cast<int16_t>(10 + i);
      s.first = 'A';
      s.last = 'Z';
      ASSERT_TRUE(ks_test::WriteFontFile(dir_.file(names[i]), s));
    }
    ASSERT_TRUE(cf_AddSearchPath(dir_.path()));
  }
  void TearDown() override {
    cf_ClearSearchPaths();
    FreeFontTemplate();
    FontTest::TearDown();
  }
};

TEST_F(GameFontTest, SixFontsInTheirSlots) {
  InitGameFonts();
  const int heights[NUM_GAME_FONTS] = {10, 11, 15, 12, 13, 14};
  for (int slot = 0; slot < NUM_GAME_FONTS; slot++)
    EXPECT_EQ(grfont_GetHeight(game_font_table[slot]), heights[slot]) << slot;
  EXPECT_EQ(game_font_table[HUD_FONT], 5);  // slot 2 is loaded last
  EXPECT_EQ(HUD_font_choice, 0);
  EXPECT_TRUE(Font_template.loaded);
  EXPECT_EQ(Font_template.height, 15);
  // A second set-up starts from an empty table.
  InitGameFonts();
  EXPECT_EQ(game_font_table[HUD_FONT], 5);
}

TEST_F(GameFontTest, MissingFontIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::filesystem::remove(dir_.file("newmenu.fnt"));
  // Without a string table the built-in text names the file.
  EXPECT_EXIT(InitGameFonts(), ::testing::ExitedWithCode(1), "Couldn't load font file newmenu.fnt.");
  EXPECT_EXIT(LoadFont("nothing.fnt"), ::testing::ExitedWithCode(1), "nothing.fnt");
}

// The HUD font follows the screen width across 1024 and reloads nothing on the same side.
TEST_F(GameFontTest, HudFontFollowsTheScreenWidth) {
  InitGameFonts();
  struct Step {
    int width, height;
    int choice;
    int hud_height;
  } steps[] = {{800, 600, 0, 15}, {1024, 768, 1, 16}, {1280, 960, 1, 16}, {800, 600, 0, 15}, {640, 480, 0, 15}};
  int choice = 0;
  for (const Step& s : steps) {
    ASSERT_TRUE(ks_test::StartRenderer(s.width, s.height));
    // A reloaded font would lose this mark.
    grfont_SetTracking(game_font_table[HUD_FONT], 77);
    SelectHUDFont();
    EXPECT_EQ(HUD_font_choice, s.choice) << s.width;
    EXPECT_EQ(grfont_GetHeight(game_font_table[HUD_FONT]), s.hud_height) << s.width;
    EXPECT_EQ(Fonts[game_font_table[HUD_FONT]].tracking != 77, s.choice != choice) << s.width;
    choice = s.choice;
    EXPECT_EQ(Font_template.height, 15);  // the template stays that of "lohud.fnt"
  }
}

}  // namespace
