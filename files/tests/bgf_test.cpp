// The bgf reader on hand-built bytes: image types and their pixel conversions, stored and sampled
// mip levels, run-length data (skipped counts, runs past a level, data that ends early), plain TGA
// rows and packets, refused headers, hostile sizes and names, several images in one file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "files/tests/bitmap_fixture.h"

using ks_test::bgf_header;
using ks_test::bgf_image;
using ks_test::BgfHeader;
using ks_test::Bytes;
using ks_test::rle_run;
using ks_test::rle_singles;

namespace {

// n distinct opaque pixels.
std::vector<uint16_t> pattern(int n, int seed = 0) {
  std::vector<uint16_t> v;
  for (int i = 0; i < n; i++) v.push_back(static_cast<uint16_t>(0x8000 | ((i * 37 + seed * 101) & 0x7FFF)));
  return v;
}

BgfHeader header(uint8_t type, uint16_t w, uint16_t h, int8_t mips = 1) {
  BgfHeader hd;
  hd.type = type;
  hd.width = w;
  hd.height = h;
  hd.mips = mips;
  return hd;
}

}  // namespace

class Bgf : public BitmapTest {
 protected:
  // Writes a 1 x 1 image of the type storing that name and reads it; the name buffer afterwards
  // goes to *name.
  int read_named(uint8_t type, const std::string& stored, std::string* name) {
    BgfHeader h = header(type, 1, 1);
    h.name = stored;
    Bytes b = bgf_header(h);
    put("named.bgf", rle_run(b, 0, 0x8001));
    return read_one("named.bgf", 0, name);
  }
};

TEST_F(Bgf, MipCountByteDecidesStoredAndSampledLevels) {
  // One level: no mip levels.
  {
    Bytes b = bgf_header(header(122, 4, 4, 1));
    put("one.bgf", rle_singles(b, pattern(16)));
    std::string name;
    int n = read_one("one.bgf", 0, &name);
    ASSERT_GT(n, 0);
    EXPECT_EQ(name, "test.bgf");
    EXPECT_STREQ(GameBitmaps[n].name, "test.bgf");
    EXPECT_FALSE(GameBitmaps[n].flags & BF_MIPMAPPED);
    EXPECT_EQ(GameBitmaps[n].format, BITMAP_FORMAT_1555);
    EXPECT_EQ(level(n), pattern(16));
  }
  // Three stored levels of a 16 x 16 image: five levels in all, 3 and 4 point-sampled from the
  // level above.
  {
    Bytes b = bgf_header(header(122, 16, 16, 3));
    rle_singles(b, pattern(256, 1));
    rle_singles(b, pattern(64, 2));
    rle_singles(b, pattern(16, 3));
    put("three.bgf", b);
    int n = read_one("three.bgf");
    ASSERT_GT(n, 0);
    EXPECT_TRUE(GameBitmaps[n].flags & BF_MIPMAPPED);
    EXPECT_EQ(bm_GetMipCount(n), 5);
    EXPECT_EQ(level(n, 1), pattern(64, 2));
    EXPECT_EQ(level(n, 2), pattern(16, 3));
    std::vector<uint16_t> l2 = pattern(16, 3);
    std::vector<uint16_t> l3 = {l2[0], l2[2], l2[8], l2[10]};
    EXPECT_EQ(level(n, 3), l3);
    EXPECT_EQ(level(n, 4), std::vector<uint16_t>{l3[0]});
  }
  // No level at all (0 or negative): not mipped, the pixels keep their fill, no data consumed.
  for (int8_t mips : {0, -3}) {
    Bytes b = bgf_header(header(122, 2, 2, mips));
    size_t header_size = b.size();
    b.str("rest");
    put("none.bgf", b);
    CFILE* f = cf_Open("none.bgf", "rb");
    char name[BITMAP_NAME_LEN] = {};
    int n = bm_tga_alloc_file(f, name, 0);
    EXPECT_EQ(cf_Tell(f), static_cast<int>(header_size));
    cf_Close(f);
    ASSERT_GT(n, 0);
    EXPECT_FALSE(GameBitmaps[n].flags & BF_MIPMAPPED);
    EXPECT_EQ(level(n), std::vector<uint16_t>(4, 0xAAAA));
  }
  // A count that would shift by 32 or more: the levels past the sides are empty and read nothing.
  {
    Bytes b = bgf_header(header(122, 4, 4, 100));
    rle_singles(b, pattern(16));
    rle_singles(b, pattern(4, 1));
    rle_singles(b, pattern(1, 2));
    size_t data_end = b.size();
    b.str("next");
    put("many.bgf", b);
    CFILE* f = cf_Open("many.bgf", "rb");
    char name[BITMAP_NAME_LEN] = {};
    int n = bm_tga_alloc_file(f, name, 0);
    EXPECT_EQ(cf_Tell(f), static_cast<int>(data_end));
    cf_Close(f);
    ASSERT_GT(n, 0);
    EXPECT_EQ(bm_GetMipCount(n), 5);
    EXPECT_EQ(level(n, 2), pattern(1, 2));
  }
}

