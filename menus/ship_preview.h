// The two pictures of the ship configuration dialog: the chosen ship turning with the chosen logo
// on it (UI3DWindow) and the logo alone in a framed square, still or animated at 10 frames a
// second (UIBmpWindow). The dialog owns the state they draw and sets it between frames.
#pragma once

#include "platform/vecmat.h"
#include "render/polymodel_draw.h"
#include "ui/ui_gadgets.h"

// The turning preview's state and the logo the dialog has loaded.
struct ship_preview {
  matrix orient;       // turns about the heading axis at about 30 degrees a second
  float eye_distance;  // the model's radius over the render zoom, plus 5
  float last_time;     // seconds of the previous preview frame
  bool logo_changed;   // the dialog changed the logo: the draw effect is rebuilt
  int logo_animated;   // non-zero when logo_handle is a vclip
  int logo_texture;    // texture slot of player 0's logo
  int logo_handle;     // bitmap or vclip of the logo; -1 none loaded, 0 the last load failed
};

// Polygon model of the ship shown; -1 none (the preview draws nothing then).
extern int Preview_ship_model;
extern ship_preview Ship_preview;
// The effect that puts the logo texture on the model.
extern model_effect Preview_effect;

// The turning ship. Needs a running renderer; its UIStatic part is drawn over the model.
class UI3DWindow : public UIStatic {
 public:
  UI3DWindow() = default;
  ~UI3DWindow() override = default;
  void OnDraw() override;
};

// The logo picture: a 31 x 31 quad inset 5 pixels, then the UIStatic part and a green frame.
class UIBmpWindow : public UIStatic {
 public:
  UIBmpWindow();
  ~UIBmpWindow() override = default;
  void OnDraw() override;
  // The 1-pixel frame around the gadget (depth testing off while it is drawn).
  void DrawFrame();
  // Shows the bitmap (animated: the vclip) from now on; -1 shows nothing.
  void SetBitmap(bool animated, int handle);
  int GetBitmap() const { return bitmap_; }
  bool IsAnimated() const { return animated_; }

 private:
  bool animated_ = false;
  int bitmap_ = -1;
  float start_time_ = 0;
};

// The dialog's logo picture; null while no dialog runs.
extern UIBmpWindow* Logo_preview_window;

// Resets Ship_preview: half a turn of heading, now as the last time, player 0's logo texture, no
// logo loaded.
void InitShipPreview();
// Shows the logo in Logo_preview_window (nothing when there is none) from now on.
void SetLogoPreviewBitmap(bool animated, int handle);
