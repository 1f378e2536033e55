// The 32 player records with their starts, the start-up set-up, the start choice and the per-level
// and per-life resets, the weapon and battery entries the object code calls, and what changes a
// player beyond flight (player/ship_change.cpp: permissions, waypoints, abilities, score, teams,
// balls, the ship logo) and the death spew (player/player_spew.cpp). The player frames are in player/player_frame.cpp, death and
// respawn in player/player_death.cpp.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"
#include "player/inventory.h"

struct object;

constexpr int MAX_PLAYERS = 32;
// Weapon batteries of a player ship.
constexpr int MAX_PLAYER_WEAPONS = 21;
// player::flags bits.
constexpr uint32_t PLAYER_FLAGS_INVULNERABLE = 0x1;
constexpr uint32_t PLAYER_FLAGS_DYING = 0x4;  // the death sequence is running
constexpr uint32_t PLAYER_FLAGS_DEAD = 0x8;   // the ship exploded and waits for the respawn
constexpr uint32_t PLAYER_FLAGS_HEADLIGHT = 0x2000;
constexpr uint32_t PLAYER_FLAGS_HEADLIGHT_UNAVAILABLE = 0x4000;
constexpr uint32_t PLAYER_FLAGS_AFTERBURN_ON = 0x8000;
constexpr uint32_t PLAYER_FLAGS_THRUSTED = 0x20000;
constexpr uint32_t PLAYER_FLAGS_REARVIEW = 0x100000;
// An invulnerability was started with sound in this life: every one that ends plays its sound.
constexpr uint32_t PLAYER_FLAGS_INVULN_SOUND = 0x400000;

// Seconds of afterburner fuel in a full tank.
constexpr float AFTERBURN_FUEL_FULL = 5.0f;
// Rotating balls a player's ship may carry.
constexpr int MAX_PLAYER_BALLS = 3;

// A weapon state of the player record: the selected slot of the primary or the secondary battery.
struct player_weapon_state {
  int32_t current_slot;  // weapon slot, 0-9 primaries, 10-19 secondaries
  float firing_time;     // seconds the fire control has been held
  int32_t fire_sound;    // handle of the looping firing sound, -1 none
};

// Length of a callsign with its NUL.
constexpr int CALLSIGN_LEN = 20;
// Weapon slots a player owns and counts ammunition for (ten primaries, ten secondaries, the flare).
constexpr int MAX_PLAYER_WEAPON_SLOTS = 21;

