// Creation of TelCom effects from their descriptions: the settings given over the pool's defaults,
// then what each kind needs loaded (its word-wrapped text, its image with work bitmap, pieces or
// tiles, its movie, its sound).
#include <cmath>
#include <cstring>
#include <new>

#include "platform/log.h"
#include "render/gamefont.h"
#include "render/grtext.h"
#include "sound/movie.h"
#include "sound/sound_files.h"
#include "telcom/effects.h"

namespace {

// Briefings name fonts by number; only the two briefing fonts exist for them.
int FontSlot(int font) { return font == BRIEF_FONT_BIG ? BRIEF_FONT_BIG : BRIEF_FONT_SMALL; }

// The effect's text: a buffer of the text's length plus 10, filled with the text wrapped to the box.
bool WrapText(TelComEffect& e, const char* text) {
  const size_t length = std::strlen(text);
  e.text = new (std::nothrow) char[length + 10];
  if (!e.text) return false;
  e.text[0] = '\0';
  // The wrap reads the effect's width and font, so both must be set before the text is created.
  grtext_WrapTextToWidth(text, e.text, e.width, game_font_table[e.txt.font]);
  return true;
}

// Unlike the typed and fading kinds, a plain text accepts an empty string. When any of the three
// returns false, the effect has already been allocated and stays in its screen's list until it is
// freed.
bool CreateText(TelComEffect& e, const char* text) {
  if (!text) return false;
  e.alpha = 255.0f;
  return WrapText(e, text);
}

bool CreateTypeText(TelComEffect& e, const char* text) {
  if (!text || !*text) return false;
  if (!WrapText(e, text)) return false;
  e.txt.typed = 0.0f;
  return true;
}

bool CreateFadeText(TelComEffect& e, const char* text) {
  if (!text || !*text) return false;
  if (!WrapText(e, text)) return false;
  // Only a pure fade-out starts fully opaque. A fade-in and an in-and-out fade both start at 0.01,
  // just above 0.
  e.alpha = e.mode == TCFT_OUT ? 255.0f : 0.01f;
  return true;
}

// Loads the image of an image effect; 0 when it does not load.
int LoadImage(const char* name) {
  const int handle = bm_AllocLoadFileBitmap(name, 0);
  // Folds every failure value into 0, so callers have a single value to test.
  return handle > 0 ? handle : 0;
}

// The work bitmap the transitions draw into; 0 when it cannot be had.
int AllocWork(int image) {
  // Takes its size from the image, so callers must have a loaded one; they return early when the
  // handle is 0.
  const int handle = bm_AllocBitmap(bm_GetWidth(image), bm_GetHeight(image), 0);
  return handle > 0 ? handle : 0;
}

bool CreateBmpStatic(TelComEffect& e, const char* name) {
  e.bmp.image = LoadImage(name);
  if (!e.bmp.image) {
    LOG_WARNING("Unable to load bmp '%s'", name);
    // A missing image still counts as success: the effect stays in the list with the empty pieces
    // AllocEffect gave it. The other image kinds do the same.
    return true;
  }
  bm_SplitIntoChunks(e.bmp.image, &e.bmp.pieces);
  return true;
}

bool CreateBmpBlur(TelComEffect& e, const char* name) {
  e.bmp.image = LoadImage(name);
  if (!e.bmp.image) {
    LOG_WARNING("Unable to load bmp '%s'", name);
    return true;
  }
  e.bmp.work = AllocWork(e.bmp.image);
  // An image that leaves starts sharp at level 5, one that arrives starts at the coarsest level 0.
  // This reads e.mode, which CreateBitmapEffect must therefore copy first.
  e.bmp.level = (e.mode & TCBM_OUT) ? 5.0f : 0.0f;
  bm_SplitIntoChunks(e.bmp.image, &e.bmp.pieces);
  return true;
}

bool CreateBmpScanline(TelComEffect& e, const char* name) {
  e.bmp.image = LoadImage(name);
  if (!e.bmp.image) {
    LOG_WARNING("Unable to load bmp '%s'", name);
    return true;
  }
  e.bmp.work = AllocWork(e.bmp.image);
  bm_SplitIntoChunks(e.bmp.image, &e.bmp.pieces);
  return true;
}

bool CreateBmpInvert(TelComEffect& e, const char* name) {
  e.bmp.image = LoadImage(name);
  if (!e.bmp.image) {
    LOG_WARNING("Unable to load bmp '%s'", name);
    return true;
  }
  e.bmp.work = AllocWork(e.bmp.image);
  bm_SplitIntoChunks(e.bmp.image, &e.bmp.pieces);
  return true;
}

bool CreateBmpStretch(TelComEffect& e, const char* name) {
  e.bmp.image = LoadImage(name);
  if (!e.bmp.image) {
    LOG_WARNING("Unable to load bmp '%s'", name);
    return true;
  }
  const int w = bm_GetWidth(e.bmp.image), h = bm_GetHeight(e.bmp.image);
  const uint16_t* src = bm_GetPixels(e.bmp.image);
  // Both counts round up so that a partly filled last column or row gets its own tiles. A 640 by
  // 480 image gives 10 across and 8 down, 80 tiles in all.
  const int across = (w + TC_STRETCH_TILE - 1) / TC_STRETCH_TILE, down = (h + TC_STRETCH_TILE - 1) / TC_STRETCH_TILE;
  e.bmp.tiles = new (std::nothrow) int[static_cast<size_t>(across) * down];
  if (!e.bmp.tiles) return false;
  // Set only once the array exists, because FreeEffect walks this many entries when it releases
  // the tiles.
  e.bmp.tile_count = across * down;
  for (int ty = 0; ty < down; ty++) {
    for (int tx = 0; tx < across; tx++) {
      int& tile = e.bmp.tiles[ty * across + tx];
      tile = bm_AllocBitmap(TC_STRETCH_TILE, TC_STRETCH_TILE, 0);
      if (tile <= 0) {
        // One tile that cannot be had does not fail the effect. Its 0 handle is skipped by
        // FreeHandle later.
        tile = 0;
        continue;
      }
      uint16_t* dest = bm_GetPixels(tile);
      for (int r = 0; r < TC_STRETCH_TILE; r++) {
        const int sy = ty * TC_STRETCH_TILE + r;
        for (int c = 0; c < TC_STRETCH_TILE; c++) {
          const int sx = tx * TC_STRETCH_TILE + c;
          // Tile pixels beyond the image's right or bottom edge become 0. With an image 100 pixels
          // wide, the second tile covers columns 64 to 127 and its columns from 36 on are filled
          // this way.
          dest[r * TC_STRETCH_TILE + c] = (src && sx < w && sy < h) ? src[sy * w + sx] : 0;
        }
      }
    }
  }
  return true;
}

bool CreateMovie(TelComEffect& e, const char* name) {
  e.width = TC_MOVIE_SIZE;
  e.height = TC_MOVIE_SIZE;
  const size_t length = std::strlen(name);
  // The effect needs its own copy, since name points into a local of CreateMovieEffect that is
  // gone once that returns. FreeEffect deletes it.
  e.movie.filename = new (std::nothrow) char[length + 1];
  if (!e.movie.filename) return false;
  std::memcpy(e.movie.filename, name, length + 1);
  // The movie is opened at creation, even when the effect has a start delay. If it does not start,
  // the caller gets false while the effect stays allocated with a null sequence.
  e.movie.sequence = StartMovieSequence(name, false);
  return e.movie.sequence != nullptr;
}

bool CreateSound(TelComEffect& e, const char* name) {
  e.sound.index = FindSoundName(name);
  // Index -1 stays in the effect as the mark for a sound that was not found; creation still
  // succeeds.
  if (e.sound.index == -1) LOG_WARNING("Unable to find sound '%s'", name);
  return true;
}

// A name field of a description, terminated within its field whatever the caller left in it.
struct field_name {
  // One character longer than the field, so a name that fills all 32 characters without a
  // terminator is kept whole and still ends properly.
  char text[TC_NAME_LEN + 1];
  // Taking the array by reference fixes its length at compile time: a field of another size does
  // not compile, so the copy cannot read past its end.
  explicit field_name(const char (&field)[TC_NAME_LEN]) {
    std::memcpy(text, field, TC_NAME_LEN);
    text[TC_NAME_LEN] = '\0';
  }
};

}  // namespace

