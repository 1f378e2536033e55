// mp_node: one machine of a network game in a process of its own (the transport is one per
// process), driven by a step script, for the tests that run a server and its clients as real
// processes on loopback. Every checkpoint is one line on standard output starting "mp: ", with
// the milliseconds since the node started.
//
//   mp_node --kit DIR --steps FILE [-useport N] [-useip A.B.C.D]
//
// Steps, one a line:
//   scripts                      extract the kit's script modules into a private directory beside
//                                the kit, so that the level's objects run their scripts here
//   server MISSION LEVEL [MAX]   start a server of the mission at that level (MAX players, 8)
//                                and load and start the level
//   config                       server: the kit's server configuration file is read as a
//                                dedicated server reads it ("mp: respawn time N")
//   serve SECONDS [CLIENTS] [STOPFILE] [STATE]
//                                run the server's listen check, sweep, incoming packets, the
//                                stages of joining clients and the heartbeat; ends after SECONDS,
//                                or a second after CLIENTS clients reached join state 2 (0:
//                                never) and one of them STATE (2), or once STOPFILE ("-": none)
//                                exists
//   join PORT [NAME]             join the server on 127.0.0.1:PORT as pilot NAME
//   level                        wait for the level information
//   hold SECONDS                 keep reading the network as a joined client does; ends early
//                                once the game was left
//   enter SECONDS [STOPFILE] [fly SPEED | watch SLOT | start I]
//                                client: load and start the level, then run the client frame
//                                (the join, then play) for SECONDS, or until the game was left,
//                                the level ended or STOPFILE ("-": none) exists. start: once
//                                playing, the own ship goes to start I ("mp: at start I"). fly: once another
//                                client plays, a second later, the own ship flies along x at
//                                SPEED for 2 s, then stops ("mp: own at T x X" every 20 ms, "mp:
//                                flew"); watch: the ships move on by their velocities between
//                                positions, and the view of SLOT's ship is reported ("mp: view of
//                                S at T x X" every 20 ms)
//   frame SECONDS [STOPFILE]     server: the server frame (listen, sweep, read, join stages,
//                                positions, the powerups' respawn) for SECONDS or until STOPFILE
//                                exists, the clients' ships moved on by their velocities between
//                                frames, the door and "Shield" lines repeated whenever they
//                                change; then "mp: counted slot S bytes B", the position bytes it
//                                counted for each client
//   endlevel                     server: the level script ends the level (multisafe call 152),
//                                then the level end as the sequencer runs it
//   opendoor                     server: the level's door starts opening
//   takeshield                   server: the level's "Shield" is taken (gone from its world)
//   playing COUNT SECONDS        server: serve as above until COUNT clients play (join state 13)
//   bump door|shield             server: the first client's ship touches the level's door or its
//                                "Shield": the collision runs the objects' scripts here, then the
//                                dead objects are removed
//   permissable                  server: clients ask the server to fire (before they join)
//   robot                        server: a "Kit drone" is made near the first start and announced
//   killrobot                    server: the drone dies at once, breaking apart
//   play SECONDS SHOTS [STOPFILE] [INTERVAL] [START]
//                                client: as enter, and once playing fires battery 0 SHOTS times,
//                                INTERVAL (1.2) s apart; with an interval given it stops firing
//                                once it sees another player die; with START its ship first goes
//                                to that start (as enter ... start I does)
//   face P Q                     server: once slots P and Q play, P's ship goes to start 0 and Q's
//                                to start 1, which face each other across the arena; from then on
//                                the server's serve runs the objects' frames (shots fly and hit);
//                                every player is a side of its own
//   custom DIR NAME              this node's cache folders lie below DIR (Base_directory); the
//                                pilot brings the kit's logo and taunt of NAME
//   files                        the files in the cache folders and the slots whose five files
//                                are done
//   talk SECONDS STOPFILE GOFILE TEXT
//                                client: as enter, and once playing, GOFILE exists and the game
//                                time passed the taunt delay, types TEXT as a chat line to
//                                everybody (the typing notice on, half a second later the
//                                line and the notice off) and
//                                presses the first taunt key twice ("mp: talked as NAME")
//   query                        open the server query's socket ("-gamespyport", "-gspyfile"),
//                                "mp: query port P"
//   answer SECONDS [STOPFILE]    server: run the server query's frame every 2 ms for SECONDS or
//                                until STOPFILE exists (the game's own network is not read)
//   fill N NAME                  server: slots 1 to N-1 hold connected players "PilotNN" (kills
//                                NN, deaths NN/2, team NN%2, ping NN ms) and the game is called
//                                NAME, with a time limit of 15 and mouse look
//   module NAME                  load the game module NAME from the kit's "netgames" folder, as
//                                the game does when it enters a network game ("mp: module NAME")
//   quit                         leave the game
//   results SECONDS              client, after a level end: on the results screen for SECONDS, where
//                                only the reliable layer's own work runs between the screen's
//                                frames ("mp: on the results screen")
// Lines: "mp: server port P", "mp: slot S state J", "mp: joined slot S", "mp: join failed",
// "mp: level L slot S", "mp: no level", "mp: end slots S:J ...", "mp: held ...", "mp: left the
// game", "mp: level ended, slots S:J ...", "mp: shown TEXT", "mp: level over, next N sequencer Q"
// (a client told that the level ended), "mp: entered slot S" (a client reached join state 13),
// then "mp: door state S position P" and "mp: shields N [at X Y Z room R]" (its view of the level's
// door and of the "Shield" powerups, with the first one's place), "mp: door opened", "mp: shield taken",
// "mp: sees slot P at start I" / "mp: sees slot P away from the starts" (a client's view of
// another playing slot's ship, once per slot), "mp: shots of slot P N" (the shots this machine has
// seen fired from slot P's ship so far), "mp: robot R" (the drone made), "mp: robot killed debris D
// seed S" (on the server, and on a client once the server's drone died there; S the game's random
// state right after), "mp: playing N", "mp: bumped door|shield slot S", "mp: slot S ship shields N"
// (a ship's shields, whole: the server after a bump, a client whenever they change while it plays;
// a playing client also repeats the door and "Shield" lines whenever they change), "mp: custom
// LOGO TAUNT", "mp: file graphics/NAME" or "mp: file sounds/NAME", "mp: custom files of slot P logo
// NAME", "mp: death of slot P by K kills A/B deaths C/D" (the server: the killer's slot, -1 none,
// and the counters of slots 1 and 2), "mp: death of slot P deaths N" (a client: the deaths of that
// slot it has seen), "mp: renewed slot P at start I invulnerable T" (every machine, once the dead
// player is back). A dying client asks to come back 1 s after its death. Exit 0 when every step
// did. Every HUD line shows as "mp: hud TEXT", a change of the typing players as "mp: typing MASK",
// a taunt arriving from the server as "mp: taunt slot S index I plays" (its file is here) or
// "... no file". A ship that becomes an observer shows as "mp: observing slot S".
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "common/netgame.h"
#include "files/cfile.h"
#include "game/game_calls.h"
#include "game/mission.h"
#include "menus/pilot.h"
#include "common/game_time.h"
#include "multiplayer/multi_chat.h"
#include "multiplayer/multi_file_transfer.h"
#include "multiplayer/multi_join.h"
#include "multiplayer/multi_join_service.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_packets.h"
#include "multiplayer/multisafe.h"
#include "net/networking.h"
#include "objects/damage.h"
#include "objects/object.h"
#include "physics/collide.h"
#include "objects/doorway_motion.h"
#include "objects/object_frame.h"
#include "objects/object_table.h"
#include "services/dedicated.h"
#include "services/game_module.h"
#include "tables/object_info.h"
#include "world/doorway.h"
#include "world/room.h"
#include "platform/args.h"
#include "platform/game_globals.h"
#include "scripting/script_modules.h"
#include "services/server.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "platform/gamerand.h"
#include "player/player.h"
#include "player/weapon_battery.h"
#include "sound/audio_taunt.h"
#include "tests/support/query_players.h"
#include "tools/kit.h"
#include "view/view_objects.h"
#include "tools/kit_start.h"