// One player slot, all zero until the resets give it values. It owns its two inventories, so it is
// never copied as bytes: a slot is cleared by assigning a fresh record (Players[i] = player{}).
struct player {
  int32_t start_index = 0;  // start the slot last started from; negative: an auto-waypoint
  vector start_pos{};
  int32_t start_room = 0;  // -1: the slot has no start in this level
  matrix start_orient{};
  uint32_t start_team_mask = 0;  // bit t: the start belongs to team t
  int32_t ship_index = 0;        // index of the ship kind in Ships
  char callsign[CALLSIGN_LEN] = {};
  uint32_t flags = 0;  // PLAYER_FLAGS_ bits
  int32_t score = 0;
  float damage_flash = 0, energy_drain_flash = 0, bump_flash = 0;
  float energy = 0;
  uint8_t reserved_bytes[3] = {};  // kept for demo playback
  uint8_t keys = 0;                // key bits the player holds (doors ask for them)
  int16_t killer_objnum = 0;
  float invulnerable_time = 0;
  float last_thrust_time = 0;       // game time the ship last thrusted (written by the flying simulation)
  float lock_warning_time = 0;      // game time of the last missile-lock warning
  float last_crash_time = 0;        // game time of the ship's last wall crash (the wall hit reads and writes it)
  float last_afterburner_time = 0;  // game time of the last afterburner use
  int32_t objnum = 0;               // slot of the player's ship (or observer) object
  int8_t team = 0;                  // -1 reads as team 0
  int32_t auto_waypoint_room = 0;
  float last_frame_time = 0;
  int32_t level_hits = 0, level_shots = 0;
  uint16_t positive_awards = 0, negative_awards = 0;
  uint16_t reserved_count = 0;  // cleared with the score
  uint32_t weapon_flags = 0;    // bit i: the player owns weapon slot i
  uint16_t ammo[MAX_PLAYER_WEAPON_SLOTS] = {};
  player_weapon_state weapon_state[2] = {};  // primary, secondary
  uint8_t reserved_ship_byte = 0;
  float light_dist = 0;       // ship light radius; none at 0.5 or below
  float r = 0, g = 0, b = 0;  // ship light colour
  float ball_speed = 0;
  int32_t num_balls = 0;  // rotating balls, 0 to MAX_PLAYER_BALLS
  float ball_r[MAX_PLAYER_BALLS] = {};
  float ball_g[MAX_PLAYER_BALLS] = {};
  float ball_b[MAX_PLAYER_BALLS] = {};
  int32_t multi_word = 0;  // the multiplayer protocol's
  Inventory inventory;
  Inventory counter_measures;
  float last_fire_time = 0;
  float afterburner_glow = 0, thrust_glow = 0;
  int32_t afterburner_sound = 0;
  float afterburn_time = 0;  // afterburner fuel, 0 to AFTERBURN_FUEL_FULL seconds
  int32_t engine_sound = 0;
  int32_t engine_sound_state = 0;  // 1 while the thrust sound plays
  int32_t multi_words[3] = {};
  uint16_t reserved_u16 = 0;
  int32_t reserved_i32 = 0;
  object* guided_missile = nullptr;   // the guided missile the player is flying, or null
  object* timeout_missile = nullptr;  // the timeout missile in flight, or null
  float zoom_distance = 0;
  // The six multipliers of a ship reset, in this order: thrust, damage dealt, damage taken, turn
  // rate, fire rate, shot speed.
  float movement_scalar = 0, damage_scalar = 0, armor_scalar = 0, turn_scalar = 0, weapon_recharge_scalar = 0,
        weapon_speed_scalar = 0;
  int32_t observed_objnum = 0;
  uint32_t observed_generation = 0;
  int32_t custom_texture = 0;     // texture slot of the ship logo
  uint32_t ship_permissions = 0;  // bit s: ship s may be flown
  vector last_hit_dir{};
  int32_t controller_bitflags = 0;  // allowed controls, PCBF_ bits; -1 all
  uint16_t num_markers = 0, level_deaths = 0, deaths = 0;
  uint8_t num_low_bit = 0;           // the player number's lowest bit (set when the ship object is made)
  uint8_t has_afterburner_item = 0;  // the inventory holds the "Afterburner" powerup kind
  float rearview_press_time = 0;     // game time the rear-view control went down
  uint8_t rearview_held_long = 0;    // the control was held past the momentary threshold
  float invul_hit = 0;               // strength of the last hit taken while invulnerable (1.0 at a hit)
  vector invul_hit_dir{};            // direction from the ship to the weapon of that hit
  float rank_points = 0;             // ranked network games: the player's rating
};

// Allowed-controls bits of player::controller_bitflags: the input each bit lets through.
constexpr int32_t PCBF_FORWARD = 0x1;
constexpr int32_t PCBF_REVERSE = 0x2;
constexpr int32_t PCBF_LEFT = 0x4;
constexpr int32_t PCBF_RIGHT = 0x8;
constexpr int32_t PCBF_UP = 0x10;
constexpr int32_t PCBF_DOWN = 0x20;
constexpr int32_t PCBF_PITCHUP = 0x40;
constexpr int32_t PCBF_PITCHDOWN = 0x80;
constexpr int32_t PCBF_HEADINGLEFT = 0x100;
constexpr int32_t PCBF_HEADINGRIGHT = 0x200;
constexpr int32_t PCBF_BANKLEFT = 0x400;
constexpr int32_t PCBF_BANKRIGHT = 0x800;
constexpr int32_t PCBF_PRIMARY = 0x1000;
constexpr int32_t PCBF_SECONDARY = 0x2000;
constexpr int32_t PCBF_AFTERBURNER = 0x4000;