bool CreateTextEffect(const TCTEXTDESC* desc, const char* text, int window, int screen, int32_t id) {
  if (!desc) return false;
  uint8_t kind;
  // The kind is settled before anything is allocated, so a refused one, such as 1 for scrolling,
  // leaves the pool untouched.
  switch (desc->kind) {
    case 0: kind = TC_TEXT; break;
    case 2: kind = TC_TEXT_FADE; break;
    case 3: kind = TC_TEXT_TYPE; break;
    default: return false;
  }
  // Checked as int before the casts to uint8_t below, because a screen of 256 would otherwise wrap
  // to 0 and pass AllocEffect's own check.
  if (window < 0 || window > 1 || screen < 0 || screen >= TC_MAX_SCREENS) return false;
  // A text with TCTF_TABSTOP takes the focus during this call if its screen has none yet.
  const int n = AllocEffect(kind, static_cast<uint8_t>(window), static_cast<uint8_t>(screen), id,
                            (desc->flags & TCTF_TABSTOP) ? 1 : 0);
  if (n == -1) return false;
  TelComEffect& e = TCEffects[n];
  if (desc->flags & TCTF_FONT) e.txt.font = FontSlot(desc->font);
  if (desc->flags & TCTF_COLOR) e.color = desc->color;
  e.speed = (desc->flags & TCTF_SPEED) ? desc->speed : 1.0f;
  if (desc->flags & TCTF_BOX) {
    e.x = desc->left;
    e.y = desc->top;
    // The description holds edges, the effect a corner and a size: left 20 and right 320 give x 20
    // and width 300.
    e.width = desc->right - desc->left;
    e.height = desc->bottom - desc->top;
  }
  if (desc->flags & TCTF_SCROLL) e.txt.scrollable = 1;
  e.start_delay = (desc->flags & TCTF_STARTTIME) ? desc->start_time : 0.0f;
  e.mode = desc->mode;
  // Must come last: wrapping needs the font and width set above, and a fading text picks its
  // starting alpha from the mode.
  switch (kind) {
    case TC_TEXT: return CreateText(e, text);
    case TC_TEXT_TYPE: return CreateTypeText(e, text);
    default: return CreateFadeText(e, text);
  }
}

