// The automap: the rooms the player has seen, drawn with their lightmap colours in a view the player
// flies, unexplored openings pulsing, with a text overlay. The room pass of the mine renderer marks
// the rooms seen in Automap_visited; the level start clears them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/game_detail.h"
#include "common/game_mode.h"
#include "common/netgame.h"
#include "files/lightmap.h"
#include "files/stringtable.h"
#include "gamesound/hlsound.h"
#include "common/game_time.h"
#include "objects/fireball.h"
#include "objects/object.h"
#include "render/polymodel.h"
#include "render/polymodel_draw.h"
#include "platform/controller.h"
#include "player/controls.h"
#include "player/player.h"
#include "platform/ddio.h"
#include "platform/timer.h"
#include "platform/vecmat.h"
#include "render/g3.h"
#include "render/gamefont.h"
#include "render/grtext.h"
#include "render/lightmap_entry.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "telcom/effects.h"
#include "telcom/telcom_local.h"
#include "view/screen_mode.h"
#include "view/terrain_render.h"
#include "view/terrain_search.h"
#include "view/view_objects.h"
#include "world/level_file.h"
#include "world/lightmap_info.h"
#include "world/room.h"
#include "world/terrain.h"

namespace {

// Scratch array for the rotated vertices of one room at a time: AutomapDrawRoom overwrites it for
// each room and draws nothing while it is null. TelComAutomap has it allocated on entry and freed
// on exit.
g3Point* g_points = nullptr;
int g_ship_model = -1;
TelComState* g_state = nullptr;
// The view's angles, 65536 to a full turn. They are kept as floats so that the fractions of small
// steps add up from frame to frame; AutomapMoveViewBy rebuilds the view matrix from them.
float g_pitch = 0, g_heading = 0;

// Looks at the low five bits only, so a caller can shift a pixel down and pass it unmasked. 31
// gives 1.0.
float Ramp(int level) { return static_cast<float>(level & 31) / 31.0f; }

// Draws one frame of the map inside window 0, then the overlay over it, and moves the view last,
// so the controls take effect in the next frame's picture.
void AutomapRenderCallback() {
  const tc_window& w = TelCom_state.windows[0];
  StartFrame(w.left, w.top, w.right, w.bottom, true, true);
  g3_StartFrame(&Automap_view_pos, &Automap_view_orient, Render_zoom);
  // The key handler only latches F2 and F3. Clearing the request here makes one press act once.
  if (TelComKeyF2Request) {
    AutomapResetView();
    TelComKeyF2Request = 0;
  }
  if (TelComKeyF3Request) {
    // Only the kept angle is levelled here; the matrix follows when AutomapMoveView rebuilds it at
    // the end of this callback.
    g_pitch = 0;
    TelComKeyF3Request = 0;
  }
  rend_SetFiltering(1);
  rend_SetAlphaType(ALPHA_TYPE_VERTEX_BIT);
  rend_SetTextureType(0);
  rend_SetLighting(LS_VERTEX);
  rend_SetColorModel(CM_RGB);
  rend_SetZBufferState(1);
  const int viewer_room = Viewer_object ? Viewer_object->room : -1;
  for (int r : AutomapBuildRoomList(viewer_room)) AutomapDrawRoom(r);
  if (TelComKeyF1Toggle) AutomapDrawTerrain();
  AutomapDrawShips();
  EndFrame();
  rend_SetFiltering(0);
  AutomapDrawOverlay();
  AutomapMoveView();
}

// The view's controls: the control that leaves the automap (its default binding is Tab).
bool AutomapLeavePressed() {
  controller_packet pk{};
  return Controller && Controller->get_function_packet(43, &pk) && pk.value > 0;
}

}  // namespace

uint8_t* Automap_face_class[MAX_ROOMS] = {};
vector Automap_view_pos{};
matrix Automap_view_orient{};

void AutomapClearVisited() { std::memset(Automap_visited, 0, sizeof Automap_visited); }

// Guards the fixed arrays: g_points holds AUTOMAP_MAX_POINTS vertices and the per-face arrays
// AUTOMAP_MAX_FACE_POINTS. One face that is too large rejects the whole room. Both the classifying
// and the drawing rely on this test before they index those arrays.
bool AutomapRoomDrawable(const room& rm) {
  if (!rm.used || rm.num_verts > AUTOMAP_MAX_POINTS || rm.num_verts < 0) return false;
  for (int f = 0; f < rm.num_faces; f++)
    if (rm.faces[f].num_verts > AUTOMAP_MAX_FACE_POINTS) return false;
  return true;
}