// The player's control input of one frame (player/controls.h fills it).
struct game_controls {
  float pitch_thrust, heading_thrust, bank_thrust;
  float vertical_thrust, sideways_thrust, forward_thrust;
  float afterburn_thrust;
  bool slide_mode;  // a slide-mode function is held this frame
  bool bank_mode;   // a bank-mode function is held this frame
  int32_t fire_primary_down_count;
  bool fire_primary_down_state;
  float fire_primary_down_time;
  int32_t fire_secondary_down_count;
  bool fire_secondary_down_state;
  float fire_secondary_down_time;
  int32_t fire_flare_down_count;
  int32_t rearview_down_count;
  bool rearview_down_state;
};

extern player Players[MAX_PLAYERS];
// The local player's number.
extern int32_t Player_num;
// Slot of the auxiliary camera object, -1 none.
extern int32_t Aux_camera_objnum;
// Model of dropped markers, -1 until the markers are set up.
extern int32_t Marker_polynum;
// The marker messages: one text of at most 39 characters and its terminator per marker id; the
// message of player p's marker m is entry m + 2 x p. Texts come from other players.
constexpr int MAX_MARKER_MESSAGES = 64;
constexpr int MARKER_MESSAGE_LEN = 40;
extern char Marker_messages[MAX_MARKER_MESSAGES][MARKER_MESSAGE_LEN];
// Markers one player may own in a single-player game.
constexpr int MAX_PLAYER_MARKERS = 8;
// Drops a marker with a typed text (cut to 38 characters; null reads as "") at the local ship,
// when the local player flies a ship. In a network game the request goes to the server; alone the
// marker is made at once, its number the next of 8, the ninth replacing the oldest one.
void DropMarker(const char* text);

// Highest slot with a start in the current level.
extern int32_t Highest_start_slot;
// Ships a player may fly by default, bit s for ship s (1 before InitPlayers).
extern uint32_t Default_ship_permissions;
// Bit s while player s types a message.
extern uint32_t Typing_players;
// Team play (0 or 1), the number of teams (1-4) and the start single-player ships restart at.
extern int32_t Team_play;
extern int32_t Num_teams;
extern int32_t Current_waypoint;

// Removes a dying object's entry from the first item inventory that holds it; nothing unless the
// handle names a live object flagged OF_INVENTORY_OBJECT.
void InventoryRemoveObject(uint32_t handle);
// Start-up: default ship permissions from the ship table, a logo texture slot per player, permissions
// reset, nobody typing.
void InitPlayers();
// After a level load: copies every player-type object into its slot's start (slot = id, 0..31;
// others are skipped with a warning); in a network game every slot without one gets a ship placed
// at a copy of a real start (none without real starts).
void FindPlayerStarts();
// Chooses a start for a slot: a waypoint start (-2 - room for an auto-waypoint), a team start or
// a free start; -1 when the level has no start.
int PlayerGetRandomStartPosition(int slot);
// Moves a slot's ship to the start index's start (an auto-waypoint for -2 - room); a ship whose
// start does not exist stays where it is.
void PlayerMoveToStartPos(int slot, int index);
// Deletes every player-type object that is not the local player's.
void DeleteRemotePlayerObjects();
// Clears a slot's score, deaths and typing bit.
void ResetPlayerScore(int slot);
// Per-level reset of a slot (counters, inventories, keys, flags, ammunition cut to the ship).
void ResetPlayerForLevel(int slot);
// Per-life reset of a slot's ship state; inventory mode as Inventory::Reset takes it.
void ResetPlayerShip(int slot, int inventory_mode);
// Stops the slot's afterburner and engine sounds.
void PlayerStopSounds(int slot);
// The slot's team, -1 read as 0.
int PlayerGetTeam(int slot);
// Every slot's ship permissions become the defaults (or none); true.
bool PlayerResetShipPermissions(bool use_defaults);
// Gives a slot's ship object another ship kind (size, physics, models, batteries cleared); an
// unused kind becomes the first used one from 1 up (0 when only it is used). Nothing for a slot
// without a start or with no ship kind in use; a kind outside 0..29 is refused with a warning.
void ChangePlayerShip(int slot, int ship_index);
// Observer mode: the ship spews what it carries (not during demo playback) and becomes an
// invisible observer flying freely (mode 0) or riding on object objnum (mode 1; an object that does
// not exist gives free flight with a warning); back to a ship with a fresh life's reset.
void PlayerSwitchToObserver(int slot, int mode, int objnum);
void PlayerStopObserving(int slot);
// Every player object whose player flies ship old_index gets ship new_index.
void ChangeShipIndex(int old_index, int new_index);

