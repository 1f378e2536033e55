// The renderer's public face: the rend_ operations of the OpenGL back end through which the game
// starts and stops the renderer, sets the drawing state, ends frames and reads the screen back.
// There is no renderer object; everything here acts on one global back end. Main thread only.
#pragma once

#include <cstdint>

struct screen_image;

// What the game asks of the renderer, handed over whole.
struct renderer_preferred_state {
  uint8_t mipping = 0;    // mipmapping wanted; stored and copied only
  uint8_t filtering = 1;  // bilinear filtering allowed
  float gamma = 1.5f;     // gamma of the window's ramp
  uint8_t bit_depth = 0;  // a change re-initialises the mode
  int32_t width = 0;      // frame-buffer size wanted
  int32_t height = 0;
  int32_t vsync_on = 0;  // stored and copied only
};

// Lighting types (render_state.lighting, rend_SetLighting).
constexpr int LS_NONE = 0;          // no light: white under a texture, else the flat colour
constexpr int LS_VERTEX = 1;        // each point's light value or colour
constexpr int LS_VERTEX_ALIAS = 2;  // also asks for vertex light; stored as LS_VERTEX
constexpr int LS_FLAT = 3;          // the flat colour

// Colour models (render_state.color_model, rend_SetColorModel).
constexpr int CM_MONO = 0;  // the point's light value for red, green and blue
constexpr int CM_RGB = 1;   // the point's red, green and blue

// Alpha types (render_state.alpha_type) that the renderer sets itself; rend_SetAlphaType's table
// gives every other value its blending.
constexpr int8_t ALPHA_TYPE_OPAQUE = 0;          // blending off; the alpha value becomes 255
constexpr int8_t ALPHA_TYPE_OPAQUE_BLENDED = 2;  // blending on with the source replacing; alpha value 255
constexpr int8_t ALPHA_TYPE_CONSTANT = 3;        // source alpha blending by the alpha value
// An alpha type with this bit multiplies each vertex's own alpha into what it sends.
constexpr int8_t ALPHA_TYPE_VERTEX_BIT = 4;

// Values of render_state.textured: whether texture type switched unit 0 on.
constexpr uint8_t TEXTURED_OFF = 0;
constexpr uint8_t TEXTURED_ON = 2;
constexpr uint8_t TEXTURED_UNKNOWN = 0xff;  // after the defaults, until the texture type first changes

// The current drawing state. Colours are 0x00RRGGBB; the clip window is in frame-buffer pixels
// with the origin at the top left.
struct render_state {
  int8_t initted;        // 1 while the back end runs
  uint8_t filtering;     // 1 when bilinear filtering may be used
  uint8_t zbuffer;       // 1 when the depth test is on
  int32_t texture_type;  // 0 untextured, 1-4 textured through unit 0
  int32_t color_model;   // CM_MONO or CM_RGB
  int32_t lighting;      // LS_NONE, LS_VERTEX or LS_FLAT
  int8_t alpha_type;     // selects blending for everything drawn next (ALPHA_TYPE_)
  int32_t wrap_type;     // WT_ of render/rend_draw.h: repeat, clamp both axes, clamp u only
  int32_t alpha_value;   // constant alpha 0-255
  int32_t flat_color;    // colour of lines, fills and flat polygons
  uint8_t textured;      // TEXTURED_ON while unit 0 is on, TEXTURED_OFF while off
  int32_t clip_x1, clip_x2, clip_y1, clip_y2;
  int32_t screen_width, screen_height;
};

// The back end's drawing state. Read it; change it only through the setters.
extern render_state OpenGL_state;

// --- Start, stop and frames -------------------------------------------------------------------

