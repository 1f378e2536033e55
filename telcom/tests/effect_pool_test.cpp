// TelCom effects without drawing: the pool's allocation and list order, freeing with the silent focus
// hand-over, the event queues (the effects' and the TelCom's), look-ups, creation from descriptions,
// and the text rules read back from the text queue, with the typing and one-shot sounds heard on a
// recording sound output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "gamesound/hlsound.h"
#include "platform/log.h"
#include "render/gamefont.h"
#include "render/grfont.h"
#include "render/grtext.h"
#include "sound/sound_files.h"
#include "telcom/effects.h"
#include "telcom/tests/briefing_fonts.h"
#include "tests/support/output_capture.h"
#include "tests/support/sound_fake.h"
#include "tests/support/tempdir.h"
#include "tests/support/text_queue.h"
#include "tests/support/tga_builder.h"

namespace {

// Box heights and expected line positions below are multiples of this spacing, so it has to follow
// any change in the height of the test fonts.
constexpr int kPitch = 9;  // the test fonts are 8 pixels high

// Fixture that gives each test an empty pool, empty queues, screen 0 as both the shown and the
// built screen, and two windows of known position. The pool, the events, the fonts and the jitter
// are globals, so SetUp and TearDown both reset them to keep tests independent of their order.
class TelComEffects : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_threshold_ = Log_threshold;
    // Messages down to debug level must get through, because several tests read the log to see a
    // refusal or a missing file.
    Log_threshold = KS_LOG_DEBUG;
    cf_ClearSearchPaths();
    // The temporary directory is the one search path left after the clearing, so an image is found
    // only if the test wrote it there.
    ASSERT_TRUE(cf_AddSearchPath(dir_.path()));
    bm_InitBitmaps();
    ASSERT_TRUE(ks_test::LoadBriefingFonts(dir_.file("small.fnt"), dir_.file("big.fnt")));
    InitEffects();
    TelComClearEvents();
    // The four numbers are top, bottom, left and right: text at (10, 20) in window 0 lands at x 50
    // + 10 and y 100 + 20, and window 1 is 440 - 200 = 240 wide and 60 - 20 = 40 high.
    TelCom_state.windows[0] = {100, 400, 50, 590};
    TelCom_state.windows[1] = {20, 60, 200, 440};
    TelComActiveScreen = 0;
    // Descriptions that name no screen, such as those for movies, go to the screen being built,
    // and creating a movie fails while this is -1.
    TelComBuildScreen = 0;
    TelComJitterX = TelComJitterY = 0;
    grtext_Reset();
  }
  void TearDown() override {
    // Effects hold bitmap handles, so they are freed while the bitmap system is still up.
    FreeAllEffects();
    InitEffects();
    grtext_Reset();
    // The table holds font handles, and -1 keeps its slots from naming fonts that grfont_FreeAll
    // releases.
    for (int& slot : game_font_table) slot = -1;
    grfont_FreeAll();
    bm_ShutdownBitmaps();
    cf_ClearSearchPaths();
    TelComActiveScreen = TelComBuildScreen = -1;
    Log_threshold = saved_threshold_;
  }

  // The effect indices of a screen's list, checking both links on the way.
  static std::vector<int> List(int screen) {
    std::vector<int> out;
    int prev = -1;
    for (int i = TCScreenHeads[screen]; i != -1; i = TCEffects[i].next) {
      // A wrong back link is reported but does not end the walk, so the caller still gets the
      // order given by the forward links.
      EXPECT_EQ(TCEffects[i].prev, prev) << "effect " << i;
      out.push_back(i);
      prev = i;
    }
    return out;
  }

  // A text effect of kind (0 plain, 2 fading, 3 typed) with the box given.
  static int Text(const char* text, int kind, int left, int top, int right, int bottom, uint32_t extra_flags = 0,
                  int id = EFFECT_NO_ID, float speed = 1.0f, int mode = 0) {
    TCTEXTDESC d;
    d.kind = kind;
    // TCTF_SPEED is set for each text, so odd speeds such as 0 or NaN really reach the effect
    // instead of being replaced by the default.
    d.flags = TCTF_BOX | TCTF_SPEED | extra_flags;
    d.left = left;
    d.right = right;
    d.top = top;
    d.bottom = bottom;
    d.speed = speed;
    d.mode = mode;
    // CreateTextEffect returns only success or failure, so the index is worked out beforehand:
    // allocation takes the lowest free record. If that rule changes, this helper returns the wrong
    // effect.
    const int before = FirstFree();
    if (!CreateTextEffect(&d, text, 0, 0, id)) return -1;
    return before;
  }
  // Finds the record the next allocation will take, by the same lowest-index rule; -1 means the
  // pool is full.
  static int FirstFree() {
    for (int i = 0; i < MAX_TCEFFECTS; i++)
      if (TCEffects[i].kind == TC_NONE) return i;
    return -1;
  }

  // One frame of the shown screen; the strings it queued.
  static std::vector<ks_test::QueuedString> Frame(float frame_time = 0.04f) {
    // Clearing the queue first means the strings read back belong to this frame alone; otherwise
    // those of earlier frames would still be counted.
    grtext_Reset();
    RenderScreenEffects(frame_time);
    return ks_test::ReadQueuedStrings();
  }

  // Writes an image of a single colour into the search path, so that an effect description can
  // then load it by name.
  void WriteImage(const std::string& name, int w, int h, uint32_t argb = 0xFF808080) {
    dir_.write(name, ks_test::tga_image(w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h, argb), true).data());
  }

  ks_test::TempDir dir_{"ks-tceffects"};
  int saved_threshold_ = 0;
};

// ---- Pool ----

