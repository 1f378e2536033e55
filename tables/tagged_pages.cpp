// The older tagged layouts of the sound, megacell, texture, ship, weapon and generic object pages,
// which only the table tools read and write. Each reader takes the file after the page's type byte,
// starts from a cleared page, and returns 1 at the kind's end tag, 0 when the file ends first.
#include <cstring>

#include "tables/genericpage.h"
#include "tables/megapage.h"
#include "tables/shippage.h"
#include "tables/soundpage.h"
#include "tables/tagged_local.h"
#include "tables/texpage.h"
#include "tables/weaponpage.h"

// ---- Sound pages ----

namespace {

enum : uint8_t {
  SOUND_TAG_NAME = 1,
  SOUND_TAG_END = 2,
  SOUND_TAG_FILE = 3,
  SOUND_TAG_FLAGS = 5,
  SOUND_TAG_INNER_CONE = 6,
  SOUND_TAG_OUTER_CONE = 7,
  SOUND_TAG_OUTER_VOLUME = 8,
  SOUND_TAG_MAX_DISTANCE = 9,
  SOUND_TAG_MIN_DISTANCE = 10,
  SOUND_TAG_LOOP_START = 11,
  SOUND_TAG_LOOP_END = 12,
  SOUND_TAG_IMPORT_VOLUME = 13,
};

}  // namespace

int mng_ReadSoundPage(CFILE* file, sound_page* page) {
  memset(page, 0, sizeof *page);
  sound_info& s = page->sound_struct;
  s.sample_index = -1;
  s.import_volume = 1.0f;
  mng_tag_reader in(file);
  uint8_t tag, length;
  while (in.next(&tag, &length)) {
    switch (tag) {
      case SOUND_TAG_END: s.used = 1; return 1;
      case SOUND_TAG_NAME: in.raw(s.name, sizeof s.name, length); break;
      case SOUND_TAG_FILE: in.raw(page->raw_name, sizeof page->raw_name, length); break;
      // The value records are 4 bytes each; another length is skipped.
      default:
        if (length != 4) {
          in.skip(length);
          break;
        }
        switch (tag) {
          case SOUND_TAG_FLAGS: s.flags = in.i32(); break;
          case SOUND_TAG_LOOP_START: s.loop_start = in.i32(); break;
          case SOUND_TAG_LOOP_END: s.loop_end = in.i32(); break;
          case SOUND_TAG_OUTER_VOLUME: s.outer_cone_volume = in.f32(); break;
          case SOUND_TAG_INNER_CONE: s.inner_cone_angle = in.i32(); break;
          case SOUND_TAG_OUTER_CONE: s.outer_cone_angle = in.i32(); break;
          case SOUND_TAG_MAX_DISTANCE: s.max_distance = in.f32(); break;
          case SOUND_TAG_MIN_DISTANCE: s.min_distance = in.f32(); break;
          case SOUND_TAG_IMPORT_VOLUME: s.import_volume = in.f32(); break;
          default: in.skip(length);
        }
    }
  }
  return 0;
}

void mng_WriteSoundPage(CFILE* file, const sound_page* page) {
  const sound_info& s = page->sound_struct;
  mng_tag_writer out(file, PAGETYPE_SOUND);
  out.tag_raw(SOUND_TAG_NAME, s.name);
  out.tag_raw(SOUND_TAG_FILE, page->raw_name);
  out.tag_i32(SOUND_TAG_FLAGS, s.flags);
  out.tag_i32(SOUND_TAG_LOOP_START, s.loop_start);
  out.tag_i32(SOUND_TAG_LOOP_END, s.loop_end);
  out.tag_f32(SOUND_TAG_OUTER_VOLUME, s.outer_cone_volume);
  out.tag_i32(SOUND_TAG_INNER_CONE, s.inner_cone_angle);
  out.tag_i32(SOUND_TAG_OUTER_CONE, s.outer_cone_angle);
  out.tag_f32(SOUND_TAG_MAX_DISTANCE, s.max_distance);
  out.tag_f32(SOUND_TAG_MIN_DISTANCE, s.min_distance);
  out.tag_f32(SOUND_TAG_IMPORT_VOLUME, s.import_volume);
  out.finish(SOUND_TAG_END);
}

// ---- Megacell pages ----

namespace {

enum : uint8_t {
  MEGACELL_TAG_NAME = 1,
  MEGACELL_TAG_END = 2,
  MEGACELL_TAG_CELL = 3,
  MEGACELL_TAG_WIDTH = 5,
  MEGACELL_TAG_HEIGHT = 6,
};

}  // namespace

