// The bitmap table: the error bitmap, slots and reference counts, a full table, accessors and
// their level arithmetic, copying and scaling, mip generation, resizing, cutting into pieces, and
// the name hash.
#include <gtest/gtest.h>

#include <cstring>

#include "files/tests/bitmap_fixture.h"
#include "platform/gamerand.h"

using ks_test::Bytes;

namespace {

uint16_t rgb(int r, int g, int b) { return static_cast<uint16_t>(0x8000 | r << 10 | g << 5 | b); }

// A bitmap of the given size whose level 0 holds the pixels.
int make_bitmap(int w, int h, const std::vector<uint16_t>& pixels, bool mipped = false) {
  int n = bm_AllocBitmap(w, h, mipped ? w * h * 2 / 3 : 0);
  if (n < 0) return n;
  if (mipped) GameBitmaps[n].flags |= BF_MIPMAPPED;
  std::copy(pixels.begin(), pixels.end(), GameBitmaps[n].pixels);
  return n;
}

}  // namespace

class Bitmaps : public BitmapTest {};

TEST_F(Bitmaps, SlotZeroIsNoiseFromTheGameRandomNumbers) {
  bm_ShutdownBitmaps();
  game_srand(1234);
  bm_InitBitmaps();
  const bitmap& e = GameBitmaps[0];
  EXPECT_EQ(e.width, 128);
  EXPECT_EQ(e.height, 128);
  EXPECT_EQ(e.ref_count, 1);
  EXPECT_FALSE(e.flags & BF_MIPMAPPED);
  game_srand(1234);
  for (int i = 0; i < 128 * 128; i++) ASSERT_EQ(e.pixels[i], 0x8000 | game_rand()) << i;

  bm_FreeBitmap(0);
  bm_FreeBitmap(0);
  EXPECT_EQ(GameBitmaps[0].ref_count, 1);
  EXPECT_EQ(used_slots(), 1);
}

TEST_F(Bitmaps, SlotZeroTakesError1BgfScaledTo128) {
  put("error1.bgf",
      ks_test::bgf_image(122, "error1.bgf", 2, 2, {rgb(1, 0, 0), rgb(0, 1, 0), rgb(0, 0, 1), rgb(1, 1, 1)}));
  bm_ShutdownBitmaps();
  bm_InitBitmaps();
  const bitmap& e = GameBitmaps[0];
  ASSERT_EQ(e.width, 128);
  EXPECT_EQ(e.pixels[0], rgb(1, 0, 0));
  EXPECT_EQ(e.pixels[127], rgb(0, 1, 0));
  EXPECT_EQ(e.pixels[127 * 128], rgb(0, 0, 1));
  EXPECT_EQ(e.pixels[128 * 128 - 1], rgb(1, 1, 1));
  // The loaded copy is gone again, name and all.
  EXPECT_EQ(used_slots(), 1);
  EXPECT_EQ(bm_FindBitmapByName("error1.bgf"), -1);
}

