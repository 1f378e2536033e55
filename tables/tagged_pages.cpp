// The older tagged layouts of the sound, megacell, texture, ship, weapon and generic object pages,
// which only the table tools read and write. Each reader takes the file after the page's type byte,
// starts from a cleared page, and returns 1 at the kind's end tag, 0 when the file ends first.
#include <algorithm>
#include <cstring>
#include <utility>

#include "tables/genericpage.h"
#include "tables/megapage.h"
#include "tables/shippage.h"
#include "tables/soundpage.h"
#include "tables/tagged_local.h"
#include "tables/texpage.h"
#include "tables/weaponpage.h"

// ---- Records several kinds share ----

namespace {

// A battery, gun or mask index read from a record: -1 when it is outside its table.
int index_below(uint8_t value, int count) { return value < count ? value : -1; }

// A 4-byte physics value of a tagged page and its tag.
struct physics_tag {
  // The tag number stored in the file, so changing it in a table makes pages already written lose
  // that value.
  uint8_t tag;
  // A pointer to member, so one table serves both directions: a reader turns it into an address
  // inside a physics_info to fill, and a writer uses it to fetch the value from a const one.
  float physics_info::*value;
};

// A battery definition after its index byte: gun weapons and aim gun (4 bytes each when
// wide_guns, else 2), the masks, the fire waits, with `anim` the four animation values of each
// mask, then the byte and the three AI values.
void read_battery(mng_tag_reader& in, static_wb_info& wb, bool wide_guns, bool anim) {
  // Wide guns take 4 bytes from the file but only the low 16 bits are kept, so a stored -1 becomes
  // 0xFFFF in either width. The caller must choose the width the page's version used, or every
  // later field of the record is read from the wrong place.
  for (uint16_t& gun : wb.gun_weapon) gun = static_cast<uint16_t>(wide_guns ? in.i32() : in.i16());
  wb.aim_gun = static_cast<uint16_t>(wide_guns ? in.i32() : in.i16());
  wb.num_masks = in.u8();
  for (uint8_t& mask : wb.masks) mask = in.u8();
  for (float& wait : wb.fire_wait) wait = in.f32();
  // Without `anim` no bytes are read here and the four values of each mask are set to 0, which
  // also overwrites whatever the caller's battery held before.
  for (int m = 0; m < MAX_WB_FIRING_MASKS; m++) {
    wb.anim_time[m] = anim ? in.f32() : 0;
    wb.anim_start_frame[m] = anim ? in.f32() : 0;
    wb.anim_fire_frame[m] = anim ? in.f32() : 0;
    wb.anim_end_frame[m] = anim ? in.f32() : 0;
  }
  wb.wb_byte = in.u8();
  wb.aim_dot = in.f32();
  wb.max_fire_distance = in.f32();
  wb.wb_value = in.f32();
}

// The guns go out in the 2-byte form, so the version written on the page must be one whose reader
// passes wide_guns as false. `anim` must likewise match what the reader will pass for that
// version: ships use false on both sides, generic pages true. Flags, quad mask and usage are not
// part of this record.
void write_battery(mng_tag_writer& out, uint8_t tag, int b, const static_wb_info& wb, bool anim) {
  out.begin(tag).u8(static_cast<uint8_t>(b));
  for (uint16_t gun : wb.gun_weapon) out.i16(static_cast<int16_t>(gun));
  out.i16(static_cast<int16_t>(wb.aim_gun)).u8(wb.num_masks);
  for (uint8_t mask : wb.masks) out.u8(mask);
  for (float wait : wb.fire_wait) out.f32(wait);
  // The test of `anim` sits in the loop condition, so without it the record leaves the animation
  // values out altogether rather than holding zeros for them.
  for (int m = 0; anim && m < MAX_WB_FIRING_MASKS; m++)
    out.f32(wb.anim_time[m]).f32(wb.anim_start_frame[m]).f32(wb.anim_fire_frame[m]).f32(wb.anim_end_frame[m]);
  out.u8(wb.wb_byte).f32(wb.aim_dot).f32(wb.max_fire_distance).f32(wb.wb_value).end();
}

// One record per battery and gun (or mask): the two indices and the name.
void write_battery_names(mng_tag_writer& out, uint8_t tag, const char (*names)[MAX_WB_GUN_WEAPONS][PAGENAME_LEN]) {
  // Every pair gets a record, empty names included. The reader files each name by its two indices,
  // so the order of the records carries no meaning.
  for (int b = 0; b < MAX_WBS_PER_OBJ; b++)
    for (int g = 0; g < MAX_WB_GUN_WEAPONS; g++)
      out.begin(tag).u8(static_cast<uint8_t>(b)).u8(static_cast<uint8_t>(g)).str(names[b][g]).end();
}

// The lighting values of a tagged page; a version below 2 holds no time interval, below 3 no fade
// colour, flags, time bits or byte, below 5 no lighting type.
void read_light(mng_tag_reader& in, light_info& l, int version) {
  // The payload grows with the version: 16 bytes at version 1, 20 at version 2, 41 at versions 3
  // and 4, and 42 from version 5 on. A wrong version therefore leaves the reader in the middle of
  // a record. Fields an old version lacks keep the values the caller's cleared page gave them.
  l.light_distance = in.f32();
  l.red1 = in.f32();
  l.green1 = in.f32();
  l.blue1 = in.f32();
  if (version > 1) l.time_interval = in.f32();
  if (version > 2) {
    l.red2 = in.f32();
    l.green2 = in.f32();
    l.blue2 = in.f32();
    l.light_flags = in.i32();
    l.timebits = static_cast<uint32_t>(in.i32());
    l.light_byte_1 = in.u8();
  }
  // Unlike the other missing fields, the lighting type is set outright, to 0, when the version has
  // none.
  l.lighting_type = version >= 5 ? in.u8() : 0;
}

// Always writes the longest form, 42 bytes of payload, which read_light takes back only with a
// version of 5 or more. The flicker distance and directional dot are not included; the generic
// page stores those in records of their own.
void write_light(mng_tag_writer& out, uint8_t tag, const light_info& l) {
  out.begin(tag)
      .f32(l.light_distance)
      .f32(l.red1)
      .f32(l.green1)
      .f32(l.blue1)
      .f32(l.time_interval)
      .f32(l.red2)
      .f32(l.green2)
      .f32(l.blue2)
      .i32(l.light_flags)
      .i32(static_cast<int32_t>(l.timebits))
      .u8(l.light_byte_1)
      .u8(l.lighting_type)
      .end();
}

// Every layout the readers know holds the whole light record.
constexpr int FULL_LIGHT_VERSION = 5;

}  // namespace

// ---- Sound pages ----

namespace {

// These numbers are the file format, so they can be added to but not renumbered. A tag without a
// case, such as 4, is stepped over by its length, which lets pages with unknown records still
// load.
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

// Fills the page record by record, in whatever order the records come. `used` is set only at the
// end tag, so a page cut short returns 0 with `used` still 0, although the fields read up to then
// stay filled in.
int mng_ReadSoundPage(CFILE* file, sound_page* page) {
  memset(page, 0, sizeof *page);
  sound_info& s = page->sound_struct;
  // No record carries the sample index, so this -1 is what the caller gets; the 0 left by memset
  // would look like an index.
  s.sample_index = -1;
  // Stands for pages that hold no import volume record, where the 0 from memset would mean
  // silence.
  s.import_volume = 1.0f;
  mng_tag_reader in(file);
  uint8_t tag, length;
  while (in.next(&tag, &length)) {
    switch (tag) {
      case SOUND_TAG_END: s.used = 1; return 1;
      // The raw names are read with the record's length, so that length, not the text, says how
      // many bytes belong to the name.
      case SOUND_TAG_NAME: in.raw(s.name, sizeof s.name, length); break;
      case SOUND_TAG_FILE: in.raw(page->raw_name, sizeof page->raw_name, length); break;
      // The value records are 4 bytes each; another length is skipped.
      default:
        // Reading 4 bytes from a record of 2 would swallow the next record's tag and length, and
        // everything after it would be misread. Checking once here covers all the value tags of
        // the inner switch.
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
          // A 4-byte record with an unknown tag ends up here and must still be stepped over to
          // reach the next tag.
          default: in.skip(length);
        }
    }
  }
  // Reached only when the file gives no further record before the end tag.
  return 0;
}

// Both names are written raw to match how the reader takes them. The reader accepts the value
// records in any order, but the end tag must come last, since the reader returns as soon as it
// meets it.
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

// Stored in files, so the numbers must stay as they are. The end tag is 2 here as for sounds, but
// it differs in texture pages, so these sets cannot be mixed.
enum : uint8_t {
  MEGACELL_TAG_NAME = 1,
  MEGACELL_TAG_END = 2,
  MEGACELL_TAG_CELL = 3,
  MEGACELL_TAG_WIDTH = 5,
  MEGACELL_TAG_HEIGHT = 6,
};

}  // namespace