namespace {

const auto g_start = std::chrono::steady_clock::now();

long elapsed_ms() {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_start).count());
}

void say(const std::string& text) { printf("mp: %s (%ld ms)\n", text.c_str(), elapsed_ms()); }

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string slot_states() {
  std::string out;
  for (int i = 0; i < MAX_NET_PLAYERS; i++)
    if (NetPlayers[i].flags & NPF_CONNECTED) {
      // Appended piece by piece: a concatenated temporary makes GCC 12 report a false -Wrestrict.
      out += ' ';
      out += std::to_string(i);
      out += ':';
      out += std::to_string(NetPlayers[i].join_state);
    }
  return out;
}

// The shots fired from each slot's ship that this machine has seen, by handle.
std::vector<uint32_t> g_shots_seen[MAX_NET_PLAYERS];

void count_shots() {
  for (int i = 0; i <= Highest_object_index; i++) {
    const object& o = Objects[i];
    if (o.type != OBJ_WEAPON) continue;
    for (int p = 0; p < MAX_NET_PLAYERS; p++) {
      const int ship = Players[p].objnum;
      if (!(NetPlayers[p].flags & NPF_CONNECTED) || ship < 0 || ship >= MAX_OBJECTS ||
          Objects[ship].type != OBJ_PLAYER || o.parent != Objects[ship].handle)
        continue;
      std::vector<uint32_t>& seen = g_shots_seen[p];
      if (std::find(seen.begin(), seen.end(), o.handle) != seen.end()) continue;
      seen.push_back(o.handle);
      say("shots of slot " + std::to_string(p) + " " + std::to_string(seen.size()));
    }
  }
}

int debris_count() {
  int n = 0;
  for (int i = 0; i <= Highest_object_index; i++) n += Objects[i].type == OBJ_DEBRIS;
  return n;
}

// The server frame's relay of the clients' shots (until the server frame is built here): each
// accepted shot goes to the other playing clients, then no shot is pending.
void relay_shots() {
  for (int s = 1; s < MAX_NET_PLAYERS; s++) {
    if (!Fire_records[s].pending) continue;
    uint8_t record[MP_FIRE_PLAYER_WB_LEN];
    MultiBuildFireRecord(s, record);
    for (int to = 1; to < MAX_NET_PLAYERS; to++)
      if (to != s && (NetPlayers[to].flags & NPF_CONNECTED) && NetPlayers[to].join_state == JOIN_PLAYING)
        MultiSendDatagram(&NetPlayers[to].addr, record, MP_FIRE_PLAYER_WB_LEN);
  }
  MultiClearFireRecords();
}

int start_at(const object& ship);
int g_robot = -1;
// The server's pair of ships set facing each other (face), and whether they were placed.
int g_face[2] = {-1, -1};
// A client's own start once it plays (enter ... start I, play ... START), -1 where it was put.
int g_own_start = -1;
bool g_faced = false;

bool playing_ship(int slot) {
  if (slot < 0 || slot >= MAX_NET_PLAYERS || !(NetPlayers[slot].flags & NPF_CONNECTED) ||
      NetPlayers[slot].join_state != JOIN_PLAYING)
    return false;
  const int n = Players[slot].objnum;
  return n >= 0 && n < MAX_OBJECTS && Objects[n].type == OBJ_PLAYER;
}