TEST_F(Bitmaps, AllocationTakesTheLowestFreeSlotWithAFreshBlock) {
  int a = bm_AllocBitmap(4, 2, 0);
  int b = bm_AllocBitmap(3, 3, 10);
  ASSERT_EQ(a, 1);
  ASSERT_EQ(b, 2);
  const bitmap& r = GameBitmaps[a];
  EXPECT_EQ(r.ref_count, 1);
  EXPECT_EQ(r.cache_slot, -1);
  EXPECT_EQ(r.flags, BF_BRAND_NEW | BF_CHANGED);
  EXPECT_EQ(r.format, BITMAP_FORMAT_1555);
  EXPECT_EQ(r.mip_levels, 5);
  for (int i = 0; i < 4 * 2 + 1; i++) EXPECT_EQ(r.pixels[i], 0xAAAA);  // the 2 spare bytes too

  GameBitmaps[a].ref_count = 2;
  bm_FreeBitmap(a);
  EXPECT_EQ(GameBitmaps[a].ref_count, 1);
  bm_FreeBitmap(a);
  EXPECT_EQ(GameBitmaps[a].ref_count, 0);
  EXPECT_EQ(GameBitmaps[a].pixels, nullptr);
  EXPECT_EQ(bm_AllocBitmap(1, 1, 0), a);
  bm_FreeBitmap(a);
  bm_FreeBitmap(b);

  int nm = bm_AllocNoMemBitmap();
  ASSERT_EQ(nm, 1);
  EXPECT_EQ(GameBitmaps[nm].flags, 0x4A);
  EXPECT_EQ(GameBitmaps[nm].width, 1);
  EXPECT_EQ(GameBitmaps[nm].mip_levels, 0);
  EXPECT_EQ(GameBitmaps[nm].pixels, nullptr);
  bm_FreeBitmap(nm);
  EXPECT_EQ(used_slots(), 1);

  // Freed slots are taken again lowest first, whatever order they were freed in; a resize's
  // temporary slot is free again afterwards.
  for (int i = 1; i <= 5; i++) ASSERT_EQ(bm_AllocBitmap(2, 2, 0), i);
  bm_FreeBitmap(4);
  bm_FreeBitmap(2);
  EXPECT_EQ(bm_AllocBitmap(2, 2, 0), 2);
  bm_ResizeBitmap(2, 4, 4);
  EXPECT_EQ(bm_AllocBitmap(2, 2, 0), 4);
  EXPECT_EQ(bm_AllocBitmap(2, 2, 0), 6);
  for (int i = 1; i <= 6; i++) bm_FreeBitmap(i);
  EXPECT_EQ(bm_AllocBitmap(2, 2, 0), 1);
  bm_FreeBitmap(1);
  EXPECT_EQ(used_slots(), 1);
}

TEST_F(Bitmaps, FullTableAndImpossibleSizesFailWithoutTakingASlot) {
  for (int i = 1; i < MAX_BITMAPS; i++) ASSERT_EQ(bm_AllocBitmap(1, 1, 0), i);
  {
    OutputCapture out;
    EXPECT_EQ(bm_AllocBitmap(1, 1, 0), -1);
    EXPECT_EQ(bm_AllocNoMemBitmap(), -1);
    std::string text = out.text();
    size_t first = text.find("ERROR! Couldn't find a free bitmap to alloc!");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(text.find("Couldn't find a free bitmap to alloc!", first + 10), std::string::npos);
  }
  for (int i = 1; i < MAX_BITMAPS; i++) bm_FreeBitmap(i);

  struct Case {
    int w, h, extra;
  } cases[] = {{-1, 4, 0}, {4, -1, 0}, {4, 4, -1}, {70000, 1, 0}, {65535, 65535, 0}, {40000, 30000, 0}};
  for (const Case& c : cases) {
    OutputCapture out;
    EXPECT_EQ(bm_AllocBitmap(c.w, c.h, c.extra), -1) << c.w << "x" << c.h;
  }
  EXPECT_EQ(used_slots(), 1);
}

