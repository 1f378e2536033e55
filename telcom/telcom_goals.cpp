// The goals screen: the level's active goals, primary ones first, each with its status, an arrow at
// the current objectives, dot leaders to the status, and a tooltip with the goal's long
// description that grows out of the cursor while the mouse rests on a goal.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <sstream>

#include "files/bitmap.h"
#include "game/game_calls.h"
#include "platform/ddio.h"
#include "render/gamefont.h"
#include "render/grfont.h"
#include "render/grtext.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "telcom/effects.h"
#include "telcom/telcom_local.h"
#include "world/level_file.h"

namespace {

// Lays out and draws the goals list, and runs the screen from opening to closing. TelComGoals
// builds the artwork, sets Goals_area, has GoalsBuildDisplayList fill Goals_list and its sorted
// index Goals_order, then hands over to the screen loop. Each frame GoalsRenderCallback advances
// the pulse, has GoalsListLines produce the text and arrows, and then handles the tooltip. The
// layout has to come before the tooltip, because the first layout stores the boxes that the mouse
// test reads. The tooltip's size lives in globals so that it can grow and shrink across frames.
constexpr int kTooltipMax = 300, kTooltipInset = 45;

// Bitmap handle; 0 or less means no arrow, and the status text of current goals pulses instead.
int g_arrow = 0;
chunked_bitmap g_tooltip{};
// The size drawn now and the size it is heading for; the description is printed once the two
// agree.
int g_tip_w = 0, g_tip_h = 0, g_target_w = 0, g_target_h = 0;
// Offset from the mouse position to the cursor's tip, where the tooltip starts. An x of -1 means
// the search has not run yet.
int g_cursor_dx = -1, g_cursor_dy = -1;
std::vector<std::string> g_tip_lines;

std::string GoalText(int goal, bool description) {
  char buf[1024] = {};
  if (description)
    Level_goals.GoalGetText2(goal, buf, sizeof buf);
  else
    Level_goals.GoalName(goal, buf, 256);
  buf[sizeof buf - 1] = 0;
  return buf;
}

int32_t GoalFlagsOf(int goal) {
  int32_t f = 0;
  Level_goals.GoalFlags(goal, LGO_GET, &f, false);
  return f;
}

// Leaves the measured font selected, which is why the render callback saves the font on entry and
// restores it at the end.
int TextWidth(int font, const std::string& text) {
  grtext_SetFont(game_font_table[font]);
  return grtext_GetTextWidth(text.c_str());
}

// The cursor image's last opaque pixel, found once for the program.
void FindCursorTip() {
  if (g_cursor_dx != -1) return;
  // Set before the early returns, so a missing or empty cursor image gives offset 0, 0 and is not
  // searched again.
  g_cursor_dx = g_cursor_dy = 0;
  const int c = TelComMonitor.cursor;
  if (c <= -1) return;
  const int w = bm_GetWidth(c), h = bm_GetHeight(c);
  const uint16_t* px = bm_GetPixels(c);
  if (!px || w <= 0 || h <= 0) return;
  // Scans backwards from the bottom right. In an image 32 wide, a hit at i = 165 gives x 5 and y
  // 5.
  for (int i = w * h - 1; i >= 0; i--)
    if (px[i] & 0x8000) {
      g_cursor_dx = i % w;
      g_cursor_dy = i / w;
      return;
    }
}

void DrawArrows(const std::vector<goals_arrow>& arrows) {
  if (arrows.empty() || g_arrow <= 0) return;
  rend_SetAlphaType(3);
  rend_SetTextureType(1);
  rend_SetWrapType(WT_CLAMP);
  rend_SetLighting(LS_NONE);
  rend_SetColorModel(CM_MONO);
  rend_SetFiltering(0);
  for (const goals_arrow& a : arrows) {
    rend_SetAlphaValue(static_cast<int>(Goals_pulse));
    rend_DrawScaledBitmap(a.left, a.top, a.right, a.bottom, g_arrow, 0, 0, 1, 1, -1, nullptr);
  }
  rend_SetAlphaValue(255);
  rend_SetFiltering(1);
}

void GoalsRenderCallback() {
  const int font_before = grtext_GetFont();
  // 255 units a second, so one sweep between 100 and 255 takes about 0.6 seconds.
  GoalsPulseStep(&Goals_pulse, &Goals_pulse_up, TelComFrameTime * 255.0f);
  TelComTextDrawState();
  std::vector<tc_line> lines;
  std::vector<goals_arrow> arrows;
  // Must run before GoalsTooltipTarget below: until an entry has been laid out once its box is -1
  // and the mouse cannot hit it.
  GoalsListLines(g_arrow > 0, &lines, &arrows);
  TelComPrintLines(lines);
  DrawArrows(arrows);
  grtext_Render();
  int dx, dy;
  ddio_GetMousePos(nullptr, nullptr, &dx, &dy);
  grtext_Flush();

  const int mx = TelComMouseX, my = TelComMouseY;
  GoalsTooltipTarget(mx, my, &g_target_w, &g_target_h, &g_tip_lines);
  // 400 pixels a second: a frame of 0.02 seconds moves each side by at most 8.
  const int step = static_cast<int>(TelComFrameTime * 400.0f);
  g_tip_w = GoalsTooltipApproach(g_tip_w, g_target_w, step);
  g_tip_h = GoalsTooltipApproach(g_tip_h, g_target_h, step);
  FindCursorTip();
  int x = mx;
  const int right = TelCom_state.windows[0].right;
  // Flips the tooltip to the left of the cursor when it would pass the window's edge. Testing the
  // target width picks the side before growth starts; testing the current width keeps it there
  // while it shrinks and the target is already 0.
  if (mx + g_tip_w > right || mx + g_target_w > right) x = mx - g_tip_w;
  if (g_tooltip.pieces && g_tip_w > 0 && g_tip_h > 0) {
    rend_SetLighting(LS_NONE);
    rend_SetColorModel(CM_MONO);
    rend_SetWrapType(WT_CLAMP);
    rend_SetFiltering(0);
    rend_DrawScaledChunkedBitmap(&g_tooltip, x + g_cursor_dx, my + g_cursor_dy, g_tip_w, g_tip_h, 255);
    rend_SetFiltering(1);
  }
  // Text appears at full size, so it does not spill over a growing background. The last test
  // excludes the resting state, where both sizes are 0.
  if (g_tip_w == g_target_w && g_tip_h == g_target_h && (g_target_w || g_target_h)) {
    const int h0 = TelComFontHeight(BRIEFING_FONT);
    std::vector<tc_line> tip;
    // The 5 here and the 10 across are half of the 10 and 20 that GoalsTooltipTarget adds to the
    // text size, which centres the text in its box.
    int y = my + g_cursor_dy + 5;
    for (const std::string& l : g_tip_lines) {
      tip.push_back({x + g_cursor_dx + 10, y, 0xFFFFFF, 255, BRIEFING_FONT, l});
      y += h0;
    }
    TelComPrintLines(tip);
    grtext_Flush();
  }
  grtext_SetFont(font_before);
  if (!OpenGL_state.zbuffer) rend_SetZBufferState(1);
}

}  // namespace

