// The sample-mission kit read back through the engine's own readers from a copy of the build's kit
// (archives, strings, fonts, tables with the pinned kinds, fireball images, models, the training
// mission and its level with rooms, objects, goals and a player start), two kitgen runs compared,
// and the game started in a copy of the kit.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ai/ai_record.h"
#include "files/bitmap.h"
#include "files/cfile.h"
#include "files/hog2.h"
#include "files/stringtable.h"
#include "files/texture.h"
#include "files/vclip.h"
#include "platform/game_globals.h"
#include "game/game_main.h"
#include "game/level_goals.h"
#include "game/mission.h"
#include "objects/damage.h"
#include "objects/fireball.h"
#include "objects/matcen.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "objects/object_table.h"
#include "physics/fvi.h"
#include "physics/phys_state.h"
#include "platform/vecmat.h"
#include "platform/log.h"
#include "player/player.h"
#include "tables/ship.h"
#include "tables/weapon.h"
#include "player/weapon_battery.h"
#include "player/weapon_fire.h"
#include "render/gamefont.h"
#include "render/polymodel.h"
#include "scripting/script_api.h"
#include "scripting/script_modules.h"
#include "scripting/script_objects.h"
#include "sound/sound_files.h"
#include "tables/gamefile.h"
#include "tables/manage.h"
#include "tests/support/skin_builder.h"
#include "tests/support/level_setup.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"
#include "ui/ui_skin.h"
#include "modules/kit_scripts/kit_shared.h"
#include "tools/hud_inf.h"
#include "view/cockpit.h"
#include "tools/kit.h"
#include "tools/tests/kit_launch.h"
#include "tools/kit_skin.h"
#include "tools/kit_start.h"
#include "view/hud.h"
#include "view/reticle.h"
#include "world/door_table.h"
#include "world/doorway.h"
#include "view/render_mine.h"
#include "world/room.h"