// Deaths and renewals as this machine sees them: a line at each start of a death and at each
// renewal. The server names the killer and its counters; a client counts the deaths it saw.
bool g_dying[MAX_NET_PLAYERS];
int g_deaths_seen[MAX_NET_PLAYERS];
float g_own_death_time = -1;

void watch_deaths(bool server) {
  for (int p = 0; p < MAX_NET_PLAYERS; p++) {
    const bool dying = (Players[p].flags & (PLAYER_FLAGS_DYING | PLAYER_FLAGS_DEAD)) != 0;
    if (dying && !g_dying[p]) {
      g_deaths_seen[p]++;
      if (server) {
        const int k = Players[p].killer_objnum;
        const int killer = k >= 0 && k < MAX_OBJECTS && Objects[k].type == OBJ_PLAYER && Objects[k].id < MAX_NET_PLAYERS
                               ? Objects[k].id
                               : -1;
        say("death of slot " + std::to_string(p) + " by " + std::to_string(killer) + " kills " +
            std::to_string(Multi_game_kills[1]) + "/" + std::to_string(Multi_game_kills[2]) + " deaths " +
            std::to_string(Multi_game_deaths[1]) + "/" + std::to_string(Multi_game_deaths[2]));
      } else {
        say("death of slot " + std::to_string(p) + " deaths " + std::to_string(g_deaths_seen[p]));
        if (p == Player_num) g_own_death_time = timer_GetSeconds();
      }
    } else if (!dying && g_dying[p]) {
      const int n = Players[p].objnum;
      const int at = n >= 0 && n < MAX_OBJECTS ? start_at(Objects[n]) : -1;
      char t[16];
      snprintf(t, sizeof t, "%.1f", static_cast<double>(Players[p].invulnerable_time));
      say("renewed slot " + std::to_string(p) + " at start " + std::to_string(at) + " invulnerable " +
          ((Players[p].flags & PLAYER_FLAGS_INVULNERABLE) ? std::string(t) : std::string("no")));
    }
    g_dying[p] = dying;
  }
  if (!server && g_own_death_time >= 0 && timer_GetSeconds() - g_own_death_time > 1.0f) {
    g_own_death_time = -1;
    MultiSendEndPlayerDeath();
  }
}

// A line whenever a slot's ship turns into an observer.
bool g_observing[MAX_NET_PLAYERS];

void watch_observers() {
  for (int p = 0; p < MAX_NET_PLAYERS; p++) {
    const int n = Players[p].objnum;
    const bool observing =
        (NetPlayers[p].flags & NPF_CONNECTED) && n >= 0 && n < MAX_OBJECTS && Objects[n].type == OBJ_OBSERVER;
    if (observing && !g_observing[p]) say("observing slot " + std::to_string(p));
    g_observing[p] = observing;
  }
}

bool serve(float seconds, int clients, const std::string& stop_file, int wanted_state) {
  int last[MAX_NET_PLAYERS];
  for (int& s : last) s = -1;
  float start = timer_GetSeconds();
  bool reached = false;
  bool state_reached = false;
  float last_frame = timer_GetSeconds();
  while (timer_GetSeconds() - start < seconds) {
    MultiCheckListen();
    MultiDisconnectDeadPlayers();
    const float frame_start = timer_GetSeconds();
    MultiProcessIncoming();
    relay_shots();
    count_shots();
    if (g_face[0] >= 0 && !g_faced && playing_ship(g_face[0]) && playing_ship(g_face[1])) {
      g_faced = true;
      PlayerMoveToStartPos(g_face[0], 0);
      PlayerMoveToStartPos(g_face[1], 1);
      // The server's own ship waits in the start room, out of the line of fire.
      PlayerMoveToStartPos(Player_num, 2);
      say("faced slots " + std::to_string(g_face[0]) + " " + std::to_string(g_face[1]));
    }
    if (g_faced) {
      Frametime = std::max(timer_GetSeconds() - last_frame, 0.001f);
      ObjDoFrameAll();
      for (int i = 0; i < MAX_NET_PLAYERS; i++)
        if (NetPlayers[i].flags & NPF_CONNECTED) MultiFlushAdditionalDamage(i);
    }
    last_frame = timer_GetSeconds();
    watch_deaths(true);
    watch_observers();
    MultiServeJoiningClients();
    MultiServerFileFrame();
    MultiSendHeartbeat();
    int ready = 0;
    for (int i = 1; i < MAX_NET_PLAYERS; i++) {
      const int state = (NetPlayers[i].flags & NPF_CONNECTED) ? NetPlayers[i].join_state : -1;
      if (state != last[i]) {
        last[i] = state;
        say("slot " + std::to_string(i) + " state " + std::to_string(state));
      }
      if (state >= JOIN_MY_INFO) ready++;
      if (state >= wanted_state && state != JOIN_LEAVING) state_reached = true;
    }
    // Once there, a second more: the answers still queued on the connections go out.
    if (clients > 0 && ready >= clients && state_reached && !reached) {
      reached = true;
      start = timer_GetSeconds();
      seconds = 1.0f;
    }
    if (!stop_file.empty() && stop_file != "-" && exists(stop_file)) break;
    timer_SleepMs(2);
    // The game time runs as the server's frames would run it.
    Game_time += timer_GetSeconds() - frame_start;
  }
  say("end slots" + slot_states());
  return true;
}

// Loads and starts the current level of the mission as a network game's level start does.
bool start_level() {
  if (!LoadMissionLevel(Current_mission.cur_level)) return false;
  MultiStartNewLevel(Current_mission.cur_level);
  return true;
}

// The start whose position a ship stands on, or -1.
int start_at(const object& ship) {
  for (int i = 0; i < MAX_NET_PLAYERS; i++) {
    if (Players[i].start_room == -1) continue;
    const vector d = ship.pos - Players[i].start_pos;
    if (d.x * d.x + d.y * d.y + d.z * d.z < 0.01f) return i;
  }
  return -1;
}

