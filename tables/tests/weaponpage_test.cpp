// Weapon pages: the body by version and byte-exact round trips, the loaders with images made by
// netpbm at test time and hand-made ".ifl" frame lists, textures, sounds and child weapons loaded
// by name (a weapon spawning itself and two weapons spawning each other), and the failures that
// leave a weapon unassigned.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "files/bitmap.h"
#include "files/vclip.h"
#include "common/game_time.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "common/datacheck.h"
#include "tables/tests/pages_fixture.h"
#include "tables/weaponpage.h"
#include "tests/support/process.h"
#include "tests/support/wav_builder.h"

namespace {

using ks_test::TableBuilder;
using ks_test::WeaponPageValues;

constexpr const char* PPMMAKE = "/usr/bin/ppmmake";
constexpr const char* PPMTOPCX = "/usr/bin/ppmtopcx";

// A small page for tests to vary. A test that loads it must first make hud.pcx and shot.pcx,
// unless it replaces those names or wants the failure.
WeaponPageValues weapon_values(const std::string& name) {
  WeaponPageValues v;
  v.name = name;
  v.hud_image = "hud.pcx";
  v.fire_image = "shot.pcx";
  v.flags = WF_IMAGE_BITMAP;
  return v;
}

}  // namespace

class WeaponPages : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    // Animated images pick their frame from this global clock, and one test moves it forward, so
    // each test starts again at 0.
    Game_time = 0;
  }

  // A w x h 8-bit PCX picture of one colour, made by netpbm: ppmmake, then ppmtopcx.
  void make_pcx(const std::string& file, const std::string& colour, int w = 4, int h = 4) {
    // A fatal assertion leaves only this helper, not the calling test, so after a failure here the
    // test goes on without the picture.
    ASSERT_TRUE(ks_test::file_exists(PPMMAKE) && ks_test::file_exists(PPMTOPCX))
        << "netpbm is installed by scripts/install-deps";
    ks_test::ProcessResult ppm = ks_test::run_process(PPMMAKE, {colour, std::to_string(w), std::to_string(h)});
    ASSERT_EQ(ppm.exit_code, 0) << ppm.err;
    ks_test::ProcessOptions opt;
    // The picture from ppmmake is handed straight to ppmtopcx, so only the finished PCX is written
    // to the test directory.
    opt.input = ppm.out;
    ks_test::ProcessResult pcx = ks_test::run_process(PPMTOPCX, {"-8bit"}, opt);
    ASSERT_EQ(pcx.exit_code, 0) << pcx.err;
    dir_.write(file, pcx.out);
  }
  // Returns the page reader's own result, 1 for a whole page and 0 for one cut short.
  int read_table(weapon_page* page) {
    return read_first("Table.gam", page, [](CFILE* f, weapon_page* p) { return mng_ReadNewWeaponPage(f, p); });
  }
  // One buffer serves all the reads of a test, so values left by an earlier read would show up in
  // a later check if the reader did not replace them.
  std::unique_ptr<weapon_page> page_ = std::make_unique<weapon_page>();
};