TEST_F(TelComEffects, ListOrderPutsButtonsLastInCreationOrder) {
  struct order_case {
    const char* name;
    std::vector<uint8_t> kinds;
    std::vector<int> order;
  };
  // The expected orders are pool indices, equal to creation order because each case starts with an
  // empty pool. Buttons go to the end and other kinds go in before the first button. In the last
  // case the rectangle (3) and the sound (5) both slip in ahead of button 2, while button 4
  // follows it, giving 0, 1, 3, 5, 2, 4.
  const order_case cases[] = {
      {"text, button, text", {TC_TEXT, TC_BUTTON, TC_TEXT}, {0, 2, 1}},
      {"button, text: the text is the head", {TC_BUTTON, TC_TEXT}, {1, 0}},
      {"buttons first", {TC_BUTTON, TC_BUTTON, TC_TEXT, TC_BMP_STATIC}, {2, 3, 0, 1}},
      {"button in the middle", {TC_TEXT, TC_TEXT, TC_BUTTON, TC_RECTANGLE, TC_BUTTON, TC_SOUND}, {0, 1, 3, 5, 2, 4}},
  };
  for (const order_case& c : cases) {
    InitEffects();
    // The arguments are kind, window, screen, id and whether the effect can take the focus.
    for (size_t i = 0; i < c.kinds.size(); i++) EXPECT_EQ(AllocEffect(c.kinds[i], 0, 3, EFFECT_NO_ID, 0), int(i));
    EXPECT_EQ(List(3), c.order) << c.name;
  }
  // Freeing the button of the first case leaves both texts linked.
  InitEffects();
  AllocEffect(TC_TEXT, 0, 0, EFFECT_NO_ID, 0);
  const int button = AllocEffect(TC_BUTTON, 0, 0, EFFECT_NO_ID, 0);
  AllocEffect(TC_TEXT, 0, 0, EFFECT_NO_ID, 0);
  // The second text was created after the button but linked before it, so the button's back link
  // has moved from 0 to 2.
  EXPECT_EQ(TCEffects[button].prev, 2);
  FreeEffect(button);
  EXPECT_EQ(List(0), (std::vector<int>{0, 2}));
  EXPECT_EQ(TCEffects[button].kind, TC_NONE);
  // 0xFF is what a free record holds as its window, and as its screen too.
  EXPECT_EQ(TCEffects[button].window, 0xFF);
  // The freed record is the first taken again.
  EXPECT_EQ(AllocEffect(TC_RECTANGLE, 1, 0, EFFECT_NO_ID, 0), button);
  EXPECT_EQ(List(0), (std::vector<int>{0, 2, 1}));
}

TEST_F(TelComEffects, AllocationDefaultsFullPoolAndRefusedScreens) {
  const int b = AllocEffect(TC_BUTTON, 0, 1, 77, 0);
  EXPECT_EQ(TCEffects[b].color, 0x00FF00u);
  EXPECT_EQ(TCEffects[b].speed, 1.0f);
  EXPECT_EQ(TCEffects[b].button.click_type, TCC_CLICKUP);
  EXPECT_EQ(TCEffects[b].button.button_type, TCB_NEXT);
  // -1 stands for no parent text; arrow buttons look their parent up by id.
  EXPECT_EQ(TCEffects[b].button.parent_id, -1);
  const int m = AllocEffect(TC_MOVIE, 0, 1, EFFECT_NO_ID, 0);
  EXPECT_EQ(TCEffects[m].movie.fps, 20.0f);
  const int s = AllocEffect(TC_SOUND, 0, 1, EFFECT_NO_ID, 0);
  // Sound and model numbers start at -1 because 0 could be a valid index.
  EXPECT_EQ(TCEffects[s].sound.index, -1);
  const int p = AllocEffect(TC_POLYMODEL, 0, 1, EFFECT_NO_ID, 0);
  EXPECT_EQ(TCEffects[p].poly.model, -1);
  EXPECT_EQ(TCEffects[p].poly.orient.fvec.z, 1.0f);

  // Briefings choose screens and windows: only 0-19 and 0/1 are taken.
  EXPECT_EQ(AllocEffect(TC_TEXT, 0, 20, EFFECT_NO_ID, 0), -1);
  // 255 is also the screen number kept in free records, so accepting it would make a used record
  // look free.
  EXPECT_EQ(AllocEffect(TC_TEXT, 0, 255, EFFECT_NO_ID, 0), -1);
  EXPECT_EQ(AllocEffect(TC_TEXT, 2, 0, EFFECT_NO_ID, 0), -1);

  InitEffects();
  // Fills the pool evenly over the screens, and the index doubles as the id. The ASSERT stops at
  // the first wrong index, since the checks after it need a full pool.
  for (int i = 0; i < MAX_TCEFFECTS; i++) ASSERT_EQ(AllocEffect(TC_RECTANGLE, 0, i % TC_MAX_SCREENS, i, 0), i);
  EXPECT_EQ(AllocEffect(TC_TEXT, 0, 0, 999, 1), -1);
  EXPECT_EQ(TCScreenHasFocus[0], 0) << "a refused effect takes no focus";
  EXPECT_EQ(FindEffectById(999, 0), -1);
  // Screen 0 received indices 0, 20, 40 and so on up to 240, which makes 13; a refused effect that
  // had still been linked would make 14.
  EXPECT_EQ(List(0).size(), 13u);
}

