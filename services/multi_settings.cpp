// Multiplayer settings files: the writer builds the whole text first and hands it to the crash-safe
// user-file helper; the reader takes the lines one by one through the file layer. Files are traded
// between hosts, so every line is outside input: cut to its field, and only ever adding bans.
#include "services/multi_settings.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/netgame.h"
#include "files/cfile.h"
#include "objects/object.h"
#include "platform/error.h"
#include "platform/log.h"
#include "platform/user_file.h"
#include "player/player.h"
#include "services/services_local.h"
#include "tables/object_info.h"
#include "tables/ship.h"

namespace {

// One formatted line holds at most 199 characters; a read line keeps its first 198.
constexpr int SETTINGS_LINE = 200;
constexpr int SETTINGS_READ_LINE = 199;
// A packet rate of 0 would never send a position and divides the frame by zero.
constexpr uint8_t SETTINGS_PPS_FOR_ZERO = 2;

// One row serves both directions: MultiWriteSettings prints the key with the state of its flag,
// and apply_line looks the key up to set or clear that flag. A new boolean setting therefore needs
// only a new row.
struct flag_key {
  const char* key;
  uint32_t flag;
};

// The boolean keys in the order the writer emits them: the first six before the integer keys, the
// last two after them.
constexpr flag_key FLAG_KEYS[] = {
    {"PEERPEER", NGF_PEER_TO_PEER},    {"PERMISSABLE", NGF_PERMISSABLE}, {"RANDOMIZERESPAWN", NGF_RANDOM_RESPAWN},
    {"ROTVEL", NGF_SEND_ROTATION},     {"USESMOOTHING", NGF_SMOOTHING},  {"BRIGHTPLAYERS", NGF_BRIGHT_SHIPS},
    {"ACCWEAP", NGF_ACCURATE_WEAPONS}, {"MLOOK", NGF_MOUSELOOK},
};
// Splits FLAG_KEYS by position, so a row added to the first group must raise this count too.
// Otherwise the last row of that group moves behind the integer keys in the written file.
constexpr size_t FLAGS_BEFORE_LIMITS = 6;

void add_line(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Text beyond the buffer is cut by vsnprintf, and the line end is appended afterwards, so even a
// cut line stays separate from the next one.
void add_line(std::string* out, const char* format, ...) {
  char line[SETTINGS_LINE];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // The file layer's text line end.
  *out += line;
  *out += "\r\n";
}

const char* bool_text(uint32_t flag) { return (Netgame.flags & flag) ? "TRUE" : "FALSE"; }

void set_flag(uint32_t flag, bool on) {
  if (on)
    Netgame.flags |= flag;
  else
    Netgame.flags &= ~flag;
}

// The value is passed as an argument and not as the format, so a percent sign in a file's text is
// copied literally. A longer value is cut to size - 1 characters and still terminated.
void store_text(char* field, size_t size, const std::string& value) { snprintf(field, size, "%s", value.c_str()); }

// Rebuilds a value that the split on blanks took apart, leaving out word 0, the key. Each run of
// spaces or tabs comes back as a single space: "NAME", "Friday", "Night" gives "Friday Night".
std::string joined(const std::vector<std::string>& words) {
  std::string value;
  for (size_t i = 1; i < words.size(); i++) {
    if (i > 1) value += ' ';
    value += words[i];
  }
  return value;
}

// Bans the first used ship of that name, compared without regard to case; an unknown name changes
// nothing.
void ban_ship(const std::string& name) {
  for (int s = 0; s < MAX_SHIPS; s++) {
    if (!Ships[s].used || strcasecmp(Ships[s].name, name.c_str()) != 0) continue;
    // Clears one bit in each player's mask: for s = 3 the mask is ~0x8, which leaves the
    // permissions for the other ships as they were.
    for (player& p : Players) p.ship_permissions &= ~(1u << s);
    return;
  }
}

// Needs at least two words, which MultiLoadSettings checks. Keys match in any case, and a repeated
// setting overwrites the earlier one, while repeated bans add up.
void apply_line(const std::vector<std::string>& words) {
  const char* key = words[0].c_str();
  const char* value = words[1].c_str();
  auto is = [key](const char* name) { return strcasecmp(key, name) == 0; };
  for (const flag_key& f : FLAG_KEYS) {
    if (!is(f.key)) continue;
    // Only "true", in any case, sets the flag; any other value, such as "1" or "yes", clears it.
    set_flag(f.flag, strcasecmp(value, "true") == 0);
    return;
  }
  if (is("NAME")) {
    store_text(Netgame.name, sizeof Netgame.name, joined(words));
  } else if (is("MISSION")) {
    store_text(Netgame.mission, sizeof Netgame.mission, joined(words));
  } else if (is("SCRIPT")) {
    store_text(Netgame.module_name, sizeof Netgame.module_name, joined(words));
  } else if (is("PPS")) {
    // Narrowed before the zero test, because a value such as 256 becomes 0 only through the cast
    // and must also be replaced.
    const uint8_t pps = static_cast<uint8_t>(services_local::ParseDecimal(value));
    Netgame.packets_per_second = pps ? pps : SETTINGS_PPS_FOR_ZERO;
  } else if (is("MAXPLAYERS")) {
    Netgame.max_players = static_cast<uint32_t>(services_local::ParseDecimal(value));
  } else if (is("RESPAWNTIME")) {
    Netgame.respawn_time = static_cast<uint32_t>(services_local::ParseDecimal(value));
  } else if (is("KILLGOAL")) {
    const int goal = services_local::ParseDecimal(value);
    Netgame.kill_goal = static_cast<uint32_t>(goal);
    // The file holds no key of its own for this flag, so it follows from the number: 0 switches
    // the goal off. TIMELIMIT works the same way.
    set_flag(NGF_KILL_GOAL, goal != 0);
  } else if (is("TIMELIMIT")) {
    const int limit = services_local::ParseDecimal(value);
    Netgame.time_limit = static_cast<uint32_t>(limit);
    set_flag(NGF_TIME_LIMIT, limit != 0);
  } else if (is("DIFFICULTY")) {
    const uint8_t difficulty = static_cast<uint8_t>(services_local::ParseDecimal(value));
    // Values above 4 fall back to 0. A negative one such as -1 has become 255 in the cast and
    // takes the same path.
    Netgame.difficulty = difficulty > 4 ? 0 : difficulty;
  } else if (is("OBJBAN")) {
    const int id = FindObjectInfoByName(joined(words).c_str());
    if (id >= 0) Object_info[id].allowed = 0;
  } else if (is("SHIPBAN")) {
    ban_ship(joined(words));
  } else {
    LOG_WARNING("Unknown line in multiplayer config file %s\t%s", key, value);
  }
}

}  // namespace

namespace services_local {

// Skips leading blanks, takes one optional sign and stops at the first character that is no digit:
// "12abc" gives 12, and text without digits gives 0.
int ParseDecimal(const char* text) {
  while (*text == ' ' || *text == '\t') text++;
  bool negative = false;
  if (*text == '-' || *text == '+') negative = *text++ == '-';
  long long v = 0;
  while (*text >= '0' && *text <= '9') {
    v = v * 10 + (*text++ - '0');
    // Holds an oversized number at 2147483648, so further digits cannot overflow v. That is one
    // above the int maximum because its negative is still a valid int; the positive case is
    // lowered after the sign is applied.
    if (v > 0x7fffffffLL) v = 0x80000000LL;
  }
  v = negative ? -v : v;
  if (v > 0x7fffffffLL) v = 0x7fffffffLL;
  return static_cast<int>(v);
}

}  // namespace services_local

int MultiWriteSettings(const std::filesystem::path& path) {
  std::string text;
  add_line(&text, "NAME\t%s", Netgame.name);
  add_line(&text, "MISSION\t%s", Netgame.mission);
  add_line(&text, "SCRIPT\t%s", Netgame.module_name);
  add_line(&text, "PPS\t%d", Netgame.packets_per_second);
  for (size_t i = 0; i < FLAGS_BEFORE_LIMITS; i++)
    add_line(&text, "%s\t%s", FLAG_KEYS[i].key, bool_text(FLAG_KEYS[i].flag));
  add_line(&text, "MAXPLAYERS\t%d", static_cast<int>(Netgame.max_players));
  add_line(&text, "RESPAWNTIME\t%d", static_cast<int>(Netgame.respawn_time));
  add_line(&text, "KILLGOAL\t%d", static_cast<int>(Netgame.kill_goal));
  add_line(&text, "TIMELIMIT\t%d", static_cast<int>(Netgame.time_limit));
  for (size_t i = FLAGS_BEFORE_LIMITS; i < std::size(FLAG_KEYS); i++)
    add_line(&text, "%s\t%s", FLAG_KEYS[i].key, bool_text(FLAG_KEYS[i].flag));
  add_line(&text, "DIFFICULTY\t%d", Netgame.difficulty);
  // Only banned kinds are listed, since the reader can add bans but has no line that permits
  // something.
  for (const object_info& kind : Object_info)
    if (kind.type == OBJ_POWERUP && kind.allowed == 0) add_line(&text, "OBJBAN\t%s", kind.name);
  // Player 0's mask stands for everyone's in the file; on reading, ban_ship applies the ban to all
  // players.
  for (int s = 0; s < MAX_SHIPS; s++)
    if (Ships[s].used && !(Players[0].ship_permissions & (1u << s))) add_line(&text, "SHIPBAN\t%s", Ships[s].name);

  switch (uf_WriteFile(path.string(), text.data(), text.size(), false)) {
    case UF_OK: return 1;
    case UF_CANNOT_OPEN: return 0;
    // Raises cfile_error and does not come back, which is why no return follows the switch.
    default: cf_ThrowError(CFE_WRITING, nullptr, strerror(errno));
  }
}

int MultiLoadSettings(const std::filesystem::path& path) {
  cfile_guard file{cf_Open(path, "rt")};
  if (!file) return 0;
  char line[SETTINGS_READ_LINE];
  while (cf_ReadTerminatedString(line, sizeof line, file.get()) > 0) {
    std::vector<std::string> words;
    char* rest = nullptr;
    // strtok_r puts terminators into line itself and skips runs of blanks, so no word is empty.
    // The words are copied out before the next read reuses the buffer.
    for (char* word = strtok_r(line, " \t", &rest); word; word = strtok_r(nullptr, " \t", &rest))
      words.emplace_back(word);
    // Blank lines and keys without a value stop here, as apply_line reads words[1] unchecked.
    if (words.size() >= 2) apply_line(words);
  }
  return 1;
}

namespace {

// The word passed as what completes the message, "could not be saved" or "could not be read". A
// result of 0 from call becomes false without a message.
template <typename F>
bool telling(F call, const std::filesystem::path& path, const char* what) {
  try {
    return call(path) == 1;
  } catch (const cfile_error* error) {
    ShowMessage("The multiplayer settings file %s could not be %s: %s", path.string().c_str(), what,
                error->message ? error->message : "");
    return false;
  }
}

}  // namespace

bool MultiWriteSettingsOrTell(const std::filesystem::path& path) { return telling(MultiWriteSettings, path, "saved"); }

bool MultiLoadSettingsOrTell(const std::filesystem::path& path) { return telling(MultiLoadSettings, path, "read"); }
