// Animated bitmaps: ".baf" files written by SaveVClip and read back, the older layout, sharing by
// name and references, frame sizes by size class and memory mode, deferred page-in, ".ifl" frame
// lists written here (comments, directories, failing and unsafe frames), and the table's limits.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include "files/tests/texture_fixture.h"

using ks_test::bgf_image;
using ks_test::Bytes;
using ks_test::read_file;

namespace {

// The stored ".baf" header of the current layout.
struct BafHeader {
  // In the file these are bytes 0, 1 and 2, with no padding after them.
  uint8_t marker, version, count;
  // Stored at byte 3, so the whole header takes 7 bytes.
  float frame_time;
};

// Takes the header apart field by field, because the struct's alignment normally places the float
// at offset 4 while the file has it at 3. The string must hold at least 7 bytes: at() guards the
// first three, but the copy of the float is not checked.
BafHeader header_of(const std::string& bytes) {
  BafHeader h{};
  h.marker = static_cast<uint8_t>(bytes.at(0));
  h.version = static_cast<uint8_t>(bytes.at(1));
  h.count = static_cast<uint8_t>(bytes.at(2));
  memcpy(&h.frame_time, bytes.data() + 3, 4);
  return h;
}

}  // namespace

// Adds two makers of animation files to the texture fixture. save_frames goes through SaveVClip
// for the current layout, while put_old_baf writes the older one byte by byte. Both give each
// frame its own pixel seed, so a test can tell frames apart and notice a wrong order.
class VClip : public TextureTest {
 protected:
  // Saves a vclip of n frames of w x w pixels as file; returns the frames' pixels.
  std::vector<std::vector<uint16_t>> save_frames(const std::string& file, int n, int w) {
    std::vector<int> frames;
    std::vector<std::vector<uint16_t>> pixels;
    for (int i = 0; i < n; i++) {
      // Frame i is made with seed i + 1 and named after i, so frame 0 holds the pixels of seed 1.
      frames.push_back(make_bitmap(w, w, i + 1, numbered("frame", i)));
      // The pixels are copied now, because releasing the vclip below frees its bitmaps.
      pixels.push_back(level(frames.back()));
    }
    int v = make_vclip(frames);
    // Different from the 0.07 that loading sets, so a test can see which of the two it got.
    VClips[v].frame_time = 0.25f;
    // A non-fatal check, since the fatal ASSERT forms cannot be used in a function that returns a
    // value.
    EXPECT_EQ(SaveVClip(file.c_str(), v), 1);
    // Empties the slot, so a later load has to read the file and cannot be handed the vclip that
    // was just saved.
    ReleaseVClip(v);
    return pixels;
  }
  // An older-layout file: count, 4 skipped bytes, a frame time, 8 skipped bytes, the frames.
  std::string put_old_baf(const std::string& file, uint8_t count, int frames, int w) {
    Bytes b;
    // 1 + 4 + 4 + 8 bytes make the 17-byte header. The stored count is separate from the number of
    // frames written, so a test can make the two disagree.
    b.u8(count).u32(0xDEADBEEF).f32(0.5f).zeros(8);
    for (int i = 0; i < frames; i++)
      b.raw(
          bgf_image(122, numbered("old", i), static_cast<uint16_t>(w), static_cast<uint16_t>(w), opaque(w * w, 10 + i))
              .data());
    return put(file, b);
  }
};

TEST_F(VClip, SavedFileReadsBackWithTheSameFramesAndTheFixedFrameTime) {
  auto pixels = save_frames("anim.baf", 3, 8);
  BafHeader h = header_of(read_file(dir_.file("anim.baf")));
  EXPECT_EQ(h.marker, 127);
  EXPECT_EQ(h.version, 1);
  EXPECT_EQ(h.count, 3);
  EXPECT_FLOAT_EQ(h.frame_time, 0.25f);
  EXPECT_EQ(VClip_count, 0);

  int v = LoadVClipByName("anim.baf", 0, 0, 0);
  ASSERT_GE(v, 0);
  EXPECT_STREQ(VClips[v].name, "anim.baf");
  // The 0.25 in the file is not taken over: loading sets a fixed 0.07 for both layouts.
  EXPECT_FLOAT_EQ(VClips[v].frame_time, 0.07f);
  EXPECT_EQ(VClips[v].flags & VCF_NOT_PAGED_IN, 0u);
  ASSERT_EQ(VClips[v].frame_count, 3);
  for (int i = 0; i < 3; i++) EXPECT_EQ(level(VClips[v].frames[i]), pixels[i]) << "frame " << i;
  EXPECT_STREQ(GameBitmaps[VClips[v].frames[1]].name, "frame1.bgf");

  // Saving what was read gives the same bytes apart from the frame time.
  ASSERT_EQ(SaveVClip("again.baf", v), 1);
  std::string a = read_file(dir_.file("anim.baf")), b = read_file(dir_.file("again.baf"));
  ASSERT_EQ(a.size(), b.size());
  // Position 7 is the first byte after the header, so this compares all the stored frames.
  EXPECT_EQ(a.substr(7), b.substr(7));
  EXPECT_FLOAT_EQ(header_of(b).frame_time, 0.07f);
}