TEST_F(TelComEffects, FocusGoesToTheFirstFocusableAndPassesOnSilently) {
  const int plain = AllocEffect(TC_TEXT, 0, 0, EFFECT_NO_ID, 0);
  const int first = AllocEffect(TC_TEXT, 0, 0, EFFECT_NO_ID, 1);
  const int second = AllocEffect(TC_TEXT, 0, 0, EFFECT_NO_ID, 1);
  EXPECT_FALSE(TCEffects[plain].has_focus);
  // The focus is given at allocation to the first focusable effect of a screen; later ones find
  // the screen's flag already set and go without.
  EXPECT_TRUE(TCEffects[first].has_focus);
  EXPECT_FALSE(TCEffects[second].has_focus);
  EXPECT_EQ(TCScreenHasFocus[0], 1);
  EXPECT_EQ(CountFocusableText(0), 2);

  // Freeing the holder passes the focus to the next focusable effect, so the screen's flag stays
  // at 1.
  FreeEffect(first);
  EXPECT_TRUE(TCEffects[second].has_focus);
  EXPECT_EQ(TCScreenHasFocus[0], 1);
  int event;
  EXPECT_FALSE(PopEffectEvent(second, &event)) << "the hand-over sends no event";
  // The plain text is still on the screen but cannot take the focus, so the flag falls back to 0
  // and the next focusable effect allocated will get it.
  FreeEffect(second);
  EXPECT_EQ(TCScreenHasFocus[0], 0);

  // TelComSetFocus moves it with events, and a focus-activating effect is activated too.
  const int a = AllocEffect(TC_BUTTON, 0, 0, EFFECT_NO_ID, 1);
  const int b = AllocEffect(TC_BUTTON, 0, 0, EFFECT_NO_ID, 1);
  // This flag makes gaining the focus count as a click as well, which is why b receives two events
  // below.
  TCEffects[b].mode = TCBF_FOCUSACTIVATE;
  TelComSetFocus(b);
  EXPECT_FALSE(TCEffects[a].has_focus);
  EXPECT_TRUE(TCEffects[b].has_focus);
  ASSERT_TRUE(PopEffectEvent(a, &event));
  EXPECT_EQ(event, TEVT_LOSTFOCUS);
  std::vector<int> got;
  while (PopEffectEvent(b, &event)) got.push_back(event);
  // The order matters: the effect learns that it has the focus before it is told to act.
  EXPECT_EQ(got, (std::vector<int>{TEVT_GAINFOCUS, TEVT_CLICKDOWN}));
  TelComSetFocus(b);
  EXPECT_FALSE(PopEffectEvent(b, &event)) << "already focused: nothing";
  TelComSetFocus(plain);
  EXPECT_FALSE(PopEffectEvent(plain, &event)) << "not focusable: nothing";

  FreeScreenEffects(0);
  EXPECT_EQ(TCScreenHeads[0], -1);
  EXPECT_EQ(TCScreenHasFocus[0], 0);
  // The records themselves are reset, not just unlinked, so an old index cannot pass for a live
  // effect.
  EXPECT_EQ(TCEffects[a].screen, 0xFF);
  EXPECT_EQ(TCEffects[a].id, EFFECT_NO_ID);
  // A second call on a screen that is already empty must leave the head at -1.
  FreeScreenEffects(0);
  EXPECT_EQ(TCScreenHeads[0], -1);
}

TEST_F(TelComEffects, EventQueuesHoldFiveAndTenAndSayWhenFull) {
  const int e = AllocEffect(TC_TEXT, 0, 0, EFFECT_NO_ID, 0);
  ks_test::OutputCapture out;
  // Six events go to a queue of five. The queue keeps the oldest and drops the newcomer, so 25 is
  // lost and 20 to 24 come out in order.
  for (int i = 0; i < 6; i++) SendEventToEffect(e, 20 + i);
  const std::string log = out.text();
  EXPECT_NE(log.find("Warning: Event queue filled up for effect " + std::to_string(e)), std::string::npos) << log;
  std::vector<int> got;
  int event;
  while (PopEffectEvent(e, &event)) got.push_back(event);
  EXPECT_EQ(got, (std::vector<int>{20, 21, 22, 23, 24}));

  ks_test::OutputCapture out2;
  // The TelCom's own queue follows the same rule with ten places: parameter 10 is dropped and 0 to
  // 9 survive.
  for (int i = 0; i < 11; i++) TelComSendEvent(TCEV_GOTOSCREEN, i);
  const std::string log2 = out2.text();
  EXPECT_NE(log2.find("Warning: TelCom Event Queue Overflow"), std::string::npos) << log2;
  TelComEvent ev;
  for (int i = 0; i < 10; i++) {
    ASSERT_TRUE(TelComGetEvent(&ev));
    EXPECT_EQ(ev.type, TCEV_GOTOSCREEN);
    EXPECT_EQ(ev.parameter, i);
    EXPECT_EQ(ev.reserved, 0);
  }
  EXPECT_FALSE(TelComGetEvent(&ev));
}

TEST_F(TelComEffects, LookUpsByIdAndButtonBox) {
  const int unnamed = AllocEffect(TC_TEXT, 0, 2, EFFECT_NO_ID, 0);
  AllocEffect(TC_TEXT, 0, 2, 5, 0);
  const int button = AllocEffect(TC_BUTTON, 0, 2, 6, 0);
  TCEffects[button].x = 10;
  TCEffects[button].y = 20;
  TCEffects[button].width = 30;
  TCEffects[button].height = 40;
  // EFFECT_NO_ID is compared like any other id, so this finds the unnamed effect instead of
  // returning -1. Callers have to rule it out themselves if they mean "no effect".
  EXPECT_EQ(FindEffectById(EFFECT_NO_ID, 2), unnamed);
  EXPECT_EQ(FindEffectById(6, 2), button);
  EXPECT_EQ(FindEffectById(6, 3), -1);
  struct point_case {
    int x, y, jx, jy, want;
  };
  // Both edges belong to the box, so it covers x 10 to 40 and y 20 to 60: 40 hits and 41 misses.
  // The jitter moves the box along with the picture. With 5 it covers x 15 to 45, so 45 hits; with
  // 3 and 3 it starts at (13, 23), so (10, 20) misses.
  const point_case points[] = {{10, 20, 0, 0, button}, {40, 60, 0, 0, button}, {41, 60, 0, 0, -1},
                               {9, 20, 0, 0, -1},      {45, 22, 5, 0, button}, {10, 20, 3, 3, -1}};
  for (const point_case& p : points) {
    TelComJitterX = p.jx;
    TelComJitterY = p.jy;
    EXPECT_EQ(FindButtonAt(p.x, p.y, 2), p.want) << p.x << "," << p.y << " jitter " << p.jx;
  }
  const std::string long_text(9000, 'x');
  // Overlong text is cut to the buffer, with the last place kept for the terminating zero.
  EXPECT_EQ(std::strlen(FormatEffectText("%s", long_text.c_str())), size_t(TC_FORMAT_SIZE - 1));
  EXPECT_STREQ(FormatEffectText("%d of %s", 3, "5"), "3 of 5");
}

// ---- Creation ----

