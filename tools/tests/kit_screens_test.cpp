// A walk through the screens a player reaches by keys on a first start of the kit, at 640x480 and
// at 1920x1080, the game main in a forked child driven by key events pushed through SDL (one child
// a size): the name dialog, the pilot menu and from it the keyboard and controller sheets, the
// controller's settings, the weapon order, Ship configuration and its Macros, a second pilot, Copy
// controls (its chooser and the box saying so) and the pilot list (left by Escape), the main menu
// and from it the options
// (each of its pages),
// the load dialog, the demo list, the multiplayer menu and the quit question; then a new game: the
// training's briefing screens and the ship selection on the TelCom, the level in the cockpit and
// with the HUD, the TelCom's menu, automap and goals, the cargo screen as a game module opens it
// (the ship's shields, energy and weapons on it), and the level again; over the level the pause
// box (Pause), the training's Esc box, the demo's name (F5; F5 again ends the recording), the save
// dialog (Alt+F2) with its description and the load dialog (Alt+F3) showing the game saved; the
// level won (by the level script's own end-level call: the walk does not fly to the exit), its
// results, the second level's HUD with "Drones left: N", and "Main menu" from the Esc box; the demo
// list with the recording, its playback and its end box; the multiplayer menu, the connection's
// description, the "Make default" box, the Direct TCP/IP dialog, its failed join, the host's rules,
// the settings' save and load dialogs, a server's game information (Info at the typed address of a
// socket the walk answers from), Esc out of the dialog and back into it from the multiplayer menu,
// Host (the kit's arena as its server), the Esc box that leaves it, the connection's dialog the host
// comes back to and Esc from it to the main menu; then New game's mission list and a mission's
// details, each closed by Esc. Every screen is kept as a
// PNG for a person to look at (kit_screens/ in the build tree, with the notes of each size), and
// every line of text the screen drew is checked (the boxes over the level show their text as high
// as the menus' boxes of their kind at the same size): it lies
// inside the screen and inside the box it was clipped to (nothing cut off), and its colour stands
// out from the pixels behind it by a contrast of at least 4.5:1 (the common accessibility rule),
// that ground lying all round its strokes; over the level's picture too (the HUD's fonts in the
// kit ring their glyphs in black).
// On a screen whose top window carries a sheet (the options' pages, a dialog, a message box) no
// two of its controls share a pixel and no text a control draws lies over another control, as the
// gadgets' own records place them; on the control configuration's pages every gadget of the menu
// counts (their rows, buttons and texts stand beside the sheet). A line a window beneath drew
// wholly inside the top window is hidden by it and not checked. The host's rules list all five
// difficulties.
// A button title flashing for the keyboard focus is exempt from the contrast figure: it takes
// turns with the title's own colour on the same face (beneath a dialog too, in the window the
// dialog opened from). A HUD message the paused game froze on its way out of the top is not
// checked. Every picture of the level with nothing over it, in the cockpit or with the HUD, shows
// the reticle round the view's centre, its gun's mark lit and the centre itself clear; and the
// cockpit's picture shows the same as the HUD's picture of the same view where the HUD puts a
// level script's line, its countdown and the score (nothing of the cockpit lies over them), while
// its panel fills the view's bottom as at 4:3; the second level's countdown stands four lines of
// the HUD's 640 x 480 font down at both sizes.
#include <gtest/gtest.h>

#include <SDL.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/game_mode.h"
#include "files/screen_image.h"
#include "files/stringtable.h"
#include "game/cinematic.h"
#include "game/game_calls.h"
#include "game/game_main.h"
#include "game/game_requests.h"
#include "game/mission.h"
#include "menus/detail.h"
#include "menus/menus.h"
#include "menus/options_menu.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_packets.h"
#include "multiplayer/multisafe.h"
#include "net/networking.h"
#include "objects/object.h"
#include "player/player.h"
#include "platform/application.h"
#include "platform/tests/child_process.h"
#include "platform/winmain.h"
#include "render/gamefont.h"
#include "render/grfont.h"
#include "render/grtext.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "savegame/demo.h"
#include "scripting/script_api.h"
#include "services/connection_module.h"
#include "services/game_module.h"
#include "services/module_api.h"
#include "sound/movie.h"
#include "telcom/telcom.h"
#include "telcom/telcom_state.h"
#include "tests/support/multi_rank_packets.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"
#include "tests/support/ui_harness.h"
#include "tools/kit_strings.h"
#include "ui/newui_buttons.h"
#include "ui/newui_sheet.h"
#include "ui/ui_edit.h"
#include "ui/ui_system.h"
#include "ui/ui_window.h"
#include "view/cockpit.h"
#include "view/hud_messages.h"
#include "view/view_objects.h"

