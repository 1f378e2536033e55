// Texture pages: assigning a page to a texture slot (the copied record, the image at its size
// class, the destroyed form, the light flag, the procedural state, the failure when the image is
// missing), the page body by version, byte-exact round trips, the loaders and the loads by name.
#include <gtest/gtest.h>

#include <memory>

#include "files/tests/texture_fixture.h"
#include "common/datacheck.h"
#include "tables/tests/pages_fixture.h"
#include "sound/sound_files.h"
#include "tables/texpage.h"
#include "tests/support/table_builder.h"
#include "tests/support/wav_builder.h"

namespace {

// Makes a page in memory without going through a table file: the page is cleared first, so that
// fields a test doesn't set hold their defaults, then it gets its name, image and flags. snprintf
// cuts names that are too long for their fields and closes them with a zero.
std::unique_ptr<texture_page> page_for(const char* name, const char* image, uint32_t flags = 0) {
  auto page = std::make_unique<texture_page>();
  mng_ClearTexturePage(page.get());
  snprintf(page->tex.name, TEXTURE_NAME_LEN, "%s", name);
  snprintf(page->image_name, TEXPAGE_NAME_LEN, "%s", image);
  page->tex.flags = flags;
  return page;
}

}  // namespace

// The texture set-up with the table manager as a fresh start leaves it: the sound pages are looked
// up in this directory's "Table.gam", whatever table another test left current.
class TextureAssign : public TextureTest {
 protected:
  void SetUp() override {
    TextureTest::SetUp();
    ResetTableManagerState();
  }
};

// The image, the sound file and the table must exist before the assignment, because it looks up
// both the bitmap and the sound page by name while it fills the slot.
TEST_F(TextureAssign, PageFillsTheSlotAndRegistersItsImageAtTheSizeClass) {
  save_bgf("rock.bgf", 64, 64, 1);
  auto page = page_for("Rock", "rock.bgf", TXF_SIZE_256 | TXF_EMITS_LIGHT);
  page->tex.cycle_time = 3.0f;
  page->tex.scroll_u_period = 2.0f;
  page->tex.misc_value = 42;
  // Upper case here against "drip" in the table, so the sound is found only if the search ignores
  // case.
  snprintf(page->sound_name, TEXPAGE_NAME_LEN, "DRIP");
  ks_test::SoundPageValues drip;
  drip.name = "drip";
  drip.file = "drip.wav";
  dir_.write("drip.wav", ks_test::wav_16bit({1, 2}));
  dir_.write("Table.gam", ks_test::TableBuilder().sound(drip).bytes());
  // Starts with empty sound tables, so a sound found after the assignment was loaded by it.
  ClearSoundTables();
  int t = AllocateTextureSlot();
  ASSERT_EQ(mng_AssignTexPageToTexture(page.get(), t, nullptr), 1);
  const texture& tex = Textures[t];
  EXPECT_STREQ(tex.name, "Rock");
  EXPECT_FLOAT_EQ(tex.cycle_time, 3.0f);
  EXPECT_FLOAT_EQ(tex.scroll_u_period, 2.0f);
  EXPECT_EQ(tex.misc_value, 42);
  EXPECT_EQ(tex.ambient_sound, FindSoundName("drip")) << "the sound page is found by name";
  // The check above would also pass if both sides gave the same "not found" value; this one rules
  // that out.
  EXPECT_GE(tex.ambient_sound, 1);
  ClearSoundTables();
  EXPECT_EQ(tex.in_use, 1);
  EXPECT_FALSE(tex.flags & TXF_EMITS_LIGHT) << "no light colour: the flag is cleared";
  // Zero is the error bitmap, which a failed load leaves in the slot, so a real image is above it.
  ASSERT_GT(tex.image, 0);
  EXPECT_TRUE(GameBitmaps[tex.image].flags & BF_NOT_RESIDENT) << "registered now, read on first use";
  EXPECT_FALSE(GameBitmaps[tex.image].flags & BF_WANTS_MIPS) << "the 256 class has no mip levels";
  EXPECT_EQ(FindTextureByName("ROCK"), t);

  auto lit = page_for("Lamp", "rock.bgf");
  // The reverse of the first page: it doesn't carry the light flag, and the light colour alone
  // sets it. The flag follows the colour, whatever the page says.
  lit->tex.light_blue = 0.5f;
  int l = AllocateTextureSlot();
  ASSERT_EQ(mng_AssignTexPageToTexture(lit.get(), l, nullptr), 1);
  EXPECT_TRUE(Textures[l].flags & TXF_EMITS_LIGHT);
  // The same image file without a size flag wants mip levels, unlike the 256 class above.
  EXPECT_TRUE(GameBitmaps[Textures[l].image].flags & BF_WANTS_MIPS);
}

