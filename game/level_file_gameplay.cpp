// The level file's gameplay chunks: player start values (PSTR), triggers (TRIG), designer paths
// (PATH), override sounds (OSND), forcefield textures (FFTM), terrain sound bands (TSND),
// matcens (MTCN), level goals (LVLG), ambient life (LIFE), stored connectivity tables (CBOA) and
// AI node graphs (NODE).
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ai/room_node_lists.h"
#include "files/cfile.h"
#include "files/texture.h"
#include "game/game_frame.h"
#include "game/level_goals.h"
#include "game/level_load_local.h"
#include "objects/matcen.h"
#include "platform/log.h"
#include "platform/mem.h"
#include "player/player.h"
#include "sound/sound_files.h"
#include "world/aabb.h"
#include "world/ambient_life.h"
#include "world/boa.h"
#include "world/game_path.h"
#include "world/room.h"
#include "world/trigger.h"

namespace {

// Decodes gameplay chunks of a level file into the global tables they belong to. Each reader
// starts at its chunk's first data byte and picks the record layout from r.version, so fields must
// be read in file order. Entries past a table's end are still read, because the next record starts
// where the last one ends. Matcens, goals and ambient life go through ReadThroughCfile, which
// hands a copy of the chunk to a CFILE reader and then moves the level reader on. Counts and
// references that cannot be right fail the load through LevelBadData.
constexpr int GAMEPLAY_NAME_KEEP = 34;
constexpr int TRIGGER_NAME_KEEP = 19;
constexpr int BOA_STORED_COLUMNS = 40;
// Zero bytes after a copy of the chunk that a CFILE reader reads through: a reader that goes on
// past the chunk's end reads into them instead of failing silently, and is caught by its position.
// Larger than any single read of those readers (lengths are 16-bit).
constexpr size_t CFILE_READER_GUARD = 65536;

// Runs a reader shared with saved games over the rest of the chunk. A refusal, a file-layer error
// or a read past the chunk's end is a short read of the chunk.
template <typename Read>
void ReadThroughCfile(level_reader& r, const char* what, Read read) {
  // The reader works on a private copy, so r moves only at the end, by the number of bytes the
  // reader took. Bytes it leaves unread stay unread in r too.
  const size_t n = r.remaining();
  std::vector<uint8_t> copy(n + CFILE_READER_GUARD, 0);
  if (n) std::memcpy(copy.data(), r.data + r.pos, n);
  const std::string name = std::string(Level_load.filename ? Level_load.filename : "") + " (" + what + ")";
  cfile_guard f{cf_OpenMemory(copy.data(), static_cast<int>(copy.size()), name.c_str())};
  bool ok = false;
  try {
    // A null file counts as a failure before the reader is called, and a cfile_error is turned
    // into the same result as a refusal.
    ok = f && read(f.get());
  } catch (const cfile_error*) {
    ok = false;
  }
  // With 100 bytes left in the chunk, a final position of 100 passes and 104 is an error, although
  // the guard bytes let the read itself succeed. When the file could not be opened, n + 1 forces
  // the error.
  const size_t used = f ? static_cast<size_t>(cf_Tell(f.get())) : n + 1;
  if (!ok || used > n) throw level_read_error{true, std::string("end of data inside the ") + what};
  r.skip(used);
}

// Old script data of triggers (files before version 97): read and dropped.
void SkipOldTriggerScript(level_reader& r) {
  // The layout grew in steps: 4 bytes up to version 30, then a name, parameters from version 48
  // and one more byte from version 70.
  if (r.version <= 30) {
    r.skip(4);
    return;
  }
  char name[GAMEPLAY_NAME_KEEP + 1];
  r.string(name, GAMEPLAY_NAME_KEEP);
  if (r.version >= 48) {
    int count = r.i16();
    if (count < 0) LevelBadData("trigger script parameter count " + std::to_string(count));
    for (int i = 0; i < count; i++) {
      // The kind byte decides how much follows: 4 bytes for 0 and 2, 12 for 1, nothing for other
      // kinds. Two parameters of kinds 0 and 1 take 5 + 13 = 18 bytes.
      int kind = r.u8();
      if (kind == 0 || kind == 2)
        r.skip(4);
      else if (kind == 1)
        r.skip(12);
    }
  }
  if (r.version >= 70) r.skip(1);
}

// A sound named by index (files before version 119) or by name.
int ReadSoundReference(level_reader& r) {
  // The index is returned as stored, without a range check. An empty name gives -1.
  if (r.version <= 118) return r.i32();
  char name[GAMEPLAY_NAME_KEEP + 1];
  r.string(name, GAMEPLAY_NAME_KEEP);
  return name[0] ? FindSoundName(name) : -1;
}

// A count that must not be negative (the entries past a table's end are read and dropped).
int NonNegative(int value, const char* what) {
  // Returns the value unchanged so that it can wrap a read directly. Zero is accepted.
  if (value < 0) LevelBadData(std::string("bad ") + what + " " + std::to_string(value));
  return value;
}

}  // namespace