TEST_F(VClip, LoadsAreSharedByNameAndTheLastReleaseFreesTheFrames) {
  save_frames("share.baf", 2, 4);
  // Counted after save_frames has released its own bitmaps, so the final comparison shows whether
  // the loaded ones were freed.
  int bitmaps_before = used_slots();
  int v = LoadVClipByName("share.baf", 0, 0, 0);
  ASSERT_GE(v, 0);
  // Another directory, another extension and another case name the same vclip.
  EXPECT_EQ(LoadVClipByName("elsewhere/SHARE.ABM", 0, 0, 0), v);
  EXPECT_EQ(VClips[v].ref_count, 2);
  EXPECT_EQ(FindVClipByName("Share.BAF"), v);
  // The handle is remembered before the releases, to look at the bitmap directly afterwards.
  int frame = VClips[v].frames[0];

  ReleaseVClip(v);
  EXPECT_EQ(VClips[v].ref_count, 1);
  // One reference is left, so the frames must still be held.
  EXPECT_GT(GameBitmaps[frame].ref_count, 0);
  ReleaseVClip(v);
  EXPECT_EQ(VClips[v].ref_count, 0);
  EXPECT_EQ(VClip_count, 0);
  EXPECT_EQ(used_slots(), bitmaps_before);
  EXPECT_EQ(FindVClipByName("share.baf"), -1);
  ReleaseVClip(v);  // a free slot: nothing happens
  ReleaseVClip(-1);
  // One past the last slot. Like -1 it must be ignored and not used as an index.
  ReleaseVClip(MAX_VCLIPS);
  EXPECT_EQ(VClip_count, 0);
}

TEST_F(VClip, OlderLayoutIsReadAfterItsSeventeenByteHeader) {
  put_old_baf("old.baf", 2, 2, 4);
  int v = LoadVClipByName("old.baf", 0, 0, 0);
  ASSERT_GE(v, 0);
  ASSERT_EQ(VClips[v].frame_count, 2);
  EXPECT_FLOAT_EQ(VClips[v].frame_time, 0.07f);
  // put_old_baf seeds frame i with 10 + i, so the second frame is seed 11. A header length off by
  // even one byte would spoil the frames.
  EXPECT_EQ(level(VClips[v].frames[1]), opaque(16, 11));
}

TEST_F(VClip, FrameCountsOutsideTheTableAndShortFiles) {
  // Current layout, count byte 128 or more: a negative count, so no frame.
  Bytes neg;
  // As a signed byte 200 is -56. A valid frame follows the header, so the failure comes from the
  // count and not from missing data.
  neg.u8(127).u8(1).u8(200).f32(0.1f).raw(bgf_image(122, "x.bgf", 2, 2, opaque(4, 1)).data());
  put("neg.baf", neg);
  EXPECT_EQ(LoadVClipByName("neg.baf", 0, 0, 0), -1);
  // The failed load must give its slot back.
  EXPECT_EQ(VClip_count, 0);

  // More than 50 frames: the first 50 are kept.
  put_old_baf("many.baf", 60, 52, 2);
  int v = LoadVClipByName("many.baf", 0, 0, 0);
  ASSERT_GE(v, 0);
  // The file claims 60 frames and holds 52, so it is the limit that ends the reading and not the
  // end of the file.
  EXPECT_EQ(VClips[v].frame_count, VCLIP_MAX_FRAMES);

  // Fewer frames than the count: the frames read are kept.
  put_old_baf("short.baf", 3, 2, 2);
  int s = LoadVClipByName("short.baf", 0, 0, 0);
  ASSERT_GE(s, 0);
  EXPECT_EQ(VClips[s].frame_count, 2);

  // A header alone: no frame at all.
  put("empty.baf", Bytes().u8(127).u8(1).u8(3));
  EXPECT_EQ(LoadVClipByName("empty.baf", 0, 0, 0), -1);
  // The two vclips still held are many.baf and short.baf; the failed loads have left no slot
  // taken.
  EXPECT_EQ(VClip_count, 2);
}