void AutomapClassifyFaces() {
  for (int r = 0; r <= Highest_room_index && r < MAX_ROOMS; r++) {
    const room& rm = Room_table[r];
    // The old classes go before the room is tested, so a room that has become unused or too large
    // does not keep a stale array.
    delete[] Automap_face_class[r];
    Automap_face_class[r] = nullptr;
    if (!rm.used || !AutomapRoomDrawable(rm)) continue;
    // Out of memory leaves the room without classes: it is not drawn.
    uint8_t* classes = new (std::nothrow) uint8_t[static_cast<size_t>(std::max(rm.num_faces, 1))]();
    if (!classes) continue;
    for (int f = 0; f < rm.num_faces; f++) {
      const face& fc = rm.faces[f];
      vector pts[AUTOMAP_MAX_FACE_POINTS];
      for (int v = 0; v < fc.num_verts; v++) pts[v] = rm.verts[fc.vert_indices[v]];
      vector centre;
      const float area = vm_PolygonCentroidApprox(&centre, pts, fc.num_verts);
      // Class 2 is an area under 60, class 1 from 60 to just under 120, class 0 the rest.
      // AutomapFaceKind drops the small classes with distance: a face of area 80 is class 1 and
      // disappears once its room is more than 600 away.
      classes[f] = area < 60 ? 2 : area < 120 ? 1 : 0;
    }
    Automap_face_class[r] = classes;
  }
}

void AutomapFreeFaceClasses() {
  for (uint8_t*& c : Automap_face_class) {
    delete[] c;
    c = nullptr;
  }
}

// Puts the viewer's room first, visited or not, then adds visited and external rooms in index
// order. The listed array keeps the viewer's room from being added twice.
std::vector<int> AutomapBuildRoomList(int viewer_room) {
  std::vector<int> list;
  bool listed[MAX_ROOMS] = {};
  // A negative number means no viewer or a viewer outside the mine. Room 0 is not put first
  // either; it enters through the loop below if it is visited or external.
  if (viewer_room >= 1 && viewer_room < MAX_ROOMS && Room_table[viewer_room].used) {
    list.push_back(viewer_room);
    listed[viewer_room] = true;
  }
  for (int r = 0; r <= Highest_room_index && r < MAX_ROOMS; r++)
    if (Room_table[r].used && !listed[r] && (Automap_visited[r] == 1 || (Room_table[r].flags & RF_EXTERNAL))) {
      list.push_back(r);
      listed[r] = true;
    }
  return list;
}

bool AutomapLightmapColour(const lightmap& lm, float u, float v, float* rgb) {
  if (lm.ref_count == 0 || !lm.pixels || lm.width == 0 || lm.height == 0) {
    rgb[0] = rgb[1] = rgb[2] = 0;
    return false;
  }
  // u or v of 1.0 lands one past the last column or row: clamp both.
  const int col = std::clamp(static_cast<int>(lm.width * u), 0, lm.width - 1);
  const int row = std::clamp(static_cast<int>(lm.height * v), 0, lm.height - 1);
  // Pixels are stored row by row, five bits per channel with red on top: 0x7C00 becomes 1, 0, 0
  // and 0x001F becomes 0, 0, 1.
  const uint16_t px = lm.pixels[static_cast<size_t>(row) * lm.width + col];
  rgb[0] = Ramp(px >> 10);
  rgb[1] = Ramp(px >> 5);
  rgb[2] = Ramp(px);
  return true;
}

