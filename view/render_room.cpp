// The room and face passes of the mine renderer: each reached room's visible faces drawn with
// their textures, lightmaps, alpha kinds, slides and the room's light pulse; translucent faces
// and fog boundaries sent to the post-render list; opaque faces sorted by texture and lightmap
// when the renderer is state-limited; and the lighting grid that objects are lit from.
#include <algorithm>
#include <cmath>

#include "files/bitmap.h"
#include "files/texture.h"
#include "common/automap.h"
#include "common/game_detail.h"
#include "common/game_time.h"
#include "platform/gamerand.h"
#include "render/g3.h"
#include "render/rend_draw.h"
#include "render/render_face_list.h"
#include "render/renderer.h"
#include "view/mirrors.h"
#include "view/render_mine_local.h"
#include "render/view_globals.h"
#include "world/lightmap_info.h"

// Draws one mine room at a time and answers what light falls on a point in a room. RenderRoom sets
// the pulse, RenderRoomFaces sends faces to RenderFace at once, through a sort, or to the
// post-render list, and RenderFace both draws a face and notes it for the glow, scorch, specular
// and fog passes that follow. Room_light_pulse and Room_lists are shared by these steps, so the
// pulse has to be computed before a room's faces are drawn, and the lists emptied before the next
// room adds to them.
float Room_light_pulse = 1.0f;
// The specular, scorch and fog lists hold bare face numbers, so they make sense only together with
// the room being drawn; the glow list stores the room beside the face.
room_face_lists Room_lists;

namespace {

constexpr uint16_t FF_NEVER_DRAWN = 0x40;
constexpr uint8_t OVERLAY_LIGHTMAP = 1;
// Weight of the lightmap in the sort key: texture 12 on lightmap 2 gives 3100 * 2 + 12 = 6212, so
// faces sharing a lightmap and texture come out next to each other.
constexpr int SORT_KEY_LIGHTMAP_FACTOR = 3100;

bool is_smooth_specular(uint32_t flags) { return (flags & TXF_SMOOTH_SPECULAR) && (flags & TXF_SPECULAR_MASK); }

// Faces that are listed but not drawn count in num_specular only, so num_specular_drawn never
// exceeds it. A full list drops the face silently.
void add_specular(int facenum, bool drawn) {
  if (Room_lists.num_specular >= MAX_SPECULAR_FACES) return;
  Room_lists.specular[Room_lists.num_specular++] = static_cast<int16_t>(facenum);
  if (drawn) Room_lists.num_specular_drawn++;
}

void add_room_list(int16_t* list, int* count, int facenum) {
  if (*count >= MAX_ROOM_LIST_FACES) {
    NoteTableFull(MT_ROOM_LISTS, "A room's fog or scorch list is full; faces are left out");
    return;
  }
  list[(*count)++] = static_cast<int16_t>(facenum);
}

// The lightmap handle of a lightmapped face, or -1.
int face_lightmap(const face& f) {
  // The order matters: the table is indexed only once the flag, the entry number and the table
  // itself have been checked.
  if (!(f.flags & FF_HAS_LIGHTMAP) || f.lightmap_entry == LIGHTMAP_ENTRY_NONE || !Lightmap_entries) return -1;
  return Lightmap_entries[f.lightmap_entry].lightmap;
}

// Mean view depth of the face's rotated vertices.
float face_depth(int roomnum, const face& f) {
  // Needs the room's points already rotated this frame. Bad vertex indices are skipped, and a face
  // with none left gets depth 0; depths 10, 20, 30 and 40 give 25.
  const room& rp = Room_table[roomnum];
  const g3Point* pts = &Room_rotated_points[Room_first_point[roomnum]];
  float sum = 0;
  int n = 0;
  for (int i = 0; i < f.num_verts; i++) {
    const int v = f.vert_indices[i];
    if (v < 0 || v >= rp.num_verts) continue;
    sum += pts[v].view_pos.z;
    n++;
  }
  return n ? sum / static_cast<float>(n) : 0;
}

// A face with an opening whose face is not drawn: the fog boundary of a fog room.
bool is_open_portal_face(const room& rp, const face& f) {
  // A portal number beyond the room's portals counts as no opening, so such a face is drawn like a
  // wall.
  if (f.portal == FACE_NO_PORTAL || f.portal >= rp.num_portals) return false;
  return !(rp.portals[f.portal].flags & PF_FACE_DRAWN);
}

// Compares textures, not face numbers: every face of the room that shares the mirror face's
// texture is treated as mirror surface.
bool has_mirror_texture(const room& rp, const face& f) {
  return rp.mirror_face >= 0 && rp.mirror_face < rp.num_faces && f.texture == rp.faces[rp.mirror_face].texture;
}

}  // namespace