// Starts the renderer with the preferred state (null keeps the stored one): window, context, frame
// buffer, shaders and default state. 1 on success, 0 on failure (rend_GetErrorMessage says why).
int rend_Init(const renderer_preferred_state* pref);
// Stops the renderer and destroys the window; harmless when it is not running. Also runs at exit.
void rend_Close();
// Stores the renderer type number (the "PreferredRenderer" setting).
void rend_SetRendererType(int type);
// Closes the renderer and destroys the window.
void rend_CloseOpenGLWindow();
// Stores the gamma for the next set-up; the window's ramp changes only when a mode is set up.
void rend_SetGammaValue(float gamma);
// Ends the frame: moves the frame's counts into the statistics, scales the off-screen frame (or
// the part of it rend_SetPresentArea chose) into the window with black bars, swaps, and binds the
// off-screen frame buffer again.
void rend_Flip();
// The part of the frame buffer (x, y from its top left) that the flips show from now on, scaled by
// its own aspect to fill the window's width or height, centred between black bars. A full-screen
// movie shows its picture so: the frame buffer keeps the menus' 4:3, which at a wide window would
// add bars of its own around the movie's. An empty area (as at start) shows the whole frame buffer;
// the area is cut to the frame buffer at each flip, and one wholly outside it shows the whole.
void rend_SetPresentArea(int x, int y, int width, int height);
// A new image (as rend_CaptureScreen's) of what a flip shows in a window whose drawable is
// width x height pixels: the frame buffer, or its present area, scaled in between the black bars.
// 0 or less for either size takes the game window's drawable. Null when the renderer is not
// running or the image cannot be made.
screen_image* rend_CapturePresented(int width, int height);
// The size of the game's window in its own units (the desktop's size when full screen), false
// (nothing written) while there is no window.
bool rend_GetWindowSize(int* width, int* height);
// A new image of the whole frame buffer (rows bottom first, flip on write set); the caller owns
// it. Null when the renderer is not running.
screen_image* rend_CaptureScreen();
// The pixel at (x, y), y counted down from the top: red in the lowest byte, then green, blue and
// alpha. 0 outside the frame buffer or when the renderer is not running.
uint32_t rend_GetPixel(int x, int y);
// Writes the frame buffer into a bitmap's pixels as 1-5-5-5 (bit 15 clear), top row first. Only
// the overlap of the two sizes is written; a free or unpageable bitmap is left alone.
void rend_CopyScreenToBitmap(int handle);
// The renderer's last error text (256 bytes with its NUL).
const char* rend_GetErrorMessage();
// Copies text (cut to 255 characters) into the error text.
void rend_SetErrorMessage(const char* text);

// --- Render state setters (each compares with the stored value where noted) -----------------

// Blending for everything drawn next (a signed byte); sends nothing when unchanged.
void rend_SetAlphaType(int8_t type);
// The factor of the current alpha type: alpha value / 255, 1 or 0 (see the alpha-type table).
float rend_GetAlphaMultiplier();
// LS_NONE, LS_VERTEX and LS_VERTEX_ALIAS (stored as LS_VERTEX), LS_FLAT; other values store nothing.
void rend_SetLighting(int type);
// CM_MONO or CM_RGB; other values are ignored.
void rend_SetColorModel(int model);
// 0 switches texture unit 0 off, 1-4 on; any value is stored. Sends nothing when unchanged.
void rend_SetTextureType(int type);
// The colour (0x00RRGGBB) of lines, fills and flat polygons.
void rend_SetFlatColor(uint32_t color);
// Depth test on (less-or-equal) or off; sends nothing when unchanged.
void rend_SetZBufferState(int8_t state);
// Depth writes on or off; always sent.
void rend_SetZBufferWriteMask(int8_t state);
// Depth-only drawing at the near plane, for a drawing made again in colour later in the frame
// (the cockpit over the world it hides). While on, nothing is written in colour, the depth test is
// on, and each pixel that the drawing would cover whole (alpha 1 under an alpha type that hides
// what is beneath) gets the nearest depth, so that what the frame draws there before the drawing
// itself fails the depth test. Only where the per-state shader variants are in use (a software
// rasteriser, where a hidden pixel costs its shading): elsewhere, and if the mask's program cannot
// be built, on returns false and nothing changes. Off puts back colour writes, the full depth range
// and the last depth write asked for; the depth test stays on.
bool rend_SetNearDepthMask(bool on);
// Fog uniforms of the shader pipeline; always sent.
void rend_SetFogEnabled(bool on);
void rend_SetFogRange(float start, float end);
void rend_SetFogColor(uint32_t color);
// Stores the clip window; bit 0 of flags clears the depth buffer first.
void rend_SetClipWindow(int x1, int y1, int x2, int y2, int flags);
// Clears colour (alpha 0) and depth.
void rend_ClearScreen(uint32_t color);
// Clears depth.
void rend_ClearZBuffer();
// Clears a rectangle, given relative to the clip window's corner, to a colour (and depth).
void rend_FillRect(uint32_t color, int x1, int y1, int x2, int y2);
// 0 switches polygon offset off; any other value switches it on with factor and units -1.
void rend_SetPolygonOffset(float value);
// Does nothing; holds its place in the game-module function table.
void rend_EmptyEntry1();

// --- Texture cache ------------------------------------------------------------------------------

// Forgets every texture name and flags every bitmap and lightmap for a fresh upload; the old
// textures stay allocated until the renderer closes.
void rend_ResetCache();
// Sets the frame-chunk state byte shared with the movie code (FRAME_CHUNK_ of common/movie_globals.h).
void rend_SetFullScreenBitmapState(uint8_t state);