TEST_F(WeaponPages, PagesWrittenBackAreByteForByteTheSame) {
  WeaponPageValues v = weapon_values("Plasma Bolt");
  // A wide range of fields is filled so that one that is skipped, or read at the wrong width,
  // changes the bytes compared at the end.
  v.particle_image = "spark";
  v.particle_count = 12;
  v.particle_life = 0.5f;
  v.particle_size = 0.25f;
  // The top bit is set as well, to show that the full 32-bit flag word survives the round trip.
  v.flags = WF_IMAGE_VCLIP | WF_SMOKE | WF_SPAWNS_IMPACT | 0x80000000u;
  v.spawn_weapon = "Plasma Bit";
  v.spawn_count = 3;
  v.robot_spawn = "Drone";
  v.alternate_spawn_weapon = "Plasma Chunk";
  v.alternate_spawn_chance = 40;
  v.impact_ring_time = 0.3f;
  v.impact_ring_size = 2;
  v.homing_fov = 0.7f;
  v.alternate_size = 3;
  v.size = 1.5f;
  v.thrust_time = 0.2f;
  v.physics.mass = 2;
  v.physics.flags = 0x40;
  v.physics.rot_z = 5;
  v.terrain_damage_size = 4;
  v.terrain_damage_depth = 2;
  v.alpha = 0.6f;
  v.explode_image = "blast";
  v.explode_time = 0.8f;
  v.explode_size = 6;
  v.player_damage = 12;
  v.generic_damage = 20;
  v.impact_size = 5;
  v.impact_time = 0.4f;
  v.impact_player_damage = 3;
  v.impact_generic_damage = 4;
  v.impact_force = 300;
  v.life_time = 2.5f;
  v.light.distance = 30;
  v.light.red1 = 1;
  v.light.flags = LF_PULSE;
  v.light.timebits = 0xF0;
  v.light.lighting_type = 2;
  v.recoil_force = 9;
  v.sounds[1] = "boom";
  v.sounds[2] = "zap";
  v.smoke_image = "smoke";
  v.scorch_image = "scorch";
  v.scorch_size = 0.9f;
  v.icon_image = "icon";
  TableBuilder table;
  table.weapon(v);
  write("Table.gam", table);
  ASSERT_EQ(read_table(page_.get()), 1);
  const weapon& w = page_->weapon_struct;
  EXPECT_STREQ(w.name, "Plasma Bolt");
  EXPECT_EQ(w.used, 1);
  // The test never sets this speed; 100 is what the builder puts in the page by itself.
  EXPECT_FLOAT_EQ(w.physics.velocity.z, 100);
  EXPECT_FLOAT_EQ(w.physics.rot_velocity.z, 5);
  EXPECT_FLOAT_EQ(w.light.light_distance, 30);
  EXPECT_FLOAT_EQ(w.recoil_force, 9);
  EXPECT_STREQ(page_->names[WPN_ROBOT_SPAWN], "Drone");
  // Names sit in one array, and a sound's index is WPN_SOUND_0 plus its slot, here slot 2.
  EXPECT_STREQ(page_->names[WPN_SOUND_0 + 2], "zap");
  EXPECT_STREQ(page_->names[WPN_ICON_IMAGE], "icon");
  // The byte comparison also covers fields not checked above. It could not notice a reader and
  // writer that swap the same two fields, which is why some fields are checked by value first.
  EXPECT_EQ(written(page_.get(), mng_WriteNewWeaponPage), table.bytes());
}