// The level's first door object, or null.
object* level_door() {
  for (int i = 0; i <= Highest_object_index; i++)
    if (Objects[i].type == OBJ_DOOR) return &Objects[i];
  return nullptr;
}

// The "Shield" powerups in the level; one that died (taken, or removed by the server) is gone
// though the frame that deletes dead objects has not run.
std::vector<int> shields() {
  std::vector<int> out;
  for (int i = 0; i <= Highest_object_index; i++)
    if (Objects[i].type == OBJ_POWERUP && !(Objects[i].flags & OF_DEAD) && Objects[i].id < MAX_OBJECT_IDS &&
        !strcmp(Object_info[Objects[i].id].name, ks_kit::KIT_SHIELD))
      out.push_back(i);
  return out;
}

// What a machine sees of the level's door and "Shield".
void say_level_state() {
  const object* door = level_door();
  const doorway* dw = door && door->room >= 0 && door->room < MAX_ROOMS ? Room_table[door->room].doorway : nullptr;
  if (dw)
    say("door state " + std::to_string(dw->state) + " position " + std::to_string(dw->position));
  else
    say("door none");
  const std::vector<int> found = shields();
  std::string line = "shields " + std::to_string(found.size());
  if (!found.empty()) {
    char at[96];
    const object& first = Objects[found[0]];
    snprintf(at, sizeof at, " at %.2f %.2f %.2f room %d", static_cast<double>(first.pos.x),
             static_cast<double>(first.pos.y), static_cast<double>(first.pos.z), first.room);
    line += at;
  }
  say(line);
}

std::string number(float v) {
  char text[32];
  snprintf(text, sizeof text, "%.4f", static_cast<double>(v));
  return text;
}

// The server's frames as the game runs them, counting the position bytes each client was sent.
void server_frames(float seconds, const std::string& stop_file) {
  int last[MAX_NET_PLAYERS];
  for (int& s : last) s = -1;
  uint64_t counted[MAX_NET_PLAYERS] = {};
  const float start = timer_GetSeconds();
  float previous = start;
  size_t shield_count = shields().size();
  while (timer_GetSeconds() - start < seconds && NetworkGame()) {
    const float now = timer_GetSeconds();
    Frametime = now - previous;
    previous = now;
    Game_time += Frametime;
    // The clients' ships fly on by their velocities between positions, as the simulation moves
    // them, so what is relayed is where they are now.
    for (int p = 1; p < MAX_NET_PLAYERS; p++) {
      const int objnum = Players[p].objnum;
      if (objnum < 0 || objnum >= MAX_OBJECTS || Objects[objnum].type != OBJ_PLAYER) continue;
      if (!(NetPlayers[p].flags & NPF_CONNECTED) || NetPlayers[p].join_state != JOIN_PLAYING) continue;
      Objects[objnum].pos += Objects[objnum].phys.velocity * Frametime;
    }
    uint32_t before[MAX_NET_PLAYERS];
    for (int i = 0; i < MAX_NET_PLAYERS; i++) before[i] = NetPlayers[i].position_bytes_sent;
    MultiDoServerFrame();
    for (int i = 0; i < MAX_NET_PLAYERS; i++) {
      const uint32_t after = NetPlayers[i].position_bytes_sent;
      // The packet count report restarts the count every 5 s.
      counted[i] += after >= before[i] ? after - before[i] : after;
      const int state = (NetPlayers[i].flags & NPF_CONNECTED) ? NetPlayers[i].join_state : -1;
      if (i > 0 && state != last[i]) {
        last[i] = state;
        say("slot " + std::to_string(i) + " state " + std::to_string(state));
      }
    }
    // What the frame's dead-object pass would remove goes, so a respawned powerup is counted once.
    ObjDeleteDead();
    if (shields().size() != shield_count) {
      shield_count = shields().size();
      say_level_state();
    }
    if (!stop_file.empty() && stop_file != "-" && exists(stop_file)) break;
    timer_SleepMs(5);
  }
  for (int i = 1; i < MAX_NET_PLAYERS; i++)
    if (counted[i] > 0) say("counted slot " + std::to_string(i) + " bytes " + std::to_string(counted[i]));
}

// A slot's ship's shields, whole; -1 when the slot has no ship.
int ship_shields(int slot) {
  const int objnum = Players[slot].objnum;
  if (!(NetPlayers[slot].flags & NPF_CONNECTED) || objnum < 0 || objnum >= MAX_OBJECTS ||
      Objects[objnum].type != OBJ_PLAYER)
    return -1;
  return static_cast<int>(Objects[objnum].shields);
}

void say_ship_shields(int slot) {
  say("slot " + std::to_string(slot) + " ship shields " + std::to_string(ship_shields(slot)));
}

// What a playing machine watches change: the door's state, the "Shield" count, the ships' shields.
struct level_view {
  int door_state = -1;
  size_t shield_count = 0;
  int shields[MAX_NET_PLAYERS];
};

level_view view_level() {
  level_view v;
  const object* door = level_door();
  const doorway* dw = door && door->room >= 0 && door->room < MAX_ROOMS ? Room_table[door->room].doorway : nullptr;
  v.door_state = dw ? dw->state : -1;
  v.shield_count = shields().size();
  for (int p = 0; p < MAX_NET_PLAYERS; p++) v.shields[p] = ship_shields(p);
  return v;
}

void say_changes(level_view& last) {
  const level_view now = view_level();
  if (now.door_state != last.door_state || now.shield_count != last.shield_count) say_level_state();
  for (int p = 0; p < MAX_NET_PLAYERS; p++)
    if (now.shields[p] != last.shields[p] && now.shields[p] >= 0) say_ship_shields(p);
  last = now;
}

