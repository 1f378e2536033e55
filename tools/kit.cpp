// The sample-mission kit: the least base files the game starts with, grown by the textures, kinds,
// models and the training mission the first level needs, packed into HOG2 archives.
#include "tools/kit.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "game/level_goals.h"
#include "objects/object.h"
#include "platform/md5.h"
#include "tests/support/base_dir.h"
#include "tests/support/bgf_builder.h"
#include "tests/support/bof_writer.h"
#include "tests/support/hog2_writer.h"
#include "tests/support/level_builder.h"
#include "tests/support/table_builder.h"
#include "world/level_file.h"
#include "world/room.h"

namespace ks_kit {

namespace {

using ks_test::LevelRoom;

// The sizes and places of the first level (feet). Every room shares the corridor's cross-section,
// so whole end walls serve as portals; the rooms follow one another along +x.
constexpr float ROOM_HALF_HEIGHT = 20;
constexpr float ROOM_HALF_WIDTH = 20;
constexpr float ROOM_LENGTH[KIT_ROOM_COUNT] = {40, 80, 8, 120, 40};

// Tuning numbers of the kit's kinds, kept in one place.
struct tuning {
  static constexpr float robot_size = 4;
  static constexpr int32_t robot_hit_points = 40;
  static constexpr float robot_mass = 2;
  static constexpr float robot_drag = 0.1f;
  static constexpr float shield_size = 2;
  static constexpr float door_open_time = 1;
  static constexpr float door_close_time = 1;
  static constexpr float door_wait_time = 5;
  static constexpr float wall_texture_size = 32;
  static constexpr float ship_size = 4;
  static constexpr float ship_mass = 2.5f;
  static constexpr float ship_drag = 0.1f;
  static constexpr float ship_thrust = 40;
  static constexpr float ship_rot_drag = 2;
  static constexpr float ship_rot_thrust = 3000;
};

// Model file names.
constexpr const char* ROBOT_MODEL = "kitdrone.bof";
constexpr const char* SHIELD_MODEL = "kitshield.bof";
constexpr const char* DOOR_MODEL = "kitdoor.bof";
constexpr const char* SHIP_MODEL = "kitship.bof";
constexpr const char* WALL_IMAGE = "kitwall.bgf";
// The loading screen's picture in a single-player game.
constexpr const char* LOADING_PICTURE = "tunnelload.bgf";

// A closed box model of the given half sizes (the writer's chain of one box, scaled).
std::vector<uint8_t> BoxModel(float hx, float hy, float hz) {
  ks_test::BofModel m = ks_test::BoxChainModel(1);
  for (ks_test::BofVec& v : m.submodels[0].verts) {
    v.x *= hx;
    v.y *= hy;
    v.z *= hz;
  }
  const float radius = std::max({hx, hy, hz});
  m.radius = radius;
  m.submodels[0].radius = radius;
  m.mins = {-hx, -hy, -hz};
  m.maxs = {hx, hy, hz};
  return ks_test::WriteBof(m);
}

// A square image of one colour, rows of 16-bit pixels.
std::vector<uint8_t> PlainImage(const std::string& name, uint16_t side, uint16_t pixel) {
  return ks_test::bgf_image(122, name, side, side, std::vector<uint16_t>(size_t(side) * side, pixel)).data();
}

float RoomStart(int room) {
  float x = 0;
  for (int i = 0; i < room; i++) x += ROOM_LENGTH[i];
  return x;
}

vector RoomCentre(int room) { return {RoomStart(room) + ROOM_LENGTH[room] / 2, 0, 0}; }

// The first level's rooms: boxes joined through their end walls (-x face 0, +x face 1), each
// portal naming the other side's portal.
std::vector<LevelRoom> FirstLevelRooms() {
  std::vector<LevelRoom> rooms;
  for (int i = 0; i < KIT_ROOM_COUNT; i++) {
    const float x0 = RoomStart(i);
    LevelRoom room = ks_test::MakeLevelBoxRoom(static_cast<int16_t>(i), {x0, -ROOM_HALF_HEIGHT, -ROOM_HALF_WIDTH},
                                               {x0 + ROOM_LENGTH[i], ROOM_HALF_HEIGHT, ROOM_HALF_WIDTH}, 0);
    room.path_point = RoomCentre(i);
    rooms.push_back(room);
  }
  for (int i = 0; i + 1 < KIT_ROOM_COUNT; i++) {
    LevelRoom& a = rooms[size_t(i)];
    LevelRoom& b = rooms[size_t(i) + 1];
    const vector at{RoomStart(i + 1), 0, 0};
    const int pa = static_cast<int>(a.portals.size());
    const int pb = static_cast<int>(b.portals.size());
    a.faces[1].portal = static_cast<uint8_t>(pa);
    b.faces[0].portal = static_cast<uint8_t>(pb);
    a.portals.push_back({0, 1, i + 1, pb, at});
    b.portals.push_back({0, 0, i, pa, at});
  }
  LevelRoom& door = rooms[KIT_DOOR_ROOM];
  door.flags |= RF_DOOR;
  door.door.door = 0;
  door.name = "Door";
  rooms[KIT_START_ROOM].name = "Start";
  rooms[KIT_CORRIDOR].name = "Corridor";
  rooms[KIT_ARENA].name = "Arena";
  rooms[KIT_EXIT_ROOM].name = "Exit";
  return rooms;
}

ks_test::LevelObject Placed(uint32_t handle, uint8_t type, int16_t id, int room, vector pos) {
  ks_test::LevelObject o;
  o.handle = handle;
  o.type = type;
  o.id = id;
  o.room = room;
  o.pos = pos;
  return o;
}

// The table file: the three kinds the game pins to fixed slots, then the kit's texture, door,
// robot and powerup.
std::vector<uint8_t> TableFile() {
  ks_test::TableBuilder table;
  for (const char* name : {"GuideBot", "ChaffChunk", "GuideBotRed"}) {
    ks_test::GenericPageValues kind;
    kind.name = name;
    kind.type = OBJ_ROBOT;
    table.generic(kind);
  }
  ks_test::TexturePageValues wall;
  wall.name = KIT_WALL_TEXTURE;
  wall.image = WALL_IMAGE;
  wall.flags = 0x8000;  // size class 32
  table.texture(wall);

  ks_test::DoorPageValues door;
  door.name = KIT_DOOR;
  door.model = DOOR_MODEL;
  door.open_time = tuning::door_open_time;
  door.close_time = tuning::door_close_time;
  door.wait_time = tuning::door_wait_time;
  table.door(door);

  ks_test::GenericPageValues robot;
  robot.name = KIT_ROBOT;
  robot.type = OBJ_ROBOT;
  robot.model = ROBOT_MODEL;
  robot.size = tuning::robot_size;
  robot.hit_points = tuning::robot_hit_points;
  robot.physics.mass = tuning::robot_mass;
  robot.physics.drag = tuning::robot_drag;
  robot.physics.velocity_z = 0;
  table.generic(robot);

  ks_test::GenericPageValues shield;
  shield.name = KIT_SHIELD;
  shield.type = OBJ_POWERUP;
  shield.model = SHIELD_MODEL;
  shield.size = tuning::shield_size;
  shield.physics.velocity_z = 0;
  table.generic(shield);

  // The one ship: the one a new game gives the player.
  ks_test::ShipPageValues ship;
  ship.name = KIT_SHIP;
  ship.model = SHIP_MODEL;
  ship.size = tuning::ship_size;
  ship.physics.mass = tuning::ship_mass;
  ship.physics.drag = tuning::ship_drag;
  ship.physics.max_thrust = tuning::ship_thrust;
  ship.physics.rot_drag = tuning::ship_rot_drag;
  ship.physics.max_rot_thrust = tuning::ship_rot_thrust;
  ship.physics.velocity_z = 0;
  table.ship(ship);
  return table.bytes();
}

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The base archive: the least start-up files with the kit's table file in place of theirs, the
// wall image and the models.
std::vector<uint8_t> BaseArchive() {
  std::vector<ks_test::HogFile> files;
  for (auto& [name, bytes] : ks_test::minimal_base_files()) {
    if (name == "Table.gam") continue;
    files.emplace_back(name, bytes);
  }
  files.emplace_back("Table.gam", TableFile());
  const uint16_t side = static_cast<uint16_t>(tuning::wall_texture_size);
  files.emplace_back(WALL_IMAGE, PlainImage(WALL_IMAGE, side, 0xC618));
  files.emplace_back(ROBOT_MODEL, BoxModel(tuning::robot_size / 2, tuning::robot_size / 2, tuning::robot_size / 2));
  files.emplace_back(SHIELD_MODEL, BoxModel(tuning::shield_size / 2, tuning::shield_size / 2, tuning::shield_size / 2));
  files.emplace_back(SHIP_MODEL, BoxModel(tuning::ship_size / 2, tuning::ship_size / 4, tuning::ship_size / 2));
  files.emplace_back(LOADING_PICTURE, PlainImage(LOADING_PICTURE, 64, 0x8410));
  files.emplace_back(DOOR_MODEL, BoxModel(ROOM_LENGTH[KIT_DOOR_ROOM] / 4, ROOM_HALF_HEIGHT, ROOM_HALF_WIDTH));
  return ks_test::hog2_bytes(std::move(files));
}

// The training mission's script.
std::string TrainingScript() {
  return std::string("NAME ") + KIT_TRAINING_NAME +
         "\n"
         "AUTHOR Kestrun 3\n"
         "TRAINER\n"
         "SINGLE\n"
         "NUMLEVELS 1\n"
         "LEVEL 1\n"
         "MINE " +
         KIT_FIRST_LEVEL + "\n";
}

std::vector<uint8_t> TrainingArchive() {
  std::vector<ks_test::HogFile> files;
  files.push_back(ks_test::hog_text(KIT_TRAINING_SCRIPT, TrainingScript()));
  files.emplace_back(KIT_FIRST_LEVEL, FirstLevelBytes());
  return ks_test::hog2_bytes(std::move(files));
}

}  // namespace

std::vector<uint8_t> FirstLevelBytes() {
  ks_test::LevelBuilder b(LEVEL_FILE_VERSION);
  b.Info("Training Grounds", "Kestrun 3", "", "");
  b.NameList("TXNM", {KIT_WALL_TEXTURE});
  b.NameList("GNNM", {KIT_ROBOT, KIT_SHIELD});
  b.NameList("DRNM", {KIT_DOOR});
  b.Rooms(FirstLevelRooms());
  const std::vector<ks_test::LevelObject> objects{
      Placed(KIT_PLAYER_HANDLE, OBJ_PLAYER, 0, KIT_START_ROOM, RoomCentre(KIT_START_ROOM)),
      Placed(KIT_DOOR_HANDLE, OBJ_DOOR, 0, KIT_DOOR_ROOM, RoomCentre(KIT_DOOR_ROOM)),
      Placed(KIT_ROBOT_HANDLE, OBJ_ROBOT, 0, KIT_ARENA, RoomCentre(KIT_ARENA)),
      Placed(KIT_SHIELD_HANDLE, OBJ_POWERUP, 1, KIT_ARENA, RoomCentre(KIT_ARENA) + vector{0, -10, 10}),
  };
  std::vector<uint32_t> handles;
  for (const ks_test::LevelObject& o : objects) handles.push_back(o.handle);
  b.ObjectHandles(handles);
  b.Objects(objects);
  b.PlayerStarts({0});
  ks_test::LevelGoal exit;
  exit.flags = static_cast<int32_t>(LGF_ACTIVE | LGF_IN_RESULTS | LIT_COND_ROOM_ENTERED);
  exit.name = "Reach the exit";
  exit.text1 = "Fly through the door and the arena into the exit room.";
  exit.items.push_back({static_cast<uint8_t>(LIT_ROOM), KIT_EXIT_ROOM, 0});
  b.Goals({exit});
  return b.bytes();
}

std::vector<KitFile> KitFiles() {
  std::vector<KitFile> files{{KIT_BASE_ARCHIVE, BaseArchive()}, {KIT_TRAINING_ARCHIVE, TrainingArchive()}};
  std::sort(files.begin(), files.end(), [](const KitFile& a, const KitFile& b) { return a.path < b.path; });
  return files;
}

std::string KitManifest(const std::vector<KitFile>& files) {
  std::string out;
  for (const KitFile& f : files) {
    MD5 md5;
    md5.update(f.bytes.data(), f.bytes.size());
    char hex[33];
    const auto digest = md5.digest();
    for (size_t i = 0; i < digest.size(); i++) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    out += f.path + " " + std::to_string(f.bytes.size()) + " " + hex + "\n";
  }
  return out;
}

void WriteKit(const std::string& dir) {
  std::vector<KitFile> files = KitFiles();
  files.push_back({KIT_MANIFEST, Bytes(KitManifest(files))});
  for (const KitFile& f : files) {
    const std::filesystem::path path = std::filesystem::path(dir) / f.path;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) throw std::runtime_error("cannot create " + path.parent_path().string() + ": " + ec.message());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<std::streamsize>(f.bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
}

}  // namespace ks_kit
