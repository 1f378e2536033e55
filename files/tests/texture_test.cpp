// The texture table: slots and their defaults, name lookups, loading images at a size class,
// low-memory reduction on page-in, animated frames at chosen game times, procedural evaluation
// timing, transparency, bump maps and walking the used slots.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "files/tests/texture_fixture.h"
#include "platform/args.h"
#include "platform/timer.h"

// Sets the engine's globals by hand (game time, frame counter, memory modes, detail settings),
// calls the texture functions and reads the results straight out of Textures, VClips and
// GameBitmaps. Many checks go through GetCurrentTextureBitmap, which turns a slot number into the
// bitmap to draw: a still image, the vclip frame for the current time, or a procedural's work
// bitmap. An invalid slot or an animation with no usable frame gives bitmap 0. The fixture's
// InitTextures fills slot 0 before each test, so the slots a test allocates start at 1.
class Texture : public TextureTest {};

TEST_F(Texture, InitMakesTheSampleTextureAndNewSlotsGetTheirDefaults) {
  EXPECT_EQ(Texture_count, 1);
  EXPECT_STREQ(Textures[0].name, "SAMPLE TEXTURE");
  EXPECT_EQ(Textures[0].image, 0);
  EXPECT_EQ(GetCurrentTextureBitmap(0, false), 0);

  // Declarators are evaluated left to right, so a is allocated before b and the exact numbers can
  // be checked.
  int a = AllocateTextureSlot(), b = AllocateTextureSlot();
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  const texture& t = Textures[a];
  EXPECT_EQ(t.image, -1);
  EXPECT_EQ(t.broken_texture, -1);
  EXPECT_EQ(t.bumpmap, -1);
  EXPECT_EQ(t.ambient_sound, -1);
  EXPECT_FLOAT_EQ(t.shine, 0.6f);
  EXPECT_FLOAT_EQ(t.opacity, 1.0f);
  EXPECT_FLOAT_EQ(t.cycle_time, 1.0f);
  EXPECT_EQ(t.procedural, nullptr);
  EXPECT_EQ(t.in_use, 1);
  FreeTextureSlot(a);
  EXPECT_EQ(Textures[a].in_use, 0);
  EXPECT_EQ(AllocateTextureSlot(), a) << "the lowest free slot is taken";
  // Slot 0, b and the reused a make three; freeing a lowered the count and taking it again raised
  // it.
  EXPECT_EQ(Texture_count, 3);

  while (Texture_count < MAX_TEXTURES) ASSERT_GE(AllocateTextureSlot(), 0);
  // A full table answers -1 and leaves the count alone, so callers have to check the result before
  // indexing Textures.
  EXPECT_EQ(AllocateTextureSlot(), -1);
  EXPECT_EQ(Texture_count, MAX_TEXTURES);
  // -1 and MAX_TEXTURES are the nearest indexes outside the table at each end. Freeing them must
  // do nothing, and asking for their bitmap falls back to 0.
  FreeTextureSlot(-1);
  FreeTextureSlot(MAX_TEXTURES);
  EXPECT_EQ(GetCurrentTextureBitmap(-1, false), 0);
  EXPECT_EQ(GetCurrentTextureBitmap(MAX_TEXTURES, false), 0);
}