TEST_F(VClip, FramesAreScaledToTheSizeClassAndSmallerInLowMemoryMode) {
  save_frames("sized.baf", 2, 16);
  put_bgf("f.bgf", 16, 16, 3);
  put_text("sized.ifl", "f.bgf\n");
  // Classes 1 to 4 ask for 128, 64, 32 and 256; 0 and 9 leave the 16-pixel frames alone.
  // Low-memory mode halves the first two for a .baf, 128 to 64 and 64 to 32, but does not change
  // frame lists. Class 4 enlarges a .baf to 256 even in that mode, while the listed frame stays at
  // 16.
  struct Case {
    int size_class;
    bool low;
    int baf_side, ifl_side;
  } cases[] = {{1, false, 128, 128}, {1, true, 64, 128}, {2, false, 64, 64}, {2, true, 32, 64},
               {3, true, 32, 32},    {4, true, 256, 16}, {0, false, 16, 16}, {9, true, 16, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "class " << c.size_class << (c.low ? " low" : ""));
    Low_memory_mode = c.low;
    int v = LoadVClipByName("sized.baf", c.size_class, 1, 0);
    ASSERT_GE(v, 0);
    int f = VClips[v].frames[1];
    EXPECT_EQ(bm_GetWidth(f), c.baf_side);
    EXPECT_EQ(bm_GetHeight(f), c.baf_side);
    EXPECT_TRUE(GameBitmaps[f].flags & BF_MIPMAPPED);
    // Needed before the next round: while a vclip is in the table, loading its name again returns
    // it with the frames already scaled for the earlier class.
    ReleaseVClip(v);

    int l = LoadVClipByName("sized.ifl", c.size_class, 0, 0);
    ASSERT_GE(l, 0);
    EXPECT_EQ(bm_GetWidth(VClips[l].frames[0]), c.ifl_side);
    ReleaseVClip(l);
  }
  // A scaled frame keeps the frame's name and the pixels are point-sampled.
  Low_memory_mode = false;
  int v = LoadVClipByName("sized.baf", 3, 0, 0);
  int f = VClips[v].frames[0];
  EXPECT_STREQ(GameBitmaps[f].name, "frame0.bgf");
  // Going from 16 to 32 pixels halves the coordinates, rounding down: (3, 5) comes from (1, 2),
  // which is index 2 * 16 + 1 = 33 of the source.
  EXPECT_EQ(bm_GetPixel(f, 3, 5), opaque(256, 1)[2 * 16 + 1]);
  EXPECT_FALSE(GameBitmaps[f].flags & BF_MIPMAPPED);
}

TEST_F(VClip, MippedFrameListFramesGetRealMipLevels) {
  // Frames of a list are loaded without levels; scaled with room for them, the levels are made
  // from the pixels instead of being left as they were allocated.
  put("solid.bgf", bgf_image(122, "solid.bgf", 8, 8, std::vector<uint16_t>(64, 0x801F)));
  put_text("solid.ifl", "solid.bgf");
  int v = LoadVClipByName("solid.ifl", 3, 1, 0);
  ASSERT_GE(v, 0);
  int f = VClips[v].frames[0];
  EXPECT_EQ(bm_GetWidth(f), 32);
  // The source has one colour, so each level made from it must have that colour too, whatever the
  // filter. Level 1 of a 32-pixel bitmap is 16 wide, and level 3 is 4 wide.
  EXPECT_EQ(level(f, 1), std::vector<uint16_t>(16 * 16, 0x801F));
  EXPECT_EQ(level(f, 3), std::vector<uint16_t>(4 * 4, 0x801F));
}