TEST_F(TextureAssign, AnimationPagesGetAVclip) {
  save_bgf("f0.bgf", 8, 8, 1);
  // The .ifl file is a text list of frames, here with a single one.
  put_text("glow.ifl", "f0.bgf\n");
  auto page = page_for("Glow", "glow.ifl", TXF_ANIMATED | TXF_SIZE_32);
  int t = AllocateTextureSlot();
  ASSERT_EQ(mng_AssignTexPageToTexture(page.get(), t, nullptr), 1);
  int v = Textures[t].image;
  // For an animated texture `image` is an index into VClips, not GameBitmaps, and there 0 is a
  // valid entry.
  ASSERT_GE(v, 0);
  // The clip takes the list's name with the extension changed to .baf.
  EXPECT_STREQ(VClips[v].name, "glow.baf");
  // The frame on disk is 8 wide; the 32 comes from the page's size class.
  EXPECT_EQ(bm_GetWidth(GetCurrentTextureBitmap(t, false)), 32);
}

TEST_F(TextureAssign, DestroyedFormIsTheNamedTextureOrNone) {
  save_bgf("wall.bgf", 4, 4, 1);
  int broken = AllocateTextureSlot();
  // A name in an allocated slot is enough for the alternate to be found; this texture needs no
  // image or page.
  snprintf(Textures[broken].name, TEXTURE_NAME_LEN, "Wall Broken");

  // The first case finds the slot above although the letter case differs. The second names the
  // page itself, which can't be its own destroyed form, so the flag goes and the index is -1. The
  // third names a texture that can't be found: the flag stays and the index falls back to 0.
  struct Case {
    const char* alternate;
    uint32_t flags_after;
    int broken_texture;
  } cases[] = {
      {"wall broken", TXF_BREAKABLE, broken},
      {"WALL", 0, -1},
      {"not loaded", TXF_BREAKABLE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alternate);
    auto page = page_for("Wall", "wall.bgf", TXF_BREAKABLE);
    snprintf(page->alternate_name, TEXPAGE_NAME_LEN, "%s", c.alternate);
    int t = AllocateTextureSlot();
    ASSERT_EQ(mng_AssignTexPageToTexture(page.get(), t, nullptr), 1);
    EXPECT_EQ(Textures[t].flags & TXF_BREAKABLE, c.flags_after);
    EXPECT_EQ(Textures[t].broken_texture, c.broken_texture);
    // Frees the name "Wall" too, so the next case doesn't run beside a texture of the same name.
    FreeTextureSlot(t);
  }
}