// The first connected client slot, or -1.
int first_client() {
  for (int i = 1; i < MAX_NET_PLAYERS; i++)
    if ((NetPlayers[i].flags & NPF_CONNECTED) && !(NetPlayers[i].flags & NPF_SERVER)) return i;
  return -1;
}

int playing_clients() {
  int n = 0;
  for (int i = 1; i < MAX_NET_PLAYERS; i++)
    if ((NetPlayers[i].flags & NPF_CONNECTED) && NetPlayers[i].join_state == JOIN_PLAYING) n++;
  return n;
}

// A client's frames: the join, then play, firing battery 0 `shots` times once playing.
// The talk step's line and the file whose existence lets it go.
std::string g_talk_text, g_talk_go;
multi_packet_handler g_play_taunt = nullptr;

// Reports a taunt from the server, then lets the protocol play it.
void heard_taunt(multi_reader& packet, int slot, const network_address* from) {
  if (packet.len >= 5 && packet.data[3] < MAX_NET_PLAYERS && packet.data[4] < 4) {
    const int who = packet.data[3], index = packet.data[4];
    const netplayer& p = NetPlayers[who];
    const char* names[4] = {p.taunt_file1, p.taunt_file2, p.taunt_file3, p.taunt_file4};
    const std::filesystem::path file = std::filesystem::path(Base_directory) / "custom" / "sounds" / names[index];
    const bool here = names[index][0] && std::filesystem::is_regular_file(file);
    say("taunt slot " + std::to_string(who) + " index " + std::to_string(index) + (here ? " plays" : " no file"));
  }
  if (g_play_taunt) g_play_taunt(packet, slot, from);
}