TEST_F(VClip, DeferredLoadPagesInOnFirstUseAndAMissingFileStaysNotPagedIn) {
  save_frames("later.baf", 2, 4);
  int v = LoadVClipByName("later.baf", 0, 0, 1);
  ASSERT_GE(v, 0);
  EXPECT_TRUE(VClips[v].flags & VCF_NOT_PAGED_IN);
  // A deferred load reserves the slot and the name but reads no frames yet.
  EXPECT_EQ(VClips[v].frame_count, 0);
  PageInVClip(v);
  EXPECT_FALSE(VClips[v].flags & VCF_NOT_PAGED_IN);
  EXPECT_EQ(VClips[v].frame_count, 2);

  int missing = LoadVClipByName("missing.baf", 0, 0, 1);
  // A missing file is not noticed by a deferred load, so it still gets a slot.
  ASSERT_GE(missing, 0);
  {
    OutputCapture out;
    PageInVClip(missing);
    EXPECT_NE(out.text().find("Couldn't load vclip missing.baf!"), std::string::npos);
  }
  EXPECT_TRUE(VClips[missing].flags & VCF_NOT_PAGED_IN);
  // Released so that the direct load below has to look for the file and is not given this slot by
  // name.
  ReleaseVClip(missing);

  EXPECT_EQ(LoadVClipByName("missing.baf", 0, 0, 0), -1);
  EXPECT_EQ(VClip_count, 1);
  PageInVClip(-1);
  PageInVClip(MAX_VCLIPS);
}

TEST_F(VClip, FrameListSkipsCommentsAndBlankStartsAndLoadsFromItsDirectory) {
  put_bgf("lists/one.bgf", 4, 4, 1);
  put_bgf("lists/two.bgf", 4, 4, 2);
  put_bgf("shared/three.bgf", 4, 4, 3);
  // Lines with a ';' or a blank as first or second character are passed over, which removes the
  // first four; the empty line goes too. The three left show that a backslash works as a
  // separator, that CR LF is stripped and that the last line needs no newline. The bare names
  // exist only under lists/, while the one with its own directory is found from the root.
  put_text("lists/anim.ifl",
           "; a comment\n"
           " two.bgf\n"
           "t two.bgf\n"
           "a;two.bgf\n"
           "\n"
           "one.bgf\n"
           "shared\\three.bgf\r\n"
           "two.bgf");
  int v = LoadVClipByName("lists/ANIM.IFL", 0, 0, 0);
  ASSERT_GE(v, 0) << "'.IFL' in capitals is a frame list too";
  // The name keeps the case of the request, and its extension becomes .baf. That shared form is
  // what lets the list and an animation be found under one name.
  EXPECT_STREQ(VClips[v].name, "ANIM.baf");
  EXPECT_FALSE(VClips[v].flags & VCF_NOT_PAGED_IN);
  ASSERT_EQ(VClips[v].frame_count, 3);
  EXPECT_EQ(level(VClips[v].frames[0]), opaque(16, 1));
  EXPECT_EQ(level(VClips[v].frames[1]), opaque(16, 3));
  EXPECT_EQ(level(VClips[v].frames[2]), opaque(16, 2));
  EXPECT_EQ(LoadVClipByName("anim.baf", 0, 0, 0), v) << "a frame list and an animation share by base name";
}

TEST_F(VClip, FrameThatFailsToLoadFailsTheListWithoutEndingTheProgram) {
  put_bgf("good.bgf", 4, 4, 1);
  put_text("bad.ifl", "good.bgf\ngood.bgf\nnothere.bgf\ngood.bgf\n");
  int bitmaps = used_slots();
  OutputCapture out;
  EXPECT_EQ(AllocLoadIFLVClip("bad.ifl", 0, 0), -1);
  // Frames count from 0, so the missing third line is frame 2.
  EXPECT_NE(out.text().find("Error loading frame 2 of ILS file bad.ifl!"), std::string::npos);
  EXPECT_EQ(VClip_count, 0);
  // The frames loaded before the failure must be freed again along with the slot.
  EXPECT_EQ(used_slots(), bitmaps);
}

TEST_F(VClip, FrameNamesThatLeaveTheGameDirectoriesAreRefused) {
  put_bgf("sub/in.bgf", 4, 4, 1);
  put_text("safe.ifl", "sub\\in.bgf\nsub/in.bgf\n");
  int v = LoadVClipByName("safe.ifl", 0, 0, 0);
  ASSERT_GE(v, 0);
  EXPECT_EQ(VClips[v].frame_count, 2);

  // One name climbs out with "..", one starts at a drive, and the last would lead back to a file
  // that exists. It is refused as well, so the rule looks at the ".." itself and not at where the
  // path ends.
  for (const char* frame : {"sub\\..\\..\\outside.bgf", "C:\\games\\in.bgf", "sub/../sub/in.bgf"}) {
    SCOPED_TRACE(frame);
    put_text("unsafe.ifl", std::string(frame) + "\n");
    EXPECT_EQ(LoadVClipByName("unsafe.ifl", 0, 0, 0), -1);
  }
  EXPECT_EQ(VClip_count, 1);
}