TEST_F(TextureAssign, ProceduralPagesCopyTheirElementsAndSettings) {
  save_bgf("fire.bgf", 128, 128, 1);
  auto page = page_for("Fire", "fire.bgf", TXF_PROCEDURAL);
  page->element_count = 3;
  page->heat = 90;
  page->thickness = 2;
  page->water_light = 5;
  page->swing_level = 7;
  page->eval_interval = 0.05f;
  page->swing_time = 1.5f;
  for (int i = 0; i < 255; i++) page->palette[i] = static_cast<uint16_t>(0x8000 | i);
  for (int i = 0; i < 3; i++) {
    // Each element gets its own values, kinds 1, 2, 3 and x2 of 0, 10, 20, so a copy that mixes up
    // elements would show.
    page->element_kind[i] = static_cast<uint8_t>(i + 1);
    page->element_x2[i] = static_cast<uint8_t>(10 * i);
  }
  int t = AllocateTextureSlot();
  // A slot that held procedural state and a bump map gives both back before the copy.
  Textures[t].image = make_bitmap(2, 2, 1, "old.bgf");
  BuildTextureBumpmaps(t);
  AllocTextureProcedural(t);
  ASSERT_EQ(mng_AssignTexPageToTexture(page.get(), t, nullptr), 1);
  const texture_procedural* p = Textures[t].procedural;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Textures[t].bumpmap, -1);
  EXPECT_EQ(p->element_count, 3);
  EXPECT_EQ(p->heat, 90);
  // The page and the slot use different names for the same settings: `thickness` arrives as
  // `light_shift`, `water_light` as `damp_low`, `swing_level` as `damp_high` and `swing_time` as
  // `damp_period`.
  EXPECT_EQ(p->light_shift, 2);
  EXPECT_EQ(p->damp_low, 5);
  EXPECT_EQ(p->damp_high, 7);
  EXPECT_FLOAT_EQ(p->eval_interval, 0.05f);
  EXPECT_FLOAT_EQ(p->damp_period, 1.5f);
  EXPECT_EQ(p->palette[254], 0x8000 | 254);
  EXPECT_EQ(p->palette[255], 0x8000 | 254) << "the file holds 255 entries; the last repeats entry 254";
  EXPECT_EQ(p->elements[2].kind, 3);
  EXPECT_EQ(p->elements[2].x2, 20);

  // Without elements the texture is not procedural.
  auto empty = page_for("Cold", "fire.bgf", TXF_PROCEDURAL);
  int c = AllocateTextureSlot();
  ASSERT_EQ(mng_AssignTexPageToTexture(empty.get(), c, nullptr), 1);
  EXPECT_FALSE(Textures[c].flags & TXF_PROCEDURAL);
  EXPECT_EQ(Textures[c].procedural, nullptr);
}

TEST_F(TextureAssign, MissingImageFailsWithTheErrorBitmap) {
  auto page = page_for("Lost", "nowhere.bgf");
  int t = AllocateTextureSlot();
  // The capture has to exist before the call whose message it is to hold.
  OutputCapture out;
  EXPECT_EQ(mng_AssignTexPageToTexture(page.get(), t, nullptr), 0);
  EXPECT_NE(out.text().find("Couldn't load bitmap 'nowhere.bgf' in AssignTexPage..."), std::string::npos);
  EXPECT_EQ(Textures[t].image, 0);
  EXPECT_EQ(Textures[t].in_use, 1) << "the slot stays in use";

  // MAX_TEXTURES is one past the last slot.
  EXPECT_EQ(mng_AssignTexPageToTexture(page.get(), MAX_TEXTURES, nullptr), 0);
  // This counts on the slot after the newest one not being in use.
  EXPECT_EQ(mng_AssignTexPageToTexture(page.get(), AllocateTextureSlot() + 1, nullptr), 0) << "a free slot";
  EXPECT_EQ(mng_AssignTexPageToTexture(nullptr, t, nullptr), 0);
}

// ---- The page body, the loaders and the loads by name ----

namespace {

using ks_test::TableBuilder;
using ks_test::TexturePageValues;

TexturePageValues tex_values(const std::string& name, const std::string& image) {
  TexturePageValues v;
  v.name = name;
  v.image = image;
  return v;
}

// A procedural page with `count` elements numbered from 1.
TexturePageValues procedural_values(int16_t version, int count) {
  // The contents are the same for each version; the version decides which of them the reader is
  // expected to find.
  TexturePageValues v = tex_values("Flames", "fire.bgf");
  v.version = version;
  v.flags = TXF_PROCEDURAL | TXF_WATER;
  // Palette entry i is 0x8000 with i * 3 in the low bits, so entry 254 is 0x8000 | 762, or 0x82FA.
  for (int i = 0; i < 255; i++) v.palette.push_back(static_cast<uint16_t>(0x8000 | (i * 3)));
  v.heat = 77;
  v.thickness = 2;
  v.water_light = 6;
  v.eval_interval = 0.25f;
  v.swing_time = 3.0f;
  v.swing_level = 12;
  for (int i = 0; i < count; i++) {
    // The cast wraps numbers above 255: element 256 gets 0, and element 8000 gets 64, since 8000
    // is 31 * 256 + 64.
    uint8_t b = static_cast<uint8_t>(i + 1);
    v.elements.push_back({b, 2, 3, 4, b, 6, 7, static_cast<uint8_t>(255 - b)});
  }
  v.sound = "hiss";
  v.sound_value = 0.5f;
  return v;
}

}  // namespace