// Uses up the FF_VISIBLE and FF_FACING_AWAY marks set beforehand. Outside a mirror view they are
// cleared as each face is visited, so they must be set again before the room's next pass; a mirror
// view leaves them on the faces it shows. If the room's points cannot be rotated, nothing is drawn
// and the marks stay.
void RenderRoomFaces(int roomnum) {
  room& rp = Room_table[roomnum];
  if (!EnsureRoomRotated(roomnum)) return;
  if (rp.flags & RF_FOG) SetupRoomFog(roomnum, &Mine_view.eye, &Mine_view.orient, Mine_view.viewer_room);
  int num_sorted = 0;
  for (int f = 0; f < rp.num_faces; f++) {
    face& fp = rp.faces[f];
    const texture* t = FaceTexture(fp.texture);
    const bool shown = (fp.flags & FF_VISIBLE) && !(fp.flags & FF_FACING_AWAY);
    if (!shown) {
      // A smooth specular face that is out of view still enters the specular list, flagged hidden
      // and not counted as drawn.
      if (!In_mirror_view && Detail_settings.specular_mapping && t && is_smooth_specular(t->flags) &&
          (fp.extra >= 0 || (rp.flags & RF_EXTERNAL))) {
        fp.flags |= FF_SPECULAR_HIDDEN;
        add_specular(f, false);
      }
      fp.flags &= static_cast<uint16_t>(~(FF_VISIBLE | FF_FACING_AWAY));
      continue;
    }
    if (!In_mirror_view)
      fp.flags &= static_cast<uint16_t>(~(FF_VISIBLE | FF_FACING_AWAY));
    else if (roomnum == Mirror_room && has_mirror_texture(rp, fp))
      continue;
    // Tested after the marks are cleared, so a face that is never drawn does not keep stale ones.
    if (fp.flags & FF_NEVER_DRAWN) continue;
    bool fog_boundary = false;
    if (is_open_portal_face(rp, fp)) {
      if (!(rp.flags & RF_FOG)) continue;
      fog_boundary = true;
    }
    // A face without a texture is not opaque here and takes the post-render path, as does a fog
    // boundary.
    const bool opaque = !fog_boundary && t && !(t->flags & TXF_ADDITIVE) && t->opacity >= 1;
    // A mirror view draws translucent faces straight away too, so it adds nothing to the
    // post-render list.
    if (In_mirror_view || opaque) {
      if (!State_limited) {
        RenderFace(roomnum, f);
      } else if (num_sorted >= MAX_RENDER_FACES) {
        NoteTableFull(MT_SORT_LIST, "The face sort list is full; faces are left out");
      } else {
        const int lm = face_lightmap(fp);
        Render_face_list[num_sorted++] = {f, fp.texture + (lm >= 0 ? SORT_KEY_LIGHTMAP_FACTOR * lm : 0)};
      }
    } else if (Num_postrenders < MAX_POSTRENDERS) {
      AddPostRender(PRT_ROOM_FACE, f, roomnum, face_depth(roomnum, fp));
    } else {
      NoteTableFull(MT_POSTRENDER, "The post-render list is full; entries are left out");
    }
  }
  if (State_limited) {
    SortRenderFaceList(num_sorted);
    for (int i = num_sorted - 1; i >= 0; i--) RenderFace(roomnum, Render_face_list[i].item);
  }
}

// Additive wins over everything else. Otherwise 1 stands for opacity below 1 and 2 is added for
// transparent pixels, unless the bitmap is in 4444 format: opacity 0.5 with transparent pixels in
// another format gives 3.
int GetFaceAlphaKind(const face* fp, int bitmap) {
  const texture* t = fp ? FaceTexture(fp->texture) : nullptr;
  if (!t) return ALPHA_TYPE_OPAQUE;
  if (t->flags & TXF_ADDITIVE) return 9;
  int kind = t->opacity < 1 ? 1 : 0;
  const bool plain_bitmap = bitmap >= 0 && bitmap < MAX_BITMAPS && GameBitmaps[bitmap].format != BITMAP_FORMAT_4444;
  if ((t->flags & TXF_TRANSPARENT_PIXELS) && plain_bitmap) kind += 2;
  return kind;
}

