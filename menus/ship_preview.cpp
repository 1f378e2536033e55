// The ship preview and the logo picture. Both read the clock on every draw: the ship turns by the
// time elapsed, so its speed does not depend on the frame rate.
#include "menus/ship_preview.h"

#include <cmath>

#include "files/vclip.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "player/player.h"
#include "render/g3.h"
#include "render/polymodel.h"
#include "render/renderer.h"
#include "sound/audio_stream.h"
#include "render/rend_draw.h"
#include "ui/ui_system.h"

int Preview_ship_model = -1;
ship_preview Ship_preview = {};
model_effect Preview_effect = {};
UIBmpWindow* Logo_preview_window = nullptr;

namespace {

constexpr float PREVIEW_ZOOM = 0.726f;
// Angle units a second: 182 units make a degree.
constexpr float PREVIEW_TURN_RATE = 182.0f * 30.0f;
constexpr uint32_t LOGO_FRAME_COLOR = 0x28FF28;
constexpr float LOGO_FRAME_SECONDS = 0.1f;

// The image on the square (5, 5)-(36, 36) of the gadget, at depth 1 with full light.
void DrawLogoQuad(int bitmap) {
  g3Point pts[4]{};
  g3Point* list[4];
  const float xs[4] = {5, 36, 36, 5}, ys[4] = {5, 5, 36, 36};
  const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; i++) {
    pts[i].sx = xs[i];
    pts[i].sy = ys[i];
    pts[i].view_pos.z = 1;
    pts[i].u = us[i];
    pts[i].v = vs[i];
    pts[i].flags = PNT_PROJECTED | PNT_UV | PNT_L;
    pts[i].r = pts[i].g = pts[i].b = pts[i].a = 1.0f;
    list[i] = &pts[i];
  }
  rend_DrawPolygon2D(bitmap, list);
}

}  // namespace

void InitShipPreview() {
  vm_MatrixFromAngles(&Ship_preview.orient, 0, 0x7FFF, 0);
  Ship_preview.last_time = timer_GetSeconds();
  Ship_preview.logo_texture = Players[0].custom_texture;
  Ship_preview.logo_handle = -1;
}

void SetLogoPreviewBitmap(bool animated, int handle) {
  if (Logo_preview_window) Logo_preview_window->SetBitmap(animated, handle);
}

void UI3DWindow::OnDraw() {
  // A taunt being listened to keeps streaming while the dialog is open.
  AudioStream::Frame();
  vector eye = {0, 0, -Ship_preview.eye_distance};
  matrix identity;
  vm_SetIdentity(&identity);
  g3_StartFrame(&eye, &identity, PREVIEW_ZOOM);
  rend_SetFlatColor(0);
  if (Preview_ship_model == -1) {
    LOG_WARNING("Shipmodel is -1");
    return;
  }
  int model = Preview_ship_model;
  float size = 0;
  PageInPolymodel(model, 4, &size);
  if (Poly_models[model].flags & PMF_NOT_RESIDENT) PageInPolymodel(model, -1, nullptr);
  float times[MAX_SUBOBJECTS] = {};
  ComputeModelSubmodelTimes(0, times, &Poly_models[model]);
  vector pos = {};
  ComputePolyModelSize(model, &size, &pos, false);

  float now = timer_GetSeconds();
  matrix turn, turned;
  auto units = static_cast<int>((now - Ship_preview.last_time) * PREVIEW_TURN_RATE);
  vm_MatrixFromAngles(&turn, 0, static_cast<angle>(units), 0);
  vm_MultiplyMatrices(&turned, &turn, &Ship_preview.orient);
  Ship_preview.orient = turned;
  vm_Reorthogonalize(&Ship_preview.orient);

  vector light = {0, -1, -1};
  vm_Normalize(&light);
  rend_SetZBufferState(1);
  rend_SetAlphaType(ALPHA_TYPE_CONSTANT);
  rend_SetAlphaValue(255);
  bool use_effect = Ship_preview.logo_handle > 0;
  if (use_effect) {
    if (Ship_preview.logo_changed) {
      Preview_effect = {};
      Preview_effect.flags = MEF_CUSTOM_TEXTURE;
      Preview_effect.custom_texture = Ship_preview.logo_texture;
      Ship_preview.logo_changed = false;
    }
    SetPolymodelEffect(&Preview_effect);
  }
  DrawPolygonModelGouraud(&pos, &Ship_preview.orient, model, times, 0, &light, 0.8f, 0.8f, 0.8f, -1, use_effect, 0);
  UIStatic::OnDraw();
  Ship_preview.last_time = now;
}

UIBmpWindow::UIBmpWindow() : start_time_(timer_GetSeconds()) {}

void UIBmpWindow::SetBitmap(bool animated, int handle) {
  animated_ = animated;
  bitmap_ = handle;
  start_time_ = timer_GetSeconds();
}

void UIBmpWindow::OnDraw() {
  int image = bitmap_;
  if (image != -1 && animated_) {
    // 10 frames a second whatever frame time the clip holds. A clip whose frames are not loaded
    // has none to show.
    image = -1;
    if (bitmap_ >= 0 && bitmap_ < MAX_VCLIPS && VClips[bitmap_].ref_count && VClips[bitmap_].frame_count > 0 &&
        VClips[bitmap_].frames) {
      auto elapsed = static_cast<long>(std::floor((timer_GetSeconds() - start_time_) / LOGO_FRAME_SECONDS));
      long frame = elapsed % VClips[bitmap_].frame_count;
      if (frame < 0) frame += VClips[bitmap_].frame_count;
      image = VClips[bitmap_].frames[frame];
    }
  }
  if (image != -1) {
    rend_SetAlphaType(ALPHA_TYPE_CONSTANT);
    rend_SetAlphaValue(255);
    rend_SetTextureType(TEXTURED_ON);
    rend_SetLighting(LS_NONE);
    rend_SetZBufferState(0);
    DrawLogoQuad(image);
  }
  UIStatic::OnDraw();
  DrawFrame();
}

void UIBmpWindow::DrawFrame() {
  rend_SetZBufferState(0);
  // The picture's quad left texturing and white light on; the lines take the flat colour.
  rend_SetTextureType(TEXTURED_OFF);
  rend_SetLighting(LS_FLAT);
  int w = W(), h = H();
  ui_DrawLine(LOGO_FRAME_COLOR, 0, 0, w - 1, 0);
  ui_DrawLine(LOGO_FRAME_COLOR, 0, h - 1, w - 1, h - 1);
  ui_DrawLine(LOGO_FRAME_COLOR, 0, 0, 0, h - 1);
  ui_DrawLine(LOGO_FRAME_COLOR, w - 1, 0, w - 1, h - 1);
  rend_SetZBufferState(1);
}