TEST_F(Bgf, ImageTypesAndTheirPixels) {
  const std::vector<uint16_t> stored = {0x07E0, 0xF800, 0x001F, 0x0000};
  const std::vector<uint16_t> from_565 = {0x0000, 0xFC00, 0x801F, 0x8000};
  struct Case {
    uint8_t type;
    int format_asked;
    std::vector<uint16_t> want;
    uint8_t format;
  } cases[] = {
      {121, 0, stored, BITMAP_FORMAT_4444},  // stored as they are, 4-4-4-4
      {122, 0, stored, BITMAP_FORMAT_1555},
      {122, 1, stored, BITMAP_FORMAT_4444},  // labelled 4-4-4-4 when asked, values as stored
      {123, 0, from_565, BITMAP_FORMAT_1555},
      {124, 0, from_565, BITMAP_FORMAT_1555},
      {127, 0, from_565, BITMAP_FORMAT_1555},
  };
  for (const Case& c : cases) {
    BgfHeader hd = header(c.type, 2, 2);
    hd.name = "named.bgf";
    Bytes b = bgf_header(hd);
    put("t.bgf", rle_singles(b, stored));
    std::string name;
    int n = read_one("t.bgf", c.format_asked, &name, "caller");
    ASSERT_GT(n, 0) << int(c.type);
    EXPECT_EQ(level(n), c.want) << int(c.type);
    EXPECT_EQ(GameBitmaps[n].format, c.format) << int(c.type);
    EXPECT_EQ(name, "named.bgf") << int(c.type);
    EXPECT_STREQ(GameBitmaps[n].name, "named.bgf");
    bm_FreeBitmap(n);
  }

  // Type 126 carries no pixel data: the bitmap keeps its fill and the file its position.
  BgfHeader hd = header(126, 2, 1);
  hd.name = "empty.bgf";
  Bytes b = bgf_header(hd);
  size_t end = b.size();
  b.str("xx");
  put("e.bgf", b);
  CFILE* f = cf_Open("e.bgf", "rb");
  char name[BITMAP_NAME_LEN] = {};
  int n = bm_tga_alloc_file(f, name, 0);
  EXPECT_EQ(cf_Tell(f), static_cast<int>(end));
  cf_Close(f);
  ASSERT_GT(n, 0);
  EXPECT_STREQ(name, "empty.bgf");
  EXPECT_EQ(level(n), std::vector<uint16_t>(2, 0xAAAA));
}

TEST_F(Bgf, RunsSkipsAndLevelEnds) {
  const uint16_t A = 0x8123, B = 0x8456;
  // Count bytes 1 and 251-255 are skipped without a pixel; a run that passes the end of its level
  // fills the level and the rest of the run is dropped; the next level starts with the next byte.
  Bytes b = bgf_header(header(122, 2, 2, 2));
  b.u8(1).u8(251).u8(255);
  rle_run(b, 6, A);
  b.u8(253);
  rle_run(b, 0, B);
  size_t end = b.size();
  b.u8(0xEE);
  put("runs.bgf", b);
  CFILE* f = cf_Open("runs.bgf", "rb");
  char name[BITMAP_NAME_LEN] = {};
  int n = bm_tga_alloc_file(f, name, 0);
  EXPECT_EQ(cf_Tell(f), static_cast<int>(end));
  cf_Close(f);
  ASSERT_GT(n, 0);
  EXPECT_EQ(level(n, 0), std::vector<uint16_t>(4, A));
  EXPECT_EQ(level(n, 1), std::vector<uint16_t>{B});

  // A long image decoded across several reads of the file.
  Bytes big = bgf_header(header(122, 512, 512, 1));
  std::vector<uint16_t> want;
  for (int i = 0; i < 512 * 512;) {
    int run = (i / 7) % 3 == 0 ? 1 : 2 + (i % 249);
    int count = std::min(run, 512 * 512 - i);
    uint16_t px = static_cast<uint16_t>(0x8000 | (i & 0x7FFF));
    rle_run(big, count == 1 ? 0 : count, px);
    want.insert(want.end(), count, px);
    i += count;
  }
  put("big.bgf", big);
  int m = read_one("big.bgf");
  ASSERT_GT(m, 0);
  EXPECT_EQ(level(m), want);
}