TEST_F(WeaponPages, OlderVersionsCopyTheDamagesAndHaveNoRecoil) {
  // Version 6 has no generic damages of its own, so they copy the player's 12 and 3. Version 7
  // brings its own 20 and 4 but no recoil, and version 8 adds the recoil of 9.
  struct Case {
    int16_t version;
    float generic, impact_generic, recoil;
  } cases[] = {{6, 12, 3, 0}, {7, 20, 4, 0}, {8, 20, 4, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    WeaponPageValues v = weapon_values("Old");
    v.version = c.version;
    v.player_damage = 12;
    v.generic_damage = 20;
    v.impact_player_damage = 3;
    v.impact_generic_damage = 4;
    v.recoil_force = 9;
    v.icon_image = "icon";
    write("Table.gam", TableBuilder().weapon(v));
    ASSERT_EQ(read_table(page_.get()), 1);
    EXPECT_FLOAT_EQ(page_->weapon_struct.generic_damage, c.generic);
    EXPECT_FLOAT_EQ(page_->weapon_struct.impact_generic_damage, c.impact_generic);
    EXPECT_FLOAT_EQ(page_->weapon_struct.recoil_force, c.recoil);
    EXPECT_STREQ(page_->names[WPN_ICON_IMAGE], "icon") << "the page is read in step to its end";
  }
  // Whatever it says, a weapon named "EMDBlob" lives 1.7 seconds; cut pages are rejected.
  WeaponPageValues blob = weapon_values("emdBLOB");
  // The odd capitals in the name show that the match ignores case, and 9 is what would come back
  // without the fixed lifetime.
  blob.life_time = 9;
  write("Table.gam", TableBuilder().weapon(blob));
  ASSERT_EQ(read_table(page_.get()), 1);
  EXPECT_FLOAT_EQ(page_->weapon_struct.life_time, 1.7f);
  std::vector<uint8_t> body = ks_test::weapon_body(weapon_values("Cut"));
  // The cuts run from a single byte kept to a single byte missing, so the reader must notice the
  // end early, midway and at the very last field.
  for (size_t keep : {size_t{1}, size_t{40}, size_t{150}, body.size() - 1}) {
    SCOPED_TRACE(keep);
    write("Table.gam", TableBuilder().page(2, std::vector<uint8_t>(body.begin(), body.begin() + keep)));
    EXPECT_EQ(read_table(page_.get()), 0);
  }
}

TEST_F(WeaponPages, ImagesMadeByNetpbmAndFrameListsLoad) {
  // The HUD picture is 4 wide and the others 8, so the width checks below can tell which file was
  // loaded.
  make_pcx("hud.pcx", "red");
  make_pcx("shot0.pcx", "green", 8, 8);
  make_pcx("shot1.pcx", "blue", 8, 8);
  make_pcx("blast.pcx", "yellow", 8, 8);
  // A frame list names one picture per line, in playing order.
  dir_.write("shot.ifl", std::string("shot0.pcx\nshot1.pcx\n"));
  dir_.write("hudanim.ifl", std::string("shot1.pcx\nhud.pcx\n"));

  WeaponPageValues sprite = weapon_values("Sprite");
  sprite.fire_image = "shot.ifl";
  sprite.flags = WF_IMAGE_VCLIP | WF_SMOKE;
  sprite.explode_image = "Blast";
  // This placeholder must be treated as no name at all, both for the smoke image and for a sound.
  sprite.smoke_image = "INVALID NAME";
  sprite.sounds[0] = "zap";  // three characters: no sound
  sprite.sounds[1] = "INVALID NAME";
  sprite.sounds[2] = "launch";
  sprite.sounds[3] = "missing";
  WeaponPageValues model = weapon_values("Missile");
  model.hud_image = "hudanim.ifl";
  // Neither the bitmap nor the clip flag is set for this weapon, so its fire image is taken as a
  // model. The test makes no such file, because loading only registers the name.
  model.fire_image = "missile.bof";
  model.flags = WF_HUD_ANIMATED | WF_SMOKE;
  model.smoke_image = "Blast";
  ks_test::TexturePageValues blast;
  blast.name = "Blast";
  blast.image = "blast.pcx";
  // The weapons stand before the texture and the sound they name, so both must be found by
  // searching the table, not among the pages loaded so far.
  write("Table.gam", TableBuilder().weapon(sprite).weapon(model).texture(blast).sound(sound("launch")));
  ASSERT_EQ(mng_LoadNetPages(0), 1);

  int s = FindWeaponName("sprite");
  ASSERT_GE(s, MAX_STATIC_WEAPONS) << "pages land above the fixed numbers";
  const weapon& w = Weapons[s];
  ASSERT_GT(w.hud_image, 0);
  EXPECT_STREQ(GameBitmaps[w.hud_image].name, "hud.bgf") << "bitmaps are named after their file";
  EXPECT_EQ(bm_GetWidth(w.hud_image), 4);
  // With WF_IMAGE_VCLIP this is a clip number, and 0 is a valid one.
  ASSERT_GE(w.fire_image, 0);
  EXPECT_EQ(VClips[w.fire_image].frame_count, 2);
  int frame0 = GetWeaponFireImage(s);
  // One and a half frame times lands in the middle of frame 1, away from the boundaries where
  // rounding could pick either neighbour.
  Game_time = VClips[w.fire_image].frame_time * 1.5f;
  int frame1 = GetWeaponFireImage(s);
  EXPECT_EQ(frame0, VClips[w.fire_image].frames[0]);
  EXPECT_EQ(frame1, VClips[w.fire_image].frames[1]) << "the frame follows the game time";
  EXPECT_EQ(bm_GetWidth(frame1), 8);
  EXPECT_EQ(w.explode_image, FindTextureByName("Blast")) << "a texture defined later in the table";
  // The comparison above would also hold if both lookups had failed with the same number, so the
  // result must be above 0 too.
  EXPECT_GT(w.explode_image, 0);
  EXPECT_EQ(w.smoke_image, -1);
  EXPECT_FALSE(w.flags & WF_SMOKE) << "no smoke image, no smoke trail";
  // For sounds 0 means none, while images and spawn references use -1.
  EXPECT_EQ(w.sounds[0], 0);
  EXPECT_EQ(w.sounds[1], 0);
  EXPECT_EQ(w.sounds[2], FindSoundName("launch"));
  EXPECT_GT(w.sounds[2], 0);
  EXPECT_EQ(w.sounds[3], 0) << "a sound without a page";
  EXPECT_EQ(w.spawn_weapon, -1);
  EXPECT_EQ(w.robot_spawn, -1);

  int m = FindWeaponName("Missile");
  // Slots are handed out in table order, so the second weapon gets the higher number.
  ASSERT_GT(m, s);
  const weapon& mw = Weapons[m];
  ASSERT_GE(mw.hud_image, 0);
  EXPECT_EQ(VClips[mw.hud_image].frame_count, 2);
  // The game time is still one and a half frames in, so the current frame is 1; adding the offset
  // gives 2, which wraps to 0 in a clip of two frames.
  EXPECT_EQ(GetWeaponHudImage(m, 1), VClips[mw.hud_image].frames[0]) << "offset 1 past frame 1 wraps to 0";
  ASSERT_GE(mw.fire_image, 0);
  EXPECT_STREQ(Poly_models[mw.fire_image].name, "missile.bof");
  EXPECT_TRUE(Poly_models[mw.fire_image].flags & PMF_NOT_RESIDENT) << "registered now, read when first drawn";
  EXPECT_TRUE(mw.flags & WF_SMOKE);
  // Both weapons refer to the same texture slot, since a texture already loaded is found by name.
  EXPECT_EQ(mw.smoke_image, w.explode_image);

  // The reverse assignment gives the names back.
  mng_AssignWeaponToWeaponPage(s);
  // The names given back are those of the loaded bitmap and clip, with their own extensions, not
  // the .pcx and .ifl names the page came with.
  EXPECT_STREQ(mng_weapon_page.names[WPN_HUD_IMAGE], "hud.bgf");
  EXPECT_STREQ(mng_weapon_page.names[WPN_FIRE_IMAGE], "shot.baf");
  EXPECT_STREQ(mng_weapon_page.names[WPN_EXPLODE_IMAGE], "Blast");
  EXPECT_STREQ(mng_weapon_page.names[WPN_SMOKE_IMAGE], "");
  EXPECT_STREQ(mng_weapon_page.names[WPN_SOUND_0 + 2], "launch");
  EXPECT_STREQ(mng_weapon_page.names[WPN_SOUND_0], "");
  EXPECT_STREQ(mng_weapon_page.names[WPN_ROBOT_SPAWN], "");

  // A robot spawn goes back as its kind's name.
  InitObjectInfoTable();
  int kind = AllocObjectInfo(OBJ_ROBOT, false, false, false);
  ASSERT_GE(kind, 0);
  snprintf(Object_info[kind].name, sizeof Object_info[kind].name, "Drone");
  // The number is set by hand, so this checks only the way from number to name, not the search for
  // a robot by name.
  Weapons[s].robot_spawn = static_cast<int16_t>(kind);
  mng_AssignWeaponToWeaponPage(s);
  EXPECT_STREQ(mng_weapon_page.names[WPN_ROBOT_SPAWN], "Drone");
  // The object table is global too, so it is emptied again for the tests that follow.
  FreeAllObjectInfo();
  InitObjectInfoTable();
}

TEST_F(WeaponPages, WeaponsThatSpawnThemselvesOrEachOtherLoadOnce) {
  make_pcx("hud.pcx", "red");
  make_pcx("shot.pcx", "green");
  WeaponPageValues self = weapon_values("Splitter");
  self.spawn_weapon = "SPLITTER";
  WeaponPageValues first = weapon_values("Ping");
  // Assigning Ping loads Pong from its later page, and Pong asks for Ping in turn. That ends only
  // because Ping's entry already bears its name, so the lookup returns its number instead of
  // loading it again.
  first.spawn_weapon = "Pong";
  first.alternate_spawn_weapon = "Ping";
  WeaponPageValues second = weapon_values("Pong");
  second.spawn_weapon = "ping";
  write("Table.gam", TableBuilder().weapon(self).weapon(first).weapon(second));
  ASSERT_EQ(mng_LoadNetPages(0), 1);
  // Pong's page is reached twice, by name through Ping and then in table order, and must not take
  // a second entry.
  EXPECT_EQ(Num_weapons, 3);
  int split = FindWeaponName("Splitter"), ping = FindWeaponName("Ping"), pong = FindWeaponName("Pong");
  ASSERT_GE(split, 0);
  EXPECT_EQ(Weapons[split].spawn_weapon, split);
  ASSERT_GE(ping, 0);
  ASSERT_GE(pong, 0);
  EXPECT_EQ(Weapons[ping].spawn_weapon, pong) << "loaded by name from the later page";
  EXPECT_EQ(Weapons[ping].alternate_spawn_weapon, ping);
  EXPECT_EQ(Weapons[pong].spawn_weapon, ping) << "the cycle ends at the weapon being assigned";
}

TEST_F(WeaponPages, MissingHudOrFireImagesLeaveTheWeaponUnassigned) {
  make_pcx("hud.pcx", "red");
  WeaponPageValues no_hud = weapon_values("Blind");
  no_hud.hud_image = "gone.pcx";
  // Set so that the check below can tell whether the assignment went on past the missing HUD
  // image.
  no_hud.explode_image = "Blast";
  WeaponPageValues no_fire = weapon_values("Dud");
  // This one has a good HUD image, so the assignment gets one step further than for Blind and
  // stops at the fire image.
  no_fire.fire_image = "gone.pcx";
  write("Table.gam", TableBuilder().weapon(no_hud).weapon(no_fire));
  LogCapture log;
  // A weapon that cannot be assigned does not fail the load of the table.
  ASSERT_EQ(mng_LoadNetPages(0), 1);
  int blind = FindWeaponName("Blind"), dud = FindWeaponName("Dud");
  ASSERT_GE(blind, 0) << "the entry stays in use";
  EXPECT_EQ(Weapons[blind].hud_image, -1);
  EXPECT_EQ(Weapons[blind].explode_image, 0) << "nothing after the HUD image was assigned";
  ASSERT_GE(dud, 0);
  EXPECT_GE(Weapons[dud].hud_image, 0);
  EXPECT_EQ(Weapons[dud].fire_image, -1);
  // The error text is shared by the weapons and keeps the latest failure, which is Dud's because
  // its page comes second.
  EXPECT_STREQ(weapon_load_error, "Can't load fire image");
  EXPECT_STREQ(weapon_load_error_file, "gone.pcx");
  std::vector<std::string> records = log.records();
  EXPECT_NE(std::find(records.begin(), records.end(), "ERROR Couldn't load bitmap 'gone.pcx' in AssignWeaponPage..."),
            records.end());

  // In an add-on table the data check names the weapon, the failure and the file.
  GatherArgs("-datacheck");
  // The fire picture exists from here on, so Fine can load and Broken's HUD image is the one thing
  // missing.
  make_pcx("shot.pcx", "green");
  WeaponPageValues broken = weapon_values("Broken");
  broken.hud_image = "lost.pcx";
  write("mission.gam", TableBuilder().weapon(broken).weapon(weapon_values("Fine")));
  ASSERT_TRUE(mng_AddAddonTable("mission.gam"));
  mng_LoadAddonPages();
  // Blind and Dud from the main table are not counted, only the add-on's failure.
  EXPECT_EQ(mng_DataErrorCount(), 1);
  EXPECT_EQ(ks_test::read_file(dir_.file(DATACHECK_REPORT_NAME)),
            "Errors in addon file <mission.gam>:\n\n"
            "  Error loading weapon <Broken>: Can't load HUD image, file <lost.pcx>\n"
            "\nTotal errors: 1");
  // The page after the broken one is still loaded.
  EXPECT_GE(FindWeaponName("Fine"), 0);
  mng_FreeAddonTables();
  EXPECT_EQ(FindWeaponName("Fine"), -1) << "undoing the add-on frees its weapons";
  EXPECT_EQ(FindWeaponName("Broken"), -1);
}

TEST_F(WeaponPages, OverlaysKeepTheEntryAndLocalPagesTakeTrackLocks) {
  make_pcx("hud.pcx", "red");
  make_pcx("shot.pcx", "green");
  make_pcx("hud2.pcx", "blue");
  WeaponPageValues laser = weapon_values("Laser Bolt");
  // The damage marks which page is in force: 5 and 6 for the two main pages, 7 for extra.gam and 8
  // for the local table.
  laser.player_damage = 5;
  WeaponPageValues again = weapon_values("LASER BOLT");
  again.player_damage = 6;
  write("Table.gam", TableBuilder().weapon(laser).weapon(again));
  WeaponPageValues extra = weapon_values("laser bolt");
  extra.hud_image = "hud2.pcx";
  extra.player_damage = 7;
  write("extra.gam", TableBuilder().weapon(extra));
  WeaponPageValues local = weapon_values("Laser Bolt");
  local.player_damage = 8;
  write("Table.loc", TableBuilder().weapon(local).weapon(weapon_values("Local Only")));

  // The main table alone: the first page of a name wins.
  CFILE* main_table = cf_Open("Table.gam", "rb");
  ASSERT_NE(main_table, nullptr);
  for (int i = 0; i < 2; i++) {
    mng_page_head head;
    ASSERT_EQ(mng_ReadPageHead(main_table, &head), PAGEHEAD_OK);
    // The 0 means no overlay, so the second page of the same name is read but not assigned.
    mng_LoadNetWeaponPage(main_table, 0);
    // Going to the end given in the head keeps the next head in step, however much of the page the
    // loader has read.
    cf_Seek(main_table, head.end, SEEK_SET);
  }
  cf_Close(main_table);
  int n = FindWeaponName("Laser Bolt");
  ASSERT_GE(n, 0);
  EXPECT_FLOAT_EQ(Weapons[n].player_damage, 5);

  // The table is emptied so that the full load starts afresh and does not build on the weapon
  // loaded by hand.
  InitWeapons();
  ASSERT_EQ(mng_LoadNetPages(0), 1);
  n = FindWeaponName("Laser Bolt");
  EXPECT_FLOAT_EQ(Weapons[n].player_damage, 7) << "extra.gam replaces it";
  EXPECT_STREQ(GameBitmaps[Weapons[n].hud_image].name, "hud2.bgf");
  ASSERT_EQ(mng_LoadLocalPages(), 1);
  // The number has to stay the same because other records refer to weapons by number.
  EXPECT_EQ(FindWeaponName("laser bolt"), n) << "in the same entry";
  EXPECT_FLOAT_EQ(Weapons[n].player_damage, 8);
  EXPECT_GE(FindWeaponName("Local Only"), 0);
  // A lock is recorded both for a page that replaced a weapon and for one that added a new weapon.
  EXPECT_GE(mng_FindTrackLock("Laser Bolt", PAGETYPE_WEAPON), 0);
  EXPECT_GE(mng_FindTrackLock("Local Only", PAGETYPE_WEAPON), 0);
}

TEST_F(WeaponPages, AddonPagesReplaceAndAreRestoredWhenUndone) {
  make_pcx("hud.pcx", "red");
  make_pcx("shot.pcx", "green");
  WeaponPageValues main_bolt = weapon_values("Bolt");
  main_bolt.player_damage = 1;
  write("Table.gam", TableBuilder().weapon(main_bolt));
  WeaponPageValues addon_bolt = weapon_values("bolt");
  addon_bolt.player_damage = 2;
  WeaponPageValues bad = weapon_values("Sneaky");
  // A picture named shot.pcx does exist, so the refusal comes from the directory in the name and
  // not from a missing file.
  bad.fire_image = "/etc/shot.pcx";
  write("mission.gam", TableBuilder().weapon(addon_bolt).weapon(bad));
  ASSERT_EQ(mng_LoadNetPages(0), 1);
  int bolt = FindWeaponName("Bolt");
  ASSERT_TRUE(mng_AddAddonTable("mission.gam"));
  mng_LoadAddonPages();
  EXPECT_EQ(FindWeaponName("BOLT"), bolt);
  EXPECT_FLOAT_EQ(Weapons[bolt].player_damage, 2);
  // A refused page takes no entry at all, unlike a weapon with a missing image, whose entry stays
  // in use.
  EXPECT_EQ(FindWeaponName("Sneaky"), -1) << "add-on pages may only name plain file names";
  mng_FreeAddonTables();
  // Undoing the add-on keeps a replaced weapon in its entry; only weapons the add-on brought in
  // are freed.
  EXPECT_EQ(FindWeaponName("Bolt"), bolt);
  EXPECT_FLOAT_EQ(Weapons[bolt].player_damage, 1) << "restored from the main table";
  // Restoring must load the images again as well, not just bring back the numbers.
  EXPECT_GE(Weapons[bolt].hud_image, 0);
}