TEST_F(Texture, AnimatedFramesFollowTheGameClock) {
  std::vector<int> frames;
  for (int i = 0; i < 4; i++) frames.push_back(make_bitmap(2, 2, i, numbered("f", i)));
  int v = make_vclip(frames);
  int loop = animated_texture(v, 2.0f);
  // animated_texture only stores the vclip's index, so the reference of the second texture sharing
  // v is counted here by hand.
  VClips[v].ref_count++;
  int bounce = animated_texture(v, 4.0f, TXF_BACK_AND_FORTH);
  // Sets the clock and maps the bitmap handle back to its position in frames. The result is -1 for
  // a bitmap outside the vclip, which is what gives the later "at least 0" checks their meaning.
  auto frame_at = [&](int t, float time) {
    Game_time = time;
    int bm = GetCurrentTextureBitmap(t, false);
    for (int i = 0; i < 4; i++)
      if (frames[i] == bm) return i;
    return -1;
  };
  // 4 frames over 2 s: half a second each.
  struct Case {
    float time;
    int frame;
  } loop_cases[] = {{0.0f, 0}, {0.49f, 0}, {0.5f, 1}, {1.2f, 2}, {1.99f, 3}, {2.0f, 0}, {7.6f, 3}, {1001.0f, 2}};
  // Time wraps at the cycle length: 7.6 s leaves 1.6 s, and 1.6 / 0.5 = 3.2 gives frame 3; 1001 s
  // leaves 1 s, which gives frame 2.
  for (const Case& c : loop_cases) EXPECT_EQ(frame_at(loop, c.time), c.frame) << "time " << c.time;

  // Back and forth over 4 frames and 4 s: 0 1 2 3 3 2 1 0, a second per frame.
  int expected[] = {0, 1, 2, 3, 3, 2, 1, 0, 0, 1};
  // The added 0.5 samples the middle of each second, away from rounding at the frame edges. A
  // round trip takes 8 s, twice the cycle time, so i = 8 (8.5 s) starts again at frame 0.
  for (int i = 0; i < 10; i++) EXPECT_EQ(frame_at(bounce, 0.5f + static_cast<float>(i)), expected[i]) << i;

  // Bad clocks and cycle times show the first frame.
  float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  for (float time : {-0.5f, -1e30f, nan}) EXPECT_EQ(frame_at(loop, time), 0) << time;
  for (float cycle : {0.0f, -2.0f, nan}) {
    Textures[loop].cycle_time = cycle;
    EXPECT_EQ(frame_at(loop, 3.0f), 0) << "cycle " << cycle;
  }
  // The loop above left a NaN cycle, which always shows frame 0; without a valid cycle the checks
  // below would pass without exercising large clocks.
  Textures[loop].cycle_time = 2.0f;
  // Clocks far beyond an int still give a frame of the vclip.
  for (float time : {3e9f, 1e30f, inf}) EXPECT_GE(frame_at(loop, time), 0) << time;
  EXPECT_GE(frame_at(bounce, 1e30f), 0);
}

TEST_F(Texture, AnimatedTextureWithoutUsableFramesShowsTheErrorBitmap) {
  // The last argument defers the load, so a slot comes back even though no such file exists. The
  // failure only shows when the frame is first asked for.
  int deferred = LoadVClipByName("gone.baf", 0, 0, 1);
  int t = animated_texture(deferred, 1.0f);
  EXPECT_EQ(GetCurrentTextureBitmap(t, false), 0);
  EXPECT_TRUE(VClips[deferred].flags & VCF_NOT_PAGED_IN) << "the page-in was tried and failed";

  // -1 is what a new slot holds and MAX_VCLIPS is one past the end; neither may be used to index
  // VClips.
  int bad = animated_texture(-1, 1.0f);
  EXPECT_EQ(GetCurrentTextureBitmap(bad, false), 0);
  Textures[bad].image = MAX_VCLIPS;
  EXPECT_EQ(GetCurrentTextureBitmap(bad, false), 0);
}