namespace {

namespace fs = std::filesystem;

const fs::path kPictureDir = fs::path(KS_BINARY_DIR) / "kit_screens";
std::string g_notes;
std::string g_prefix;           // of the pictures' names: the screen size
int g_width = 0, g_height = 0;  // that size

void Note(const std::string& line) {
  if (FILE* f = std::fopen(g_notes.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// ---- Contrast ----

double Channel(int c8) {
  const double c = c8 / 255.0;
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double Luminance(uint32_t rgb) {
  return 0.2126 * Channel(rgb >> 16 & 255) + 0.7152 * Channel(rgb >> 8 & 255) + 0.0722 * Channel(rgb & 255);
}
double Contrast(uint32_t a, uint32_t b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
int Distance(uint32_t a, uint32_t b) {
  int d = 0;
  for (int s = 0; s < 24; s += 8)
    d = std::max(d, std::abs(static_cast<int>(a >> s & 255) - static_cast<int>(b >> s & 255)));
  return d;
}
// The colour text of colour c at alpha a shows over bg.
uint32_t Shown(uint32_t c, int alpha, bool additive, uint32_t bg) {
  uint32_t out = 0;
  for (int s = 0; s < 24; s += 8) {
    const int fg = static_cast<int>(c >> s & 255), under = static_cast<int>(bg >> s & 255);
    const int v = additive ? std::min(255, under + fg * alpha / 255) : (fg * alpha + under * (255 - alpha)) / 255;
    out |= static_cast<uint32_t>(v) << s;
  }
  return out;
}
// How far p lies from the colours from low to high, channel by channel.
int DistanceFromSpan(uint32_t p, uint32_t low, uint32_t high) {
  int d = 0;
  for (int s = 0; s < 24; s += 8) {
    const int v = static_cast<int>(p >> s & 255), lo = static_cast<int>(low >> s & 255),
              hi = static_cast<int>(high >> s & 255);
    d = std::max(d, v < lo ? lo - v : v > hi ? v - hi : 0);
  }
  return d;
}
// How far p lies from the colours between a and b (an anti-aliased edge of a over b).
int DistanceFromBlend(uint32_t p, uint32_t a, uint32_t b) {
  double along = 0, length = 0;
  for (int s = 0; s < 24; s += 8) {
    const double ab = static_cast<double>(a >> s & 255) - static_cast<double>(b >> s & 255);
    along += (static_cast<double>(p >> s & 255) - static_cast<double>(b >> s & 255)) * ab;
    length += ab * ab;
  }
  const double t = length > 0 ? std::clamp(along / length, 0.0, 1.0) : 0.0;
  int d = 0;
  for (int s = 0; s < 24; s += 8) {
    const double on =
        static_cast<double>(b >> s & 255) + t * (static_cast<double>(a >> s & 255) - static_cast<double>(b >> s & 255));
    d = std::max(d, static_cast<int>(std::lround(std::fabs(static_cast<double>(p >> s & 255) - on))));
  }
  return d;
}

// ---- The lines of a frame ----

struct Line {
  int x, y, w, h;  // on the screen
  int clip_x1, clip_y1, clip_x2, clip_y2;
  uint32_t color;
  int alpha;
  bool additive;
  std::string text;
  int origin_x, origin_y;  // the corner of what drew it: a gadget draws from its own
};
std::vector<Line> g_drawing, g_drawn;

void ObserveLine(const grtext_line& l) {
  Line out{l.origin_x + l.x,
           l.origin_y + l.y,
           l.w,
           l.h,
           l.origin_x + l.clip_left,
           l.origin_y + l.clip_top,
           l.origin_x + l.clip_right,
           l.origin_y + l.clip_bottom,
           l.color,
           l.alpha,
           l.additive,
           std::string(l.text),
           l.origin_x,
           l.origin_y};
  // Colour and position codes are no text.
  std::string shown;
  for (size_t i = 0; i < out.text.size(); i++) {
    const char c = out.text[i];
    if (c == GRTEXT_CODE_COLOR) {
      i += 3;
    } else if (c == GRTEXT_CODE_POSITION) {
      i += 1;
    } else if (static_cast<unsigned char>(c) >= 32) {
      shown += c;
    }
  }
  out.text = shown;
  if (shown.find_first_not_of(' ') == std::string::npos || out.w <= 0) return;
  g_drawing.push_back(out);
}

struct Box {
  int x1, y1, x2, y2;
  bool holds(const Line& l) const { return l.x >= x1 && l.y >= y1 && l.x + l.w <= x2 && l.y + l.h <= y2; }
};

// The colour counted most often (the first of equals in colour order), and its count: -1 for none.
std::pair<uint32_t, int> Commonest(const std::map<uint32_t, int>& counts) {
  std::pair<uint32_t, int> best{0, -1};
  for (const auto& [c, n] : counts)
    if (n > best.second) best = {c, n};
  return best;
}

// The drawings of one text in turn at one place (a gauge draws its text, then adds it over itself
// for a glow): the colour they show together over bg.
uint32_t ShownBy(const std::vector<const Line*>& passes, uint32_t bg) {
  for (const Line* p : passes) bg = Shown(p->color, p->alpha, p->additive, bg);
  return bg;
}

// What is wrong with the lines drawn on the captured frame; one text a fault. A text drawn at once
// over itself at the same place (a gauge's glow added over its text, the version line drawn again
// with its shadow) is checked as the colour its drawings show together. Lines under a window drawn
// later (none of their pixels shows the text's colour) are not seen and not checked; the title of
// the focused button (focus, on the screen) flashes and is exempt from the contrast figure. A
// font's row is `row` pixels of the frame high (the UI's scale over a level, else 1).
std::vector<std::string> CheckLines(const screen_image& shot, const std::vector<Line>& lines, const Box& focus,
                                    int row = 1) {
  std::vector<std::string> faults;
  for (size_t at = 0; at < lines.size();) {
    const Line& l = lines[at];
    std::vector<const Line*> passes{&l};
    for (at++; at < lines.size() && lines[at].x == l.x && lines[at].y == l.y && lines[at].w == l.w &&
               lines[at].h == l.h && lines[at].text == l.text;
         at++)
      passes.push_back(&lines[at]);
    const std::string what = "\"" + l.text + "\" at " + std::to_string(l.x) + "," + std::to_string(l.y);
    if (l.x < 0 || l.y < 0 || l.x + l.w > shot.width || l.y + l.h > shot.height) {
      faults.push_back(what + " leaves the screen");
      continue;
    }
    // A glyph cell's top row is the font's blank leading: a line may start one row above its box.
    if (l.x < l.clip_x1 || l.x + l.w > l.clip_x2 + 1 || l.y + row < l.clip_y1 || l.y + l.h > l.clip_y2 + 1)
      faults.push_back(what + " is cut by its box " + std::to_string(l.clip_x1) + "," + std::to_string(l.clip_y1) +
                       "-" + std::to_string(l.clip_x2) + "," + std::to_string(l.clip_y2));
    if (focus.holds(l)) continue;
    // The text's pixels are those showing its colour. Text blended over what lies behind it (or
    // drawn opaque) shows its colour with up to the rest of the background's: whatever colour lies
    // behind, its pixels lie in the span from its colour over black to its colour over white. Text
    // only added to what lies behind (over white it is white) shows its colour over the box's
    // commonest colour. A line none of whose pixels shows lies under a window drawn later.
    const int w = l.w, h = l.h;
    std::vector<uint32_t> px(static_cast<size_t>(w * h));
    std::map<uint32_t, int> counts;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        counts[px[static_cast<size_t>(y * w + x)] = ks_test::CapturedPixel(shot, l.x + x, l.y + y)]++;
    const uint32_t common = Commonest(counts).first;
    const bool added = l.additive;
    const uint32_t ink = ShownBy(passes, common), low = ShownBy(passes, 0), high = ShownBy(passes, 0xFFFFFF);
    auto from_text = [&](uint32_t p) { return added ? Distance(p, ink) : DistanceFromSpan(p, low, high); };
    std::vector<bool> text(px.size());
    bool seen = false;
    for (size_t i = 0; i < px.size(); i++) seen |= (text[i] = from_text(px[i]) < 24);
    if (!seen) continue;
    auto is_text = [&](int x, int y) {
      return x >= 0 && y >= 0 && x < w && y < h && text[static_cast<size_t>(y * w + x)];
    };
    // Behind the text lies the commonest colour of the other pixels next to them. Edges blended
    // with the background and rows a monitor's scan lines dim are the text's own colour darkened:
    // the background is what lies clearly apart from it.
    std::map<uint32_t, int> around;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        const uint32_t p = px[static_cast<size_t>(y * w + x)];
        if (is_text(x, y) || from_text(p) < 48) continue;
        bool near = false;
        for (int dy = -2; dy <= 2 && !near; dy++)
          for (int dx = -2; dx <= 2 && !near; dx++) near = is_text(x + dx, y + dy);
        if (near) around[p]++;
      }
    // Counted in coarse shades first: a screen's noise (the TelCom's static) scatters its ground
    // over many near colours, each rarer than one shade of the letters' blended edges.
    std::map<uint32_t, int> shades, in_shade;
    for (const auto& [c, n] : around) shades[c & 0xE0E0E0] += n;
    const auto [shade, best] = Commonest(shades);
    for (const auto& [c, n] : around)
      if ((c & 0xE0E0E0) == shade) in_shade[c] = n;
    const uint32_t bg = Commonest(in_shade).first;
    if (best < 0) {
      faults.push_back(what + " has nothing behind it but its own colour");
      continue;
    }
    // The text shows as its colour over that background, or as its strokes' commonest colour
    // where that stands out more: over a dark outline round the letters (the HUD's fonts) a stroke
    // shows the text over the level, not over the outline.
    std::map<uint32_t, int> strokes;
    for (size_t i = 0; i < px.size(); i++)
      if (text[i]) strokes[px[i]]++;
    const uint32_t stroke = Commonest(strokes).first;
    const uint32_t modelled = ShownBy(passes, bg);
    const uint32_t shown = Contrast(stroke, bg) > Contrast(modelled, bg) ? stroke : modelled;
    const double ratio = Contrast(shown, bg);
    char figure[160];
    std::snprintf(figure, sizeof figure, " in %06X (alpha %d%s) on %06X: contrast %.2f", l.color, l.alpha,
                  passes.size() > 1 ? ", drawn again" : "", bg, ratio);
    if (ratio < 4.5) {
      faults.push_back(what + figure);
      continue;
    }
    // That background must lie all round the strokes, not only be the commonest colour near them:
    // every pixel touching the text, a pixel beyond the box's edges included, either stands out
    // from the text by 4.5 itself or is an edge of the text blended into the background. A picture
    // showing between the strokes, or a gap in a glyph's dark outline, does neither; more than a
    // tenth of such pixels round a text is a fault.
    int ring = 0, gaps = 0;
    for (int y = -1; y <= h; y++)
      for (int x = -1; x <= w; x++) {
        if (is_text(x, y) || l.x + x < 0 || l.y + y < 0 || l.x + x >= shot.width || l.y + y >= shot.height) continue;
        bool touches = false;
        for (int dy = -1; dy <= 1 && !touches; dy++)
          for (int dx = -1; dx <= 1 && !touches; dx++) touches = is_text(x + dx, y + dy);
        const uint32_t p = ks_test::CapturedPixel(shot, l.x + x, l.y + y);
        if (!touches || from_text(p) < 48) continue;
        ring++;
        // A pixel near the ground's own colour is the ground's noise (the TelCom's static), not a
        // gap in it; nor is the text's own colour darkened, an outlined glyph's thin ink over its
        // dark ring (seen where a text straddles two grounds and only one of them is `bg`).
        if (Contrast(ShownBy(passes, p), p) < 4.5 && Distance(p, bg) >= 40 &&
            DistanceFromBlend(p, modelled, bg) >= 24 && DistanceFromBlend(p, stroke, bg) >= 24 &&
            DistanceFromBlend(p, ShownBy(passes, 0), 0) >= 24)
          gaps++;
      }
    if (gaps * 10 > ring)
      faults.push_back(what + figure + ", but " + std::to_string(gaps) + " of the " + std::to_string(ring) +
                       " pixels round it stand out from it by less");
  }
  return faults;
}

// ---- The training's movie and the ship's view ----

// The movie draws in the view's frame calls, wrapped to count its frames.
movie_view_calls g_movie_view{};
int g_movie_drawn = 0;  // movie frames since the last deferred step
bool g_movie_seen = false;

void WatchMovieFrames() {
  static const movie_view_calls watch{[](int x1, int y1, int x2, int y2, bool clear, bool push) {
                                        if (g_movie_view.start_frame)
                                          g_movie_view.start_frame(x1, y1, x2, y2, clear, push);
                                      },
                                      [] {
                                        if (g_movie_view.end_frame) g_movie_view.end_frame();
                                        g_movie_drawn++;
                                      }};
  if (MovieGetViewCalls().end_frame == watch.end_frame) return;
  g_movie_view = MovieGetViewCalls();
  MovieSetViewCalls(&watch);
}

// The bounds of the pixels a capture holds that are not black (none: right <= left).
struct Bounds {
  int left, top, right, bottom;
};
template <class Pick>
Bounds PixelBounds(const screen_image& shot, int x1, int y1, int x2, int y2, Pick pick) {
  Bounds b{x2, y2, x1, y1};
  for (int y = y1; y < y2; y++)
    for (int x = x1; x < x2; x++)
      if (pick(ks_test::CapturedPixel(shot, x, y))) {
        b.left = std::min(b.left, x), b.right = std::max(b.right, x + 1);
        b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y + 1);
      }
  return b;
}
std::string BoundsText(const Bounds& b) {
  return std::to_string(b.right - b.left) + "x" + std::to_string(b.bottom - b.top) + " at " + std::to_string(b.left) +
         "," + std::to_string(b.top);
}

// The first frame of the training's movie as the window shows it (the game draws it into the
// menus' 640 x 480 frame, which the flip scales into the window): composed as the flip composes it,
// into a window of the walk's size (which a full-screen window of the offscreen driver does not
// take) and into the game's window as it is. The one of the walk's size is kept as a picture; in
// both the movie's picture must fill the width or the height (within 2 %), centred. Then Esc, held
// over the next frames as a player holds it: it ends the movie, and the briefing that follows must
// still come up (the next step).
void MovieFrameDrawn() {
  auto check = [](const std::string& window, int width, int height, bool keep) {
    std::unique_ptr<screen_image> shot(rend_CapturePresented(width, height));
    if (!shot) {
      Note("fault 13-training-movie: no capture of the " + window);
      return;
    }
    const size_t pixels = static_cast<size_t>(shot->width) * static_cast<size_t>(shot->height);
    for (size_t i = 0; i < pixels; i++) shot->pixels[i * 4 + 3] = 255;
    if (keep) screen_image_SavePNG(shot.get(), (kPictureDir / (g_prefix + "13-training-movie.png")).c_str());
    const int w = shot->width, h = shot->height;
    const Bounds b = PixelBounds(*shot, 0, 0, w, h, [](uint32_t p) { return Distance(p, 0) > 8; });
    Note("screen 13-training-movie: picture " + BoundsText(b) + " in the " + window + " of " + std::to_string(w) + "x" +
         std::to_string(h));
    // Within 2 % of the whole.
    auto within = [](int value, int wanted, int whole) { return std::abs(value - wanted) * 50 <= whole; };
    const bool fills = within(b.right - b.left, w, w) || within(b.bottom - b.top, h, h);
    const bool centred = within(b.left + b.right, w, 2 * w) && within(b.top + b.bottom, h, 2 * h);
    if (!fills || !centred) Note("fault 13-training-movie: the picture does not fill the " + window + ", centred");
  };
  check("window of the walk's size", g_width, g_height, true);
  check("game's window", 0, 0, false);
}

// The ship selection's view lies in the monitor window and shows the whole ship: the ship's
// orange pixels keep off the view's edges, where the ship would be cut.
void CheckShipView() {
  std::unique_ptr<screen_image> shot(rend_CaptureScreen());
  if (!shot) return;
  const ship_select_view v = ShipSelectView();
  const tc_window& w0 = TelCom_state.windows[0];
  Note("ship view " + std::to_string(v.left) + "," + std::to_string(v.top) + "-" + std::to_string(v.right) + "," +
       std::to_string(v.bottom) + " in the monitor " + std::to_string(w0.left) + "," + std::to_string(w0.top) + "-" +
       std::to_string(w0.right) + "," + std::to_string(w0.bottom));
  if (v.left < w0.left || v.top < w0.top || v.right > w0.right || v.bottom > w0.bottom)
    Note("fault 16-ship-select: the ship's view leaves the monitor");
  const Bounds b =
      PixelBounds(*shot, v.left, v.top, v.right, v.bottom, [](uint32_t p) { return (p >> 16 & 255) > (p & 255) + 40; });
  Note("ship drawn " + BoundsText(b));
  if (b.right <= b.left || b.left <= v.left || b.top <= v.top || b.right >= v.right || b.bottom >= v.bottom)
    Note("fault 16-ship-select: the ship is not drawn whole inside its view");
}

// ---- The reticle and the cockpit's struts ----

// A pixel of the kit's reticle, green marks drawn at alpha 192 over whatever lies behind.
bool ReticleGreen(uint32_t p) {
  const int r = static_cast<int>(p >> 16 & 255), g = static_cast<int>(p >> 8 & 255), b = static_cast<int>(p & 255);
  return g >= 150 && g >= r + 50 && g >= b + 50;
}

// The pixels of a box that a test picks, and all of them: the box in HUD units (the 3D window's
// 640 x 480), from the window's corner or, with `centred`, from the view's centre.
struct Counted {
  int picked, all;
};
template <class Pick>
Counted CountInBox(const screen_image& shot, double x1, double y1, double x2, double y2, bool centred, Pick pick) {
  const double sx = Game_window_w / 640.0, sy = Game_window_h / 480.0;
  const double ox = Game_window_x + (centred ? Game_window_w / 2.0 : 0),
               oy = Game_window_y + (centred ? Game_window_h / 2.0 : 0);
  Counted c{0, 0};
  for (long y = std::lround(oy + y1 * sy); y < std::lround(oy + y2 * sy); y++)
    for (long x = std::lround(ox + x1 * sx); x < std::lround(ox + x2 * sx); x++) {
      if (x < 0 || y < 0 || x >= shot.width || y >= shot.height) continue;
      c.all++;
      c.picked += pick(static_cast<int>(x), static_cast<int>(y));
    }
  return c;
}

// The reticle frames the view's centre: its brackets left and right of it and the cross of the
// ship's one gun above and below it, lit (the gun is ready: the walk never fires); the centre
// itself stays clear, so the target shows through it.
void CheckReticle(const screen_image& shot, const std::string& step) {
  const auto green = [&](int x, int y) { return ReticleGreen(ks_test::CapturedPixel(shot, x, y)); };
  const auto lit = [&](int x, int y) {
    const uint32_t p = ks_test::CapturedPixel(shot, x, y);
    return ReticleGreen(p) && (p >> 8 & 255) >= 185;
  };
  struct Mark {
    const char* what;
    double x1, y1, x2, y2;
    bool lit;
  };
  for (const Mark& m : {Mark{"left bracket", -16, -6, -12, 6, false}, Mark{"right bracket", 12, -6, 16, 6, false},
                        Mark{"lit cross above", -1, -10, 1, -5, true}, Mark{"lit cross below", -1, 5, 1, 10, true}}) {
    const Counted c = m.lit ? CountInBox(shot, m.x1, m.y1, m.x2, m.y2, true, lit)
                            : CountInBox(shot, m.x1, m.y1, m.x2, m.y2, true, green);
    if (c.picked * 4 < c.all)
      Note("fault " + step + ": the reticle's " + m.what + " is missing at the view's centre (" +
           std::to_string(c.picked) + " of " + std::to_string(c.all) + " pixels)");
  }
  if (CountInBox(shot, -2, -2, 2, 2, true, green).picked > 0)
    Note("fault " + step + ": the reticle covers the view's centre");
}

// The first level's picture in the cockpit, kept for the HUD's picture of the same view next.
std::unique_ptr<screen_image> g_cockpit_shot;

// The places of the HUD's lines that the cockpit must leave open (a level script's custom line at
// 2, 240, its countdown centred at four HUD font lines down, the score in the top right corner):
// the cockpit's picture shows there what the HUD's picture of the same view shows.
void CheckHudLinesClearOfCockpit(const screen_image& cockpit, const screen_image& hud, const std::string& step) {
  const double font = grfont_GetHeight(game_font_table[HUD_FONT]);
  const double sy = Game_window_h / 480.0, countdown = 4.0 * Font_template.height;
  struct Place {
    const char* what;
    double x1, y1, x2, y2;
  };
  for (const Place& p :
       {Place{"custom line", 0, 236, 160, 262}, Place{"countdown", 260, countdown, 380, countdown + font / sy},
        Place{"score", 540, 0, 640, 24}}) {
    const Counted c = CountInBox(hud, p.x1, p.y1, p.x2, p.y2, false, [&](int x, int y) {
      return Distance(ks_test::CapturedPixel(cockpit, x, y), ks_test::CapturedPixel(hud, x, y)) > 40;
    });
    if (c.picked * 50 > c.all)
      Note("fault " + step + ": the cockpit covers the HUD's " + p.what + " (" + std::to_string(c.picked) + " of " +
           std::to_string(c.all) + " pixels)");
  }
}

// The cockpit's panel lies at the bottom of the view as the 4:3 layout puts it, at every window
// shape: its two energy bars (the kit's yellow gauges, full) stand at HUD x 192-208 and 432-448
// over rows 410 to 470.
void CheckCockpitPanelInView(const screen_image& cockpit, const std::string& step) {
  const auto yellow = [&](int x, int y) {
    const uint32_t p = ks_test::CapturedPixel(cockpit, x, y);
    return (p >> 16 & 255) >= 200 && (p >> 8 & 255) >= 170 && (p & 255) <= 110;
  };
  for (const double x : {192.0, 432.0}) {
    const Counted c = CountInBox(cockpit, x, 410, x + 16, 470, false, yellow);
    Note("cockpit " + step + ": energy bar at " + std::to_string(static_cast<int>(x)) + " " + std::to_string(c.picked) +
         " of " + std::to_string(c.all) + " pixels");
    if (c.picked * 2 < c.all) Note("fault " + step + ": the cockpit's panel is not at the bottom of the view");
  }
}

// Where the level script's countdown stands: four lines of the HUD's 640 x 480 font down, scaled
// to the window once, whatever the font a wide screen draws with.
void CheckCountdownPlace(const std::vector<Line>& lines, const std::string& step) {
  const double want = Game_window_y + 4.0 * Font_template.height * Game_window_h / 480.0;
  for (const Line& l : lines)
    if (l.text.rfind("T-", 0) == 0) {
      Note("countdown " + step + " at y " + std::to_string(l.y) + " of " + std::to_string(Game_window_h));
      if (std::fabs(l.y - want) > 2) Note("fault " + step + ": the countdown stands at y " + std::to_string(l.y));
      return;
    }
  Note("fault " + step + ": no countdown drawn");
}

// ---- The walk ----

// What drew since the last deferred step: a game frame, a TelCom frame.
int g_game_drawn = 0, g_telcom_drawn = 0;
bool g_game_rendered = false;  // the game frame drew its picture since the last deferred step
// Of the lines of a window's frame over the level, the first so many are the level's own (its HUD).
size_t g_level_lines = 0, g_drawn_level_lines = 0;
bool g_game_frame = false, g_telcom_frame = false;

// The level's view with nothing over it, its message lines still: a line sliding out of the top
// (the messages scroll up one at a time) is on its way out, not cut.
bool InLevel() {
  return g_game_frame && !g_telcom_frame && Player_object && !ui_GetTopWindow() && HUD_messages.scroll == 0;
}
bool InCockpit() { return InLevel() && GetHUDMode() == HUD_MODE_COCKPIT && GetCockpitState() == COCKPIT_STATE_OPEN; }
bool InHud() { return InLevel() && GetHUDMode() == HUD_MODE_NORMAL; }
bool TelComShows(int mode) { return g_telcom_frame && TelCom_state.running == 1 && TelCom_state.mode == mode; }
bool BriefingFirst() { return TelComShows(TCSM_BRIEFING) && TelComActiveScreen == 0; }
bool BriefingSecond() { return TelComShows(TCSM_BRIEFING) && TelComActiveScreen == 1; }
bool ShipSelect() { return TelComShows(TCSM_SHIP_SELECT); }
bool TelComMenu() { return TelComShows(TCSM_MAIN_MENU) && TelComActiveScreen == 0; }
bool TelComAutomap() { return TelComShows(TCSM_AUTOMAP); }
bool TelComGoals() { return TelComShows(TCSM_GOALS); }
bool CargoScreen() { return TelComShows(TCSM_CARGO); }
// The level recorded into a demo, and the level with the recording ended.
bool Recording() { return InHud() && DemoState == DS_RECORDING; }
bool NotRecording() { return InHud() && DemoState == DS_NONE; }
// The training's second level with the HUD: its drones' count among the HUD's lines.
bool LevelTwo() {
  return InHud() && Current_level && Current_level->filename && strcasecmp(Current_level->filename, "train2.ksl") == 0;
}
// The recorded demo played back.
bool DemoPlaying() { return InLevel() && DemoState == DS_PLAYING; }
// The network game the walk hosts: the kit's arena as its server.
bool Hosting() { return InLevel() && NetworkGame(); }
// Whether the top window drew a line of this text inside its box in the frame last kept.
bool TopWindowDrew(const std::string& text) {
  const UIWindow* w = ui_GetTopWindow();
  if (!w) return false;
  for (const Line& l : g_drawn)
    if (l.text == text && l.x >= w->X() && l.y >= w->Y() && l.x < w->X() + w->W() && l.y < w->Y() + w->H()) return true;
  return false;
}
bool AnyLineDrew(const std::string& text) {
  return std::any_of(g_drawn.begin(), g_drawn.end(), [&](const Line& l) { return l.text == text; });
}
// The demo's end box over its last frame.
bool DemoOver() { return ui_GetTopWindow() && AnyLineDrew(ks_kit::KitStringText(526)); }
// The demo plays, or already played to its end box (a loaded machine may keep no frame between).
bool DemoPlayingOrOver() { return DemoPlaying() || DemoOver(); }
// The options menu showing the page of id.
template <int id>
bool OptionsPage() {
  const auto* menu = dynamic_cast<const newuiMenu*>(ui_GetTopWindow());
  return menu && menu->GetCurrentOption() == id && menu->GetCurrentSheet() && menu->GetCurrentSheet()->IsRealized();
}
// The Direct TCP/IP dialog over the main menu, out of the network game.
constexpr const char* kDirectIpTitle = "Direct TCP/IP: address to join";
bool DirectIpOverMainMenu() {
  return !NetworkGame() && GetUICallback() == MainMenuUICallback && TopWindowDrew(kDirectIpTitle);
}
// The main menu itself on top: its entries drawn in its window, no connection's dialog over it,
// and nothing left that would send it back into a game.
bool MainMenuOnTop() {
  return !NetworkGame() && !Multi_game_ready && GetUICallback() == MainMenuUICallback &&
         TopWindowDrew(GetTableString(128)) && TopWindowDrew(GetTableString(131)) && !AnyLineDrew(kDirectIpTitle);
}
// What a level ends with once its goals are done: the level script's own call (the kit's training
// level sends it when the exit is reached, which a walk of keys does not fly to).
void EndTheLevel() {
  msafe_struct ms{};
  ms.state = 1;
  msafe_CallFunction(MSID_END_LEVEL, &ms);
}

// The cargo screen, opened from play as a game module opens it: through the request word of the
// table of the game's interface that modules are handed. The ship carries a known set of weapons,
// shields and energy while it shows; the screen's own step gives the ship back its own.
struct CargoWeapon {
  int bit;  // of the player's weapon flags
  const char* name;
};
constexpr CargoWeapon kCargoHeld[] = {
    {0, "Laser"}, {3, "Plasma"}, {10, "Concussion"}, {13, "Smart"}, {20, "Yellow Flare"}};
constexpr CargoWeapon kCargoNotHeld[] = {{1, "Vauss"}, {4, "Fusion"}, {11, "Homing"}, {14, "Mega"}};
struct {
  uint32_t weapons;
  float energy, shields;
} g_before_cargo{};

void AskForTheCargoScreen() {
  player& p = Players[Player_num];
  g_before_cargo = {p.weapon_flags, p.energy, Player_object ? Player_object->shields : 0};
  p.weapon_flags = 0;
  for (const CargoWeapon& w : kCargoHeld) p.weapon_flags |= 1 << w.bit;
  p.energy = 42.5f;
  if (Player_object) Player_object->shields = 87.5f;
  void* table[GAME_API_SLOTS] = {};
  GetGameAPI(table);
  *static_cast<int32_t*>(table[GAME_API_INTERFACE_REQUEST]) = GIR_TELCOM_MODULE;
}
void GiveTheShipBackItsOwn() {
  Players[Player_num].weapon_flags = g_before_cargo.weapons;
  Players[Player_num].energy = g_before_cargo.energy;
  if (Player_object) Player_object->shields = g_before_cargo.shields;
}

// The cargo screen shows the shields and the energy in whole percent beside their names, and the
// name of every weapon the ship holds and of none it lacks, each line ending inside the monitor's
// main window (the console's frame lies over what passes its edge).
void CheckCargoScreen(const std::vector<Line>& lines, const std::string& step) {
  auto line_of = [&](const std::string& text) -> const Line* {
    const auto l = std::find_if(lines.begin(), lines.end(), [&](const Line& x) { return x.text == text; });
    return l == lines.end() ? nullptr : &*l;
  };
  auto percent_beside = [&](const char* label, float value) {
    const std::string percent = std::to_string(static_cast<int>(std::floor(value + 0.001f))) + "%";
    const Line* name = line_of(label);
    const bool beside = name && std::any_of(lines.begin(), lines.end(), [&](const Line& l) {
                          return l.text == percent && l.y == name->y && l.x > name->x;
                        });
    if (!beside) Note("fault " + step + ": no \"" + percent + "\" beside \"" + label + "\"");
  };
  percent_beside("Shields", Player_object ? Player_object->shields : -1);
  percent_beside("Energy", Players[Player_num].energy);
  for (const CargoWeapon& w : kCargoHeld)
    if (!line_of(w.name)) Note("fault " + step + ": the weapon held \"" + std::string(w.name) + "\" is not listed");
  for (const CargoWeapon& w : kCargoNotHeld)
    if (line_of(w.name)) Note("fault " + step + ": \"" + std::string(w.name) + "\" is listed, not held");
  const tc_window& window = TelCom_state.windows[0];
  for (const Line& l : lines)
    if (l.y >= window.top && (l.x < window.left || l.x + l.w > window.right))
      Note("fault " + step + ": \"" + l.text + "\" at " + std::to_string(l.x) + " passes window 0, " +
           std::to_string(window.left) + " to " + std::to_string(window.right));
  Note("cargo " + step + ": checked");
}

// The Direct TCP/IP dialog with its address line focused.
bool AddressFocused() {
  const UIWindow* top = ui_GetTopWindow();
  return top && dynamic_cast<UIEdit*>(top->GetFocus()) && GetUICallback() == MainMenuUICallback;
}
// The game information window of a server.
bool GameInformation() {
  const auto* w = dynamic_cast<const newuiTiledWindow*>(ui_GetTopWindow());
  return w && std::string(w->GetTitle()) == GetTableString(828);
}

// ---- A server answering at the address typed ----

// The Info button asks the address typed into the Direct TCP/IP dialog about its game: a socket
// of the walk's own answers there as a server does, with its game and its players' names.
std::string g_server_address;  // "127.0.0.1:PORT"

void AnswerAsAServer(int sock) {
  for (;;) {
    uint8_t in[512];
    sockaddr_in from{};
    socklen_t from_len = sizeof from;
    const ssize_t n = recvfrom(sock, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
    // Game packets travel behind a channel byte.
    if (n < 4 || in[0] != NW_CHANNEL_GAME) continue;
    std::vector<uint8_t> out;
    if (in[1] == MP_GAME_INFO_REQUEST && n >= 8) {
      ks_test::mp_game_info_fields game;
      game.name = "Evening game";
      game.mission = "kitarena.msn";
      game.mission_title = "The kit's arena";
      game.connection = "Direct TCP/IP";
      game.players = 2;
      std::memcpy(game.echoed_time, in + 4, 4);
      out = ks_test::mp_game_info(game);
    } else if (in[1] == MP_PLAYER_LIST_REQUEST) {
      out = ks_test::mp_player_list({"Skipper", "Alpha"});
    } else {
      continue;
    }
    out.insert(out.begin(), NW_CHANNEL_GAME);
    sendto(sock, out.data(), out.size(), 0, reinterpret_cast<const sockaddr*>(&from), from_len);
  }
}

// In the game's child: the socket bound on the loopback and its answers in a thread of their own.
bool StartServer() {
  const int sock = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof at;
  if (sock < 0 || bind(sock, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
      getsockname(sock, reinterpret_cast<sockaddr*>(&at), &len) != 0)
    return false;
  g_server_address = "127.0.0.1:" + std::to_string(ntohs(at.sin_port));
  std::thread(AnswerAsAServer, sock).detach();
  return true;
}

// Keys pressed together (the modifier held around the key). A long chord holds its key down until
// the next chord is due: the TelCom's screens look at Esc being held, not at its presses.
struct Chord {
  SDL_Keycode key;
  SDL_Keycode held = SDLK_UNKNOWN;
  bool long_press = false;
};

// How long a screen draws before it is kept: at least this many frames and this many seconds.
// What a screen takes time to show (the TelCom's power-on, the results' lines typed in, the
// level's opening messages) is paced by the clock, not by frames; counting frames alone would
// make a slow machine (the sanitizer build, 1920 x 1080 on the software rasteriser) draw seconds
// more of each screen than a fast one.
struct Settle {
  int frames;
  double seconds;
};

struct Step {
  const char* name;
  bool (*up)();             // the screen is up; null: a new top window or UI callback
  std::vector<Chord> keys;  // pressed once the screen is kept, one chord every few frames
  const char* typed;        // typed before the keys
  Settle settle;            // how long the screen draws before it is kept
  bool again;               // the keys are given again while the next screen does not come up
  void (*act)() = nullptr;  // done once the screen is kept, in place of keys a player has none for
};

void TypeServerAddressAndAsk();

// ---- The pilot's screens: its list, Copy controls, the control configuration, Macros ----

// The top window's button (a page option, a sheet's button) whose title is the table's text: the
// focus goes there, where the keys that walk it would bring it (their order is not what this walk
// looks at), and the step's Enter presses it.
template <int text>
void FocusOn() {
  UIWindow* top = ui_GetTopWindow();
  for (UIGadget* g = top ? top->GetFirstGadget() : nullptr; g; g = g->GetNext())
    if (auto* b = dynamic_cast<newuiButton*>(g); b && b->GetTitleItem() && b->GetTitleItem()->GetBuffer() &&
                                                 std::string(b->GetTitleItem()->GetBuffer()) == GetTableString(text)) {
      top->SetFocus(b);
      return;
    }
  Note("fault focus: no button \"" + std::string(GetTableString(text)) + "\" on the top window");
}
// A menu (the pilot menu, the control configuration) showing the page of the option titled text.
template <int text>
bool PageShows() {
  auto* menu = dynamic_cast<newuiMenu*>(ui_GetTopWindow());
  if (!menu || !menu->GetCurrentSheet() || !menu->GetCurrentSheet()->IsRealized()) return false;
  for (int i = 0; i < menu->GetOptionCount(); i++)
    if (auto* b = menu->GetOptionButton(i); b && b->GetID() == menu->GetCurrentOption())
      return b->GetTitleItem() && b->GetTitleItem()->GetBuffer() &&
             std::string(b->GetTitleItem()->GetBuffer()) == GetTableString(text);
  return false;
}
// The texts of the buttons and pages the walk goes through.
constexpr int kPilotKeyboard = 28, kPilotCopyControls = 27, kPilotShip = 328, kPilotNew = 664, kPilotList = 16,
              kKeyboardPage = 136, kControllerPage = 137, kWeaponsPage = 164, kSettings = 89, kMacros = 446;

// The TelCom powers on in half a second; the results screen types its lines in for two seconds
// before it takes a key, and its values follow one every 0.2 s (nine in the kit's training).
constexpr Settle kUi{8, 0}, kTelCom{8, 0.7}, kGame{8, 0.5}, kResults{8, 4.2}, kRecording{8, 2.0};
const Step kSteps[] = {
    // The front door of a first start.
    {"01-name-dialog", nullptr, {{SDLK_RETURN}}, "Tester", kUi, false},
    {"02-pilot-menu", nullptr, {{SDLK_RETURN}}, nullptr, kUi, false, FocusOn<kPilotKeyboard>},
    // The pilot's screens: the keyboard and controller sheets, the controller's settings, the weapon
    // order; Ship configuration and its Macros (one Esc closes them); a second pilot made, Copy
    // controls into it from the first (the chooser, then the box saying so), and the pilot list,
    // left by Esc for the main menu.
    {"02a-keyboard-sheet", PageShows<kKeyboardPage>, {{SDLK_RETURN}}, nullptr, kUi, false, FocusOn<kControllerPage>},
    {"02b-controller-sheet", PageShows<kControllerPage>, {{SDLK_RETURN}}, nullptr, kUi, false, FocusOn<kSettings>},
    {"02c-controller-settings", nullptr, {{SDLK_ESCAPE}}, nullptr, kUi, false},
    {"02d-controller-sheet-again", nullptr, {{SDLK_RETURN}}, nullptr, kUi, false, FocusOn<kWeaponsPage>},
    {"02e-weapon-order", PageShows<kWeaponsPage>, {{SDLK_ESCAPE}}, nullptr, kUi, false},
    {"02f-pilot-menu-again", nullptr, {{SDLK_RETURN}}, nullptr, kUi, false, FocusOn<kPilotShip>},
    {"02g-ship-configuration", nullptr, {{SDLK_RETURN}}, nullptr, kUi, false, FocusOn<kMacros>},
    {"02h-macros", nullptr, {{SDLK_ESCAPE}}, nullptr, kUi, false},
    {"02i-ship-configuration-again", nullptr, {{SDLK_ESCAPE}}, nullptr, kUi, false},
    {"02j-pilot-menu-again", nullptr, {{SDLK_RETURN}}, nullptr, kUi, false, FocusOn<kPilotNew>},
    {"02k-second-pilot-name", nullptr, {{SDLK_RETURN}}, "Second", kUi, false},
    {"02l-second-pilot", nullptr, {{SDLK_RETURN}}, nullptr, kUi, false, FocusOn<kPilotCopyControls>},
    {"02m-copy-controls", nullptr, {{SDLK_RETURN}}, nullptr, kUi, false},
    {"02n-controls-copied", nullptr, {{SDLK_RETURN}}, nullptr, kUi, false},
    {"02o-second-pilot-again", nullptr, {{SDLK_RETURN}}, nullptr, kUi, false, FocusOn<kPilotList>},
    {"02p-pilot-list", PageShows<kPilotList>, {{SDLK_ESCAPE}}, nullptr, kUi, false},
    {"03-main-menu", nullptr, {{SDLK_o}}, nullptr, kUi, false},
    // The options open on the video page; Down and Enter on the page buttons walk the other pages.
    {"04-options", nullptr, {{SDLK_DOWN}, {SDLK_RETURN}}, nullptr, kUi, false},
    {"04-options-details", OptionsPage<OPTION_DETAILS>, {{SDLK_DOWN}, {SDLK_RETURN}}, nullptr, kUi, false},
    {"04-options-sound", OptionsPage<OPTION_SOUND>, {{SDLK_DOWN}, {SDLK_RETURN}}, nullptr, kUi, false},
    {"04-options-general", OptionsPage<OPTION_GENERAL>, {{SDLK_DOWN}, {SDLK_RETURN}}, nullptr, kUi, false},
    {"04-options-hud", OptionsPage<OPTION_HUD>, {{SDLK_ESCAPE}}, nullptr, kUi, false},
    {"05-main-menu-again", nullptr, {{SDLK_l}}, nullptr, kUi, false},
    {"06-load-game", nullptr, {{SDLK_ESCAPE}}, nullptr, kUi, false},
    {"07-main-menu-again", nullptr, {{SDLK_d}}, nullptr, kUi, false},
    {"08-demos", nullptr, {{SDLK_ESCAPE}}, nullptr, kUi, false},
    {"09-main-menu-again", nullptr, {{SDLK_m}}, nullptr, kUi, false},
    {"10-multiplayer", nullptr, {{SDLK_ESCAPE}}, nullptr, kUi, false},
    {"11-main-menu-again", nullptr, {{SDLK_q}}, nullptr, kUi, false},
    {"12-quit-question", nullptr, {{SDLK_n}}, nullptr, kUi, false},
    // A new game: the training's briefing on the TelCom, the ship, the level.
    {"13-main-menu-again", nullptr, {{SDLK_n}}, nullptr, kUi, false},
    {"14-briefing-first", BriefingFirst, {{SDLK_SPACE}}, nullptr, kTelCom, true},
    {"15-briefing-second", BriefingSecond, {{SDLK_SPACE}}, nullptr, kTelCom, true},
    {"16-ship-select", ShipSelect, {{SDLK_RETURN}}, nullptr, kTelCom, true},
    // A new pilot flies in the cockpit: the level's opening and goal messages over it.
    {"17-level-cockpit", InCockpit, {{SDLK_F3}}, nullptr, kGame, false},
    {"18-level-hud", InHud, {{SDLK_TAB, SDLK_LSHIFT}}, nullptr, kGame, false},
    {"19-telcom-menu", TelComMenu, {{SDLK_TAB}, {SDLK_RETURN}}, nullptr, kTelCom, false},
    {"20-telcom-automap", TelComAutomap, {{SDLK_TAB}}, nullptr, kTelCom, false},
    {"21-telcom-menu-again", TelComMenu, {{SDLK_TAB}, {SDLK_TAB}, {SDLK_RETURN}}, nullptr, kTelCom, false},
    {"22-telcom-goals", TelComGoals, {{SDLK_ESCAPE, SDLK_UNKNOWN, true}}, nullptr, kTelCom, false},
    // The cargo screen as a game module asks for it; Esc closes the TelCom back to the level.
    {"23-level-hud-again", InHud, {}, nullptr, kGame, false, AskForTheCargoScreen},
    {"23a-telcom-cargo",
     CargoScreen,
     {{SDLK_ESCAPE, SDLK_UNKNOWN, true}},
     nullptr,
     kTelCom,
     false,
     GiveTheShipBackItsOwn},
    {"23b-level-after-cargo", InHud, {{SDLK_PAUSE}}, nullptr, kGame, false},
    // The boxes and dialogs the level's keys open: Pause, Esc, Alt+F2 (save), Alt+F3 (load), F5
    // (a demo's name, then F5 ends the recording).
    {"24-pause-box", nullptr, {{SDLK_PAUSE}}, nullptr, kUi, false},
    {"25-level-after-pause", InHud, {{SDLK_ESCAPE}}, nullptr, kUi, false},
    {"26-leave-training-box", nullptr, {{SDLK_ESCAPE}}, nullptr, kUi, false},
    {"27-level-before-demo", InHud, {{SDLK_F5}}, nullptr, kUi, false},
    {"28-demo-name", nullptr, {{SDLK_RETURN}}, "walk", kUi, false},
    // Recorded for two seconds of game time, so that its playing lasts for some frames.
    {"29-level-recording", Recording, {{SDLK_F5}}, nullptr, kRecording, false},
    {"30-level-before-save", NotRecording, {{SDLK_F2, SDLK_LALT}}, nullptr, kUi, false},
    {"31-save-game", nullptr, {{SDLK_RETURN}}, nullptr, kUi, false},
    {"32-save-description", nullptr, {{SDLK_RETURN}}, "Walk", kUi, false},
    {"33-level-saved", InHud, {{SDLK_F3, SDLK_LALT}}, nullptr, kUi, false},
    {"34-load-game-in-level", nullptr, {{SDLK_ESCAPE}}, nullptr, kUi, false},
    // The level won (by the level script's own call), its results, the second level's HUD with its
    // drones' count; Esc, then Down to "Main menu" and Enter, back to the main menu.
    {"35-level-before-its-end", InHud, {}, nullptr, kUi, false, EndTheLevel},
    {"36-results", nullptr, {{SDLK_RETURN}}, nullptr, kResults, true},
    {"37-level-two-hud", LevelTwo, {{SDLK_ESCAPE}}, nullptr, kGame, false},
    {"38-leave-training-box-again", nullptr, {{SDLK_DOWN}, {SDLK_RETURN}}, nullptr, kUi, false},
    // The demo recorded: the demo list opens on it and Enter plays it to its end and its end box.
    {"39-main-menu-after-level", nullptr, {{SDLK_d}}, nullptr, kUi, false},
    {"40-demos-with-one", nullptr, {{SDLK_RETURN}}, nullptr, kUi, false},
    {"41-demo-playing", DemoPlayingOrOver, {}, nullptr, kUi, false},
    {"42-demo-end", DemoOver, {{SDLK_TAB}, {SDLK_RETURN}}, nullptr, kUi, false},
    // The multiplayer menu and its dialogs: the connection's description, the Direct TCP/IP
    // dialog and from it the host's rules, the settings' save and load, a failed join, and Host.
    {"43-main-menu-after-demo", nullptr, {{SDLK_m}}, nullptr, kUi, false},
    {"44-multiplayer-menu", nullptr, {{SDLK_TAB}, {SDLK_TAB}, {SDLK_TAB}, {SDLK_RETURN}}, nullptr, kUi, false},
    {"45-connection-info", nullptr, {{SDLK_RETURN}}, nullptr, kUi, false},
    {"46-multiplayer-menu-again", nullptr, {{SDLK_TAB}, {SDLK_TAB}, {SDLK_TAB}, {SDLK_RETURN}}, nullptr, kUi, false},
    {"47-make-default-box", nullptr, {{SDLK_RETURN}}, nullptr, kUi, false},
    {"48-multiplayer-menu-again", nullptr, {{SDLK_TAB}, {SDLK_RETURN}}, nullptr, kUi, false},
    {"49-direct-ip", nullptr, {{SDLK_TAB}, {SDLK_RETURN}}, nullptr, kUi, false},
    {"50-join-failed", nullptr, {{SDLK_RETURN}}, nullptr, kUi, false},
    {"51-direct-ip-again", nullptr, {{SDLK_TAB}, {SDLK_TAB}, {SDLK_TAB}, {SDLK_RETURN}}, nullptr, kUi, false},
    {"52-host-rules", nullptr, {{SDLK_ESCAPE}}, nullptr, kUi, false},
    {"53-direct-ip-again", nullptr, {{SDLK_TAB}, {SDLK_RETURN}}, nullptr, kUi, false},
    {"54-save-settings", nullptr, {{SDLK_ESCAPE}}, nullptr, kUi, false},
    {"55-direct-ip-again", nullptr, {{SDLK_TAB}, {SDLK_RETURN}}, nullptr, kUi, false},
    {"56-load-settings", nullptr, {{SDLK_ESCAPE}}, nullptr, kUi, false},
    // The server's address typed into the address line, and Info: the game information window of
    // the server answering there.
    {"57-direct-ip-again", nullptr, {{SDLK_TAB}, {SDLK_TAB}}, nullptr, kUi, false},
    {"58-address-line", AddressFocused, {}, nullptr, kUi, false, TypeServerAddressAndAsk},
    {"59-game-information", GameInformation, {{SDLK_ESCAPE}}, nullptr, kGame, false},
    // Esc backs out of the dialog; the multiplayer menu's Enter opens the default connection's
    // dialog again, and from its address line Tab, Tab and Enter host.
    {"60-direct-ip-again", nullptr, {{SDLK_ESCAPE}}, nullptr, kUi, false},
    {"61-main-menu-after-direct-ip", nullptr, {{SDLK_m}}, nullptr, kUi, false},
    {"62-multiplayer-menu-at-last", nullptr, {{SDLK_RETURN}}, nullptr, kUi, false},
    {"63-direct-ip-at-last", nullptr, {{SDLK_TAB}, {SDLK_TAB}, {SDLK_RETURN}}, nullptr, kUi, false},
    // Host: the kit's arena as its server, left by Esc and Yes; the host is back in the connection's
    // dialog, which Esc closes to the main menu.
    {"64-hosting", Hosting, {{SDLK_ESCAPE}}, nullptr, kGame, false},
    {"65-leave-level-box", nullptr, {{SDLK_y}}, nullptr, kUi, false},
    {"66-direct-ip-after-hosting", DirectIpOverMainMenu, {{SDLK_ESCAPE}}, nullptr, kUi, false},
    {"67-main-menu-at-last", MainMenuOnTop, {{SDLK_n}}, nullptr, kUi, false},
    // New game once the training was flown: the mission list and a mission's details, each
    // closed by Esc.
    {"68-mission-list", nullptr, {{SDLK_TAB}, {SDLK_TAB}, {SDLK_TAB}, {SDLK_RETURN}}, nullptr, kUi, false},
    {"69-mission-details", nullptr, {{SDLK_ESCAPE}}, nullptr, kUi, false},
    {"70-mission-list-again", nullptr, {{SDLK_ESCAPE}}, nullptr, kUi, false},
    {"71-main-menu-at-the-end", MainMenuOnTop, {}, nullptr, kUi, false},
};
constexpr int kStepCount = sizeof kSteps / sizeof kSteps[0];

int g_step = 0, g_frames = 0, g_waited = 0;
std::chrono::steady_clock::time_point g_up_since;  // when the step's screen drew its first frame
const void* g_left = nullptr;                      // the screen the last keys were pressed on
void (*g_callback_left)() = nullptr;
std::vector<Chord> g_pending;  // chords still to press, one every kChordFrames
int g_chord_wait = 0;
constexpr int kChordFrames = 4;

SDL_Keycode g_held_down = SDLK_UNKNOWN;  // the key of a long chord, let go when the next is due

void Press(const Chord& c) {
  if (c.held != SDLK_UNKNOWN) ks_test::PushKey(c.held, true);
  ks_test::PushKey(c.key, true);
  if (c.long_press)
    g_held_down = c.key;
  else
    ks_test::PushKey(c.key, false);
  if (c.held != SDLK_UNKNOWN) ks_test::PushKey(c.held, false);
}

void LetGo() {
  if (g_held_down == SDLK_UNKNOWN) return;
  ks_test::PushKey(g_held_down, false);
  g_held_down = SDLK_UNKNOWN;
}

void Type(const char* text) {
  for (const char* c = text; *c; c++) {
    const bool upper = *c >= 'A' && *c <= 'Z';
    Press({static_cast<SDL_Keycode>(upper ? *c - 'A' + 'a' : *c), upper ? SDLK_LSHIFT : SDLK_UNKNOWN});
  }
}

// The answering server's address typed into the focused address line a key at a time (a key
// pressed again at once would read as held), then Shift+Tab to Info and Enter.
void TypeServerAddressAndAsk() {
  for (const char c : g_server_address)
    g_pending.push_back(c == ':' ? Chord{SDLK_SEMICOLON, SDLK_LSHIFT} : Chord{static_cast<SDL_Keycode>(c)});
  g_pending.push_back({SDLK_TAB, SDLK_LSHIFT});
  g_pending.push_back({SDLK_RETURN});
}

// The window keys were last pressed on and its focused button as it last drew: beneath a dialog
// opened from it, the button flashes on.
const UIWindow* g_focus_window = nullptr;
Box g_focus_under{0, 0, 0, 0};

// Where a rectangle of the UI's screen lies on the frame: over a level larger than 640 x 480 the
// UI's screen is scaled onto it, as the lines' places are.
Box OnScreen(int x1, int y1, int x2, int y2) {
  const rend_2d_scale s = ui_GetScreenScale();
  return {rend_Scale2DX(s, static_cast<float>(x1)), rend_Scale2DY(s, static_cast<float>(y1)),
          rend_Scale2DX(s, static_cast<float>(x2)), rend_Scale2DY(s, static_cast<float>(y2))};
}

Box FocusedButton(const UIWindow* w) {
  if (w)
    if (UIGadget* g = w->GetFocus(); g && dynamic_cast<newuiButton*>(g))
      return OnScreen(w->X() + g->X(), w->Y() + g->Y(), w->X() + g->X() + g->W(), w->Y() + g->Y() + g->H());
  return {0, 0, 0, 0};
}

// ---- The sheets' layout ----

// A control of the top window as the toolkit laid it out: its rectangle on the screen.
struct Control {
  std::string name;
  Box box;
};
bool Meet(const Box& a, const Box& b) { return a.x1 < b.x2 && b.x1 < a.x2 && a.y1 < b.y2 && b.y1 < a.y2; }
std::string BoxText(const Box& b) {
  return std::to_string(b.x1) + "," + std::to_string(b.y1) + "-" + std::to_string(b.x2) + "," + std::to_string(b.y2);
}

// The control configuration's pages (a large menu's) put their rows, buttons and texts on the menu
// itself, beside its sheet: they are controls of the page as well.
void AddPageGadgets(UIWindow* top, std::vector<Control>* out) {
  if (!dynamic_cast<newuiLargeMenu*>(top)) return;
  for (UIGadget* g = top->GetFirstGadget(); g; g = g->GetNext()) {
    if (g->W() <= 0 || g->H() <= 0 || (g->GetFlags() & UIF_SLAVE)) continue;
    const Box box =
        OnScreen(top->X() + g->X(), top->Y() + g->Y(), top->X() + g->X() + g->W(), top->Y() + g->Y() + g->H());
    const bool listed = std::any_of(out->begin(), out->end(), [&](const Control& c) {
      return c.box.x1 == box.x1 && c.box.y1 == box.y1 && c.box.x2 == box.x2 && c.box.y2 == box.y2;
    });
    if (listed) continue;
    std::string name = "gadget " + std::to_string(g->GetID());
    if (auto* b = dynamic_cast<newuiButton*>(g); b && b->GetTitleItem() && b->GetTitleItem()->GetBuffer())
      name += " \"" + std::string(b->GetTitleItem()->GetBuffer()) + "\"";
    out->push_back({name, box});
  }
}

// The controls of the top window's sheet (a menu's page, a dialog's, a message box's) with the
// menu's option buttons and the box's own buttons, from the gadgets' records.
std::vector<Control> SheetControls(UIWindow* top) {
  std::vector<Control> out;
  if (!top) return out;
  auto add = [&](UIGadget* g, const std::string& name) {
    if (g && g->W() > 0 && g->H() > 0)
      out.push_back({name, OnScreen(top->X() + g->X(), top->Y() + g->Y(), top->X() + g->X() + g->W(),
                                    top->Y() + g->Y() + g->H())});
  };
  newuiSheet* sheet = nullptr;
  if (auto* menu = dynamic_cast<newuiMenu*>(top)) {
    sheet = menu->GetCurrentSheet();
    for (int i = 0; i < menu->GetOptionCount(); i++) add(menu->GetOptionButton(i), "option " + std::to_string(i));
  } else if (auto* tiled = dynamic_cast<newuiTiledWindow*>(top)) {
    sheet = tiled->GetSheet();
  } else if (auto* box = dynamic_cast<newuiMessageBox*>(top)) {
    sheet = box->GetSheet();
    for (int i = 0; i < NEWUI_MAX_BOX_BUTTONS; i++)
      if (newuiButton* b = box->GetButton(i); b && b->IsCreated()) add(b, "box button " + std::to_string(i));
  }
  if (sheet && sheet->IsRealized())
    for (int i = 0; i < sheet->GetCount(); i++) {
      const newuiSheetGadget* e = sheet->GetEntry(i);
      add(e->gadget, "entry " + std::to_string(i) + (e->title ? " \"" + std::string(e->title) + "\"" : ""));
    }
  AddPageGadgets(top, &out);
  return out;
}

// Where the top window's controls overlap: no two controls share a pixel, and the text a control
// draws (its line's origin is the control's corner) lies over no other control. A label laid over
// the buttons of its row, or a box over the end of a title, is a fault.
std::vector<std::string> CheckSheetLayout(const Step& s, UIWindow* top, const std::vector<Line>& lines) {
  std::vector<std::string> faults;
  const std::vector<Control> controls = SheetControls(top);
  if (!controls.empty()) Note("layout " + std::string(s.name) + ": " + std::to_string(controls.size()) + " controls");
  for (size_t i = 0; i < controls.size(); i++)
    for (size_t j = i + 1; j < controls.size(); j++)
      if (Meet(controls[i].box, controls[j].box))
        faults.push_back(controls[i].name + " at " + BoxText(controls[i].box) + " overlaps " + controls[j].name +
                         " at " + BoxText(controls[j].box));
  for (const Line& l : lines) {
    const auto owner = std::find_if(controls.begin(), controls.end(),
                                    [&](const Control& c) { return c.box.x1 == l.origin_x && c.box.y1 == l.origin_y; });
    if (owner == controls.end()) continue;
    // What shows of the line: inside its clip box, less the glyph cell's blank top row.
    const Box shown{std::max(l.x, l.clip_x1), std::max(l.y + 1, l.clip_y1), std::min(l.x + l.w, l.clip_x2 + 1),
                    std::min(l.y + l.h, l.clip_y2 + 1)};
    for (const Control& c : controls)
      if (&c != &*owner && Meet(shown, c.box))
        faults.push_back("\"" + l.text + "\" of " + owner->name + " lies over " + c.name + " at " + BoxText(c.box));
  }
  return faults;
}

// ---- Boxes over a level scaled as the menus ----

// Each screen's height of its top window's smallest text as the player sees it: in the frame's
// pixels times the factor the frame is scaled by onto the window (the menus' 640 x 480 frame
// fills a 1920 x 1080 window's height; the level's frame is the window's size).
std::map<std::string, double> g_text_heights;
// Boxes and dialogs over a level, each with a menu screen showing a box of its kind.
const std::pair<const char*, const char*> kScaledLikeTheMenus[] = {
    {"26-leave-training-box", "12-quit-question"},
    {"31-save-game", "06-load-game"},
    {"34-load-game-in-level", "06-load-game"},
};

// A box over a level must show its text as high as the menus do at the same window size (at
// 1920 x 1080 it used to keep its 640 x 480 pixels: text a third as high, in a box in the middle).
void CheckScaledLikeTheMenus(const screen_image& shot, const Step& s, const UIWindow* top,
                             const std::vector<Line>& window_lines) {
  if (!top) return;
  // The box's own lines (drawn from inside it) in its smallest font: its text, as a message box's.
  const Box box = OnScreen(top->X(), top->Y(), top->X() + top->W(), top->Y() + top->H());
  int smallest = 0;
  for (const Line& l : window_lines)
    if (l.origin_x >= box.x1 && l.origin_y >= box.y1 && l.origin_x < box.x2 && l.origin_y < box.y2 &&
        (smallest == 0 || l.h < smallest))
      smallest = l.h;
  if (smallest == 0) return;
  const double to_window =
      std::min(static_cast<double>(g_width) / shot.width, static_cast<double>(g_height) / shot.height);
  const double seen = smallest * to_window;
  g_text_heights[s.name] = seen;
  for (const auto& [box, menu] : kScaledLikeTheMenus) {
    if (std::string(s.name) != box || !g_text_heights.count(menu)) continue;
    const double menus = g_text_heights[menu];
    char line[200];
    std::snprintf(line, sizeof line, "scale %s: text %.1f px high, as %s's %.1f px", box, seen, menu, menus);
    Note(line);
    // A line's height on a scaled frame rounds to a whole pixel either way.
    if (std::fabs(seen - menus) > 1.5) Note(std::string("fault ") + line + ": not scaled as the menus");
  }
}

// A line a window beneath the top one drew wholly inside the top window's box is hidden by it: the
// top window's own lines start at its corner or at one of its gadgets' corners. (Text of the top
// window's buttons can show the same colour where such a line lies, which alone does not make the
// hidden line seen.)
bool HiddenByTopWindow(const UIWindow* top, const Line& l) {
  if (!top) return false;
  const Box box = OnScreen(top->X(), top->Y(), top->X() + top->W(), top->Y() + top->H());
  if (l.x < box.x1 || l.y < box.y1 || l.x + l.w > box.x2 || l.y + l.h > box.y2) return false;
  if (l.origin_x == box.x1 && l.origin_y == box.y1) return false;
  for (UIGadget* g = top->GetFirstGadget(); g; g = g->GetNext()) {
    const Box corner = OnScreen(top->X() + g->X(), top->Y() + g->Y(), top->X() + g->X(), top->Y() + g->Y());
    if (l.origin_x == corner.x1 && l.origin_y == corner.y1) return false;
  }
  return true;
}

void Shoot(const Step& s) {
  std::unique_ptr<screen_image> shot(rend_CaptureScreen());
  if (!shot) {
    Note("fault " + std::string(s.name) + ": no capture");
    return;
  }
  const size_t pixels = static_cast<size_t>(shot->width) * static_cast<size_t>(shot->height);
  for (size_t i = 0; i < pixels; i++) shot->pixels[i * 4 + 3] = 255;
  screen_image_SavePNG(shot.get(), (kPictureDir / (g_prefix + s.name + ".png")).c_str());
  std::string text;
  for (const Line& l : g_drawn) text += " [" + l.text + "]";
  Note("screen " + std::string(s.name) + " lines " + std::to_string(g_drawn.size()) + text);
  UIWindow* top = ui_GetTopWindow();
  const Box focus = FocusedButton(top);
  // Under a window the level's frame drew its own lines first. The game stands still under the
  // window, and a HUD message it froze sliding out of the top stays there: it is on its way out, not
  // cut. The window a dialog opened from keeps its focused button flashing beneath the dialog: its
  // title is exempt as the top window's is.
  const auto split = g_drawn.begin() + static_cast<std::ptrdiff_t>(std::min(g_drawn_level_lines, g_drawn.size()));
  std::vector<Line> level_lines, window_lines, under_focus;
  for (auto l = g_drawn.begin(); l != g_drawn.end(); ++l) {
    if (l >= split && HiddenByTopWindow(top, *l))
      continue;
    else if (l >= split)
      (top != g_focus_window && g_focus_under.holds(*l) ? under_focus : window_lines).push_back(*l);
    else if (l->y >= 0 || HUD_messages.scroll == 0)
      level_lines.push_back(*l);
    else
      Note("sliding out " + std::string(s.name) + ": " + l->text);
  }
  std::vector<std::string> faults = CheckLines(*shot, level_lines, focus);
  const int ui_row = static_cast<int>(std::ceil(ui_GetScreenScale().factor));
  for (const std::string& f : CheckLines(*shot, window_lines, focus, ui_row)) faults.push_back(f);
  for (const std::string& f : CheckLines(*shot, under_focus, g_focus_under, ui_row)) faults.push_back(f);
  for (const std::string& f : CheckSheetLayout(s, top, window_lines)) faults.push_back(f);
  CheckScaledLikeTheMenus(*shot, s, top, window_lines);
  for (const std::string& f : faults) Note("fault " + std::string(s.name) + ": " + f);
  // The level's view with nothing over it, in the cockpit or with the HUD: the reticle at its centre.
  if (s.up == InCockpit || s.up == InHud || s.up == LevelTwo || s.up == Recording || s.up == NotRecording)
    CheckReticle(*shot, s.name);
  if (s.up == InCockpit) {
    CheckCockpitPanelInView(*shot, s.name);
    g_cockpit_shot = std::move(shot);
  } else if (s.up == InHud && g_cockpit_shot) {
    CheckHudLinesClearOfCockpit(*g_cockpit_shot, *shot, s.name);
    g_cockpit_shot.reset();
  }
  if (s.up == LevelTwo) CheckCountdownPlace(g_drawn, s.name);
  if (s.up == CargoScreen) CheckCargoScreen(g_drawn, s.name);
}

void WalkDriver(bool active) {
  GameDeferHandler(active);
  if (g_movie_drawn > 0) {
    g_movie_drawn = 0;
    if (!g_movie_seen) {
      g_movie_seen = true;
      MovieFrameDrawn();
      Press({SDLK_ESCAPE, SDLK_UNKNOWN, true});
      g_chord_wait = 0;
    }
    return;
  }
  // A window over the level (a box the level's keys opened) draws in its UI loop after the game
  // frame its callback ran, and that frame defers too: its lines and the window's are one frame,
  // taken together at the UI loop's own turn.
  const bool game_frame_ended = g_game_rendered;
  g_game_rendered = false;
  if (game_frame_ended && ui_GetTopWindow() && GetUICallback() == GameInterfaceFrame) {
    g_level_lines = g_drawing.size();
    return;
  }
  g_drawn_level_lines = g_level_lines;
  g_level_lines = 0;
  g_drawn.swap(g_drawing);
  g_drawing.clear();
  g_game_frame = g_game_drawn > 0;
  g_telcom_frame = g_telcom_drawn > 0;
  g_game_drawn = g_telcom_drawn = 0;
  // Read only while it is the top window (alive).
  if (const UIWindow* now = ui_GetTopWindow(); now && now == g_left) {
    g_focus_window = now;
    g_focus_under = FocusedButton(now);
  }
  if (g_step >= kStepCount) return;
  if (!g_pending.empty() || g_held_down != SDLK_UNKNOWN) {
    if (++g_chord_wait < kChordFrames) return;
    g_chord_wait = 0;
    LetGo();
    if (g_pending.empty()) return;
    Press(g_pending.front());
    g_pending.erase(g_pending.begin());
    return;
  }
  const Step& s = kSteps[g_step];
  const UIWindow* top = ui_GetTopWindow();
  void (*callback)() = GetUICallback();
  // A new UI screen is one whose top window or UI callback differs from the one keys were last
  // pressed on; the other screens say themselves when they are up. A screen is kept once it has
  // drawn a few frames.
  // A UI screen is up once its top window has drawn text (over the level, the level's frame and
  // the window's are drawn in turn).
  auto window_drawn = [&] {
    const UIWindow* w = ui_GetTopWindow();
    if (!w) return true;
    const Box b = OnScreen(w->X(), w->Y(), w->X() + w->W(), w->Y() + w->H());
    for (const Line& l : g_drawn)
      if (l.x >= b.x1 && l.y >= b.y1 && l.x < b.x2 && l.y < b.y2) return true;
    return false;
  };
  const bool up = s.up ? s.up() : (g_step == 0 || top != g_left || callback != g_callback_left) && window_drawn();
  if (!up) {
    g_frames = 0;
    ++g_waited;
    // A key the screen before took no notice of (a TelCom still opening, a screen that reads keys
    // only after a while) is given again.
    if (g_step > 0 && kSteps[g_step - 1].again && g_waited % 60 == 0) g_pending = kSteps[g_step - 1].keys;
    if (g_waited > 600) {
      Shoot(s);  // what shows in its place, for a person to look at
      Note("fault " + std::string(s.name) + ": never came up");
      std::fflush(stdout);
      _exit(0);
    }
    return;
  }
  if (g_frames++ == 0) g_up_since = std::chrono::steady_clock::now();
  if (g_frames < s.settle.frames ||
      std::chrono::duration<double>(std::chrono::steady_clock::now() - g_up_since).count() < s.settle.seconds)
    return;
  Shoot(s);
  if (s.up == ShipSelect) CheckShipView();
  g_frames = g_waited = 0;
  g_left = top;
  g_callback_left = callback;
  if (s.typed) Type(s.typed);
  g_pending = s.keys;
  if (s.act) s.act();
  g_chord_wait = kChordFrames;
  if (++g_step == kStepCount) {
    Note("walk ended");
    std::fflush(stdout);
    _exit(0);
  }
}

bool MainMenuWalked() {
  MenusInstallTestCalls(nullptr);
  App->set_defer_handler(WalkDriver);
  WatchMovieFrames();
  return MainMenu();
}

// The walk at a screen size: its pictures are named after the size.
struct ScreenSize {
  int width, height;
};

class KitScreens : public ::testing::TestWithParam<ScreenSize> {};

TEST_P(KitScreens, EveryLineOfEveryScreenIsInsideAndReadable) {
  const ScreenSize size = GetParam();
  ks_test::TempDir home{"ks-kit-screens"};
  const std::string kit = home.file("kit");
  fs::copy(fs::path(KS_BINARY_DIR) / "kit", kit, fs::copy_options::recursive);
  fs::create_directories(kPictureDir);
  g_notes = home.file("notes.txt");
  g_prefix = std::to_string(size.width) + "x" + std::to_string(size.height) + "-";
  g_width = size.width;
  g_height = size.height;
  const ks_test::ChildResult r = ks_test::run_in_child([&] {
    alarm(300);
    for (const auto& [name, value] : ks_test::offscreen_game_env(home.path())) setenv(name.c_str(), value.c_str(), 1);
    unsetenv("KS_NO_MESSAGEBOX");
    if (!StartServer()) {
      Note("fault: no socket for the answering server");
      _exit(1);
    }
    static const grtext_test_calls watch{ObserveLine};
    grtext_InstallTestCalls(&watch);
    static const cinematic_calls game{nullptr, [] {
                                        g_game_drawn++;
                                        g_game_rendered = true;
                                      }};
    CinematicInstallTestCalls(&game);
    static const telcom_test_calls telcom{[] { g_telcom_drawn++; }};
    TelComInstallTestCalls(&telcom);
    static const menus_calls menu{MainMenuWalked, nullptr, nullptr};
    MenusInstallTestCalls(&menu);
    // Full screen, as a player starts it: a windowed game skips the level's movie.
    WinMain(("-setdir " + kit + " -nointro -Width " + std::to_string(size.width) + " -Height " +
             std::to_string(size.height))
                .c_str());
  });
  const std::string notes = ks_test::file_exists(g_notes) ? ks_test::read_file(g_notes) : "";
  // Kept beside the pictures: what each screen drew and its faults.
  if (FILE* f = std::fopen((kPictureDir / (g_prefix + "notes.txt")).c_str(), "w")) {
    std::fputs(notes.c_str(), f);
    std::fclose(f);
  }
  ASSERT_EQ(r.exit_code, 0) << notes << r.out << r.err;
  for (const Step& s : kSteps)
    EXPECT_NE(notes.find(std::string("screen ") + s.name), std::string::npos) << s.name << "\n" << notes;
  EXPECT_NE(notes.find("screen 13-training-movie"), std::string::npos) << "the New game played no movie\n" << notes;
  EXPECT_NE(notes.find("cargo 23a-telcom-cargo: checked"), std::string::npos) << notes;
  // The boxes over the level were measured against the menus'.
  for (const auto& [box, menu] : kScaledLikeTheMenus)
    EXPECT_NE(notes.find(std::string("scale ") + box + ":"), std::string::npos) << box << "\n" << notes;
  // The options pages' controls were found and checked for overlaps.
  for (const char* page : {"04-options:", "04-options-details:", "04-options-hud:"})
    EXPECT_NE(notes.find(std::string("layout ") + page), std::string::npos) << page << "\n" << notes;
  for (const char* screen : {"02a-keyboard-sheet:", "02b-controller-sheet:", "02c-controller-settings:",
                             "02e-weapon-order:", "02h-macros:", "02m-copy-controls:", "02p-pilot-list:"})
    EXPECT_NE(notes.find(std::string("layout ") + screen), std::string::npos) << screen << "\n" << notes;
  // The host's rules show all five difficulties in their list.
  bool rules_seen = false;
  for (size_t at = notes.find("screen "); at != std::string::npos; at = notes.find("\nscreen ", at + 1)) {
    const std::string screen = notes.substr(at, notes.find('\n', at + 1) - at);
    if (screen.find("[" + ks_kit::KitStringText(428) + "]") == std::string::npos) continue;
    rules_seen = true;
    for (int d = 22; d <= 26; d++)
      EXPECT_NE(screen.find("[" + ks_kit::KitStringText(d) + "]"), std::string::npos)
          << "the difficulty " << ks_kit::KitStringText(d) << " is not shown\n"
          << screen;
  }
  EXPECT_TRUE(rules_seen) << "no screen of the host's rules";
  // And so were the dialogs': the connection's description, the settings' save and load dialogs,
  // the mission list and a mission's details.
  for (const char* dialog :
       {"45-connection-info:", "54-save-settings:", "56-load-settings:", "68-mission-list:", "69-mission-details:"})
    EXPECT_NE(notes.find(std::string("layout ") + dialog), std::string::npos) << dialog << "\n" << notes;
  // A fault is a line of its own (a screen's text may hold the word, as "default port" does).
  EXPECT_EQ(("\n" + notes).find("\nfault "), std::string::npos) << "pictures in " << kPictureDir.string() << "\n"
                                                                << notes;
}

INSTANTIATE_TEST_SUITE_P(Sizes, KitScreens, ::testing::Values(ScreenSize{640, 480}, ScreenSize{1920, 1080}),
                         [](const ::testing::TestParamInfo<ScreenSize>& i) {
                           return std::to_string(i.param.width) + "x" + std::to_string(i.param.height);
                         });

}  // namespace
