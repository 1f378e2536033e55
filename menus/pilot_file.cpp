// The pilot file: the version-43 writer (pilot::flush, through the crash-safe user-file writer),
// the reader of versions 32 to 43 (pilot::read and the display read), the reader of the old
// version-18 layout, and PltReadFile, which every caller loads pilots through. Files are outside
// data (shared and downloaded), so every count is checked against the bytes that are left.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "common/dedicated.h"
#include "files/cfile.h"
#include "files/stringtable.h"
#include "menus/pilot.h"
#include "platform/controller.h"
#include "platform/error.h"
#include "platform/game_globals.h"
#include "platform/log.h"
#include "platform/user_file.h"
#include "player/control_table.h"
#include "player/controls.h"
#include "player/player.h"
#include "player/weapon_select.h"
#include "render/grtext.h"
#include "render/view_globals.h"
#include "sound/audio_taunt.h"
#include "ui/ui_system.h"

namespace {

constexpr int TXT_ERROR_TITLE = 134;
constexpr int TXT_PILOT_DAMAGED = 762;
constexpr int TXT_PILOT_TOO_OLD = 763;
constexpr int TXT_PILOT_OLD_FORMAT = 764;
constexpr int TXT_PILOT_TOO_NEW = 829;

// The oldest version of the current layout, and the one older layout read.
constexpr int PILOT_FIRST_READABLE = 32;
constexpr int PILOT_OLD_VERSION = 18;

// The file ends inside an item or holds a count that cannot be.
struct bad_pilot_data {};

std::string pilot_path(const std::string& filename) {
  if (!Base_directory[0]) return filename;
  std::string path = Base_directory;
  if (path.back() != '/') path += '/';
  return path + filename;
}

// ---- Writing ----

class Writer {
 public:
  void u8(uint8_t v) { bytes_.push_back(v); }
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  }
  void f32(float v) {
    uint32_t u;
    memcpy(&u, &v, 4);
    u32(u);
  }
  void str(const std::string& s) { str(s.c_str()); }
  // Characters up to the first NUL, then the NUL.
  void str(const char* s) {
    const size_t n = strlen(s);
    bytes_.insert(bytes_.end(), s, s + n);
    u8(0);
  }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

void write_pilot(const pilot& p, Writer& w) {
  w.u32(PILOT_VERSION);
  w.str(p.name.empty() ? "No Name" : p.name);
  w.str(p.ship_model.empty() ? "Zede-DI" : p.ship_model);
  w.str(p.ship_logo);
  w.str(p.audio1_file);
  w.str(p.audio2_file);
  w.str(p.audio3_file);
  w.str(p.audio4_file);
  w.u16(p.picture_id);
  w.u8(p.difficulty);
  w.u8(p.profanity_filter_on ? 1 : 0);
  w.u8(p.audiotaunts ? 1 : 0);
  w.u8(p.saved_hud_mode);
  w.u16(p.hud_stat);
  w.u16(p.hud_graphical_stat);
  w.u32(static_cast<uint32_t>(p.game_window_w));
  w.u32(static_cast<uint32_t>(p.game_window_h));
  w.u8(p.rear_view_left ? 1 : 0);
  w.u8(p.rear_view_right ? 1 : 0);
  w.u32(static_cast<uint32_t>(p.mission_data.size()));
  for (const pilot_mission_data& m : p.mission_data) {
    w.u8(m.highest_level);
    w.u8(m.finished);
    char name[sizeof m.mission_name + 1] = {};
    memcpy(name, m.mission_name, sizeof m.mission_name);
    w.str(name);
    w.u32(static_cast<uint32_t>(m.num_restores));
    w.u32(static_cast<uint32_t>(m.num_saves));
    w.u32(static_cast<uint32_t>(m.ship_permissions));
  }
  w.u8(PILOT_MACRO_COUNT);
  for (const auto& macro : p.macros) {
    char text[PILOT_MACRO_SIZE] = {};
    memcpy(text, macro, PILOT_MACRO_SIZE - 1);
    w.str(text);
  }
  w.u16(PILOT_ORDER_COUNT);
  for (uint16_t v : p.primary_order) w.u16(v);
  w.u16(PILOT_ORDER_COUNT);
  for (uint16_t v : p.secondary_order) w.u16(v);
  w.u8(3);
  w.u8(p.option_flags[1]);
  w.u8(p.option_flags[0]);
  w.u8(p.option_flags[2]);
  w.u8(p.guidebot_name.empty() ? 0 : 1);
  if (!p.guidebot_name.empty()) w.str(p.guidebot_name);
  // The controls block.
  w.u8(p.read_controller);
  w.u8(PILOT_CONTROL_COUNT);
  for (const pilot_binding& b : p.controls) {
    w.u32(static_cast<uint32_t>(b.id));
    w.u32(static_cast<uint32_t>(b.type[0]));
    w.u32(static_cast<uint32_t>(b.type[1]));
    w.u32(b.value);
    w.u8(b.flags[0]);
    w.u8(b.flags[1]);
  }
  w.u8(2);
  for (int i = 0; i < 2; i++) {
    LOG_DEBUG("pilot mousesens[%d]=%f", i, static_cast<double>(p.mouse_sensitivity[i]));
    w.f32(p.mouse_sensitivity[i]);
  }
  w.u8(6);
  for (float s : p.joy_sensitivity) w.f32(s);
  w.f32(p.mouse_deadzone);
  w.u8(p.controller_choice ? 1 : 0);
}

// ---- Reading ----

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), left_(size) {}
  size_t left() const { return left_; }
  uint8_t u8() {
    need(1);
    left_--;
    return *p_++;
  }
  uint16_t u16() {
    const uint16_t lo = u8();
    return static_cast<uint16_t>(lo | (u8() << 8));
  }
  uint32_t u32() {
    const uint32_t lo = u16();
    return lo | (static_cast<uint32_t>(u16()) << 16);
  }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  float f32() {
    const uint32_t u = u32();
    float f;
    memcpy(&f, &u, 4);
    return f;
  }
  void skip(size_t n) {
    need(n);
    p_ += n;
    left_ -= n;
  }
  // A NUL-terminated string, of which at most max characters are kept. A string the file ends in
  // is damage.
  std::string str(size_t max) {
    const void* end = left_ ? memchr(p_, 0, left_) : nullptr;
    if (!end) throw bad_pilot_data{};
    const size_t n = static_cast<size_t>(static_cast<const uint8_t*>(end) - p_);
    std::string s(reinterpret_cast<const char*>(p_), std::min(n, max));
    p_ += n + 1;
    left_ -= n + 1;
    return s;
  }
  // A count of items of at least min_size bytes each: negative, or more than the bytes left can
  // hold, is damage.
  void check_count(int64_t count, size_t min_size) {
    if (count < 0 || static_cast<uint64_t>(count) * min_size > left_) throw bad_pilot_data{};
  }

 private:
  void need(size_t n) {
    if (n > left_) throw bad_pilot_data{};
  }
  const uint8_t* p_;
  size_t left_;
};