// Gives an object's live battery records their start values (never fired, mask 0, enabled): 21
// for a player ship, else one per battery of its model.
void WBClearInfo(object* obj);
// Fires a weapon from an object's gun (-1: its centre along its forward vector), optionally along
// its forward vector or along the AI's aim; the shot's object number, or -1 (an unused weapon
// number gives -1 with a warning).
int FireWeaponFromObject(object* obj, int weapon, int gun, bool along_forward = false, bool along_ai_aim = false);
// Moves a player ship to its auto-waypoint or the current waypoint's start.
void MovePlayerToWaypoint(object* obj);

// Whether battery `battery` of an object (a player ship's from its ship, another's from its kind)
// is ready to fire; fires it with a damage scale (a player ship from its model battery 0, another
// object from the model battery of the same number).
bool WBIsBatteryReady(object* obj, int battery);
void WBFireBattery(object* obj, int battery, float value);
// The weapon control step of a CT_WEAPON object, and the detonation of a weapon at its life's end
// (player/weapon_flight.cpp); anything but a weapon object is ignored.
void WeaponDoFrame(object* obj);
void DetonateWeapon(object* obj);
// Draws a shot (render type RT_WEAPON) in the current 3D view (player/weapon_draw.cpp).
void DrawWeaponObject(object* obj);
// The player frames: every active player's after the objects have moved, and one player's.
void DoAllPlayerFrames();
void PlayerDoFrame(int slot);
// A player ship's death begins: fate flags and a death type (-1: chosen from the damage).
void InitiatePlayerDeath(object* ship, uint8_t fate_flags, int death_type);
// Adds points to a player's score: an award counted for any slot (positive or negative); only the
// local player's score changes (not after a cheat), and the HUD shows the points for 2 s.
void PlayerScoreAdd(int slot, int points);
// Cuts a dying player's death short: the ship explodes on the next death frame.
void CutPlayerDeathShort(int slot);
// Ends a player's death: the player respawns at a start with the ship reset.
void EndPlayerDeath(int slot);
// Sets the player's automatic waypoint from the room the ship entered (ignored on the terrain).
void SetAutoWaypoint(object* obj);
// Makes a start index the current waypoint; every slot forgets its auto-waypoint.
void PlayerAddWaypoint(int index);
// Level start: waypoint 0, no auto-waypoints.
void ResetWaypoints();
// Allows or forbids a ship (by name) for a player slot, or for every slot with -1 (the defaults
// untouched); false, without change, for a bad slot or a name of no used ship.
bool PlayerSetShipPermission(int slot, const char* ship_name, bool allow);
// Whether a slot (-1: the local player) may fly a ship, by index or by name; false for a bad slot
// or ship.
bool PlayerIsShipAllowed(int slot, int ship_index);
bool PlayerIsShipAllowedByName(int slot, const char* ship_name);
// World position of one of a player's rotating balls (the origin for a bad slot or ball).
void PlayerGetBallPosition(vector* pos, int pnum, int ball);
// A game module's ship light (radius and colour) and rotating balls (count cut to
// MAX_PLAYER_BALLS with a warning; a period of 0 keeps them still).
void PlayerSetModuleValues(int slot, float distance, float red, float green, float blue);
void PlayerSetRotatingBalls(int slot, int count, float period, const float* red, const float* green, const float* blue);
// Teams: the count (1-4; below 2 is 1, team play from 2), a score per team, the goal room of a
// team or of a player's team (-1 none). A team outside 0..3 gets nothing.
constexpr int MAX_TEAMS = 4;
extern int32_t Team_scores[MAX_TEAMS];
void SetNumberOfTeams(int teams);
int AddTeamScore(int team, int points);
void ResetTeamScores();
int GetGoalRoomForTeam(int team);
int GetGoalRoomForPlayerTeam(int slot);
// Other players' callsigns are drawn over their ships when the angle between the local ship's
// forward vector and the direction to them has a cosine of at least Name_display_tan, the tangent
// of half the display angle; -1 (the start) shows none. A negative angle switches them off.
extern float Name_display_tan;
void SetPlayerNameDisplayAngle(int degrees);
// One step of the local player's energy-to-shield converter: energy above 100 goes into shields up
// to 200 (two energy per shield point, at most 20 energy a second).
void ConvertEnergyToShields();