TEST_F(Bitmaps, AccessorsOfFreeSlotsAndLevels) {
  int free_slot = 77;
  int out_of_range = MAX_BITMAPS + 3;
  for (int h : {free_slot, out_of_range, -1}) {
    EXPECT_EQ(bm_GetWidth(h, 0), -1);
    EXPECT_EQ(bm_GetHeight(h, 0), -1);
    EXPECT_EQ(bm_GetMipCount(h), -1);
    EXPECT_EQ(bm_IsMipped(h), -1);
    EXPECT_EQ(bm_GetFormat(h), -1);
    EXPECT_EQ(bm_GetPixels(h, 0), nullptr);
    EXPECT_EQ(bm_GetPixel(h, 0, 0), 0);
    EXPECT_FALSE(bm_IsPixelTransparent(h, 0, 0));
    EXPECT_EQ(bm_CheckTransparency(h), 0);
  }
  EXPECT_EQ(bm_GetBitDepth(), 16);

  int plain = bm_AllocBitmap(16, 8, 0);
  int mipped = make_bitmap(16, 8, {}, true);
  EXPECT_EQ(bm_GetRowBytes(plain), 32);
  for (int level : {0, 1, 3, 33}) {
    EXPECT_EQ(bm_GetWidth(plain, level), 16);
    EXPECT_EQ(bm_GetHeight(plain, level), 8);
  }
  EXPECT_EQ(bm_GetWidth(mipped, 1), 8);
  EXPECT_EQ(bm_GetHeight(mipped, 2), 2);
  EXPECT_EQ(bm_GetWidth(mipped, 33), 8);  // the level is a shift taken modulo 32
  EXPECT_EQ(bm_IsMipped(mipped), 1);
  EXPECT_EQ(bm_IsMipped(plain), 0);

  // Level i starts after the pixels of all lower levels; a level a bitmap does not have is level 0.
  uint16_t* base = GameBitmaps[mipped].pixels;
  EXPECT_EQ(bm_GetPixels(mipped, 1), base + 128);
  EXPECT_EQ(bm_GetPixels(mipped, 2), base + 128 + 32);
  EXPECT_EQ(bm_GetPixels(mipped, 4), base + 128 + 32 + 8 + 2);
  EXPECT_EQ(bm_GetPixels(mipped, 5), base);
  EXPECT_EQ(bm_GetPixels(mipped, 40), base);
  EXPECT_EQ(bm_GetPixels(plain, 1), GameBitmaps[plain].pixels);
  // Flagged as mipped but without room for the levels: never a pointer past the block.
  GameBitmaps[plain].flags |= BF_MIPMAPPED;
  EXPECT_EQ(bm_GetPixels(plain, 1), GameBitmaps[plain].pixels);

  // The mip count byte, or the count derived from the width when the byte is 0.
  EXPECT_EQ(bm_GetMipCount(mipped), 5);
  struct Derived {
    int width;
    bool is_mipped;
    int count;
  } derived[] = {{128, true, 8}, {1, true, 1}, {0, true, 0}, {128, false, 0}};
  int d = bm_AllocBitmap(1, 1, 0);
  for (const Derived& c : derived) {
    GameBitmaps[d].width = static_cast<uint16_t>(c.width);
    GameBitmaps[d].mip_levels = 0;
    GameBitmaps[d].flags = c.is_mipped ? BF_MIPMAPPED : 0;
    EXPECT_EQ(bm_GetMipCount(d), c.count) << c.width;
  }
}

TEST_F(Bitmaps, TransparencyByFormat) {
  int a = make_bitmap(2, 1, {rgb(1, 2, 3), 0x7FFF});
  int b = make_bitmap(2, 1, {0x0FFF, 0x1000});
  GameBitmaps[b].format = BITMAP_FORMAT_4444;
  int c = make_bitmap(1, 1, {rgb(31, 31, 31)});
  EXPECT_EQ(bm_GetPixel(a, 0, 0), rgb(1, 2, 3));
  EXPECT_FALSE(bm_IsPixelTransparent(a, 0, 0));
  EXPECT_TRUE(bm_IsPixelTransparent(a, 1, 0));
  EXPECT_TRUE(bm_IsPixelTransparent(b, 0, 0));
  EXPECT_FALSE(bm_IsPixelTransparent(b, 1, 0));
  // Points outside the bitmap read nothing.
  EXPECT_EQ(bm_GetPixel(a, 2, 0), 0);
  EXPECT_EQ(bm_GetPixel(a, 0, 1), 0);
  EXPECT_EQ(bm_GetPixel(a, -1, 0), 0);
  EXPECT_FALSE(bm_IsPixelTransparent(a, 5, 5));

  EXPECT_EQ(bm_CheckTransparency(a), 1);
  EXPECT_TRUE(GameBitmaps[a].flags & BF_TRANSPARENT);
  EXPECT_EQ(bm_CheckTransparency(b), 1);
  EXPECT_EQ(bm_CheckTransparency(c), 0);
  EXPECT_FALSE(GameBitmaps[c].flags & BF_TRANSPARENT);

  bm_ClearBitmap(c);
  EXPECT_EQ(bm_GetPixel(c, 0, 0), 0);
}