TEST_F(TelComEffects, TextCreationAppliesTheDescription) {
  TCTEXTDESC d;
  d.kind = 1;
  // Kinds that cannot be created are refused before a record is taken, unlike the missing texts
  // further down.
  EXPECT_FALSE(CreateTextEffect(&d, "scrolling", 0, 0, 1));
  d.kind = 9;
  EXPECT_FALSE(CreateTextEffect(&d, "unknown", 0, 0, 1));
  EXPECT_EQ(FirstFree(), 0) << "nothing allocated";

  struct fade_case {
    int mode;
    float alpha;
  };
  // Mode 4 rises, mode 5 falls, and mode 6 rises and then falls, so the starting alpha is almost 0
  // for 4 and 6 and full for 5.
  for (const fade_case c : {fade_case{4, 0.01f}, {5, 255.0f}, {6, 0.01f}}) {
    const int e = Text("fade", 2, 0, 0, 100, 50, 0, EFFECT_NO_ID, 1.0f, c.mode);
    ASSERT_GE(e, 0);
    EXPECT_EQ(TCEffects[e].kind, TC_TEXT_FADE);
    EXPECT_EQ(TCEffects[e].alpha, c.alpha) << "mode " << c.mode;
  }
  const int typed = Text("typed", 3, 0, 0, 100, 50);
  EXPECT_EQ(TCEffects[typed].kind, TC_TEXT_TYPE);

  // Without a box the width is 0 and every space breaks the line; a font other than 0 or 1 is font 0.
  d = TCTEXTDESC{};
  d.kind = 0;
  // A field of the description counts only if its flag is set. TCTF_BOX and TCTF_SPEED are left
  // out here, which leaves the width at 0 and the speed at 1.
  d.flags = TCTF_FONT | TCTF_COLOR | TCTF_STARTTIME | TCTF_TABSTOP | TCTF_SCROLL;
  d.font = 7;
  d.color = 0x123456;
  d.start_time = 2.5f;
  const int n = FirstFree();
  ASSERT_TRUE(CreateTextEffect(&d, "one two three", 1, 4, 42));
  const TelComEffect& e = TCEffects[n];
  // Wrapping replaces the space at a break with a newline, so the stored text keeps its length.
  EXPECT_STREQ(e.text, "one\ntwo\nthree");
  EXPECT_EQ(e.txt.font, 0);
  EXPECT_EQ(e.color, 0x123456u);
  EXPECT_EQ(e.start_delay, 2.5f);
  EXPECT_EQ(e.speed, 1.0f);
  EXPECT_EQ(e.window, 1);
  EXPECT_EQ(e.screen, 4);
  EXPECT_EQ(e.id, 42);
  // TCTF_TABSTOP is what makes a text focusable.
  EXPECT_TRUE(e.focusable);
  EXPECT_TRUE(e.txt.scrollable);
  EXPECT_EQ(e.alpha, 255.0f);

  // Missing texts: false, and the effect stays without text.
  const int stays = FirstFree();
  // The record is allocated before the text is looked at, so false does not mean that nothing was
  // created; code handling such an effect has to cope with a null text.
  EXPECT_FALSE(CreateTextEffect(&d, nullptr, 0, 5, 1));
  EXPECT_EQ(TCEffects[stays].kind, TC_TEXT);
  EXPECT_EQ(TCEffects[stays].text, nullptr);
  d.kind = 3;
  EXPECT_FALSE(CreateTextEffect(&d, "", 0, 5, 1));
  // Both failed calls, the one with a null text and the one with an empty text, left a record on
  // screen 5.
  EXPECT_EQ(List(5).size(), 2u);
  // Screens and windows out of range are refused before anything is taken.
  d.kind = 0;
  EXPECT_FALSE(CreateTextEffect(&d, "x", 2, 0, 1));
  EXPECT_FALSE(CreateTextEffect(&d, "x", 0, 20, 1));
}