// Control bytes are dropped from names: they would reach the HUD, the pilot list and peers.
std::string clean_name(std::string s) {
  std::string out;
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
  return out;
}

// Logo and taunt names are sent to servers and joined to paths there: bare file names only.
// The name is judged as it is kept: dropping its control bytes can make another name ("..\x80" is
// "..").
std::string bare_file_name(const std::string& s, const char* what) {
  if (s.empty()) return s;
  const std::string name = clean_name(s);
  if (!name.empty() && name != "." && cf_IsSafeRelativePath(name) && name.find_first_of("/\\:") == std::string::npos)
    return name;
  LOG_WARNING("PLTR: The %s file name (%s) is not a plain file name; dropped", what, name.c_str());
  return {};
}

float sane_sensitivity(float s) { return std::isfinite(s) && s >= 0 ? s : 1.0f; }

// Overlays n order values read from the file on the list current; the result is taken only when
// it is a permutation of first..first+9 (the never-automatic bit 15 allowed), else current stays.
void read_order(Reader& r, int n, uint16_t* current, int first) {
  uint16_t list[PILOT_ORDER_COUNT];
  memcpy(list, current, sizeof list);
  for (int i = 0; i < n; i++) {
    const uint16_t v = r.u16();
    if (i < PILOT_ORDER_COUNT) list[i] = v;
  }
  bool seen[PILOT_ORDER_COUNT] = {};
  for (uint16_t v : list) {
    const int slot = (v & 0x7FFF) - first;
    if (slot < 0 || slot >= PILOT_ORDER_COUNT || seen[slot]) {
      LOG_WARNING("PLTR: A weapon order of the pilot file is not a whole order; the old one is kept");
      return;
    }
    seen[slot] = true;
  }
  memcpy(current, list, sizeof list);
}