// Fixture for pages in the current format, read from table files. gtest builds a new fixture for
// each test, so `page_` starts fresh there, but within a test it is used for one read after
// another, and leftovers of an earlier page would show in the checks.
class TexturePages : public PagesTest {
 protected:
  // Reads the first page of Table.gam; checks that the reader stopped at the page's end.
  int read_table(texture_page* page) {
    return read_first("Table.gam", page, [](CFILE* f, texture_page* p) {
      int r = mng_ReadNewTexturePage(f, p);
      // The check applies to accepted pages alone; a refused page may stop the reader anywhere.
      if (r == 1) {
        EXPECT_EQ(mng_PageBytesLeft(f), 0) << "the reader reads the page to its end";
      }
      return r;
    });
  }
  std::unique_ptr<texture_page> page_ = std::make_unique<texture_page>();
};

TEST_F(TexturePages, PagesWrittenBackAreByteForByteTheSame) {
  TexturePageValues lit = tex_values("Lamp", "lamp.ifl");
  lit.red = 1.0f;
  lit.green = 0.5f;
  lit.alpha = 0.75f;
  lit.cycle_time = 2.0f;
  lit.slide_u = 0.125f;
  lit.slide_v = -1.0f;
  lit.float_value = 0.3f;
  lit.flare_kind = 3;
  lit.integer_value = -17;
  lit.flags = TXF_ANIMATED | TXF_BREAKABLE | TXF_EMITS_LIGHT | 0x4;
  lit.alternate = "Lamp Broken";
  lit.sound = "buzz";
  lit.sound_value = 0.8f;
  // Three pages: one without procedural data, one with a few elements and one with 8000, the most
  // that a page keeps.
  for (const TexturePageValues& v : {lit, procedural_values(7, 5), procedural_values(7, 8000)}) {
    SCOPED_TRACE(v.name);
    TableBuilder table;
    table.texture(v);
    write("Table.gam", table);
    ASSERT_EQ(read_table(page_.get()), 1);
    // The table holds just this one page, so the writer has to produce the whole file again.
    EXPECT_EQ(written(page_.get(), mng_WriteNewTexturePage), table.bytes());
  }
  // After the loop `page_` holds the last page, the one with 8000 elements.
  EXPECT_STREQ(page_->tex.name, "Flames");
  EXPECT_EQ(page_->element_count, 8000);
  // The 8000th element was numbered 64 after wrapping, so its last byte is 255 - 64 = 191.
  EXPECT_EQ(page_->element_y2[7999], static_cast<uint8_t>(255 - static_cast<uint8_t>(8000)));
}

TEST_F(TexturePages, EachVersionReadsItsOwnLayout) {
  // Each step adds to what is read: from version 5 the sound value, before that 1.0; from version
  // 6 the swing time and level, before that 0 and 8; from version 7 the sound's name. Versions 1
  // and 4 stand for the older pages.
  struct Case {
    int16_t version;
    float swing_time;
    uint8_t swing_level;
    const char* sound;
    float sound_value;
  } cases[] = {
      {1, 0.0f, 8, "", 1.0f},  {4, 0.0f, 8, "", 1.0f},      {5, 0.0f, 8, "", 0.5f},
      {6, 3.0f, 12, "", 0.5f}, {7, 3.0f, 12, "hiss", 0.5f},
  };
  for (const Case& c : cases) {
    for (bool procedural : {true, false}) {
      SCOPED_TRACE(testing::Message() << "version " << c.version << (procedural ? " procedural" : ""));
      TexturePageValues v = procedural_values(c.version, 2);
      // The heat, palette and elements stay in `v`, but without the flag the reader must leave
      // those fields of the page at their defaults.
      if (!procedural) v.flags = 0;
      write("Table.gam", TableBuilder().texture(v));
      ASSERT_EQ(read_table(page_.get()), 1);
      EXPECT_STREQ(page_->tex.name, "Flames");
      EXPECT_STREQ(page_->sound_name, c.sound) << "versions 5 and 6 drop an old sound number";
      EXPECT_FLOAT_EQ(page_->tex.extra_factor, c.sound_value);
      // Reading stores just the sound's name; its index is looked up when the page is assigned to
      // a texture.
      EXPECT_EQ(page_->tex.ambient_sound, -1);
      EXPECT_EQ(page_->tex.in_use, 1);
      if (procedural) {
        EXPECT_EQ(page_->tex.flags, TXF_PROCEDURAL | TXF_WATER);
        EXPECT_FLOAT_EQ(page_->swing_time, c.swing_time);
        EXPECT_EQ(page_->swing_level, c.swing_level);
        EXPECT_EQ(page_->element_count, 2);
        EXPECT_EQ(page_->element_x1[1], 2);
        EXPECT_EQ(page_->element_size[1], 4) << "the fourth byte on file is the size";
        // The % binds tighter than the |, so this is 0x8000 | 762.
        EXPECT_EQ(page_->palette[254], 0x8000 | 762 % 0x8000);
        EXPECT_EQ(page_->heat, 77);
      } else {
        EXPECT_EQ(page_->element_count, 0);
        EXPECT_EQ(page_->heat, 200) << "the defaults stay";
      }
    }
  }
}

