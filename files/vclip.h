// Animated bitmaps (vclips): named, reference-counted lists of up to 50 frame bitmaps in one table
// of 200 slots, loaded from ".baf" animation files or ".ifl" frame lists, paged in on first use and
// saved as ".baf". Animated textures (files/texture.h), effects, weapons and ship logos use them.
#pragma once

#include <cstdint>

constexpr int MAX_VCLIPS = 200;            // slots of the table
constexpr int VCLIP_MAX_FRAMES = 50;       // entries of a vclip's frame array
constexpr int VCLIP_NAME_LEN = 36;         // bytes of a vclip's name, with its NUL
constexpr float VCLIP_FRAME_TIME = 0.07f;  // frame time of every new or paged-in vclip
constexpr uint8_t BAF_MARKER = 127;        // first byte of the current ".baf" layout
constexpr uint8_t BAF_VERSION = 1;         // version byte the writer stores

// vclip flags.
constexpr uint32_t VCF_NOT_PAGED_IN = 0x1;  // the frames are not loaded yet
constexpr uint32_t VCF_MIPPED = 0x2;        // frames get mip levels

struct vclip {
  char name[VCLIP_NAME_LEN];  // compared without regard to case; "<base name>.baf" for files
  int16_t frame_count;        // frames in `frames`
  int16_t* frames;            // VCLIP_MAX_FRAMES bitmap handles, allocated with the slot
  float frame_time;           // seconds per frame
  uint32_t flags;             // VCF_ bits
  uint8_t size_class;         // texture size class the frames are scaled to (files/texture.h)
  uint16_t ref_count;         // users; 0 marks a free slot
};

// The table, indexed by vclip handle, and the number of slots in use.
extern vclip VClips[MAX_VCLIPS];
extern int VClip_count;

// Marks every slot free (frames of slots still in use are released first) and registers
// FreeAllVClips at exit (once per process). Run once at start-up.
void ResetVClipTable();
// The first free slot: cleared, a fresh frame array, frame time 0.07, VCF_NOT_PAGED_IN, one
// reference. -1 when all 200 are in use or the frame array cannot be allocated.
int TakeVClipSlot();
// Drops one reference; at zero frees the frames (when paged in) and the frame array. A handle out
// of range or a free slot does nothing.
void ReleaseVClip(int v);
// Releases every slot in use completely (runs at exit).
void FreeAllVClips();
// Handle of the vclip in use with that name (ignoring case); -1 when none or for a null name.
int FindVClipByName(const char* name);
// Writes the path's base name (cut to 30 characters) followed by ".baf" into out
// (VCLIP_NAME_LEN bytes).
void VClipNameFromPath(const char* path, char* out);
// The vclip of an animation file or (by its ".ifl" ending, any case) a frame list, shared by name:
// an existing one gains a reference. A new one is paged in at once unless deferred is 1. -1 when
// the table is full, the file cannot be read or it yields no frame.
int LoadVClipByName(const char* path, int size_class, int mipped, int deferred);
// A vclip built from a frame list, shared by name. -1 when the list cannot be opened, names no
// frame, a frame does not load ("Error loading frame %d of ILS file %s!" logged), or the table is
// full. A read failure of the list raises cfile_error* (nothing is left allocated).
int AllocLoadIFLVClip(const char* path, int size_class, int mipped);
// Loads the frames from the animation file named by the vclip's name when VCF_NOT_PAGED_IN is set.
// A file that cannot be opened leaves the vclip not paged in (logged); a frame that cannot be read
// ends the reading, keeping the frames before it. Bad handles do nothing.
void PageInVClip(int v);
// Writes the vclip as a ".baf" file in the current layout. 1 on success; 0 (logged) when the file
// cannot be created, the handle is bad or a frame cannot be written. Write errors raise cfile_error*
// after the file is closed.
int SaveVClip(const char* path, int v);