std::vector<goals_entry> Goals_list;
std::vector<int> Goals_order;
int Goals_area[4] = {0, 0, 0, 0};
float Goals_pulse = 255.0f;
bool Goals_pulse_up = false;

std::vector<std::string> TelComWrapLines(const char* text, int width, int font) {
  std::vector<std::string> out;
  const size_t n = std::strlen(text);
  // Room for a line break after every character plus the terminator: 10 characters get 22 bytes.
  std::string wrapped(n * 2 + 2, '\0');
  if (n) grtext_WrapTextToWidth(text, wrapped.data(), width, game_font_table[font]);
  // Cuts the unused zero bytes, which would otherwise end up in the last line.
  wrapped.resize(std::strlen(wrapped.c_str()));
  std::string line;
  std::istringstream in(wrapped);
  while (std::getline(in, line)) out.push_back(line);
  if (out.empty()) out.emplace_back();
  return out;
}

// A strict ordering: lower group and lower priority numbers come first, and equal entries give
// false both ways.
bool GoalsDrawnBefore(const goals_entry& a, const goals_entry& b) {
  if (a.primary != b.primary) return a.primary != 0;
  uint8_t ga = 0, gb = 0;
  Level_goals.GoalGroup(a.goal, LGO_GET, &ga);
  Level_goals.GoalGroup(b.goal, LGO_GET, &gb);
  if (ga != gb) return ga < gb;
  if (a.emphasised != b.emphasised) return a.emphasised != 0;
  // Two emphasised entries of one group count as equal whatever their priorities, so they stay in
  // goal order.
  if (a.emphasised) return false;
  int32_t pa = 0, pb = 0;
  Level_goals.GoalPriority(a.goal, LGO_GET, &pa);
  Level_goals.GoalPriority(b.goal, LGO_GET, &pb);
  return pa < pb;
}

