// Loading images by file name (duplicates, retries without the directory, mip levels wanted or not,
// archives), deferred loading and paging in, and the bgf writer: its exact bytes, its refusals, and
// save/load round trips compared byte for byte.
#include <gtest/gtest.h>

#include "files/tests/bitmap_fixture.h"
#include "common/paging.h"
#include "platform/gamerand.h"

using ks_test::bgf_header;
using ks_test::bgf_image;
using ks_test::BgfHeader;
using ks_test::Bytes;
using ks_test::read_file;
using ks_test::rle_run;
using ks_test::rle_singles;

namespace {

// The top bit is set in each value and neighbours differ by 37, so no two adjacent pixels are
// equal. The seed shifts the start by 101 a step: pattern(4, 1) gives 0x8065, 0x808A, 0x80AF,
// 0x80D4, which tells one level from another.
std::vector<uint16_t> pattern(int n, int seed = 0) {
  std::vector<uint16_t> v;
  for (int i = 0; i < n; i++) v.push_back(static_cast<uint16_t>(0x8000 | ((i * 37 + seed * 101) & 0x7FFF)));
  return v;
}

// A plain 24-bit TGA (type 2, top-down) of one colour.
Bytes tga_fill(uint16_t w, uint16_t h, uint8_t r, uint8_t g, uint8_t b) {
  BgfHeader hd;
  hd.type = 2;
  hd.width = w;
  hd.height = h;
  hd.depth = 24;
  Bytes out = bgf_header(hd);
  // TGA stores a 24-bit pixel as blue, green, red, the reverse of the parameter order.
  for (int i = 0; i < w * h; i++) out.u8(b).u8(g).u8(r);
  return out;
}

// A bgf image with stored levels, each given as its pixels.
Bytes bgf_levels(const std::string& name, uint16_t w, uint16_t h, const std::vector<std::vector<uint16_t>>& levels) {
  BgfHeader hd;
  hd.name = name;
  hd.width = w;
  hd.height = h;
  // The count comes from the levels passed in, so the header agrees with the pixel data that
  // follows. Levels must be given largest first, each with half the width and height of the one
  // before.
  hd.mips = static_cast<int8_t>(levels.size());
  Bytes b = bgf_header(hd);
  for (const auto& l : levels) rle_singles(b, l);
  return b;
}

}  // namespace

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class BitmapLoad : public BitmapTest {};