TEST_F(TelComEffects, ImageButtonRectangleSoundAndMovieCreation) {
  // 65 pixels is one column more than a 64-pixel tile holds, so the image needs a second tile with
  // just one used column.
  WriteImage("wide.tga", 65, 64, 0xFF00FF00);
  TCBMPDESC b;
  b.kind = 4;
  b.flags = TCBD_POSITION | TCBD_SPEED;
  b.x = 7;
  b.y = 9;
  b.speed = 2.0f;
  std::strcpy(b.image, "wide.tga");
  const int stretch = FirstFree();
  ASSERT_TRUE(CreateBitmapEffect(&b, 0));
  const TelComEffect& s = TCEffects[stretch];
  EXPECT_EQ(s.kind, TC_BMP_STRETCH);
  EXPECT_EQ(s.x, 7);
  EXPECT_EQ(s.speed, 2.0f);
  ASSERT_EQ(s.bmp.tile_count, 2);
  const uint16_t* second = bm_GetPixels(s.bmp.tiles[1]);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second[0], bm_GetPixel(s.bmp.image, 64, 0)) << "the image's last column";
  EXPECT_NE(second[0], 0);
  EXPECT_EQ(second[1], 0) << "past the image: transparent";
  // The last pixel of the 64 x 64 tile, to show that the unused part is cleared to its very end.
  EXPECT_EQ(second[63 * 64 + 63], 0);

  b.kind = 5;
  EXPECT_FALSE(CreateBitmapEffect(&b, 0));
  b.kind = 1;
  b.mode = TCBM_OUT;
  std::strcpy(b.image, "missing.tga");
  const int missing = FirstFree();
  {
    ks_test::OutputCapture out;
    // A missing image still counts as success, unlike a missing text: the effect exists with image
    // 0 and without pieces, and the log is the sign that something failed.
    EXPECT_TRUE(CreateBitmapEffect(&b, 0));
    const std::string log = out.text();
    EXPECT_NE(log.find("CreateBmpBlur"), std::string::npos) << log;
    EXPECT_NE(log.find("Unable to load bmp 'missing.tga'"), std::string::npos) << log;
  }
  EXPECT_EQ(TCEffects[missing].bmp.image, 0);
  EXPECT_EQ(TCEffects[missing].bmp.pieces.pieces, nullptr);

  // A button without its normal image: size 0, still takes events; no flash images asked: absent.
  TCBUTTONDESC bd;
  std::strcpy(bd.filename, "nothere.tga");
  std::strcpy(bd.filename_focus, "wide.tga");
  // Creation writes the size of the normal image back into the description. Starting from 99 shows
  // that the 0 was really written.
  bd.width = bd.height = 99;
  bd.button_type = TCB_JUMP;
  bd.jump_page = 4;
  // The callback is set on purpose for a jump button, to show that creation discards it for that
  // type.
  bd.internal = [](int) {};
  int button;
  {
    ks_test::OutputCapture quiet;
    button = CreateButtonEffect(&bd, 0, 11);
  }
  ASSERT_GE(button, 0);
  EXPECT_EQ(bd.width, 0);
  EXPECT_EQ(bd.height, 0);
  const TelComEffect& be = TCEffects[button];
  // 0 means an image was asked for but could not be loaded, while -1 means none was asked for.
  EXPECT_EQ(be.button.images[0], 0);
  EXPECT_GT(be.button.images[1], 0);
  EXPECT_EQ(be.button.images[2], -1);
  EXPECT_EQ(be.button.images[3], -1);
  EXPECT_EQ(be.button.internal, nullptr) << "callbacks only for callback buttons";
  EXPECT_EQ(be.button.flash_delay, -1.0f);
  EXPECT_EQ(be.button.jump_page, 4);
  SendEventToEffect(button, TEVT_CLICKDOWN);
  // Rendering is what empties a button's event queue: the click sent above turns into a TelCom
  // event only now. The last argument says whether the button has started.
  RenderButton(button, 0.04f, true);
  TelComEvent ev;
  ASSERT_TRUE(TelComGetEvent(&ev));
  EXPECT_EQ(ev.type, TCEV_GOTOSCREEN);
  EXPECT_EQ(ev.parameter, 4);

  TCFILLRECTDESC r;
  const int rect = FirstFree();
  // A description left at its defaults gives a blue rectangle that covers its whole window, here
  // 240 x 40 for window 1.
  ASSERT_TRUE(CreateRectangleEffect(&r, 1, 0));
  EXPECT_EQ(TCEffects[rect].color, 0x0000FFu);
  EXPECT_EQ(TCEffects[rect].width, 240);
  EXPECT_EQ(TCEffects[rect].height, 40);
  r.disabled = 1;
  EXPECT_FALSE(CreateRectangleEffect(&r, 1, 0));
  EXPECT_FALSE(CreatePolyEffect());

  // Movies: the frame rate is kept to 1-120 frames a second, else 20; a missing movie is false and
  // the effect stays without a sequence.
  struct fps_case {
    uint32_t flags;
    float fps, want;
  };
  // The first case sets 60 without TCMD_FPS, so the value is ignored. Both ends of the range are
  // accepted, and anything outside becomes 20 instead of the nearest limit. NaN compares false
  // with everything, so a range check has to be written to send it to the default too.
  const fps_case rates[] = {{TCMD_POSITION, 60.0f, 20.0f},
                            {TCMD_FPS, 1.0f, 1.0f},
                            {TCMD_FPS, 120.0f, 120.0f},
                            {TCMD_FPS, 0.0f, 20.0f},
                            {TCMD_FPS, -5.0f, 20.0f},
                            {TCMD_FPS, 1e9f, 20.0f},
                            {TCMD_FPS, std::numeric_limits<float>::quiet_NaN(), 20.0f}};
  for (const fps_case& c : rates) {
    TCMOVIEDESC m;
    m.flags = c.flags;
    m.fps = c.fps;
    std::strcpy(m.filename, "nomovie");
    // Each failed movie keeps its record, so the index is looked up afresh for each case.
    const int movie = FirstFree();
    EXPECT_FALSE(CreateMovieEffect(&m));
    EXPECT_EQ(TCEffects[movie].kind, TC_MOVIE);
    EXPECT_EQ(TCEffects[movie].movie.fps, c.want) << c.fps;
    EXPECT_EQ(TCEffects[movie].width, 100);
    EXPECT_STREQ(TCEffects[movie].movie.filename, "nomovie");
  }
  TCMOVIEDESC off;
  off.disabled = 1;
  EXPECT_FALSE(CreateMovieEffect(&off));
  TelComBuildScreen = -1;
  TCMOVIEDESC m;
  EXPECT_FALSE(CreateMovieEffect(&m)) << "no screen being built";
}

// ---- Text rules ----