bool GoalsDisplayOrderBefore(int first, int second) {
  return GoalsDrawnBefore(Goals_list[static_cast<size_t>(second)], Goals_list[static_cast<size_t>(first)]);
}

bool GoalsBuildDisplayList() {
  Goals_list.clear();
  Goals_order.clear();
  const int goals = Level_goals.GoalCount();
  try {
    for (int g = 0; g < goals; g++) {
      const int32_t f = GoalFlagsOf(g);
      if (!(f & LGF_ACTIVE)) continue;
      Goals_list.push_back(
          {static_cast<uint8_t>(!(f & LGF_SECONDARY)), static_cast<uint8_t>((f & 0x10) != 0), 0, g, -1, -1, -1, -1});
    }
    // Reserved inside the try so that the push_back in the sorting loop below has its memory and
    // cannot throw outside it.
    Goals_order.reserve(Goals_list.size());
  } catch (const std::bad_alloc&) {
    Goals_list.clear();
    Goals_order.clear();
    return false;
  }
  // The build call in the argument returns the count and runs before the list is read through the
  // member pointer. A listed goal that has no entry, such as an inactive one, is passed over.
  const auto mark = [](int n, int (LevelGoals::*at)(int) const) {
    for (int i = 0; i < n; i++) {
      const int g = (Level_goals.*at)(i);
      for (goals_entry& e : Goals_list)
        if (e.goal == g) {
          e.current = 1;
          break;
        }
    }
  };
  mark(Level_goals.BuildPrimaryList(), &LevelGoals::PrimaryAt);
  mark(Level_goals.BuildSecondaryList(), &LevelGoals::SecondaryAt);
  for (size_t i = 0; i < Goals_list.size(); i++) {
    // Insertion: an entry moves up only past those it is strictly drawn before, so ties keep order.
    size_t j = i;
    Goals_order.push_back(static_cast<int>(i));
    // With two entries of priorities 3 and 1, equal otherwise, the second pass shifts index 0 up
    // and puts 1 in front, giving the order 1, 0.
    while (j > 0 && GoalsDrawnBefore(Goals_list[i], Goals_list[static_cast<size_t>(Goals_order[j - 1])])) {
      Goals_order[j] = Goals_order[j - 1];
      j--;
    }
    Goals_order[j] = static_cast<int>(i);
  }
  return true;
}

int GoalsEntryAtPoint(int x, int y) {
  // Returns the level's goal index, not the position in Goals_list.
  for (const goals_entry& e : Goals_list)
    if (e.left != -1 && x >= e.left && x <= e.right && y >= e.top && y <= e.bottom) return e.goal;
  return -1;
}

// Loops so that a long frame can turn more than once. Rising from 250 with step 20, it uses 5 to
// reach 255, turns, and falls by the remaining 15 to 240.
void GoalsPulseStep(float* pulse, bool* up, float step) {
  while (step > 0) {
    if (*up) {
      const float room = 255.0f - *pulse;
      const float used = std::min(step, std::max(room, 0.0f));
      *pulse += used;
      step -= used;
      // Turning within one unit of the limit avoids relying on exact float equality.
      if (*pulse > 254.0f) *up = false;
      // Ends the loop if a pass neither uses any step nor turns, since it would repeat forever.
      if (used <= 0 && *up) break;
    } else {
      const float room = *pulse - 100.0f;
      const float used = std::min(step, std::max(room, 0.0f));
      *pulse -= used;
      step -= used;
      if (*pulse < 101.0f) *up = true;
      if (used <= 0 && !*up) break;
    }
  }
}

int GoalsTooltipApproach(int size, int target, int step) {
  // Clamped to the target, so the size arrives exactly and the equality test that releases the
  // text can succeed: 95 towards 100 with step 8 gives 100.
  if (size < target) return std::min(target, size + step);
  if (size > target) return std::max(target, size - step);
  return size;
}