TEST_F(Bitmaps, CopyStraightOrPointSampled) {
  // Equal sizes: every level copied, flags left alone.
  int src = make_bitmap(4, 4, std::vector<uint16_t>(16, rgb(1, 1, 1)), true);
  std::fill_n(bm_GetPixels(src, 1), 4, rgb(2, 2, 2));
  std::fill_n(bm_GetPixels(src, 2), 1, rgb(3, 3, 3));
  int dst = make_bitmap(4, 4, {}, true);
  GameBitmaps[dst].flags = BF_MIPMAPPED;
  bm_CopyBitmap(dst, src);
  EXPECT_EQ(GameBitmaps[dst].flags, BF_MIPMAPPED);
  EXPECT_EQ(level(dst, 1), std::vector<uint16_t>(4, rgb(2, 2, 2)));
  EXPECT_EQ(level(dst, 2), std::vector<uint16_t>(1, rgb(3, 3, 3)));

  // A mipped source into a bitmap with room for level 0 only: level 0 alone is written.
  int flat = bm_AllocBitmap(4, 4, 0);
  bm_CopyBitmap(flat, src);
  EXPECT_EQ(level(flat), std::vector<uint16_t>(16, rgb(1, 1, 1)));
  EXPECT_EQ(GameBitmaps[flat].pixels[16], 0xAAAA);  // the spare bytes after level 0 untouched

  // Different sizes: positions accumulate by source/destination steps, truncated.
  struct Case {
    int sw, sh, dw, dh;
    std::vector<int> expect;  // source indices, row by row
  } cases[] = {
      {2, 2, 4, 4, {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3}},
      {3, 3, 2, 2, {0, 1, 3, 4}},
      {4, 1, 3, 1, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    std::vector<uint16_t> px;
    for (int i = 0; i < c.sw * c.sh; i++) px.push_back(static_cast<uint16_t>(0x8000 | i));
    int s = make_bitmap(c.sw, c.sh, px);
    int d = bm_AllocBitmap(c.dw, c.dh, 0);
    GameBitmaps[d].flags = 0;
    bm_CopyBitmap(d, s);
    std::vector<uint16_t> want;
    for (int i : c.expect) want.push_back(static_cast<uint16_t>(0x8000 | i));
    EXPECT_EQ(level(d), want) << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh;
    EXPECT_TRUE(GameBitmaps[d].flags & BF_CHANGED);
    bm_FreeBitmap(s);
    bm_FreeBitmap(d);
  }

  // A long stretch: the accumulated position must never reach past the source's last column.
  std::vector<uint16_t> seven;
  for (int i = 0; i < 7; i++) seven.push_back(static_cast<uint16_t>(0x8000 | i));
  int s = make_bitmap(7, 1, seven);
  int wide = bm_AllocBitmap(65535, 1, 0);
  bm_CopyBitmap(wide, s);
  EXPECT_EQ(GameBitmaps[wide].pixels[65534], 0x8006);
}

TEST_F(Bitmaps, MipLevelsAverageTwoByTwoBlocks) {
  const uint16_t A = rgb(8, 16, 24), B = rgb(4, 8, 12), T = 0x0123;  // T: bit 15 clear
  struct Case {
    const char* what;
    uint16_t block[4];
    uint16_t want;
  } cases[] = {
      {"four opaque", {A, A, B, B}, rgb(6, 12, 18)},
      {"two transparent: divided by 4 all the same", {A, T, B, T}, rgb(3, 6, 9)},
      {"three transparent", {A, T, T, T}, 0},
      {"four transparent", {T, T, T, T}, 0},
  };
  for (const Case& c : cases) {
    int n = bm_AllocBitmap(2, 2, 2 * 2 * 2 / 3);
    std::copy(c.block, c.block + 4, GameBitmaps[n].pixels);
    bm_GenerateMipMaps(n);
    EXPECT_TRUE(GameBitmaps[n].flags & BF_MIPMAPPED);
    EXPECT_EQ(level(n, 1), std::vector<uint16_t>{c.want}) << c.what;
    bm_FreeBitmap(n);
  }

  int m = bm_AllocBitmap(2, 2, 2);
  GameBitmaps[m].format = BITMAP_FORMAT_4444;
  const uint16_t quad[4] = {0xF000, 0x1234, 0x0F00, 0x4321};
  std::copy(quad, quad + 4, GameBitmaps[m].pixels);
  bm_GenerateMipMaps(m);
  // Each nibble: its sum over the block divided by 4 (alpha 15+1+0+4 = 20 gives 5, ...).
  EXPECT_EQ(level(m, 1), std::vector<uint16_t>{0x5511});

  // Without room for the levels nothing past level 0 is written; the flag is still set.
  int small = bm_AllocBitmap(8, 8, 0);
  bm_GenerateMipMaps(small);
  EXPECT_TRUE(GameBitmaps[small].flags & BF_MIPMAPPED);
  EXPECT_EQ(GameBitmaps[small].pixels[64], 0xAAAA);

  // A 256 x 256 chain: each level the average of the one above.
  int big = bm_AllocBitmap(256, 256, 256 * 256 * 2 / 3);
  std::fill_n(GameBitmaps[big].pixels, 256 * 256, rgb(20, 10, 5));
  bm_GenerateMipMaps(big);
  EXPECT_EQ(level(big, 4), std::vector<uint16_t>(16 * 16, rgb(20, 10, 5)));
}

TEST_F(Bitmaps, ResizeKeepsTheHandleAndAsksForANewTexture) {
  int n = make_bitmap(2, 2, {rgb(1, 0, 0), rgb(0, 1, 0), rgb(0, 0, 1), rgb(1, 1, 1)}, true);
  GameBitmaps[n].flags = BF_MIPMAPPED;
  GameBitmaps[n].cache_slot = 9;
  int before = used_slots();
  bm_ResizeBitmap(n, 4, 4);
  EXPECT_EQ(used_slots(), before);
  EXPECT_EQ(bm_GetWidth(n, 0), 4);
  EXPECT_EQ(bm_GetHeight(n, 0), 4);
  EXPECT_EQ(level(n),
            (std::vector<uint16_t>{rgb(1, 0, 0), rgb(1, 0, 0), rgb(0, 1, 0), rgb(0, 1, 0), rgb(1, 0, 0), rgb(1, 0, 0),
                                   rgb(0, 1, 0), rgb(0, 1, 0), rgb(0, 0, 1), rgb(0, 0, 1), rgb(1, 1, 1), rgb(1, 1, 1),
                                   rgb(0, 0, 1), rgb(0, 0, 1), rgb(1, 1, 1), rgb(1, 1, 1)}));
  EXPECT_EQ(GameBitmaps[n].flags & (BF_MIPMAPPED | BF_BRAND_NEW | BF_CHANGED),
            BF_MIPMAPPED | BF_BRAND_NEW | BF_CHANGED);
  EXPECT_EQ(GameBitmaps[n].cache_slot, -1);
  // The new block has room for the levels.
  bm_GenerateMipMaps(n);
  EXPECT_EQ(level(n, 2), std::vector<uint16_t>{rgb(0, 0, 0)});  // (1+0+0+1)/4 per channel = 0
}

TEST_F(Bitmaps, SplitIntoChunksCutsSquarePieces) {
  std::vector<uint16_t> px(300 * 200);
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 300; x++) px[y * 300 + x] = static_cast<uint16_t>(0x8000 | ((x * 7 + y * 13) & 0x7FFF));
  int n = make_bitmap(300, 200, px);
  int before = used_slots();
  chunked_bitmap c{};
  ASSERT_TRUE(bm_SplitIntoChunks(n, &c));
  EXPECT_EQ(c.width, 300);
  EXPECT_EQ(c.height, 200);
  EXPECT_EQ(c.pieces_across, 3);
  EXPECT_EQ(c.pieces_down, 2);
  for (int i = 0; i < 6; i++) EXPECT_EQ(bm_GetWidth(c.pieces[i], 0), 128);
  // Every pixel of a piece is the source's, or 0 outside it (the right column holds 44 columns,
  // the bottom row 72 rows).
  for (int pi = 0; pi < 2; pi++)
    for (int pj = 0; pj < 3; pj++) {
      const uint16_t* p = bm_GetPixels(c.pieces[pi * 3 + pj], 0);
      for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
          int sx = pj * 128 + x, sy = pi * 128 + y;
          uint16_t want = (sx < 300 && sy < 200) ? px[sy * 300 + sx] : 0;
          ASSERT_EQ(p[y * 128 + x], want) << pi << "," << pj << " " << x << "," << y;
        }
    }
  bm_FreeChunkedBitmap(&c);
  EXPECT_EQ(c.pieces, nullptr);
  EXPECT_EQ(used_slots(), before);

  struct Size {
    int w, h, piece;
  } sizes[] = {{20, 40, 32}, {64, 300, 64}, {65, 65, 128}};
  for (const Size& s : sizes) {
    int b = bm_AllocBitmap(s.w, s.h, 0);
    chunked_bitmap k{};
    ASSERT_TRUE(bm_SplitIntoChunks(b, &k));
    EXPECT_EQ(bm_GetWidth(k.pieces[0], 0), s.piece);
    EXPECT_EQ(k.pieces_across, (s.w + s.piece - 1) / s.piece);
    bm_FreeChunkedBitmap(&k);
    bm_FreeBitmap(b);
  }

  // No room for the pieces: nothing is left allocated.
  int filler = 0;
  while (used_slots() < MAX_BITMAPS - 3) filler = bm_AllocBitmap(1, 1, 0);
  (void)filler;
  int in_use = used_slots();
  chunked_bitmap none{};
  EXPECT_FALSE(bm_SplitIntoChunks(n, &none));
  EXPECT_EQ(used_slots(), in_use);
}