// Decides how face f is drawn; the order of the tests matters. An opening into a visited room is
// left out first, then small faces far away, and only then do the remaining openings get their
// flat colour. rgb is written for AUTOMAP_FACE_FLAT only; for the other results the caller must
// not read it.
int AutomapFaceKind(const room& rm, int f, float nearest, float pulse, float* rgb) {
  const face& fc = rm.faces[f];
  if (fc.portal != FACE_NO_PORTAL && fc.portal < rm.num_portals) {
    const int other = rm.portals[fc.portal].connect_room;
    if (other >= 0 && other < MAX_ROOMS && Automap_visited[other] != 0) return AUTOMAP_FACE_SKIPPED;
  }
  // The room's index comes from its address, so rm must be an element of Room_table itself and
  // never a copy. A room without classes counts all its faces as large.
  const uint8_t cls = Automap_face_class[&rm - Room_table] ? Automap_face_class[&rm - Room_table][f] : 0;
  // With nearest at 400 only class 2 is dropped, at 700 classes 1 and 2 are; class 0 stays at
  // every distance.
  if (nearest > 600 && cls >= 1) return AUTOMAP_FACE_SKIPPED;
  if (nearest > 300 && cls == 2) return AUTOMAP_FACE_SKIPPED;
  if (fc.portal != FACE_NO_PORTAL && fc.portal < rm.num_portals) {
    const int other = rm.portals[fc.portal].connect_room;
    // An opening into a secret room is painted black instead of pulsing, so the map does not give
    // it away as unexplored.
    const bool hidden = other >= 0 && other < MAX_ROOMS && (Room_table[other].flags & RF_SECRET);
    rgb[0] = rgb[1] = rgb[2] = hidden ? 0.0f : pulse;
    return AUTOMAP_FACE_FLAT;
  }
  if (!(fc.flags & FF_HAS_LIGHTMAP)) {
    rgb[0] = rgb[1] = rgb[2] = 0;
    return AUTOMAP_FACE_FLAT;
  }
  return AUTOMAP_FACE_LIGHTMAPPED;
}

void AutomapDrawRoom(int r) {
  if (r < 0 || r >= MAX_ROOMS || !g_points) return;
  const room& rm = Room_table[r];
  if (!rm.used || !Automap_face_class[r] || !AutomapRoomDrawable(rm)) return;
  // F1 switches the external rooms together with the terrain.
  if ((rm.flags & RF_EXTERNAL) && !TelComKeyF1Toggle) return;
  const vector& lo = rm.bbox_min;
  const vector& hi = rm.bbox_max;
  const vector corners[8] = {{hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z},
                             {hi.x, lo.y, lo.z}, {lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}};
  // Starts beyond any real depth so that the first corner replaces it.
  float nearest = 90000000.0f;
  uint8_t all = 0xFF;
  bool seen = false;
  for (const vector& c : corners) {
    g3Point p{};
    g3_RotatePoint(&p, &c);
    const uint8_t code = g3_CodePoint(&p);
    nearest = std::min(nearest, p.view_pos.z);
    // A bit survives in all only if every corner lies outside the same clip plane, and then the
    // room cannot be on screen. Corners outside different planes clear each other's bits, and the
    // room is drawn, since it may still cross the view.
    all &= code;
    if (code == 0) {
      seen = true;
      break;
    }
  }
  if (!seen && all != 0) return;
  for (int v = 0; v < rm.num_verts; v++) {
    g3Point& p = g_points[v];
    p = g3Point{};
    g3_RotatePoint(&p, &rm.verts[v]);
    // A point behind the eye has no meaningful screen position, so it stays rotated but not
    // projected.
    if (!(p.codes & CC_BEHIND)) g3_ProjectPoint(&p);
  }
  const double now = timer_GetSeconds();
  // The fraction of the current second: it climbs from 0 towards 1 and drops back, so at 12.25
  // seconds the openings have brightness 0.25.
  const auto pulse = static_cast<float>(now - std::floor(now));
  for (int f = 0; f < rm.num_faces; f++) {
    const face& fc = rm.faces[f];
    const vector to_face = rm.verts[fc.vert_indices[0]] - Automap_view_pos;
    // The vector runs from the eye to the face. If it points the same way as the normal, the face
    // is seen from behind and is skipped.
    if (to_face * fc.normal > 0) continue;
    float rgb[3];
    const int kind = AutomapFaceKind(rm, f, nearest, pulse, rgb);
    if (kind == AUTOMAP_FACE_SKIPPED) continue;
    g3Point pts[AUTOMAP_MAX_FACE_POINTS];
    g3Point* ptrs[AUTOMAP_MAX_FACE_POINTS];
    for (int v = 0; v < fc.num_verts; v++) {
      // Each face takes copies, because faces share vertices in g_points but give them different
      // colours.
      pts[v] = g_points[fc.vert_indices[v]];
      if (kind == AUTOMAP_FACE_LIGHTMAPPED) {
        const lightmap_entry* e = Lightmap_entries && fc.lightmap_entry < MAX_LIGHTMAP_ENTRIES
                                      ? &Lightmap_entries[fc.lightmap_entry]
                                      : nullptr;
        // Stays black if the lightmap entry or the lightmap index is out of range. Otherwise each
        // corner samples its own lightmap colour, and the vertex lighting blends them across the
        // face.
        float c[3] = {0, 0, 0};
        if (e && e->lightmap < MAX_LIGHTMAPS)
          AutomapLightmapColour(GameLightmaps[e->lightmap], fc.uvls[v].lightmap_u, fc.uvls[v].lightmap_v, c);
        pts[v].r = c[0], pts[v].g = c[1], pts[v].b = c[2];
      } else {
        pts[v].r = rgb[0], pts[v].g = rgb[1], pts[v].b = rgb[2];
      }
      pts[v].a = 1.0f;
      pts[v].flags |= PNT_RGBA;
      ptrs[v] = &pts[v];
    }
    rend_DrawPolygon3D(0, ptrs, fc.num_verts, MAP_TYPE_BITMAP);
  }
}