TEST_F(TelComEffects, LinesFitTheBoxAndScroll) {
  // Four lines; a box two and a half pitches high shows three and more below.
  const int e = Text("aa bb cc dd", 0, 10, 20, 30, 20 + kPitch * 5 / 2);
  ASSERT_GE(e, 0);
  auto lines = Frame();
  // The box is 45 / 2 = 22 pixels high and its width holds one word a line. Lines start at 0, 9
  // and 18, so the third begins inside the box and is queued although it does not fit whole; the
  // fourth would start at 27.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "aa");
  EXPECT_EQ(lines[0].x, 50 + 10);
  EXPECT_EQ(lines[0].y, 100 + 20);
  EXPECT_EQ(lines[1].y, 100 + 20 + kPitch);
  EXPECT_EQ(lines[2].text, "cc");
  EXPECT_EQ(lines[2].color, 0x00FF00u);
  EXPECT_EQ(lines[2].alpha, 255);
  EXPECT_EQ(lines[2].font, game_font_table[0]);
  // This is set while the frame is drawn and decides whether a later scroll down has any effect.
  EXPECT_EQ(TCEffects[e].txt.more_below, 1);
  EXPECT_EQ(grtext_GetAlpha(), 255) << "the alpha before is queued again";

  // Scroll events wait in the effect's queue and are handled by the next frame. The first visible
  // line changes, but it is still drawn at the top of the box.
  SendEventToEffect(e, TEVT_SCROLLDOWN);
  lines = Frame();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "bb");
  EXPECT_EQ(lines[0].y, 120);
  EXPECT_EQ(lines[2].text, "dd");
  SendEventToEffect(e, TEVT_SCROLLUP);
  SendEventToEffect(e, TEVT_SCROLLUP);
  lines = Frame();
  EXPECT_EQ(lines[0].text, "aa") << "no scrolling above the top";

  // Exactly two pitches: two lines and nothing more below, so scrolling down does not move.
  FreeScreenEffects(0);
  // The box is 18 pixels high and the third line would start at exactly 18, which for a plain text
  // is already outside. more_below then stays 0 although "cc" and "dd" are not shown.
  const int exact = Text("aa bb cc dd", 0, 0, 0, 30, 2 * kPitch);
  lines = Frame();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(TCEffects[exact].txt.more_below, 0);
  SendEventToEffect(exact, TEVT_SCROLLDOWN);
  lines = Frame();
  EXPECT_EQ(lines[0].text, "aa");

  // A typed text in that box queues a third line, wholly below it.
  FreeScreenEffects(0);
  // The tiny speed finishes the typing within the first frame, so the line count depends on the
  // box alone. Here a line starting exactly at the bottom edge, at 18, still counts as inside,
  // which sets more_below.
  const int typed = Text("aa bb cc dd", 3, 0, 0, 30, 2 * kPitch, 0, EFFECT_NO_ID, 1e-6f);
  lines = Frame();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].y, 100 + 2 * kPitch);
  EXPECT_EQ(TCEffects[typed].txt.more_below, 1);

  // The jitter moves texts; a "%" is an ordinary character.
  FreeScreenEffects(0);
  Text("100%d", 0, 0, 0, 200, 50);
  TelComJitterX = 3;
  TelComJitterY = -2;
  lines = Frame();
  ASSERT_EQ(lines.size(), 1u);
  // The text must come back unchanged, so it may not be used as a format string on its way to the
  // queue.
  EXPECT_EQ(lines[0].text, "100%d");
  EXPECT_EQ(lines[0].x, 53);
  EXPECT_EQ(lines[0].y, 98);
}

TEST_F(TelComEffects, GreyOnlyWithMoreThanOneFocusableText) {
  const int a = Text("first", 0, 0, 0, 200, 20, TCTF_TABSTOP);
  // Without TCTF_TABSTOP this text is not focusable, so the screen has one focusable text and
  // nothing turns grey.
  Text("second", 0, 0, 30, 200, 50, 0);
  auto lines = Frame();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].color, 0x00FF00u);
  EXPECT_EQ(lines[1].color, 0x00FF00u) << "one focusable text: both keep their colours";
  FreeScreenEffects(0);
  Text("first", 0, 0, 0, 200, 20, TCTF_TABSTOP);
  const int b = Text("second", 0, 0, 30, 200, 50, TCTF_TABSTOP);
  lines = Frame();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].color, 0x00FF00u);
  // Grey is chosen at drawing time and not stored, so moving the focus swaps the two colours in
  // the next frame.
  EXPECT_EQ(lines[1].color, TC_UNFOCUSED_COLOR);
  TelComSetFocus(b);
  lines = Frame();
  EXPECT_EQ(lines[0].color, TC_UNFOCUSED_COLOR);
  EXPECT_EQ(lines[1].color, 0x00FF00u);
  (void)a;
}

TEST_F(TelComEffects, StartDelayCountsDownOnlyOnTheShownScreen) {
  TCTEXTDESC d;
  d.flags = TCTF_BOX | TCTF_STARTTIME;
  d.right = 200;
  d.bottom = 50;
  d.start_time = 0.5f;
  ASSERT_TRUE(CreateTextEffect(&d, "late", 0, 0, EFFECT_NO_ID));
  ASSERT_TRUE(CreateTextEffect(&d, "elsewhere", 0, 1, EFFECT_NO_ID));
  int first = 0;
  for (int frame = 1; frame <= 20 && !first; frame++)
    if (!Frame().empty()) first = frame;
  // After 12 frames 0.5 - 0.48 = 0.02 is left, and the 13th takes the delay below zero. A frame
  // tests the delay before counting it down, so the text first shows in the 14th.
  EXPECT_EQ(first, 14);
  // The pool was empty, so index 1 is the second text created.
  EXPECT_EQ(TCEffects[1].start_delay, 0.5f) << "screen 1 is not shown";
}

TEST_F(TelComEffects, FadingAlphaPerFrame) {
  const int e = Text("glow", 2, 0, 0, 200, 50, 0, EFFECT_NO_ID, 1.0f, 6);
  // step = 255 / speed x the clock before the frame: 0, 10.2, 20.4, 30.6 ...
  const int first[] = {0, 10, 30, 61, 102};
  // The steps add up to 0, 10.2, 30.6, 61.2 and 102, and the queued alpha is the sum cut to a
  // whole number. The fade speeds up because each step grows with the time already passed.
  for (int want : first) {
    const auto lines = Frame();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].alpha, want);
  }
  int peak = 0, frames = 5;
  bool fell_to_zero = false;
  // The limit of 100 frames keeps the test from hanging if the fade never ends.
  while (frames < 100) {
    const auto lines = Frame();
    frames++;
    peak = std::max(peak, lines[0].alpha);
    // TC_FADE_DONE is a marker stored in place of an alpha. In the frame that sets it the text is
    // queued with alpha 0, and the marker keeps later frames from starting the fade again.
    if (TCEffects[e].alpha == TC_FADE_DONE) {
      fell_to_zero = lines[0].alpha == 0;
      break;
    }
  }
  EXPECT_EQ(peak, 255);
  EXPECT_TRUE(fell_to_zero);
  EXPECT_EQ(Frame()[0].alpha, 0) << "stays invisible";
  EXPECT_EQ(TCEffects[e].alpha, TC_FADE_DONE);

  // Fade out from 255; speed 0 becomes 0.0001 and is kept.
  FreeScreenEffects(0);
  const int out = Text("gone", 2, 0, 0, 200, 50, 0, EFFECT_NO_ID, 1.0f, 5);
  EXPECT_EQ(Frame()[0].alpha, 255);
  // The first frame has a step of 0 because its clock is 0; the second gives 255 - 10.2 = 244.8,
  // cut to 244.
  EXPECT_EQ(Frame()[0].alpha, 244);
  FreeScreenEffects(0);
  const int zero = Text("zero", 2, 0, 0, 200, 50, 0, EFFECT_NO_ID, 0.0f, 4);
  Frame();
  EXPECT_EQ(TCEffects[zero].speed, 0.0001f);
  // The small replacement speed avoids a division by zero. The first frame still steps by 0, and
  // the second overshoots by far and is held at 255.
  EXPECT_EQ(Frame()[0].alpha, 255);
  (void)out;
}