const char* input_kind(int type) {
  switch (type) {
    case CTI_JOY_AXIS:
    case CTI_MOUSE_AXIS: return "an axis";
    case CTI_KEY: return "a key";
    case CTI_JOY_BUTTON:
    case CTI_MOUSE_BUTTON: return "a button";
    default: return "a hat";
  }
}

// An input that cannot give its function's kind of value (a key on a turning axis, an axis on a
// press count) would read 0 and complain at every read of the controls: it is unbound here, where
// report says so once.
void drop_unusable_inputs(pilot_binding& b, int format, bool report) {
  std::string dropped;
  for (int k = 0; k < 2; k++) {
    if (ControlInputFitsFormat(b.type[k], format)) continue;
    dropped += std::string(dropped.empty() ? "" : " and ") + input_kind(b.type[k]);
    b.type[k] = CTI_NONE;
    b.value = (b.value & ~(0xFFu << (8 * k))) | (0xFFu << (16 + 8 * k));
    b.flags[k] = 0;
  }
  if (report && !dropped.empty())
    LOG_WARNING("PLTR: control %d cannot be driven by %s; unbound", b.id, dropped.c_str());
}

// Reads n binding records (the controls block's, and version 18's): each goes to the slot of its
// function among the first n rows of the default table, and is handed to the controller with bind.
// Records past the table's rows, and ids not found, are dropped, and so are inputs their function
// cannot read (logged when report).
void read_bindings(Reader& r, pilot& p, int n, bool bind, bool report) {
  r.check_count(n, 18);
  const int rows = std::min(n, PILOT_CONTROL_COUNT);
  for (int i = 0; i < n; i++) {
    const int32_t id = r.i32();
    int32_t type[2];
    type[0] = r.i32();
    type[1] = r.i32();
    const uint32_t value = r.u32();
    uint8_t flags[2];
    flags[0] = r.u8();
    flags[1] = r.u8();
    int slot = -1;
    for (int k = 0; k < rows && slot < 0; k++)
      if (Control_function_table[k].id == id) slot = k;
    if (slot < 0) continue;
    pilot_binding& b = p.controls[slot];
    b.id = id;
    for (int k = 0; k < 2; k++) {
      b.type[k] = type[k] ? type[k] : Control_function_table[slot].type[k];
      b.flags[k] = flags[k];
    }
    b.value = value;
    drop_unusable_inputs(b, Control_function_table[slot].format, report);
    if (bind && Controller) Controller->set_function_binding(b.id, b.type, b.value, b.flags);
  }
  if (n < PILOT_CONTROL_COUNT && Controller) {
    for (int k = n; k < PILOT_CONTROL_COUNT; k++) {
      pilot_binding& b = p.controls[k];
      Controller->get_function_binding(Control_function_table[k].id, b.type, &b.value, b.flags);
    }
  }
}

void read_sensitivities(Reader& r, float* table, int size) {
  const int count = r.u8();
  for (int i = 0; i < count; i++) {
    const float s = r.f32();
    if (i < size) table[i] = sane_sensitivity(s);
  }
  for (int i = count; i < size; i++) table[i] = 1.0f;
}