TEST_F(Bitmaps, NamesFromPaths) {
  char name[BITMAP_NAME_LEN];
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"a.tga", "a.bgf"},
      {"textures\\Wall.PCX", "Wall.bgf"},
      {"dir/sub/x.y.tga", "x.y.bgf"},
      {"abcdefghijklmnopqrstuvwxyz0123456789.tga", "abcdefghijklmnopqrstuvwxyz01.bgf"},
      {"noext", "noext.bgf"},
  };
  for (const Case& c : cases) {
    bm_MakeUniqueName(c.path, name);
    EXPECT_STREQ(name, c.name) << c.path;
  }

  // A name taken gets a counter after the (cut) base name.
  put("q1.bgf", ks_test::bgf_image(122, "wall.bgf", 1, 1, {rgb(1, 1, 1)}));
  put("q2.bgf", ks_test::bgf_image(122, "wall0.bgf", 1, 1, {rgb(1, 1, 1)}));
  int a = bm_AllocLoadFileBitmap("q1.bgf", 0);
  int b = bm_AllocLoadFileBitmap("q2.bgf", 0);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  EXPECT_EQ(bm_FindBitmapByName("WALL.BGF"), a);
  EXPECT_EQ(bm_FindBitmapByFileName("textures\\wall.tga"), a);
  bm_MakeUniqueName("other\\Wall.pcx", name);
  EXPECT_STREQ(name, "Wall1.bgf");
  EXPECT_EQ(bm_FindBitmapByName("nothing.bgf"), -1);
}