// Adds a sound output that records calls instead of playing, so tests can count starts and stops.
class TelComEffectSounds : public TelComEffects {
 protected:
  void SetUp() override {
    TelComEffects::SetUp();
    ASSERT_TRUE(sound_.started);
    typing_ = ks_test::AddFakeSound("Briefingtype", 22050, 0);
    beep_ = ks_test::AddFakeSound("Beep", 22050, 0);
    ASSERT_GE(typing_, 0);
    // Called after the sounds are added, so their names are already in the tables when the TelCom
    // sets up its slots.
    TelComInitSounds();
  }
  void TearDown() override {
    // The effects go first, while the sound tables still exist.
    TelComEffects::TearDown();
    ClearSoundTables();
  }
  std::vector<ks_test::FakeSoundCall> Plays(int sound) const {
    std::vector<ks_test::FakeSoundCall> out;
    for (const auto& c : sound_->Calls("play2d"))
      if (c.sound == sound) out.push_back(c);
    return out;
  }
  ks_test::ScopedFakeSound sound_;
  int typing_ = -1, beep_ = -1;
};

TEST_F(TelComEffectSounds, TypedTextPerFrameWithItsSound) {
  const int e = Text("abcdefghij", 3, 0, 0, 400, 50);
  ASSERT_GE(e, 0);
  std::vector<size_t> shown;
  int stop_frame = 0;
  for (int frame = 1; frame <= 30; frame++) {
    const float typed_before = TCEffects[e].txt.typed;
    // Stops are compared with the count before each frame, which pins the stop to the exact frame
    // that caused it.
    const size_t stops_before = sound_->Calls("stop").size();
    const auto lines = Frame();
    shown.push_back(lines.empty() ? 0 : lines[0].text.size());
    if (!stop_frame && sound_->Calls("stop").size() > stops_before) {
      stop_frame = frame;
      // The typing sound may end only when at least nine of the ten characters were already typed
      // before the frame.
      EXPECT_GE(typed_before, 9.0f);
    }
  }
  // Ten characters in one second at 0.04 a frame is 0.4 characters a frame, and just the whole
  // ones are shown: frame 10 reaches 4, frame 20 reaches 8, and frame 24 reaches 9.6, shown as 9.
  EXPECT_EQ(shown[9], 4u);
  EXPECT_EQ(shown[19], 8u);
  EXPECT_EQ(shown[23], 9u);
  // Twenty-five float steps of 0.4 come to just below 10: the last character shows a frame later.
  EXPECT_EQ(shown[24], 9u);
  EXPECT_EQ(shown[25], 10u);
  EXPECT_EQ(shown[29], 10u);
  EXPECT_EQ(Plays(typing_).size(), 1u) << "started once while typing";
  // This also fails if no stop was heard at all, since stop_frame would still be 0.
  EXPECT_GT(stop_frame, 20);
  EXPECT_EQ(TelComSoundHandle(TCSND_TYPING), -1);
}