void read_controls(Reader& r, pilot& p, int version, bool bind, bool report) {
  p.read_controller = r.u8();
  read_bindings(r, p, r.u8(), bind, report);
  if (bind && Controller) Controller->mask_controllers((p.read_controller & 1) != 0, (p.read_controller & 2) != 0);
  const int mouse = r.u8();
  for (int i = 0; i < mouse; i++) {
    const float s = r.f32();
    if (i < 2) {
      p.mouse_sensitivity[i] = sane_sensitivity(s);
      LOG_DEBUG("pilot mousesens[%d]=%f", i, static_cast<double>(p.mouse_sensitivity[i]));
    }
  }
  for (int i = mouse; i < 2; i++) p.mouse_sensitivity[i] = 1.0f;
  read_sensitivities(r, p.joy_sensitivity, 6);
  if (version >= 41) {
    const float ramp = r.f32();
    p.mouse_deadzone = std::isfinite(ramp) && ramp >= 0 ? ramp : 0.35f;
  }
  if (version >= 37) p.controller_choice = r.u8() != 0;
}

void read_window(Reader& r, pilot& p) {
  const int32_t w = r.i32();
  const int32_t h = r.i32();
  const tVideoResolution& screen = GetSelectedScreenResolution();
  p.game_window_w = w > 0 ? w : screen.width;
  p.game_window_h = h > 0 ? h : screen.height;
}

uint8_t sane_difficulty(uint8_t d) { return d <= 4 ? d : 1; }

void read_hud_mode(pilot& p, uint8_t mode) {
  if (mode & ~2)
    LOG_WARNING("PILOT: Trying to set hode mode to invalid mode (%d)", mode);
  else
    p.saved_hud_mode = mode;
}

// Items 2 to 35 of a version 32-43 file; live hands the switches to the text filter and taunts.
void read_current_layout(Reader& r, pilot& p, int version, bool bind, bool live) {
  p.name = clean_name(r.str(PILOT_NAME_LEN));
  p.ship_model = clean_name(r.str(PILOT_FILE_NAME_LEN));
  p.ship_logo = bare_file_name(r.str(PILOT_FILE_NAME_LEN), "logo");
  std::string* taunts[4] = {&p.audio1_file, &p.audio2_file, &p.audio3_file, &p.audio4_file};
  for (int i = 0; i < (version >= 34 ? 4 : 2); i++) *taunts[i] = bare_file_name(r.str(PILOT_FILE_NAME_LEN), "taunt");
  p.picture_id = r.u16();
  p.difficulty = sane_difficulty(r.u8());
  if (version >= 35) {
    p.profanity_filter_on = r.u8() != 0;
    if (live) grtext_SetWordFilter(p.profanity_filter_on ? 1 : 0);
  }
  if (version >= 40) {
    p.audiotaunts = r.u8() != 0;
    if (live) taunt_Enable(p.audiotaunts);
  }
  read_hud_mode(p, r.u8());
  p.hud_stat = r.u16();
  p.hud_graphical_stat = r.u16();
  read_window(r, p);
  if (version >= 43) {
    p.rear_view_left = r.u8() != 0;
    p.rear_view_right = r.u8() != 0;
  } else {
    p.rear_view_left = p.rear_view_right = false;
  }
  if (p.hud_graphical_stat & 0x40) {
    p.hud_graphical_stat &= static_cast<uint16_t>(~0x40);
    p.hud_stat |= 0x40;
  }

  const int32_t missions = r.i32();
  const size_t record_size = 3 + (version >= 34 ? 8 : 0) + (version >= 42 ? 4 : 0);
  r.check_count(missions, record_size);
  p.mission_data.clear();
  p.mission_data.reserve(static_cast<size_t>(missions));
  for (int i = 0; i < missions; i++) {
    pilot_mission_data m;
    m.highest_level = r.u8();
    m.finished = r.u8();
    snprintf(m.mission_name, sizeof m.mission_name, "%s", clean_name(r.str(sizeof m.mission_name - 1)).c_str());
    if (version >= 34) {
      m.num_restores = r.i32();
      m.num_saves = r.i32();
    }
    m.ship_permissions = version >= 42 ? r.i32() : static_cast<int32_t>(Default_ship_permissions);
    p.mission_data.push_back(m);
  }

  const int macros = r.u8();
  for (int i = 0; i < macros; i++) {
    const std::string text = r.str(PILOT_MACRO_SIZE - 1);
    if (i < PILOT_MACRO_COUNT) snprintf(p.macros[i], PILOT_MACRO_SIZE, "%s", text.c_str());
  }
  for (int i = macros; i < PILOT_MACRO_COUNT; i++) p.macros[i][0] = 0;

  if (version >= 33) {
    for (uint16_t* order : {p.primary_order, p.secondary_order}) {
      const int n = static_cast<int16_t>(r.u16());
      r.check_count(n, 2);
      read_order(r, n, order, order == p.primary_order ? 0 : 10);
    }
  }
  if (version >= 36) {
    const int k = r.u8();
    uint8_t b[3] = {};
    for (int i = 0; i < k; i++) {
      const uint8_t v = r.u8();
      if (i < 3) b[i] = v;
    }
    p.option_flags[1] = b[0];
    p.option_flags[0] = b[1];
    p.option_flags[2] = k >= 3 ? b[2] : 1;
  }
  if (version >= 38) {
    p.guidebot_name = r.u8() ? clean_name(r.str(PILOT_GUIDEBOT_NAME_LEN)) : "";
    if (p.guidebot_name.empty()) p.guidebot_name = "GB";
  }
  read_controls(r, p, version, bind, live);
}

