// The vclip table: slots and references, the ".baf" reader and writer, ".ifl" frame lists, and
// scaling frames to their size class (in low-memory mode a class smaller for animation files).
#include "files/vclip.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "files/texture.h"
#include "files/texture_local.h"
#include "platform/game_globals.h"
#include "platform/ddio_file.h"
#include "platform/log.h"
#include "platform/mem.h"

vclip VClips[MAX_VCLIPS];
int VClip_count = 0;

namespace {

// Characters of a frame-list line that are kept; the rest of a longer line is dropped.
constexpr size_t IFL_LINE_CHARS = 199;
// Header bytes of the older ".baf" layout before its first frame.
constexpr int OLD_BAF_SKIP_BEFORE_TIME = 4;
constexpr int OLD_BAF_SKIP_AFTER_TIME = 8;

bool g_exit_registered = false;

bool valid_slot(int v) { return v >= 0 && v < MAX_VCLIPS && VClips[v].ref_count > 0; }

void set_name(vclip& vc, const char* name) {
  size_t n = strnlen(name, VCLIP_NAME_LEN - 1);
  memcpy(vc.name, name, n);
  vc.name[n] = '\0';
}

bool ends_with_ifl(const char* path) {
  size_t n = strlen(path);
  return n >= 4 && strcasecmp(path + n - 4, ".ifl") == 0;
}

// Side that frames of an animation file are scaled to: a class smaller in low-memory mode for the
// 128 and 64 classes; 0 keeps the frame's size.
int baf_frame_side(int size_class) {
  if (Low_memory_mode && (size_class == 1 || size_class == 2)) return TextureClassSize(size_class) / 2;
  return TextureClassSize(size_class);
}

// Side that frames of a frame list are scaled to: 128, 64 or 32; every other class (256 included)
// keeps the frame's size, and low-memory mode plays no part.
int ifl_frame_side(int size_class) { return size_class == 4 ? 0 : TextureClassSize(size_class); }

// Scales a frame to side x side when it is another size; returns the handle to keep.
int fit_frame(int frame, int side, bool mipped) {
  if (side <= 0) return frame;
  const bitmap& b = GameBitmaps[frame];
  if (b.width == side && b.height == side) return frame;
  return ReplaceWithSquareBitmap(frame, side, mipped, b.format);
}

// Frees a slot whose frames were being loaded, with every frame loaded so far.
void discard_slot(int v) {
  VClips[v].flags &= ~VCF_NOT_PAGED_IN;
  VClips[v].ref_count = 1;
  ReleaseVClip(v);
}

// Another user of vclip v: v, or -1 (logged) when its count cannot go higher.
int add_reference(int v) {
  if (VClips[v].ref_count == UINT16_MAX) {
    LOG_ERROR("Vclip %s has too many users!", VClips[v].name);
    return -1;
  }
  VClips[v].ref_count++;
  return v;
}

// A frame line starts with a letter or a digit, and neither of its first two characters is ';'
// or a blank.
bool is_frame_line(const std::string& line) {
  if (line.empty()) return false;
  unsigned char c = static_cast<unsigned char>(line[0]);
  bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  if (!alnum) return false;
  if (line.size() > 1 && (line[1] == ';' || line[1] == ' ' || line[1] == '\t')) return false;
  return true;
}

// The directory part of a list's path, up to and with its last separator ("" when none).
std::string list_directory(const char* path) {
  std::string p(path);
  size_t slash = p.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

}  // namespace

void ResetVClipTable() {
  for (int v = 0; v < MAX_VCLIPS; v++) {
    if (VClips[v].ref_count > 0) {
      VClips[v].ref_count = 1;
      ReleaseVClip(v);
    }
    memset(&VClips[v], 0, sizeof(vclip));
  }
  VClip_count = 0;
  if (!g_exit_registered) {
    g_exit_registered = true;
    atexit(FreeAllVClips);
  }
}

int TakeVClipSlot() {
  for (int v = 0; v < MAX_VCLIPS; v++) {
    if (VClips[v].ref_count != 0) continue;
    vclip& vc = VClips[v];
    memset(&vc, 0, sizeof(vclip));
    vc.frames = static_cast<int16_t*>(mem_Alloc(VCLIP_MAX_FRAMES * sizeof(int16_t)));
    if (!vc.frames) {
      LOG_ERROR("Couldn't allocate the frame array of vclip %d!", v);
      return -1;
    }
    memset(vc.frames, 0, VCLIP_MAX_FRAMES * sizeof(int16_t));
    vc.frame_time = VCLIP_FRAME_TIME;
    vc.flags = VCF_NOT_PAGED_IN;
    vc.ref_count = 1;
    VClip_count++;
    return v;
  }
  LOG_ERROR("No free vclip slot: all %d are in use.", MAX_VCLIPS);
  return -1;
}

void ReleaseVClip(int v) {
  if (!valid_slot(v)) return;
  vclip& vc = VClips[v];
  if (--vc.ref_count > 0) return;
  if (!(vc.flags & VCF_NOT_PAGED_IN)) {
    for (int i = 0; i < vc.frame_count && i < VCLIP_MAX_FRAMES; i++)
      if (vc.frames[i] != 0) bm_FreeBitmap(vc.frames[i]);
  }
  mem_Free(vc.frames);
  vc.frames = nullptr;
  VClip_count--;
}

void FreeAllVClips() {
  LOG_DEBUG("Freeing all vclips!");
  for (int v = 0; v < MAX_VCLIPS; v++) {
    if (VClips[v].ref_count == 0) continue;
    VClips[v].ref_count = 1;
    ReleaseVClip(v);
  }
}

int FindVClipByName(const char* name) {
  if (!name) return -1;
  for (int v = 0; v < MAX_VCLIPS; v++)
    if (VClips[v].ref_count > 0 && strcasecmp(VClips[v].name, name) == 0) return v;
  return -1;
}

void VClipNameFromPath(const char* path, char* out) {
  char base[DDIO_MAX_PATH];
  ddio_SplitFilePath(path ? path : "", nullptr, base, nullptr);
  snprintf(out, VCLIP_NAME_LEN, "%.30s.baf", base);
}

int LoadVClipByName(const char* path, int size_class, int mipped, int deferred) {
  if (!path) return -1;
  if (ends_with_ifl(path)) return AllocLoadIFLVClip(path, size_class, mipped);

  char name[VCLIP_NAME_LEN];
  VClipNameFromPath(path, name);
  int v = FindVClipByName(name);
  if (v >= 0) return add_reference(v);
  v = TakeVClipSlot();
  if (v < 0) return -1;
  vclip& vc = VClips[v];
  set_name(vc, name);
  if (mipped) vc.flags |= VCF_MIPPED;
  vc.size_class = static_cast<uint8_t>(size_class);
  if (deferred != 1) {
    PageInVClip(v);
    if (vc.frame_count < 1) {
      // A file that could not be opened leaves the slot not paged in: mark it read so that the
      // release frees it like any other.
      discard_slot(v);
      return -1;
    }
  }
  return v;
}

void PageInVClip(int v) {
  if (!valid_slot(v)) return;
  vclip& vc = VClips[v];
  if (!(vc.flags & VCF_NOT_PAGED_IN)) return;

  cfile_guard guard{cf_Open(vc.name, "rb")};
  if (!guard) {
    const char* slash = strrchr(vc.name, '\\');
    if (slash) guard.reset(cf_Open(slash + 1, "rb"));
  }
  CFILE* file = guard.get();
  if (!file) {
    LOG_WARNING("Couldn't load vclip %s!", vc.name);
    return;
  }
  LOG_DEBUG("Paging in vclip %s!", vc.name);

  int count;
  uint8_t first = cf_ReadUInt8(file);
  if (first == BAF_MARKER) {
    cf_ReadUInt8(file);  // version
    count = static_cast<int8_t>(cf_ReadUInt8(file));
    cf_ReadFloat32(file);  // the stored frame time is not used
  } else {
    count = first;
    uint8_t skip[OLD_BAF_SKIP_AFTER_TIME];
    cf_ReadBytes(skip, OLD_BAF_SKIP_BEFORE_TIME, file);
    cf_ReadFloat32(file);
    cf_ReadBytes(skip, OLD_BAF_SKIP_AFTER_TIME, file);
  }
  if (count > VCLIP_MAX_FRAMES) {
    LOG_WARNING("Vclip %s has %d frames; only the first %d are kept.", vc.name, count, VCLIP_MAX_FRAMES);
    count = VCLIP_MAX_FRAMES;
  }
  vc.frame_time = VCLIP_FRAME_TIME;
  bool mipped = (vc.flags & VCF_MIPPED) != 0;
  int side = baf_frame_side(vc.size_class);
  int loaded = 0;
  while (loaded < count) {
    int frame = bm_AllocLoadBitmap(file, mipped ? 1 : 0);
    if (frame < 0) {
      LOG_WARNING("Vclip %s: frame %d cannot be read; %d frames kept.", vc.name, loaded, loaded);
      break;
    }
    vc.frames[loaded++] = static_cast<int16_t>(fit_frame(frame, side, mipped));
  }
  vc.frame_count = static_cast<int16_t>(loaded);
  vc.flags &= ~VCF_NOT_PAGED_IN;
}

int AllocLoadIFLVClip(const char* path, int size_class, int mipped) {
  if (!path) return -1;
  char name[VCLIP_NAME_LEN];
  VClipNameFromPath(path, name);
  int existing = FindVClipByName(name);
  if (existing >= 0) return add_reference(existing);

  cfile_guard guard{cf_Open(path, "rt")};
  if (!guard) {
    LOG_WARNING("Couldn't load IFL vclip %s!", path);
    return -1;
  }
  CFILE* list = guard.get();
  LOG_DEBUG("Loading IFL vclip %s", name);
  int v = TakeVClipSlot();
  if (v < 0) return -1;
  vclip& vc = VClips[v];
  const std::string dir = list_directory(path);
  int side = ifl_frame_side(size_class);
  bool warned_full = false;
  bool failed = false;

  // Adds the frame a line names; false (logged) when it does not load.
  auto add_frame = [&](const std::string& frame_name) {
    if (vc.frame_count >= VCLIP_MAX_FRAMES) {
      if (!warned_full)
        LOG_WARNING("IFL vclip %s has more than %d frames; the rest are dropped.", path, VCLIP_MAX_FRAMES);
      warned_full = true;
      return true;
    }
    // Names come from the file: a name with a directory part is a path of its own, but never one
    // that leaves the directories below the game's (absolute, a drive, "..").
    int frame = -1;
    if (cf_IsSafeRelativePath(frame_name)) {
      bool has_dir = frame_name.find_first_of("\\/") != std::string::npos;
      std::string frame_path = has_dir ? frame_name : dir + frame_name;
      frame = bm_AllocLoadFileBitmap(frame_path.c_str(), 0);
    }
    if (frame < 0) {
      LOG_ERROR("Error loading frame %d of ILS file %s!", static_cast<int>(vc.frame_count), path);
      return false;
    }
    vc.frames[vc.frame_count++] = static_cast<int16_t>(fit_frame(frame, side, mipped != 0));
    return true;
  };

  try {
    std::string line;
    for (;;) {
      int c = cf_ReadChar(list);
      if (c == -1 && !cf_AtEnd(list)) cf_ThrowError(CFE_READING, list, "the frame list cannot be read");
      if (c == '\n' || c == -1) {
        // A NUL inside a line ends the name, as it would in a C string.
        std::string frame_name(line.c_str());
        if (is_frame_line(frame_name) && !add_frame(frame_name)) {
          failed = true;
          break;
        }
        line.clear();
        if (c == -1) break;
        continue;
      }
      if (line.size() < IFL_LINE_CHARS) line.push_back(static_cast<char>(c));
    }
  } catch (cfile_error*) {
    discard_slot(v);
    throw;
  }
  guard.reset();

  if (failed) {
    discard_slot(v);
    return -1;
  }
  if (vc.frame_count < 1) {
    LOG_WARNING("vclip had no valid bitmap names!");
    discard_slot(v);
    return -1;
  }
  set_name(vc, name);
  vc.flags &= ~VCF_NOT_PAGED_IN;
  return v;
}

int SaveVClip(const char* path, int v) {
  if (!path || !valid_slot(v)) {
    LOG_WARNING("Couldn't save vclip %s!", path ? path : "");
    return 0;
  }
  PageInVClip(v);
  cfile_guard guard{cf_Open(path, "wb")};
  if (!guard) {
    LOG_WARNING("Couldn't save vclip %s!", path);
    return 0;
  }
  CFILE* file = guard.get();
  const vclip& vc = VClips[v];
  cf_WriteUInt8(file, BAF_MARKER);
  cf_WriteUInt8(file, BAF_VERSION);
  cf_WriteUInt8(file, static_cast<uint8_t>(vc.frame_count));
  cf_WriteFloat32(file, vc.frame_time);
  for (int i = 0; i < vc.frame_count; i++) {
    if (bm_SaveBitmap(file, vc.frames[i]) != 1) {
      LOG_ERROR("Couldn't save frame %d of vclip %s!", i, path);
      return 0;
    }
  }
  return 1;
}