bool CreateBitmapEffect(const TCBMPDESC* desc, int screen) {
  if (!desc) return false;
  // Indexed by desc->kind, so the order must follow the numbering documented in TCBMPDESC. The
  // range check on the next line has to precede the look-up.
  static const uint8_t kKinds[5] = {TC_BMP_STATIC, TC_BMP_BLUR, TC_BMP_SCANLINE, TC_BMP_INVERT, TC_BMP_STRETCH};
  if (desc->kind < 0 || desc->kind > 4 || screen < 0 || screen >= TC_MAX_SCREENS) return false;
  // Images share EFFECT_NO_ID, so FindEffectById cannot tell one from another, and they never take
  // the focus.
  const int n = AllocEffect(kKinds[desc->kind], 0, static_cast<uint8_t>(screen), EFFECT_NO_ID, 0);
  if (n == -1) return false;
  TelComEffect& e = TCEffects[n];
  if (desc->flags & TCBD_POSITION) {
    e.x = desc->x;
    e.y = desc->y;
  }
  e.start_delay = (desc->flags & TCBD_STARTTIME) ? desc->start_time : 0.0f;
  e.speed = (desc->flags & TCBD_SPEED) ? desc->speed : 1.0f;
  e.mode = desc->mode;
  const field_name name(desc->image);
  switch (e.kind) {
    case TC_BMP_STATIC: return CreateBmpStatic(e, name.text);
    case TC_BMP_BLUR: return CreateBmpBlur(e, name.text);
    case TC_BMP_SCANLINE: return CreateBmpScanline(e, name.text);
    case TC_BMP_INVERT: return CreateBmpInvert(e, name.text);
    default: return CreateBmpStretch(e, name.text);
  }
}

bool CreateMovieEffect(const TCMOVIEDESC* desc) {
  if (!desc || desc->disabled) return false;
  // Movies and sounds have no screen parameter. They go to the screen being built, so
  // TelComBuildScreen must be set before the call.
  if (TelComBuildScreen < 0 || TelComBuildScreen >= TC_MAX_SCREENS) return false;
  const int n = AllocEffect(TC_MOVIE, 0, static_cast<uint8_t>(TelComBuildScreen), EFFECT_NO_ID, 0);
  if (n == -1) return false;
  TelComEffect& e = TCEffects[n];
  // A frame rate the decoder loop could not keep to (or that would stop the clock) plays at the
  // usual rate.
  const bool fps_given = desc->flags & TCMD_FPS;
  // A rate of 0 or 200 fails the test and the movie plays at 20. A NaN fails both comparisons and
  // ends the same way.
  const bool fps_ok = desc->fps >= TC_MOVIE_FPS_MIN && desc->fps <= TC_MOVIE_FPS_MAX;
  e.movie.fps = fps_given && fps_ok ? desc->fps : TC_MOVIE_FPS;
  e.start_delay = (desc->flags & TCMD_STARTTIME) ? desc->start_time : 0.0f;
  if (desc->flags & TCMD_POSITION) {
    e.x = desc->x;
    e.y = desc->y;
  }
  const field_name name(desc->filename);
  return CreateMovie(e, name.text);
}