TEST_F(TexturePages, ElementCountsOutsideTheBufferAreBounded) {
  // 8003 elements: the warning, 8000 kept, the rest read and dropped so the sound stays in step.
  TexturePageValues many = procedural_values(7, 8003);
  write("Table.gam", TableBuilder().texture(many));
  LogCapture log;
  ASSERT_EQ(read_table(page_.get()), 1);
  EXPECT_EQ(page_->element_count, MAX_PROC_ELEMENTS);
  EXPECT_STREQ(page_->sound_name, "hiss");
  EXPECT_FLOAT_EQ(page_->tex.extra_factor, 0.5f);
  std::vector<std::string> records = log.records();
  EXPECT_NE(std::find(records.begin(), records.end(), "ERROR Warning! Too many procedural elements!"), records.end());

  // A negative count reads none and the texture is not procedural.
  TexturePageValues negative = procedural_values(7, 0);
  // The override puts a count in the page that doesn't match the elements written.
  negative.count_override = true;
  negative.element_count_override = -5;
  write("Table.gam", TableBuilder().texture(negative));
  ASSERT_EQ(read_table(page_.get()), 1);
  EXPECT_EQ(page_->element_count, 0);
  EXPECT_FALSE(page_->tex.flags & TXF_PROCEDURAL);
  // The sound is still found, so the negative count didn't move the reader away from its place in
  // the page.
  EXPECT_STREQ(page_->sound_name, "hiss");

  // A count that claims more elements than the page holds rejects the page.
  TexturePageValues lying = procedural_values(7, 2);
  lying.count_override = true;
  // 30000 elements would need 240000 bytes where the page has 16. The 8003 above are accepted
  // because those elements really are in the page.
  lying.element_count_override = 30000;
  write("Table.gam", TableBuilder().texture(lying));
  EXPECT_EQ(read_table(page_.get()), 0);
}

TEST_F(TexturePages, InvalidAlternatesAreEmptyAndCutPagesAreRejected) {
  TexturePageValues v = tex_values("Glass", "glass.bgf");
  // The name only begins with "invalid", in lower case, and is still emptied.
  v.alternate = "invalidated glass";
  write("Table.gam", TableBuilder().texture(v));
  ASSERT_EQ(read_table(page_.get()), 1);
  EXPECT_STREQ(page_->alternate_name, "");

  std::vector<uint8_t> body = ks_test::texture_body(tex_values("Cut", "cut.bgf"));
  // The cuts fall at the first bytes and just before the last one, so even a single missing byte
  // must be noticed.
  for (size_t keep : {size_t{1}, size_t{5}, body.size() - 1}) {
    SCOPED_TRACE(keep);
    // The shortened body is put into a page of its own, so the table around it is whole and the
    // reader has to notice the end of the page.
    write("Table.gam", TableBuilder().page(1, std::vector<uint8_t>(body.begin(), body.begin() + keep)));
    EXPECT_EQ(read_table(page_.get()), 0);
  }
}