TEST_F(Texture, LoadTextureImageScalesToTheSizeClassUnlessDeferred) {
  put_bgf("small.bgf", 64, 64, 1);
  int animated = -1;
  {
    OutputCapture out;
    // The third argument is the size class. As the calls here show, 1 gives 128 x 128, 2 gives 64
    // x 64 and 0 keeps the size of the file.
    int h = LoadTextureImage("small.bgf", &animated, 1, 1, 0);
    ASSERT_GT(h, 0);
    EXPECT_EQ(animated, 0);
    EXPECT_NE(out.text().find("WARNING: Resizing bitmap small.bgf from 64 x 64 to 128 x 128!"), std::string::npos);
    EXPECT_EQ(bm_GetWidth(h), 128);
    EXPECT_EQ(bm_GetHeight(h), 128);
    EXPECT_STREQ(GameBitmaps[h].name, "small.bgf");
    EXPECT_TRUE(GameBitmaps[h].flags & BF_MIPMAPPED);
    // Doubling repeats source pixels, so (3, 5) comes from (3 / 2, 5 / 2) = (1, 2), which is index
    // 2 * 64 + 1 in the 64-pixel-wide source.
    EXPECT_EQ(bm_GetPixel(h, 3, 5), opaque(64 * 64, 1)[2 * 64 + 1]);
    // Releases the enlarged copy before the same name is loaded again at another size.
    bm_FreeBitmap(h);
  }
  int same = LoadTextureImage("small.bgf", nullptr, 2, 0, 0);
  EXPECT_EQ(bm_GetWidth(same), 64);
  int kept = LoadTextureImage("small.bgf", nullptr, 0, 0, 0);
  EXPECT_EQ(bm_GetWidth(kept), 64);
  int later = LoadTextureImage("small.bgf", nullptr, 1, 1, 1);
  ASSERT_GT(later, 0);
  EXPECT_EQ(later, same) << "a deferred load of a loaded bitmap shares it, unscaled";

  put_bgf("other.bgf", 64, 64, 2);
  // Unlike small.bgf, this name is not loaded yet, so the deferred call only registers a bitmap
  // whose pixels are still to come.
  int reg = LoadTextureImage("other.bgf", nullptr, 1, 1, 1);
  ASSERT_GT(reg, 0);
  EXPECT_TRUE(GameBitmaps[reg].flags & BF_NOT_RESIDENT);

  put_bgf("fr.bgf", 8, 8, 3);
  put_text("loop.IFL", "fr.bgf\n");
  int v = LoadTextureImage("loop.IFL", &animated, 0, 0, 0);
  EXPECT_EQ(animated, 1);
  // For an animation the result is a vclip index, not a bitmap handle, and 0 is valid; the
  // animated output tells the caller which table to use.
  ASSERT_GE(v, 0);
  EXPECT_EQ(VClips[v].frame_count, 1);

  // Failures return -1 rather than bitmap 0, so a caller can tell a missing image from a loaded
  // one.
  EXPECT_EQ(LoadTextureImage("a.b", &animated, 1, 0, 0), -1);
  EXPECT_EQ(LoadTextureImage(nullptr, &animated, 1, 0, 0), -1);
  EXPECT_EQ(LoadTextureImage("nothere.bgf", &animated, 1, 0, 0), -1);
  EXPECT_EQ(LoadTextureImage("nothere.baf", &animated, 1, 0, 0), -1);
}

TEST_F(Texture, NameLookupsIgnoreCaseAndLookInsideAnimations) {
  int a = AllocateTextureSlot();
  snprintf(Textures[a].name, TEXTURE_NAME_LEN, "Lava Rock");
  Textures[a].image = make_bitmap(2, 2, 1, "lava.bgf");
  int b = AllocateTextureSlot();
  snprintf(Textures[b].name, TEXTURE_NAME_LEN, "Water");
  int v = make_vclip({make_bitmap(2, 2, 2, "ripple0.bgf"), make_bitmap(2, 2, 3, "ripple1.bgf")});
  Textures[b].flags = TXF_ANIMATED;
  Textures[b].image = v;
  FreeTextureSlot(AllocateTextureSlot());  // a hole before the end of the used slots

  EXPECT_EQ(FindTextureByName("LAVA ROCK"), a);
  EXPECT_EQ(FindTextureByName("water"), b);
  EXPECT_EQ(FindTextureByName("sample texture"), 0);
  // The whole name has to match; a prefix is not enough.
  EXPECT_EQ(FindTextureByName("Lava"), -1);
  EXPECT_EQ(FindTextureByName(nullptr), -1);
  EXPECT_EQ(FindTextureByBitmapName("LAVA.BGF"), a);
  // Matches the second frame, so the search must go through the vclip's frames and not stop at the
  // first.
  EXPECT_EQ(FindTextureByBitmapName("Ripple1.bgf"), b);
  EXPECT_EQ(FindTextureByBitmapName("ripple2.bgf"), -1);
}