// Sets the shared pulse for one room, starting from 1 so that nothing carries over from the room
// before.
void ComputeRoomPulse(int roomnum) {
  Room_light_pulse = 1;
  if (!RoomInUse(roomnum)) return;
  const room& rp = Room_table[roomnum];
  const float p = rp.pulse_time * 0.01f;
  const float o = rp.pulse_offset * 0.01f;
  if (p != 0) {
    // A triangle wave from 0 to 1 and back over twice pulse_time, in hundredths of a second. With
    // pulse_time 200 and offset 50, p is 2 and o is 0.5: at time 5, d is 5.5, 1.5 into the 4
    // second cycle, giving 0.75; at time 6 it is 1.25, folded back to 0.75.
    const float d = o + Game_time;
    float c = (d - static_cast<float>(static_cast<int>(d / (2 * p))) * 2 * p) / p;
    if (c > 1) c = 2 - c;
    Room_light_pulse = c;
  }
  const float room_f = static_cast<float>(roomnum);
  // Dark on odd tenths of a second, shifted by the room number so neighbouring numbers alternate:
  // room 4 at 0.35 s gives 7, which is odd, hence dark.
  if ((rp.flags & RF_SWITCH_A) && (static_cast<int>(room_f + Game_time * 10) & 1)) Room_light_pulse = 0;
  if (rp.flags & RF_SWITCH_B) {
    // The flicker comes from the room number and the time in milliseconds, so it is the same for
    // equal times. It also overwrites Game_rand_seed, which changes what later users of that seed
    // get.
    const uint32_t seed = static_cast<uint32_t>(static_cast<int>(room_f + Game_time * 1000)) * 214013u + 2531011u;
    Game_rand_seed = static_cast<int>(seed);
    if (seed & 0x10000u) Room_light_pulse = 0;
  }
}

// Blends the eight grid samples around the point, then applies the pulse. Without a position, a
// room in use or a grid, the answer stays full white. On success Room_light_pulse is left at this
// room's value, so a call made while another room is being drawn changes that room's brightness.
void GetRoomLightingAt(const vector* pos, int roomnum, float* r, float* g, float* b) {
  *r = *g = *b = 1;
  if (!pos || !RoomInUse(roomnum)) return;
  const room& rp = Room_table[roomnum];
  const int size[3] = {rp.volume_width, rp.volume_height, rp.volume_depth};
  if (!rp.volume_lights || size[0] <= 0 || size[1] <= 0 || size[2] <= 0) return;
  const float rel[3] = {pos->x - rp.bbox_min.x, pos->y - rp.bbox_min.y, pos->z - rp.bbox_min.z};
  int cell[3], next[3];
  float frac[3];
  for (int a = 0; a < 3; a++) {
    // Samples lie 10 units apart from the box minimum. With width 6, an offset of 25 gives cell 2,
    // next 3 and fraction 0.5; an offset of 90 is held at cell 5, where next is also 5 and the
    // fraction 0.
    float c = rel[a] / 10.0f;
    if (!(c >= 0)) c = 0;  // NaN too
    c = std::min(c, static_cast<float>(size[a] - 1));
    cell[a] = static_cast<int>(c);
    next[a] = std::min(cell[a] + 1, size[a] - 1);
    frac[a] = c - static_cast<float>(cell[a]);
  }
  float sum[3] = {0, 0, 0};
  for (int corner = 0; corner < 8; corner++) {
    const int x = (corner & 1) ? next[0] : cell[0];
    const int y = (corner & 2) ? next[1] : cell[1];
    const int z = (corner & 4) ? next[2] : cell[2];
    const float w = ((corner & 1) ? frac[0] : 1 - frac[0]) * ((corner & 2) ? frac[1] : 1 - frac[1]) *
                    ((corner & 4) ? frac[2] : 1 - frac[2]);
    // One byte per sample, x running fastest: three bits of red, three of green, two of blue. 0x93
    // unpacks to 4/7, 4/7 and 3/3.
    const uint8_t v = rp.volume_lights[x + size[0] * (y + size[1] * z)];
    sum[0] += w * static_cast<float>(v >> 5) / 7.0f;
    sum[1] += w * static_cast<float>((v >> 2) & 7) / 7.0f;
    sum[2] += w * static_cast<float>(v & 3) / 3.0f;
  }
  ComputeRoomPulse(roomnum);
  *r = sum[0] * Room_light_pulse;
  *g = sum[1] * Room_light_pulse;
  *b = sum[2] * Room_light_pulse;
}