// Large random run-length data, decoded by the reader and by a plain model of the rules: long
// stretches of single pixels (the reader's fast path), runs of every length, skipped counts, runs
// past a level's end, for the 1-5-5-5 and the converted 5-6-5 types and two levels.
TEST_F(Bgf, RandomRunsDecodeAsThePlainRules) {
  uint32_t seed = 2024;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  for (uint8_t type : {uint8_t{122}, uint8_t{123}}) {
    for (int round = 0; round < 4; round++) {
      SCOPED_TRACE(testing::Message() << "type " << int(type) << " round " << round);
      const uint16_t w = 256, h = 128;
      Bytes b = bgf_header(header(type, w, h, 2));
      std::vector<uint16_t> want[2];
      for (int lvl = 0; lvl < 2; lvl++) {
        const size_t count = static_cast<size_t>(w >> lvl) * (h >> lvl);
        while (want[lvl].size() < count) {
          const uint32_t kind = next(10);
          uint16_t px = static_cast<uint16_t>(next(65536));
          if (kind < 5) {  // a stretch of single pixels
            for (uint32_t k = next(40); k > 0 && want[lvl].size() < count; k--) {
              px = static_cast<uint16_t>(next(65536));
              rle_run(b, 0, px);
              want[lvl].push_back(type == 123 ? bm_Color565To1555(px) : px);
            }
          } else if (kind < 6) {  // a skipped count byte
            b.u8(next(2) ? 1 : static_cast<uint8_t>(251 + next(5)));
          } else {  // a run (half of them up to 17 pixels), cut at the level's end
            const uint32_t run = next(2) ? 2 + next(16) : 2 + next(249);
            rle_run(b, static_cast<int>(run), px);
            const size_t n = std::min<size_t>(run, count - want[lvl].size());
            want[lvl].insert(want[lvl].end(), n, type == 123 ? bm_Color565To1555(px) : px);
          }
        }
      }
      put("random.bgf", b);
      int n = read_one("random.bgf");
      ASSERT_GT(n, 0);
      EXPECT_TRUE(level(n, 0) == want[0]);
      EXPECT_TRUE(level(n, 1) == want[1]);
      bm_FreeBitmap(n);
    }
  }
}

TEST_F(Bgf, RefusedHeaders) {
  struct Case {
    const char* what;
    BgfHeader h;
    const char* message;
  };
  auto with = [](auto change) {
    BgfHeader h = header(122, 1, 1);
    change(h);
    return h;
  };
  const char* type_msg = "bm_tga: Can't read this type of TGA.";
  Case cases[] = {
      {"colour map", with([](BgfHeader& h) { h.colour_map = 1; }), type_msg},
      {"type 125", with([](BgfHeader& h) { h.type = 125; }), type_msg},
      {"type 1", with([](BgfHeader& h) { h.type = 1; }), type_msg},
      {"type 3", with([](BgfHeader& h) { h.type = 3; }), type_msg},
      {"type 11", with([](BgfHeader& h) { h.type = 11; }), type_msg},
      {"type 120", with([](BgfHeader& h) { h.type = 120; }), type_msg},
      {"type 128", with([](BgfHeader& h) { h.type = 128; }), type_msg},
      {"depth 16", with([](BgfHeader& h) { h.depth = 16; }),
       "bm_tga: This file has a pixsize of field of 16, it should be 32."},
      {"descriptor 1", with([](BgfHeader& h) { h.descriptor = 0x01; }),
       "bm_tga: Descriptor field & 0x0F must be 8 or 0, but this is 1."},
      {"descriptor 0x2F", with([](BgfHeader& h) { h.descriptor = 0x2F; }),
       "bm_tga: Descriptor field & 0x0F must be 8 or 0, but this is 15."},
  };
  for (const Case& c : cases) {
    Bytes b = bgf_header(c.h);
    rle_run(b, 0, 0x8001);
    put("bad.bgf", b);
    OutputCapture out;
    int n = read_one("bad.bgf");
    std::string text = out.text();
    EXPECT_EQ(n, -1) << c.what;
    EXPECT_NE(text.find(c.message), std::string::npos) << c.what << ": " << text;
    EXPECT_EQ(used_slots(), 1) << c.what;
  }
  // Accepted descriptors and depths.
  for (uint8_t desc : {0x00, 0x08, 0x20, 0x28})
    for (uint8_t depth : {24, 32}) {
      BgfHeader h = header(122, 1, 1);
      h.descriptor = desc;
      h.depth = depth;
      Bytes b = bgf_header(h);
      put("ok.bgf", rle_run(b, 0, 0x8001));
      int n = read_one("ok.bgf");
      EXPECT_GT(n, 0) << int(desc) << " " << int(depth);
      bm_FreeBitmap(n);
    }
}