TEST_F(Texture, PageInReducesInLowMemoryModes) {
  struct Case {
    // reduce picks the call under test: PageInTextureImage may shrink the image, while
    // PageInTexture with false must not. Low memory alone halves the side (128 to 64); with
    // super_low or dedicated added it is quartered (128 to 32). The rows with a 32, 256 or
    // procedural flag, and the 64-pixel image without a size flag, keep their size.
    bool low, super_low, dedicated, reduce;
    uint32_t flags;
    int side;
    int expected;
  } cases[] = {
      {false, false, false, true, 0, 128, 128},
      {true, false, false, false, 0, 128, 128},
      {true, false, false, true, 0, 128, 64},
      {true, false, false, true, TXF_SIZE_64, 64, 32},
      {true, true, false, true, 0, 128, 32},
      {true, false, true, true, 0, 128, 32},
      {true, false, false, true, TXF_SIZE_32, 128, 128},
      {true, false, false, true, TXF_SIZE_256, 256, 256},
      {true, false, false, true, TXF_PROCEDURAL, 128, 128},
      {true, false, false, true, 0, 64, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "low " << c.low << " super " << c.super_low << " dedicated " << c.dedicated
                                    << " flags " << c.flags << " side " << c.side);
    InitTextures();  // the hard cut is decided again by the first page-in
    // Drops the -dedicated argument that an earlier row may have left behind.
    ResetArgs();
    if (c.dedicated) GatherArgs("-dedicated");
    Low_memory_mode = c.low;
    Super_low_memory_mode = c.super_low;
    int t = AllocateTextureSlot();
    Textures[t].flags = c.flags;
    // Room for the smaller mip levels: they add a third of the base pixels at 2 bytes each. For
    // side 128 that is 5461 pixels, or 10922 bytes.
    int extra = c.side * c.side * 2 / 3;
    int bm = bm_AllocBitmap(c.side, c.side, extra);
    GameBitmaps[bm].flags |= BF_MIPMAPPED;
    snprintf(GameBitmaps[bm].name, BITMAP_NAME_LEN, "page.bgf");
    Textures[t].image = bm;
    // Counted after the page's bitmap exists, so a reduction that allocates a new bitmap without
    // freeing the old one shows up as one slot too many.
    int before = used_slots();
    if (c.reduce)
      PageInTextureImage(t);
    else
      PageInTexture(t, false);
    int now = Textures[t].image;
    EXPECT_EQ(bm_GetWidth(now), c.expected);
    EXPECT_EQ(bm_GetHeight(now), c.expected);
    EXPECT_EQ(used_slots(), before) << "the old bitmap is freed";
    EXPECT_TRUE(GameBitmaps[now].flags & BF_MIPMAPPED);
    EXPECT_STREQ(GameBitmaps[now].name, "page.bgf");
    bm_FreeBitmap(now);
  }
  ResetArgs();
}

TEST_F(Texture, PagingInAnAnimatedTextureLoadsItsFrames) {
  int frames[] = {make_bitmap(4, 4, 1, "p0.bgf"), make_bitmap(4, 4, 2, "p1.bgf")};
  int v = make_vclip({frames[0], frames[1]});
  ASSERT_EQ(SaveVClip("paged.baf", v), 1);
  int deferred = LoadVClipByName("paged.baf", 0, 0, 1);
  int t = animated_texture(deferred, 1.0f);
  PageInTextureImage(t);
  EXPECT_EQ(VClips[deferred].frame_count, 2);
  // Two frames share a 1 s cycle, so 0.6 s falls in the second one, made with seed 2. Pixels are
  // compared because the reloaded frame need not have the original's handle.
  Game_time = 0.6f;
  EXPECT_EQ(level(GetCurrentTextureBitmap(t, false)), opaque(16, 2));
}