TEST_F(VClip, FrameListsWithoutFramesWithTooManyOrMissingFail) {
  {
    put_text("none.ifl", "; only\n; comments\n\n");
    OutputCapture out;
    EXPECT_EQ(LoadVClipByName("none.ifl", 0, 0, 0), -1);
    EXPECT_NE(out.text().find("vclip had no valid bitmap names!"), std::string::npos);
  }
  {
    OutputCapture out;
    EXPECT_EQ(LoadVClipByName("absent.ifl", 0, 0, 0), -1);
    EXPECT_NE(out.text().find("Couldn't load IFL vclip absent.ifl!"), std::string::npos);
  }
  put_bgf("f.bgf", 2, 2, 1);
  std::string lines;
  for (int i = 0; i < 60; i++) lines += "f.bgf\n";
  put_text("sixty.ifl", lines);
  int v = LoadVClipByName("sixty.ifl", 0, 0, 0);
  ASSERT_GE(v, 0);
  // Ten of the sixty lines are ignored, and the list still loads.
  EXPECT_EQ(VClips[v].frame_count, VCLIP_MAX_FRAMES);

  // Lines are cut at 199 characters: a longer name is the cut one.
  std::string long_name(199, 'a');
  put(long_name, bgf_image(122, "long.bgf", 2, 2, opaque(4, 4)));
  // The file on disk has a name of 199 letters, so loading succeeds only if the reader drops
  // "EXTRA".
  put_text("long.ifl", long_name + "EXTRA\n");
  int l = LoadVClipByName("long.ifl", 0, 0, 0);
  ASSERT_GE(l, 0);
  EXPECT_EQ(level(VClips[l].frames[0]), opaque(4, 4));
}

TEST_F(VClip, FullTableAndFailedSavesAreReported) {
  save_frames("full.baf", 1, 2);
  std::vector<int> taken;
  for (int i = 0; i < MAX_VCLIPS; i++) taken.push_back(TakeVClipSlot());
  // The table was empty, so filling it must end at its last index.
  EXPECT_EQ(taken.back(), MAX_VCLIPS - 1);
  EXPECT_EQ(TakeVClipSlot(), -1);
  EXPECT_EQ(LoadVClipByName("full.baf", 0, 0, 0), -1);
  put_text("full.ifl", "f.bgf\n");
  EXPECT_EQ(LoadVClipByName("full.ifl", 0, 0, 0), -1);
  for (int v : taken) ReleaseVClip(v);
  EXPECT_EQ(VClip_count, 0);

  int v = make_vclip({make_bitmap(2, 2, 1, "x.bgf")});
  OutputCapture out;
  EXPECT_EQ(SaveVClip("no/such/dir/x.baf", v), 0);
  EXPECT_NE(out.text().find("Couldn't save vclip no/such/dir/x.baf!"), std::string::npos);
  // An index outside the table makes the save return 0.
  EXPECT_EQ(SaveVClip("x.baf", -1), 0);
  // A frame that cannot be written (the error bitmap) fails the save.
  int bad = make_vclip({0});
  EXPECT_EQ(SaveVClip("bad.baf", bad), 0);
}

TEST_F(VClip, NameFromPathIsTheBaseNameCutTo30CharactersPlusBaf) {
  // The directory goes, with either separator, and so does the last extension only: "file.tar.abm"
  // keeps "file.tar". In the long row the 26 letters and four digits make up the 30 characters
  // kept.
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"C:\\data\\Fire.IFL", "Fire.baf"},
      {"a/b/c.baf", "c.baf"},
      {"noext", "noext.baf"},
      {"dir\\file.tar.abm", "file.tar.baf"},
      {"abcdefghijklmnopqrstuvwxyz0123456789.baf", "abcdefghijklmnopqrstuvwxyz0123.baf"},
      {"", ".baf"},
  };
  for (const Case& c : cases) {
    // The longest result takes 30 characters, ".baf" and the terminating zero, so the buffer needs
    // 35 bytes.
    char out[VCLIP_NAME_LEN];
    VClipNameFromPath(c.path, out);
    EXPECT_STREQ(out, c.name) << c.path;
  }
}

TEST_F(VClip, ResetFreesSlotsStillInUse) {
  save_frames("r.baf", 2, 2);
  int before = used_slots();
  ASSERT_GE(LoadVClipByName("r.baf", 0, 0, 0), 0);
  // The vclip still has a reference here, so the reset has to free its frames without waiting for
  // a release.
  ResetVClipTable();
  EXPECT_EQ(VClip_count, 0);
  EXPECT_EQ(used_slots(), before);
}