TEST_F(TexturePages, AlternatesThatNameEachOtherLoadOnceEach) {
  save_bgf("a.bgf", 8, 8, 1);
  save_bgf("b.bgf", 8, 8, 2);
  TexturePageValues a = tex_values("Door A", "a.bgf");
  a.flags = TXF_BREAKABLE;
  a.alternate = "Door B";
  TexturePageValues b = tex_values("Door B", "b.bgf");
  b.flags = TXF_BREAKABLE;
  b.alternate = "door a";
  TexturePageValues again = tex_values("DOOR A", "b.bgf");
  write("Table.gam", TableBuilder().texture(a).texture(b).texture(again));
  // Loading "Door A" needs "Door B", which has no slot yet, so that page is searched for and
  // loaded at once. Its own alternate, "door a", is already in a slot, which ends the circle. When
  // the load reaches the second and third pages, their names are taken and both are dropped.
  ASSERT_EQ(mng_LoadNetPages(0), 1);
  int ta = FindTextureByName("Door A"), tb = FindTextureByName("Door B");
  ASSERT_GT(ta, 0);
  ASSERT_GT(tb, 0);
  EXPECT_EQ(Texture_count, 3) << "slot 0 and the two doors: the later pages of loaded names are dropped";
  EXPECT_EQ(Textures[ta].broken_texture, tb) << "a forward reference loads the later page";
  EXPECT_EQ(Textures[tb].broken_texture, ta) << "the name is in the slot before its alternate loads";
  EXPECT_STREQ(GameBitmaps[Textures[ta].image].name, "a.bgf") << "the first page of a name wins";
}

TEST_F(TexturePages, OverlayReleasesOnlyTheTexturesOwnImage) {
  save_bgf("a.bgf", 8, 8, 1);
  save_bgf("b.bgf", 8, 8, 2);
  save_bgf("c.bgf", 8, 8, 3);
  TexturePageValues a = tex_values("Panel", "a.bgf");
  a.flags = TXF_BREAKABLE;
  a.alternate = "Panel Broken";
  write("Table.gam", TableBuilder().texture(a).texture(tex_values("Panel Broken", "b.bgf")));
  TexturePageValues over = tex_values("panel", "c.bgf");
  // The overlay page has no flags of its own, so the expected TXF_EMITS_LIGHT comes from this
  // colour, and the breakable flag of the first page must be gone.
  over.red = 0.5f;
  write("extra.gam", TableBuilder().texture(over));
  LogCapture log;
  // One call reads both tables, "Table.gam" and then "extra.gam", whose "panel" replaces "Panel"
  // although the case differs.
  ASSERT_EQ(mng_LoadNetPages(0), 1);
  int t = FindTextureByName("Panel"), broken = FindTextureByName("Panel Broken");
  ASSERT_GT(broken, 0);
  // Remembered to show that replacing "Panel" releases a.bgf but not b.bgf, which it reached
  // through its alternate.
  int broken_image = Textures[broken].image;
  EXPECT_EQ(Textures[t].flags, TXF_EMITS_LIGHT) << "replaced in its slot";
  EXPECT_STREQ(GameBitmaps[Textures[t].image].name, "c.bgf");
  EXPECT_GT(GameBitmaps[broken_image].ref_count, 0) << "the alternate's image is another texture's";
  EXPECT_EQ(Textures[broken].image, broken_image);
  std::vector<std::string> records = log.records();
  EXPECT_NE(std::find(records.begin(), records.end(), "DEBUG OVERLAYING TEXTURE panel"), records.end());
}

TEST_F(TexturePages, SearchesGoOnToTheExtraTableFromItsStart) {
  save_bgf("x.bgf", 8, 8, 1);
  write("Table.gam", TableBuilder().texture(tex_values("Main", "x.bgf")).texture(tex_values("Main2", "x.bgf")));
  // Names of the main table's length, so that the offset falls between pages there too.
  write("extra.gam", TableBuilder().texture(tex_values("Xtra", "x.bgf")).texture(tex_values("Xtra2", "x.bgf")));
  // The size of a table with the first page alone is the offset at which the second page starts.
  int past_first = static_cast<int>(TableBuilder().texture(tex_values("Main", "x.bgf")).size());
  // From an offset in the main table: the main table from there, then "extra.gam" from its start.
  EXPECT_TRUE(mng_FindSpecificTexPage("xtra", page_.get(), past_first));
  // "Xtra" is the first page of its table, so it would be missed if the offset were used there as
  // well.
  EXPECT_STREQ(page_->tex.name, "Xtra");
  EXPECT_FALSE(mng_FindSpecificTexPage("main", page_.get(), past_first)) << "the search starts at the offset";
  EXPECT_TRUE(mng_FindSpecificTexPage("main2", page_.get(), past_first));
  // While "extra.gam" is read it is the first file searched, and the offset holds in it.
  mng_current_extra_file = MNG_EXTRA_TABLE_NAME;
  // Now "Xtra" lies before the offset and is passed over, while "Xtra2" starts right at it.
  EXPECT_FALSE(mng_FindSpecificTexPage("xtra", page_.get(), past_first));
  EXPECT_TRUE(mng_FindSpecificTexPage("xtra2", page_.get(), past_first));
  // The name is global state and would change where the loads below search.
  mng_current_extra_file = "";
  // Loads by name without a file search from the start.
  EXPECT_GT(mng_LoadTextureByName("MAIN", nullptr), 0);
  EXPECT_EQ(mng_LoadTextureByName("nowhere", nullptr), -1);
}

