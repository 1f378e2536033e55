// The dedicated server: the variable table that the configuration file and the console set, the
// start of the server from the file, and the per-frame console and idle work.
#include "services/dedicated.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/game_mode.h"
#include "common/netgame.h"
#include "files/cfile.h"
#include "files/inffile.h"
#include "files/stringtable.h"
#include "game/game_calls.h"
#include "multiplayer/multi_join.h"
#include "multiplayer/multi_join_service.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_match.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_packets.h"
#include "platform/args.h"
#include "platform/console.h"
#include "platform/timer.h"
#include "player/player.h"
#include "services/connection_module.h"
#include "services/game_module.h"
#include "services/multi_settings.h"
#include "services/server.h"
#include "services/services_local.h"
#include "tables/object_info.h"
#include "tables/ship.h"
#include "view/hud_input.h"

using services_local::escaped;
using services_local::print_text;

namespace {

// Turns a name and a text value, from the configuration file or from a console line, into a change
// of Netgame, of the globals here or of the running game. InitDedicatedServer sets the defaults,
// reads the file over them and then starts the server, an order that lets the file win. Both
// sources meet in SetDedicatedVariable, which checks that the source may set the name and hands
// the text to the setter for its type. After the start, DoDedicatedServerFrame must run regularly
// to serve the remote consoles, end an idle server and take typed lines.
constexpr int FUNCTION_QUIT = 6;
constexpr int EVT_CONSOLE_INPUT = 1555;
// Size of a console line with its terminator, so 255 characters at most. The name and value
// buffers passed to SplitDedicatedCommand must have this size too.
constexpr int DEDICATED_LINE = 256;

// These values are indexes into DedicatedVars, so a new entry must go in at the same place in both
// lists. A mismatch would run the side effect of one variable under the name of another.
enum {
  V_PPS,
  V_TIME_LIMIT,
  V_KILL_GOAL,
  V_RESPAWN_TIME,
  V_GAME_NAME,
  V_MISSION_NAME,
  V_SCRIPT_NAME,
  V_CONNECTION_NAME,
  V_QUIT,
  V_END_LEVEL,
  V_MAX_PLAYERS,
  V_SAY,
  V_USE_SMOOTHING,
  V_SEND_ROT_VEL,
  V_MULTI_SETTINGS_FILE,
  V_DISALLOW_POWERUP,
  V_ALLOW_POWERUP,
  V_START_RT_LOG,
  V_STOP_RT_LOG,
  V_TQR_USERNAME,
  V_TQR_PASSWORD,
  V_BRIGHT_PLAYERS,
  V_PEER2PEER,
  V_ACCURATE_COLLISIONS,
  V_CONSOLE_PASSWORD,
  V_ALLOW_REMOTE_CONSOLE,
  V_REMOTE_CONSOLE_PORT,
  V_PERMISSABLE,
  V_NUM_TEAMS,
  V_TQR_HOSTING_LOBBY,
  V_RANDOMIZE_RESPAWN,
  V_ALLOW_MOUSELOOK,
  V_AUDIO_TAUNT_DELAY,
  V_SET_LEVEL,
  V_SET_DIFFICULTY,
  V_MOTD,
};

// Where the variables whose effect is only a side effect put their value; nothing reads it.
int32_t g_scratch_int = 0;
char g_scratch_text[41] = {};
float g_audio_taunt_delay = 0;
// The text typed for Say goes out at once; nothing is kept of it.
char g_say_scratch[200] = {};

// Integer targets narrower than 32 bits.
int32_t g_pps = 10;
int32_t g_difficulty = 2;

// Slot 0 is the server's own player. Until it is playing, Quit and EndLevel do nothing and
// SetLevel only picks the level to start with.
bool server_in_game() { return NetPlayers[0].join_state == JOIN_PLAYING; }

void set_flag(uint32_t flag, bool on) {
  if (on)
    Netgame.flags |= flag;
  else
    Netgame.flags &= ~flag;
}

// Reads blanks, one sign, digits and an optional fraction, and stops at the first other character,
// so "2.5x" gives 2.5 and text without digits gives zero. Exponents are not read.
float parse_float(const char* text) {
  while (*text == ' ' || *text == '\t') text++;
  bool negative = false;
  if (*text == '-' || *text == '+') negative = *text++ == '-';
  double v = 0;
  while (*text >= '0' && *text <= '9') v = v * 10 + (*text++ - '0');
  if (*text == '.') {
    // The weight of the next decimal digit: for "2.25" the loop adds 2 * 0.1 and then 5 * 0.01 to
    // the 2 already read.
    double scale = 0.1;
    for (text++; *text >= '0' && *text <= '9'; text++, scale /= 10) v += (*text - '0') * scale;
  }
  return static_cast<float>(negative ? -v : v);
}

// size counts the terminator: with size 32 at most 31 characters are kept, and dest always ends in
// a zero byte. A size of 0 or less leaves dest untouched.
void copy_cut(char* dest, const char* text, int size) {
  if (size <= 0) return;
  size_t n = strnlen(text, static_cast<size_t>(size - 1));
  memcpy(dest, text, n);
  dest[n] = 0;
}

}  // namespace