TEST_F(BitmapLoad, LoadingTheSameFileAgainRereadsItIntoTheSameSlot) {
  put("a.tga", tga_fill(2, 2, 255, 0, 0));
  int a = bm_AllocLoadFileBitmap("a.tga", 0);
  ASSERT_GT(a, 0);
  // The name is kept with its extension changed to .bgf, which is why a.tga and a.bgf count as the
  // same bitmap further down.
  EXPECT_STREQ(GameBitmaps[a].name, "a.bgf");
  EXPECT_EQ(bm_FindBitmapByName("a.bgf"), a);
  // Eight-bit channels shrink to five bits under a set top bit: red 255 becomes 31, and 0x8000 |
  // 31 << 10 is 0xFC00. The blue reload below gives 0x8000 | 31, or 0x801F.
  EXPECT_EQ(level(a), std::vector<uint16_t>(4, 0xFC00));

  put("a.tga", tga_fill(2, 2, 0, 0, 255));
  {
    OutputCapture out;
    EXPECT_EQ(bm_AllocLoadFileBitmap("a.tga", 0), a);
    EXPECT_NE(out.text().find("Found duplicate bitmap a.bgf."), std::string::npos);
  }
  // A duplicate load takes another reference on the slot, so each successful load needs its own
  // bm_FreeBitmap.
  EXPECT_EQ(GameBitmaps[a].ref_count, 2);
  EXPECT_EQ(level(a), std::vector<uint16_t>(4, 0x801F));
  EXPECT_EQ(GameBitmaps[a].flags & (BF_BRAND_NEW | BF_CHANGED), BF_BRAND_NEW | BF_CHANGED);

  // a.bgf maps to the same bitmap name: its pixels replace the first's under the same handle.
  put("a.bgf", bgf_image(122, "a.bgf", 1, 1, {0x8421}));
  EXPECT_EQ(bm_AllocLoadFileBitmap("a.bgf", 0), a);
  EXPECT_EQ(GameBitmaps[a].ref_count, 3);
  // The size is replaced along with the pixels: level() takes its length from the bitmap's width
  // and height, and it now returns one pixel where the 2x2 image gave four.
  EXPECT_EQ(level(a), std::vector<uint16_t>{0x8421});

  // A reload that fails leaves the bitmap in use exactly as it was.
  Bytes refused = bgf_image(122, "a.bgf", 1, 1, {0x8421});
  // The first three bytes are written anew and the rest is copied from offset 3, so the type byte,
  // now 125, is what makes this image unloadable.
  put("a.bgf", Bytes().u8(0).u8(0).u8(125).raw(std::vector<uint8_t>(refused.data().begin() + 3, refused.data().end())));
  {
    OutputCapture out;
    EXPECT_EQ(bm_AllocLoadFileBitmap("a.bgf", 0), -1);
    EXPECT_NE(out.text().find("Couldn't load a.bgf."), std::string::npos);
  }
  // The failed load took no reference and, though it returned -1, the old handle, pixels and name
  // all still work.
  EXPECT_EQ(GameBitmaps[a].ref_count, 3);
  EXPECT_EQ(level(a), std::vector<uint16_t>{0x8421});
  EXPECT_EQ(bm_FindBitmapByName("a.bgf"), a);
  EXPECT_EQ(used_slots(), 2);

  // Three loads succeeded, so three frees are needed before the name disappears and slot 0 is the
  // one slot left in use.
  for (int i = 0; i < 3; i++) bm_FreeBitmap(a);
  EXPECT_EQ(bm_FindBitmapByName("a.bgf"), -1);
  EXPECT_EQ(used_slots(), 1);
}

TEST_F(BitmapLoad, MipLevelsFittedToWhatTheCallerWants) {
  std::vector<uint16_t> l0 = pattern(16), l1 = pattern(4, 1), l2 = pattern(1, 2);
  put("m.bgf", bgf_levels("m.bgf", 4, 4, {l0, l1, l2}));
  // One flat colour, 0xA000, with no stored levels. Averaging equal pixels gives the same pixel,
  // so the generated level 1 can be predicted exactly.
  put("p.bgf", bgf_levels("p.bgf", 4, 4, {std::vector<uint16_t>(16, 0x8000 | 8 << 10)}));
  struct Case {
    const char* file;
    int mips;
    bool mipped;
    // What level(n, 1) should return. For a bitmap without mip levels this is all 16 pixels of
    // level 0, so the width and height accessors must fall back to level 0 as well as the pixel
    // pointer.
    std::vector<uint16_t> level1;
  } cases[] = {
      {"m.bgf", 1, true, l1},                                          // kept as stored
      {"m.bgf", 0, false, l0},                                         // level 0 alone
      {"p.bgf", 1, true, std::vector<uint16_t>(4, 0x8000 | 8 << 10)},  // generated
      {"p.bgf", 0, false, std::vector<uint16_t>(16, 0x8000 | 8 << 10)},
  };
  for (int round = 0; round < 2; round++) {  // the second round reloads into the duplicates
    // Each file is loaded with levels and then without, so the second case for a file already
    // reloads into an existing slot and drops its levels. The next round has to bring them back.
    for (const Case& c : cases) {
      int n = bm_AllocLoadFileBitmap(c.file, c.mips);
      ASSERT_GT(n, 0) << c.file;
      EXPECT_EQ(bm_IsMipped(n), c.mipped ? 1 : 0) << c.file << " " << c.mips;
      EXPECT_EQ(level(n, 0), c.file[0] == 'm' ? l0 : std::vector<uint16_t>(16, 0x8000 | 8 << 10));
      EXPECT_EQ(level(n, 1), c.level1) << c.file << " " << c.mips << " round " << round;
      if (!c.mipped) {
        EXPECT_EQ(bm_GetPixels(n, 1), bm_GetPixels(n, 0));  // no room for levels
      }
    }
  }
  // Eight loads, but two names: slot 0, m.bgf and p.bgf.
  EXPECT_EQ(used_slots(), 3);
}