TEST_F(Texture, ProceduralTexturesAreEvaluatedAtMostOncePerFrameAndSlowlyWithDetailOff) {
  int t = AllocateTextureSlot();
  Textures[t].flags = TXF_PROCEDURAL;
  Frame_count = 5;
  int work = GetCurrentTextureBitmap(t, false);
  ASSERT_NE(Textures[t].procedural, nullptr) << "the state is made on first use";
  texture_procedural& p = *Textures[t].procedural;
  EXPECT_EQ(work, p.work_bitmap);
  EXPECT_EQ(bm_GetWidth(work), 128);
  EXPECT_EQ(p.last_eval_frame, 5);
  EXPECT_EQ(p.heat, 128);
  EXPECT_EQ(p.first_particle, -1);
  EXPECT_EQ(p.palette[0], 0x8000);
  EXPECT_EQ(p.palette[127], 0x821F);
  EXPECT_EQ(p.palette[128], 0x821F);
  EXPECT_EQ(p.palette[255], 0xFFFF);

  // Same frame: not again, however many faces draw it.
  GameBitmaps[work].flags &= static_cast<uint8_t>(~BF_CHANGED);
  // BF_CHANGED was cleared just above, so finding it set again means that an evaluation wrote to
  // the bitmap.
  float first = p.last_eval_time;
  GetCurrentTextureBitmap(t, false);
  EXPECT_FALSE(GameBitmaps[work].flags & BF_CHANGED);
  EXPECT_EQ(p.last_eval_time, first);
  Frame_count = 6;
  GetCurrentTextureBitmap(t, false);
  EXPECT_TRUE(GameBitmaps[work].flags & BF_CHANGED);
  EXPECT_EQ(p.last_eval_frame, 6);

  // An interval that has not passed holds it back.
  p.eval_interval = 1000.0f;
  Frame_count = 7;
  // Passing true forces past the detail setting only; the texture's own interval still holds.
  GetCurrentTextureBitmap(t, true);
  EXPECT_EQ(p.last_eval_frame, 6);
  p.eval_interval = 0.0f;

  // Detail off: at most every 10 seconds unless forced.
  Detail_settings.procedurals = false;
  // Back-dating the stamp stands in for waiting. It is measured against timer_GetSeconds, not
  // Game_time, so changing the game clock would have no effect here.
  p.last_eval_time = timer_GetSeconds() - 5.0f;
  Frame_count = 8;
  GetCurrentTextureBitmap(t, false);
  EXPECT_EQ(p.last_eval_frame, 6);
  // The refused call left last_eval_frame at 6, so a forced call in the same frame can still
  // evaluate.
  GetCurrentTextureBitmap(t, true);
  EXPECT_EQ(p.last_eval_frame, 8);
  // The forced evaluation renewed the stamp, so it is moved back again, this time past the 10 s
  // limit.
  p.last_eval_time = timer_GetSeconds() - 10.5f;
  Frame_count = 9;
  GetCurrentTextureBitmap(t, false);
  EXPECT_EQ(p.last_eval_frame, 9);

  // The slot owns its state: freeing it frees the work bitmap.
  FreeTextureSlot(t);
  // p refers to the state that went with the slot and must not be read any more; work is a copied
  // handle, so its count can still be checked.
  EXPECT_EQ(GameBitmaps[work].ref_count, 0);
}

TEST_F(Texture, ProceduralWorkBitmapOfAnotherSizeIsNeverEvaluated) {
  int t = AllocateTextureSlot();
  Textures[t].flags = TXF_PROCEDURAL | TXF_SIZE_64;
  // Has to exist before the first use of the texture, which is when the message is printed.
  OutputCapture out;
  int work = GetCurrentTextureBitmap(t, false);
  EXPECT_EQ(bm_GetWidth(work), 64);
  EXPECT_NE(out.text().find("Couldn't evaluate procedural because it is not 128 x 128!"), std::string::npos);

  // Element arrays belong to the state.
  EXPECT_EQ(AllocProceduralElementArray(t, 0), 0);
  // Counts outside 1 to MAX_PROC_ELEMENTS are refused.
  EXPECT_EQ(AllocProceduralElementArray(t, MAX_PROC_ELEMENTS + 1), 0);
  EXPECT_EQ(AllocProceduralElementArray(t, 3), 1);
  EXPECT_EQ(Textures[t].procedural->elements[2].kind, 0);
  // Allocating over an existing array is allowed and needs no free in between.
  EXPECT_EQ(AllocProceduralElementArray(t, 5), 1);
  FreeProceduralElementArray(t);
  EXPECT_EQ(Textures[t].procedural->elements, nullptr);
  EXPECT_EQ(AllocProceduralElementArray(AllocateTextureSlot(), 2), 0) << "no state, no array";
}

TEST_F(Texture, TransparencyIsFoundInStillImagesAndAnyFrame) {
  int opaque_t = AllocateTextureSlot();
  Textures[opaque_t].image = make_bitmap(2, 2, 1, "o.bgf");
  EXPECT_FALSE(TextureHasTransparency(opaque_t));
  // The call also records its answer in the slot's flags, so both the result and the flag are
  // checked.
  EXPECT_FALSE(Textures[opaque_t].flags & TXF_TRANSPARENT_PIXELS);

  int holey = make_bitmap(2, 2, 2, "h.bgf");
  // The hole is the last of the four pixels, so the scan has to reach the end of the image.
  GameBitmaps[holey].pixels[3] = 0;
  int still = AllocateTextureSlot();
  Textures[still].image = holey;
  EXPECT_TRUE(TextureHasTransparency(still));
  EXPECT_TRUE(Textures[still].flags & TXF_TRANSPARENT_PIXELS);

  int frame = make_bitmap(2, 2, 3, "a1.bgf");
  // Every colour bit is set and only the top bit is clear: transparency depends on 0x8000, not on
  // the pixel being zero.
  GameBitmaps[frame].pixels[0] = 0x7FFF;
  // The transparent frame comes second, so checking the first frame alone would miss it.
  int v = make_vclip({make_bitmap(2, 2, 4, "a0.bgf"), frame});
  int anim = animated_texture(v, 1.0f);
  EXPECT_TRUE(TextureHasTransparency(anim));
  EXPECT_TRUE(Textures[anim].flags & TXF_TRANSPARENT_PIXELS);
}