std::string services_local::escaped(const char* text) {
  std::string out;
  // Reading the bytes as unsigned keeps those above 127 positive, so they print as two hex digits.
  // A line feed comes out as \x0a, which stops foreign text from breaking or steering the console
  // output.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
    if (*p < 32 || *p >= 127) {
      // Room for the backslash, the x, two digits and the terminator.
      char hex[5];
      snprintf(hex, sizeof hex, "\\x%02x", *p);
      out += hex;
    } else {
      out += static_cast<char>(*p);
    }
  }
  return out;
}

int32_t Dedicated_allow_remote_console = 0;
int32_t Dedicated_remote_console_port = 2092;
char Dedicated_console_password[65] = {};
int32_t Dedicated_num_teams = 1;
// Set by SetLevel before the game runs. It is compared with the mission's level count only in
// StartDedicatedServer, once the mission is loaded.
int32_t Dedicated_start_level = 1;
char Dedicated_motd[400] = {};

// Each row holds name, type, target, minimum, maximum and permitted sources. For numbers, -1 in
// both limits means no clamping. For strings the maximum is the room in the target including the
// terminator, so it must never exceed the size of that array: GameName with 32 keeps 31
// characters. A null target means that the setter's side effect is all there is. Integer targets
// must be int32_t, because the setter writes through that type.
dedicated_var DedicatedVars[DEDICATED_VAR_COUNT] = {
    {"PPS", DVAR_TYPE_INT, &g_pps, 2, 40, DVAR_SRC_FILE},
    {"TimeLimit", DVAR_TYPE_INT, &Netgame.time_limit, 0, 10000, DVAR_SRC_FILE},
    {"KillGoal", DVAR_TYPE_INT, &Netgame.kill_goal, 0, 10000, DVAR_SRC_FILE},
    {"RespawnTime", DVAR_TYPE_INT, &Netgame.respawn_time, 0, 10000, DVAR_SRC_FILE},
    {"GameName", DVAR_TYPE_STRING, Netgame.name, -1, 32, DVAR_SRC_FILE},
    {"MissionName", DVAR_TYPE_STRING, Netgame.mission, -1, 32, DVAR_SRC_FILE},
    {"Scriptname", DVAR_TYPE_STRING, Netgame.module_name, -1, 32, DVAR_SRC_FILE},
    {"ConnectionName", DVAR_TYPE_STRING, Netgame.connection_name, -1, 35, DVAR_SRC_FILE},
    {"Quit", DVAR_TYPE_COMMAND, nullptr, -1, -1, DVAR_SRC_CONSOLE},
    {"EndLevel", DVAR_TYPE_COMMAND, nullptr, -1, -1, DVAR_SRC_CONSOLE},
    {"MaxPlayers", DVAR_TYPE_INT, &Netgame.max_players, 2, 32, DVAR_SRC_FILE},
    {"Say", DVAR_TYPE_STRING, g_say_scratch, -1, 200, DVAR_SRC_CONSOLE},
    {"UseSmoothing", DVAR_TYPE_INT, &g_scratch_int, 0, 1, DVAR_SRC_FILE},
    {"SendRotVel", DVAR_TYPE_INT, &g_scratch_int, 0, 1, DVAR_SRC_FILE},
    {"MultiSettingsFile", DVAR_TYPE_STRING, g_scratch_text, -1, 40, DVAR_SRC_FILE},
    {"DisallowPowerup", DVAR_TYPE_STRING, g_scratch_text, -1, 40, DVAR_SRC_FILE | DVAR_SRC_CONSOLE},
    {"AllowPowerup", DVAR_TYPE_STRING, g_scratch_text, -1, 40, DVAR_SRC_FILE | DVAR_SRC_CONSOLE},
    {"StartRtLog", DVAR_TYPE_COMMAND, nullptr, -1, -1, DVAR_SRC_CONSOLE},
    {"StopRtLog", DVAR_TYPE_COMMAND, nullptr, -1, -1, DVAR_SRC_CONSOLE},
    {"TQRUsername", DVAR_TYPE_STRING, Tracker_login, -1, 50, DVAR_SRC_FILE},
    {"TQRPassword", DVAR_TYPE_STRING, Tracker_password, -1, 50, DVAR_SRC_FILE},
    {"BrightPlayers", DVAR_TYPE_INT, &g_scratch_int, -1, -1, DVAR_SRC_FILE},
    {"Peer2Peer", DVAR_TYPE_INT, &g_scratch_int, -1, -1, DVAR_SRC_FILE},
    {"AccurateCollisions", DVAR_TYPE_INT, &g_scratch_int, -1, -1, DVAR_SRC_FILE},
    {"ConsolePassword", DVAR_TYPE_STRING, Dedicated_console_password, -1, 65, DVAR_SRC_FILE | DVAR_SRC_CONSOLE},
    {"AllowRemoteConsole", DVAR_TYPE_INT, &Dedicated_allow_remote_console, 0, 1, DVAR_SRC_FILE},
    {"RemoteConsolePort", DVAR_TYPE_INT, &Dedicated_remote_console_port, 1, 65535, DVAR_SRC_FILE},
    {"Permissable", DVAR_TYPE_INT, &g_scratch_int, -1, -1, DVAR_SRC_FILE},
    {"NumTeams", DVAR_TYPE_INT, &Dedicated_num_teams, 2, 4, DVAR_SRC_FILE},
    {"TQRHostingLobby", DVAR_TYPE_STRING, Hosting_lobby, -1, 100, DVAR_SRC_FILE | DVAR_SRC_CONSOLE},
    {"RandomizeRespawn", DVAR_TYPE_INT, &g_scratch_int, -1, -1, DVAR_SRC_FILE},
    {"AllowMouselook", DVAR_TYPE_INT, &g_scratch_int, -1, -1, DVAR_SRC_FILE},
    {"AudioTauntDelay", DVAR_TYPE_FLOAT, &g_audio_taunt_delay, -1, -1, DVAR_SRC_FILE},
    {"SetLevel", DVAR_TYPE_INT, nullptr, -1, -1, DVAR_SRC_FILE | DVAR_SRC_CONSOLE},
    {"SetDifficulty", DVAR_TYPE_INT, &g_difficulty, 0, 4, DVAR_SRC_FILE},
    {"MOTD", DVAR_TYPE_STRING, Dedicated_motd, -1, 400, DVAR_SRC_FILE},
};