TEST_F(BitmapLoad, MissingFilesAndOtherFormats) {
  put("x.tga", tga_fill(1, 1, 0, 255, 0));
  {
    OutputCapture out;
    int n = bm_AllocLoadFileBitmap("textures\\x.tga", 0);
    EXPECT_GT(n, 0);
    EXPECT_NE(out.text().find("Couldn't find textures\\x.tga, so gonna try x.tga"), std::string::npos);
  }
  // Failure has two results. A name with a directory that is not found under its bare name either
  // gives 0, the error bitmap's handle, while the other failures here give -1. Callers must
  // therefore test for a handle above 0.
  struct Case {
    const char* name;
    int result;
    const char* message;
  } cases[] = {
      {"textures\\y.tga", 0, "bm_AllocLoadFileBitmap: Can't open file named y.tga."},
      {"art/z.tga", 0, "bm_AllocLoadFileBitmap: Can't open file named z.tga."},
      {"nope.tga", -1, "Unable to find bitmap nope.tga"},
      {"pic.pcx", -1, "Couldn't load pic.pcx."},
      {"pic.iff", -1, "Couldn't load pic.iff."},
  };
  // Both picture files exist, so these cases get past the search and fail in loading.
  put("pic.pcx", Bytes().zeros(65).u8(1).zeros(200));
  put("pic.iff", Bytes().str("FORM").u32(4).str("PBM "));
  for (const Case& c : cases) {
    OutputCapture out;
    EXPECT_EQ(bm_AllocLoadFileBitmap(c.name, 0), c.result) << c.name;
    EXPECT_NE(out.text().find(c.message), std::string::npos) << c.name;
  }
  // Slot 0 and x.tga; none of the failures may leave a slot taken.
  EXPECT_EQ(used_slots(), 2);
}

TEST_F(BitmapLoad, ImagesInsideAnArchive) {
  Bytes one = bgf_image(122, "one.bgf", 2, 1, {0x8001, 0x8002});
  Bytes two = tga_fill(1, 1, 255, 255, 255);
  Bytes three = bgf_image(122, "three.bgf", 1, 1, {0x8003});
  ASSERT_NE(mount("pics.hog", {ks_test::HogFile("one.bgf", one.data()), ks_test::HogFile("two.tga", two.data()),
                               ks_test::HogFile("three.tga", two.data()), ks_test::HogFile("three.bgf", three.data())}),
            0);
  // The archive entry is one.bgf, so this lookup has to ignore case.
  int a = bm_AllocLoadFileBitmap("ONE.BGF", 0);
  int b = bm_AllocLoadFileBitmap("two.tga", 0);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  EXPECT_EQ(level(a), (std::vector<uint16_t>{0x8001, 0x8002}));
  EXPECT_EQ(level(b), std::vector<uint16_t>{0xFFFF});
  // Paged in from the archive as well.
  int c = bm_AllocLoadFileNoMemBitmap("three.tga", 0);
  ASSERT_GT(c, 0);
  // three.tga holds a white pixel, which would read as 0xFFFF. Getting 0x8003 shows that the
  // pixels came from three.bgf, the registered name with its extension changed.
  EXPECT_EQ(level(c), std::vector<uint16_t>{0x8003});
}