// The version-18 layout: the pilot is emptied to its defaults first and marked changed, so that
// the next flush writes it in the current layout. With live its weapon orders go to the game.
void read_old_layout(Reader& r, pilot& p, bool bind, bool live) {
  const std::string filename = p.filename;
  // The defaults switch the word filter; a pilot only being shown must leave it alone.
  const int filter = grtext_GetWordFilter();
  p.clean(true);
  if (!live) grtext_SetWordFilter(filter);
  p.filename = filename;
  p.write_pending = true;
  p.name = clean_name(r.str(PILOT_NAME_LEN));
  r.skip(8);
  p.ship_model = clean_name(r.str(PILOT_FILE_NAME_LEN));
  p.ship_logo = bare_file_name(r.str(PILOT_FILE_NAME_LEN), "logo");
  p.difficulty = sane_difficulty(r.u8());
  read_hud_mode(p, r.u8());
  p.hud_stat = r.u16();
  p.hud_graphical_stat = r.u16();
  p.audio1_file = bare_file_name(r.str(PILOT_FILE_NAME_LEN), "taunt");
  p.audio2_file = bare_file_name(r.str(PILOT_FILE_NAME_LEN), "taunt");
  for (int kind = 0; kind < 2; kind++) {
    uint16_t* order = kind == 0 ? p.primary_order : p.secondary_order;
    if (live)
      for (int i = 0; i < PILOT_ORDER_COUNT; i++)
        order[i] = kind == 0 ? GetAutoSelectPrimary(i) : GetAutoSelectSecondary(i);
    const int n = static_cast<int8_t>(r.u8());
    r.check_count(n, 2);
    read_order(r, n, order, kind == 0 ? 0 : 10);
    if (live)
      for (int i = 0; i < PILOT_ORDER_COUNT; i++)
        kind == 0 ? SetAutoSelectPrimary(i, order[i]) : SetAutoSelectSecondary(i, order[i]);
  }
  read_window(r, p);
  for (float& s : p.mouse_sensitivity) s = sane_sensitivity(r.f32());
  for (float& s : p.joy_sensitivity) s = sane_sensitivity(r.f32());
  p.picture_id = r.u16();
  const int32_t old_missions = r.i32();
  r.check_count(old_missions, 3);
  for (int i = 0; i < old_missions; i++) {
    r.skip(2);
    const int k = static_cast<int8_t>(r.u8());
    r.check_count(k, 1);
    r.skip(static_cast<size_t>(k));
  }
  p.read_controller = r.u8();
  const int n = static_cast<int8_t>(r.u8());
  read_bindings(r, p, n, bind, live);
  if (bind && Controller) Controller->mask_controllers((p.read_controller & 1) != 0, (p.read_controller & 2) != 0);
  for (auto& macro : p.macros) snprintf(macro, PILOT_MACRO_SIZE, "%s", r.str(PILOT_MACRO_SIZE - 1).c_str());
}