// Compares without regard to case, so "pps" finds PPS. A null or unknown name gives -1, which the
// setters ignore, so the ByName functions can pass the result on unchecked.
int GetDedicatedVariableIndex(const char* keyword) {
  if (!keyword) return -1;
  for (int i = 0; i < DEDICATED_VAR_COUNT; i++)
    if (strcasecmp(DedicatedVars[i].name, keyword) == 0) return i;
  return -1;
}

// Clamps the value, runs the side effect of the variable, then stores the value. A bad index or a
// variable of another type is ignored without a message.
void SetDedicatedIntVariable(int index, int value) {
  if (index < 0 || index >= DEDICATED_VAR_COUNT) return;
  const dedicated_var& v = DedicatedVars[index];
  if (v.type != DVAR_TYPE_INT) return;
  // Out-of-range numbers are pulled to the nearest limit, not refused: PPS 100 becomes 40, and
  // NumTeams 1 becomes 2.
  if (!(v.min == -1 && v.max == -1)) {
    if (value < v.min) value = v.min;
    if (value > v.max) value = v.max;
  }
  switch (index) {
    // The table's target is 32 bits wide and this field is narrower, so the value goes to g_pps
    // through the target and is copied here by hand. The limit of 40 makes the cast lossless.
    case V_PPS: Netgame.packets_per_second = static_cast<uint8_t>(value); break;
    // A limit of 0 means no limit: the number is still stored below, but the flag is cleared.
    case V_TIME_LIMIT: set_flag(NGF_TIME_LIMIT, value > 0); break;
    case V_KILL_GOAL: set_flag(NGF_KILL_GOAL, value > 0); break;
    case V_MAX_PLAYERS:
      if (value < 2) value = 2;
      if (value > 32) value = 32;
      break;
    case V_USE_SMOOTHING: set_flag(NGF_SMOOTHING, value != 0); break;
    case V_SEND_ROT_VEL: set_flag(NGF_SEND_ROTATION, value != 0); break;
    case V_BRIGHT_PLAYERS: set_flag(NGF_BRIGHT_SHIPS, value != 0); break;
    case V_ACCURATE_COLLISIONS: set_flag(NGF_ACCURATE_WEAPONS, value != 0); break;
    case V_RANDOMIZE_RESPAWN: set_flag(NGF_RANDOM_RESPAWN, value != 0); break;
    case V_ALLOW_MOUSELOOK: set_flag(NGF_MOUSELOOK, value != 0); break;
    // Peer2Peer and Permissable exclude each other. Turning one on clears the other's flag, while
    // turning one off leaves the other as it was, so with both on in the file the later line wins.
    case V_PEER2PEER:
      if (value) {
        Netgame.flags |= NGF_PEER_TO_PEER;
        Netgame.flags &= ~static_cast<uint32_t>(NGF_PERMISSABLE);
      } else {
        Netgame.flags &= ~static_cast<uint32_t>(NGF_PEER_TO_PEER);
      }
      break;
    case V_PERMISSABLE:
      if (value) {
        Netgame.flags |= NGF_PERMISSABLE;
        Netgame.flags &= ~static_cast<uint32_t>(NGF_PEER_TO_PEER);
      } else {
        Netgame.flags &= ~static_cast<uint32_t>(NGF_PERMISSABLE);
      }
      break;
    // Before the game runs this only records the starting level. During the game it ends the
    // current level, and a number beyond the mission's last level is dropped silently;
    // SetDedicatedVariable gives the console its message beforehand.
    case V_SET_LEVEL:
      if (value < 1) break;
      if (!server_in_game()) {
        Dedicated_start_level = value;
      } else if (value <= Current_mission.num_levels) {
        // The next level must be chosen before the current one is told to end.
        Next_level = value;
        MultiEndLevel();
      }
      break;
    case V_SET_DIFFICULTY: Netgame.difficulty = static_cast<uint8_t>(value); break;
    default: break;
  }
  // Stores the clamped value, not the one that was passed in. SetLevel has no target, so nothing
  // is stored for it here.
  if (v.target) *static_cast<int32_t*>(v.target) = value;
}