TEST_F(BitmapLoad, DeferredBitmapsPageInOnFirstUse) {
  // The two files differ in size, 4x2 against 1x1, so the width tells which one has been read: 1
  // after registration, 4 after paging in.
  Bytes file = bgf_image(122, "a.bgf", 4, 2, pattern(8));
  put("a.tga", tga_fill(1, 1, 0, 0, 0));  // the name that is registered; a.bgf is what pages in
  put("a.bgf", file);
  int n = bm_AllocLoadFileNoMemBitmap("a.tga", 1);
  ASSERT_GT(n, 0);
  EXPECT_EQ(GameBitmaps[n].flags, 0x4A | BF_WANTS_MIPS);
  EXPECT_STREQ(GameBitmaps[n].name, "a.bgf");
  EXPECT_EQ(GameBitmaps[n].width, 1);
  // Not entered into the name hash: a second registration is a bitmap of its own.
  int again = bm_AllocLoadFileNoMemBitmap("a.tga", 1);
  EXPECT_NE(again, n);

  // These counters are global and add up over page-ins, so they are cleared to measure the next
  // one alone.
  Paged_in_bytes = 0;
  Paged_in_count = 0;
  {
    OutputCapture out;
    EXPECT_EQ(bm_GetWidth(n, 0), 4);  // the first accessor already reports the file's size
    EXPECT_NE(out.text().find("Paging in bitmap a.bgf!"), std::string::npos);
  }
  // The count is the size of the whole file, header and run-length data included, not the size of
  // the unpacked pixels.
  EXPECT_EQ(Paged_in_bytes, static_cast<int>(file.size()));
  EXPECT_EQ(Paged_in_count, 1);
  const bitmap& b = GameBitmaps[n];
  EXPECT_FALSE(b.flags & BF_NOT_RESIDENT);
  EXPECT_EQ(b.flags & (BF_BRAND_NEW | BF_CHANGED | BF_MIPMAPPED), BF_BRAND_NEW | BF_CHANGED | BF_MIPMAPPED);
  EXPECT_EQ(level(n), pattern(8));
  // Mip levels wanted: generated, as many as the width derives (4, 2, 1).
  EXPECT_EQ(bm_GetMipCount(n), 3);
  EXPECT_EQ(bm_GetWidth(n, 1), 2);

  // A loaded bitmap whose pixels were dropped pages itself in again from its file.
  put("b.bgf", bgf_levels("b.bgf", 2, 2, {pattern(4, 5), pattern(1, 6)}));
  int m = bm_AllocLoadFileBitmap("b.bgf", 1);
  ASSERT_GT(m, 0);
  // Dropping the pixels keeps the slot and its name, from which the file is found again.
  // BF_WANTS_MIPS has to be set here, or the later page-in would not know that the levels are
  // needed.
  bm_FreeBitmapPixels(m);
  EXPECT_EQ(GameBitmaps[m].pixels, nullptr);
  EXPECT_EQ(GameBitmaps[m].flags & (BF_NOT_RESIDENT | BF_WANTS_MIPS | BF_MIPMAPPED),
            BF_NOT_RESIDENT | BF_WANTS_MIPS | BF_MIPMAPPED);
  // This is the level stored in b.bgf, with its own seed, and not one generated from level 0, so
  // paging in keeps stored levels.
  EXPECT_EQ(level(m, 1), pattern(1, 6));
  EXPECT_EQ(bm_GetMipCount(m), 5);
}

