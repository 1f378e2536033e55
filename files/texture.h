// The texture table: 3100 named game textures (a still bitmap or an animated vclip, flags, light,
// scrolling, opacity, animation speed, destroyed form, sound, corona and procedural state), found
// by name, loaded at their size class, reduced on page-in in low-memory modes, and turned into the
// bitmap to draw now or the one already in memory. Vclips are in files/vclip.h, procedural state
// in files/procedural.h.
#pragma once

#include <cstdint>

struct texture_procedural;

constexpr int MAX_TEXTURES = 3100;    // slots of the table
constexpr int TEXTURE_NAME_LEN = 36;  // bytes of a texture's name, with its NUL

// ---- texture_flags the texture code sets or acts on (the others pass through untouched) ----

constexpr uint32_t TXF_FORCEFIELD = 0x20;              // a force field (set by the level file); not the texture code's
constexpr uint32_t TXF_ANIMATED = 0x40;                // `image` is a vclip handle
constexpr uint32_t TXF_BREAKABLE = 0x80;               // `broken_texture` replaces it when destroyed
constexpr uint32_t TXF_SIZE_64 = 0x2000;               // size class 64
constexpr uint32_t TXF_TRANSPARENT_PIXELS = 0x4000;    // set by TextureHasTransparency
constexpr uint32_t TXF_SIZE_32 = 0x8000;               // size class 32
constexpr uint32_t TXF_NO_COLLIDE = 0x10000;           // faces with it are never solid for collisions
constexpr uint32_t TXF_BACK_AND_FORTH = 0x40000;       // the animation runs forward, then backward
constexpr uint32_t TXF_EMITS_LIGHT = 0x80000;          // gives off light
constexpr uint32_t TXF_BREAKABLE_GLASS = 0x100000;     // breakable glass; read by collisions and connectivity
constexpr uint32_t TXF_ADDITIVE = 0x200000;            // drawn with additive blending
constexpr uint32_t TXF_BLENDED = 0x400000;             // drawn blended by alpha
constexpr uint32_t TXF_PROCEDURAL = 0x1000000;         // the bitmap is computed by an effect
constexpr uint32_t TXF_WATER = 0x2000000;              // with TXF_PROCEDURAL: water, else fire
constexpr uint32_t TXF_SIZE_256 = 0x10000000;          // size class 256
constexpr uint32_t TXF_SMOOTH_SPECULAR = 0x80000000u;  // specular pass with vertex normals

// Size classes (`texture_size_class`): the square side images are scaled to; any other value
// keeps an image's own size.
constexpr int TEXTURE_CLASS_128 = 1;
constexpr int TEXTURE_CLASS_64 = 2;
constexpr int TEXTURE_CLASS_32 = 3;
constexpr int TEXTURE_CLASS_256 = 4;
// Side in pixels of a size class (1 = 128, 2 = 64, 3 = 32, 4 = 256); 0 for any other class, which
// keeps an image's own size. Images loaded for a class are scaled to it.
int TextureClassSize(int size_class);

struct texture {
  char name[TEXTURE_NAME_LEN];               // compared without regard to case; empty in a free slot
  uint32_t flags;                            // texture_flags
  int32_t image;                             // bitmap handle, or vclip handle with TXF_ANIMATED; -1 none
  int32_t broken_texture;                    // texture shown once a breakable face is destroyed; -1 none
  int32_t misc_value;                        // carried from the texture page
  float shine;                               // 0.6 by default
  float light_red, light_green, light_blue;  // colour of the light it gives off
  float scroll_u_period, scroll_v_period;    // seconds per scroll through the texture; 0 none
  float opacity;                             // 0 .. 1; below 0.99 is see-through
  float cycle_time;                          // seconds for one pass through an animation's frames
  texture_procedural* procedural;            // owned procedural state; null when none
  int32_t ambient_sound;                     // sound handle played by faces with it; -1 none
  float extra_factor;                        // carried from the texture page; 1.0 by default
  int16_t bumpmap;                           // bump-map handle; -1 none
  uint8_t corona_kind;                       // index into the renderer's corona kinds
  uint8_t in_use;                            // 1 while the slot is used
};