void SetDedicatedFloatVariable(int index, float value) {
  if (index < 0 || index >= DEDICATED_VAR_COUNT) return;
  const dedicated_var& v = DedicatedVars[index];
  if (v.type != DVAR_TYPE_FLOAT) return;
  if (!(v.min == -1 && v.max == -1)) {
    if (value < static_cast<float>(v.min)) value = static_cast<float>(v.min);
    if (value > static_cast<float>(v.max)) value = static_cast<float>(v.max);
  }
  // The delay is stored first and then handed on already clamped, if the row has limits.
  if (v.target) *static_cast<float*>(v.target) = value;
  if (index == V_AUDIO_TAUNT_DELAY) MultiSetAudioTauntTime(value, -1);
}

// Runs the side effect and then copies the text into the target, cut to the row's size. Say is the
// exception: it returns from inside its case, so its text is never stored.
void SetDedicatedStringVariable(int index, const char* text) {
  if (index < 0 || index >= DEDICATED_VAR_COUNT || !text) return;
  const dedicated_var& v = DedicatedVars[index];
  if (v.type != DVAR_TYPE_STRING) return;
  switch (index) {
    case V_SAY: {
      int target = -1;
      // A result other than text itself means that a target prefix was taken off the front; the
      // check below relies on this to tell a failed name from a plain message to everyone.
      const char* message = ParseMessageTarget(text, &target);
      // "NAME: TEXT" that names nobody would go to everyone without its name; a slot nobody holds
      // reaches nobody. Both are refused, and nothing is sent.
      if (message != text && target == MSG_TARGET_ALL) {
        const std::string name(text, strcspn(text, ":"));
        PrintDedicatedMessage("Say: no player is called %s; nothing was sent.\n", escaped(name.c_str()).c_str());
        return;
      }
      if (target >= 0 &&
          (target >= MAX_NET_PLAYERS || target == Player_num || !(NetPlayers[target].flags & NPF_CONNECTED))) {
        PrintDedicatedMessage("Say: no player is in slot %d; nothing was sent.\n", target);
        return;
      }
      char cut[255];
      // Cutting the message to 254 characters leaves room in the 512 byte line for the callsign
      // and the words around it.
      copy_cut(cut, message ? message : "", sizeof cut);
      char line[512];
      snprintf(line, sizeof line, TableFormat(117, "ss", "%s says: %s"), Players[0].callsign, cut);
      MultiSendHudMessage(0x0080FF, line, target);
      return;
    }
    case V_MULTI_SETTINGS_FILE:
      if (MultiLoadSettingsOrTell(text))
        print_text(514, "", "Loaded the multiplayer settings file.");
      else
        print_text(515, "", "The multiplayer settings file could not be loaded.");
      break;
    case V_DISALLOW_POWERUP:
    case V_ALLOW_POWERUP: {
      // An unknown object name changes nothing and prints no Allowing or Disallowing line. A known
      // one takes effect at once in Object_info.
      const int id = FindObjectInfoByName(text);
      if (id >= 0) {
        const bool allow = index == V_ALLOW_POWERUP;
        if (allow)
          print_text(517, "s", "Allowing %s", Object_info[id].name);
        else
          print_text(516, "s", "Disallowing %s", Object_info[id].name);
        Object_info[id].allowed = allow ? 1 : 0;
      }
      break;
    }
    default: break;
  }
  if (v.target) copy_cut(static_cast<char*>(v.target), text, v.max);
  // Has to follow the copy above, since it reads Dedicated_motd. The second buffer has its own
  // length, so the message may be cut once more.
  if (index == V_MOTD) copy_cut(Multi_message_of_the_day, Dedicated_motd, MULTI_MOTD_LEN);
}