// Reads one trigger record. With a null t the record is consumed but not stored, which is how
// ReadTriggersChunk passes over triggers beyond its table. Versions before 99 have no name, so the
// zeroed buffer gives an empty one.
void ReadTrigger(level_reader& r, trigger* t) {
  char name[TRIGGER_NAME_KEEP + 1] = {};
  if (r.version >= 99) r.string(name, TRIGGER_NAME_KEEP);
  int room = r.i16();
  int face = r.i16();
  uint16_t flags = r.u16();
  uint16_t activators = r.u16();
  // Up to version 102 the face field may hold a portal number. It is replaced by that portal's
  // face and the flag is cleared, so later code sees only face numbers. The rooms must therefore
  // be loaded before this chunk, and room and portal are checked before they are used as indexes.
  if (r.version <= 102 && (flags & TF_PORTAL_NUMBER)) {
    if (room < 0 || room > Highest_room_index || !Room_table[room].used || face < 0 ||
        face >= Room_table[room].num_portals)
      LevelBadData("trigger portal " + std::to_string(face) + " of room " + std::to_string(room));
    face = Room_table[room].portals[face].face;
    flags &= static_cast<uint16_t>(~TF_PORTAL_NUMBER);
  }
  if (r.version <= 96) SkipOldTriggerScript(r);
  // This return must stay below the last read, or a dropped trigger would leave the reader in the
  // middle of its record.
  if (!t) return;
  std::memcpy(t->name, name, sizeof(name));
  t->room = room;
  t->face = face;
  t->flags = flags;
  t->activators = activators;
  t->script_module = -1;
  t->script_instance = nullptr;
}

void ReadTriggersChunk(level_reader& r) {
  // 8 bytes is the smallest trigger record: room, face, flags and activators at 2 bytes each.
  int count = r.count("trigger count", INT32_MAX, 8);
  Num_triggers = 0;
  for (int i = 0; i < count; i++) {
    ReadTrigger(r, i < MAX_TRIGGERS ? &Triggers[i] : nullptr);
    // Raised only after the record is complete, so if a later one fails the load, the count covers
    // only triggers that were read whole.
    if (i < MAX_TRIGGERS) Num_triggers = i + 1;
  }
}

void ReadPlayerStartsChunk(level_reader& r) {
  // Before version 120 there is no count in the file and 32 values are always present.
  int count = r.version >= 120 ? NonNegative(r.i16(), "player start count") : 32;
  for (int i = 0; i < count; i++) {
    uint32_t value = r.u32();
    if (i < MAX_PLAYERS) Players[i].start_team_mask = value;
  }
}

// Reads the designer paths into the slots of their file order. Paths past MAX_GAME_PATHS and nodes
// past MAX_NODES_PER_PATH are read and dropped.
void ReadGamePaths(level_reader& r) {
  int count = NonNegative(r.i16(), "path count");
  for (int i = 0; i < count; i++) {
    char name[GAMEPLAY_NAME_KEEP + 1];
    r.string(name, GAMEPLAY_NAME_KEEP);
    int nodes = NonNegative(r.i32(), "path node count");
    uint8_t flags = r.u8();
    game_path* path = nullptr;
    if (i < MAX_GAME_PATHS) {
      if (Game_paths[i].used) FreeGamePath(i);  // a second PATH chunk replaces the first's paths
      if (!AllocGamePath(i, name, flags)) LevelBadData("path " + std::to_string(i) + " cannot be made");
      path = &Game_paths[i];
    }
    for (int n = 0; n < nodes; n++) {
      game_path_node node;
      node.pos = r.vec();
      node.room = r.i32();
      node.flags = r.i32();
      if (r.version >= 51) {
        node.fvec = r.vec();
        node.uvec = r.vec();
      } else {
        // Files before version 51 store no orientation, so the node looks along +z with +y up.
        node.fvec = vector{0, 0, 1};
        node.uvec = vector{0, 1, 0};
      }
      if (path && n < MAX_NODES_PER_PATH) {
        path->nodes[n] = node;
        path->num_nodes = n + 1;
      }
    }
  }
}

// Two names in a fixed order, forcefield then glass. An empty name leaves the current sound as it
// is.
void ReadOverrideSounds(level_reader& r) {
  char name[GAMEPLAY_NAME_KEEP + 1];
  r.string(name, GAMEPLAY_NAME_KEEP);
  if (name[0]) Level_forcefield_sound = FindSoundName(name);
  r.string(name, GAMEPLAY_NAME_KEEP);
  if (name[0]) Level_glass_break_sound = FindSoundName(name);
}