// No pilot comes near this (a pilot with a thousand missions has 60 KB); a larger file is read only
// as far as this and then counts as damaged.
constexpr size_t PILOT_FILE_MAX = 1u << 20;

// The whole file (at most PILOT_FILE_MAX + 1 bytes), or false when it cannot be opened (errno set)
// or read.
bool load_bytes(const std::string& path, std::vector<uint8_t>* bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0;
  const size_t want = ok && st.st_size > 0 ? std::min(static_cast<size_t>(st.st_size), PILOT_FILE_MAX + 1) : 0;
  bytes->resize(want);
  size_t got = 0;
  while (ok && got < want) {
    const ssize_t n = ::read(fd, bytes->data() + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    got += static_cast<size_t>(n);
  }
  bytes->resize(got);
  const int saved = errno;
  close(fd);
  errno = saved;
  return ok;
}

int32_t version_of(const std::vector<uint8_t>& bytes) {
  Reader r(bytes.data(), bytes.size());
  return r.i32();
}

// Hands the pilot's orders, options and key ramp to the game.
void push_to_game(const pilot& p) {
  for (int i = 0; i < PILOT_ORDER_COUNT; i++) {
    SetAutoSelectPrimary(i, p.primary_order[i]);
    SetAutoSelectSecondary(i, p.secondary_order[i]);
  }
  if (&p != &Current_pilot) memcpy(Current_pilot.option_flags, p.option_flags, sizeof p.option_flags);
  // The controls layer takes 0 to 10 seconds and reads anything else as its own 0.5.
  const float ramp = p.mouse_deadzone;
  Key_ramp_time = std::isfinite(ramp) && ramp >= 0 && ramp <= 10.0f ? ramp : 0.5f;
}

}  // namespace

int pilot::flush(bool create_new) {
  if (!write_pending) return PLTW_OK;
  if (filename.empty()) return PLTW_NO_NAME;
  const std::string path = pilot_path(filename);
  if (create_new) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f || errno == EACCES) {
      if (f) fclose(f);
      LOG_WARNING("PLTW: File (%s) exists, can't create", path.c_str());
      return PLTW_EXISTS;
    }
  }
  sync_from_game();
  Writer w;
  try {
    write_pilot(*this, w);
  } catch (const std::exception&) {
    LOG_ERROR("PLTW: Unknown exception writing data");
    return PLTW_OTHER;
  }
  file_version = PILOT_VERSION;
  const std::vector<uint8_t>& bytes = w.bytes();
  switch (uf_WriteFile(path, bytes.data(), bytes.size(), create_new)) {
    case UF_OK: write_pending = false; return PLTW_OK;
    case UF_EXISTS: LOG_WARNING("PLTW: File (%s) exists, can't create", path.c_str()); return PLTW_EXISTS;
    case UF_CANNOT_OPEN: LOG_WARNING("PLTW: File (%s) can't be opened", path.c_str()); return PLTW_CANNOT_OPEN;
    case UF_WRITE_FAILED:
      LOG_ERROR("PLTW: CFILE Exception writing data");
      LOG_WARNING("PLTW: %s: %s", path.c_str(), strerror(errno));
      return PLTW_IO_ERROR;
    default:
      LOG_ERROR("PLTW: Unknown exception writing data");
      LOG_WARNING("PLTW: %s: %s", path.c_str(), strerror(errno));
      return PLTW_OTHER;
  }
}

int pilot::read(bool no_bind, bool) { return read_file(no_bind, true); }

int pilot::read_for_display() { return read_file(true, false); }