void SetDedicatedIntByName(const char* name, int value) {
  SetDedicatedIntVariable(GetDedicatedVariableIndex(name), value);
}

void SetDedicatedFloatByName(const char* name, float value) {
  SetDedicatedFloatVariable(GetDedicatedVariableIndex(name), value);
}

// Acts only while the server is playing. An EndLevel typed before that is dropped, not kept for
// later.
void RunDedicatedCommand(int index) {
  if (index != V_QUIT && index != V_END_LEVEL) return;
  if (!server_in_game()) return;
  if (index == V_QUIT) {
    MultiLeaveGame();
    // The remote consoles read the game's end and then their own close line, while the console
    // still prints.
    CloseDedicatedSocket();
    SetFunctionMode(FUNCTION_QUIT);
  } else {
    MultiEndLevel();
  }
}

// The common entrance for the file, the consoles and the idle timeout. It checks the source,
// reports the change and converts the text for the setter of the variable's type. Unknown names
// are ignored here; RunConsoleLine reports them before it calls.
void SetDedicatedVariable(const char* name, const char* value, bool from_file) {
  const int index = GetDedicatedVariableIndex(name);
  if (index < 0) return;
  if (!value) value = "";
  const dedicated_var& v = DedicatedVars[index];
  // sources is a bit mask, so a row may permit the file, the console or both. PPS typed at the
  // console is refused here, and so is Quit in the file.
  if (!(v.sources & (from_file ? DVAR_SRC_FILE : DVAR_SRC_CONSOLE))) {
    if (from_file)
      // Text 752 is the team-count dialog's title, so this message keeps its own words.
      PrintDedicatedMessage("%s cannot be set in the configuration file.\n", v.name);
    else
      print_text(753, "s", "%s cannot be set from the console.", v.name);
    return;
  }
  // The integer setter drops a bad level without a word, so someone at the console is told here.
  // In a mission of 5 levels, SetLevel 7 prints the count and changes nothing.
  if (index == V_SET_LEVEL && !from_file) {
    const int level = services_local::ParseDecimal(value);
    if (level < 1 || (server_in_game() && level > Current_mission.num_levels)) {
      const int levels = server_in_game() ? Current_mission.num_levels : 0;
      if (levels > 0)
        PrintDedicatedMessage("SetLevel %s: the mission %s has %d level%s; nothing was changed.\n",
                              escaped(value).c_str(), Netgame.mission, levels, levels == 1 ? "" : "s");
      else
        PrintDedicatedMessage("SetLevel %s: a level number is 1 or more; nothing was changed.\n",
                              escaped(value).c_str());
      return;
    }
  }
  if (v.type != DVAR_TYPE_COMMAND && index != V_SAY) {
    // Passwords are echoed as a fixed row of stars, which hides their length too. Other values are
    // escaped because they may hold control characters.
    const bool secret = index == V_CONSOLE_PASSWORD || index == V_TQR_PASSWORD;
    const std::string shown = secret ? std::string("********") : escaped(value);
    print_text(518, "ss", "Setting %s to %s", v.name, shown.c_str());
  }
  switch (v.type) {
    case DVAR_TYPE_INT: SetDedicatedIntVariable(index, services_local::ParseDecimal(value)); break;
    case DVAR_TYPE_FLOAT: SetDedicatedFloatVariable(index, parse_float(value)); break;
    case DVAR_TYPE_STRING: SetDedicatedStringVariable(index, value); break;
    case DVAR_TYPE_COMMAND: RunDedicatedCommand(index); break;
    default: break;
  }
}