// Draws one face with the current Room_light_pulse, so a caller outside RenderRoom must run
// ComputeRoomPulse for the room first. The points must be rotated already; otherwise, or with a
// bad vertex index, the face is left out.
void RenderFace(int roomnum, int facenum) {
  face* fpp = RoomFace(roomnum, facenum);
  if (!fpp || Room_first_point[roomnum] < 0) return;
  room& rp = Room_table[roomnum];
  face& fp = *fpp;
  fp.flags &= static_cast<uint16_t>(~FF_NEEDS_CLIP);
  if (No_render_windows && fp.portal != FACE_NO_PORTAL) return;
  const texture* t = FaceTexture(fp.texture);
  const bool outside = (rp.flags & RF_EXTERNAL) != 0;
  const bool specular = !In_mirror_view && Detail_settings.specular_mapping && t && (t->flags & TXF_SPECULAR_MASK) &&
                        (fp.extra >= 0 || outside);

  // The slide is the fraction of the current period: period 4 at time 10 gives 0.5. A negative
  // period slides the other way, here -0.5.
  float du = 0, dv = 0;
  if (t && t->scroll_u_period != 0)
    du = (Game_time - static_cast<float>(static_cast<int>(Game_time / t->scroll_u_period)) * t->scroll_u_period) /
         t->scroll_u_period;
  if (t && t->scroll_v_period != 0)
    dv = (Game_time - static_cast<float>(static_cast<int>(Game_time / t->scroll_v_period)) * t->scroll_v_period) /
         t->scroll_v_period;

  g3Point points[256];
  g3Point* list[256];
  const g3Point* rotated = &Room_rotated_points[Room_first_point[roomnum]];
  uint8_t codes_and = 0xFF, codes_or = 0;
  const int n = fp.num_verts;
  for (int i = 0; i < n; i++) {
    // Reflection reverses the winding, so a mirror view takes the vertices backwards; the texture
    // coordinates use the same index to stay with their vertex.
    const int src = In_mirror_view ? n - 1 - i : i;
    const int v = fp.vert_indices[src];
    if (v < 0 || v >= rp.num_verts) return;
    g3Point& p = points[i];
    // Works on a copy, because the rotated points are shared by the room's faces while the texture
    // coordinates belong to this face.
    p = rotated[v];
    p.u = fp.uvls[src].u + du;
    p.v = fp.uvls[src].v + dv;
    p.lightmap_u = fp.uvls[src].lightmap_u;
    p.lightmap_v = fp.uvls[src].lightmap_v;
    p.r = Room_light_pulse;
    p.flags |= PNT_UV | PNT_L | PNT_LMUV;
    list[i] = &p;
    codes_and &= p.codes;
    codes_or |= p.codes;
  }
  // Must come before the next test: with no vertices codes_and is still 0xFF and would pass for a
  // face off screen.
  if (n == 0) return;
  // A bit common to all vertices means the whole face lies outside one view plane.
  if (codes_and) {
    if (specular && is_smooth_specular(t->flags)) {
      fp.flags |= FF_SPECULAR_HIDDEN;
      add_specular(facenum, false);
    }
    return;
  }

  int texnum = fp.texture;
  if ((fp.flags & FF_DESTROYED) && t && (t->flags & TXF_BREAKABLE) && FaceTexture(t->broken_texture))
    texnum = t->broken_texture;
  const int bitmap = FaceTexture(texnum) ? GetCurrentTextureBitmap(texnum, false) : -1;
  rend_SetAlphaType(static_cast<int8_t>(GetFaceAlphaKind(&fp, bitmap)));
  const bool mirror_tex = has_mirror_texture(rp, fp);
  // Mirror surface is drawn solid when mirrors are switched off, or when seen in a mirror that
  // belongs to another room, since no reflection shows through it there.
  if (mirror_tex && (!Detail_settings.mirrored_surfaces || (In_mirror_view && roomnum != Mirror_room)))
    rend_SetAlphaValue(255);
  else
    rend_SetAlphaValue(static_cast<int>((t ? t->opacity : 1.0f) * 255) & 0xFF);

  rend_SetLighting(LS_VERTEX);
  rend_SetColorModel(CM_MONO);
  rend_SetTextureType(2);
  const int lm = face_lightmap(fp);
  if (lm >= 0) {
    rend_SetOverlayMap(lm);
    rend_SetOverlayType(t && (t->flags & TXF_ADDITIVE) ? 0 : OVERLAY_LIGHTMAP);
  } else {
    rend_SetOverlayType(0);
  }
  if ((rp.flags & RF_ALWAYS_CLIP) || (codes_or && Room_light_pulse < 1) ||
      (Detail_settings.fog && (rp.flags & RF_FOG)) || specular)
    fp.flags |= FF_NEEDS_CLIP;

  // A fog boundary has no surface of its own, so the polygon is skipped, but the face goes on to
  // be noted in the fog list below.
  const bool fog_boundary = (rp.flags & RF_FOG) && is_open_portal_face(rp, fp);
  if (!fog_boundary) rend_DrawPolygon3D(bitmap, list, n, MAP_TYPE_BITMAP);

  if (!In_mirror_view) {
    if (Rendering_main_view && fp.portal == FACE_NO_PORTAL && (fp.flags & FF_MAY_GLOW) &&
        (fp.flags & FF_HAS_LIGHTMAP) && t && (t->flags & TXF_EMITS_LIGHT) &&
        Room_lists.num_glows < MAX_GLOW_CANDIDATES && Detail_settings.coronas) {
      Room_lists.glow_rooms[Room_lists.num_glows] = static_cast<int16_t>(roomnum);
      Room_lists.glow_faces[Room_lists.num_glows++] = static_cast<int16_t>(facenum);
    }
    if (specular) add_specular(facenum, !(fp.flags & FF_SPECULAR_HIDDEN));
    if (fp.flags & FF_SCORCHED) {
      // With sorted drawing the scorch marks wait until the room's faces are done, keeping their
      // draw state out of the sorted run; RenderRoom draws them from the list.
      if (State_limited)
        add_room_list(Room_lists.scorch, &Room_lists.num_scorch, facenum);
      else
        DrawScorchMarks(roomnum, facenum);
    }
    if ((rp.flags & RF_FOG) && Detail_settings.fog) add_room_list(Room_lists.fog, &Room_lists.num_fog, facenum);
  }
  // Keeps only the low 8 bits of the frame number, so the value repeats every 256 frames.
  fp.render_frame = static_cast<uint8_t>(Frame_count & 0xFF);
}