TEST_F(Bgf, DataThatEndsEarlyOrLiesAboutItsSize) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  auto image = [](BgfHeader h, const Bytes& data) { return bgf_header(h).raw(data.data()); };
  Bytes ten;
  rle_singles(ten, pattern(10));
  Bytes level0_only;
  rle_singles(level0_only, pattern(16));
  Bytes half_run = Bytes(ten).u8(5).u8(0x01);  // a count, then half a pixel
  Case cases[] = {
      {"runs end before the level", image(header(122, 4, 4), ten)},
      {"data ends inside a run", image(header(122, 4, 4), half_run)},
      {"stored level missing", image(header(122, 4, 4, 3), level0_only)},
      {"huge image over a few bytes", image(header(122, 60000, 60000), ten)},
      {"huge TGA rows over a few bytes", image(header(2, 40000, 40000), ten)},
      {"huge TGA packets over a few bytes", image(header(10, 65535, 65535), ten)},
      // Images whose pixels are not read may claim no more than their bytes could describe.
      {"huge image, mip byte 0", image(header(122, 60000, 60000, 0), ten)},
      {"huge image, mip byte 255 (-1)", image(header(121, 40000, 40000, -1), ten)},
      {"huge image, mip byte 128 (-128)", image(header(124, 40000, 40000, -128), ten)},
      {"huge type-126 image", image(header(126, 40000, 40000), ten)},
      {"huge image, mip byte 127", image(header(123, 40000, 40000, 127), ten)},
      {"short TGA rows", image(header(2, 4, 4), ten)},
      {"TGA packets ending early", image(header(10, 4, 4), Bytes().u8(0x80 | 3).u32(0xFF0000FF).u8(5))},
      {"header cut short", Bytes().u8(0).u8(0).u8(122).str("na")},
  };
  for (const Case& c : cases) {
    put("short.bgf", c.bytes);
    OutputCapture out;
    int n = read_one("short.bgf");
    std::string text = out.text();
    EXPECT_EQ(n, -1) << c.what;
    EXPECT_NE(text.find("bm_tga: "), std::string::npos) << c.what;
    EXPECT_EQ(used_slots(), 1) << c.what;  // the reader's slot is given back
  }
}

// Paging in checks the file as loading does before it allocates: a file that claims a huge
// image over a few bytes fails the page-in and leaves the bitmap without pixels.
TEST_F(Bgf, PagingInChecksTheClaimedSizeFirst) {
  Bytes ten;
  rle_singles(ten, pattern(10));
  const BgfHeader headers[] = {header(122, 60000, 60000, 0), header(122, 40000, 40000, 1), header(126, 40000, 40000),
                               header(2, 40000, 40000), header(10, 65535, 65535)};
  for (const BgfHeader& hd : headers) {
    SCOPED_TRACE(int(hd.type));
    put("huge.bgf", bgf_header(hd).raw(ten.data()));
    int n = bm_AllocLoadFileNoMemBitmap("huge.bgf", 1);
    ASSERT_GT(n, 0);
    OutputCapture out;
    EXPECT_EQ(bm_MakeBitmapResident(n), 0);
    EXPECT_NE(out.text().find("bm_tga: The image data ends"), std::string::npos);
    EXPECT_EQ(GameBitmaps[n].pixels, nullptr);
    EXPECT_TRUE(GameBitmaps[n].flags & BF_NOT_RESIDENT);
    bm_FreeBitmap(n);
  }
  // A small image with no pixel data still pages in, keeping its fill.
  put("small.bgf", bgf_header(header(126, 4, 4)));
  int n = bm_AllocLoadFileNoMemBitmap("small.bgf", 0);
  EXPECT_EQ(level(n), std::vector<uint16_t>(16, 0xAAAA));
}