// Splits a line into name and value and returns the length it looked at, 0 for a null or empty
// line. Both outputs are emptied first, so they are valid strings in every case.
int SplitDedicatedCommand(const char* line, char* name, char* value) {
  name[0] = value[0] = 0;
  if (!line) return 0;
  const size_t length = strnlen(line, DEDICATED_LINE - 1);
  if (length == 0) return 0;
  std::string text(line, length);
  // Only the first separator counts: "PPS=12" gives "PPS" and "12", and "Say Bob: hi" keeps "Bob:
  // hi" whole. A line that begins with a separator gives an empty name, which the caller must
  // check for.
  const size_t cut = text.find_first_of(" \t=:");
  std::string n = cut == std::string::npos ? text : text.substr(0, cut);
  std::string v = cut == std::string::npos ? std::string() : text.substr(cut + 1);
  auto trim = [](std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r\n");
    const size_t b = s.find_last_not_of(" \t\r\n");
    s = a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
  };
  trim(n);
  trim(v);
  copy_cut(name, n.c_str(), DEDICATED_LINE);
  copy_cut(value, v.c_str(), DEDICATED_LINE);
  return static_cast<int>(length);
}

// Each step needs the one before it: the connection module, the mission, the team check against
// that mission, then the server itself. The first failure prints its reason and returns false,
// leaving the earlier steps in place.
bool StartDedicatedServer() {
  if (!LoadMultiDLL(Netgame.connection_name)) {
    print_text(507, "s", "The connection module %s could not be loaded.", Netgame.connection_name);
    return false;
  }
  if (MultiDLLLoaded()) {
    // The call returns nothing that is used here; Multi_game_ready afterwards tells whether the
    // module can host.
    DLLMultiCall(MULTI_CALL_HOST_DEDICATED);
    if (!Multi_game_ready) {
      print_text(505, "s", "The connection module %s cannot host a dedicated server.", Netgame.connection_name);
      return false;
    }
    print_text(506, "", "The connection module is ready.");
  }
  copy_cut(Netgame.mission_title, services_local::GameMissionName(Netgame.mission), sizeof Netgame.mission_title);
  if (!LoadMission(Netgame.mission)) {
    print_text(508, "s", "The mission %s could not be loaded.", Netgame.mission);
    return false;
  }
  print_text(509, "s", "Loaded the mission %s.", Netgame.mission);
  // The level count is known only now. A starting level of 7 in a mission of 5 falls back to level
  // 1, not to 5.
  Current_mission.cur_level = Dedicated_start_level <= Current_mission.num_levels ? Dedicated_start_level : 1;
  // Returns the team count to start with, or -1 if the mission does not suit the game type.
  const int teams = CheckMissionForScript(Netgame.mission, Netgame.module_name, Dedicated_num_teams);
  if (teams == -1) {
    print_text(807, "", "This mission cannot be played with this game type.");
    return false;
  }
  MultiStartServer(nullptr, Netgame.module_name, teams);
  copy_cut(Players[0].callsign, TableText(510, "Server"), sizeof Players[0].callsign);
  // Comes last, so a start that failed above never opens the remote console socket.
  InitDedicatedSocket();
  return true;
}

