// Pilot files from a field list; see pilot_builder.h.
#include "tests/support/pilot_builder.h"

#include "tests/support/bytes.h"

namespace ks_test {

namespace {

// Turns a PilotFields record into the bytes of a pilot file, one append after another, so the
// order of statements is the file's layout. BuildPilotFile sends version 18 to old_layout and
// writes other versions itself, adding fields as the version number allows. Both share the helpers
// for zero-ended texts, overridable counts and binding records.
void cstr(Bytes& b, const std::string& s) { b.str(s).u8(0); }

// With -1 taken as "use the list's size", a real -1 in a 32-bit count is asked for as 4294967295,
// which the cast turns into -1. Byte-sized counts keep the low 8 bits, so 300 is written as 44.
int count_or(int64_t count, size_t size) { return count == -1 ? static_cast<int>(size) : static_cast<int>(count); }

void bindings(Bytes& b, const PilotFields& f) {
  // 18 bytes per record, without a count; the caller writes that just before.
  for (const PilotBindingRecord& r : f.bindings)
    b.i32(r.id).i32(r.type[0]).i32(r.type[1]).u32(r.value).u8(r.flags[0]).u8(r.flags[1]);
}

std::vector<uint8_t> old_layout(const PilotFields& f) {
  Bytes b;
  b.i32(18);
  cstr(b, f.name);
  b.i32(f.old_numbers[0]).i32(f.old_numbers[1]);
  cstr(b, f.ship);
  cstr(b, f.logo);
  b.u8(f.difficulty).u8(f.hud_mode).u16(f.hud_stat).u16(f.hud_graphical_stat);
  cstr(b, f.audio[0]);
  cstr(b, f.audio[1]);
  b.u8(static_cast<uint8_t>(count_or(f.primary_count, f.primary_order.size())));
  for (uint16_t v : f.primary_order) b.u16(v);
  b.u8(static_cast<uint8_t>(count_or(f.secondary_count, f.secondary_order.size())));
  for (uint16_t v : f.secondary_order) b.u16(v);
  b.i32(f.window_w).i32(f.window_h);
  // No count precedes the sensitivities or the macros in this layout, so short lists are padded to
  // 2, 6 and 8 entries and surplus entries are dropped.
  for (size_t i = 0; i < 2; i++) b.f32(i < f.mouse_sensitivity.size() ? f.mouse_sensitivity[i] : 1.0f);
  for (size_t i = 0; i < 6; i++) b.f32(i < f.joy_sensitivity.size() ? f.joy_sensitivity[i] : 1.0f);
  b.u16(f.picture_id);
  b.i32(count_or(f.mission_count, f.old_missions.size()));
  // These names carry a length byte and no closing zero, unlike the other texts, so they must stay
  // under 256 characters.
  for (const std::string& m : f.old_missions) b.u8(1).u8(0).u8(static_cast<uint8_t>(m.size())).str(m);
  b.u8(f.read_controller);
  b.u8(static_cast<uint8_t>(count_or(f.binding_count, f.bindings.size())));
  bindings(b, f);
  for (size_t i = 0; i < 8; i++) cstr(b, i < f.macros.size() ? f.macros[i] : "");
  return b.data();
}

}  // namespace

std::vector<uint8_t> BuildPilotFile(const PilotFields& f) {
  if (f.version == 18) return old_layout(f);
  const int v = f.version;
  Bytes b;
  b.i32(v);
  cstr(b, f.name);
  cstr(b, f.ship);
  cstr(b, f.logo);
  for (int i = 0; i < (v >= 34 ? 4 : 2); i++) cstr(b, f.audio[i]);
  b.u16(f.picture_id).u8(f.difficulty);
  if (v >= 35) b.u8(f.profanity_filter);
  if (v >= 40) b.u8(f.audiotaunts);
  b.u8(f.hud_mode).u16(f.hud_stat).u16(f.hud_graphical_stat).i32(f.window_w).i32(f.window_h);
  if (v >= 43) b.u8(f.rear_view[0]).u8(f.rear_view[1]);
  b.i32(count_or(f.mission_count, f.missions.size()));
  // The gates apply inside each record too: version 34 adds 8 bytes after the name and version 42
  // another 4.
  for (const PilotMission& m : f.missions) {
    b.u8(m.highest_level).u8(m.finished);
    cstr(b, m.name);
    if (v >= 34) b.i32(m.num_restores).i32(m.num_saves);
    if (v >= 42) b.i32(m.ship_permissions);
  }
  b.u8(static_cast<uint8_t>(count_or(f.macro_count, f.macros.size())));
  for (const std::string& m : f.macros) cstr(b, m);
  if (v >= 33) {
    // These counts take 16 bits here, but one byte in the old layout.
    b.i16(static_cast<int16_t>(count_or(f.primary_count, f.primary_order.size())));
    for (uint16_t x : f.primary_order) b.u16(x);
    b.i16(static_cast<int16_t>(count_or(f.secondary_count, f.secondary_order.size())));
    for (uint16_t x : f.secondary_order) b.u16(x);
  }
  if (v >= 36) {
    b.u8(static_cast<uint8_t>(count_or(f.option_count, f.options.size())));
    for (uint8_t o : f.options) b.u8(o);
  }
  if (v >= 38) {
    b.u8(f.has_guidebot ? 1 : 0);
    // The name follows only when the byte before it is 1; without a guidebot not even an empty
    // text is written.
    if (f.has_guidebot) cstr(b, f.guidebot);
  }
  b.u8(f.read_controller);
  b.u8(static_cast<uint8_t>(count_or(f.binding_count, f.bindings.size())));
  bindings(b, f);
  b.u8(static_cast<uint8_t>(count_or(f.mouse_count, f.mouse_sensitivity.size())));
  for (float s : f.mouse_sensitivity) b.f32(s);
  b.u8(static_cast<uint8_t>(count_or(f.joy_count, f.joy_sensitivity.size())));
  for (float s : f.joy_sensitivity) b.f32(s);
  if (v >= 41) b.f32(f.deadzone);
  if (v >= 37) b.u8(f.controller_choice);
  return b.data();
}

}  // namespace ks_test