// A stored name becomes the name the bitmap pages in from: only its base name is kept, so no
// image can make the game open a file outside the search directories.
TEST_F(Bgf, StoredNamesAreBareNames) {
  const std::pair<std::string, std::string> names[] = {
      {"sub/other.bgf", "other.bgf"}, {"/x", "x"},    {"..\\up.bgf", "up.bgf"},
      {"a/b\\c.bgf", "c.bgf"},        {"sub/..", ""}, {"C:x.bgf", ""},
      {"plain.bgf", "plain.bgf"},     {"dir/", ""},
  };
  for (uint8_t type : {122, 124}) {
    for (const auto& [stored, kept] : names) {
      SCOPED_TRACE(stored);
      std::string name;
      int n = read_named(type, stored, &name);
      ASSERT_GT(n, 0);
      EXPECT_EQ(name, kept);
      EXPECT_EQ(std::string(GameBitmaps[n].name), kept);
      bm_FreeBitmap(n);
    }
  }

  // Dropped pixels page in again from the bare name, never from the stored path.
  put("sub/b.bgf", bgf_image(122, "b.bgf", 1, 1, {0x8002}));
  put("a.bgf", bgf_image(122, "sub/b.bgf", 1, 1, {0x8001}));
  int n = bm_AllocLoadFileBitmap("a.bgf", 0);
  ASSERT_GT(n, 0);
  EXPECT_STREQ(GameBitmaps[n].name, "b.bgf");
  bm_FreeBitmapPixels(n);
  OutputCapture out;
  EXPECT_EQ(bm_MakeBitmapResident(n), 0);
  EXPECT_NE(out.text().find("Couldn't page in bitmap b.bgf!"), std::string::npos);
}

TEST_F(Bgf, NamesWithoutTerminators) {
  // A 35-byte field without a NUL: all 35 characters, and nothing overruns the 37-byte name.
  std::string long_name(35, 'n');
  std::string name;
  int n = read_named(124, long_name + "extra", &name);
  ASSERT_GT(n, 0);
  EXPECT_EQ(name, long_name);
  EXPECT_EQ(std::string(GameBitmaps[n].name), long_name);

  // A string name longer than 33 characters keeps its first 33.
  n = read_named(122, std::string(40, 's'), &name);
  ASSERT_GT(n, 0);
  EXPECT_EQ(name, std::string(33, 's'));

  // A string name without its NUL runs into the fields after it; the header then fails.
  BgfHeader h = header(122, 1, 1);
  h.name = std::string(40, 's');
  h.name_terminated = false;
  Bytes b = bgf_header(h);
  put("endless.bgf", rle_run(b, 2, 0x8001));
  OutputCapture out;
  EXPECT_EQ(read_one("endless.bgf", 0, &name), -1);
  EXPECT_NE(out.text().find("pixsize"), std::string::npos);
}

TEST_F(Bgf, TgaRowsInBothDirections) {
  // 3 x 2, 24-bit (blue, green, red), image ID skipped; bit 5 clear: first stored row at the bottom.
  BgfHeader h = header(2, 3, 2);
  h.depth = 24;
  h.descriptor = 0x00;
  h.image_id = "hello";
  Bytes b = bgf_header(h);
  const uint8_t rows[2][3][3] = {{{0, 0, 255}, {0, 255, 0}, {255, 0, 0}}, {{8, 16, 24}, {0, 0, 0}, {255, 255, 255}}};
  for (auto& row : rows)
    for (auto& px : row) b.u8(px[0]).u8(px[1]).u8(px[2]);
  put("rows.tga", b);
  std::string name;
  int n = read_one("rows.tga", 0, &name, "caller.bgf");
  ASSERT_GT(n, 0);
  EXPECT_STREQ(GameBitmaps[n].name, "caller.bgf");  // no stored name: the caller's stays
  EXPECT_EQ(level(n), (std::vector<uint16_t>{0x8000 | 3 << 10 | 2 << 5 | 1, 0x8000, 0xFFFF,  //
                                             0xFC00, 0x83E0, 0x801F}));

  // 32-bit top-down: alpha 0 is transparent 0; format 1 gives 4-4-4-4.
  h = header(2, 2, 1);
  h.descriptor = 0x28;
  b = bgf_header(h);
  b.u32(0x80FF8040).u32(0x00FFFFFF);  // bytes blue 0x40, green 0x80, red 0xFF, alpha 0x80
  put("alpha.tga", b);
  n = read_one("alpha.tga");
  ASSERT_GT(n, 0);
  EXPECT_EQ(level(n), (std::vector<uint16_t>{bm_Color32To1555(0x80FF8040), 0}));
  int q = read_one("alpha.tga", 1);
  ASSERT_GT(q, 0);
  EXPECT_EQ(GameBitmaps[q].format, BITMAP_FORMAT_4444);
  EXPECT_EQ(level(q), (std::vector<uint16_t>{0x8F84, 0x0FFF}));
}