// Returns false only if the file cannot be opened. Lines apply in file order through
// SetDedicatedVariable, so for a repeated name the last one counts.
bool ReadDedicatedConfigFile(const char* path) {
  InfFile inf;
  bool opened = false;
  try {
    opened = inf.Open(path, DEDICATED_CONFIG_HEADER, GetDedicatedVariableIndex);
  } catch (cfile_error*) {
    opened = false;
  }
  if (!opened) return false;
  try {
    char value[INFFILE_VALUELEN];
    while (inf.GetLine()) {
      for (;;) {
        // One line may hold several keywords; a negative index ends the line.
        const int index = inf.ParseKeyword(value);
        if (index < 0 || index >= DEDICATED_VAR_COUNT) break;
        SetDedicatedVariable(DedicatedVars[index].name, value, true);
      }
    }
  } catch (cfile_error*) {
    // A stream that fails part way keeps what was read so far.
  }
  inf.CloseFile();
  return true;
}

bool InitDedicatedServer() {
  if (auto stand_in = services_local::ServerTestInitDedicated()) return stand_in();
  const int arg = FindArg("-dedicated");
  if (!arg) {
    print_text(511, "", "No -dedicated option was given.");
    return false;
  }
  // From here to the ship loop come the defaults. They have to be set before the file is read, or
  // they would overwrite its settings.
  MultiSetDefaultNetgame();
  copy_cut(Netgame.module_name, "Anarchy.ksm", sizeof Netgame.module_name);
  copy_cut(Netgame.connection_name, "Direct TCP~IP", sizeof Netgame.connection_name);
  copy_cut(Netgame.mission, "fury.mnk", sizeof Netgame.mission);
  copy_cut(Netgame.name, "Generic KS Game", sizeof Netgame.name);
  Netgame.packets_per_second = 10;
  Netgame.respawn_time = 60;
  // Assigns the whole flag word, so flags left by an earlier game are dropped.
  Netgame.flags = NGF_RANDOM_RESPAWN;
  Netgame.max_players = 8;
  Netgame.difficulty = 2;
  Dedicated_motd[0] = 0;
  Multi_message_of_the_day[0] = 0;
  for (int s = 0; s < MAX_SHIPS; s++)
    if (Ships[s].used && FindShipName(Ships[s].name) >= 0) PlayerSetShipPermission(-1, Ships[s].name, true);

  const char* file_name = GetArgValue(arg);
  if (!file_name || !file_name[0]) {
    print_text(512, "", "No configuration file follows -dedicated.");
    return false;
  }
  copy_cut(Netgame.config_file, file_name, sizeof Netgame.config_file);

  if (!ReadDedicatedConfigFile(file_name)) {
    print_text(513, "s", "Cannot read the server configuration file %s.", escaped(file_name).c_str());
    return false;
  }
  return StartDedicatedServer();
}