// Cells are placed by the index in their own record, so they may come in any order or be missing,
// in which case the name stays empty from the memset. If a cell appears twice the later record
// wins.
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
        // The index and the name are both read before the index is tested, so a rejected cell
        // still leaves the reader at the start of the next record.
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

// Writes the page in the form mng_ReadMegacellPage takes, using the self-ending string form for
// names where the sound page uses raw ones.
void mng_WriteMegacellPage(CFILE* file, const megacell_page* page) {
  const megacell& m = page->megacell_struct;
  mng_tag_writer out(file, PAGETYPE_MEGACELL);
  out.tag_str(MEGACELL_TAG_NAME, m.name);
  // All the cells are written, whatever the width and height say, so names outside the used area
  // survive a round trip too.
  for (int i = 0; i < MEGACELL_CELLS; i++)
    out.begin(MEGACELL_TAG_CELL).u8(static_cast<uint8_t>(i)).str(page->texture_names[i]).end();
  out.tag_u8(MEGACELL_TAG_WIDTH, m.width);
  out.tag_u8(MEGACELL_TAG_HEIGHT, m.height);
  out.finish(MEGACELL_TAG_END);
}

// ---- Texture pages ----

namespace {

// The names exist in two forms, raw (1, 4, 5) and string (11, 12, 13), and both fill the same
// fields; the reader takes either, the writer uses only the string form. The end tag is 3 here,
// while 2, the end tag of the other kinds, means flags.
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
// Put at the head of each page written. The texture reader skips the version record, so unlike in
// the ship, weapon and generic pages this number changes nothing about how a page is read.
constexpr uint8_t TAGGED_TEXTURE_VERSION = 7;

}  // namespace