void enter(float seconds, const std::string& stop_file, int shots = 0, float fly_speed = 0, int watch_slot = -1,
           float interval = 0) {
  const multi_packet_handler before = MultiSetPacketHandler(MP_PLAY_TAUNT, heard_taunt);
  if (before != heard_taunt) g_play_taunt = before;
  uint32_t typing = Typing_players;
  float talk_at = -1;
  const float start = timer_GetSeconds();
  float last = start;
  bool entered = false;
  bool seen[MAX_NET_PLAYERS] = {};
  float fly_start = -1, last_report = 0;
  bool flew = false;
  level_view last_view = view_level();
  bool robot_told = false;
  float last_shot = 0;
  while (timer_GetSeconds() - start < seconds && NetworkGame() && NetPlayers[Player_num].join_state != JOIN_LEAVING) {
    const float now = timer_GetSeconds();
    Frametime = now - last;
    last = now;
    Game_time += Frametime;
    const bool report = now - last_report >= 0.02f;
    if (report) last_report = now;
    if (entered && fly_speed > 0) {
      bool other_playing = false;
      for (int p = 1; p < MAX_NET_PLAYERS; p++)
        if (p != Player_num && (NetPlayers[p].flags & NPF_CONNECTED) && NetPlayers[p].join_state == JOIN_PLAYING)
          other_playing = true;
      if (fly_start < 0 && other_playing) fly_start = now + 1.0f;
      object& ship = Objects[Players[Player_num].objnum];
      const bool flying = fly_start >= 0 && now >= fly_start && now < fly_start + 2.0f;
      ship.phys.velocity = vector{flying ? fly_speed : 0.0f, 0, 0};
      ship.pos.x += ship.phys.velocity.x * Frametime;
      if (report && fly_start >= 0 && now >= fly_start) say("own at " + number(Game_time) + " x " + number(ship.pos.x));
      if (!flew && fly_start >= 0 && now >= fly_start + 2.0f) {
        flew = true;
        say("flew");
      }
    }
    if (entered && watch_slot >= 0 && watch_slot < MAX_NET_PLAYERS) {
      // Between positions every ship flies on as the simulation would move it.
      for (int p = 0; p < MAX_NET_PLAYERS; p++) {
        const int objnum = Players[p].objnum;
        if (p == Player_num || objnum < 0 || objnum >= MAX_OBJECTS || Objects[objnum].type != OBJ_PLAYER) continue;
        Objects[objnum].pos += Objects[objnum].phys.velocity * Frametime;
      }
    }
    MultiDoClientFrame();
    watch_observers();
    if (entered && report && watch_slot >= 0 && watch_slot < MAX_NET_PLAYERS &&
        NetPlayers[watch_slot].join_state == JOIN_PLAYING) {
      const int objnum = Players[watch_slot].objnum;
      if (objnum >= 0 && objnum < MAX_OBJECTS)
        say("view of " + std::to_string(watch_slot) + " at " + number(Game_time) + " x " +
            number(Objects[objnum].pos.x));
    }
    if (!NetworkGame()) break;
    if (!entered && NetPlayers[Player_num].join_state == JOIN_PLAYING) {
      entered = true;
      // The first shot waits as the later ones do: the server learns of the entry meanwhile.
      last_shot = now;
      say("entered slot " + std::to_string(Player_num));
      if (g_own_start >= 0) {
        // Positions travel: the ship's own machine places it, and the server follows.
        PlayerMoveToStartPos(Player_num, g_own_start);
        say("at start " + std::to_string(g_own_start));
      }
      say("pps " + std::to_string(NetPlayers[Player_num].packets_per_second));
      say_level_state();
      last_view = view_level();
      for (int p = 0; p < MAX_NET_PLAYERS; p++)
        if (last_view.shields[p] >= 0) say_ship_shields(p);
    }
    if (entered) say_changes(last_view);
    for (int p = 0; entered && p < MAX_NET_PLAYERS; p++) {
      if (p == Player_num || seen[p] || !(NetPlayers[p].flags & NPF_CONNECTED) ||
          NetPlayers[p].join_state != JOIN_PLAYING || (NetPlayers[p].flags & NPF_SERVER))
        continue;
      const int objnum = Players[p].objnum;
      if (objnum < 0 || objnum >= MAX_OBJECTS || Objects[objnum].type != OBJ_PLAYER) continue;
      seen[p] = true;
      const int at = start_at(Objects[objnum]);
      say("sees slot " + std::to_string(p) + (at >= 0 ? " at start " + std::to_string(at) : " away from the starts"));
    }
    if (entered) count_shots();
    if (entered) watch_deaths(false);
    if (interval > 0)
      for (int p = 0; p < MAX_NET_PLAYERS; p++)
        if (p != Player_num && g_deaths_seen[p] > 0) shots = 0;
    for (int i = 0; entered && !robot_told && i <= Highest_object_index; i++) {
      const object& o = Objects[i];
      if (o.type == OBJ_NONE || !(o.flags & OF_SERVER_OBJECT) || !(o.flags & OF_CLIENT_CREATED) ||
          o.type == OBJ_POWERUP)
        continue;
      robot_told = true;
      say("robot killed debris " + std::to_string(debris_count()) + " seed " + std::to_string(Game_rand_seed));
    }
    const int own = Players[Player_num].objnum;
    if (entered && shots > 0 && now - last_shot > (interval > 0 ? interval : 1.2f) && own >= 0 && own < MAX_OBJECTS) {
      last_shot = now;
      shots--;
      object* ship = &Objects[own];
      if (Netgame.flags & NGF_SERVER_FIRES)
        MultiSendRequestFireWeapon(0, ship->weapon_batteries ? ship->weapon_batteries[0].cur_firing_mask : 0, 1.0f);
      else
        WBFireBattery(ship, 0, 1.0f);
      say("fired");
    }
    if (entered && Typing_players != typing) {
      typing = Typing_players;
      say("typing " + std::to_string(typing));
    }
    // The typing notice goes on, half a second later the line goes and the notice goes off.
    if (entered && !g_talk_text.empty() && talk_at < 0 && exists(g_talk_go) && Game_time > taunt_GetDelay() + 1) {
      MultiSendTypeIcon(true);
      talk_at = now + 0.5f;
    }
    if (talk_at >= 0 && now >= talk_at) {
      char name[CALLSIGN_LEN + 1] = {};
      memcpy(name, Players[Player_num].callsign, CALLSIGN_LEN);
      const std::string line = std::string(name) + ": " + g_talk_text;
      MultiSendMessageToServer(line.c_str(), MULTI_TO_ALL);
      MultiSendTypeIcon(false);
      MultiSendRequestPlayTaunt(0);
      MultiSendRequestPlayTaunt(0);
      g_talk_text.clear();
      talk_at = -1;
      say(std::string("talked as ") + name);
    }
    if (!stop_file.empty() && exists(stop_file)) break;
    timer_SleepMs(5);
  }
  if (!NetworkGame())
    say("left the game");
  else if (NetPlayers[Player_num].join_state == JOIN_LEAVING)
    say("level over, next " + std::to_string(Next_level) + " sequencer " + std::to_string(SequencerState));
}
}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string kit, steps;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--kit") && i + 1 < argc)
      kit = argv[++i];
    else if (!strcmp(argv[i], "--steps") && i + 1 < argc)
      steps = argv[++i];
    else
      rest.push_back(argv[i]);
  }
  if (kit.empty() || steps.empty()) {
    fprintf(stderr, "usage: mp_node --kit DIR --steps FILE [-useport N] [-useip A.B.C.D]\n");
    return 64;
  }
  rest.push_back(nullptr);
  Log_threshold = getenv("MP_NODE_DEBUG") ? KS_LOG_DEBUG : KS_LOG_ERROR;
  GatherArgs(rest.data());
  timer_Init();
  if (SDL_Init(SDL_INIT_EVENTS) != 0) {
    fprintf(stderr, "SDL: %s\n", SDL_GetError());
    return 1;
  }
  if (const int at = FindArg("-useport")) Game_port = static_cast<uint16_t>(atoi(GetArgValue(at)));
  nw_InitNetworking();
  nw_InitSockets();
  if (!Socket_bound) {
    say("no socket");
    return 1;
  }
  const int hog = ks_kit::StartKitData(kit);
  if (hog <= 0 || !ks_kit::LoadKitTables()) {
    say("no kit");
    return 1;
  }
  ks_kit::KitStringTable();
  // What the message screen would show, as lines of the node's output.
  static const multi_transport_calls shown{nullptr, [](const char* text) { say(std::string("shown ") + text); }};
  MultiInstallTestTransport(&shown);
  static const view_object_calls hud{nullptr, [](const char* text) { say(std::string("hud ") + text); }, nullptr};
  ViewObjectsInstallTestCalls(&hud);

  std::string scripts_dir;
  int script_hog = 0;
  std::ifstream script(steps);
  std::string line;
  while (std::getline(script, line)) {
    std::istringstream in(line);
    std::string step;
    if (!(in >> step)) continue;
    if (step == "scripts") {
      std::string dir = kit + "/../scripts-XXXXXX";
      if (!mkdtemp(dir.data())) {
        say("no script directory");
        return 1;
      }
      Temp_directory = dir;
      scripts_dir = dir;
      Daravu_InitModuleLoader();
      script_hog = cf_MountLibrary(std::filesystem::path(Base_directory) / ks_kit::KIT_MODULE_ARCHIVE);
      const int extracted = script_hog > 0 ? Daravu_ExtractScriptsFromHog(script_hog, false) : 0;
      say("scripts " + std::to_string(extracted));
    } else if (step == "server") {
      std::string mission;
      int level = 1, max = 8;
      in >> mission >> level >> max;
      if (!LoadMission(mission.c_str())) {
        say("no mission " + mission);
        return 1;
      }
      Current_mission.cur_level = level;
      MultiSetDefaultNetgame();
      snprintf(Netgame.mission, sizeof Netgame.mission, "%s", mission.c_str());
      snprintf(Netgame.mission_title, sizeof Netgame.mission_title, "%s", Current_mission.name);
      Netgame.max_players = static_cast<uint32_t>(max);
      Current_pilot.set_name("Host");
      // The kit's own game module, which the clients have too.
      char module[sizeof Netgame.module_name];
      snprintf(module, sizeof module, "%s.ksm", ks_kit::KIT_NET_GAME_MODULE);
      MultiStartServer(nullptr, module, 1);
      snprintf(Netgame.module_name, sizeof Netgame.module_name, "%s", module);
      if (!start_level()) {
        say("no level");
        return 1;
      }
      // The level's objects take their scripts as the level start binds them.
      if (!scripts_dir.empty()) Daravu_InitAllObjectScripts();
      // The game flow makes the server playing once its level runs.
      NetPlayers[0].join_state = JOIN_PLAYING;
      network_address mine{};
      nw_GetMyAddress(&mine);
      say("server port " + std::to_string(mine.port));
    } else if (step == "config") {
      const std::string path = (std::filesystem::path(Base_directory) / ks_kit::KIT_SERVER_CONFIG).string();
      if (!ReadDedicatedConfigFile(path.c_str())) {
        say("no configuration " + path);
        return 1;
      }
      say("respawn time " + std::to_string(Netgame.respawn_time));
    } else if (step == "serve") {
      float seconds = 10;
      int clients = 0, state = JOIN_MY_INFO;
      std::string stop;
      in >> seconds >> clients >> stop >> state;
      serve(seconds, clients, stop, state);
    } else if (step == "join") {
      int port = 0;
      std::string name = "Pilot";
      in >> port >> name;
      Current_pilot.set_name(name.c_str());
      MultiStartClient("");
      network_address server{};
      server.address = nw_InetAddr("127.0.0.1");
      server.port = static_cast<uint16_t>(port);
      server.connection_type = CONNECTION_IP;
      if (!TryToJoinServer(&server)) {
        say("join failed");
        return 2;
      }
      say("joined slot " + std::to_string(Player_num));
    } else if (step == "level") {
      if (!MultiPollForLevelInfo()) {
        say("no level");
        return 3;
      }
      say("level " + std::to_string(Current_mission.cur_level) + " slot " + std::to_string(Player_num));
    } else if (step == "hold") {
      float seconds = 1;
      in >> seconds;
      const float start = timer_GetSeconds();
      const auto own_state = [] { return NetPlayers[Player_num].join_state; };
      while (timer_GetSeconds() - start < seconds && NetworkGame() && own_state() != JOIN_LEAVING) {
        MultiProcessIncoming();
        timer_SleepMs(5);
      }
      if (!NetworkGame())
        say("left the game");
      else if (own_state() == JOIN_LEAVING)
        say("level over, next " + std::to_string(Next_level) + " sequencer " + std::to_string(SequencerState));
      else
        say("held" + slot_states());
    } else if (step == "enter") {
      float seconds = 10;
      std::string stop, mode;
      float value = 0;
      in >> seconds >> stop >> mode >> value;
      if (stop == "-") stop.clear();
      if (!start_level()) {
        say("no level");
        return 3;
      }
      if (mode == "start") g_own_start = static_cast<int>(value);
      enter(seconds, stop, 0, mode == "fly" ? value : 0, mode == "watch" ? static_cast<int>(value) : -1);
    } else if (step == "talk") {
      float seconds = 10;
      std::string stop;
      in >> seconds >> stop >> g_talk_go;
      std::getline(in >> std::ws, g_talk_text);
      if (stop == "-") stop.clear();
      if (!start_level()) {
        say("no level");
        return 3;
      }
      enter(seconds, stop);
    } else if (step == "frame") {
      float seconds = 10;
      std::string stop;
      in >> seconds >> stop;
      server_frames(seconds, stop);
    } else if (step == "custom") {
      // This node's own cache folders, and the kit pilot's logo and taunt in them.
      std::string base, name;
      in >> base >> name;
      snprintf(Base_directory, BASE_DIRECTORY_SIZE, "%s", base.c_str());
      std::string names[2];
      int n = 0;
      for (const ks_kit::KitFile& f : ks_kit::KitPilotCustomFiles(name)) {
        const std::string path = base + "/" + f.path;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<std::streamsize>(f.bytes.size()));
        names[n++] = std::filesystem::path(f.path).filename().string();
      }
      Current_pilot.set_multiplayer_data(names[0].c_str(), names[1].c_str(), "", nullptr, "", "");
      say("custom " + names[0] + " " + names[1]);
    } else if (step == "files") {
      for (const char* folder : {"graphics", "sounds"}) {
        std::error_code ec;
        const std::filesystem::path dir = std::filesystem::path(Base_directory) / "custom" / folder;
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(dir, ec))
          found.push_back(e.path().filename().string());
        std::sort(found.begin(), found.end());
        for (const std::string& f : found) say(std::string("file ") + folder + "/" + f);
      }
      for (int i = 0; i < MAX_NET_PLAYERS; i++)
        if (NetPlayers[i].next_custom_file == CUSTOM_FILES_ALL_FETCHED)
          say("custom files of slot " + std::to_string(i) + " logo " + NetPlayers[i].logo_file);
    } else if (step == "endlevel") {
      msafe_struct ms{};
      ms.state = 1;
      msafe_CallFunction(MSID_END_LEVEL, &ms);
      if (SequencerState != 6) {
        say("no level end");
        return 4;
      }
      MultiSendLevelEnded(1, Next_level);
      say("level ended, slots" + slot_states());
    } else if (step == "opendoor") {
      object* door = level_door();
      if (!door) {
        say("door none");
        return 1;
      }
      DoorwayOpenByHandle(door->handle);
      say("door opened");
    } else if (step == "takeshield") {
      const std::vector<int> found = shields();
      if (found.empty()) {
        say("shields 0");
        return 1;
      }
      ObjDelete(found[0]);
      say("shield taken");
    } else if (step == "playing") {
      int count = 1;
      float seconds = 20;
      in >> count >> seconds;
      const float start = timer_GetSeconds();
      while (timer_GetSeconds() - start < seconds && playing_clients() < count) {
        MultiCheckListen();
        MultiDisconnectDeadPlayers();
        MultiProcessIncoming();
        MultiServeJoiningClients();
        MultiSendHeartbeat();
        timer_SleepMs(2);
      }
      say("playing " + std::to_string(playing_clients()));
    } else if (step == "bump") {
      std::string what;
      in >> what;
      const int slot = first_client();
      const int objnum = slot >= 0 ? Players[slot].objnum : -1;
      object* ship =
          objnum >= 0 && objnum < MAX_OBJECTS && Objects[objnum].type == OBJ_PLAYER ? &Objects[objnum] : nullptr;
      const std::vector<int> found = shields();
      object* target = what == "door" ? level_door() : found.empty() ? nullptr : &Objects[found[0]];
      if (!ship || !target) {
        say("nothing to bump");
        return 1;
      }
      const vector normal{0, 0, 1};
      collide_object_with_object(ship, target, &target->pos, &normal, nullptr);
      // What the collision killed goes as the server's frame removes it.
      ObjDeleteDead();
      say("bumped " + what + " slot " + std::to_string(slot));
      say_ship_shields(slot);
      say_level_state();
    } else if (step == "play") {
      float seconds = 10, interval = 0;
      int shots = 0;
      std::string stop;
      in >> seconds >> shots >> stop >> interval >> g_own_start;
      if (!start_level()) {
        say("no level");
        return 3;
      }
      enter(seconds, stop, shots, 0, -1, interval);
    } else if (step == "permissable") {
      Netgame.flags |= NGF_SERVER_FIRES;
      say("permissable");
    } else if (step == "robot") {
      int kind = -1;
      for (int i = 0; i < MAX_OBJECT_IDS; i++)
        if (Object_info[i].type == OBJ_ROBOT && !strcmp(Object_info[i].name, ks_kit::KIT_ROBOT)) kind = i;
      const vector at = Players[0].start_pos + vector{0, 0, 5};
      g_robot = kind < 0 ? -1 : ObjCreate(OBJ_ROBOT, static_cast<uint16_t>(kind), Players[0].start_room, &at);
      if (g_robot < 0) {
        say("no robot");
        return 1;
      }
      MultiSendObject(&Objects[g_robot], 1, 0);
      say("robot " + std::to_string(g_robot));
    } else if (step == "killrobot") {
      if (g_robot < 0) {
        say("no robot");
        return 1;
      }
      KillObject(&Objects[g_robot], nullptr, 50, DF_BREAKS_APART | DF_FIREBALL, 0);
      say("robot killed debris " + std::to_string(debris_count()) + " seed " + std::to_string(Game_rand_seed));
    } else if (step == "face") {
      in >> g_face[0] >> g_face[1];
      // A deathmatch: every player is a side of its own, so ships can hurt each other.
      Netgame.flags |= NGF_PLAYERS_OWN_SIDE;
      say("face " + std::to_string(g_face[0]) + " " + std::to_string(g_face[1]));
    } else if (step == "query") {
      gspy_Init();
      say("query port " + std::to_string(Gspy_port));
    } else if (step == "answer") {
      float seconds = 10;
      std::string stop;
      in >> seconds >> stop;
      const float start = timer_GetSeconds();
      while (timer_GetSeconds() - start < seconds && !(!stop.empty() && stop != "-" && exists(stop))) {
        gspy_DoFrame();
        timer_SleepMs(2);
      }
      say("answered");
    } else if (step == "fill") {
      int count = 0;
      std::string name;
      in >> count >> name;
      snprintf(Netgame.name, sizeof Netgame.name, "%s", name.c_str());
      Netgame.flags |= NGF_TIME_LIMIT | NGF_MOUSELOOK;
      Netgame.time_limit = 15;
      ks_test::FillQueryPlayers(1, count);
      say("filled " + std::to_string(count));
    } else if (step == "module") {
      std::string name;
      in >> name;
      if (!LoadGameDLL(name.c_str(), 1)) {
        say("no module " + name);
        return 1;
      }
      say("module " + name);
    } else if (step == "results") {
      float seconds = 10;
      in >> seconds;
      say("on the results screen");
      const float start = timer_GetSeconds();
      while (timer_GetSeconds() - start < seconds) {
        nw_DoReceiveCallbacks();
        nw_ReliableResend();
        timer_SleepMs(5);
      }
      say("results over");
    } else if (step == "quit") {
      MultiLeaveGame();
      say(NetworkGame() ? "still in the game" : "left the game");
    } else {
      say("unknown step " + step);
      return 64;
    }
  }
  FreeGameDLL();
  CloseNetworking();
  if (!scripts_dir.empty()) {
    Daravu_ShutdownModuleLoader();
    Daravu_ClearExtractedScripts(false);
    if (script_hog > 0) cf_UnmountLibrary(script_hog);
    std::error_code ec;
    std::filesystem::remove_all(scripts_dir, ec);
  }
  ks_kit::StopKitData(hog);
  SDL_Quit();
  return 0;
}