// Remote consoles are served first, so they work even when no local console is open. At most one
// local line is run per frame.
void DoDedicatedServerFrame() {
  ListenDedicatedSocket();
  ReadRemoteConsoles();
  if (Dedicated_timeout) {
    // Whole minutes, rounded down: with a timeout of 5, an idle time of 5.9 minutes counts as 5
    // and the server quits only at 6. A timeout of 0 turns this off.
    const int idle_minutes = static_cast<int>((timer_GetSeconds() - Last_network_activity) / 60.0f);
    if (idle_minutes > Dedicated_timeout) SetDedicatedVariable("Quit", "", false);
  }
  if (!console_IsOpen) return;
  console_Drivers[console_DriverIndex].defer();
  char line[DEDICATED_LINE];
  if (!console_Drivers[console_DriverIndex].get_input(line, sizeof line)) return;
  services_local::RunConsoleLine(line);
}

namespace services_local {

// Runs one line, which must not be null, and returns what kind of line it was. CONSOLE_LINE_SET
// means only that the name is known; the value may still have been refused with a message.
int RunConsoleLine(const char* line) {
  if (line[0] == '$') {
    if (GameModuleLoaded()) {
      // The module may keep the pointer for the call only; the text is the caller's.
      char text[DEDICATED_LINE];
      // The module receives the line with its leading $ and at most 255 characters. The pointer is
      // cleared after the call because this buffer ends with the block.
      snprintf(text, sizeof text, "%s", line);
      DLLInfo.text = text;
      DLLInfo.result = 0;
      CallGameDLL(EVT_CONSOLE_INPUT, &DLLInfo);
      DLLInfo.text = nullptr;
    }
    return CONSOLE_LINE_TO_MODULE;
  }
  char name[DEDICATED_LINE], value[DEDICATED_LINE];
  if (!SplitDedicatedCommand(line, name, value) || !name[0]) return CONSOLE_LINE_EMPTY_NAME;
  if (GetDedicatedVariableIndex(name) < 0) {
    print_text(519, "s", "Unknown variable or command: %s", escaped(name).c_str());
    return CONSOLE_LINE_UNKNOWN;
  }
  SetDedicatedVariable(name, value, false);
  return CONSOLE_LINE_SET;
}

}  // namespace services_local