int mng_ReadMegacellPage(CFILE* file, megacell_page* page) {
  memset(page, 0, sizeof *page);
  megacell& m = page->megacell_struct;
  mng_tag_reader in(file);
  uint8_t tag, length;
  while (in.next(&tag, &length)) {
    switch (tag) {
      case MEGACELL_TAG_END: m.used = 1; return 1;
      case MEGACELL_TAG_NAME: in.str(m.name, sizeof m.name); break;
      case MEGACELL_TAG_CELL: {
        uint8_t cell = in.u8();
        char name[PAGENAME_LEN];
        in.str(name, sizeof name);
        // A cell index past the 64 cells has nowhere to go.
        if (cell < MEGACELL_CELLS) memcpy(page->texture_names[cell], name, sizeof name);
        break;
      }
      case MEGACELL_TAG_WIDTH: m.width = in.u8(); break;
      case MEGACELL_TAG_HEIGHT: m.height = in.u8(); break;
      default: in.skip(length);
    }
  }
  return 0;
}

void mng_WriteMegacellPage(CFILE* file, const megacell_page* page) {
  const megacell& m = page->megacell_struct;
  mng_tag_writer out(file, PAGETYPE_MEGACELL);
  out.tag_str(MEGACELL_TAG_NAME, m.name);
  for (int i = 0; i < MEGACELL_CELLS; i++)
    out.begin(MEGACELL_TAG_CELL).u8(static_cast<uint8_t>(i)).str(page->texture_names[i]).end();
  out.tag_u8(MEGACELL_TAG_WIDTH, m.width);
  out.tag_u8(MEGACELL_TAG_HEIGHT, m.height);
  out.finish(MEGACELL_TAG_END);
}

// ---- Texture pages ----

namespace {

enum : uint8_t {
  TEX_TAG_RAW_NAME = 1,
  TEX_TAG_FLAGS = 2,
  TEX_TAG_END = 3,
  TEX_TAG_RAW_IMAGE = 4,
  TEX_TAG_RAW_ALTERNATE = 5,
  TEX_TAG_VERSION = 6,
  TEX_TAG_FLOAT_VALUE = 7,
  TEX_TAG_INTEGER_VALUE = 8,
  TEX_TAG_UNUSED = 9,
  TEX_TAG_NAME = 11,
  TEX_TAG_IMAGE = 12,
  TEX_TAG_ALTERNATE = 13,
  TEX_TAG_ALPHA = 15,
  TEX_TAG_SLIDE = 16,
  TEX_TAG_LIGHT = 17,
  TEX_TAG_CYCLE_TIME = 18,
  TEX_TAG_PALETTE_HIGH = 19,
  TEX_TAG_PALETTE_LOW = 20,
  TEX_TAG_ELEMENT = 21,
  TEX_TAG_PROCEDURAL = 22,
  TEX_TAG_EVAL_INTERVAL = 23,
  TEX_TAG_FLARE = 24,
};
// The palette entries the tagged form holds.
constexpr int TAGGED_PALETTE_ENTRIES = 255;
// Below this opacity the tagged reader marks a texture blended.
constexpr float OPAQUE_ALPHA = 0.9999f;
constexpr uint8_t TAGGED_TEXTURE_VERSION = 7;

}  // namespace