void GoalsTooltipTarget(int mx, int my, int* width, int* height, std::vector<std::string>* lines) {
  *width = *height = 0;
  lines->clear();
  const int goal = GoalsEntryAtPoint(mx, my);
  if (goal < 0) return;
  const std::string desc = GoalText(goal, true);
  const size_t start = desc.find_first_not_of(" \t");
  if (start == std::string::npos) return;
  const char* text = desc.c_str() + start;
  // Text 500 pixels wide wraps at 300 - 45 = 255, and text 100 wide at 55, so short descriptions
  // also break into several lines. Below 45 the width is held at 0.
  const int wrap = std::max(0, std::min(TextWidth(BRIEFING_FONT, text), kTooltipMax) - kTooltipInset);
  *lines = TelComWrapLines(text, wrap, BRIEFING_FONT);
  int widest = 0;
  for (const std::string& l : *lines) widest = std::max(widest, TextWidth(BRIEFING_FONT, l));
  *width = widest + 20;
  *height = static_cast<int>(lines->size()) * TelComFontHeight(BRIEFING_FONT) + 10;
}

void GoalsListLines(bool arrow_loaded, std::vector<tc_line>* out, std::vector<goals_arrow>* arrows) {
  const int L = Goals_area[0], T = Goals_area[1], R = Goals_area[2], B = Goals_area[3];
  const int h0 = TelComFontHeight(BRIEFING_FONT), h1 = TelComFontHeight(BIG_BRIEFING_FONT);
  grtext_SetFont(game_font_table[BRIEFING_FONT]);
  const int spacing = grfont_GetTracking() + 1;

  char level[32];
  // Text 10 is the one string-table text that serves as a format (the level number).
  std::snprintf(level, sizeof level, TelComString(10), TelComLevelNumber());  // NOLINT
  out->push_back({R - TextWidth(BIG_BRIEFING_FONT, level) - 15, T, 0xFFFFFF, 255, BIG_BRIEFING_FONT, level});
  const char* name = Level_info.name[0] ? Level_info.name : TelComString(11);
  // The length is bounded by the size of the name field, so a name that fills it without a
  // terminator is not read past its end.
  out->push_back(
      {L + 15, T, 0xFFFFFF, 255, BIG_BRIEFING_FONT, std::string(name, strnlen(name, sizeof Level_info.name))});

  if (Goals_list.empty()) {
    const std::string none = TelComString(45);
    const int x = L + (R - L - TextWidth(BIG_BRIEFING_FONT, none)) / 2;
    out->push_back({x, T + (B - T) / 2 - h1 / 2, 0xFFFFFF, 255, BIG_BRIEFING_FONT, none});
    return;
  }
  int y = T + 15 + h1;
  bool primary_header = false, secondary_header = false;
  // The advance of one leader dot, at least 1 because it is used as a divisor below.
  const int p = std::max(1, TextWidth(BRIEFING_FONT, ".") + spacing);
  for (int index : Goals_order) {
    goals_entry& e = Goals_list[static_cast<size_t>(index)];
    uint8_t alpha = 255;
    // Goals_order puts primaries before secondaries, so each heading is printed once, ahead of its
    // first entry.
    if (e.primary && !primary_header) {
      primary_header = true;
      out->push_back({L + 15, y, 0xFFFFFF, 255, BIG_BRIEFING_FONT, TelComString(12)});
      y += h1 + 1;
    } else if (!e.primary && !secondary_header) {
      secondary_header = true;
      if (primary_header) y += 10;
      out->push_back({L + 15, y, 0xFFFFFF, 255, BIG_BRIEFING_FONT, TelComString(13)});
      y += h1 + 1;
    }
    // Indent and wrap width add up to 340 in both cases (25 + 315, 45 + 295), the column where the
    // status starts.
    const int x = L + (e.emphasised ? 25 : 45);
    const uint32_t colour = e.emphasised ? 0xFFFF28 : 0xFFFFFF;
    std::string goal_name = GoalText(e.goal, false);
    if (goal_name.size() > 255) goal_name.resize(255);
    const std::vector<std::string> wrapped =
        TelComWrapLines(goal_name.c_str(), e.emphasised ? 315 : 295, BRIEFING_FONT);
    const int first_y = y;
    int last_y = y;
    std::string last;
    for (size_t i = 0; i < wrapped.size(); i++) {
      out->push_back({x, y, colour, 255, BRIEFING_FONT, wrapped[i]});
      last_y = y;
      last = wrapped[i];
      const bool more = i + 1 < wrapped.size();
      // Drops the rest of a name whose next line would reach the bottom of the area; last_y stays
      // on the last line printed, where the dots and status go.
      if (more && y + h0 + 2 >= B) break;
      y += h0 + 2;
    }
    // Stored on the first layout and kept after that. The box runs to the right edge of the area,
    // so the dots and status react to the mouse too.
    if (e.left == -1) {
      e.left = x;
      e.right = R;
      e.top = first_y;
      e.bottom = last_y + h0;
    }
    int start = x + TextWidth(BRIEFING_FONT, last) + spacing;
    // Rounding up to a multiple of the dot advance puts the dots of all rows in the same columns.
    // With p = 5 and L = 20, a start of 103 becomes 105, the room is 360 - 105 - 10 = 245, and 48
    // dots follow. A last line that leaves no room gets none.
    start = (start + p - 1) / p * p;
    int room = (L + 340) - start - 10;
    room = room / p * p;
    std::string dots;
    while (room > p && dots.size() < 1023) {
      dots += '.';
      room -= p;
    }
    if (!dots.empty()) out->push_back({start, last_y, 0xFFFFFF, 255, BRIEFING_FONT, dots});
    if (e.current) {
      if (arrow_loaded)
        arrows->push_back({x - h0 - 2, first_y, x - 2, first_y + h0});
      else
        alpha = static_cast<uint8_t>(Goals_pulse);
    }
    // Read again on each layout, so a status change shows while the screen is open, although the
    // set of listed goals was fixed when the list was built. Completed wins over failed.
    const int32_t f = GoalFlagsOf(e.goal);
    if (f & LGF_COMPLETED)
      out->push_back({L + 340, last_y, 0x28FF28, alpha, BRIEFING_FONT, TelComString(57)});
    else if (f & LGF_FAILED)
      out->push_back({L + 340, last_y, 0xFFFF28, alpha, BRIEFING_FONT, TelComString(765)});
    else
      out->push_back({L + 340, last_y, 0xFF2828, alpha, BRIEFING_FONT, TelComString(58)});
    y = last_y + h0 + 2;
  }
}