namespace {

namespace fs = std::filesystem;

// The kit the build wrote (the `kit` target), copied: the game writes into its base directory.
void CopyBuildKit(const std::string& to) { fs::copy(fs::path(KS_BINARY_DIR) / "kit", to, fs::copy_options::recursive); }

// Two runs of kitgen write the same files, byte for byte, and the build's kit is the same with its
// module archive added.
TEST(Kit, TwoRunsWriteEqualManifests) {
  ks_test::TempDir dir{"ks-kit"};
  for (const char* out : {"a", "b"}) {
    ks_test::ProcessResult r = ks_test::run_process(KS_KITGEN, {"--out", dir.file(out)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  const std::string a = ks_test::read_file(dir.file("a/manifest.txt"));
  EXPECT_NE(a.find(std::string(ks_kit::KIT_BASE_ARCHIVE) + " "), std::string::npos) << a;
  EXPECT_NE(a.find(std::string(ks_kit::KIT_TRAINING_ARCHIVE) + " "), std::string::npos) << a;
  EXPECT_EQ(a, ks_test::read_file(dir.file("b/manifest.txt")));
  EXPECT_EQ(a, ks_kit::KitManifest(ks_kit::KitFiles()));
  // The build's kit adds the module archive of the modules as built (their bytes depend on the
  // compiler; the rest of the kit does not).
  std::vector<std::string> modules;
  for (const std::string& file : ks_kit::KitModuleFiles())
    modules.push_back(std::string(KS_KIT_MODULE_DIR) + "/" + file);
  for (const std::string& file : ks_kit::KitNetModuleFiles())
    modules.push_back(std::string(KS_KIT_MODULE_DIR) + "/" + file);
  std::vector<ks_kit::KitFile> files = ks_kit::KitFiles();
  for (ks_kit::KitFile& archive : ks_kit::ModuleArchives(modules)) files.push_back(std::move(archive));
  std::sort(files.begin(), files.end(), [](const auto& x, const auto& y) { return x.path < y.path; });
  EXPECT_EQ(ks_kit::KitManifest(files), ks_test::read_file(std::string(KS_BINARY_DIR) + "/kit/manifest.txt"));
}

// Bad command lines get the usage and status 2, and write nothing.
TEST(Kit, BadCommandLinesAreRefused) {
  ks_test::TempDir dir{"ks-kit"};
  const std::vector<std::vector<std::string>> cases{{}, {"--out"}, {"--out", ""}, {"--bogus", dir.file("x")}};
  for (const auto& args : cases) {
    ks_test::ProcessResult r = ks_test::run_process(KS_KITGEN, args);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("usage"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(dir.file("x")));
}

// Modules given on the command line are packed into the module archive under their file names; a
// module that cannot be read, or two of one name, fail the run.
TEST(Kit, ModulesArePackedIntoTheModuleArchive) {
  ks_test::TempDir dir{"ks-kit"};
  dir.write("one/level1.so", std::string("first module"));
  dir.write("two/Game.ksm", std::string("second"));
  dir.write("two/LEVEL1.so", std::string("same name"));
  ks_test::ProcessResult r = ks_test::run_process(
      KS_KITGEN, {"--out", dir.file("kit"), "--modules", dir.file("one/level1.so"), dir.file("two/Game.ksm")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(ks_test::read_file(dir.file("kit/manifest.txt")).find(ks_kit::KIT_MODULE_ARCHIVE), std::string::npos);
  const int hog = cf_MountLibrary(dir.file(std::string("kit/") + ks_kit::KIT_MODULE_ARCHIVE));
  ASSERT_GT(hog, 0);
  for (const auto& [name, text] : {std::pair{"level1.so", "first module"}, std::pair{"game.ksm", "second"}}) {
    CFILE* f = cf_Open(name, "rb");
    ASSERT_NE(f, nullptr) << name;
    std::string got(static_cast<size_t>(cf_GetLength(f)), '\0');
    cf_ReadBytes(got.data(), static_cast<int>(got.size()), f);
    cf_Close(f);
    EXPECT_EQ(got, text);
  }
  cf_UnmountLibrary(hog);

  const std::vector<std::vector<std::string>> failing{
      {"--out", dir.file("bad"), "--modules", dir.file("missing.so")},
      {"--out", dir.file("bad"), "--modules", dir.file("one/level1.so"), dir.file("two/LEVEL1.so")}};
  for (const auto& args : failing) {
    r = ks_test::run_process(KS_KITGEN, args);
    EXPECT_EQ(r.exit_code, 1) << args.back();
    EXPECT_NE(r.err.find("kitgen: "), std::string::npos) << r.err;
  }
}

// The start-up's data steps on a copy of the kit, in the game's order.
class KitReadback : public ::testing::Test {
 protected:
  void SetUp() override {
    Log_threshold = KS_LOG_ERROR;
    CopyBuildKit(dir_.file("kit"));
    hog_ = ks_kit::StartKitData(dir_.file("kit"));
    ASSERT_GT(hog_, 0);
  }
  void TearDown() override {
    ks_kit::StopKitData(hog_);
    Log_threshold = KS_LOG_INFO;
  }
  static int Strings() { return ks_kit::KitStringTable(); }
  // Tables, fireballs and players as the game sets them up before its first level.
  static void LoadTables() { ASSERT_TRUE(ks_kit::LoadKitTables()); }
  ks_test::TempDir dir_{"ks-kit"};
  int hog_ = 0;
};

TEST_F(KitReadback, StringsFontsTablesAndFireballs) {
  EXPECT_GT(CountGlobalStrings(), 0);
  ASSERT_GT(Strings(), 0);
  EXPECT_STREQ(GetTableString(123), "Loading tables...");
  for (const char* font :
       {"briefing.fnt", "bbriefing.fnt", "newmenu.fnt", "smallui.fnt", "largeui.fnt", "lohud.fnt", "hihud.fnt"})
    EXPECT_GE(LoadFont(font), 0) << font;

  LoadTables();
  // The pinned kinds, the fixed weapons and the fixed sounds at their fixed records.
  const char* pinned[] = {"GuideBot", "ChaffChunk", "GuideBotRed"};
  for (int i = 0; i < 3; i++) EXPECT_EQ(FindObjectInfoByName(pinned[i]), i) << pinned[i];
  for (int i = 0; i < MAX_STATIC_WEAPONS; i++) {
    EXPECT_TRUE(Weapons[i].used) << Static_weapon_names[i];
    EXPECT_STREQ(Weapons[i].name, Static_weapon_names[i]);
    EXPECT_GE(Weapons[i].fire_image, 0) << Static_weapon_names[i];
  }
  for (int i = 0; i < NUM_FIXED_SOUNDS; i++) {
    EXPECT_TRUE(Sounds[i].used) << Fixed_sound_names[i];
    EXPECT_STREQ(Sounds[i].name, Fixed_sound_names[i]);
  }
  EXPECT_EQ(std::string(Sounds[9].name).back(), ' ') << "slot 9's name ends in a blank";
  // The kit's own kinds, each with its model, and the textures and doors the level names.
  struct named {
    const char* name;
    int type;
  };
  for (const named& k : {named{ks_kit::KIT_ROBOT, OBJ_ROBOT}, named{ks_kit::KIT_SHIELD, OBJ_POWERUP},
                         named{ks_kit::KIT_INVISIBLE_POWERUP, OBJ_POWERUP}}) {
    const int i = FindObjectInfoByName(k.name);
    ASSERT_GE(i, 0) << k.name;
    EXPECT_EQ(Object_info[i].type, k.type) << k.name;
    EXPECT_GE(Object_info[i].model_handle, 0) << k.name;
  }
  const int ship = FindShipName(ks_kit::KIT_SHIP);
  ASSERT_GE(ship, 0);
  EXPECT_GE(Ships[ship].model_handle, 0);
  // The ship flies on its thrust (without it turning and thrust are dropped), banks into turns and
  // turns at 60 to 90 degrees a second, slowing with a time constant of at most a second.
  const physics_info& flight = Ships[ship].phys_info;
  EXPECT_EQ(flight.flags & (PF_USES_THRUST | PF_TURN_ROLL), PF_USES_THRUST | PF_TURN_ROLL);
  const float turn_rate = flight.max_rot_thrust / flight.rot_drag * 360 / 65536;
  EXPECT_GE(turn_rate, 60);
  EXPECT_LE(turn_rate, 90);
  EXPECT_LE(flight.mass / flight.drag, 1.0f);
  EXPECT_GT(flight.max_thrust / flight.drag, 30.0f) << "top speed";
  // The robot's default script is the game module's, which the game loads.
  const object_info& robot = Object_info[FindObjectInfoByName(ks_kit::KIT_ROBOT)];
  EXPECT_STREQ(robot.module_name, ks_kit::KIT_GAME_MODULE);
  // It is AI-controlled and hunts: fully simulated, a type that goes for its target, aiming and
  // searching for targets, acting on the sight of its target, with a field of view; it flies, alert or
  // idle; its first battery fires the lasers (fixed weapon 0) from its one gun.
  EXPECT_TRUE(robot.flags & OIF_CONTROL_AI);
  ASSERT_NE(robot.ai, nullptr);
  EXPECT_EQ(robot.ai->ai_class, AIC_AIS_FULL);
  EXPECT_EQ(robot.ai->ai_type, AIT_EVADER1);
  EXPECT_EQ(robot.ai->movement_class, MC_FLYING);
  EXPECT_GT(robot.ai->tuning_a[0], 0) << "it moves";
  EXPECT_EQ(robot.ai->ai_flags & (AIF_AIM_AT_TARGET | AIF_TARGET_BY_HIT), AIF_AIM_AT_TARGET | AIF_TARGET_BY_HIT);
  EXPECT_TRUE(robot.ai->notify_flags & (1u << AIN_SEE_TARGET));
  EXPECT_GT(robot.ai->field_of_view, 0);
  EXPECT_LT(robot.ai->field_of_view, 1);
  ASSERT_NE(robot.anim, nullptr);
  for (int state : {AS_ALERT, AS_IDLE}) EXPECT_GT(robot.anim[MC_FLYING][state].time, 0) << state;
  ASSERT_NE(robot.static_wb, nullptr);
  EXPECT_EQ(robot.static_wb[0].gun_weapon[0], 0);
  EXPECT_EQ(robot.static_wb[0].masks[0], 0x1);
  // Destroyed, it scores and explodes at once where it is, in a fireball with a blast ring, to a
  // death sound of its own (not the fixed explosions' beep every sound page but its own shares).
  EXPECT_GT(robot.score, 0);
  EXPECT_EQ(robot.death_chances[0], 100);
  EXPECT_EQ(robot.death_types[0].death_flags & (DF_FIREBALL | DF_BLAST_RING), DF_FIREBALL | DF_BLAST_RING);
  EXPECT_EQ(robot.death_types[0].death_delay_max, 0);
  ASSERT_GT(robot.sounds[1], 0);
  EXPECT_STREQ(Sounds[robot.sounds[1]].name, "Kit drone explosion");
  ASSERT_GE(Sounds[robot.sounds[1]].sample_index, 0);
  EXPECT_STREQ(SoundFiles[Sounds[robot.sounds[1]].sample_index].name, "kitboom.wav");
  const int door = FindDoorByName(ks_kit::KIT_DOOR);
  ASSERT_GE(door, 0);
  EXPECT_GE(Doors[door].model_handle, 0);
  const int wall = FindTextureByName(ks_kit::KIT_WALL_TEXTURE);
  ASSERT_GE(wall, 0);
  EXPECT_GT(Textures[wall].image, 0) << "the wall's image loaded";
  // Every fireball has its image; an explosion's is an animation of several frames at its size class
  // (not a flat square of one frame), its middle brighter than its corner.
  for (int i = 0; i < NUM_FIREBALLS; i++) {
    if (std::string(Fireballs[i].image_name) == "NOIMAGE") continue;
    EXPECT_GE(Fireballs[i].image, 0) << Fireballs[i].image_name;
  }
  for (int i = FB_EXPLOSION_AA; i <= FB_EXPLOSION_G; i++) {
    const int v = Fireballs[i].image;
    ASSERT_GE(v, 0) << Fireballs[i].image_name;
    PageInVClip(v);
    ASSERT_GT(VClips[v].frame_count, 1) << Fireballs[i].image_name;
    const int frame = VClips[v].frames[0];
    ASSERT_GT(GameBitmaps[frame].width, 8) << Fireballs[i].image_name;
    const uint16_t* pixels = bm_GetPixels(frame);
    ASSERT_NE(pixels, nullptr) << Fireballs[i].image_name;
    const int w = GameBitmaps[frame].width, h = GameBitmaps[frame].height;
    const uint16_t middle = pixels[(h / 2) * w + w / 2], corner = pixels[0];
    EXPECT_GT(middle & 0x7C00, corner & 0x7C00) << Fireballs[i].image_name << " red";
  }
  // Every model the kinds, the ship and the door name pages in with its geometry.
  for (int model : {Object_info[FindObjectInfoByName(ks_kit::KIT_ROBOT)].model_handle,
                    Object_info[FindObjectInfoByName(ks_kit::KIT_SHIELD)].model_handle, Ships[ship].model_handle,
                    Doors[door].model_handle}) {
    ASSERT_GE(PageInPolymodel(model, OBJ_ROBOT, nullptr), 0);
    EXPECT_FALSE(Poly_models[model].flags & PMF_NOT_RESIDENT) << Poly_models[model].name;
    EXPECT_GT(Poly_models[model].n_models, 0) << Poly_models[model].name;
  }
}

// A fight shows and sounds: every weapon flies as a glowing sprite that lights what it passes,
// flashes the additive blast texture at its hit (larger than the shot), and names a sound of its
// own for firing, hitting and doing damage, each from a file of its own in the kit (not the menus'
// beep). The robot, the powerups and what a dead ship throws out (the kinds the
// game drops by name, those the kit has) differ in model and texture.
TEST_F(KitReadback, ShotsHitsAndPickupsCanBeToldApart) {
  LoadTables();
  for (int i = 0; i < MAX_STATIC_WEAPONS; i++) {
    SCOPED_TRACE(Static_weapon_names[i]);
    const weapon& w = Weapons[i];
    EXPECT_EQ(w.flags & (WF_IMAGE_BITMAP | WF_INVISIBLE | WF_BEAM), WF_IMAGE_BITMAP);
    ASSERT_GE(w.fire_image, 0);
    EXPECT_GE(GameBitmaps[w.fire_image].width, 16);
    ASSERT_GT(w.explode_image, 0) << "a hit draws the weapon's own explosion";
    const texture& blast = Textures[w.explode_image];
    EXPECT_STREQ(blast.name, ks_kit::KIT_BLAST_TEXTURE);
    EXPECT_TRUE(blast.flags & TXF_ADDITIVE) << "no dark square round the flash";
    EXPECT_GT(blast.image, 0) << "the flash's image loaded";
    EXPECT_GT(w.explode_size, 2 * w.size);
    EXPECT_GT(w.explode_time, 0);
    EXPECT_GT(w.light.light_distance, 0) << "a bolt lights what it passes";
    std::vector<std::string> files;
    for (const int slot : {WSI_FIRE, WSI_IMPACT, WSI_IMPACT_DAMAGE}) {
      const int sound = w.sounds[slot];
      ASSERT_GT(sound, 0) << "slot " << slot;
      ASSERT_TRUE(Sounds[sound].used) << "slot " << slot;
      const int file = Sounds[sound].sample_index;
      ASSERT_GE(file, 0) << Sounds[sound].name;
      CFILE* f = cf_Open(SoundFiles[file].name, "rb");
      ASSERT_NE(f, nullptr) << SoundFiles[file].name;
      EXPECT_GT(cf_GetLength(f), 1000) << SoundFiles[file].name;
      cf_Close(f);
      files.push_back(SoundFiles[file].name);
    }
    std::vector<std::string> all = files;
    all.push_back(SoundFiles[Sounds[0].sample_index].name);  // the beep every other sound shares
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::unique(all.begin(), all.end()), all.end()) << files[0] << " " << files[1] << " " << files[2];
  }

  // The robot, the placed powerups and what a dead ship throws out by name.
  struct look {
    std::string kind;
    int faces = 0;
    std::string texture;
  };
  const auto look_of = [](const char* name) {
    look l;
    l.kind = name;
    const int kind = FindObjectInfoByName(name);
    if (kind < 0) return l;
    const int model = Object_info[kind].model_handle;
    if (model < 0 || PageInPolymodel(model, OBJ_ROBOT, nullptr) < 0 || Poly_models[model].n_models < 1) return l;
    const poly_model& pm = Poly_models[model];
    l.faces = pm.submodel[0].num_faces;
    if (l.faces > 0 && pm.submodel[0].faces[0].texnum >= 0)
      l.texture = Textures[pm.textures[pm.submodel[0].faces[0].texnum]].name;
    return l;
  };
  const look robot = look_of(ks_kit::KIT_ROBOT);
  ASSERT_GT(robot.faces, 0);
  EXPECT_EQ(robot.texture, ks_kit::KIT_HULL_TEXTURE);
  int dropped = 0;
  for (const char* name : {ks_kit::KIT_SHIELD, ks_kit::KIT_INVISIBLE_POWERUP, "Shield", "Energy"}) {
    if (FindObjectInfoByName(name) < 0) continue;
    dropped += std::string(name) == "Shield" || std::string(name) == "Energy";
    const look l = look_of(name);
    ASSERT_GT(l.faces, 0) << name;
    EXPECT_NE(l.faces, robot.faces) << name << ": another shape than the robot's";
    EXPECT_EQ(l.texture, ks_kit::KIT_POWERUP_TEXTURE) << name;
  }
  EXPECT_GT(dropped, 0) << "a dead ship throws something out";
  const int hull = FindTextureByName(ks_kit::KIT_HULL_TEXTURE), goods = FindTextureByName(ks_kit::KIT_POWERUP_TEXTURE);
  ASSERT_GT(hull, 0);
  ASSERT_GT(goods, 0);
  EXPECT_NE(Textures[hull].image, Textures[goods].image);
}

// Every file a kit mission names is in the kit: each level's file and briefing in its archive, the
// pictures the briefing shows in the base archive, its intro movie in the movies folder; the
// training without its briefing names none.
TEST_F(KitReadback, EveryFileTheMissionsNameIsInTheKit) {
  ASSERT_GT(Strings(), 0);
  LoadTables();
  const auto found = [](const char* name) {
    CFILE* f = cf_Open(name, "rb");
    if (f) cf_Close(f);
    return f != nullptr;
  };
  const auto check = [&](const std::string& mission, int want_briefings) {
    SCOPED_TRACE(mission);
    ASSERT_TRUE(LoadMission(mission.c_str()));
    int briefings = 0;
    for (int i = 0; i < Current_mission.num_levels; i++) {
      const MissionLevel& level = Current_mission.levels[i];
      ASSERT_NE(level.filename, nullptr) << "level " << i + 1;
      EXPECT_TRUE(found(level.filename)) << level.filename;
      if (level.flags & LVLFLAG_STARTMOVIE) {
        ASSERT_NE(level.moviename, nullptr);
        EXPECT_TRUE(fs::is_regular_file(fs::path(dir_.file("kit")) / "movies" / level.moviename)) << level.moviename;
      }
      if (!(level.flags & LVLFLAG_BRIEFING)) continue;
      briefings++;
      ASSERT_NE(level.briefname, nullptr);
      ASSERT_TRUE(found(level.briefname)) << level.briefname;
      CFILE* f = cf_Open(level.briefname, "rb");
      std::string text(static_cast<size_t>(cf_GetLength(f)), '\0');
      cf_ReadBytes(text.data(), static_cast<int>(text.size()), f);
      cf_Close(f);
      // Every quoted picture the briefing shows.
      for (size_t q = text.find('"'); q != std::string::npos; q = text.find('"', q + 1)) {
        const size_t end = text.find('"', q + 1);
        if (end == std::string::npos) break;
        const std::string quoted = text.substr(q + 1, end - q - 1);
        if (quoted.ends_with(".bgf") || quoted.ends_with(".tga")) {
          EXPECT_TRUE(found(quoted.c_str())) << quoted;
        }
        q = end;
      }
    }
    EXPECT_EQ(briefings, want_briefings);
  };
  check("training.mnk", 1);
  check("ks.mnk", 0);
  check("arena.mnk", 0);
  ks_kit::WriteTrainingWithoutBriefing(dir_.file("kit"));
  check("training.mnk", 0);
  ResetMission();
}

// The training mission loads its first level: the five rooms in a row joined by portals both ways,
// the door room, the four objects, the exit goal (completed by entering the exit room) and the
// player's start in the start room.
TEST_F(KitReadback, TheTrainingMissionAndItsFirstLevel) {
  ASSERT_GT(Strings(), 0);
  LoadTables();
  ASSERT_TRUE(LoadMission("training.mnk"));
  EXPECT_STREQ(Current_mission.name, ks_kit::KIT_TRAINING_NAME);
  EXPECT_EQ(Current_mission.num_levels, static_cast<int>(std::size(ks_kit::KIT_TRAINING_LEVELS)));
  EXPECT_TRUE(Current_mission.training_mission);
  ASSERT_TRUE(LoadMissionLevel(1));

  ASSERT_EQ(Highest_room_index, ks_kit::KIT_ROOM_COUNT - 1);
  for (int r = 0; r < ks_kit::KIT_ROOM_COUNT; r++) {
    const room& rm = Room_table[r];
    ASSERT_TRUE(rm.used) << r;
    EXPECT_EQ(rm.num_portals, (r == 0 || r == ks_kit::KIT_ROOM_COUNT - 1) ? 1 : 2) << r;
    for (int p = 0; p < rm.num_portals; p++) {
      const portal& pt = rm.portals[p];
      ASSERT_GE(pt.connect_room, 0);
      const portal& back = Room_table[pt.connect_room].portals[pt.connect_portal];
      EXPECT_EQ(back.connect_room, r) << "portal " << p << " of room " << r << " leads back";
      EXPECT_EQ(back.connect_portal, p);
    }
    EXPECT_EQ((rm.flags & RF_DOOR) != 0, r == ks_kit::KIT_DOOR_ROOM) << r;
    EXPECT_EQ((rm.flags & RF_FOG) != 0, r == ks_kit::KIT_ARENA) << r;
  }
  // The arena's mirror wall (listed by the level load), and its lamp that glows.
  const room& arena = Room_table[ks_kit::KIT_ARENA];
  ASSERT_EQ(arena.mirror_face, ks_kit::KIT_ARENA_MIRROR_FACE);
  ASSERT_EQ(arena.num_mirror_faces, 1);
  EXPECT_EQ(arena.mirror_faces[0], ks_kit::KIT_ARENA_MIRROR_FACE);
  const texture& mirror = Textures[arena.faces[ks_kit::KIT_ARENA_MIRROR_FACE].texture];
  EXPECT_STREQ(mirror.name, ks_kit::KIT_MIRROR_TEXTURE);
  EXPECT_TRUE(mirror.flags & TXF_MIRROR);
  EXPECT_LT(mirror.opacity, 1) << "drawn over its reflection";
  ASSERT_GT(arena.num_faces, ks_kit::KIT_ARENA_LAMP_FACE);
  const face& lamp = arena.faces[ks_kit::KIT_ARENA_LAMP_FACE];
  EXPECT_STREQ(Textures[lamp.texture].name, ks_kit::KIT_LAMP_TEXTURE);
  EXPECT_TRUE(Textures[lamp.texture].flags & TXF_EMITS_LIGHT);
  EXPECT_EQ(lamp.flags & (FF_MAY_GLOW | FF_HAS_LIGHTMAP), FF_MAY_GLOW | FF_HAS_LIGHTMAP);
  EXPECT_NEAR(lamp.normal.y, -1, 1e-5f) << "lit from below";
  EXPECT_GT(arena.fog_depth, 0);

  struct expected_object {
    uint32_t handle;
    int type;
    int room;
    const char* kind;  // for generic kinds
  };
  for (const expected_object& e :
       {expected_object{ks_kit::KIT_PLAYER_HANDLE, OBJ_PLAYER, ks_kit::KIT_START_ROOM, ""},
        expected_object{ks_kit::KIT_DOOR_HANDLE, OBJ_DOOR, ks_kit::KIT_DOOR_ROOM, ""},
        expected_object{ks_kit::KIT_ROBOT_HANDLE, OBJ_ROBOT, ks_kit::KIT_ARENA, ks_kit::KIT_ROBOT},
        expected_object{ks_kit::KIT_SHIELD_HANDLE, OBJ_POWERUP, ks_kit::KIT_ARENA, ks_kit::KIT_SHIELD}}) {
    const object& o = Objects[e.handle & HANDLE_OBJNUM_MASK];
    EXPECT_EQ(o.handle, e.handle);
    EXPECT_EQ(o.type, e.type) << std::hex << e.handle;
    EXPECT_EQ(o.room, e.room) << std::hex << e.handle;
    if (e.kind[0]) {
      EXPECT_EQ(o.id, FindObjectInfoByName(e.kind)) << e.kind;
    }
  }

  FindPlayerStarts();
  EXPECT_EQ(Players[0].start_room, ks_kit::KIT_START_ROOM);
  // The player starts level, facing down the corridor (+x), the same frame the game builds for it.
  const matrix& start = Objects[ks_kit::KIT_PLAYER_HANDLE & HANDLE_OBJNUM_MASK].orient;
  const vector corridor{1, 0, 0};
  matrix facing;
  vm_MatrixFromForward(&facing, &corridor);
  for (const auto& [got, want] :
       {std::pair{start.rvec, facing.rvec}, std::pair{start.uvec, facing.uvec}, std::pair{start.fvec, facing.fvec}}) {
    EXPECT_NEAR(got.x, want.x, 1e-5f);
    EXPECT_NEAR(got.y, want.y, 1e-5f);
    EXPECT_NEAR(got.z, want.z, 1e-5f);
  }

  // Two goals, named from the level's string file: the arena's drone, then the exit.
  ASSERT_EQ(Level_goals.GoalCount(), 2);
  char goal_name[256] = "";
  Level_goals.GoalName(0, goal_name, sizeof goal_name);
  EXPECT_STREQ(goal_name, ks_kit::KIT_ARENA_GOAL_NAME) << "the name comes from the level's string file";
  Level_goals.GoalName(1, goal_name, sizeof goal_name);
  EXPECT_STREQ(goal_name, ks_kit::KIT_EXIT_GOAL_NAME);
  // Scripts find the goal and the arena's game path by name through the table's slots.
  ScriptApiTable table{};
  Daravu_FillApiTable(&table);
  const auto find = [&](int slot, const char* name) {
    return reinterpret_cast<int32_t (*)(const char*)>(table.slots[slot])(name);
  };
  EXPECT_EQ(find(113, ks_kit::KIT_EXIT_GOAL_NAME), 1);
  const int32_t path = find(112, ks_kit::KIT_ARENA_PATH_NAME);
  ASSERT_GE(path, 0);
  int32_t nodes = 0;
  reinterpret_cast<void (*)(int32_t, int32_t, uint8_t, int32_t, void*)>(table.slots[122])(
      path, 0, 1, PATH_VALUE_NODE_COUNT, &nodes);
  EXPECT_EQ(nodes, 2);
  for (int32_t node : {0, 1}) {
    msafe_vector at{};
    int32_t room = -1;
    ASSERT_TRUE(reinterpret_cast<bool (*)(int32_t, int32_t, msafe_vector*, int32_t*, msafe_matrix*)>(table.slots[109])(
        path, node, &at, &room, nullptr));
    EXPECT_EQ(room, ks_kit::KIT_ARENA) << node;
  }
  // The exit goal waits, inactive, for the level's module (its test is kit_modules_test.cpp's): the
  // exit reached first completes nothing; the drone's end completes the arena goal alone.
  const auto flags_of = [](int goal) {
    int32_t flags = 0;
    EXPECT_TRUE(Level_goals.GoalFlags(goal, LGO_GET, &flags, false));
    return flags;
  };
  EXPECT_EQ(flags_of(0) & (LGF_ACTIVE | LGF_COMPLETED | LGF_CONDITION_MASK), LGF_ACTIVE | LIT_COND_OBJECT_GONE);
  EXPECT_EQ(flags_of(1) & (LGF_ACTIVE | LGF_COMPLETED | LGF_CONDITION_MASK), LIT_COND_ROOM_ENTERED);
  for (int room : {ks_kit::KIT_ARENA, ks_kit::KIT_EXIT_ROOM}) {
    Level_goals.Inform(LIT_ROOM, LIT_COND_ROOM_ENTERED, room);
    Level_goals.CheckCompletion();
    EXPECT_FALSE(flags_of(0) & LGF_COMPLETED) << room;
    EXPECT_FALSE(flags_of(1) & LGF_COMPLETED) << room;
  }
  Level_goals.Inform(LIT_OBJECT, LIT_COND_OBJECT_GONE, static_cast<int>(ks_kit::KIT_ROBOT_HANDLE));
  EXPECT_TRUE(flags_of(0) & LGF_COMPLETED);
  EXPECT_FALSE(flags_of(1) & LGF_COMPLETED);
  // The exit room is found by the name the level module looks it up by (its slot 97).
  EXPECT_EQ(osipf_FindRoomName(KIT_EXIT_ROOM_NAME), ks_kit::KIT_EXIT_ROOM);
  // Switched on (as the module does), the exit goal completes when the exit room is entered.
  int32_t active = LGF_ACTIVE;
  Level_goals.GoalFlags(1, LGO_SET, &active, false);
  Level_goals.Inform(LIT_ROOM, LIT_COND_ROOM_ENTERED, ks_kit::KIT_EXIT_ROOM);
  EXPECT_TRUE(flags_of(1) & LGF_COMPLETED);
  // The level string file holds the module's HUD messages after the two goals' texts.
  char** strings = nullptr;
  int count = 0;
  ASSERT_TRUE(CreateStringTable("train1.str", &strings, &count));
  ASSERT_GE(count, KIT_LEVEL_STRING_COUNT);
  EXPECT_STREQ(strings[KIT_GOAL_STRINGS * KIT_ARENA_GOAL], ks_kit::KIT_ARENA_GOAL_NAME);
  EXPECT_STREQ(strings[KIT_GOAL_STRINGS * KIT_EXIT_GOAL], ks_kit::KIT_EXIT_GOAL_NAME);
  EXPECT_STREQ(strings[KIT_OPENING_STRING], ks_kit::KIT_OPENING_MESSAGE);
  EXPECT_STREQ(strings[KIT_EARLY_EXIT_STRING], ks_kit::KIT_EARLY_EXIT_MESSAGE);
  EXPECT_STREQ(strings[KIT_TIME_UP_STRING], ks_kit::KIT_TIME_UP_MESSAGE);
  FreeStringTable(strings, count);
}

// The main mission's two levels load, each with its own number of robots in the arena.
TEST_F(KitReadback, TheMainMissionsLevelsLoad) {
  ASSERT_GT(Strings(), 0);
  LoadTables();
  ASSERT_TRUE(LoadMission("ks.mnk"));
  EXPECT_STREQ(Current_mission.name, ks_kit::KIT_MAIN_NAME);
  ASSERT_EQ(Current_mission.num_levels, static_cast<int>(std::size(ks_kit::KIT_MAIN_LEVELS)));
  EXPECT_FALSE(Current_mission.training_mission);
  for (int n = 1; n <= Current_mission.num_levels; n++) {
    ASSERT_TRUE(LoadMissionLevel(n)) << n;
    int robots = 0, players = 0;
    for (int i = 0; i <= Highest_object_index; i++) {
      robots += Objects[i].type == OBJ_ROBOT && Objects[i].room == ks_kit::KIT_ARENA;
      players += Objects[i].type == OBJ_PLAYER;
    }
    EXPECT_EQ(robots, ks_kit::KIT_MAIN_LEVELS[n - 1].robots) << n;
    EXPECT_EQ(players, 1) << n;
    EXPECT_EQ(Level_goals.GoalCount(), 1) << n;
  }
}

// The training's second level: two robots in the arena, one goal whose items are their
// destruction, named from the level's string file, and the arena's dormant matcen, which would make
// one drone.
TEST_F(KitReadback, TheTrainingsSecondLevelHasItsDronesGoalAndMatcen) {
  ASSERT_GT(Strings(), 0);
  LoadTables();
  ASSERT_TRUE(LoadMission("training.mnk"));
  ASSERT_TRUE(LoadMissionLevel(2));
  int robots = 0;
  for (int i = 0; i <= Highest_object_index; i++) robots += Objects[i].type == OBJ_ROBOT;
  EXPECT_EQ(robots, 2);
  ASSERT_EQ(Level_goals.GoalCount(), 1);
  char name[64] = {};
  Level_goals.GoalName(0, name, sizeof name);
  EXPECT_STREQ(name, ks_kit::KIT_DRONES_GOAL_NAME);
  int32_t flags = 0;
  Level_goals.GoalFlags(0, LGO_GET, &flags, false);
  EXPECT_EQ(flags & static_cast<int32_t>(LGF_CONDITION_MASK), LIT_COND_OBJECT_GONE);
  ASSERT_EQ(Level_goals.GoalGetNumItems(0), 2);
  for (int i = 0; i < 2; i++) {
    uint8_t type = 0, done = 1;
    int32_t handle = -1;
    ASSERT_TRUE(Level_goals.GoalItem(0, i, LGO_GET, &type, &handle, &done));
    EXPECT_EQ(type, LIT_OBJECT);
    EXPECT_EQ(handle, static_cast<int32_t>(ks_kit::KIT_ROBOT_HANDLE) + i);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(ObjGet(static_cast<uint32_t>(handle))->type, OBJ_ROBOT);
  }
  ASSERT_EQ(Num_matcens, 1);
  const int m = FindMatcenIndex(ks_kit::KIT_MATCEN_NAME);
  ASSERT_EQ(m, 0);
  EXPECT_EQ(Matcens[m]->GetAttachType(), MATTACH_ROOM);
  EXPECT_EQ(Matcens[m]->GetAttach(), ks_kit::KIT_ARENA);
  EXPECT_EQ(Matcens[m]->GetActivation(), MACT_SCRIPT);
  EXPECT_EQ(Matcens[m]->GetNumProdTypes(), 1);
  int id = -1;
  Matcens[m]->GetProdInfo(0, &id, nullptr, nullptr, nullptr);
  ASSERT_GE(id, 0);
  EXPECT_STREQ(Object_info[id].name, ks_kit::KIT_ROBOT);
  EXPECT_FALSE(Matcens[m]->GetStatus() & MSTAT_ACTIVE);
}

// The network mission: multiplayer only, one level with four ship starts (ids 0 to 3) open to every
// team, the first two facing each other across the arena at the agreed distance.
TEST_F(KitReadback, TheArenaMissionHasFourStarts) {
  ASSERT_GT(Strings(), 0);
  LoadTables();
  ASSERT_TRUE(LoadMission("arena.mnk"));
  EXPECT_STREQ(Current_mission.name, ks_kit::KIT_ARENA_NAME);
  EXPECT_EQ(Current_mission.multiplayable, 1);
  EXPECT_EQ(Current_mission.singleplayable, 0);
  ASSERT_EQ(Current_mission.num_levels, 1);
  ASSERT_TRUE(LoadMissionLevel(1));
  const object* start[ks_kit::KIT_NETWORK_STARTS] = {};
  int players = 0;
  for (int i = 0; i <= Highest_object_index; i++)
    if (Objects[i].type == OBJ_PLAYER) {
      players++;
      ASSERT_GE(Objects[i].id, 0);
      ASSERT_LT(Objects[i].id, ks_kit::KIT_NETWORK_STARTS);
      start[Objects[i].id] = &Objects[i];
    }
  ASSERT_EQ(players, ks_kit::KIT_NETWORK_STARTS);
  // A network level ends on its game type's rules: no goal, so reaching the exit completes nothing.
  EXPECT_EQ(Level_goals.GoalCount(), 0);
  Level_goals.Inform(LIT_ROOM, LIT_COND_ROOM_ENTERED, ks_kit::KIT_EXIT_ROOM);
  Level_goals.CheckCompletion();
  EXPECT_EQ(Level_goals.GoalCount(), 0);
  for (int i = 0; i < ks_kit::KIT_NETWORK_STARTS; i++) {
    ASSERT_NE(start[i], nullptr) << i;
    EXPECT_EQ(Players[i].start_team_mask, 0xFu) << i;
    EXPECT_NE(start[i]->room, ks_kit::KIT_EXIT_ROOM) << i;
  }
  EXPECT_EQ(start[0]->room, ks_kit::KIT_ARENA);
  EXPECT_EQ(start[1]->room, ks_kit::KIT_ARENA);
  const vector between = start[1]->pos - start[0]->pos;
  EXPECT_NEAR(vm_Length(&between), ks_kit::KIT_FACING_STARTS_APART, 0.01f);
  EXPECT_NEAR(start[0]->orient.fvec * between, ks_kit::KIT_FACING_STARTS_APART, 0.01f);
  EXPECT_NEAR(start[1]->orient.fvec * between, -ks_kit::KIT_FACING_STARTS_APART, 0.01f);
}

// The menus' data: the sounds they look up by name, the credits text (its colour, header and text
// lines, ending in "END"), the credits background read through the image loader as a plain TGA of
// the menu screen's size with its top row on top, and every skin at its size.
TEST_F(KitReadback, MenuDataLoads) {
  LoadTables();
  for (const char* name : {ks_kit::KIT_MENU_SOUND_ENTER, ks_kit::KIT_MENU_SOUND_SELECT, ks_kit::KIT_MENU_SOUND_PAINT,
                           ks_kit::KIT_MENU_SOUND_CHUNK}) {
    const int i = FindSoundName(name);
    ASSERT_GE(i, NUM_FIXED_SOUNDS) << name;
    EXPECT_STREQ(Sounds[i].name, name);
  }
  // The sliders' click is a fixed sound, in its fixed slot.
  const int click = FindSoundName(ks_kit::KIT_MENU_SOUND_SLIDER);
  ASSERT_GE(click, 0);
  EXPECT_LT(click, NUM_FIXED_SOUNDS);

  CFILE* f = cf_Open(ks_kit::KIT_CREDITS_TEXT, "rt");
  ASSERT_NE(f, nullptr);
  std::string text(static_cast<size_t>(cf_GetLength(f)), '\0');
  cf_ReadBytes(text.data(), static_cast<int>(text.size()), f);
  cf_Close(f);
  std::vector<std::string> lines;
  for (size_t at = 0, end; at < text.size(); at = end + 1) {
    end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
  }
  ASSERT_FALSE(lines.empty());
  int headers = 0, texts = 0;
  for (const std::string& l : lines) {
    EXPECT_LT(l.size(), 200u) << l;
    EXPECT_EQ(l.find('%'), std::string::npos) << l;
    if (!l.empty() && l[0] == '!') headers++;
    if (!l.empty() && std::string(";$^*!").find(l[0]) == std::string::npos && l != "END") texts++;
  }
  EXPECT_GE(headers, 1);
  EXPECT_GE(texts, 1);
  EXPECT_EQ(lines.back(), "END");

  const int background = bm_AllocLoadFileBitmap(ks_kit::KIT_CREDITS_PICTURE, 0);
  ASSERT_GT(background, 0);
  const bitmap& bg = GameBitmaps[background];
  ASSERT_NE(bg.pixels, nullptr);
  EXPECT_EQ(bg.width, ks_kit::KIT_CREDITS_WIDTH);
  EXPECT_EQ(bg.height, ks_kit::KIT_CREDITS_HEIGHT);
  // Dark blue on top, lighter at the bottom: rows are placed top-down.
  const uint16_t top = bg.pixels[0];
  const uint16_t bottom = bg.pixels[size_t(bg.width) * (bg.height - 1)];
  EXPECT_LT(top & 0x1F, bottom & 0x1F);
  EXPECT_EQ((top >> 10) & 0x1F, 1) << "red 8 of 255";
  bm_FreeBitmap(background);

  // The menus' full-screen pictures at their sizes.
  const std::pair<const char*, std::pair<int, int>> pictures[] = {
      {ks_kit::KIT_MAIN_MENU_PICTURE, {640, 480}},
      {ks_kit::KIT_MULTI_MENU_PICTURE, {640, 480}},
      {ks_kit::KIT_MULTI_LEVELS_PICTURE, {512, 384}},
  };
  for (const auto& [file, size] : pictures) {
    const int h = bm_AllocLoadFileBitmap(file, 0);
    ASSERT_GT(h, 0) << file;
    EXPECT_EQ(GameBitmaps[h].width, size.first) << file;
    EXPECT_EQ(GameBitmaps[h].height, size.second) << file;
    bm_FreeBitmap(h);
  }

  // Every skin of the widget layer and the cursor at its size: screens 320 x 208, 512 x 384 and
  // 640 x 480, the option button 128 x 24, frame tiles 32 and window corners 64 square.
  const std::pair<const char*, std::pair<int, int>> sizes[] = {
      {"SmallScreen.bgf", {320, 208}}, {"MediumScreen.bgf", {512, 384}}, {"FullScreen.bgf", {640, 480}},
      {"LRGButton.bgf", {128, 24}},    {"lbTop32.bgf", {32, 32}},        {"winTopLeft64.bgf", {64, 64}},
      {"StdCursor.bgf", {16, 16}},
  };
  for (const auto& [file, size] : sizes) {
    const ks_test::SkinFace* face = ks_test::FindSkinFace(file);
    ASSERT_NE(face, nullptr) << file;
    EXPECT_EQ(face->width, size.first) << file;
    EXPECT_EQ(face->height, size.second) << file;
  }
  for (const ks_test::SkinFace& skin : ks_kit::KitSkinFaces()) {
    const int h = bm_AllocLoadFileBitmap(skin.file, 0);
    ASSERT_GT(h, 0) << skin.file;
    EXPECT_EQ(GameBitmaps[h].width, skin.width) << skin.file;
    EXPECT_EQ(GameBitmaps[h].height, skin.height) << skin.file;
    ASSERT_NE(GameBitmaps[h].pixels, nullptr) << skin.file;
    EXPECT_EQ(GameBitmaps[h].pixels[0], skin.pixel) << skin.file;
    // Every face reads back as the kit draws it, pixel for pixel (the drawn frames' pieces too);
    // the cursor's transparent corner aside.
    if (std::string(skin.file) != "StdCursor.bgf") {
      int differ = 0;
      for (int y = 0; y < skin.height; y++)
        for (int x = 0; x < skin.width; x++)
          differ += GameBitmaps[h].pixels[size_t(y) * skin.width + size_t(x)] != ks_kit::KitSkinPixelAt(skin, x, y);
      EXPECT_EQ(differ, 0) << skin.file;
    }
    bm_FreeBitmap(h);
  }
  // The dialog set the start-up loads (a missing piece would end it) comes whole from the kit.
  newui_LoadDialogBitmaps();
  for (int e = 0; e < NEWUI_DIALOG_BITMAPS; e++) {
    const int handle = newui_GetDialogBitmap(e).handle;
    if (newui_GetDialogFileName(e)) {
      EXPECT_TRUE(handle > 0 || handle == NEWUI_DIALOG_CHUNKED) << e;
    }
  }
  newui_FreeDialogBitmaps();
}

// The ship's cockpit: its file names the model and the gauge images, the model has its viewer and
// the monitors of the two weapons, and the cockpit file keeps the HUD's items.
TEST_F(KitReadback, TheShipsCockpitReadsBack) {
  LoadTables();
  const int ship = FindShipName(ks_kit::KIT_SHIP);
  ASSERT_GE(ship, 0);
  EXPECT_STREQ(Ships[ship].cockpit_name, ks_kit::KIT_COCKPIT_FILE);
  cockpit_info info;
  ReadCockpitInfoFile(Ships[ship].cockpit_name, &info);
  EXPECT_STREQ(info.model_name, ks_kit::KIT_COCKPIT_MODEL);
  int items = 0;
  for (const hud_item& it : HUD_items) items += it.stat != 0 && it.type != HUD_ITEM_SCORE;
  EXPECT_GE(items, 4);
  InitCockpit(ship);
  ASSERT_TRUE(IsCockpitLoaded());
  EXPECT_GE(FindCockpitSubmodel(SOF_VIEWER), 0);
  EXPECT_GE(Cockpit_gauges[FindCockpitGauge(STAT_PRIMARY)].submodel, 0);
  EXPECT_GE(Cockpit_gauges[FindCockpitGauge(STAT_SECONDARY)].submodel, 0);
  // The gauges are textures on the monitors: every picture loads, square and a power of two on a
  // side (the renderer refuses any other).
  for (int image = HUD_IMG_SHIP; image <= HUD_IMG_AFTERBURNER; image++) {
    const int h = HUD_images[image];
    ASSERT_GT(h, 0) << image;
    EXPECT_EQ(GameBitmaps[h].width, GameBitmaps[h].height) << GameBitmaps[h].name;
    EXPECT_TRUE(std::has_single_bit(static_cast<unsigned>(GameBitmaps[h].width))) << GameBitmaps[h].name;
  }
  FreeCockpit();
}

// The HUD file: the kit's loads its items and every reticle image; the writer's text reads back
// item by item.
TEST_F(KitReadback, HudFileReadsBack) {
  LoadHUDConfig(ks_kit::KIT_HUD_FILE);
  int items = 0;
  for (const hud_item& it : HUD_items) items += it.stat != 0 && it.type != HUD_ITEM_SCORE;
  EXPECT_GE(items, 4);
  // Rows 6, 7 and 13 to 15 have no mark.
  for (int row = 0; row < 18; row++) {
    const reticle_elem* e = GetReticleElem(row);
    ASSERT_NE(e, nullptr);
    const bool marked = row != 6 && row != 7 && (row < 13 || row > 15);
    EXPECT_EQ(e->image_a != -1, marked) << row;
  }
  // Every mark and every HUD picture shows (1-5-5-5 pixels are drawn only with their top bit set),
  // and the middle of the gun's cross stays clear, so the target shows through it.
  const auto opaque_pixels = [](int handle) {
    int n = 0;
    for (int y = 0; y < bm_GetHeight(handle); y++)
      for (int x = 0; x < bm_GetWidth(handle); x++) n += !bm_IsPixelTransparent(handle, x, y);
    return n;
  };
  for (int row = 0; row < 18; row++)
    for (const int image : {GetReticleElem(row)->image_a, GetReticleElem(row)->image_b})
      if (image != -1) {
        EXPECT_GT(opaque_pixels(image), 0) << GameBitmaps[image].name;
      }
  for (const int image : {GetReticleElem(0)->image_a, GetReticleElem(0)->image_b})
    for (int y = 13; y < 19; y++)
      for (int x = 13; x < 19; x++) EXPECT_TRUE(bm_IsPixelTransparent(image, x, y)) << x << "," << y;
  LoadHUDBitmaps();
  for (int i = 0; i < HUD_IMG_LOADED_COUNT; i++) {
    ASSERT_GT(HUD_images[i], 0) << i;
    EXPECT_GT(opaque_pixels(HUD_images[i]), 0) << GameBitmaps[HUD_images[i]].name;
  }
  FreeHUDBitmaps();

  ks_kit::HudInf hud;
  hud.reticle_prefix = "kitret";
  hud.reticle_x = -3;
  hud.reticle_y = 7;
  hud.items = {{HUD_ITEM_SHIELDS, 10, 20, 100, 1, 2, 3}, {HUD_ITEM_ENERGY, -5, 470, 255, 255, 0, 128, 1, -2, 56, 4}};
  dir_.write("custom.inf", ks_kit::HudInfText(hud));
  LoadHUDConfig(dir_.file("custom.inf").c_str());
  EXPECT_STREQ(Reticle_prefix, "kitret");
  EXPECT_EQ(Reticle_offset_x, -3);
  EXPECT_EQ(Reticle_offset_y, 7);
  for (const ks_kit::HudInfItem& want : hud.items) {
    const hud_item* got = nullptr;
    for (const hud_item& it : HUD_items)
      if (it.stat && it.type == want.type) got = &it;
    ASSERT_NE(got, nullptr) << int(want.type);
    EXPECT_EQ(got->x, want.x);
    EXPECT_EQ(got->y, want.y);
    EXPECT_EQ(got->alpha, want.alpha);
    EXPECT_EQ(got->color, (uint32_t(want.r) << 16) | (uint32_t(want.g) << 8) | want.b);
    EXPECT_EQ(got->posA_x, want.posA_x);
    EXPECT_EQ(got->posA_y, want.posA_y);
    EXPECT_EQ(got->posB_x, want.posB_x);
    EXPECT_EQ(got->posB_y, want.posB_y);
  }
  snprintf(Reticle_prefix, sizeof Reticle_prefix, "ret");
  Reticle_offset_x = Reticle_offset_y = 0;
  ClearConfigHUDItems();
}

// Face normals point into their rooms: a ray from a room's centre through each wall hits that wall
// from the front, and through each portal ends in the room beyond.
TEST_F(KitReadback, RaysFromEachRoomMeetItsWallsFromTheFront) {
  ASSERT_GT(Strings(), 0);
  LoadTables();
  ASSERT_TRUE(LoadMission("training.mnk"));
  ASSERT_TRUE(LoadMissionLevel(1));
  for (int r = 0; r <= Highest_room_index; r++) {
    const room& rm = Room_table[r];
    vector lo = rm.verts[0], hi = rm.verts[0];
    for (int v = 0; v < rm.num_verts; v++) {
      lo = {std::min(lo.x, rm.verts[v].x), std::min(lo.y, rm.verts[v].y), std::min(lo.z, rm.verts[v].z)};
      hi = {std::max(hi.x, rm.verts[v].x), std::max(hi.y, rm.verts[v].y), std::max(hi.z, rm.verts[v].z)};
    }
    const vector centre{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
    for (int f = 0; f < rm.num_faces; f++) {
      const face& fc = rm.faces[f];
      vector fc_centre{0, 0, 0};
      for (int k = 0; k < fc.num_verts; k++) fc_centre += rm.verts[fc.vert_indices[k]];
      fc_centre = {fc_centre.x / fc.num_verts, fc_centre.y / fc.num_verts, fc_centre.z / fc.num_verts};
      // Two feet past the face, a little off its centre, so the ray crosses no edge.
      vector way = fc_centre - centre;
      vm_Normalize(&way);
      const vector target{fc_centre.x + 2 * way.x, fc_centre.y + 2 * way.y + 0.3f, fc_centre.z + 2 * way.z + 0.2f};
      fvi_request q{};
      q.p0 = &centre;
      q.p1 = &target;
      q.start_room = r;
      q.this_object = -1;
      q.flags = FVIQ_SKIP_ROOM_OBJECTS;
      fvi_result res{};
      const int hit = fvi_FindIntersection(&q, &res);
      if (fc.portal == FACE_NO_PORTAL) {
        EXPECT_EQ(hit, HK_FACE) << "room " << r << " face " << f;
        EXPECT_EQ(res.hit_room[0], r) << "room " << r << " face " << f;
        EXPECT_EQ(res.hit_face[0], f) << "room " << r << " face " << f;
      } else {
        EXPECT_EQ(res.end_room, rm.portals[fc.portal].connect_room) << "room " << r << " face " << f;
      }
    }
  }
}

// The level's objects are solid to ships and shots: every model face wears the hull texture and faces
// outwards, a ship flying at the closed door meets its slab, which slides out of the way as the door
// opens, a shot across the arena meets the robot, and the robot can be destroyed.
TEST_F(KitReadback, ObjectsAreSolidAndTheDoorLetsShipsThroughWhenOpen) {
  ASSERT_GT(Strings(), 0);
  LoadTables();
  ASSERT_TRUE(LoadMission("training.mnk"));
  ASSERT_TRUE(LoadMissionLevel(1));
  const object* ship = ObjGet(ks_kit::KIT_PLAYER_HANDLE);
  const object* door = ObjGet(ks_kit::KIT_DOOR_HANDLE);
  const object* robot = ObjGet(ks_kit::KIT_ROBOT_HANDLE);
  ASSERT_TRUE(ship && door && robot && ObjGet(ks_kit::KIT_SHIELD_HANDLE));
  EXPECT_TRUE(robot->flags & OF_DESTROYABLE);

  // The door and the robot are boxes, the "Shield" a diamond of eight faces; the door and the
  // powerup wear textures of their own, so neither ever looks like the drone.
  const struct {
    uint32_t handle;
    int faces;
    const char* texture;
  } solids[] = {{ks_kit::KIT_DOOR_HANDLE, 6, ks_kit::KIT_DOOR_TEXTURE},
                {ks_kit::KIT_SHIELD_HANDLE, 8, ks_kit::KIT_POWERUP_TEXTURE},
                {ks_kit::KIT_ROBOT_HANDLE, 6, ks_kit::KIT_HULL_TEXTURE}};
  for (const auto& [handle, faces, texture] : solids) {
    const poly_model& pm = Poly_models[ObjGet(handle)->model_num];
    ASSERT_GT(pm.n_models, 0) << handle;
    const poly_submodel& sm = pm.submodel[0];
    ASSERT_EQ(sm.num_faces, faces) << handle;
    for (int f = 0; f < sm.num_faces; f++) {
      const poly_face& fc = sm.faces[f];
      ASSERT_GE(fc.texnum, 0) << handle << " face " << f;
      EXPECT_EQ(pm.textures[fc.texnum], FindTextureByName(texture)) << handle << " face " << f;
      vector centre{0, 0, 0};
      for (int k = 0; k < fc.nverts; k++) centre += sm.verts[fc.vertnums[k]];
      EXPECT_GT(fc.normal * centre, 0) << handle << " face " << f;
      // The normal the engine computes from the winding is the one the face carries.
      vector n;
      ASSERT_TRUE(ComputeNormal(&n, fc.nverts, fc.vertnums, sm.verts));
      EXPECT_NEAR(n * fc.normal, 1.0f, 1e-4f) << handle << " face " << f;
    }
  }

  // A ship's sphere flown from the corridor into the door room, and a shot across the arena.
  const auto cast = [&](vector from, vector to, int room, float radius) {
    fvi_request q{};
    q.p0 = &from;
    q.p1 = &to;
    q.start_room = room;
    q.radius = radius;
    q.this_object = static_cast<int16_t>(OBJNUM(ship));
    q.flags = FVIQ_OBJECTS;
    fvi_result res{};
    const int hit = fvi_FindIntersection(&q, &res);
    return hit == HK_NONE ? -1 : res.hit_object[0];
  };
  const int door_room = ks_kit::KIT_DOOR_ROOM;
  const vector corridor{110, 0, 0}, arena{140, 0, 0};
  EXPECT_EQ(cast(corridor, arena, ks_kit::KIT_CORRIDOR, 2), OBJNUM(door));
  EXPECT_EQ(cast(arena, {220, 0, 0}, ks_kit::KIT_ARENA, 0.5f), OBJNUM(robot));
  // The robot fights back: it is AI-controlled, faces the door, and its gun's bolt flies along its
  // nose; a shot from its gun meets the ship in the arena.
  EXPECT_EQ(robot->control_type, CT_AI);
  EXPECT_LT(robot->orient.fvec.x, -0.99f) << "facing the door";
  object* bot = ObjGet(ks_kit::KIT_ROBOT_HANDLE);
  object* flyer = ObjGet(ks_kit::KIT_PLAYER_HANDLE);
  const vector in_arena{150, 0, 0};
  ObjSetPos(flyer, &in_arena, ks_kit::KIT_ARENA);
  vector gun_pos, gun_dir;
  ASSERT_TRUE(WeaponCalcGun(&gun_pos, &gun_dir, bot, Poly_models[bot->model_num].poly_wb[0].gp_index[0]));
  EXPECT_GT(gun_dir * robot->orient.fvec, 0.99f);
  {
    const vector to = gun_pos + gun_dir * 100;
    fvi_request q{};
    q.p0 = &gun_pos;
    q.p1 = &to;
    q.start_room = ks_kit::KIT_ARENA;
    q.radius = 0.25f;  // a bolt's half size
    q.this_object = static_cast<int16_t>(OBJNUM(bot));
    q.flags = FVIQ_OBJECTS;
    fvi_result res{};
    ASSERT_EQ(fvi_FindIntersection(&q, &res), HK_OBJECT);
    EXPECT_EQ(res.hit_object[0], OBJNUM(flyer)) << "the robot's shot meets the ship";
  }
  ASSERT_GE(WBBatteryCount(bot), 1);
  WBFireBatteryAtOnce(bot, WBGetDefinition(bot, 0), 0);
  const object* bolt = nullptr;
  for (int i = 0; i <= Highest_object_index; i++)
    if (Objects[i].type == OBJ_WEAPON && Objects[i].parent == bot->handle) bolt = &Objects[i];
  ASSERT_NE(bolt, nullptr);
  EXPECT_EQ(bolt->id, 0) << "the lasers";
  EXPECT_GT(bolt->phys.velocity * robot->orient.fvec, 0) << "towards the ship";
  doorway* dw = Room_table[door_room].doorway;
  ASSERT_NE(dw, nullptr);
  dw->position = 1;
  DoorwaySyncDoorFrame(door_room);
  EXPECT_EQ(cast(corridor, arena, ks_kit::KIT_CORRIDOR, 2), -1);
}

// The ship's first battery fires a laser bolt from the gun on its nose, along its forward vector.
TEST_F(KitReadback, TheShipFiresItsLasersFromItsNose) {
  ASSERT_GT(Strings(), 0);
  LoadTables();
  ASSERT_TRUE(LoadMission("training.mnk"));
  ASSERT_TRUE(LoadMissionLevel(1));
  object* ship = ObjGet(ks_kit::KIT_PLAYER_HANDLE);
  ASSERT_NE(ship, nullptr);
  ASSERT_GE(WBBatteryCount(ship), 1);
  WBFireBatteryAtOnce(ship, WBGetDefinition(ship, 0), 0);
  const object* bolt = nullptr;
  for (int i = 0; i <= Highest_object_index; i++)
    if (Objects[i].type == OBJ_WEAPON) bolt = &Objects[i];
  ASSERT_NE(bolt, nullptr);
  EXPECT_EQ(bolt->id, 0) << "the lasers";
  EXPECT_EQ(bolt->parent, ship->handle);
  const vector ahead = bolt->pos - ship->pos;
  EXPECT_GT(ahead * ship->orient.fvec, 1.0f) << "from the nose, two feet ahead of the centre";
}

}  // namespace