TEST_F(Bitmaps, DeletingASlotRemovesItsOwnHashEntry) {
  // Two images that store the same name: deleting the first must not take the second's entry
  // with it (which would leave the name pointing at a free slot).
  put("one.bgf", ks_test::bgf_image(122, "same.bgf", 1, 1, {rgb(1, 0, 0)}));
  put("two.bgf", ks_test::bgf_image(122, "same.bgf", 1, 1, {rgb(0, 1, 0)}));
  int first = bm_AllocLoadFileBitmap("one.bgf", 0);
  int second = bm_AllocLoadFileBitmap("two.bgf", 0);
  ASSERT_GT(first, 0);
  ASSERT_GT(second, first);
  bm_FreeBitmap(first);
  EXPECT_EQ(bm_FindBitmapByName("same.bgf"), second);
  bm_FreeBitmap(second);
  EXPECT_EQ(bm_FindBitmapByName("same.bgf"), -1);
}

TEST_F(Bitmaps, DetectFileType) {
  put("x.pcx", Bytes().str("FORMxxxx"));
  put("y.iff", Bytes().str("FORMxxxx"));
  put("z.tga", Bytes().u8(0).u8(0).u8(2));  // shorter than the four bytes looked at
  struct Case {
    const char* file;
    const char* name;
    int type;
  } cases[] = {{"x.pcx", "x.pcx", BITMAP_FILE_PCX},
               {"y.iff", "y.iff", BITMAP_FILE_IFF},
               {"z.tga", "z.tga", BITMAP_FILE_TGA},
               {"z.tga", "Z.PCX", BITMAP_FILE_PCX}};
  for (const Case& c : cases) {
    CFILE* f = cf_Open(c.file, "rb");
    ASSERT_NE(f, nullptr);
    if (c.type == BITMAP_FILE_TGA) cf_ReadUInt8(f);  // looked at from where the file stands, then rewound
    int type;
    {
      OutputCapture out;
      type = bm_DetectFileType(f, c.name);
    }
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(cf_Tell(f), 0) << c.name;
    cf_Close(f);
  }
}