void ReadForcefieldTextures(level_reader& r) {
  int entries = r.version >= 132 ? 3 : 2;
  for (int i = 0; i < entries; i++) {
    char name[GAMEPLAY_NAME_KEEP + 1];
    r.string(name, GAMEPLAY_NAME_KEEP);
    // An empty name has no bounce value after it, so the float must not be read here. The slot
    // keeps what it held.
    if (!name[0]) continue;
    float bounce = r.f32();
    int t = FindTextureByName(name);
    // A texture that is not found is stored as a negative number, and only a found one gets the
    // forcefield flag.
    Level_forcefield_textures[i] = t;
    Level_forcefield_bounce[i] = bounce;
    if (t >= 0) Textures[t].flags |= TXF_FORCEFIELD;
  }
}

void ReadTerrainSoundChunk(level_reader& r) {
  // 11 is a lower bound for a band: 2 altitude bytes, 8 bytes of volumes and at least 1 byte of
  // sound reference.
  int count = r.count("terrain sound band count", INT32_MAX, 11);
  for (int i = 0; i < count; i++) {
    terrain_sound_band band;
    band.sound_index = ReadSoundReference(r);
    band.low_alt = r.u8();
    band.high_alt = r.u8();
    band.low_volume = r.f32();
    band.high_volume = r.f32();
    if (i < NUM_TERRAIN_SOUND_BANDS) Terrain_sound_bands[i] = band;
  }
}

void ReadMatcenChunk(level_reader& r) {
  // The count is checked against the chunk's size first; the block reader shared with saved games
  // then reads it again with the records (the table's limit and its warning are its own).
  const size_t at = r.pos;
  r.count("matcen count", INT32_MAX, 1);
  r.pos = at;
  ReadThroughCfile(r, "matcen chunk",
                   [](CFILE* f) { return ReadMatcenBlock(f, Level_texture_map, MAX_LEVEL_TEXTURES); });
}

void ReadGoalsChunk(level_reader& r) {
  // When LoadGoals returns false, ReadThroughCfile fails the load.
  ReadThroughCfile(r, "goal chunk", [](CFILE* f) { return Level_goals.LoadGoals(f); });
}

void ReadLifeChunk(level_reader& r) {
  ReadThroughCfile(r, "ambient life chunk", [](CFILE* f) {
    // Nothing is returned to test here, so only a file-layer error or a read past the chunk's end
    // fails this chunk.
    ReadAmbientLifeChunk(f);
    return true;
  });
}

// Reads the stored connectivity tables. Where they cannot be used, both BOA checksums are set to 0
// to mark them as needing a rebuild, and the load goes on; the early returns leave the rest of the
// chunk unread.
void ReadBOAChunk(level_reader& r) {
  int32_t checksum = r.i32();
  BOA_mine_checksum = checksum;
  AABB_mine_checksum = checksum;
  BOA_vis_checksum = r.version >= 76 ? r.i32() : 0;
  int32_t m = r.i32();
  if (r.version <= 61) {
    LOG_DEBUG("We will need to remake boa.  New cost structure added");
    BOA_mine_checksum = BOA_vis_checksum = 0;
    return;
  }
  int32_t columns = r.i32();
  // m is the highest row index, not a count, so it must stay below MAX_BOA_NODES for the m + 1
  // rows to fit.
  if (r.version <= 109 || columns != BOA_STORED_COLUMNS || m < 0 || m >= MAX_BOA_NODES) {
    LOG_DEBUG("We will need to remake boa.  Data size changed");
    BOA_mine_checksum = BOA_vis_checksum = 0;
    return;
  }
  const int rows = m + 1;
  // Checks the size of both tables and the two counts after them before anything is overwritten.
  // For m = 9 that is 10 x 10 x 2 + 10 x 40 x 4 + 8 = 1808 bytes.
  r.need(static_cast<size_t>(rows) * rows * 2 + static_cast<size_t>(rows) * BOA_STORED_COLUMNS * 4 + 8);
  for (int from = 0; from < rows; from++)
    for (int to = 0; to < rows; to++) BOA_next_room_table[from][to] = r.u16();
  for (int from = 0; from < rows; from++)
    for (int c = 0; c < BOA_STORED_COLUMNS; c++) BOA_cost_table[from][c] = r.f32();
  BOA_num_mines = r.i32();
  int regions = NonNegative(r.i32(), "terrain region count");
  // Only the stored count is clamped. The loop below runs over the file's own count to consume
  // every region.
  BOA_num_terrain_regions = regions < MAX_BOA_TERRAIN_REGIONS ? regions : MAX_BOA_TERRAIN_REGIONS;
  if (r.version >= 112) {
    for (int g = 0; g < regions; g++) {
      int n = r.count("region entrance count", INT32_MAX, 8);
      boa_region* region = g < MAX_BOA_TERRAIN_REGIONS ? &BOA_region_portals[g] : nullptr;
      if (region) region->num_portals = n < MAX_BOA_EXITS ? n : MAX_BOA_EXITS;
      for (int e = 0; e < n; e++) {
        int32_t room = r.i32();
        int32_t portal = r.i32();
        if (region && e < MAX_BOA_EXITS) region->portals[e] = {room, portal};
      }
    }
  } else {
    // Versions 110 and 111 have the tables but no region entrances, so the checksums are cleared
    // here as well.
    LOG_DEBUG("We will need to remake boa.");
    BOA_mine_checksum = BOA_vis_checksum = 0;
  }
}