// Special abilities of a player ship, by number.
constexpr int PLAYER_ABILITY_FULL_MAP = 1;
constexpr int PLAYER_ABILITY_HEADLIGHT = 2;
constexpr int PLAYER_ABILITY_CONVERTER = 3;
constexpr int PLAYER_ABILITY_CLOAK = 4;
constexpr int PLAYER_ABILITY_INVULNERABLE = 5;
constexpr int PLAYER_ABILITY_RAPID_FIRE = 6;
constexpr int PLAYER_ABILITY_QUAD = 7;
// Gives a ship's player a special ability back: only the full map (the local player's automap
// shows the rooms it hid again) and the headlight come back.
void PlayerRestoreSpecialAbility(uint32_t ship_handle, int ability);
// Takes a special ability away from a ship's player; a handle that names no player ship is logged
// as an error and ignored. PlayerApplyRemoveAbility does it by slot.
void PlayerRemoveSpecialAbility(uint32_t ship_handle, int ability);
void PlayerApplyRemoveAbility(int slot, int ability);
// Whether a ship's player has a special ability (false for a non-player and, in a network game,
// for a player not connected).
bool PlayerHasSpecialAbility(uint32_t ship_handle, int ability);
// Throws a ship's inventory out into its room (player/player_spew.cpp): with_shield_energy adds a
// shield and an energy orb; all_items spews also the items kept through a death. A network client
// only empties its inventories; an observer spews nothing.
void PlayerSpewInventory(object* ship, bool with_shield_energy, bool all_items);
// Lifetime codes of a spewed object: on a network server (without NGF_SPEW_NO_TIMEOUT) long is
// 180 s and short 20 s.
constexpr int SPEW_LIFETIME_NONE = 0;
constexpr int SPEW_LIFETIME_LONG = 1;
constexpr int SPEW_LIFETIME_SHORT = 2;
// Creates an object of a type and id at the ship, with the ship as parent, thrown out at random;
// the guidebot (robot id 0) comes out as a wreck. The object's number, or -1.
int PlayerSpewObject(object* ship, int type, int id, int lifetime);
// Moves an object to a place and throws it at random (draws for x, z, y), with its lifetime.
void SpewObjectSetup(object* obj, int lifetime, int room, const vector* pos);
// The tumbling wreck of a guidebot carried in the ship.
void PlayerSpewGuidebot(object* ship);
// The four-pack kind of a single-missile powerup kind, or -1.
int GetFourPackIndex(int kind);
// Gives a player's ship its logo from an image file (a bare file name, size class 64), or (file
// null or empty) releases the logo it has; true when done, false for a file that does not load, a
// name with a path, or a slot without a logo texture.
bool PlayerSetCustomTexture(int slot, const char* file);