// The table, indexed by texture handle, and the number of slots in use. Slot 0 is "SAMPLE
// TEXTURE", showing the error bitmap; lookups that fail elsewhere fall back to it.
extern texture Textures[MAX_TEXTURES];
extern int Texture_count;

// Logs "Initializing texture system.", empties the table (releasing slots still in use), makes
// slot 0, initialises the procedural effects and registers ReleaseAllTextures at exit (once per
// process). Returns 1.
int InitTextures();
// The lowest free slot with its defaults (image, broken_texture, bumpmap and ambient_sound -1,
// shine 0.6, opacity, cycle_time and extra_factor 1.0, in use); -1 (logged) when all are in use.
int AllocateTextureSlot();
// Releases the slot's bump map and procedural state and marks it free; the image stays with its
// owner. Bad handles and free slots do nothing.
void FreeTextureSlot(int t);
// Frees every slot in use (runs at exit).
void ReleaseAllTextures();
// The used texture with that name (ignoring case); -1 when none or for a null name.
int FindTextureByName(const char* name);
// The first used texture whose bitmap, or one of whose vclip frames (paged in on the way), has that
// name (ignoring case); -1 when none.
int FindTextureByBitmapName(const char* name);
// Loads a texture image: names ending in "baf", "ifl" or "abm" (any case) as a vclip (*animated =
// 1), others as a bitmap (*animated = 0) scaled to the size class (deferred: registered, scaled
// never). animated may be null. The handle, or -1 for a name under 4 characters or an image that
// does not load.
int LoadTextureImage(const char* name, int* animated, int size_class, int mipped, int deferred);
// Makes a still texture's bitmap resident and, with reduce in low-memory mode, shrinks it to 64 x
// 64 (32 x 32 for TXF_SIZE_64, in super-low-memory mode or on a dedicated server). Procedural,
// 32 and 256 textures keep their size. Free slots and animated textures do nothing.
void PageInTexture(int t, bool reduce);
// PageInVClip for an animated texture, else PageInTexture(t, true).
void PageInTextureImage(int t);
// The bitmap to draw texture t now: its bitmap; for an animated texture the frame that Game_time
// selects (back and forth with TXF_BACK_AND_FORTH; frame 0 for a cycle time of 0 or less or a
// negative game time); for a procedural texture its work bitmap, evaluated again when due (force
// skips the 10-second limit that applies while Detail_settings.procedurals is off). 0 (the error bitmap)
// for a free or bad slot, a bad vclip or a vclip without frames.
int GetCurrentTextureBitmap(int t, bool force);
// The bitmap texture t shows from what is already in memory, for queries that must not load,
// evaluate or time anything (collisions): as GetCurrentTextureBitmap, but an animation whose frames
// are not paged in gives -1, and a procedural texture gives its work bitmap as last evaluated (its
// image before it has state). Changes nothing; the same handle as the draw lookup otherwise.
int GetResidentTextureBitmap(int t);
// True, and TXF_TRANSPARENT_PIXELS set, when the image (any frame of an animation) has a
// transparent pixel.
bool TextureHasTransparency(int t);
// Computes the bump map of a still texture from its bitmap's brightness (animated textures and
// bad slots are skipped; an existing bump map is replaced).
void BuildTextureBumpmaps(int t);
// Releases the texture's bump map; bumpmap = -1.
void ReleaseTextureBumpmap(int t);
// The next used slot after t, wrapping around; t itself when it is the only one; -1 when the
// table is empty.
int NextUsedTexture(int t);
// The previous used slot before t, wrapping around; as NextUsedTexture otherwise.
int PreviousUsedTexture(int t);