TEST_F(TelComEffectSounds, TypedTextWithoutAUsableSpeedShowsAtOnce) {
  const float speeds[] = {0.0f, -1.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
  for (float speed : speeds) {
    FreeScreenEffects(0);
    const int e = Text("abcdefghij", 3, 0, 0, 400, 50, 0, EFFECT_NO_ID, speed);
    // A frame time of 0 shows that the full text does not come from time passing. An infinite
    // speed would otherwise add nothing each frame and never finish, and a speed of 0 would divide
    // by zero.
    const auto lines = Frame(0.0f);
    ASSERT_EQ(lines.size(), 1u) << speed;
    EXPECT_EQ(lines[0].text, "abcdefghij") << speed;
    EXPECT_EQ(TCEffects[e].txt.typed, 10.0f);
  }
}

TEST_F(TelComEffectSounds, OneShotSoundsPlayOnceWhenTheyStart) {
  TCSNDDESC s;
  std::strcpy(s.sound, "Beep");
  s.flags = TCSD_STARTTIME;
  s.start_time = 0.1f;
  ASSERT_TRUE(CreateSoundEffect(&s));
  std::strcpy(s.sound, "Nosuch");
  {
    ks_test::OutputCapture out;
    // The same description is used again with an unknown name: the effect is created all the same,
    // and the log tells of the missing sound.
    EXPECT_TRUE(CreateSoundEffect(&s));
    const std::string log = out.text();
    EXPECT_NE(log.find("Unable to find sound 'Nosuch'"), std::string::npos) << log;
  }
  const size_t plays_before = sound_->Calls("play2d").size();
  std::vector<size_t> plays;
  for (int frame = 0; frame < 6; frame++) {
    Frame();
    plays.push_back(Plays(beep_).size());
  }
  // The delay runs as it does for texts: 0.1 is used up by the third frame of 0.04, and the sound
  // starts in the fourth. Later frames do not start it again.
  EXPECT_EQ(plays, (std::vector<size_t>{0, 0, 0, 1, 1, 1}));
  EXPECT_EQ(sound_->Calls("play2d").size(), plays_before + 1) << "the missing sound plays nothing";
  EXPECT_EQ(Plays(beep_)[0].volume, 1.0f);
  s.disabled = 1;
  EXPECT_FALSE(CreateSoundEffect(&s));
}

TEST_F(TelComEffectSounds, TelComSoundSlotsStartOnceAndStop) {
  TelcomStartSound(TCSND_TYPING);
  TelcomStartSound(TCSND_TYPING);
  EXPECT_EQ(Plays(typing_).size(), 1u) << "still playing: not started again";
  TelcomStopSound(TCSND_TYPING);
  ASSERT_EQ(sound_->Calls("stop").size(), 1u);
  // A normal stop asks the output not to cut the sound off at once.
  EXPECT_FALSE(sound_->Calls("stop")[0].immediately);
  ks_test::OutputCapture out;
  // SetUp adds no startup sound, so the slot is empty and the attempt to load it on demand fails
  // as well, giving both warnings.
  TelcomStartSound(TCSND_STARTUP);
  const std::string log = out.text();
  EXPECT_NE(log.find("TelCom Sound Warning: 'Briefstartup1' hasn't been loaded yet, trying to load"),
            std::string::npos);
  EXPECT_NE(log.find("TelCom Sound Warning: 2nd try failed, bailing"), std::string::npos);
}

// ---- Buttons ----

TEST_F(TelComEffects, ButtonsActByKind) {
  // The box is 20 pixels high, so lines at 0, 9 and 18 are shown and one of the four stays below.
  // The id 70 is what the arrow buttons use to find this text.
  const int text = Text("aa bb cc dd", 0, 0, 0, 30, 2 * kPitch + 2, 0, 70);
  // A frame has to be drawn first, because more_below is worked out while drawing and the arrows
  // depend on it.
  Frame();
  ASSERT_EQ(TCEffects[text].txt.more_below, 1);
  // Static because the callback is a plain function pointer, and a lambda that captures a local
  // variable cannot become one.
  static int called = -1;
  struct kind_case {
    uint8_t kind;
    int event;  // the TelCom event queued, -1 none
    int parameter;
  };
  const kind_case kinds[] = {{TCB_NEXT, TCEV_NEXTSCREEN, 0}, {TCB_PREV, TCEV_PREVSCREEN, 0},
                             {TCB_QUIT, TCEV_MAINMENU, 0},   {TCB_JUMP, TCEV_GOTOSCREEN, 12},
                             {TCB_CALLBACK, -1, 0},          {7, -1, 0}};
  for (const kind_case& c : kinds) {
    const int b = AllocEffect(TC_BUTTON, 0, 0, EFFECT_NO_ID, 0);
    TCEffects[b].button.button_type = c.kind;
    TCEffects[b].button.jump_page = 12;
    TCEffects[b].button.internal = [](int effect) { called = effect; };
    SendEventToEffect(b, TEVT_CLICKDOWN);
    SendEventToEffect(b, TEVT_CLICKUP);
    ks_test::OutputCapture out;
    RenderButton(b, 0.04f, true);
    const std::string log = out.text();
    TelComEvent ev;
    if (c.event != -1) {
      // RenderButton acts on click-down and click-up alike and handles the whole queue in one
      // call, so the two events sent give two TelCom events, even though click_type is left at
      // TCC_CLICKUP.
      for (int twice = 0; twice < 2; twice++) {
        ASSERT_TRUE(TelComGetEvent(&ev)) << int(c.kind);
        EXPECT_EQ(ev.type, c.event);
        EXPECT_EQ(ev.parameter, c.parameter);
      }
    }
    EXPECT_FALSE(TelComGetEvent(&ev)) << int(c.kind);
    if (c.kind == TCB_CALLBACK) {
      // The callback receives the index of the button that was pressed.
      EXPECT_EQ(called, b);
    }
    if (c.kind == 7) {
      EXPECT_NE(log.find("Button: Invalid Button Type"), std::string::npos) << log;
    }
    FreeEffect(b);
  }

  // Arrows scroll their parent text; a missing parent does nothing.
  const int down = AllocEffect(TC_BUTTON, 0, 0, EFFECT_NO_ID, 0);
  TCEffects[down].button.button_type = TCB_DOWN;
  // The parent is named by its id, not by its pool index.
  TCEffects[down].button.parent_id = 70;
  SendEventToEffect(down, TEVT_HOLDDOWN);
  RenderButton(down, 0.04f, true);
  // The button only passes a scroll event to the text, which acts on it when the next frame is
  // drawn.
  Frame();
  EXPECT_EQ(TCEffects[text].txt.scroll, 1);
  TCEffects[down].button.parent_id = 71;
  SendEventToEffect(down, TEVT_CLICKDOWN);
  RenderButton(down, 0.04f, true);
  Frame();
  EXPECT_EQ(TCEffects[text].txt.scroll, 1);

  // Unknown events are logged and dropped; a button that has not started keeps its events.
  SendEventToEffect(down, 7);
  {
    ks_test::OutputCapture out;
    RenderButton(down, 0.04f, true);
    const std::string log = out.text();
    EXPECT_NE(log.find("Button: Recv'd Evt 7"), std::string::npos) << log;
  }
  SendEventToEffect(down, TEVT_CLICKDOWN);
  RenderButton(down, 0.04f, false);
  int event;
  // The event is still in the queue, because a button that has not started leaves it alone; the
  // click is delayed, not lost.
  ASSERT_TRUE(PopEffectEvent(down, &event));
  EXPECT_EQ(event, TEVT_CLICKDOWN);
}

TEST_F(TelComEffects, MouseEnterTakesTheFocusWithMouseFocus) {
  const int a = AllocEffect(TC_BUTTON, 0, 0, EFFECT_NO_ID, 1);
  const int b = AllocEffect(TC_BUTTON, 0, 0, EFFECT_NO_ID, 1);
  // a already holds the focus as the first focusable button. TCBF_MOUSEFOCUS lets b take it when
  // the mouse enters, and the second flag shows that the mode is tested as bits.
  TCEffects[b].mode = TCBF_MOUSEFOCUS | TCBF_GLOW;
  SendEventToEffect(b, TEVT_MOUSEENTER);
  RenderButton(b, 0.04f, true);
  EXPECT_TRUE(TCEffects[b].has_focus);
  EXPECT_FALSE(TCEffects[a].has_focus);
  const int c = AllocEffect(TC_BUTTON, 0, 0, EFFECT_NO_ID, 1);
  SendEventToEffect(c, TEVT_MOUSEENTER);
  RenderButton(c, 0.04f, true);
  // b keeps the focus here: the same event on a button with the default mode does not move it.
  EXPECT_FALSE(TCEffects[c].has_focus) << "without TCBF_MOUSEFOCUS";
}

}  // namespace
