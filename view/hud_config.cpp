// The HUD configuration file reader: a "[hud file]" header, then one key and value per line; each
// block of item keys ends in "create", which adds the item; the reticle's prefix and offset; keys
// it does not know go to the caller's handler (the cockpit's).
#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "files/cfile.h"
#include "platform/log.h"
#include "view/hud.h"
#include "view/reticle.h"

namespace {

// What the reader keeps of a line, a key and a value (terminators included).
constexpr int kLineSize = 128;
constexpr int kKeySize = 32;
constexpr int kValueSize = 96;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The item a block builds, with the defaults every block starts from.
struct item_builder {
  hud_item item;
  bool text_pos_set;

  void reset() {
    item = hud_item{};
    item.data.text = nullptr;
    item.alpha = 192;
    item.color = 0x00FF00;
    item.text_color = 0x00FF00;
    text_pos_set = false;
  }
};

// Reads a decimal integer at *p (blanks, a sign, digits), saturating at the int range; false and
// 0 when there are no digits. *p moves past what was read.
bool read_int(const char** p, int* out) {
  const char* s = *p;
  while (is_blank(*s)) s++;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  if (!isdigit(static_cast<unsigned char>(*s))) {
    *out = 0;
    return false;
  }
  long long v = 0;
  for (; isdigit(static_cast<unsigned char>(*s)); s++)
    if (v <= INT_MAX) v = v * 10 + (*s - '0');
  if (negative) v = -v;
  *out = static_cast<int>(v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : v);
  *p = s;
  return true;
}

// Reads a float at *p, saturating at the float range (NaN reads as 0); false and 0 when nothing
// parses.
bool read_float(const char** p, float* out) {
  const char* s = *p;
  while (is_blank(*s)) s++;
  char* end = nullptr;
  const double v = strtod(s, &end);
  if (end == s) {
    *out = 0;
    return false;
  }
  *out = std::isnan(v) ? 0.0f : v > FLT_MAX ? FLT_MAX : v < -FLT_MAX ? -FLT_MAX : static_cast<float>(v);
  *p = end;
  return true;
}

// Reads n comma-separated numbers with read_one; every number from the first that does not parse
// on is 0.
template <class T>
void read_numbers(const char* text, T* out, int n, bool (*read_one)(const char**, T*)) {
  bool ok = true;
  for (int i = 0; i < n; i++) {
    if (ok && i > 0) ok = *text++ == ',';
    if (ok) {
      ok = read_one(&text, &out[i]);
    } else {
      out[i] = 0;
    }
  }
}
void read_ints(const char* text, int* out, int n) { read_numbers(text, out, n, read_int); }
void read_floats(const char* text, float* out, int n) { read_numbers(text, out, n, read_float); }

// A number stored in a narrower field keeps the nearest value the field holds.
int16_t sat16(int v) { return static_cast<int16_t>(v > INT16_MAX ? INT16_MAX : v < INT16_MIN ? INT16_MIN : v); }
uint8_t sat8(int v) { return static_cast<uint8_t>(v > 255 ? 255 : v < 0 ? 0 : v); }

void read_pair16(const char* value, int16_t* a, int16_t* b) {
  int v[2];
  read_ints(value, v, 2);
  *a = sat16(v[0]);
  *b = sat16(v[1]);
}

// A colour from "r,g,b": each component keeps its low 8 bits.
uint32_t read_rgb(const char* value) {
  int v[3];
  read_ints(value, v, 3);
  return ((static_cast<uint32_t>(v[0]) & 255) << 16) | ((static_cast<uint32_t>(v[1]) & 255) << 8) |
         (static_cast<uint32_t>(v[2]) & 255);
}

int read_single(const char* value) {
  int v = 0;
  read_int(&value, &v);
  return v;
}

// Splits a line into its key (up to the first blank, tab or '=', cut to 31 characters) and its
// value (after that one separator, trimmed of blanks, cut to 95 characters). A line that is all
// key has an empty value.
void split_line(const char* line, char* key, char* value) {
  size_t key_len = 0;
  while (line[key_len] && !is_blank(line[key_len]) && line[key_len] != '=') key_len++;
  snprintf(key, kKeySize, "%.*s", static_cast<int>(key_len), line);
  const char* v = line[key_len] ? line + key_len + 1 : line + key_len;
  while (is_blank(*v)) v++;
  size_t n = strlen(v);
  while (n > 0 && is_blank(v[n - 1])) n--;
  snprintf(value, kValueSize, "%.*s", static_cast<int>(n), v);
}

// Applies one key to the item being built or the reticle; false when the key is not the reader's.
bool apply_key(item_builder& b, const char* key, const char* value) {
  hud_item& it = b.item;
  if (!strcasecmp(key, "type")) {
    it.type = sat8(read_single(value));
  } else if (!strcasecmp(key, "pos")) {
    read_pair16(value, &it.x, &it.y);
  } else if (!strcasecmp(key, "posA")) {
    read_pair16(value, &it.posA_x, &it.posA_y);
  } else if (!strcasecmp(key, "posB")) {
    read_pair16(value, &it.posB_x, &it.posB_y);
  } else if (!strcasecmp(key, "grscale")) {
    float v[2];
    read_floats(value, v, 2);
    it.grscale_x = v[0];
    it.grscale_y = v[1];
  } else if (!strcasecmp(key, "textpos")) {
    read_pair16(value, &it.text_x, &it.text_y);
    b.text_pos_set = true;
  } else if (!strcasecmp(key, "alpha")) {
    it.alpha = sat8(read_single(value));
  } else if (!strcasecmp(key, "sat")) {
    it.glow = sat8(read_single(value));
  } else if (!strcasecmp(key, "rgb")) {
    it.color = read_rgb(value);
  } else if (!strcasecmp(key, "textrgb")) {
    it.text_color = read_rgb(value);
  } else if (!strcasecmp(key, "special")) {
    it.stat |= STAT_SPECIAL;
  } else if (!strcasecmp(key, "create")) {
    if (!b.text_pos_set) {
      it.text_x = it.x;
      it.text_y = it.y;
    }
    it.draw = RenderHUDItem;
    AddHUDItem(&it);
    b.reset();
  } else if (!strcasecmp(key, "reticleprefix")) {
    // A longer prefix is cut to what the buffer holds.
    const size_t n = strnlen(value, sizeof Reticle_prefix - 1);
    memcpy(Reticle_prefix, value, n);
    Reticle_prefix[n] = '\0';
  } else if (!strcasecmp(key, "reticleoffset")) {
    read_pair16(value, &Reticle_offset_x, &Reticle_offset_y);
  } else {
    return false;
  }
  return true;
}

// Reads the lines after the header until the end, a key nobody takes, or a read error.
void read_body(CFILE* file, hud_key_callback key_callback, void* user) {
  item_builder builder;
  builder.reset();
  char line[kLineSize], key[kKeySize], value[kValueSize];
  while (!cf_AtEnd(file)) {
    if (cf_ReadTerminatedString(line, sizeof line, file) <= 0 || !line[0]) continue;
    split_line(line, key, value);
    if (key[0] == '@') continue;
    if (apply_key(builder, key, value)) continue;
    if (key_callback && key_callback(key, value, user)) continue;
    LOG_FATAL("Error reading hud file.");
    return;
  }
}

}  // namespace

void LoadHUDConfig(const char* filename, hud_key_callback key_callback, void* user) {
  ClearConfigHUDItems();
  AddScoreHUDItem();
  cfile_guard file{filename ? cf_Open(filename, "rt") : nullptr};
  if (!file) {
    LOG_WARNING("Unable to find hud.inf file.");
    return;
  }
  // A failing read ends the file here like its end would: the game goes on with what was read.
  try {
    char header[kLineSize] = "";
    cf_ReadTerminatedString(header, sizeof header, file.get());
    if (strcasecmp(header, "[hud file]") != 0) {
      LOG_WARNING("Not a valid hud file.");
    } else {
      read_body(file.get(), key_callback, user);
    }
  } catch (cfile_error* error) {
    LOG_ERROR("Error reading hud file %s: %s", filename, error && error->message ? error->message : "read failed");
  }
  FreeReticle();
  InitReticle(0);
}