// Places the eye 10 units behind the viewer object, facing the player's heading without roll.
// Without a player object the angles are all zero; without a viewer the view stays where it was.
void AutomapResetView() {
  if (!Viewer_object) return;
  Automap_view_pos = Viewer_object->pos - Viewer_object->orient.fvec * 10.0f;
  euler_angles a{};
  if (Player_object) vm_AnglesFromMatrix(&a, &Player_object->orient);
  vm_MatrixFromAngles(&Automap_view_orient, 0, a.h, 0);
  g_pitch = a.p;
  g_heading = a.h;
}

// Full thrust moves 200 units a second and turns 16380 angle units a second, about a quarter turn.
// With ft at 0.05 that is 10 units and 819 angle units. The move comes first and so follows the
// axes the view had before this turn.
void AutomapMoveViewBy(const game_controls& c, float ft) {
  const matrix& m = Automap_view_orient;
  Automap_view_pos +=
      (m.fvec * c.forward_thrust + m.uvec * c.vertical_thrust + m.rvec * c.sideways_thrust) * (ft * 200.0f);
  g_heading += c.heading_thrust * ft * 16380.0f;
  g_pitch += c.pitch_thrust * ft * 16380.0f;
  // Brings both angles back into 0 up to 65536; one correction is enough while a step is shorter
  // than a full turn. The second test is not an else: -0.001 plus 65536 rounds to exactly 65536 in
  // a float and must then become 0.
  for (float* a : {&g_heading, &g_pitch}) {
    if (*a < 0) *a += 65536.0f;
    if (*a >= 65536.0f) *a -= 65536.0f;
  }
  vm_MatrixFromAngles(&Automap_view_orient, static_cast<angle>(static_cast<int>(g_pitch)),
                      static_cast<angle>(static_cast<int>(g_heading)), 0);
  vm_Reorthogonalize(&Automap_view_orient);
}

float AutomapPitch() { return g_pitch; }
float AutomapHeading() { return g_heading; }

void AutomapMoveView() {
  // Overwrites the game's global frame time with the terminal's, which is also the step the view
  // moves by.
  Frametime = TelComFrameTime;
  if (Controls_active && Controller) Controller->poll();
  game_controls c{};
  DoMovementControls(&c);
  AutomapMoveViewBy(c, Frametime);
}

// Collects the rings without drawing them. t is the fraction of the current second and makes the
// marker rings grow; the rings of other players keep a radius of 3.
std::vector<automap_ring> AutomapRings(float t) {
  std::vector<automap_ring> out;
  const bool network = NetworkGame();
  if (network)
    for (int slot = 0; slot < MAX_NET_PLAYERS && slot < MAX_PLAYERS; slot++) {
      // The player's own slot is skipped, as AutomapDrawShips marks it with the ship model.
      if (slot == Player_num || !(NetPlayers[slot].flags & NPF_CONNECTED)) continue;
      const int objnum = Players[slot].objnum;
      if (objnum < 0 || objnum >= MAX_OBJECTS) continue;
      const object& o = Objects[objnum];
      if ((o.type == OBJ_PLAYER && o.render_type == RT_POLYOBJ) || o.type == OBJ_OBSERVER)
        out.push_back({o.pos, 1.0f, 1.0f, 0.5f, 3.0f});
    }
  if (!Player_object) return out;
  // In a network game each player's marker ids start at twice the slot number. For slot 3 they
  // start at 6, so id 7 is that player's marker number 1, counted from 0.
  const int first_marker = network ? 2 * Player_num : 0;
  for (int i = 0; i <= Highest_object_index && i < MAX_OBJECTS; i++) {
    const object& o = Objects[i];
    if (o.type != OBJ_MARKER || o.parent != Player_object->handle) continue;
    const int number = o.id - first_marker;
    // The selected marker is cyan and grows from 9 to 18 each second; the others are magenta and
    // grow from 2.5 to 5.
    if (TelComMarkerKey != -1 && TelComMarkerKey == number)
      out.push_back({o.pos, 0.0f, 1.0f, 1.0f, 9 * t + 9});
    else
      out.push_back({o.pos, 1.0f, 0.0f, 1.0f, 2.5f * t + 2.5f});
  }
  return out;
}