int pilot::read_file(bool no_bind, bool live) {
  if (filename.empty()) return PLTR_NO_NAME;
  const std::string path = pilot_path(filename);
  std::vector<uint8_t> bytes;
  if (!load_bytes(path, &bytes)) {
    if (errno == ENOENT || errno == ENOTDIR) {
      LOG_WARNING("PLTR: File (%s) does not exist", path.c_str());
      return PLTR_MISSING;
    }
    LOG_WARNING("PLTR: File (%s) can't be opened", path.c_str());
    return PLTR_CANNOT_OPEN;
  }
  int result = PLTR_OK;
  bool old_layout = false;
  try {
    if (bytes.size() > PILOT_FILE_MAX) throw bad_pilot_data{};
    Reader r(bytes.data(), bytes.size());
    const int32_t version = r.i32();
    file_version = version;
    if (version > PILOT_VERSION) return PLTR_TOO_NEW;
    old_layout = version == PILOT_OLD_VERSION;
    if (old_layout)
      read_old_layout(r, *this, !no_bind, live);
    else if (version < PILOT_FIRST_READABLE)
      return PLTR_NOT_READABLE;
    else
      read_current_layout(r, *this, version, !no_bind, live);
  } catch (const bad_pilot_data&) {
    LOG_WARNING("PLTR: the pilot file is damaged or cut short");
    result = PLTR_BAD_DATA;
  } catch (const std::exception&) {
    LOG_WARNING("PLTR: Unknown exception reading data");
    result = PLTR_OTHER;
  }
  // The old layout hands the game its weapon orders only (while reading); its options and key ramp
  // are the pilot's defaults, not the player's choice, so the game keeps its own.
  if (live && !old_layout) {
    if (result == PLTR_OK) push_to_game(*this);
    sync_from_game();
  }
  return result;
}

int PltReadFile(pilot* p, bool bind, bool) {
  if (!p) return PLT_NOT_FOUND;
  if (Dedicated_server) {
    p->clean(true);
    p->name = "SERVER";
    p->write_pending = true;
    return PLT_LOADED;
  }
  if (p->filename.empty()) return PLT_NOT_FOUND;
  std::vector<uint8_t> bytes;
  if (!load_bytes(pilot_path(p->filename), &bytes)) return PLT_NOT_FOUND;
  if (bytes.size() < 4) {
    LOG_WARNING("File exception has occurred");
    return PLT_DAMAGED;
  }
  const int32_t version = version_of(bytes);
  if (version < PILOT_OLD_VERSION) return PLT_TOO_OLD;
  if (version > PILOT_OLD_VERSION && version < PILOT_FIRST_READABLE) return PLT_OLD_FORMAT;
  if (version > PILOT_VERSION) return PLT_TOO_NEW;
  switch (p->read(!bind)) {
    case PLTR_OK: return PLT_LOADED;
    case PLTR_MISSING:
    case PLTR_CANNOT_OPEN: return PLT_NOT_FOUND;
    case PLTR_TOO_NEW: return PLT_TOO_NEW;
    default: LOG_WARNING("File exception has occurred"); return PLT_DAMAGED;
  }
}

std::string PltReadFileMessage(int result, const char* filename) {
  if (!filename) filename = "";
  switch (result) {
    case PLT_TOO_NEW:
      return FormatTableText(GetTableString(TXT_PILOT_TOO_NEW),
                             "The pilot file %s was made by a later version of the game and cannot be read.", filename);
    case PLT_OLD_FORMAT:
      return FormatTableText(GetTableString(TXT_PILOT_OLD_FORMAT),
                             "The pilot file %s is of an older version that cannot be read.", filename);
    case PLT_TOO_OLD:
      return FormatTableText(GetTableString(TXT_PILOT_TOO_OLD), "The pilot file %s is too old to be read.", filename);
    case PLT_DAMAGED:
      return FormatTableText(GetTableString(TXT_PILOT_DAMAGED), "The pilot file %s is damaged and cannot be read.",
                             filename);
    default: return {};
  }
}

void PltShowReadFileError(int result, const char* filename) {
  const std::string text = PltReadFileMessage(result, filename);
  if (!text.empty()) DoMessageBox(TableText(TXT_ERROR_TITLE, "Error"), text.c_str(), MBOX_OK);
}