void RenderRoom(int roomnum) {
  rend_SetLighting(LS_VERTEX);
  rend_SetColorModel(CM_MONO);
  rend_SetWrapType(WT_WRAP);
  Room_lists.num_glows = 0;
  if (!RoomInUse(roomnum)) return;
  room& rp = Room_table[roomnum];
  // A room drawn is a room seen: the automap shows it from now on.
  if (roomnum < AUTOMAP_ROOMS) Automap_visited[roomnum] = 1;
  // Has to precede the face pass, which copies the pulse into every vertex.
  ComputeRoomPulse(roomnum);
  RenderRoomFaces(roomnum);
  rp.flags &= ~RF_MIRROR_VISIBLE;
  rp.last_render_time = Game_time;

  CollectRoomGlows(roomnum);
  if (Room_lists.num_scorch > 0) {
    if (Detail_settings.scorch_marks) {
      SetScorchMarkDrawState();
      for (int i = 0; i < Room_lists.num_scorch; i++) DrawScorchMarks(roomnum, Room_lists.scorch[i]);
      // Leaves no depth bias and depth writes on for whatever is drawn next.
      rend_SetZBias(0);
      rend_SetZBufferWriteMask(1);
    }
    // Emptied even when scorch marks are switched off, or these face numbers would be taken for
    // faces of the next room.
    Room_lists.num_scorch = 0;
  }
  DrawRoomSpecularAndFogLists(roomnum);
}

// Must get the room whose faces filled the lists; both are emptied after use, and an empty list
// skips its pass.
void DrawRoomSpecularAndFogLists(int roomnum) {
  if (Room_lists.num_specular > 0) {
    RenderSpecularFaces(roomnum);
    Room_lists.num_specular = Room_lists.num_specular_drawn = 0;
  }
  if (Room_lists.num_fog > 0) {
    RenderFogFaces(roomnum);
    Room_lists.num_fog = 0;
  }
}