void AutomapDrawShips() {
  const double now = timer_GetSeconds();
  // A quarter second on, a quarter second off.
  const bool shown = static_cast<long long>(now * 4) % 2 == 1;
  const object* ship = Player_object;
  // In a network game the ship is looked up through the player's slot, and an object number out of
  // range leaves it undrawn.
  if (NetworkGame() && Player_num >= 0 && Player_num < MAX_PLAYERS) {
    const int objnum = Players[Player_num].objnum;
    ship = objnum >= 0 && objnum < MAX_OBJECTS ? &Objects[objnum] : nullptr;
  }
  if (shown && g_ship_model >= 0 && ship)
    DrawPolygonModel(&ship->pos, &ship->orient, g_ship_model, nullptr, 1, 1, 1, -1, 0, 0);
  for (automap_ring& ring : AutomapRings(static_cast<float>(now - std::floor(now))))
    DrawColoredRingNoDepthWrite(&ring.pos, ring.r, ring.g, ring.b, 1.0f, 0.3f, ring.radius, false, 1);
}

void AutomapDrawTerrain() {
  // The map wants the whole terrain at a coarse detail, whatever the player's settings, and without
  // the level's occlusion map (made for views from the mine); all three are put back.
  const float saved_error = Detail_settings.pixel_error;
  const float saved_distance = Detail_settings.terrain_render_distance;
  const int32_t saved_occlusion = Terrain_occlusion_checksum;
  const float saved_far = g3_GetFarClipZ();
  Detail_settings.pixel_error = 31;
  Detail_settings.terrain_render_distance = AUTOMAP_TERRAIN_DISTANCE;
  Terrain_occlusion_checksum = -1;
  int clip_w = 0, clip_h = 0;
  rend_GetClipWindowExtent(&clip_w, &clip_h);
  // The window's right and bottom are the last pixels inside it, hence the minus one: 640 wide
  // gives 639.
  Terrain_window = {0.0f, static_cast<float>(clip_w - 1), 0.0f, static_cast<float>(clip_h - 1)};
  Terrain_small_window = false;
  Terrain_only = 0;
  vector scale;
  g3_GetMatrixScale(&scale);
  // The far distance shrinks with the view matrix's z scale but never grows past the constant: a
  // scale of 0.5 halves it, a scale of 2 leaves it. The far clip plane is set to the same value.
  Terrain_fog_end = std::min(1.0f, scale.z) * AUTOMAP_TERRAIN_DISTANCE;
  g3_SetFarClipZ(Terrain_fog_end);
  vector eye;
  matrix view;
  g3_GetViewPosition(&eye);
  g3_GetViewMatrix(&view);
  const int cells = FindVisibleTerrainCells(&eye, &view);
  if (cells > 0) DrawTerrainCells(cells, 1);
  g3_SetFarClipZ(saved_far);
  Detail_settings.pixel_error = saved_error;
  Detail_settings.terrain_render_distance = saved_distance;
  Terrain_occlusion_checksum = saved_occlusion;
}

void AutomapDrawOverlay() {
  const tc_window& w = g_state ? g_state->windows[0] : TelCom_state.windows[0];
  const int h = TelComFontHeight(BRIEFING_FONT);
  rend_SetTextureType(0);
  rend_SetZBufferState(0);
  // After the map's frame the clip window is the screen again: the strip is in screen pixels, and
  // blended (a clear would hide the map behind the help lines).
  rend_DrawFlatRect(w.left, w.bottom - 3 * h, w.right, w.bottom, 0x000000, 192);
  for (const tc_line& l : AutomapOverlayLines(w.left, w.top, w.right, w.bottom)) {
    grtext_SetFont(game_font_table[l.font]);
    grtext_SetColor(static_cast<int32_t>(l.color));
    grtext_SetAlpha(l.alpha);
    grtext_CenteredPrintf(0, l.y, "%s", l.text.c_str());
  }
  grtext_Render();
  grtext_Flush();
}

