// Fuzz target of the pilot file readers: the input is a pilot file of any version, loaded as the
// game loads pilots (PltReadFile). What it loads must stay within its ranges, and a pilot that
// loads must save and load again, and settle: its second save and third save are the same bytes.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "menus/pilot.h"
#include "platform/game_globals.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

bool plain(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

// A bare file name: no directory, drive or parent in it.
bool bare(const std::string& s) { return s != "." && s != ".." && s.find_first_of("/\\:") == std::string::npos; }

void check_ranges(const pilot& p) {
  if (p.difficulty > 4 || (p.saved_hud_mode != 0 && p.saved_hud_mode != 2)) abort();
  if (!plain(p.name) || !plain(p.ship_model) || !plain(p.guidebot_name) || p.name.size() > PILOT_NAME_LEN) abort();
  for (const std::string* s : {&p.ship_logo, &p.audio1_file, &p.audio2_file, &p.audio3_file, &p.audio4_file})
    if (!bare(*s) || s->size() > PILOT_FILE_NAME_LEN) abort();
  for (float s : p.mouse_sensitivity)
    if (!std::isfinite(s) || s < 0) abort();
  for (float s : p.joy_sensitivity)
    if (!std::isfinite(s) || s < 0) abort();
  if (p.game_window_w <= 0 || p.game_window_h <= 0) abort();
  for (const auto& macro : p.macros)
    if (!memchr(macro, 0, PILOT_MACRO_SIZE)) abort();
  for (const pilot_mission_data& m : p.mission_data)
    if (!memchr(m.mission_name, 0, sizeof m.mission_name)) abort();
}

// Loads dir/from and saves it as dir/to; the loaded pilot's ranges are checked on the way.
bool resave(const char* from, const char* to) {
  pilot p;
  p.filename = from;
  const int result = PltReadFile(&p, false);
  check_ranges(p);
  if (result != PLT_LOADED) return false;
  p.filename = to;
  p.write_pending = true;
  if (p.flush(false) != PLTW_OK) abort();
  return true;
}

std::string contents(const std::string& path) {
  std::string s;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) abort();
  for (int c; (c = fgetc(f)) != EOF;) s += static_cast<char>(c);
  fclose(f);
  return s;
}

}  // namespace

// The first save is the pilot in its current form (a binding type of 0 has become its function's
// default type on the way in, an old layout the current one); from then on saving and loading
// change nothing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  snprintf(Base_directory, BASE_DIRECTORY_SIZE, "%s", ks_fuzz::work_dir().c_str());
  ks_fuzz::write_input("in.plt", data, size);
  if (!resave("in.plt", "out1.plt")) return 0;
  if (!resave("out1.plt", "out2.plt") || !resave("out2.plt", "out3.plt")) abort();
  const std::string dir = ks_fuzz::work_dir();
  if (contents(dir + "/out2.plt") != contents(dir + "/out3.plt")) abort();
  return 0;
}