TEST_F(BitmapLoad, PagingInThatFails) {
  put("gone.tga", tga_fill(1, 1, 0, 0, 0));
  // Registering needs just gone.tga. The missing gone.bgf goes unnoticed until the first access
  // tries to page it in.
  int n = bm_AllocLoadFileNoMemBitmap("gone.tga", 0);
  ASSERT_GT(n, 0);
  {
    OutputCapture out;
    // Accessors report a failed page-in through their results, zero or null, so callers have to be
    // ready for a valid handle without pixels.
    EXPECT_EQ(bm_GetWidth(n, 0), 0);
    EXPECT_EQ(bm_GetPixels(n, 0), nullptr);
    EXPECT_EQ(bm_IsMipped(n), 0);
    std::string text = out.text();
    EXPECT_NE(text.find("Couldn't page in bitmap gone.bgf!"), std::string::npos);
    EXPECT_NE(text.find("Error paging in bitmap gone.bgf!"), std::string::npos);
  }
  // The flag must survive the failure, since it is what makes the next access try again.
  EXPECT_TRUE(GameBitmaps[n].flags & BF_NOT_RESIDENT);
  // The next access tries again.
  put("gone.bgf", bgf_image(122, "gone.bgf", 1, 1, {0x8005}));
  EXPECT_EQ(level(n), std::vector<uint16_t>{0x8005});

  // Files that page in without (all) their pixels: the rest of the block holds its fill.
  Bytes cut = bgf_header([] {
    BgfHeader h;
    h.name = "cut.bgf";
    h.width = 4;
    h.height = 1;
    return h;
  }());
  // The header promises four pixels but the data ends after a run of two. The page-in still
  // succeeds, and the last two pixels keep the fill 0xAAAA.
  rle_run(cut, 2, 0x8009);
  put("cut.bgf", cut);
  put("plain.bgf", tga_fill(2, 1, 255, 0, 0));
  struct Case {
    const char* registered;
    std::vector<uint16_t> pixels;
  } cases[] = {
      {"cut.tga", {0x8009, 0x8009, 0xAAAA, 0xAAAA}},
      {"plain.tga", {0xAAAA, 0xAAAA}},  // TGA data is not read when paging in; the name stays
  };
  for (const Case& c : cases) {
    // This tiny TGA exists so that registration finds a file; its pixel does not appear in the
    // expected result.
    put(c.registered, tga_fill(1, 1, 0, 0, 0));
    int h = bm_AllocLoadFileNoMemBitmap(c.registered, 0);
    ASSERT_GT(h, 0);
    std::vector<uint16_t> got;
    {
      OutputCapture out;
      got = level(h);
    }
    EXPECT_EQ(got, c.pixels) << c.registered;
    std::string name = c.registered;
    EXPECT_EQ(std::string(GameBitmaps[h].name), name.substr(0, name.size() - 4) + ".bgf");
  }

  // A refused type or depth fails the page-in.
  for (uint8_t type : {125, 3}) {
    put("refused.bgf", Bytes().u8(0).u8(0).u8(type).zeros(20));
    put("refused.tga", tga_fill(1, 1, 0, 0, 0));
    int h = bm_AllocLoadFileNoMemBitmap("refused.tga", 0);
    OutputCapture out;
    EXPECT_EQ(bm_MakeBitmapResident(h), 0);
    EXPECT_NE(out.text().find("Can't read this type of TGA."), std::string::npos);
  }
  BgfHeader deep;
  deep.name = "deep.bgf";
  deep.depth = 16;
  Bytes d = bgf_header(deep);
  put("deep.bgf", rle_run(d, 0, 1));
  put("deep.tga", tga_fill(1, 1, 0, 0, 0));
  int h = bm_AllocLoadFileNoMemBitmap("deep.tga", 0);
  OutputCapture out;
  EXPECT_EQ(bm_MakeBitmapResident(h), 0);
  EXPECT_NE(out.text().find("it should be 32. "), std::string::npos);
}