TEST_F(TexturePages, LocalPagesReplaceOrAddWithATrackLock) {
  save_bgf("a.bgf", 8, 8, 1);
  save_bgf("b.bgf", 8, 8, 2);
  // The local table has "Rock", which is loaded by then and must be replaced, and "Sand", which is
  // new and must be added.
  write("Table.gam", TableBuilder().texture(tex_values("Rock", "a.bgf")));
  TexturePageValues rock = tex_values("Rock", "b.bgf");
  rock.integer_value = 5;
  write("Table.loc", TableBuilder().texture(rock).texture(tex_values("Sand", "a.bgf")));
  ASSERT_EQ(mng_LoadNetPages(0), 1);
  int t = FindTextureByName("rock");
  ASSERT_EQ(mng_LoadLocalPages(), 1);
  // The slot must stay the same, because other data refers to a texture by its index.
  EXPECT_EQ(FindTextureByName("rock"), t);
  EXPECT_EQ(Textures[t].misc_value, 5);
  EXPECT_GT(FindTextureByName("sand"), 0);
  EXPECT_GE(mng_FindTrackLock("Rock", PAGETYPE_TEXTURE), 0);
  EXPECT_GE(mng_FindTrackLock("Sand", PAGETYPE_TEXTURE), 0);

  // The reverse assignment gives the names back.
  mng_AssignTextureToTexPage(t);
  EXPECT_STREQ(mng_texture_page.image_name, "b.bgf");
  EXPECT_EQ(mng_texture_page.tex.misc_value, 5);
}

TEST_F(TexturePages, AddonPagesReplaceAndAreRestoredWhenUndone) {
  save_bgf("a.bgf", 8, 8, 1);
  save_bgf("b.bgf", 8, 8, 2);
  TexturePageValues main_rock = tex_values("Rock", "a.bgf");
  main_rock.integer_value = 1;
  write("Table.gam", TableBuilder().texture(main_rock));
  TexturePageValues addon_rock = tex_values("ROCK", "b.bgf");
  addon_rock.integer_value = 2;
  TexturePageValues bad = tex_values("Sneaky", "../a.bgf");
  write("mission.gam", TableBuilder().texture(addon_rock).texture(tex_values("Moss", "b.bgf")).texture(bad));
  // The main table comes first, so that "Rock" already has a slot for the add-on to replace.
  ASSERT_EQ(mng_LoadNetPages(0), 1);
  int rock = FindTextureByName("Rock");
  ASSERT_TRUE(mng_AddAddonTable("mission.gam"));
  // Adding the table above and loading its pages are separate steps; the textures are checked
  // after the second.
  mng_LoadAddonPages();
  EXPECT_EQ(FindTextureByName("rock"), rock);
  EXPECT_EQ(Textures[rock].misc_value, 2);
  EXPECT_GT(FindTextureByName("Moss"), 0);
  EXPECT_EQ(FindTextureByName("Sneaky"), -1) << "add-on pages may only name plain file names";
  // Of the add-on's three pages just "Sneaky" counts as an error, and it doesn't keep the other
  // two from loading.
  EXPECT_EQ(mng_DataErrorCount(), 1);
  // Undoing treats the two textures differently: "Rock" gets its main page and image back in the
  // same slot, while "Moss", which the main table doesn't have, loses its slot.
  mng_FreeAddonTables();
  EXPECT_EQ(Textures[rock].misc_value, 1) << "restored from the main table";
  EXPECT_STREQ(GameBitmaps[Textures[rock].image].name, "a.bgf");
  EXPECT_EQ(FindTextureByName("Moss"), -1) << "the add-on's own texture is freed";
}