// Builds the lines without drawing them. The positions follow from the font heights: with bottom
// at 400 and a height of 14, the help lines stand at 365 and 379, inside the strip that starts at
// 358. x is 0 because the overlay centres each line.
std::vector<tc_line> AutomapOverlayLines(int left, int top, int right, int bottom) {
  (void)left, (void)right;
  std::vector<tc_line> out;
  const int h = TelComFontHeight(BRIEFING_FONT);
  char line[255];
  // Text 698 is a format taking the terrain line's text (502 shown, 501 hidden).
  const char* terrain_format = TelComString(698);
  if (!StringFormatTakes(terrain_format, "s")) terrain_format = "F1: terrain %s";
  std::snprintf(line, sizeof line, terrain_format, TelComString(TelComKeyF1Toggle ? 502 : 501));  // NOLINT: checked
  out.push_back({0, bottom - 3 * h + h / 2, 0xFFFFFF, 250, BRIEFING_FONT, line});
  out.push_back({0, bottom - 2 * h + h / 2, 0xFFFFFF, 250, BRIEFING_FONT, TelComString(699)});
  const int hh = TelComFontHeight(HUD_FONT);
  out.push_back({0, top + hh / 2, 0x00FF00, 250, HUD_FONT, Level_info.name});
  if (TelComMarkerKey != -1) {
    // Text 770 takes the marker's number; the message is the player's own text, never a format.
    const char* format = TelComString(770);
    if (!StringFormatTakes(format, "d")) format = "Marker %d";
    std::snprintf(line, sizeof line, format, TelComMarkerKey + 1);  // NOLINT: checked above
    // The messages of all players share one array, two for each slot: key 1 of slot 3 reads entry
    // 7. The number shown to the player is one higher than the key, so it counts from 1.
    const int message = TelComMarkerKey + (NetworkGame() ? 2 * Player_num : 0);
    std::string text = line;
    if (message >= 0 && message < MAX_MARKER_MESSAGES)
      text += ": " + std::string(Marker_messages[message], strnlen(Marker_messages[message], MARKER_MESSAGE_LEN));
    // The same limit of 254 characters as the line buffer above.
    if (text.size() > 254) text.resize(254);
    out.push_back({0, top + hh + hh / 2, 0x00FF00, 250, HUD_FONT, text});
  }
  return out;
}

// Keeps an array that is already there. If memory runs out the automap still opens, but no rooms
// are drawn.
bool AutomapAllocPoints() {
  if (!g_points) g_points = new (std::nothrow) g3Point[AUTOMAP_MAX_POINTS];
  return g_points != nullptr;
}

void AutomapFreePoints() {
  delete[] g_points;
  g_points = nullptr;
}

// Runs the automap from set-up to clean-up. Points, face classes and ship model must exist before
// the callback is installed, and they are freed only after TelComCloseScreen has removed it, since
// the callback uses them every frame.
bool TelComAutomap(TelComState* s) {
  AutomapAllocPoints();
  g_state = s;
  TelComMarkerKey = -1;
  // Bits 5 and 8 to 19: Enter, F1 to F3, Print Screen and the digits. Tab, the arrows, Space and Q
  // stay off, so the terminal does not act on keys the player may be flying with.
  s->key_mask = 0xFFF20;
  AutomapClassifyFaces();
  g_ship_model = LoadPolyModel("automapship.bof", 0);
  AutomapResetView();
  // A negative room means the viewer is outside, where the map would show little without the
  // terrain.
  if (Viewer_object && Viewer_object->room < 0) TelComKeyF1Toggle = 1;
  TelComStartScreen(0);
  TelComAddWindowFill(0, 0);
  TelComAddWindowFill(0, 1);
  TelComAddTitleText(0, 1, 176, 65, 380, 2, 50);
  TelComEndScreen();
  TelcomRenderSetScreen(0);
  TelComSetFrameCallback(AutomapRenderCallback);
  // The flight controls are needed while the loop runs, as AutomapMoveView reads them; they are
  // suspended again right after it.
  ResumeControls();
  TelComRunScreenLoop(s, TCSM_AUTOMAP, AutomapLeavePressed);
  if (Controller) SuspendControls();
  TelComCloseScreen();
  AutomapFreeFaceClasses();
  if (g_ship_model >= 0) FreePolyModel(g_ship_model);
  g_ship_model = -1;
  // Every key on again except bit 8, F1, whose toggle belongs to this screen.
  s->key_mask = static_cast<int32_t>(0xFFFFFEFFu);
  AutomapFreePoints();
  return true;
}