TEST_F(BitmapLoad, WriterBytes) {
  // 300 equal pixels: runs of 250 and 50. The header: no ID, no colour map, type 122, the name and
  // its NUL, mip count 1, nine zeros, width, height, depth 32, descriptor 0x28.
  int n = bm_AllocBitmap(300, 1, 0);
  std::fill_n(GameBitmaps[n].pixels, 300, 0x8123);
  strcpy(GameBitmaps[n].name, "w.bgf");
  CFILE* f = cf_Open("w.bgf", "wb");
  ASSERT_EQ(bm_SaveBitmap(f, n), 1);
  // The file has to be closed before it is read back, so that all buffered bytes are on disk.
  cf_Close(f);
  Bytes want = Bytes().u8(0).u8(0).u8(122).str("w.bgf").u8(0).u8(1).zeros(9).u16(300).u16(1).u8(32).u8(0x28);
  want.u8(250).u16(0x8123).u8(50).u16(0x8123);
  EXPECT_EQ(read_file(dir_.file("w.bgf")), want.as_string());

  // A mipped 4-4-4-4 bitmap: type 121, its mip count, every level; single pixels as count 0.
  int m = bm_AllocBitmap(2, 2, 2);
  GameBitmaps[m].flags |= BF_MIPMAPPED;
  GameBitmaps[m].format = BITMAP_FORMAT_4444;
  const uint16_t px[5] = {0x1111, 0x1111, 0x2222, 0x3333, 0x4444};
  // The levels lie back to back in one block: the first four values are level 0, and the fifth,
  // 0x4444, is level 1.
  std::copy(px, px + 5, GameBitmaps[m].pixels);
  strcpy(GameBitmaps[m].name, "q");
  ASSERT_EQ(bm_SaveFileBitmap("q.bgf", m), 1);
  // The count byte is 5 although a 2x2 image has pixels for two levels; the data ends with the 1x1
  // level.
  want = Bytes().u8(0).u8(0).u8(121).str("q").u8(0).u8(5).zeros(9).u16(2).u16(2).u8(32).u8(0x28);
  want.u8(2).u16(0x1111).u8(0).u16(0x2222).u8(0).u16(0x3333).u8(0).u16(0x4444);
  EXPECT_EQ(read_file(dir_.file("q.bgf")), want.as_string());

  struct Refusal {
    const char* what;
    int result;
    const char* message;  // null: no message
  };
  // A null message demands silence: the refusal must then leave no "ERROR" in the log. The error
  // bitmap is refused this way.
  auto check = [](const char* what, int result, int expected, const std::string& text, const char* message) {
    EXPECT_EQ(result, expected) << what;
    if (message)
      EXPECT_NE(text.find(message), std::string::npos) << what << ": " << text;
    else
      EXPECT_EQ(text.find("ERROR"), std::string::npos) << what << ": " << text;
  };
  CFILE* g = cf_Open("r.bgf", "wb");
  {
    OutputCapture out;
    int r = bm_SaveBitmap(g, 555);
    check("free slot", r, -1, out.text(), "bm_SaveBitmap: Trying to save a bitmap that isn't used!");
  }
  {
    OutputCapture out;
    int r = bm_SaveBitmap(g, 0);
    check("error bitmap", r, -1, out.text(), nullptr);
  }
  {
    OutputCapture out;
    int r = bm_SaveBitmap(nullptr, n);
    check("no file", r, -1, out.text(), "bm_SaveBitmap: Trying to save a bitmap to a closed file!");
  }
  // Closed before the next checks, which pass the same file name and let bm_SaveFileBitmap open
  // it.
  cf_Close(g);
  {
    OutputCapture out;
    int r = bm_SaveFileBitmap("r.bgf", 555);
    check("file, free slot", r, -1, out.text(), "Trying to save a bitmap that isn't used!");
  }
  {
    OutputCapture out;
    int r = bm_SaveFileBitmap("r.bgf", 0);
    check("file, error bitmap", r, -1, out.text(), nullptr);
  }
  {
    OutputCapture out;
    // The file cannot be created in a directory that does not exist, so this ends in the same
    // refusal as a null file.
    int r = bm_SaveFileBitmap("no/such/dir/r.bgf", n);
    check("file, no directory", r, -1, out.text(), "Trying to save a bitmap to a closed file!");
  }
  put("lost.tga", tga_fill(1, 1, 0, 0, 0));
  // There is no lost.bgf, so the save, which needs the pixels in memory, fails while paging them
  // in.
  int lost = bm_AllocLoadFileNoMemBitmap("lost.tga", 0);
  {
    OutputCapture out;
    int r = bm_SaveFileBitmap("r.bgf", lost);
    check("file, page-in fails", r, -1, out.text(), "There was a problem paging this bitmap in!");
  }
}