bool CreateSoundEffect(const TCSNDDESC* desc) {
  if (!desc || desc->disabled) return false;
  if (TelComBuildScreen < 0 || TelComBuildScreen >= TC_MAX_SCREENS) return false;
  const int n = AllocEffect(TC_SOUND, 0, static_cast<uint8_t>(TelComBuildScreen), EFFECT_NO_ID, 0);
  if (n == -1) return false;
  TelComEffect& e = TCEffects[n];
  e.start_delay = (desc->flags & TCSD_STARTTIME) ? desc->start_time : 0.0f;
  const field_name name(desc->sound);
  return CreateSound(e, name.text);
}

bool CreateRectangleEffect(const TCFILLRECTDESC* desc, int window, int screen) {
  if (!desc || desc->disabled) return false;
  if (window < 0 || window > 1 || screen < 0 || screen >= TC_MAX_SCREENS) return false;
  const int n = AllocEffect(TC_RECTANGLE, static_cast<uint8_t>(window), static_cast<uint8_t>(screen), EFFECT_NO_ID, 0);
  if (n == -1) return false;
  TelComEffect& e = TCEffects[n];
  // Without a given colour the rectangle is blue, not the green AllocEffect puts into every new
  // effect.
  e.color = (desc->flags & TCFD_COLOR) ? desc->color : 0x0000FF;
  e.start_delay = (desc->flags & TCFD_STARTTIME) ? desc->start_time : 0.0f;
  // The size is taken from the window once, at creation. Position 0, 0 is the window's own corner,
  // as effect coordinates are relative to the window.
  const tc_window& w = TelCom_state.windows[window];
  e.x = e.y = 0;
  e.width = w.right - w.left;
  e.height = w.bottom - w.top;
  return true;
}

bool CreatePolyEffect() { return false; }

int CreateButtonEffect(TCBUTTONDESC* desc, int screen, int32_t id) {
  if (!desc || screen < 0 || screen >= TC_MAX_SCREENS) return -1;
  // The button is linked before its images load, so a failed image does not undo the allocation;
  // the caller still gets a valid index.
  const int n = AllocEffect(TC_BUTTON, 0, static_cast<uint8_t>(screen), id, desc->tab_stop ? 1 : 0);
  if (n == -1) return -1;
  TelComEffect& e = TCEffects[n];

  const field_name normal(desc->filename);
  const int image = bm_AllocLoadFileBitmap(normal.text, 0);
  if (image > 0) {
    e.button.images[0] = image;
    // The normal image alone decides the button's size. It is written back for the caller and
    // copied into the effect below, where FindButtonAt uses it as the clickable box.
    desc->width = bm_GetWidth(image);
    desc->height = bm_GetHeight(image);
    bm_SplitIntoChunks(image, &e.button.pieces[0]);
  } else {
    e.button.images[0] = 0;
    desc->width = desc->height = 0;
    LOG_WARNING("Unable to load bmp '%s'", normal.text);
  }
  // The focused image, then the flash pair when asked for; a flash image that fails stays absent (-1),
  // which keeps the button from ever being drawn lit.
  const char(*const others[3])[TC_NAME_LEN] = {&desc->filename_focus, &desc->flash_filename,
                                               &desc->flash_filename_focus};
  e.button.images[2] = e.button.images[3] = -1;
  for (int i = 1; i < 4; i++) {
    // Without flasher set to 1 the flash pair keeps the -1 set above, and RenderButton reads that
    // in images[2] as a button that cannot be lit.
    if (i >= 2 && desc->flasher != 1) break;
    const field_name name(*others[i - 1]);
    const int handle = bm_AllocLoadFileBitmap(name.text, 0);
    if (handle <= 0) {
      // The failure value differs on purpose: -1 means no flash image to RenderButton, while a
      // missing focused image is 0 and simply has no pieces to draw.
      e.button.images[i] = i == 1 ? 0 : -1;
      LOG_WARNING("Unable to load bmp '%s'", name.text);
      continue;
    }
    e.button.images[i] = handle;
    bm_SplitIntoChunks(handle, &e.button.pieces[i]);
  }

  // A pointer given with any other button type is dropped; RenderButton accepts a null one.
  e.button.internal = desc->button_type == TCB_CALLBACK ? desc->internal : nullptr;
  e.button.sibling_id = desc->sibling_id;
  e.button.parent_id = desc->parent_id;
  e.button.button_type = desc->button_type;
  e.button.click_type = desc->click_type;
  // The description's default of -1 means no delay, since RenderButton counts down only positive
  // values.
  e.button.flash_delay = desc->flash_time;
  e.width = desc->width;
  e.height = desc->height;
  e.x = desc->x;
  e.y = desc->y;
  // For a button, mode holds the TCBF_ flags, which RenderButton tests for flash, glow and mouse
  // focus.
  e.mode = static_cast<int32_t>(desc->flags);
  e.button.jump_page = desc->jump_page;
  return n;
}
