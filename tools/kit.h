// The sample-mission kit: a small playable base directory written from code with the support
// library's writers (archives, fonts, images, models, table pages, levels). kitgen writes it into
// the build tree; scripts/run starts the game in it; the kit's tests read it back. Free of the
// test framework.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modules/kit_scripts/kit_shared.h"
#include "platform/vecmat.h"

namespace ks_kit {

// One file of the kit, by its path relative to the kit directory ('/' separated).
struct KitFile {
  std::string path;
  std::vector<uint8_t> bytes;
};

// The kit's fixed names.
inline constexpr const char* KIT_BASE_ARCHIVE = "ks.hog";
inline constexpr const char* KIT_MODULE_ARCHIVE = "ks-win.hog";
inline constexpr const char* KIT_TRAINING_ARCHIVE = "missions/training.mnk";
inline constexpr const char* KIT_TRAINING_SCRIPT = "training.msn";
inline constexpr const char* KIT_TRAINING_NAME = "Pilot Training";
inline constexpr const char* KIT_MAIN_ARCHIVE = "missions/ks.mnk";
inline constexpr const char* KIT_MAIN_SCRIPT = "ks.msn";
inline constexpr const char* KIT_MAIN_NAME = "Kestrun Kit";
// The network mission: one arena level with four player starts, multiplayer only.
inline constexpr const char* KIT_ARENA_ARCHIVE = "missions/arena.mnk";
inline constexpr const char* KIT_ARENA_SCRIPT = "arena.msn";
inline constexpr const char* KIT_ARENA_NAME = "Kestrun Arena";
inline constexpr const char* KIT_MANIFEST = "manifest.txt";
inline constexpr const char* KIT_HUD_FILE = "hud.inf";
// The ship's cockpit file and model.
inline constexpr const char* KIT_COCKPIT_FILE = "zedeckpt.inf";
inline constexpr const char* KIT_COCKPIT_MODEL = "kitcockpit.bof";
// The menus' data: the credits text and its background picture (a plain TGA of the menu screen's
// size), the sounds the menus look up by name, and the skins of the widget layer.
inline constexpr const char* KIT_CREDITS_TEXT = "GameCredits.txt";
inline constexpr const char* KIT_CREDITS_PICTURE = "CreditsBackground.tga";
inline constexpr int KIT_CREDITS_WIDTH = 640;
inline constexpr int KIT_CREDITS_HEIGHT = 480;
inline constexpr const char* KIT_MENU_SOUND_ENTER = "MenuBeepEnter";
inline constexpr const char* KIT_MENU_SOUND_SELECT = "MenuBeepSelect";
// The other sounds the menus play by name: the sliders' click (one of the fixed sounds) and the
// pilot picture's paint-in.
inline constexpr const char* KIT_MENU_SOUND_SLIDER = "Menu Slider Click";
inline constexpr const char* KIT_MENU_SOUND_PAINT = "PPR paint in";
inline constexpr const char* KIT_MENU_SOUND_CHUNK = "PPR chunk";
// The menus' full-screen pictures: the main menu's still art (its movie is absent), the
// multiplayer menu's and the multiplayer level list's backgrounds.
inline constexpr const char* KIT_MAIN_MENU_PICTURE = "mainmenu.bgf";
inline constexpr const char* KIT_MULTI_MENU_PICTURE = "multimain.bgf";
inline constexpr const char* KIT_MULTI_LEVELS_PICTURE = "mplvlr.bgf";
// The widget layer's skins and the UI cursor are the skin builder's faces in the kit's colours, its
// windows' and list boxes' frames drawn (tools/kit_skin.h).

// One level of a kit mission: its file, its name, how many robots wait in its arena and how many
// player starts it has (1, or KIT_NETWORK_STARTS). A level with drones_goal has, in place of the
// exit goal, one goal whose items are its robots' destruction, and a dormant matcen
// (KIT_MATCEN_NAME) in its arena that a script may switch on. A level with more than one start is
// a network level and has no goal at all.
struct KitLevel {
  const char* file;
  const char* name;
  int robots;
  int starts = 1;
  bool drones_goal = false;
  // The level opens with the canned level intro: its module starts it on the two intro paths.
  bool intro = false;
  // The exit waits for the arena: goal 0 is the destruction of the arena's robots and goal 1,
  // switched on by the level's module once goal 0 is complete, reaching the exit room.
  bool exit_waits = false;
};
inline constexpr int KIT_NETWORK_STARTS = 4;
// The training's second level ("train2"): the first level's rooms and door, two robots, the
// "Shield", the matcen and the drones goal; its module (modules/kit_scripts) shows a countdown
// timer and a line of custom text on the HUD and keeps the drones destroyed in auto-saved memory.
inline constexpr KitLevel KIT_TRAINING_LEVELS[] = {{"train1.ksl", "Training Grounds", 1, 1, false, false, true},
                                                   {"train2.ksl", "Training Depot", 2, 1, true}};
inline constexpr KitLevel KIT_MAIN_LEVELS[] = {{"ks1.ksl", "Outpost", 1, 1, false, true}, {"ks2.ksl", "Depot", 3}};
inline constexpr KitLevel KIT_ARENA_LEVELS[] = {{"arena1.ksl", "Arena", 0, KIT_NETWORK_STARTS}};

// The training level's voice: a stream file loose in the kit's directory that the training level's
// module plays when the level starts, a syllable of this pitch (Hz) about 0.6 s long.
inline constexpr const char* KIT_TRAINING_VOICE = KIT_VOICE_FILE;
inline constexpr int KIT_VOICE_PITCH = 300;
std::vector<uint8_t> KitVoiceStream();

// The kit's music, loose in the kit's directory: the training level's theme (its level file's stem
// with ".bmf": region 0's idle section and a death section), the main menu's (regions 0 to 2) and
// the credits', over two stream files. The idle tune opens with a triangle note of this period in
// samples (220.5 Hz).
inline constexpr const char* KIT_TRAINING_THEME = "train1.bmf";
inline constexpr const char* KIT_MENU_THEME = "mainmenu.bmf";
inline constexpr const char* KIT_CREDITS_THEME = "credits.bmf";
inline constexpr const char* KIT_IDLE_TUNE = "kitidle.bsf";
inline constexpr const char* KIT_DEATH_TUNE = "kitdeath.bsf";
inline constexpr int KIT_IDLE_TUNE_PERIOD = 100;
std::vector<KitFile> KitMusicFiles();

// The texts of the levels' goals: each level string file holds a name, a text and an empty third
// text for goals 0 and 1 (entries 0 to 5; empty where the level has no such goal; the entries of
// modules/kit_scripts/kit_shared.h).
inline constexpr const char* KIT_EXIT_GOAL_NAME = "Reach the exit";
inline constexpr const char* KIT_EXIT_GOAL_TEXT = "Fly through the door and the arena into the exit room.";
// The arena goal of a level whose exit waits for it (its goal 0; the exit is goal 1).
inline constexpr const char* KIT_ARENA_GOAL_NAME = "Clear the arena";
inline constexpr const char* KIT_ARENA_GOAL_TEXT = "Destroy the drone that guards the arena.";
// The messages the level modules show on the HUD (entries KIT_OPENING_STRING, KIT_EARLY_EXIT_STRING
// and KIT_TIME_UP_STRING of every level string file): the
// training level's opening, its exit reached before the arena is clear, and a countdown run out.
inline constexpr const char* KIT_OPENING_MESSAGE = "Training: open the door, clear the arena, reach the exit.";
inline constexpr const char* KIT_EARLY_EXIT_MESSAGE = "The exit waits: destroy the arena's drone first.";
inline constexpr const char* KIT_TIME_UP_MESSAGE = "Time is up: the drones got away. The level starts again.";
// The drones goal's texts (its level's string file holds them, entries 0 and 1) and the matcen.
inline constexpr const char* KIT_DRONES_GOAL_NAME = "Destroy the drones";
inline constexpr const char* KIT_DRONES_GOAL_TEXT = "Find both drones in the arena and destroy them.";
inline constexpr const char* KIT_MATCEN_NAME = "Depot matcen";
// Every level's one game path: two nodes across the arena along +x, for scripts that look it up.
inline constexpr const char* KIT_ARENA_PATH_NAME = "Arena crossing";
// A level with the intro has two more: the camera's, along the start room's +z wall, and the ship's,
// from its start down into the corridor; the intro lasts KIT_INTRO_SECONDS, captioned.
inline constexpr const char* KIT_INTRO_CAMERA_PATH = KIT_INTRO_CAMERA_NAME;
inline constexpr const char* KIT_INTRO_SHIP_PATH = KIT_INTRO_SHIP_NAME;
inline constexpr float KIT_INTRO_SECONDS = KIT_INTRO_LENGTH;
inline constexpr const char* KIT_INTRO_CAPTION = KIT_INTRO_TEXT;

// The names the kit's table file gives its kinds (besides the fixed ones the game pins).
inline constexpr const char* KIT_WALL_TEXTURE = "Kit wall";
// The arena's mirror (a see-through texture with the mirror flag) and the lamp under its ceiling
// (a texture that gives off light, so its face gets a corona).
inline constexpr const char* KIT_MIRROR_TEXTURE = "Kit mirror";
inline constexpr const char* KIT_LAMP_TEXTURE = "Kit lamp";
// The texture the kit's models wear (the robot, the ships).
inline constexpr const char* KIT_HULL_TEXTURE = "Kit hull";
// The powerups' own texture (pale blue edged in white on a diamond), so that a powerup, whether
// placed or thrown out by a dead ship, never looks like the robot's orange box.
inline constexpr const char* KIT_POWERUP_TEXTURE = "Kit powerup";
// The flash of a bolt's hit (an additive glow; the bolts themselves are glowing sprites).
inline constexpr const char* KIT_BLAST_TEXTURE = "Kit blast";
// The door's own texture, so that a closed door never looks like the drone.
inline constexpr const char* KIT_DOOR_TEXTURE = "Kit door panel";
inline constexpr const char* KIT_DOOR = "Kit door";
inline constexpr const char* KIT_ROBOT = "Kit drone";
inline constexpr const char* KIT_SHIELD = "Shield";
inline constexpr const char* KIT_SHIP = "Zede-DI";
inline constexpr const char* KIT_INVISIBLE_POWERUP = "InvisiblePowerup";

// The kit's script modules (packed into KIT_MODULE_ARCHIVE): the game module that holds the
// "Shield" script and the door's script (named by the "Shield" kind's module name and the door
// kind's script name), and one level module per level, named after the level's file.
inline constexpr const char* KIT_GAME_MODULE = "ksgame";
// The module files the kit's module archive holds: the game module's, then each level's (the level
// file's name with ".so"), in the order of the mission tables.
std::vector<std::string> KitModuleFiles();

// The kit's multiplayer modules, built beside the script modules and packed by ModuleArchives: the
// deathmatch game module (in "netgames/NAME.ksm") and the direct TCP/IP connection module (in
// "online/NAME.ksc"; '~' stands for '/'), each an archive holding "NAME.so".
inline constexpr const char* KIT_NET_GAME_MODULE = "Skirmish";
inline constexpr const char* KIT_CONNECTION_MODULE = "Direct TCP~IP";
// Their library files, the game module's first.
std::vector<std::string> KitNetModuleFiles();
// The dedicated server's configuration of the network mission (start it with "-dedicated
// arena-server.cfg"; taken powerups come back after 5 s), and its text.
inline constexpr const char* KIT_SERVER_CONFIG = "arena-server.cfg";
inline constexpr const char* KIT_SERVER_GAME_NAME = "Kit arena";
inline constexpr int KIT_SERVER_KILL_GOAL = 5;
std::string ServerConfigText();

// The rooms of the first level, in their level numbers.
enum KitRoom : int { KIT_START_ROOM, KIT_CORRIDOR, KIT_DOOR_ROOM, KIT_ARENA, KIT_EXIT_ROOM, KIT_ROOM_COUNT };
// The arena: a fog room whose -z wall (face 4) is a mirror, with a small lamp (face 6) hanging
// under its ceiling above its centre.
inline constexpr int KIT_ARENA_MIRROR_FACE = 4;
inline constexpr int KIT_ARENA_LAMP_FACE = 6;

// The object handles of a level (slot | 0x800); robots take the slots from the first robot's on.
inline constexpr uint32_t KIT_PLAYER_HANDLE = 0x800 | 0;
inline constexpr uint32_t KIT_DOOR_HANDLE = 0x800 | 1;
inline constexpr uint32_t KIT_SHIELD_HANDLE = 0x800 | 2;
inline constexpr uint32_t KIT_ROBOT_HANDLE = KIT_FIRST_ROBOT_HANDLE;
static_assert(KIT_ROBOT_HANDLE == (0x800 | 3), "the first robot takes slot 3");
// A network level's starts after the first (ship ids 1 to 3), after the slots robots may take.
inline constexpr uint32_t KIT_EXTRA_START_HANDLE = 0x800 | 8;
// The network level's first two starts face each other across the arena, this far apart (feet);
// the other two are at the centres of the start room and the corridor.
inline constexpr float KIT_FACING_STARTS_APART = 60;

// The player's start in every level: level, facing the corridor (+x).
matrix KitStartOrientation();
// The robots' orientation in the arena: facing the door.
matrix KitRobotOrientation();

// The bytes of a level file: the five rooms (panelled and lightmapped, tools/kit_light.h), the
// player starts, the door, the shield, the level's robots and the exit goal.
std::vector<uint8_t> LevelBytes(const KitLevel& level);
// The training mission's first level.
std::vector<uint8_t> FirstLevelBytes();

// The training mission's archive without the briefing: its script names none and allows only the
// first ship, so the level starts without the TelCom, for runs that cannot press keys. The second
// writes it over the archive of the kit in kit_dir (throws std::runtime_error when it cannot).
KitFile TrainingArchiveWithoutBriefing();
void WriteTrainingWithoutBriefing(const std::string& kit_dir);

// Every file of the kit except the manifest, sorted by path. The same bytes on every call: nothing
// depends on the clock, the user or the host.
std::vector<KitFile> KitFiles();

// The manifest of the files: one line per file, "<path> <size> <md5 in hex>", in the files' order.
std::string KitManifest(const std::vector<KitFile>& files);

// The module archive: each module file packed under its own file name (the archive's directory
// sorted). Throws std::runtime_error when a module cannot be read or two share a name.
KitFile ModuleArchive(const std::vector<std::string>& module_paths);

// The archives of the built modules: a module file named after one of the kit's multiplayer
// modules goes into that module's own archive, the others into the script module archive (when
// there are any). Throws std::runtime_error as ModuleArchive does.
std::vector<KitFile> ModuleArchives(const std::vector<std::string>& module_paths);

// Writes KitFiles(), the module archives when modules are given, and the manifest into dir (made
// when missing; files of the same paths are replaced, others left alone), and makes the empty
// folder "demo" the game records demos into. Throws
// std::runtime_error when a file cannot be read or written.
void WriteKit(const std::string& dir, const std::vector<std::string>& module_paths = {});

// The custom files of a test pilot of the network kit: a 64 x 64 ship logo ("custom/graphics/")
// and one audio taunt ("custom/sounds/"), each named "<pilot>_<crc>.<ext>" after the CRC-32 of its
// bytes in 8 lower-case digits, as players' cached files are. The bytes depend on the pilot's
// name alone, so two pilots' files differ.
std::vector<KitFile> KitPilotCustomFiles(const std::string& pilot);

}  // namespace ks_kit