TEST_F(Texture, BumpMapHoldsTheBrightnessDropsTowardsTheNeighbours) {
  int bm = bm_AllocBitmap(2, 2, 0);
  // Brightness of full red 0.29 * 248 = 71, green 0.6 * 248 = 148, blue 0.11 * 248 = 27, black 0.
  uint16_t px[] = {0xFC00, 0x83E0, 0x801F, 0x8000};
  // Row by row this gives red, green over blue, black, so the brightness values are 71, 148 over
  // 27, 0, with fractions cut off.
  std::copy(std::begin(px), std::end(px), GameBitmaps[bm].pixels);
  int t = AllocateTextureSlot();
  snprintf(Textures[t].name, TEXTURE_NAME_LEN, "bumpy");
  Textures[t].image = bm;
  OutputCapture out;
  BuildTextureBumpmaps(t);
  EXPECT_NE(out.text().find("Calculating bumpmap for texture named bumpy."), std::string::npos);
  // Must stop the test here, since -1 would turn into 65535 in the cast below.
  ASSERT_NE(Textures[t].bumpmap, -1);
  auto bump = static_cast<uint16_t>(Textures[t].bumpmap);
  ASSERT_EQ(bump_GetWidth(bump), 2);
  const auto* d = reinterpret_cast<const uint8_t*>(bump_GetData(bump));
  std::vector<uint8_t> bytes(d, d + 8);
  // Per pixel: drop to the right (0 in the last column), drop downward (0 in the last row), each
  // kept in 8 bits: 71 - 148 wraps to 179.
  std::vector<uint8_t> expected = {179, 71 - 27, 0, 148, 27, 0, 0, 0};
  // Red drops 71 - 27 = 44 downward; green has no right neighbour and drops 148 to black; blue
  // drops 27 to its right; black is in the last row and column, so both its bytes are 0.
  EXPECT_EQ(bytes, expected);

  BuildTextureBumpmaps(t);  // again: the old bump map is replaced, not leaked
  ReleaseTextureBumpmap(t);
  EXPECT_EQ(Textures[t].bumpmap, -1);

  int anim = animated_texture(make_vclip({make_bitmap(2, 2, 1, "b.bgf")}), 1.0f);
  // Animated textures are passed over and get no bump map.
  BuildTextureBumpmaps(anim);
  EXPECT_EQ(Textures[anim].bumpmap, -1);
}

TEST_F(Texture, WalkingUsedSlotsWrapsAround) {
  EXPECT_EQ(NextUsedTexture(0), 0) << "the only used slot";
  EXPECT_EQ(PreviousUsedTexture(0), 0);
  int a = AllocateTextureSlot(), b = AllocateTextureSlot(), c = AllocateTextureSlot();
  FreeTextureSlot(b);
  // The used slots are now 0, 1 and 3, so a walk has to step over the freed slot 2 in both
  // directions.
  EXPECT_EQ(NextUsedTexture(0), a);
  EXPECT_EQ(NextUsedTexture(a), c);
  EXPECT_EQ(NextUsedTexture(c), 0);
  EXPECT_EQ(PreviousUsedTexture(0), c);
  EXPECT_EQ(PreviousUsedTexture(c), a);
  // A start outside the table is accepted: far below it the walk begins at the first used slot,
  // and far above it the backward walk begins at the last.
  EXPECT_EQ(NextUsedTexture(-100), 0);
  EXPECT_EQ(PreviousUsedTexture(1 << 30), c);
  ReleaseAllTextures();
  EXPECT_EQ(Texture_count, 0);
  // With even slot 0 released there is nothing to land on, so the walk must end with -1 instead of
  // circling forever. TearDown then releases the already empty table once more.
  EXPECT_EQ(NextUsedTexture(0), -1);
  EXPECT_EQ(PreviousUsedTexture(0), -1);
}