TEST_F(BitmapLoad, SaveAndLoadRoundTripsByteForByte) {
  // A fixed seed makes the noise the same in each run, so a failure can be repeated.
  game_srand(99);
  // Noise with runs of every length, a mipped chain, 4-4-4-4, a one-pixel image and an empty one.
  struct Source {
    const char* name;
    int w, h;
    bool mipped;
    uint8_t format;
  } sources[] = {
      {"noise.bgf", 37, 23, false, BITMAP_FORMAT_1555}, {"chain.bgf", 64, 64, true, BITMAP_FORMAT_1555},
      {"alpha.bgf", 16, 8, false, BITMAP_FORMAT_4444},  {"alphamip.bgf", 32, 32, true, BITMAP_FORMAT_4444},
      {"dot.bgf", 1, 1, false, BITMAP_FORMAT_1555},     {"none.bgf", 0, 5, false, BITMAP_FORMAT_1555},
  };
  for (const Source& s : sources) {
    // The smaller levels add up to about a third of level 0, at two bytes a pixel. For 64x64, 4096
    // * 2 / 3 is 2730 bytes, or 1365 pixels, exactly 1024 + 256 + 64 + 16 + 4 + 1.
    int n = bm_AllocBitmap(s.w, s.h, s.mipped ? s.w * s.h * 2 / 3 : 0);
    ASSERT_GT(n, 0);
    GameBitmaps[n].format = s.format;
    // Writing the name straight into the slot does not enter it into the name hash. The load below
    // therefore finds no duplicate and gets a slot of its own, leaving both bitmaps to compare.
    strcpy(GameBitmaps[n].name, s.name);
    uint16_t* p = GameBitmaps[n].pixels;
    for (int i = 0; i < s.w * s.h;) {
      // Runs are 1 to 300 pixels long, cut off at the end of the image. Those above 250 make the
      // writer split them.
      int run = 1 + game_rand() % 300;
      uint16_t v =
          static_cast<uint16_t>(game_rand() | (s.format == BITMAP_FORMAT_1555 ? 0x8000 : (game_rand() & 1) << 15));
      for (int k = 0; k < run && i < s.w * s.h; k++) p[i++] = v;
    }
    // Must follow the noise, since the levels are computed from level 0.
    if (s.mipped) bm_GenerateMipMaps(n);
    ASSERT_EQ(bm_SaveFileBitmap(s.name, n), 1) << s.name;
    std::string first = read_file(dir_.file(s.name));

    int back = bm_AllocLoadFileBitmap(s.name, s.mipped);
    ASSERT_GT(back, 0) << s.name;
    EXPECT_NE(back, n);
    EXPECT_EQ(level(back), level(n)) << s.name;
    EXPECT_EQ(GameBitmaps[back].format, s.format);
    std::string again = std::string(s.name) + ".again";
    ASSERT_EQ(bm_SaveFileBitmap(again.c_str(), back), 1);
    // Comparing whole files also covers the header and the smaller levels, which level(back) alone
    // leaves out. The new file name does not disturb this, because the header carries the bitmap's
    // own name.
    EXPECT_EQ(read_file(dir_.file(again)), first) << s.name;
  }

  // Two images written back to back into one file read back one after the other.
  int a = bm_FindBitmapByName("noise.bgf");
  int b = bm_FindBitmapByName("chain.bgf");
  CFILE* f = cf_Open("pair.bin", "wb");
  ASSERT_EQ(bm_SaveBitmap(f, a), 1);
  ASSERT_EQ(bm_SaveBitmap(f, b), 1);
  cf_Close(f);
  f = cf_Open("pair.bin", "rb");
  // Reading starts wherever the stream stands, so the first load must consume exactly its own
  // bytes or the second would start in the wrong place. cf_AtEnd then confirms that nothing is
  // left over.
  int a2 = bm_AllocLoadBitmap(f, 0);
  int b2 = bm_AllocLoadBitmap(f, 1);
  EXPECT_TRUE(cf_AtEnd(f));
  cf_Close(f);
  EXPECT_EQ(level(a2), level(a));
  for (int l = 0; l < 5; l++) EXPECT_EQ(level(b2, l), level(b, l)) << l;
  // The stream was opened as pair.bin, so this name can come from the image's header alone.
  EXPECT_STREQ(GameBitmaps[b2].name, "chain.bgf");
}