// Works in two passes: the whole chunk is parsed into local vectors, then installed in the rooms.
// A short or bad chunk therefore fails before any existing node list is touched.
void ReadNodeChunk(level_reader& r) {
  struct node_in {
    vector pos;
    std::vector<room_node_edge> edges;
  };
  struct list_in {
    int number;
    std::vector<node_in> nodes;
  };
  // The highest list number, inclusive: 4 means five presence bytes, and -1 means no lists at all.
  int highest = r.i16();
  std::vector<list_in> lists;
  bool fits = highest < MAX_BOA_NODES;
  for (int i = 0; i <= highest; i++) {
    if (r.u8() == 0) continue;
    list_in list{i, {}};
    int count = NonNegative(r.i16(), "node count");
    // Once fits is false nothing more is collected, but parsing goes on to the end, so damaged
    // data is still detected.
    if (count > AI_MAX_NODES_PER_LIST) fits = false;
    for (int n = 0; n < count; n++) {
      node_in node;
      node.pos = r.vec();
      int edges = NonNegative(r.i16(), "node edge count");
      for (int e = 0; e < edges; e++) {
        room_node_edge edge;
        edge.end_room = r.i16();
        uint8_t end_node = r.u8();
        if (end_node >= AI_MAX_NODES_PER_LIST) fits = false;
        edge.end_node = static_cast<int8_t>(end_node);
        if (r.version <= 124) r.skip(1);
        edge.value = r.i16();
        int16_t cost = r.i16();
        // Costs of 0 or less are raised to 1: -5 and 0 become 1, 7 stays 7.
        edge.cost = cost <= 0 ? 1 : cost;
        edge.max_radius = r.f32();
        if (fits) node.edges.push_back(edge);
      }
      if (fits) list.nodes.push_back(std::move(node));
    }
    if (fits) lists.push_back(std::move(list));
  }
  uint8_t usable = r.version >= 124 ? r.u8() : 0;
  if (!fits) {
    LOG_WARNING("AI node graphs of this level do not fit (list %d and up); the level has no node graphs", highest);
    return;
  }
  for (const list_in& in : lists) {
    room_node_list_ref list = GetRoomNodeList(in.number);
    if (!list) continue;  // a room the level does not have
    // The room's old list is released before the new pointer replaces it. A list that is present
    // but has no nodes just leaves the room empty.
    FreeRoomNodeList(list);
    if (in.nodes.empty()) continue;
    room_node* nodes = static_cast<room_node*>(mem_Alloc(static_cast<int>(sizeof(room_node) * in.nodes.size())));
    // Running out of memory for the nodes fails the load, while a failed edge allocation below
    // only leaves that node without edges.
    if (!nodes) LevelBadData("no memory for the AI node graphs");
    for (size_t n = 0; n < in.nodes.size(); n++) {
      const node_in& src = in.nodes[n];
      nodes[n].pos = src.pos;
      nodes[n].num_edges = static_cast<int32_t>(src.edges.size());
      nodes[n].edges = nullptr;
      if (src.edges.empty()) continue;
      size_t bytes = sizeof(room_node_edge) * src.edges.size();
      nodes[n].edges = static_cast<room_node_edge*>(mem_Alloc(static_cast<int>(bytes)));
      if (nodes[n].edges) {
        std::memcpy(nodes[n].edges, src.edges.data(), bytes);
      } else {
        nodes[n].num_edges = 0;
      }
    }
    *list.nodes = nodes;
    *list.num_nodes = static_cast<int32_t>(in.nodes.size());
  }
  AI_node_graphs_loaded = 1;
  AI_node_graphs_usable = usable != 0 ? 1 : 0;
  Level_load.node_read = true;
}