TEST_F(Bgf, TgaPacketsRunAcrossRows) {
  // 4 x 3, bottom-up: a repeat of 5 crosses a row end, then 4 literal pixels, then a repeat of 3.
  BgfHeader h = header(10, 4, 3);
  h.descriptor = 0x08;
  Bytes b = bgf_header(h);
  uint32_t R = 0xFFFF0000, G = 0xFF00FF00, Bl = 0xFF0000FF, W = 0xFFFFFFFF;
  b.u8(0x80 | 4).u32(R);
  b.u8(3).u32(G).u32(Bl).u32(W).u32(0);
  b.u8(0x80 | 2).u32(Bl);
  put("packets.tga", b);
  int n = read_one("packets.tga");
  ASSERT_GT(n, 0);
  uint16_t r = bm_Color32To1555(R), g = bm_Color32To1555(G), bl = bm_Color32To1555(Bl), w = bm_Color32To1555(W);
  // Stream rows: [r r r r] [r g bl w] [0 bl bl bl]; the first stored row goes to the bottom.
  EXPECT_EQ(level(n), (std::vector<uint16_t>{0, bl, bl, bl, r, g, bl, w, r, r, r, r}));

  // Packets that pass the image's end: the surplus is dropped, the packet's bytes are consumed.
  h = header(10, 2, 1);
  h.descriptor = 0x28;
  for (bool literal : {false, true}) {
    Bytes p = bgf_header(h);
    p.u8(0x80 | 0).u32(R);  // one pixel
    if (literal)
      p.u8(4).u32(G).u32(G).u32(G).u32(G).u32(G);
    else
      p.u8(0x80 | 9).u32(G);
    size_t end = p.size();
    p.u8(0x77);
    put("over.tga", p);
    CFILE* f = cf_Open("over.tga", "rb");
    char name[BITMAP_NAME_LEN] = {};
    int m = bm_tga_alloc_file(f, name, 0);
    EXPECT_EQ(cf_Tell(f), static_cast<int>(end)) << literal;
    cf_Close(f);
    ASSERT_GT(m, 0);
    EXPECT_EQ(level(m), (std::vector<uint16_t>{r, g})) << literal;
  }
}

TEST_F(Bgf, ImagesBackToBackInOneFile) {
  Bytes file = bgf_header(header(122, 2, 2));
  rle_singles(file, pattern(4, 1));
  BgfHeader t = header(2, 1, 1);
  t.depth = 24;
  Bytes tga = bgf_header(t);
  file.raw(tga.data()).u8(0).u8(0).u8(255);
  BgfHeader c = header(121, 2, 1);
  c.name = "third.bgf";
  Bytes third = bgf_header(c);
  file.raw(rle_singles(third, {0x1234, 0xF00F}).data());
  put("anim.bin", file);

  CFILE* f = cf_Open("anim.bin", "rb");
  ASSERT_NE(f, nullptr);
  int a = bm_AllocLoadBitmap(f, 0);
  int b = bm_AllocLoadBitmap(f, 1);  // mip levels wanted for an image without them
  int d = bm_AllocLoadBitmap(f, 0);
  EXPECT_TRUE(cf_AtEnd(f));
  OutputCapture out;
  EXPECT_EQ(bm_AllocLoadBitmap(f, 0), -1);
  EXPECT_NE(out.text().find("Couldn't load"), std::string::npos);
  cf_Close(f);

  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  ASSERT_GT(d, 0);
  EXPECT_STREQ(GameBitmaps[a].name, "test.bgf");
  EXPECT_STREQ(GameBitmaps[b].name, "");
  EXPECT_STREQ(GameBitmaps[d].name, "third.bgf");
  EXPECT_EQ(level(a), pattern(4, 1));
  EXPECT_EQ(level(b), std::vector<uint16_t>{0xFC00});
  EXPECT_TRUE(GameBitmaps[b].flags & BF_MIPMAPPED);
  EXPECT_EQ(level(d), (std::vector<uint16_t>{0x1234, 0xF00F}));
  EXPECT_EQ(GameBitmaps[d].format, BITMAP_FORMAT_4444);
  // Images read this way are not found by name.
  EXPECT_EQ(bm_FindBitmapByName("third.bgf"), -1);
}