bool TelComGoals(TelComState* s) {
  TelComStartScreen(0);
  TelComAddWindowFill(0, 0);
  TelComAddWindowFill(0, 1);
  TCBMPDESC bg{};
  bg.flags = TCBD_POSITION;
  std::snprintf(bg.image, sizeof bg.image, "%s", "TelcomGoalBkg.bgf");
  CreateBitmapEffect(&bg, 0);
  TelComAddTitleText(0, 1, 63, 0, 380, 4, 50);
  const tc_window& w = s->windows[0];
  Goals_area[0] = w.left + 10;
  Goals_area[1] = w.top + 10;
  Goals_area[2] = w.right - 10;
  Goals_area[3] = w.bottom - 10;
  Goals_list.clear();
  Goals_order.clear();
  // Starts the tooltip closed, whatever size it had when the screen was last left.
  g_tip_w = g_tip_h = g_target_w = g_target_h = 0;
  int tip = bm_AllocLoadFileBitmap("TelcomToolTip.bgf", 0);
  if (tip <= 0) {
    // Without the file, a plain 32 by 32 bitmap of opaque black pixels takes its place.
    tip = bm_AllocBitmap(32, 32, 0);
    if (uint16_t* px = tip > 0 ? bm_GetPixels(tip) : nullptr) std::fill(px, px + 32 * 32, uint16_t{0x8000});
  }
  // Cleared first so that pieces is null when there is no bitmap at all; drawing and freeing both
  // test it.
  g_tooltip = chunked_bitmap{};
  if (tip > 0) {
    bm_SplitIntoChunks(tip, &g_tooltip);
    bm_FreeBitmap(tip);
  }
  TelComEndScreen();
  TelcomRenderSetScreen(0);
  TelComSetFrameCallback(GoalsRenderCallback);
  // Out of memory: changing the mode makes the screen loop end and leads back to the main menu.
  if (!GoalsBuildDisplayList()) s->mode = TCSM_MAIN_MENU;
  g_arrow = bm_AllocLoadFileBitmap("CurrObjectiveArrow.bgf", 0);
  TelComRunScreenLoop(s, TCSM_GOALS);
  // Removes the frame callback, so the list and the bitmaps it draws from can be released after
  // this.
  TelComCloseScreen();
  Goals_list.clear();
  Goals_order.clear();
  if (g_arrow > 0) bm_FreeBitmap(g_arrow);
  g_arrow = 0;
  if (g_tooltip.pieces) bm_FreeChunkedBitmap(&g_tooltip);
  return true;
}
