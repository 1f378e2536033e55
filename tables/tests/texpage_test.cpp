// Assigning texture pages to texture slots: the copied record, the image at its size class, the
// destroyed form, the light flag, the procedural state and the failure when the image is missing.
#include <gtest/gtest.h>

#include <memory>

#include "files/tests/texture_fixture.h"
#include "sound/sound_files.h"
#include "tables/texpage.h"
#include "tests/support/table_builder.h"
#include "tests/support/wav_builder.h"

namespace {

std::unique_ptr<texture_page> page_for(const char* name, const char* image, uint32_t flags = 0) {
  auto page = std::make_unique<texture_page>();
  mng_ClearTexturePage(page.get());
  snprintf(page->tex.name, TEXTURE_NAME_LEN, "%s", name);
  snprintf(page->image_name, TEXPAGE_NAME_LEN, "%s", image);
  page->tex.flags = flags;
  return page;
}

}  // namespace

class TextureAssign : public TextureTest {};

TEST_F(TextureAssign, PageFillsTheSlotAndRegistersItsImageAtTheSizeClass) {
  save_bgf("rock.bgf", 64, 64, 1);
  auto page = page_for("Rock", "rock.bgf", TXF_SIZE_256 | TXF_EMITS_LIGHT);
  page->tex.cycle_time = 3.0f;
  page->tex.scroll_u_period = 2.0f;
  page->tex.misc_value = 42;
  snprintf(page->sound_name, TEXPAGE_NAME_LEN, "DRIP");
  ks_test::SoundPageValues drip;
  drip.name = "drip";
  drip.file = "drip.wav";
  dir_.write("drip.wav", ks_test::wav_16bit({1, 2}));
  dir_.write("Table.gam", ks_test::TableBuilder().sound(drip).bytes());
  ClearSoundTables();
  int t = AllocateTextureSlot();
  ASSERT_EQ(mng_AssignTexPageToTexture(page.get(), t, nullptr), 1);
  const texture& tex = Textures[t];
  EXPECT_STREQ(tex.name, "Rock");
  EXPECT_FLOAT_EQ(tex.cycle_time, 3.0f);
  EXPECT_FLOAT_EQ(tex.scroll_u_period, 2.0f);
  EXPECT_EQ(tex.misc_value, 42);
  EXPECT_EQ(tex.ambient_sound, FindSoundName("drip")) << "the sound page is found by name";
  EXPECT_GE(tex.ambient_sound, 1);
  ClearSoundTables();
  EXPECT_EQ(tex.in_use, 1);
  EXPECT_FALSE(tex.flags & TXF_EMITS_LIGHT) << "no light colour: the flag is cleared";
  ASSERT_GT(tex.image, 0);
  EXPECT_TRUE(GameBitmaps[tex.image].flags & BF_NOT_RESIDENT) << "registered now, read on first use";
  EXPECT_FALSE(GameBitmaps[tex.image].flags & BF_WANTS_MIPS) << "the 256 class has no mip levels";
  EXPECT_EQ(FindTextureByName("ROCK"), t);

  auto lit = page_for("Lamp", "rock.bgf");
  lit->tex.light_blue = 0.5f;
  int l = AllocateTextureSlot();
  ASSERT_EQ(mng_AssignTexPageToTexture(lit.get(), l, nullptr), 1);
  EXPECT_TRUE(Textures[l].flags & TXF_EMITS_LIGHT);
  EXPECT_TRUE(GameBitmaps[Textures[l].image].flags & BF_WANTS_MIPS);
}

TEST_F(TextureAssign, AnimationPagesGetAVclip) {
  save_bgf("f0.bgf", 8, 8, 1);
  put_text("glow.ifl", "f0.bgf\n");
  auto page = page_for("Glow", "glow.ifl", TXF_ANIMATED | TXF_SIZE_32);
  int t = AllocateTextureSlot();
  ASSERT_EQ(mng_AssignTexPageToTexture(page.get(), t, nullptr), 1);
  int v = Textures[t].image;
  ASSERT_GE(v, 0);
  EXPECT_STREQ(VClips[v].name, "glow.baf");
  EXPECT_EQ(bm_GetWidth(GetCurrentTextureBitmap(t, false)), 32);
}

TEST_F(TextureAssign, DestroyedFormIsTheNamedTextureOrNone) {
  save_bgf("wall.bgf", 4, 4, 1);
  int broken = AllocateTextureSlot();
  snprintf(Textures[broken].name, TEXTURE_NAME_LEN, "Wall Broken");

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
  OutputCapture out;
  EXPECT_EQ(mng_AssignTexPageToTexture(page.get(), t, nullptr), 0);
  EXPECT_NE(out.text().find("Couldn't load bitmap 'nowhere.bgf' in AssignTexPage..."), std::string::npos);
  EXPECT_EQ(Textures[t].image, 0);
  EXPECT_EQ(Textures[t].in_use, 1) << "the slot stays in use";

  EXPECT_EQ(mng_AssignTexPageToTexture(page.get(), MAX_TEXTURES, nullptr), 0);
  EXPECT_EQ(mng_AssignTexPageToTexture(page.get(), AllocateTextureSlot() + 1, nullptr), 0) << "a free slot";
  EXPECT_EQ(mng_AssignTexPageToTexture(nullptr, t, nullptr), 0);
}