// Gathers the records into a cleared page, then settles the flags that depend on several records
// when the end tag arrives. The element count is kept in a local until then, so a page cut short
// never receives it and is not marked in use.
int mng_ReadTexturePage(CFILE* file, texture_page* page) {
  mng_ClearTexturePage(page);
  texture& t = page->tex;
  mng_tag_reader in(file);
  int elements = 0;
  uint8_t tag, length;
  while (in.next(&tag, &length)) {
    switch (tag) {
      case TEX_TAG_END:
        // The blended flag follows the opacity and not the stored flag bit: 0.5 sets it, 1.0
        // clears it, and so does 0.99995, because the limit is 0.9999. Doing this at the end tag
        // makes it independent of whether the flags or the alpha record came first.
        if (t.opacity < OPAQUE_ALPHA)
          t.flags |= TXF_BLENDED;
        else
          t.flags &= ~TXF_BLENDED;
        page->element_count = elements;
        // A procedural texture without a single element loses its procedural flag, even if its
        // palette and settings were read.
        if (elements == 0) t.flags &= ~TXF_PROCEDURAL;
        // Done at the end because two different records can supply this name, and the last one
        // read is the one that counts.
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
        // One byte per entry makes a record of 255 bytes, the most a length byte can state, so the
        // loop never touches an entry at index 255 or above.
        for (int i = 0; i < TAGGED_PALETTE_ENTRIES; i++) {
          uint16_t byte = in.u8();
          uint16_t& entry = page->palette[i];
          // Each record replaces one half of the entry and keeps the other, so the two may come in
          // either order. From 0, a high byte of 0x12 gives 0x1200, and a low byte of 0x34 then
          // gives 0x1234.
          entry = tag == TEX_TAG_PALETTE_HIGH ? static_cast<uint16_t>((entry & 0xFF) | byte << 8)
                                              : static_cast<uint16_t>((entry & 0xFF00) | byte);
        }
        break;
      case TEX_TAG_ELEMENT: {
        // The whole record is taken into a local array first, so an element that is dropped still
        // leaves the reader at the next record. The order of the eight bytes is the one
        // mng_WriteTexturePage writes.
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
        // Only stored elements are counted, so the count can never pass MAX_PROC_ELEMENTS and
        // always equals the number of filled slots.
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

// The flags go out as they are, but the reader works out the blended bit again from the opacity,
// so a blended flag on a fully opaque texture does not survive a round trip.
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
  // The palette, settings and elements are written only for a procedural texture. With the flag
  // clear, anything the page holds in those fields is left out of the file.
  if (t.flags & TXF_PROCEDURAL) {
    out.begin(TEX_TAG_PALETTE_HIGH);
    // The 16-bit entries are split over two records, all the high bytes first and then all the low
    // ones, because 255 entries of 2 bytes would not fit what one length byte can count.
    for (int i = 0; i < TAGGED_PALETTE_ENTRIES; i++) out.u8(static_cast<uint8_t>(page->palette[i] >> 8));
    out.end();
    out.begin(TEX_TAG_PALETTE_LOW);
    for (int i = 0; i < TAGGED_PALETTE_ENTRIES; i++) out.u8(static_cast<uint8_t>(page->palette[i]));
    out.end();
    out.begin(TEX_TAG_PROCEDURAL).u8(page->heat).u8(page->thickness).u8(page->water_light).end();
    out.tag_f32(TEX_TAG_EVAL_INTERVAL, page->eval_interval);
    // The clamp keeps a count outside the range from indexing past the element arrays. A count of
    // 0 or less writes no elements, and the reader then clears the procedural flag.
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

// ---- Ship pages ----

namespace {

// File format numbers, not to be renumbered. A tag that carries one plain float is handled by
// ship_physics_value and has no case in the reader's switch, so a new float record belongs there
// and in the writer's table.
enum : uint8_t {
  SHIP_TAG_NAME = 1,
  SHIP_TAG_END = 2,
  SHIP_TAG_MODEL = 3,
  SHIP_TAG_VERSION = 4,
  SHIP_TAG_MASS = 5,
  SHIP_TAG_DRAG = 6,
  SHIP_TAG_SIZE = 7,
  SHIP_TAG_WIGGLE_AMPLITUDE = 8,
  SHIP_TAG_MAX_THRUST = 9,
  SHIP_TAG_MAX_ROT_THRUST = 10,
  SHIP_TAG_MAX_ROLL_RATE = 11,
  SHIP_TAG_ROT_DRAG = 12,
  SHIP_TAG_PHYSICS_FLAGS = 13,
  SHIP_TAG_WIGGLE_RATE = 14,
  SHIP_TAG_ROLL_RATIO = 15,
  SHIP_TAG_DYING_MODEL = 16,
  SHIP_TAG_BATTERY = 17,
  SHIP_TAG_GUN_WEAPON = 18,
  SHIP_TAG_BATTERY_FLAGS = 19,
  SHIP_TAG_USAGE = 20,
  SHIP_TAG_FIRE_SOUND = 21,
  SHIP_TAG_WB_FLAGS = 22,
  SHIP_TAG_FIRING_SOUND = 23,
  SHIP_TAG_SHOT_SOUND = 24,
  SHIP_TAG_COCKPIT = 25,
  SHIP_TAG_SPEW_POWERUP = 26,
  SHIP_TAG_DAMAGE_SCALE = 27,
  SHIP_TAG_SHIP_FLAGS = 28,
  SHIP_TAG_QUAD_MASKS = 29,
  SHIP_TAG_AUX = 30,
  SHIP_TAG_LOD_MODELS = 31,
  SHIP_TAG_LOD_DISTANCES = 32,
  SHIP_TAG_MAX_AMMO = 33,
};
// Must stay at SHIP_ON_OFF_VERSION or above for what mng_WriteShipPage produces: a lower number
// would make the reader derive the on/off flag from the battery flags again, and 0 would make it
// expect 4-byte guns.
constexpr uint8_t TAGGED_SHIP_VERSION = 6;
// Before this version a battery flagged 0x02 fires on and off.
constexpr uint8_t SHIP_ON_OFF_VERSION = 5;
// A bit of the ship's own battery_flags, which is a different field from the weapon battery flags
// that hold WBF_ON_OFF.
constexpr uint8_t SHIP_BATTERY_ON_OFF = 0x02;

// The physics values a ship's tagged page holds, by tag.
float* ship_physics_value(ship& s, uint8_t tag) {
  // Returns the address inside the ship that a single-float record fills, or null when the tag is
  // some other kind of record, which tells the reader to go on to its switch. Size and damage
  // scale lie in the ship itself, the others in its physics. The physics flags are missing here on
  // purpose, as they are an integer.
  physics_info& p = s.phys_info;
  switch (tag) {
    case SHIP_TAG_MASS: return &p.mass;
    case SHIP_TAG_DRAG: return &p.drag;
    case SHIP_TAG_SIZE: return &s.size;
    case SHIP_TAG_WIGGLE_AMPLITUDE: return &p.wiggle_amplitude;
    case SHIP_TAG_MAX_THRUST: return &p.max_thrust;
    case SHIP_TAG_MAX_ROT_THRUST: return &p.max_rot_thrust;
    case SHIP_TAG_MAX_ROLL_RATE: return &p.max_roll_rate;
    case SHIP_TAG_ROT_DRAG: return &p.rot_drag;
    case SHIP_TAG_WIGGLE_RATE: return &p.wiggle_rate;
    case SHIP_TAG_ROLL_RATIO: return &p.roll_ratio;
    case SHIP_TAG_DAMAGE_SCALE: return &s.damage_scale;
    default: return nullptr;
  }
}

}  // namespace

// Single floats are stored through ship_physics_value and everything else through the switch. Work
// that needs several records waits for the end tag. A page cut short returns 0 with `used` still 0
// and without that last step.
int mng_ReadShipPage(CFILE* file, ship_page* page) {
  memset(page, 0, sizeof *page);
  ship& s = page->ship_struct;
  // These defaults stand for pages that have no record for the value, so they must be set after
  // the memset and before the first record is read.
  s.full_detail_distance = 75.0f;
  s.medium_detail_distance = 120.0f;
  s.damage_scale = 1.0f;
  // A battery with no record of its own keeps one mask and a fire distance of 1; one with a record
  // has both replaced by read_battery.
  for (static_wb_info& wb : s.static_wb) {
    wb.num_masks = 1;
    wb.max_fire_distance = 1.0f;
  }
  // A page without a version record counts as version 0. Since the version decides the width of
  // the guns, its record must come before the batteries, which is why the writer puts it first.
  uint8_t version = 0;
  mng_tag_reader in(file);
  uint8_t tag, length;
  char scratch[PAGENAME_LEN];
  while (in.next(&tag, &length)) {
    // The length is not consulted for these tags, so each such record has to carry exactly one
    // 4-byte float.
    if (float* value = ship_physics_value(s, tag)) {
      *value = in.f32();
      continue;
    }
    switch (tag) {
      case SHIP_TAG_END:
        // Has to wait for the end tag: the version, the battery flags and the weapon battery flags
        // come in separate records, and the last of these assigns the flags whole, which would
        // wipe a bit set earlier. At version 4 a battery flagged 0x02 gains WBF_ON_OFF; at version
        // 5 or 6 its flags stay as read.
        for (int b = 0; b < MAX_WBS_PER_OBJ; b++) {
          if (version < SHIP_ON_OFF_VERSION && (s.battery_flags[b] & SHIP_BATTERY_ON_OFF))
            s.static_wb[b].flags |= WBF_ON_OFF;
        }
        // The ship layout has no records for these two values, so each ship gets the same pair
        // here, replacing the zeros of the memset.
        s.phys_info.bounce_count = -1;
        s.phys_info.restitution = 1.0f;
        s.used = 1;
        return 1;
      case SHIP_TAG_VERSION: version = in.u8(); break;
      case SHIP_TAG_NAME: in.raw(s.name, sizeof s.name, length); break;
      case SHIP_TAG_MODEL: in.raw(page->model_name, sizeof page->model_name, length); break;
      case SHIP_TAG_COCKPIT: in.str(s.cockpit_name, sizeof s.cockpit_name); break;
      case SHIP_TAG_AUX: in.str(s.aux_name, sizeof s.aux_name); break;
      case SHIP_TAG_DYING_MODEL: in.str(page->dying_model_name, sizeof page->dying_model_name); break;
      case SHIP_TAG_PHYSICS_FLAGS: s.phys_info.flags = static_cast<uint32_t>(in.i32()); break;
      case SHIP_TAG_LOD_MODELS:
        // Both names share one record with nothing to mark which is which, so the order, medium
        // before low, is part of the format.
        in.str(page->medium_model_name, sizeof page->medium_model_name);
        in.str(page->low_model_name, sizeof page->low_model_name);
        break;
      case SHIP_TAG_LOD_DISTANCES:
        s.full_detail_distance = in.f32();
        s.medium_detail_distance = in.f32();
        break;
      case SHIP_TAG_SHIP_FLAGS: s.ship_flags = in.i32(); break;
      case SHIP_TAG_BATTERY: {
        int b = index_below(in.u8(), MAX_WBS_PER_OBJ);
        // The flags, quad mask and usage of the battery come in records of their own.
        static_wb_info wb = b >= 0 ? s.static_wb[b] : static_wb_info{};
        // Reads into a copy of the battery, so values from records that came earlier are kept
        // whatever the order. A bad index gets an empty copy to absorb the bytes, which is then
        // dropped. Only version 0 has the wide guns, and no ship version has animation values, so
        // those become 0.
        read_battery(in, wb, version == 0, false);
        if (b >= 0) s.static_wb[b] = wb;
        break;
      }
      case SHIP_TAG_WB_FLAGS:
        // One byte for each battery in order, without an index. The assignment replaces the flags
        // completely, so nothing may be added to them before this record is read.
        for (static_wb_info& wb : s.static_wb) wb.flags = in.u8();
        break;
      case SHIP_TAG_QUAD_MASKS:
        for (static_wb_info& wb : s.static_wb) wb.quad_mask = in.u8();
        break;
      case SHIP_TAG_GUN_WEAPON:
      case SHIP_TAG_FIRE_SOUND: {
        // Gun weapon and fire sound records have the same shape, two indices and a name. All three
        // parts are read before either index is tested, so a rejected record is still used up in
        // full.
        int b = index_below(in.u8(), MAX_WBS_PER_OBJ);
        int g = index_below(in.u8(), MAX_WB_GUN_WEAPONS);
        in.str(scratch, sizeof scratch);
        if (b < 0 || g < 0) break;
        char* dest = tag == SHIP_TAG_GUN_WEAPON ? page->gun_weapon_name[b][g] : page->fire_sound_name[b][g];
        // Copies the whole scratch buffer, not just the text, so every destination chosen here
        // must be PAGENAME_LEN bytes long.
        memcpy(dest, scratch, sizeof scratch);
        break;
      }
      case SHIP_TAG_BATTERY_FLAGS: {
        int b = index_below(in.u8(), MAX_WBS_PER_OBJ);
        uint8_t flags = in.u8();
        if (b >= 0) s.battery_flags[b] = flags;
        break;
      }
      case SHIP_TAG_USAGE: {
        int b = index_below(in.u8(), MAX_WBS_PER_OBJ);
        // Both floats are read whether or not the battery exists, since the next record starts
        // only after them.
        float energy = in.f32();
        float ammo = in.f32();
        if (b >= 0) {
          s.static_wb[b].energy_usage = energy;
          s.static_wb[b].ammo_usage = ammo;
        }
        break;
      }
      case SHIP_TAG_FIRING_SOUND:
      case SHIP_TAG_SHOT_SOUND:
      case SHIP_TAG_SPEW_POWERUP: {
        // The three kinds differ only in where the name goes, so the index and name are read once
        // and the destination is picked from the tag afterwards.
        int b = index_below(in.u8(), MAX_WBS_PER_OBJ);
        in.str(scratch, sizeof scratch);
        if (b < 0) break;
        char* dest = tag == SHIP_TAG_FIRING_SOUND ? page->firing_sound_name[b]
                     : tag == SHIP_TAG_SHOT_SOUND ? page->shot_sound_name[b]
                                                  : page->spew_powerup_name[b];
        memcpy(dest, scratch, sizeof scratch);
        break;
      }
      case SHIP_TAG_MAX_AMMO: {
        int b = index_below(in.u8(), MAX_WBS_PER_OBJ);
        int32_t ammo = in.i32();
        if (b >= 0) s.max_ammo[b] = ammo;
        break;
      }
      default: in.skip(length);
    }
  }
  return 0;
}

// Takes no page argument, unlike the other writers: it always writes the shared mng_ship_page, so
// the caller has to put the ship there first.
void mng_WriteShipPage(CFILE* file) {
  const ship_page* page = &mng_ship_page;
  const ship& s = page->ship_struct;
  const physics_info& p = s.phys_info;
  mng_tag_writer out(file, PAGETYPE_SHIP);
  // Comes first because the reader assumes version 0 until it sees this record, and would read the
  // batteries below with 4-byte guns.
  out.tag_u8(SHIP_TAG_VERSION, TAGGED_SHIP_VERSION);
  out.tag_raw(SHIP_TAG_NAME, s.name);
  out.tag_str(SHIP_TAG_COCKPIT, s.cockpit_name);
  out.tag_str(SHIP_TAG_AUX, s.aux_name);
  out.tag_raw(SHIP_TAG_MODEL, page->model_name);
  out.tag_str(SHIP_TAG_DYING_MODEL, page->dying_model_name);
  // Each tag here has a matching case in ship_physics_value. That function knows one more, the
  // damage scale, which is written further down; a value added to only one side would be lost on a
  // round trip.
  const std::pair<uint8_t, float> values[] = {
      {SHIP_TAG_MASS, p.mass},
      {SHIP_TAG_DRAG, p.drag},
      {SHIP_TAG_SIZE, s.size},
      {SHIP_TAG_WIGGLE_AMPLITUDE, p.wiggle_amplitude},
      {SHIP_TAG_MAX_THRUST, p.max_thrust},
      {SHIP_TAG_MAX_ROT_THRUST, p.max_rot_thrust},
      {SHIP_TAG_MAX_ROLL_RATE, p.max_roll_rate},
      {SHIP_TAG_ROT_DRAG, p.rot_drag},
      {SHIP_TAG_WIGGLE_RATE, p.wiggle_rate},
      {SHIP_TAG_ROLL_RATIO, p.roll_ratio},
  };
  for (const auto& [tag, value] : values) out.tag_f32(tag, value);
  out.tag_i32(SHIP_TAG_PHYSICS_FLAGS, static_cast<int32_t>(p.flags));
  out.begin(SHIP_TAG_LOD_MODELS).str(page->medium_model_name).str(page->low_model_name).end();
  out.begin(SHIP_TAG_LOD_DISTANCES).f32(s.full_detail_distance).f32(s.medium_detail_distance).end();
  out.tag_f32(SHIP_TAG_DAMAGE_SCALE, s.damage_scale);
  out.tag_i32(SHIP_TAG_SHIP_FLAGS, s.ship_flags);
  for (int b = 0; b < MAX_WBS_PER_OBJ; b++) write_battery(out, SHIP_TAG_BATTERY, b, s.static_wb[b], false);
  out.begin(SHIP_TAG_WB_FLAGS);
  // The record holds one byte per battery, so only the low 8 bits of the flags reach the file.
  for (const static_wb_info& wb : s.static_wb) out.u8(static_cast<uint8_t>(wb.flags));
  out.end();
  out.begin(SHIP_TAG_QUAD_MASKS);
  for (const static_wb_info& wb : s.static_wb) out.u8(wb.quad_mask);
  out.end();
  // The gun-weapon and fire-sound names, battery by battery.
  for (int b = 0; b < MAX_WBS_PER_OBJ; b++) {
    for (int g = 0; g < MAX_WB_GUN_WEAPONS; g++)
      out.begin(SHIP_TAG_GUN_WEAPON)
          .u8(static_cast<uint8_t>(b))
          .u8(static_cast<uint8_t>(g))
          .str(page->gun_weapon_name[b][g])
          .end();
    // Fire sounds are numbered by firing mask rather than by gun, but use the same record shape of
    // battery, index and name.
    for (int m = 0; m < MAX_WB_FIRING_MASKS; m++)
      out.begin(SHIP_TAG_FIRE_SOUND)
          .u8(static_cast<uint8_t>(b))
          .u8(static_cast<uint8_t>(m))
          .str(page->fire_sound_name[b][m])
          .end();
  }
  for (int b = 0; b < MAX_WBS_PER_OBJ; b++) {
    const uint8_t n = static_cast<uint8_t>(b);
    // From here each record starts with its battery number, so the reader can place it without
    // depending on the order.
    out.begin(SHIP_TAG_BATTERY_FLAGS).u8(n).u8(s.battery_flags[b]).end();
    out.begin(SHIP_TAG_USAGE).u8(n).f32(s.static_wb[b].energy_usage).f32(s.static_wb[b].ammo_usage).end();
    out.begin(SHIP_TAG_FIRING_SOUND).u8(n).str(page->firing_sound_name[b]).end();
    out.begin(SHIP_TAG_SHOT_SOUND).u8(n).str(page->shot_sound_name[b]).end();
    out.begin(SHIP_TAG_SPEW_POWERUP).u8(n).str(page->spew_powerup_name[b]).end();
    out.begin(SHIP_TAG_MAX_AMMO).u8(n).i32(s.max_ammo[b]).end();
  }
  out.finish(SHIP_TAG_END);
}

// ---- Weapon pages ----

namespace {

// Tags missing from this list are partly in the physics tables and constants below: 5, 6, 10, 17,
// 21 to 23, 30 to 32 and 49. The numbers 9, 12 to 16 and 20 have no meaning here and are skipped
// when read. Check both places before giving a new record a number.
enum : uint8_t {
  WPN_TAG_RAW_NAME = 1,
  WPN_TAG_END = 2,
  WPN_TAG_RAW_HUD = 3,
  WPN_TAG_VERSION = 4,
  WPN_TAG_FLAGS = 7,
  WPN_TAG_RAW_FIRE = 8,
  WPN_TAG_SOUND = 11,
  WPN_TAG_SIZE = 18,
  WPN_TAG_IMPACT_SIZE = 19,
  WPN_TAG_VELOCITY = 24,
  WPN_TAG_ROT_X = 25,
  WPN_TAG_ROT_Y = 26,
  WPN_TAG_ROT_Z = 27,
  WPN_TAG_LIFE_TIME = 28,
  WPN_TAG_THRUST_TIME = 29,
  WPN_TAG_OLD_LIGHT = 33,
  WPN_TAG_PLAYER_DAMAGE = 34,
  WPN_TAG_LIGHT = 35,
  WPN_TAG_IMPACT_TIME = 36,
  WPN_TAG_SMOKE = 37,
  WPN_TAG_EXPLODE = 38,
  WPN_TAG_ALPHA = 39,
  WPN_TAG_EXPLODE_TIME = 40,
  WPN_TAG_EXPLODE_SIZE = 41,
  WPN_TAG_SPAWN_COUNT = 42,
  WPN_TAG_SPAWN = 43,
  WPN_TAG_FIRE = 44,
  WPN_TAG_HUD = 45,
  WPN_TAG_NAME = 46,
  WPN_TAG_PARTICLE = 47,
  WPN_TAG_PARTICLES = 48,
  WPN_TAG_IMPACT_FORCE = 50,
  WPN_TAG_IMPACT_PLAYER_DAMAGE = 51,
  WPN_TAG_SCORCH = 52,
  WPN_TAG_ICON = 53,
  WPN_TAG_SCORCH_SIZE = 54,
  WPN_TAG_ALTERNATE_SPAWN = 55,
  WPN_TAG_ALTERNATE_CHANCE = 56,
  WPN_TAG_IMPACT_RING = 57,
  WPN_TAG_ROBOT_SPAWN = 58,
  WPN_TAG_TERRAIN_DAMAGE = 59,
  WPN_TAG_HOMING_FOV = 60,
  WPN_TAG_ALTERNATE_SIZE = 61,
};
// Being above WEAPON_BLAST_VERSION, it keeps the reader from replacing the written impact values
// with derived ones.
constexpr uint8_t TAGGED_WEAPON_VERSION = 8;
// Pages before this version derive their blast from the damage and the explosion.
constexpr uint8_t WEAPON_BLAST_VERSION = 2;

// The 4-byte physics values of a weapon's tagged page, by tag, in the writer's order.
constexpr physics_tag WEAPON_PHYSICS_FIRST[] = {
    {5, &physics_info::mass}, {6, &physics_info::drag}, {10, &physics_info::max_thrust}};
// The physics values are split over three tables only because the writer puts other records
// between the groups; the reader searches all three.
constexpr physics_tag WEAPON_PHYSICS_LATER[] = {{21, &physics_info::rot_drag}, {22, &physics_info::max_rot_thrust}};
constexpr physics_tag WEAPON_PHYSICS_WIGGLE[] = {
    {30, &physics_info::wiggle_amplitude}, {31, &physics_info::wiggle_rate}, {32, &physics_info::restitution}};
// The flags and the bounce count are integers and so are read in the reader's switch, while the
// impact dot is a float and goes through weapon_float_for.
constexpr uint8_t WPN_TAG_PHYSICS_FLAGS = 17;
constexpr uint8_t WPN_TAG_BOUNCE_COUNT = 23;
constexpr uint8_t WPN_TAG_IMPACT_DOT = 49;

// The name a tagged name record fills.
char* weapon_name_for(weapon_page* page, uint8_t tag) {
  // Returns the buffer a plain name record fills, or null for any other tag. The reader writes up
  // to PAGENAME_LEN bytes into it, so each buffer returned must be that long. Sound names are
  // absent because a slot byte comes before the name, and the raw names because they need the
  // record's length.
  switch (tag) {
    case WPN_TAG_NAME: return page->weapon_struct.name;
    case WPN_TAG_SMOKE: return page->names[WPN_SMOKE_IMAGE];
    case WPN_TAG_EXPLODE: return page->names[WPN_EXPLODE_IMAGE];
    case WPN_TAG_SPAWN: return page->names[WPN_SPAWN_WEAPON];
    case WPN_TAG_FIRE: return page->names[WPN_FIRE_IMAGE];
    case WPN_TAG_HUD: return page->names[WPN_HUD_IMAGE];
    case WPN_TAG_PARTICLE: return page->names[WPN_PARTICLE_IMAGE];
    case WPN_TAG_SCORCH: return page->names[WPN_SCORCH_IMAGE];
    case WPN_TAG_ICON: return page->names[WPN_ICON_IMAGE];
    case WPN_TAG_ALTERNATE_SPAWN: return page->names[WPN_ALTERNATE_SPAWN_WEAPON];
    case WPN_TAG_ROBOT_SPAWN: return page->names[WPN_ROBOT_SPAWN];
    default: return nullptr;
  }
}

// The single-float records of a weapon's tagged page.
float* weapon_float_for(weapon& w, uint8_t tag) {
  // Returns where a single-float record is stored, or null when the tag is not one. Named tags are
  // tried first, then the three physics tables; no tag occurs in both, so the order does not
  // affect the result.
  switch (tag) {
    case WPN_TAG_SIZE: return &w.size;
    case WPN_TAG_IMPACT_SIZE: return &w.impact_size;
    // Only the z part of the velocity has a record, so x and y keep what the cleared page gave
    // them.
    case WPN_TAG_VELOCITY: return &w.physics.velocity.z;
    case WPN_TAG_ROT_X: return &w.physics.rot_velocity.x;
    case WPN_TAG_ROT_Y: return &w.physics.rot_velocity.y;
    case WPN_TAG_ROT_Z: return &w.physics.rot_velocity.z;
    case WPN_TAG_LIFE_TIME: return &w.life_time;
    case WPN_TAG_THRUST_TIME: return &w.thrust_time;
    case WPN_TAG_PLAYER_DAMAGE: return &w.player_damage;
    case WPN_TAG_IMPACT_TIME: return &w.impact_time;
    case WPN_TAG_ALPHA: return &w.alpha;
    case WPN_TAG_EXPLODE_TIME: return &w.explode_time;
    case WPN_TAG_EXPLODE_SIZE: return &w.explode_size;
    case WPN_TAG_IMPACT_FORCE: return &w.impact_force;
    case WPN_TAG_IMPACT_PLAYER_DAMAGE: return &w.impact_player_damage;
    case WPN_TAG_SCORCH_SIZE: return &w.scorch_size;
    case WPN_TAG_HOMING_FOV: return &w.homing_fov;
    case WPN_TAG_ALTERNATE_SIZE: return &w.alternate_size;
    case WPN_TAG_IMPACT_DOT: return &w.physics.impact_dot_limit;
    default: break;
  }
  for (const physics_tag& p : WEAPON_PHYSICS_FIRST)
    if (p.tag == tag) return &(w.physics.*p.value);
  for (const physics_tag& p : WEAPON_PHYSICS_LATER)
    if (p.tag == tag) return &(w.physics.*p.value);
  for (const physics_tag& p : WEAPON_PHYSICS_WIGGLE)
    if (p.tag == tag) return &(w.physics.*p.value);
  return nullptr;
}

}  // namespace

// Tries each tag as a name, then as a float, then in the switch. Old pages get their blast values
// at the end tag, when all the inputs have been read. A page cut short returns 0 before any of
// that and before `used` is set here.
int mng_ReadWeaponPage(CFILE* file, weapon_page* page) {
  mng_ClearWeaponPage(page);
  weapon& w = page->weapon_struct;
  // Stays 0 when the page has no version record, which makes the end tag treat it as one that
  // needs its blast derived.
  uint8_t version = 0;
  mng_tag_reader in(file);
  uint8_t tag, length;
  while (in.next(&tag, &length)) {
    if (char* name = weapon_name_for(page, tag)) {
      in.str(name, PAGENAME_LEN);
      continue;
    }
    if (float* value = weapon_float_for(w, tag)) {
      *value = in.f32();
      continue;
    }
    switch (tag) {
      case WPN_TAG_END:
        // With a player damage of 20 this gives an impact damage of 20 and an impact force of
        // 2000. The stored impact size serves only as a switch: if it is above 0 and the explosion
        // size is 4, it becomes 6 and the impact time is taken from the explosion; if it is 0,
        // both size and time stay as read.
        if (version < WEAPON_BLAST_VERSION) {
          w.impact_player_damage = w.player_damage;
          w.impact_force = 100.0f * w.player_damage;
          if (w.impact_size > 0) {
            w.impact_time = w.explode_time;
            w.impact_size = 1.5f * w.explode_size;
          }
        }
        // Runs once all names are in, since the HUD and fire images can each come from two
        // different records. Names at indices below WPN_EXPLODE_IMAGE are left as they were read.
        for (int i = WPN_EXPLODE_IMAGE; i < WPN_NAME_COUNT; i++) mng_ClearInvalidName(page->names[i]);
        w.used = 1;
        return 1;
      case WPN_TAG_VERSION: version = in.u8(); break;
      case WPN_TAG_RAW_NAME: in.raw(w.name, sizeof w.name, length); break;
      case WPN_TAG_RAW_HUD: in.raw(page->names[WPN_HUD_IMAGE], PAGENAME_LEN, length); break;
      case WPN_TAG_RAW_FIRE: in.raw(page->names[WPN_FIRE_IMAGE], PAGENAME_LEN, length); break;
      case WPN_TAG_FLAGS: w.flags = static_cast<uint32_t>(in.i32()); break;
      case WPN_TAG_PHYSICS_FLAGS: w.physics.flags = static_cast<uint32_t>(in.i32()); break;
      case WPN_TAG_BOUNCE_COUNT: w.physics.bounce_count = in.i32(); break;
      case WPN_TAG_SOUND: {
        // The slot and name are both read before the slot is tested, so a sound beyond the table
        // is dropped without losing the place in the file. The sound names lie one after another
        // from WPN_SOUND_0, which the addition relies on.
        uint8_t slot = in.u8();
        char name[PAGENAME_LEN];
        in.str(name, sizeof name);
        if (slot < MAX_WEAPON_SOUNDS) memcpy(page->names[WPN_SOUND_0 + slot], name, sizeof name);
        break;
      }
      // The older light record is just four floats, 16 bytes, without a time interval, second
      // colour or time bits. Since it cannot say when the light is on, all 32 time bits are set;
      // the zeros of an empty field would leave none of them on.
      case WPN_TAG_OLD_LIGHT:
        w.light.light_distance = in.f32();
        w.light.red1 = in.f32();
        w.light.green1 = in.f32();
        w.light.blue1 = in.f32();
        w.light.timebits = 0xFFFFFFFF;
        break;
      // The page's own version must not be passed here: read_light counts by the generic page's
      // versions, and a weapon page of version 2, say, would then be read as holding only 20 of
      // the 42 bytes.
      case WPN_TAG_LIGHT: read_light(in, w.light, FULL_LIGHT_VERSION); break;
      case WPN_TAG_SPAWN_COUNT: w.spawn_count = in.u8(); break;
      case WPN_TAG_ALTERNATE_CHANCE: w.alternate_spawn_chance = in.u8(); break;
      case WPN_TAG_PARTICLES:
        w.particle_count = in.u8();
        w.particle_life = in.f32();
        w.particle_size = in.f32();
        break;
      case WPN_TAG_IMPACT_RING:
        w.impact_ring_time = in.f32();
        w.impact_ring_size = in.f32();
        break;
      case WPN_TAG_TERRAIN_DAMAGE:
        w.terrain_damage_size = in.f32();
        w.terrain_damage_depth = in.u8();
        break;
      default: in.skip(length);
    }
  }
  return 0;
}

// Uses the string form for every name and the full light record, never the raw names or the old
// light that the reader still accepts. Any value added here needs its place in weapon_name_for,
// weapon_float_for or the reader's switch.
void mng_WriteWeaponPage(CFILE* file, const weapon_page* page) {
  const weapon& w = page->weapon_struct;
  const physics_info& p = w.physics;
  mng_tag_writer out(file, PAGETYPE_WEAPON);
  out.tag_u8(WPN_TAG_VERSION, TAGGED_WEAPON_VERSION);
  out.tag_str(WPN_TAG_NAME, w.name);
  out.tag_str(WPN_TAG_EXPLODE, page->names[WPN_EXPLODE_IMAGE]);
  out.tag_str(WPN_TAG_PARTICLE, page->names[WPN_PARTICLE_IMAGE]);
  out.begin(WPN_TAG_PARTICLES).u8(w.particle_count).f32(w.particle_life).f32(w.particle_size).end();
  out.tag_str(WPN_TAG_SPAWN, page->names[WPN_SPAWN_WEAPON]);
  out.tag_u8(WPN_TAG_SPAWN_COUNT, w.spawn_count);
  out.tag_str(WPN_TAG_ROBOT_SPAWN, page->names[WPN_ROBOT_SPAWN]);
  out.tag_str(WPN_TAG_ALTERNATE_SPAWN, page->names[WPN_ALTERNATE_SPAWN_WEAPON]);
  out.tag_u8(WPN_TAG_ALTERNATE_CHANCE, w.alternate_spawn_chance);
  out.tag_str(WPN_TAG_HUD, page->names[WPN_HUD_IMAGE]);
  out.tag_str(WPN_TAG_FIRE, page->names[WPN_FIRE_IMAGE]);
  out.tag_f32(WPN_TAG_HOMING_FOV, w.homing_fov);
  out.tag_f32(WPN_TAG_ALTERNATE_SIZE, w.alternate_size);
  out.begin(WPN_TAG_IMPACT_RING).f32(w.impact_ring_time).f32(w.impact_ring_size).end();
  // The tag and the member come from the same table row the reader searches, so the two sides
  // cannot disagree about these values.
  for (const physics_tag& t : WEAPON_PHYSICS_FIRST) out.tag_f32(t.tag, p.*t.value);
  out.tag_i32(WPN_TAG_FLAGS, static_cast<int32_t>(w.flags));
  out.tag_i32(WPN_TAG_PHYSICS_FLAGS, static_cast<int32_t>(p.flags));
  out.tag_f32(WPN_TAG_SIZE, w.size);
  out.begin(WPN_TAG_TERRAIN_DAMAGE).f32(w.terrain_damage_size).u8(w.terrain_damage_depth).end();
  out.tag_f32(WPN_TAG_ALPHA, w.alpha);
  out.tag_f32(WPN_TAG_EXPLODE_TIME, w.explode_time);
  out.tag_f32(WPN_TAG_EXPLODE_SIZE, w.explode_size);
  out.tag_f32(WPN_TAG_PLAYER_DAMAGE, w.player_damage);
  out.tag_f32(WPN_TAG_IMPACT_SIZE, w.impact_size);
  out.tag_f32(WPN_TAG_IMPACT_TIME, w.impact_time);
  out.tag_f32(WPN_TAG_IMPACT_PLAYER_DAMAGE, w.impact_player_damage);
  out.tag_f32(WPN_TAG_IMPACT_FORCE, w.impact_force);
  for (const physics_tag& t : WEAPON_PHYSICS_LATER) out.tag_f32(t.tag, p.*t.value);
  out.tag_i32(WPN_TAG_BOUNCE_COUNT, p.bounce_count);
  out.tag_f32(WPN_TAG_VELOCITY, p.velocity.z);
  out.tag_f32(WPN_TAG_ROT_X, p.rot_velocity.x);
  out.tag_f32(WPN_TAG_ROT_Y, p.rot_velocity.y);
  out.tag_f32(WPN_TAG_ROT_Z, p.rot_velocity.z);
  out.tag_f32(WPN_TAG_LIFE_TIME, w.life_time);
  out.tag_f32(WPN_TAG_THRUST_TIME, w.thrust_time);
  for (const physics_tag& t : WEAPON_PHYSICS_WIGGLE) out.tag_f32(t.tag, p.*t.value);
  out.tag_f32(WPN_TAG_IMPACT_DOT, p.impact_dot_limit);
  write_light(out, WPN_TAG_LIGHT, w.light);
  // Every slot is written with its number, empty ones too.
  for (int i = 0; i < MAX_WEAPON_SOUNDS; i++)
    out.begin(WPN_TAG_SOUND).u8(static_cast<uint8_t>(i)).str(page->names[WPN_SOUND_0 + i]).end();
  out.tag_str(WPN_TAG_SMOKE, page->names[WPN_SMOKE_IMAGE]);
  out.tag_str(WPN_TAG_SCORCH, page->names[WPN_SCORCH_IMAGE]);
  out.tag_str(WPN_TAG_ICON, page->names[WPN_ICON_IMAGE]);
  out.tag_f32(WPN_TAG_SCORCH_SIZE, w.scorch_size);
  out.finish(WPN_TAG_END);
}

// ---- Generic object pages ----

namespace {

// Together with the constants and the table below, every number from 1 to 46 is taken: 5, 6, 28,
// 31 and 41 are single floats and 21 to 27 are in GENERIC_PHYSICS. A new record therefore starts
// at 47.
enum : uint8_t {
  GEN_TAG_NAME = 1,
  GEN_TAG_END = 2,
  GEN_TAG_MODEL = 3,
  GEN_TAG_VERSION = 4,
  GEN_TAG_SIZE = 7,
  GEN_TAG_ANIM_ROW = 8,
  GEN_TAG_FLAGS = 9,
  GEN_TAG_PHYSICS_FLAGS = 10,
  GEN_TAG_AI = 11,
  GEN_TAG_TYPE = 12,
  GEN_TAG_SCORE = 13,
  GEN_TAG_DROPPED_BYTE = 14,
  GEN_TAG_SOUND = 15,
  GEN_TAG_HIT_POINTS = 16,
  GEN_TAG_LIGHT = 17,
  GEN_TAG_BATTERY = 18,
  GEN_TAG_GUN_WEAPON = 19,
  GEN_TAG_DROPPED_NAME = 20,
  GEN_TAG_ROT_VELOCITY = 29,
  GEN_TAG_BOUNCE_COUNT = 30,
  GEN_TAG_FLICKER_DISTANCE = 32,
  GEN_TAG_LOD_MODELS = 33,
  GEN_TAG_IMPACT = 34,
  GEN_TAG_FIRE_SOUND = 35,
  GEN_TAG_WB_FLAGS = 36,
  GEN_TAG_DESCRIPTION = 37,
  GEN_TAG_AI_SOUND = 38,
  GEN_TAG_LOD_DISTANCES = 39,
  GEN_TAG_ANIM_SOUND = 40,
  GEN_TAG_QUAD_MASKS = 42,
  GEN_TAG_TUNING = 43,
  GEN_TAG_DEATH_SPEW = 44,
  GEN_TAG_DIRECTIONAL_DOT = 45,
  GEN_TAG_ICON = 46,
};
// Higher than every version the reader compares against, so a page written here is always read in
// its newest form: 16-bit animation frames, 2-byte guns, battery animation values and the full AI
// record. Lowering it without changing the writer would make the two disagree.
constexpr uint8_t TAGGED_GENERIC_VERSION = 27;
// The length bytes the writer puts on its AI and battery-flag records (the reader does not use
// them).
constexpr int GEN_AI_LENGTH = 76;
// Given to the writer outright in place of a counted length. The reader takes one byte for each
// battery whatever this says.
constexpr int GEN_WB_FLAGS_LENGTH = 84;

// The 4-byte physics values of a generic page, by tag, in the writer's order.
constexpr physics_tag GENERIC_PHYSICS[] = {
    {21, &physics_info::rot_drag},      {22, &physics_info::max_thrust}, {23, &physics_info::max_rot_thrust},
    {24, &physics_info::max_roll_rate}, {25, &physics_info::roll_ratio}, {26, &physics_info::wiggle_amplitude},
    {27, &physics_info::wiggle_rate},
};
constexpr uint8_t GEN_TAG_MASS = 5, GEN_TAG_DRAG = 6, GEN_TAG_VELOCITY = 28, GEN_TAG_RESTITUTION = 31,
                  GEN_TAG_IMPACT_DOT = 41;

// tag 43's thirteen values in file order.
float* generic_tuning_value(ai_info& ai, int i) {
  // `b` picks tuning_b, otherwise tuning_c is used: value 0 is tuning_b[2] and value 5 is
  // tuning_c[0]. The rows cover tuning_c[0] to [8] and tuning_b[1] to [4] once each; tuning_b[0]
  // is stored in the AI record instead. Reader and writer share this table, so its order is the
  // file's. `i` must be 0 to 12, as it is not checked.
  static constexpr struct {
    bool b;
    int index;
  } ORDER[13] = {{true, 2},  {false, 1}, {false, 2}, {false, 3}, {false, 4}, {false, 0}, {false, 5},
                 {false, 6}, {true, 4},  {false, 7}, {true, 1},  {false, 8}, {true, 3}};
  return ORDER[i].b ? &ai.tuning_b[ORDER[i].index] : &ai.tuning_c[ORDER[i].index];
}
// tag 11's tuning_a values after the first three.
constexpr int AI_TUNING_ORDER[] = {3, 7, 4, 8, 6, 5, 9, 10, 11, 12};

// Returns where a single-float record goes, or null for any other tag, which sends the reader to
// its switch. The flicker distance and directional dot are found here because they are kept apart
// from the light record.
float* generic_float_for(object_info& oi, uint8_t tag) {
  physics_info& p = oi.physics;
  switch (tag) {
    case GEN_TAG_MASS: return &p.mass;
    case GEN_TAG_DRAG: return &p.drag;
    case GEN_TAG_SIZE: return &oi.size;
    case GEN_TAG_VELOCITY: return &p.velocity.z;
    case GEN_TAG_RESTITUTION: return &p.restitution;
    case GEN_TAG_IMPACT_DOT: return &p.impact_dot_limit;
    case GEN_TAG_FLICKER_DISTANCE: return &oi.light.flicker_distance;
    case GEN_TAG_DIRECTIONAL_DOT: return &oi.light.directional_dot;
    default: break;
  }
  for (const physics_tag& t : GENERIC_PHYSICS)
    if (t.tag == tag) return &(p.*t.value);
  return nullptr;
}

// The record has grown with the versions: 4 bytes up to version 6, 16 for 7 to 9, 32 for 10, 72
// for 11 and 12, 68 for 13 to 15, and 72 again from 16. The length byte is not used, so these
// tests alone keep the reader in step with the file.
void read_generic_ai(mng_tag_reader& in, ai_info& ai, int version) {
  // The oldest form holds only the flags. Everything else, the notify flags included, keeps its
  // value from the cleared page.
  if (version <= 6) {
    ai.ai_flags = static_cast<uint32_t>(in.i32());
    return;
  }
  // Set before the file's bits are read, which are then added with |= and not assigned, so these
  // bits are on whatever the file says.
  ai.notify_flags = GENERIC_NOTIFY_ALWAYS;
  ai.ai_flags = static_cast<uint32_t>(in.i32());
  ai.ai_class = in.u8();
  ai.ai_type = in.u8();
  // Versions 7 to 12 have 4 bytes between the AI type and the movement class that are no longer
  // kept. They must be stepped over, or the movement class would be taken from them.
  if (version < 13) in.skip(4);
  ai.movement_class = in.u8();
  ai.ai_byte_2 = in.u8();
  ai.field_of_view = in.f32();
  if (version > 9) {
    for (int i = 0; i < 3; i++) ai.tuning_a[i] = in.f32();
    ai.notify_flags |= static_cast<uint32_t>(in.i32());
  }
  if (version < 11) {
    // Versions 7 to 10 lack tuning_a[3] to [12], so these are filled in, for example 16000 at
    // index 3 and 10 at index 7. The first three entries are placeholders that keep the indices
    // aligned; the loop starts at 3 and never uses them.
    static constexpr float DEFAULTS[13] = {0, 0, 0, 16000, 1, 1, 0.5f, 10, 0.4f, 9, 13, 3.1f, 4.5f};
    for (int i = 3; i < 13; i++) ai.tuning_a[i] = DEFAULTS[i];
    return;
  }
  // The file does not hold these in index order: the first float goes to tuning_a[3], the second
  // to tuning_a[7], the third to tuning_a[4].
  for (int i : AI_TUNING_ORDER) ai.tuning_a[i] = in.f32();
  // Pages of version 11 to 15 end before this value; the end tag works it out for every version
  // below 16.
  if (version >= 16) ai.tuning_b[0] = in.f32();
}

}  // namespace

// Many records changed shape over time, so the version read so far is passed on to the readers of
// the AI, light, battery and animation records. On success the page holds a heap copy of the
// description, made by strdup; on failure that copy is released before returning 0.
int mng_ReadGenericPage(CFILE* file, generic_page* page) {
  mng_ClearGenericPage(page);
  object_info& oi = page->objinfo_struct;
  ai_info& ai = page->ai;
  // Stands for version 0 until the version record is read, so that record has to come before any
  // whose shape depends on it.
  int version = 0;
  mng_tag_reader in(file);
  uint8_t tag, length;
  char scratch[PAGENAME_LEN];
  // A byte read from a record that names a slot, and whether it names one.
  auto slot = [&in](int count) { return index_below(in.u8(), count); };
  while (in.next(&tag, &length)) {
    if (float* value = generic_float_for(oi, tag)) {
      *value = in.f32();
      continue;
    }
    switch (tag) {
      case GEN_TAG_END:
        // Has to follow the AI record, which supplies tuning_a[7] and assigns the AI flags whole.
        // A tuning_a[7] of 60 gives 6, while the default of 10 gives 1, which is raised to the
        // minimum of 4.
        if (version < 16) {
          ai.tuning_b[0] = std::max(ai.tuning_a[7] / 10.0f, 4.0f);
          ai.ai_flags |= 0x2000000;
        }
        mng_ClearInvalidName(page->med_image_name);
        mng_ClearInvalidName(page->lo_image_name);
        // From here all the sound and death spew names are checked in one pass after the last
        // record, so it does not matter in which order they were read. The model, icon and weapon
        // names are not part of this pass.
        for (auto& name : page->sound_name) mng_ClearInvalidName(name);
        for (auto& name : page->death_spew_name) mng_ClearInvalidName(name);
        for (auto& name : page->ai_sound_name) mng_ClearInvalidName(name);
        for (auto& battery : page->fire_sound_name)
          for (auto& name : battery) mng_ClearInvalidName(name);
        for (auto& row : page->anim_sound_name)
          for (auto& name : row) mng_ClearInvalidName(name);
        return 1;
      case GEN_TAG_VERSION: version = in.u8(); break;
      case GEN_TAG_NAME: in.str(oi.name, sizeof oi.name); break;
      case GEN_TAG_MODEL: in.str(page->image_name, sizeof page->image_name); break;
      case GEN_TAG_ICON: in.str(oi.icon_name, sizeof oi.icon_name); break;
      case GEN_TAG_TYPE: oi.type = in.u8(); break;
      case GEN_TAG_SCORE: oi.score = in.u8(); break;
      // The value has no field any more, but its byte must still be read to reach the next record.
      case GEN_TAG_DROPPED_BYTE: in.u8(); break;
      case GEN_TAG_DROPPED_NAME: in.str(scratch, sizeof scratch); break;
      case GEN_TAG_FLAGS: oi.flags = in.i32(); break;
      case GEN_TAG_HIT_POINTS: oi.hit_points = in.i32(); break;
      case GEN_TAG_PHYSICS_FLAGS: oi.physics.flags = static_cast<uint32_t>(in.i32()); break;
      case GEN_TAG_BOUNCE_COUNT: oi.physics.bounce_count = in.i32(); break;
      case GEN_TAG_ROT_VELOCITY:
        oi.physics.rot_velocity.x = in.f32();
        oi.physics.rot_velocity.y = in.f32();
        oi.physics.rot_velocity.z = in.f32();
        break;
      case GEN_TAG_ANIM_ROW: {
        int row = slot(NUM_MOVEMENT_CLASSES);
        // Each entry takes 2 bytes up to version 3, 6 bytes for versions 4 to 19 and 8 bytes from
        // version 20. The loop runs even when the row is out of range, since the entries have to
        // be read either way.
        for (int i = 0; i < NUM_ANIMS_PER_CLASS; i++) {
          anim_entry a{};
          a.from = version > 19 ? in.i16() : in.s8();
          a.to = version > 19 ? in.i16() : in.s8();
          // The oldest pages have no times, so every animation gets 1.
          a.time = version <= 3 ? 1.0f : in.f32();
          if (row >= 0) {
            page->anim[row][i].from = a.from;
            page->anim[row][i].to = a.to;
            page->anim[row][i].time = a.time;
          }
        }
        break;
      }
      case GEN_TAG_AI: read_generic_ai(in, ai, version); break;
      case GEN_TAG_SOUND:
      case GEN_TAG_AI_SOUND: {
        // The limits differ by kind, two object sounds against five AI sounds, so the same slot
        // number can be accepted for one and dropped for the other.
        int n = slot(tag == GEN_TAG_SOUND ? 2 : 5);
        in.str(scratch, sizeof scratch);
        if (n >= 0)
          memcpy(tag == GEN_TAG_SOUND ? page->sound_name[n] : page->ai_sound_name[n], scratch, sizeof scratch);
        break;
      }
      // Here the page's own version is the right one to pass, since the light record's steps at 2,
      // 3 and 5 are counted in generic page versions.
      case GEN_TAG_LIGHT: read_light(in, oi.light, version); break;
      case GEN_TAG_BATTERY: {
        int b = slot(MAX_WBS_PER_OBJ);
        static_wb_info wb = b >= 0 ? page->static_wb[b] : static_wb_info{};
        // Guns are 4 bytes wide up to version 7, and the animation values exist from version 12.
        // Versions 8 to 11 therefore have neither. The copy made above keeps the flags and quad
        // mask from their own records.
        read_battery(in, wb, version <= 7, version > 11);
        if (b >= 0) page->static_wb[b] = wb;
        break;
      }
      case GEN_TAG_GUN_WEAPON:
      case GEN_TAG_FIRE_SOUND: {
        int b = slot(MAX_WBS_PER_OBJ);
        int g = slot(MAX_WB_GUN_WEAPONS);
        in.str(scratch, sizeof scratch);
        // Tested only after the name is read, so a bad index costs one record and not the reader's
        // place.
        if (b < 0 || g < 0) break;
        memcpy(tag == GEN_TAG_GUN_WEAPON ? page->weapon_name[b][g] : page->fire_sound_name[b][g], scratch,
               sizeof scratch);
        break;
      }
      case GEN_TAG_LOD_MODELS:
        in.str(page->med_image_name, sizeof page->med_image_name);
        in.str(page->lo_image_name, sizeof page->lo_image_name);
        break;
      case GEN_TAG_IMPACT:
        oi.impact_size = in.f32();
        oi.impact_time = in.f32();
        oi.impact_damage = in.f32();
        break;
      case GEN_TAG_WB_FLAGS:
        for (static_wb_info& wb : page->static_wb) wb.flags = in.u8();
        break;
      case GEN_TAG_QUAD_MASKS:
        for (static_wb_info& wb : page->static_wb) wb.quad_mask = in.u8();
        break;
      case GEN_TAG_DESCRIPTION: {
        char text[GENERIC_DESCRIPTION_LEN + 1];
        // Reads to the NUL and not by the length byte, because the text may be longer than 255
        // bytes. The buffer has one byte more than the longest description, for that NUL.
        in.text(text, sizeof text);
        // A second description record replaces the first, and without this the first copy would
        // leak. It also means the pointer must be null or a heap string whenever this line is
        // reached.
        free(oi.description);
        oi.description = strdup(text);
        break;
      }
      case GEN_TAG_LOD_DISTANCES:
        oi.med_lod_distance = in.f32();
        oi.lo_lod_distance = in.f32();
        break;
      case GEN_TAG_ANIM_SOUND: {
        int row = slot(NUM_MOVEMENT_CLASSES);
        int state = slot(NUM_ANIMS_PER_CLASS);
        in.str(scratch, sizeof scratch);
        if (row >= 0 && state >= 0) memcpy(page->anim_sound_name[row][state], scratch, sizeof scratch);
        break;
      }
      case GEN_TAG_TUNING:
        for (int i = 0; i < 13; i++) *generic_tuning_value(ai, i) = in.f32();
        break;
      case GEN_TAG_DEATH_SPEW: {
        int n = slot(2);
        // There is one flags field for both spews, so the last record read decides it, even one
        // whose slot is out of range. The writer puts the same flags in both records.
        oi.death_spew_flags = in.u8();
        float chance = in.f32();
        int16_t count = in.i16();
        in.str(scratch, sizeof scratch);
        if (n < 0) break;
        oi.death_spew_chance[n] = chance;
        oi.death_spew_count[n] = count;
        memcpy(page->death_spew_name[n], scratch, sizeof scratch);
        break;
      }
      default: in.skip(length);
    }
  }
  // The caller gets no description from a failed read, so the copy is released here, and the
  // pointer is cleared so that a later clean-up does not free it twice. The other fields keep what
  // was read.
  free(oi.description);
  oi.description = nullptr;
  return 0;
}

// Writes every record in the newest form the reader knows, with the version first because the
// reader takes the page as version 0 until then. The page is only read, so the description stays
// with its owner.
void mng_WriteGenericPage(CFILE* file, const generic_page* page) {
  const object_info& oi = page->objinfo_struct;
  const physics_info& p = oi.physics;
  const ai_info& ai = page->ai;
  mng_tag_writer out(file, PAGETYPE_GENERIC);
  out.tag_u8(GEN_TAG_VERSION, TAGGED_GENERIC_VERSION);
  out.tag_u8(GEN_TAG_TYPE, static_cast<uint8_t>(oi.type));
  out.tag_str(GEN_TAG_NAME, oi.name);
  out.tag_str(GEN_TAG_MODEL, page->image_name);
  out.begin(GEN_TAG_IMPACT).f32(oi.impact_size).f32(oi.impact_time).f32(oi.impact_damage).end();
  out.begin(GEN_TAG_LOD_MODELS).str(page->med_image_name).str(page->lo_image_name).end();
  out.tag_u8(GEN_TAG_SCORE, static_cast<uint8_t>(oi.score));
  // The reader drops this name, so it is written empty.
  out.tag_str(GEN_TAG_DROPPED_NAME, "");
  if (oi.description) {
    // The text can be longer than a length byte counts; the reader reads it to its NUL.
    size_t n = strnlen(oi.description, GENERIC_DESCRIPTION_LEN);
    out.begin(GEN_TAG_DESCRIPTION);
    // Written byte by byte, followed by its own NUL, which is what the reader stops at. The text
    // was cut to GENERIC_DESCRIPTION_LEN so that it fits the reader's buffer.
    for (size_t i = 0; i < n; i++) out.u8(static_cast<uint8_t>(oi.description[i]));
    // The length counts the NUL, so 10 characters give 11. From 254 characters on it stays at 255,
    // the highest a byte holds, and no longer tells the true size.
    out.u8(0).end(static_cast<int>(std::min<size_t>(n + 1, 255)));
  }
  out.tag_str(GEN_TAG_ICON, oi.icon_name);
  out.begin(GEN_TAG_LOD_DISTANCES).f32(oi.med_lod_distance).f32(oi.lo_lod_distance).end();
  out.tag_f32(GEN_TAG_MASS, p.mass);
  out.tag_f32(GEN_TAG_DRAG, p.drag);
  out.tag_f32(GEN_TAG_SIZE, oi.size);
  write_light(out, GEN_TAG_LIGHT, oi.light);
  // These two are not in the light record, so without these lines they would be lost.
  out.tag_f32(GEN_TAG_FLICKER_DISTANCE, oi.light.flicker_distance);
  out.tag_f32(GEN_TAG_DIRECTIONAL_DOT, oi.light.directional_dot);
  out.tag_i32(GEN_TAG_HIT_POINTS, oi.hit_points);
  out.tag_i32(GEN_TAG_FLAGS, oi.flags);
  out.tag_i32(GEN_TAG_PHYSICS_FLAGS, static_cast<int32_t>(p.flags));
  for (const physics_tag& t : GENERIC_PHYSICS) out.tag_f32(t.tag, p.*t.value);
  out.tag_f32(GEN_TAG_VELOCITY, p.velocity.z);
  out.begin(GEN_TAG_ROT_VELOCITY).f32(p.rot_velocity.x).f32(p.rot_velocity.y).f32(p.rot_velocity.z).end();
  out.tag_i32(GEN_TAG_BOUNCE_COUNT, p.bounce_count);
  out.tag_f32(GEN_TAG_RESTITUTION, p.restitution);
  out.tag_f32(GEN_TAG_IMPACT_DOT, p.impact_dot_limit);
  // Field for field the order read_generic_ai expects from version 16 on, without the 4 skipped
  // bytes that versions below 13 had. Any change here needs a new version and a matching branch
  // there.
  out.begin(GEN_TAG_AI)
      .i32(static_cast<int32_t>(ai.ai_flags))
      .u8(ai.ai_class)
      .u8(ai.ai_type)
      .u8(ai.movement_class)
      .u8(ai.ai_byte_2)
      .f32(ai.field_of_view);
  for (int i = 0; i < 3; i++) out.f32(ai.tuning_a[i]);
  // The reader always adds these notify bits.
  out.i32(static_cast<int32_t>(ai.notify_flags & ~GENERIC_NOTIFY_ALWAYS));
  // Walks the same index table as the reader, so each value returns to the place it came from.
  for (int i : AI_TUNING_ORDER) out.f32(ai.tuning_a[i]);
  out.f32(ai.tuning_b[0]).end(GEN_AI_LENGTH);
  for (int i = 0; i < 2; i++) out.begin(GEN_TAG_SOUND).u8(static_cast<uint8_t>(i)).str(page->sound_name[i]).end();
  for (int i = 0; i < 5; i++) out.begin(GEN_TAG_AI_SOUND).u8(static_cast<uint8_t>(i)).str(page->ai_sound_name[i]).end();
  for (int i = 0; i < 2; i++)
    out.begin(GEN_TAG_DEATH_SPEW)
        .u8(static_cast<uint8_t>(i))
        .u8(oi.death_spew_flags)
        .f32(oi.death_spew_chance[i])
        .i16(oi.death_spew_count[i])
        .str(page->death_spew_name[i])
        .end();
  // generic_tuning_value hands out a writable pointer and so needs a non-const ai_info; a copy
  // lets the writer use the reader's table while the page stays const.
  ai_info tuning = ai;
  out.begin(GEN_TAG_TUNING);
  for (int i = 0; i < 13; i++) out.f32(*generic_tuning_value(tuning, i));
  out.end();
  for (int row = 0; row < NUM_MOVEMENT_CLASSES; row++) {
    out.begin(GEN_TAG_ANIM_ROW).u8(static_cast<uint8_t>(row));
    // Frames go out as 16-bit numbers followed by the time, the form the reader expects above
    // version 19.
    for (const anim_entry& a : page->anim[row]) out.i16(a.from).i16(a.to).f32(a.time);
    out.end();
  }
  out.begin(GEN_TAG_WB_FLAGS);
  // As on ship pages, only the low byte of each battery's flags is stored.
  for (const static_wb_info& wb : page->static_wb) out.u8(static_cast<uint8_t>(wb.flags));
  out.end(GEN_WB_FLAGS_LENGTH);
  // The animation values are included because the reader expects them for any version above 11.
  for (int b = 0; b < MAX_WBS_PER_OBJ; b++) write_battery(out, GEN_TAG_BATTERY, b, page->static_wb[b], true);
  write_battery_names(out, GEN_TAG_GUN_WEAPON, page->weapon_name);
  out.begin(GEN_TAG_QUAD_MASKS);
  for (const static_wb_info& wb : page->static_wb) out.u8(wb.quad_mask);
  out.end();
  // Fire sounds go through the same helper as the weapon names, with an entry for each gun index,
  // which is the range the reader accepts for both.
  write_battery_names(out, GEN_TAG_FIRE_SOUND, page->fire_sound_name);
  for (int row = 0; row < NUM_MOVEMENT_CLASSES; row++)
    for (int state = 0; state < NUM_ANIMS_PER_CLASS; state++)
      out.begin(GEN_TAG_ANIM_SOUND)
          .u8(static_cast<uint8_t>(row))
          .u8(static_cast<uint8_t>(state))
          .str(page->anim_sound_name[row][state])
          .end();
  out.finish(GEN_TAG_END);
}