int mng_ReadTexturePage(CFILE* file, texture_page* page) {
  mng_ClearTexturePage(page);
  texture& t = page->tex;
  mng_tag_reader in(file);
  int elements = 0;
  uint8_t tag, length;
  while (in.next(&tag, &length)) {
    switch (tag) {
      case TEX_TAG_END:
        if (t.opacity < OPAQUE_ALPHA)
          t.flags |= TXF_BLENDED;
        else
          t.flags &= ~TXF_BLENDED;
        page->element_count = elements;
        if (elements == 0) t.flags &= ~TXF_PROCEDURAL;
        mng_ClearInvalidName(page->alternate_name);
        t.in_use = 1;
        return 1;
      case TEX_TAG_RAW_NAME: in.raw(t.name, sizeof t.name, length); break;
      case TEX_TAG_RAW_IMAGE: in.raw(page->image_name, sizeof page->image_name, length); break;
      case TEX_TAG_RAW_ALTERNATE: in.raw(page->alternate_name, sizeof page->alternate_name, length); break;
      case TEX_TAG_FLAGS: t.flags = static_cast<uint32_t>(in.i32()); break;
      case TEX_TAG_FLOAT_VALUE: t.shine = in.f32(); break;
      case TEX_TAG_INTEGER_VALUE: t.misc_value = in.i32(); break;
      case TEX_TAG_NAME: in.str(t.name, sizeof t.name); break;
      case TEX_TAG_IMAGE: in.str(page->image_name, sizeof page->image_name); break;
      case TEX_TAG_ALTERNATE: in.str(page->alternate_name, sizeof page->alternate_name); break;
      case TEX_TAG_ALPHA: t.opacity = in.f32(); break;
      case TEX_TAG_SLIDE:
        t.scroll_u_period = in.f32();
        t.scroll_v_period = in.f32();
        break;
      case TEX_TAG_LIGHT:
        t.light_red = in.f32();
        t.light_green = in.f32();
        t.light_blue = in.f32();
        break;
      case TEX_TAG_CYCLE_TIME: t.cycle_time = in.f32(); break;
      case TEX_TAG_PALETTE_HIGH:
      case TEX_TAG_PALETTE_LOW:
        for (int i = 0; i < TAGGED_PALETTE_ENTRIES; i++) {
          uint16_t byte = in.u8();
          uint16_t& entry = page->palette[i];
          entry = tag == TEX_TAG_PALETTE_HIGH ? static_cast<uint16_t>((entry & 0xFF) | byte << 8)
                                              : static_cast<uint16_t>((entry & 0xFF00) | byte);
        }
        break;
      case TEX_TAG_ELEMENT: {
        uint8_t e[8];
        for (uint8_t& b : e) b = in.u8();
        // Elements past the most a page carries are read and dropped.
        if (elements >= MAX_PROC_ELEMENTS) break;
        page->element_kind[elements] = e[0];
        page->element_frequency[elements] = e[1];
        page->element_speed[elements] = e[2];
        page->element_size[elements] = e[3];
        page->element_x1[elements] = e[4];
        page->element_y1[elements] = e[5];
        page->element_x2[elements] = e[6];
        page->element_y2[elements] = e[7];
        elements++;
        break;
      }
      case TEX_TAG_PROCEDURAL:
        page->heat = in.u8();
        page->thickness = in.u8();
        page->water_light = in.u8();
        break;
      case TEX_TAG_EVAL_INTERVAL: page->eval_interval = in.f32(); break;
      case TEX_TAG_FLARE: t.corona_kind = in.u8(); break;
      default: in.skip(length);  // the version and the unused value among them
    }
  }
  return 0;
}

void mng_WriteTexturePage(CFILE* file, const texture_page* page) {
  const texture& t = page->tex;
  mng_tag_writer out(file, PAGETYPE_TEXTURE);
  out.tag_u8(TEX_TAG_VERSION, TAGGED_TEXTURE_VERSION);
  out.tag_str(TEX_TAG_NAME, t.name);
  out.tag_str(TEX_TAG_IMAGE, page->image_name);
  out.tag_str(TEX_TAG_ALTERNATE, page->alternate_name);
  out.begin(TEX_TAG_LIGHT).f32(t.light_red).f32(t.light_green).f32(t.light_blue).end();
  out.tag_f32(TEX_TAG_ALPHA, t.opacity);
  out.tag_f32(TEX_TAG_CYCLE_TIME, t.cycle_time);
  out.begin(TEX_TAG_SLIDE).f32(t.scroll_u_period).f32(t.scroll_v_period).end();
  out.tag_f32(TEX_TAG_FLOAT_VALUE, t.shine);
  out.tag_u8(TEX_TAG_FLARE, t.corona_kind);
  out.tag_i32(TEX_TAG_INTEGER_VALUE, t.misc_value);
  out.tag_i32(TEX_TAG_FLAGS, static_cast<int32_t>(t.flags));
  if (t.flags & TXF_PROCEDURAL) {
    out.begin(TEX_TAG_PALETTE_HIGH);
    for (int i = 0; i < TAGGED_PALETTE_ENTRIES; i++) out.u8(static_cast<uint8_t>(page->palette[i] >> 8));
    out.end();
    out.begin(TEX_TAG_PALETTE_LOW);
    for (int i = 0; i < TAGGED_PALETTE_ENTRIES; i++) out.u8(static_cast<uint8_t>(page->palette[i]));
    out.end();
    out.begin(TEX_TAG_PROCEDURAL).u8(page->heat).u8(page->thickness).u8(page->water_light).end();
    out.tag_f32(TEX_TAG_EVAL_INTERVAL, page->eval_interval);
    int count = std::clamp(page->element_count, 0, MAX_PROC_ELEMENTS);
    for (int i = 0; i < count; i++)
      out.begin(TEX_TAG_ELEMENT)
          .u8(page->element_kind[i])
          .u8(page->element_frequency[i])
          .u8(page->element_speed[i])
          .u8(page->element_size[i])
          .u8(page->element_x1[i])
          .u8(page->element_y1[i])
          .u8(page->element_x2[i])
          .u8(page->element_y2[i])
          .end();
  }
  out.finish(TEX_TAG_END);
}
