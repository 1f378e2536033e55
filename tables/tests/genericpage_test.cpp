// Generic object pages: the body at every version from 14 to 27 with the rules that give older
// pages their values, byte-exact writing, hostile pages, the choice of sub-records, the record
// fill with models, sounds, gun weapons and death-spew kinds loaded by name, and the loaders'
// overlay, local and add-on paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "objects/object.h"
#include "common/datacheck.h"
#include "tables/tests/generic_fixture.h"

namespace {

using ks_test::GenericPageValues;
using ks_test::TableBuilder;

// Checks generic object pages from file bytes to Object_info and back. A test changes a
// GenericPageValues made by kind(), writes it through TableBuilder and then either reads the first
// page into page_ with read_generic(), to see what the page reader makes of it, or loads whole
// tables, to see the records filled with their models, sounds and weapons. Logged failures are
// looked for with has(), which needs a record equal to the text, not merely containing it. page_
// is reused and owns its description, so read_generic() drops the old text first.
bool has(const std::vector<std::string>& records, const std::string& text) {
  return std::find(records.begin(), records.end(), text) != records.end();
}

}  // namespace

class GenericPages : public GenericPagesTest {};

// One robot page at each version: every field that a version adds, drops or converts is checked
// on the record, and the fields at the page's end show that the layout before them was right.
TEST_F(GenericPages, EveryVersionReadsItsLayoutAndConvertsOlderValues) {
  // Fields hold the same values in each round, so a check with a version in it marks where that
  // field enters the layout or changes its meaning.
  for (int version = 14; version <= 27; version++) {
    SCOPED_TRACE("version " + std::to_string(version));
    GenericPageValues v = kind("Tubbs", 2);
    v.version = static_cast<int16_t>(version);
    v.med_model = "TubbsMed.oof";
    v.flags = OIF_DESTROYABLE | OIF_CONTROL_AI;
    v.hit_points = 100;
    v.score = 7;
    v.module_name = "robots.so";
    v.script_name = "TubbsScript";
    v.has_description = true;
    v.description = "A heavy robot.";
    v.icon_name = "TubbsIcon";
    // Entries 0 and 7 feed the conversion of pages before version 16: with entry 0 above zero,
    // tuning_b 0 becomes a tenth of entry 7, 60 / 10 = 6, but at least 4.
    v.tuning_a[0] = 40;
    v.tuning_a[7] = 60;
    v.tuning_a[12] = 12.5f;
    v.tuning_b = {9.5f, 0.25f, 0.5f, 0.75f, 1.25f};
    v.tuning_c[8] = 3.5f;
    v.terrain_values = {1, 2, 3};
    v.notify_flags = 0x4;
    v.movement_class = 2;
    // Values sit at high indexes of the arrays, such as row 4 column 23 or battery 20 mask 7: a
    // reader with a wrong row length or count would find them elsewhere.
    v.anim[2][5] = {-3, 100, 0.5f};
    v.anim[4][23] = {1, 2, 2.0f};
    v.batteries[20].fire_wait[7] = 0.125f;
    v.batteries[20].flags = 0x80;  // as one byte before version 15: widened with its sign
    v.batteries[20].quad_mask = 0x0F;
    v.weapon_names[20][7] = "LastGun";
    v.sounds = {"Hum", "Clank"};
    v.ai_sounds[4] = "Growl";
    v.fire_sounds[20][7] = "LastFire";
    v.anim_sounds[4][23] = "LastStep";
    v.respawn_scalar = 2.5f;
    // Two entries with the same delays but different flags, 1 and 2, because versions 22 to 26
    // treat the delays differently by the low bits of the flags.
    v.deaths = {{1, 1.0f, 3.0f, 40}, {2, 1.0f, 3.0f, 60}};
    write("Table.gam", TableBuilder().generic(v));
    ASSERT_EQ(read_generic(), 1);
    const object_info& oi = page_->objinfo_struct;
    const ai_info& ai = page_->ai;

    EXPECT_STREQ(oi.name, "Tubbs");
    EXPECT_EQ(oi.type, 2);
    EXPECT_STREQ(page_->med_image_name, "TubbsMed.oof");
    EXPECT_EQ(oi.score, version < 24 ? 300 : 7) << "old robot pages score three times their hit points";
    EXPECT_STREQ(oi.module_name, version >= 18 ? "robots.so" : "");
    EXPECT_STREQ(oi.script_name, version >= 19 ? "TubbsScript" : "");
    ASSERT_NE(oi.description, nullptr);
    EXPECT_STREQ(oi.description, "A heavy robot.");
    EXPECT_STREQ(oi.icon_name, "TubbsIcon");
    EXPECT_EQ(ai.tuning_a[12], 12.5f);
    EXPECT_EQ(ai.tuning_b[0], version >= 16 ? 9.5f : 6.0f) << "older pages derive it from tuning_a 7";
    // The same conversion sets this bit; a page from version 16 on does not get it.
    EXPECT_EQ(ai.ai_flags & 0x2000000u, version >= 16 ? 0u : 0x2000000u);
    EXPECT_EQ(ai.tuning_b[3], 0.75f);
    EXPECT_EQ(ai.tuning_c[8], 3.5f);
    if (version >= 17) {
      EXPECT_EQ(ai.terrain_values[2], 3.0f);
    } else {
      // Before version 17 the page's 1, 2, 3 do not count and these fixed values stand in.
      EXPECT_EQ(ai.terrain_values[0], 0.5f);
      EXPECT_EQ(ai.terrain_values[1], 10.0f);
      EXPECT_EQ(ai.terrain_values[2], 50.0f);
    }
    EXPECT_EQ(ai.notify_flags, 0x4u | GENERIC_NOTIFY_ALWAYS);
    EXPECT_EQ(ai.movement_class, 2);
    EXPECT_EQ(page_->anim[2][5].from, -3);
    EXPECT_EQ(page_->anim[2][5].to, 100);
    EXPECT_EQ(page_->anim[2][5].time, 0.5f);
    EXPECT_EQ(page_->anim[4][23].time, 2.0f);
    EXPECT_EQ(page_->static_wb[20].fire_wait[7], 0.125f);
    // Before version 15 the flags are one signed byte: 0x80 is -128, which widened to 16 bits is
    // 0xFF80.
    EXPECT_EQ(page_->static_wb[20].flags, version >= 15 ? 0x80 : 0xFF80);
    EXPECT_EQ(page_->static_wb[20].quad_mask, 0x0F);
    EXPECT_STREQ(page_->weapon_name[20][7], "LastGun");
    EXPECT_STREQ(page_->sound_name[1], "Clank");
    EXPECT_STREQ(page_->ai_sound_name[4], "Growl");
    EXPECT_STREQ(page_->fire_sound_name[20][7], "LastFire");
    EXPECT_STREQ(page_->anim_sound_name[4][23], "LastStep");
    EXPECT_EQ(oi.respawn_scalar, version >= 21 ? 2.5f : 1.0f);
    if (version >= 22) {
      EXPECT_EQ(oi.death_types[0].death_delay_max, 3.0f) << "flags with low bits 1 keep their delays";
      EXPECT_EQ(oi.death_types[1].death_flags, 2u);
      // Flags of 2 do not have low bits of 1, so before version 27 the stored delays 1 and 3 are
      // replaced by 0.
      EXPECT_EQ(oi.death_types[1].death_delay_min, version >= 27 ? 1.0f : 0.0f);
      EXPECT_EQ(oi.death_types[1].death_delay_max, version >= 27 ? 3.0f : 0.0f);
      EXPECT_EQ(oi.death_chances[1], 60);
    } else {
      EXPECT_EQ(oi.death_types[0].death_flags, 0u);
      EXPECT_EQ(oi.death_chances[0], 0);
    }
  }
}

// Runs single rules against stored values that are the same in each row: hit points 100, score 7,
// ammo 77, tuning_b 0 of 9.5. The expected number therefore tells where a value came from, for
// example score 300 from the hit points and 7 from the page.
TEST_F(GenericPages, OlderPagesGetTheirDefaults) {
  struct Case {
    int version;
    int8_t type;
    int32_t flags;
    const char* name;
    float tuning_a0, tuning_a7;
    int expect_score, expect_ammo;
    float expect_tuning_b0;
  };
  const Case cases[] = {
      {23, 2, OIF_DESTROYABLE, "Robot", 0, 0, 300, 0, 9.5f},       // robot with flag 4: 3 x hit points
      {24, 2, OIF_DESTROYABLE, "Robot", 0, 0, 7, 0, 9.5f},         // from 24 the stored score
      {23, 2, 0, "Robot", 0, 0, 7, 0, 9.5f},                       // not destroyable: stored score
      {23, 16, OIF_DESTROYABLE, "Tower", 0, 0, 7, 0, 9.5f},        // a building without AI keeps it
      {23, 16, OIF_DESTROYABLE | 1, "Tower", 0, 0, 300, 0, 9.5f},  // an AI building takes it
      {24, 7, 0, "vauss CLIP", 0, 0, 7, 1250, 9.5f},               // built-in ammo, any case
      {24, 7, 0, "4PackHoming", 0, 0, 7, 4, 9.5f},
      {24, 7, 0, "Shield", 0, 0, 7, 0, 9.5f},       // any other powerup: none
      {25, 7, 0, "Vauss clip", 0, 0, 7, 77, 9.5f},  // from 25 the stored amount
      {15, 2, 0, "Robot", 40, 25, 7, 0, 4.0f},      // 2.5 raised to the minimum 4
      {15, 2, 0, "Robot", 0, 90, 7, 0, 4.0f},       // no speed: 4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + " " + c.name);
    GenericPageValues v = kind(c.name, c.type);
    v.version = static_cast<int16_t>(c.version);
    v.flags = c.flags;
    v.hit_points = 100;
    v.score = 7;
    // 77 survives in the version 25 row. At 24 a known powerup name gives the amount, 1250 or 4 in
    // the rows above, and Shield gets 0.
    v.ammo_count = 77;
    v.tuning_a[0] = c.tuning_a0;
    v.tuning_a[7] = c.tuning_a7;
    v.tuning_b[0] = 9.5f;
    write("Table.gam", TableBuilder().generic(v));
    ASSERT_EQ(read_generic(), 1);
    EXPECT_EQ(page_->objinfo_struct.score, c.expect_score);
    EXPECT_EQ(page_->objinfo_struct.ammo_count, c.expect_ammo);
    EXPECT_EQ(page_->ai.tuning_b[0], c.expect_tuning_b0);
    // Set when an older page has a speed in tuning_a 0: the row with 40 gets it, the row with 0
    // does not, though both end at 4.
    EXPECT_EQ(page_->ai.ai_flags & 0x2000000u, c.version < 16 && c.tuning_a0 > 0 ? 0x2000000u : 0u);
  }
}

TEST_F(GenericPages, ClearedPageDefaults) {
  mng_ClearGenericPage(page_.get());
  EXPECT_EQ(page_->objinfo_struct.med_lod_distance, 75.0f);
  EXPECT_EQ(page_->objinfo_struct.lo_lod_distance, 120.0f);
  EXPECT_EQ(page_->objinfo_struct.respawn_scalar, 1.0f);
  EXPECT_EQ(page_->objinfo_struct.physics.impact_dot_limit, 1.0f);
  const float b[5] = {0, 0.5f, 0.5f, 0, 0.5f};
  // Expected tuning values of a page that no file has filled; equality is exact, so the defaults
  // must be these very float constants.
  const float c[9] = {0, 0.7f, 0.7f, 1.0f, 0, 0.15f, 0.8f, 1.0f, 0.5f};
  for (int i = 0; i < 5; i++) EXPECT_EQ(page_->ai.tuning_b[i], b[i]) << i;
  for (int i = 0; i < 9; i++) EXPECT_EQ(page_->ai.tuning_c[i], c[i]) << i;
  EXPECT_EQ(page_->objinfo_struct.description, nullptr);
}

// Overfills three parts of a page: the spew flags stored twice, a description of 1500 characters
// and six deaths where a record has room for four.
TEST_F(GenericPages, SpewFlagsDescriptionsAndDeathCounts) {
  GenericPageValues v = kind("Crate", 11);
  v.death_spew_flags = {1, 2};
  v.has_description = true;
  v.description = std::string(1500, 'd');
  v.deaths = {{1, 1, 2, 10}, {1, 2, 3, 20}, {1, 3, 4, 30}, {1, 4, 5, 40}, {1, 5, 6, 50}, {1, 6, 7, 60}};
  GenericPageValues after = kind("After", 11);
  write("Table.gam", TableBuilder().generic(v).generic(after));
  ASSERT_EQ(read_generic(), 1);
  EXPECT_EQ(page_->objinfo_struct.death_spew_flags, 2) << "the second byte wins";
  ASSERT_NE(page_->objinfo_struct.description, nullptr);
  EXPECT_EQ(strlen(page_->objinfo_struct.description), static_cast<size_t>(GENERIC_DESCRIPTION_LEN));
  EXPECT_EQ(page_->objinfo_struct.death_chances[3], 40);
  EXPECT_EQ(page_->objinfo_struct.death_types[3].death_delay_max, 5.0f);

  // Entries past the fourth are read and dropped: the next page still loads.
  ASSERT_EQ(mng_LoadNetPages(0), 1);
  int crate = FindObjectInfoByName("Crate");
  ASSERT_GE(crate, 0);
  EXPECT_GE(FindObjectInfoByName("After"), 0);
  EXPECT_EQ(Object_info[crate].death_chances[3], 40);
  EXPECT_EQ(strlen(Object_info[crate].description), static_cast<size_t>(GENERIC_DESCRIPTION_LEN));
}

// Reads the builder's page into page_ and writes it back; equal bytes show that reader and writer
// agree on the layout and that nothing set here is lost between them.
TEST_F(GenericPages, TheWriterAgreesWithTheBuilderByteForByte) {
  GenericPageValues v = kind("Vauss clip", 7);
  v.med_model = "ClipMed.oof";
  v.impact_size = 1.5f;
  v.score = 12;
  v.ammo_count = 1250;
  v.module_name = "powerups.so";
  v.script_name = "Clip";
  v.has_description = true;
  v.description = "Ammunition for the Vauss.";
  v.icon_name = "ClipIcon";
  v.physics.mass = 3;
  v.light.distance = 8;
  v.light.lighting_type = 2;
  v.hit_points = 20;
  v.flags = OIF_USES_PHYSICS;
  v.ai_flags = 0x10;
  v.field_of_view = 0.7f;
  v.tuning_a = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  v.tuning_b = {4, 0.5f, 0.5f, 0.1f, 0.5f};
  v.tuning_c = {0.2f, 0.7f, 0.7f, 1, 0.3f, 0.15f, 0.8f, 1, 0.5f};
  v.terrain_values = {0.5f, 10, 50};
  v.notify_flags = 0x1;
  // Both bytes are equal because the reader keeps only the second; two different ones could not
  // come back the same.
  v.death_spew_flags = {1, 1};
  v.death_spew_chance = {0.5f, 0.25f};
  v.death_spew_count = {2, 3};
  v.death_spew_name = {"Spark", "Smoke"};
  v.anim[0][0] = {1, 5, 1.5f};
  v.batteries[3].masks = {1, 2, 0, 0, 0, 0, 0, 0};
  v.batteries[3].num_masks = 2;
  v.weapon_names[3][1] = "Vauss";
  v.sounds = {"Hum", ""};
  v.fire_sounds[3][0] = "Bang";
  v.anim_sounds[0][0] = "Step";
  v.respawn_scalar = 0.5f;
  // The record has four places and the writer's bytes hold four entries, blanks included, so the
  // builder is given four.
  v.deaths = {{1, 1, 2, 50}, {0xFFFFFFFFu, 0, 0, 50}, {}, {}};
  write("Table.gam", TableBuilder().generic(v));
  ASSERT_EQ(read_generic(), 1);
  std::vector<uint8_t> expected = TableBuilder().generic(v).bytes();
  EXPECT_EQ(written(page_.get(), mng_WriteNewGenericPage), expected);
  // The reader set the extra flag, yet the written bytes match the builder's 0x1: the writer
  // leaves it out of the file without taking it off the page.
  EXPECT_EQ(page_->ai.notify_flags, 0x1u | GENERIC_NOTIFY_ALWAYS) << "the writer does not change the page";
}

// Cuts a good page at many lengths, then tries pages whose bytes are complete but whose values are
// out of range. A refused page must leave no description behind, must not enter Object_info and
// must not make the load fail.
TEST_F(GenericPages, HostilePagesAreRefusedWithoutReadingPastThem) {
  GenericPageValues v = kind("Cut", 2);
  v.has_description = true;
  v.description = "text";
  v.deaths = {{1, 1, 2, 3}};
  std::vector<uint8_t> body = ks_test::generic_body(v);
  // Every length short of the whole body: the reader refuses it and keeps nothing (the sanitizers
  // see any read past the page or a leaked description).
  for (size_t cut = 0; cut < body.size(); cut += (cut < 300 ? 1 : 97)) {
    // The lengths go one by one up to 300 and then in steps of 97: 300, 397, 494 and on. The part
    // is the start of the body, and its page head states that shorter length.
    std::vector<uint8_t> part(body.begin(), body.begin() + static_cast<long>(cut));
    write("Table.gam", TableBuilder().page(10, part));
    ASSERT_EQ(read_generic(), 0) << cut;
    // A cut behind the description fails after the text was read, so the reader has to release it
    // before giving up.
    EXPECT_EQ(page_->objinfo_struct.description, nullptr) << cut;
  }
  struct Case {
    const char* what;
    GenericPageValues values;
  };
  std::vector<Case> cases;
  GenericPageValues bad_type = kind("BadType", -5);
  cases.push_back({"negative type", bad_type});
  bad_type.type = 40;
  cases.push_back({"type past the object types", bad_type});
  GenericPageValues future = kind("Future", 2);
  future.version = 28;
  cases.push_back({"unknown version", future});
  GenericPageValues many = kind("Many", 2);
  // Claims 32767 entries while one follows, so the reader runs out of page and must refuse.
  many.death_count = 32767;
  many.deaths = {{1, 1, 1, 1}};
  cases.push_back({"death count past the page", many});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("Table.gam", TableBuilder().generic(c.values));
    EXPECT_EQ(read_generic(), 0);
    LogCapture log;
    ASSERT_EQ(mng_LoadNetPages(0), 1) << "a refused page is skipped by its length";
    EXPECT_EQ(FindObjectInfoByName(c.values.name.c_str()), -1);
    EXPECT_TRUE(has(log.records(), "ERROR Could not load genericpage named " + c.values.name + "!"));
  }
  // A negative death count reads no entries.
  GenericPageValues negative = kind("Negative", 2);
  // The count is signed, and a value below zero acts as 0 instead of being refused.
  negative.death_count = -3;
  write("Table.gam", TableBuilder().generic(negative));
  EXPECT_EQ(read_generic(), 1);
}

// Animation, weapon and AI records are made depending on the kind. Control by AI brings the three
// together; the robot and the building get animation even though their pages set none, the door
// gets none although its page has some. Without AI, a weapon record depends on a battery with a
// mask in use.
TEST_F(GenericPages, SubRecordsFollowTheKind) {
  struct Case {
    const char* name;
    int8_t type;
    int32_t flags;
    bool anim_row4, mask_in_count, mask_past_count;
    // How many of the masks count. Mask 5 is outside a count of 2 and is ignored; a count of 200
    // is bounded to 8, which takes mask 5 in, hence the weapon record.
    uint8_t num_masks;
    bool expect_anim, expect_weapons, expect_ai;
  };
  const Case cases[] = {
      {"PlainClutter", 11, 0, false, false, false, 1, false, false, false},
      {"AIClutter", 11, OIF_CONTROL_AI, false, false, false, 1, true, true, true},
      {"MovingPowerup", 7, 0, true, false, false, 1, true, false, false},
      {"Robot", 2, 0, false, false, false, 1, true, false, false},
      {"Building", 16, 0, false, true, false, 1, true, true, false},
      {"MaskPastCount", 11, 0, false, false, true, 2, false, false, false},
      {"HugeMaskCount", 11, 0, false, false, true, 200, false, true, false},  // bounded to 8 masks
      {"Door", 5, 0, true, false, false, 1, false, false, false},             // other types: none
  };
  TableBuilder table;
  for (const Case& c : cases) {
    GenericPageValues v = kind(c.name, c.type);
    v.flags = c.flags;
    if (c.anim_row4) v.anim[4][10].to = 3;
    v.batteries[7].num_masks = c.num_masks;
    if (c.mask_in_count) v.batteries[7].masks[0] = 1;
    if (c.mask_past_count) v.batteries[7].masks[5] = 1;
    table.generic(v);
  }
  write("Table.gam", table);
  ASSERT_EQ(mng_LoadNetPages(0), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int n = FindObjectInfoByName(c.name);
    // Kinds with ordinary names stay out of the entries below this, which are kept for the fixed
    // kinds.
    ASSERT_GE(n, NUM_STATIC_OBJECT_IDS);
    EXPECT_EQ(Object_info[n].anim != nullptr, c.expect_anim);
    EXPECT_EQ(Object_info[n].static_wb != nullptr, c.expect_weapons);
    EXPECT_EQ(Object_info[n].ai != nullptr, c.expect_ai);
    EXPECT_EQ(Object_info[n].allowed, 1);
  }
}

// Loads one robot that names good, empty, placeholder and missing things, and checks which handle
// each leaves. A missing model file still gets a slot, but a missing sound, weapon or kind leaves
// 0.
TEST_F(GenericPages, TheRecordFillLoadsWhatThePageNames) {
  GenericPageValues robot = kind("Hunter", 2);
  robot.flags = OIF_CONTROL_AI;
  // This name stands for no model and gives -1, unlike the missing file in the next line, which
  // gets a slot.
  robot.med_model = "INVALID NAME";
  robot.lo_model = "HunterLow.oof";  // its file is missing: registered all the same
  robot.sounds = {"Hum", "Lost"};
  robot.ai_sounds = {"Growl", "", "INVALID NAME", "Gone", ""};
  robot.weapon_names[0] = {"Laser", "INVALID NAME", "", "", "", "", "", ""};
  robot.fire_sounds[0] = {"Bang", "Missing", "", "", "", "", "", ""};
  robot.anim_sounds[1][2] = "Step";
  robot.anim_sounds[1][3] = "NoStep";
  robot.death_spew_name = {"Shard", "Nowhere"};
  robot.death_spew_count = {3, 4};
  robot.death_spew_chance = {0.5f, 0.75f};
  robot.has_description = true;
  robot.description = "Hunts.";
  // The kind names a weapon, sounds and a kind that come later in the table.
  write("Table.gam", TableBuilder()
                         .generic(robot)
                         .weapon(laser_weapon())
                         .sound(sound("Hum"))
                         .sound(sound("Growl"))
                         .sound(sound("Bang"))
                         .sound(sound("Step"))
                         .generic(kind("Shard", 11)));
  LogCapture log;
  ASSERT_EQ(mng_LoadNetPages(0), 1);
  int n = FindObjectInfoByName("Hunter");
  ASSERT_GE(n, 0);
  const object_info& oi = Object_info[n];
  ASSERT_TRUE(oi.ai && oi.static_wb && oi.anim);
  EXPECT_GE(oi.model_handle, 0);
  EXPECT_EQ(oi.med_model_handle, -1);
  ASSERT_GE(oi.lo_model_handle, 0);
  EXPECT_STREQ(Poly_models[oi.lo_model_handle].name, "HunterLow.oof");
  EXPECT_EQ(oi.sounds[0], FindSoundName("Hum"));
  // 0 is what a failed lookup leaves, so a real sound has to be above it for the comparison to
  // mean anything.
  EXPECT_GT(oi.sounds[0], 0);
  EXPECT_EQ(oi.sounds[1], 0);
  EXPECT_EQ(oi.ai->ai_sounds[0], FindSoundName("Growl"));
  EXPECT_EQ(oi.ai->ai_sounds[2], 0);
  EXPECT_EQ(oi.ai->ai_sounds[3], 0);
  EXPECT_EQ(oi.static_wb[0].gun_weapon[0], FindWeaponName("Laser"));
  // For weapons the placeholder counts as a name that cannot be loaded: it leaves 0 and logs an
  // error.
  EXPECT_EQ(oi.static_wb[0].gun_weapon[1], 0);
  EXPECT_EQ(oi.static_wb[0].mask_fire_sound[0], FindSoundName("Bang"));
  EXPECT_EQ(oi.static_wb[0].mask_fire_sound[1], 0);
  EXPECT_EQ(oi.anim[1][2].sound, FindSoundName("Step"));
  EXPECT_EQ(oi.anim[1][3].sound, 0);
  EXPECT_EQ(oi.death_spew_object[0], FindObjectInfoByName("Shard"));
  EXPECT_EQ(oi.death_spew_count[0], 3);
  EXPECT_EQ(oi.death_spew_chance[0], 0.5f);
  EXPECT_EQ(oi.death_spew_object[1], 0) << "a kind that cannot be loaded leaves entry 0";
  // The page asks for 4 with a chance of 0.75; both are zeroed along with the failed name.
  EXPECT_EQ(oi.death_spew_count[1], 0);
  EXPECT_EQ(oi.death_spew_chance[1], 0.0f);
  EXPECT_STREQ(oi.description, "Hunts.");
  std::vector<std::string> records = log.records();
  EXPECT_TRUE(has(records, "WARN Couldn't load sound file 'Lost' in AssignPowPage Hunter..."));
  EXPECT_TRUE(has(records, "ERROR Couldn't load ai sound file 'Gone' in AssignPowPage Hunter..."));
  EXPECT_TRUE(has(records, "ERROR Couldn't load weapon file 'INVALID NAME' in AssignPowPage Hunter..."));
  EXPECT_TRUE(has(records, "ERROR Couldn't load fire sound file 'Missing' in AssignPowPage Hunter..."));
  EXPECT_TRUE(has(records, "ERROR Couldn't load anim sound file 'NoStep' in AssignPowPage Hunter..."));

  // The reverse step names everything back; a kind without batteries names "Laser" for each gun.
  mng_AssignObjInfoToGenericPage(n);
  EXPECT_STREQ(mng_generic_page.image_name, "Hunter.oof");
  // A handle of -1 goes back as an empty name, not as the INVALID NAME the page had.
  EXPECT_STREQ(mng_generic_page.med_image_name, "");
  EXPECT_STREQ(mng_generic_page.sound_name[0], "Hum");
  EXPECT_STREQ(mng_generic_page.weapon_name[0][0], "Laser");
  EXPECT_STREQ(mng_generic_page.fire_sound_name[0][0], "Bang");
  EXPECT_STREQ(mng_generic_page.anim_sound_name[1][2], "Step");
  EXPECT_STREQ(mng_generic_page.death_spew_name[0], "Shard");
  EXPECT_STREQ(mng_generic_page.objinfo_struct.description, "Hunts.");
  // With a shared pointer, freeing the page would take the record's text with it.
  EXPECT_NE(mng_generic_page.objinfo_struct.description, oi.description) << "the page has its own copy";
  mng_AssignObjInfoToGenericPage(FindObjectInfoByName("Shard"));
  EXPECT_STREQ(mng_generic_page.weapon_name[20][7], "Laser");
  EXPECT_STREQ(mng_generic_page.sound_name[0], "");
  mng_AssignObjInfoToGenericPage(-1);  // frees the copied description
}

// The same kind comes from three tables in turn. A second page in the main table is ignored, the
// extra table replaces the main one, and the local table replaces again, with the entry index
// kept.
TEST_F(GenericPages, ExtraAndLocalTablesReplaceKindsInTheirEntries) {
  GenericPageValues plain = kind("Barrel", 11);
  plain.has_description = true;
  plain.description = "Old text.";
  plain.med_model = "BarrelMed.oof";
  GenericPageValues main_twin = plain;
  main_twin.description = "Ignored: the first page of a name wins.";
  write("Table.gam", TableBuilder().generic(plain).generic(main_twin));
  GenericPageValues extra = plain;
  extra.description = "Extra text.";
  extra.model = "BarrelNew.oof";
  // Takes the medium model away: the replaced kind must end at -1 and not keep BarrelMed.oof.
  extra.med_model = "";
  write("extra.gam", TableBuilder().generic(extra));
  ASSERT_EQ(mng_LoadNetPages(0), 1);
  int n = FindObjectInfoByName("Barrel");
  ASSERT_GE(n, 0);
  EXPECT_STREQ(Object_info[n].description, "Extra text.");
  EXPECT_STREQ(Poly_models[Object_info[n].model_handle].name, "BarrelNew.oof");
  EXPECT_EQ(Object_info[n].med_model_handle, -1);
  EXPECT_EQ(Object_info[n].anim, nullptr);
  // One clutter kind, though three pages were read: replacing does not count again.
  EXPECT_EQ(Num_object_info_of_type[OBJ_CLUTTER], 1);

  // A local page makes the clutter an AI kind: it gets the sub-records the AI code reads.
  GenericPageValues local = plain;
  local.flags = OIF_CONTROL_AI;
  // Changes the type too, from clutter (11) to robot (2), so the counts per type have to move with
  // it.
  local.type = 2;
  local.ai_sounds[0] = "Growl";
  local.anim[0][0].to = 4;
  write("Table.loc", TableBuilder().generic(local).sound(sound("Growl")));
  ASSERT_EQ(mng_LoadLocalPages(), 1);
  EXPECT_EQ(FindObjectInfoByName("Barrel"), n) << "the entry keeps its index";
  ASSERT_TRUE(Object_info[n].ai && Object_info[n].static_wb && Object_info[n].anim);
  EXPECT_EQ(Object_info[n].anim[0][0].to, 4);
  EXPECT_EQ(Object_info[n].ai->ai_sounds[0], FindSoundName("Growl"));
  EXPECT_EQ(Num_object_info_of_type[OBJ_CLUTTER], 0);
  EXPECT_EQ(Num_object_info_of_type[OBJ_ROBOT], 1);
  EXPECT_GE(mng_FindTrackLock("Barrel", PAGETYPE_GENERIC), 0);
}

// The add-on changes Crate, adds NewKind and tries Sneaky, whose model name has a path. Freeing it
// reads Crate again from Table.gam, so 50 hit points go back to 5, and takes NewKind out.
TEST_F(GenericPages, AddonKindsAreUndoneAndReplacedOnesRestored) {
  GenericPageValues crate = kind("Crate", 11);
  crate.hit_points = 5;
  write("Table.gam", TableBuilder().generic(crate));
  ASSERT_EQ(mng_LoadNetPages(0), 1);
  int n = FindObjectInfoByName("Crate");
  ASSERT_GE(n, 0);
  GenericPageValues changed = crate;
  changed.hit_points = 50;
  GenericPageValues hostile = kind("Sneaky", 11);
  hostile.model = "../outside.oof";
  write("mission.gam", TableBuilder().generic(changed).generic(kind("NewKind", 7)).generic(hostile));
  ASSERT_TRUE(mng_AddAddonTable("mission.gam"));
  mng_LoadAddonPages();
  EXPECT_EQ(Object_info[n].hit_points, 50);
  EXPECT_GE(FindObjectInfoByName("NewKind"), 0);
  EXPECT_EQ(FindObjectInfoByName("Sneaky"), -1) << "add-on pages may only name plain file names";
  mng_FreeAddonTables();
  EXPECT_EQ(FindObjectInfoByName("NewKind"), -1);
  EXPECT_EQ(FindObjectInfoByName("Crate"), n);
  EXPECT_EQ(Object_info[n].hit_points, 5) << "restored from the main table";
}

// A kind that names no model loads without one; replaced by an add-on table and undone, it comes
// back the same way instead of ending the program.
TEST_F(GenericPages, AReplacedKindWithoutItsModelIsRestoredAsItLoaded) {
  GenericPageValues crate = kind("Crate", 11);
  crate.model = "";
  crate.hit_points = 5;
  write("Table.gam", TableBuilder().generic(crate));
  ASSERT_EQ(mng_LoadNetPages(0), 1);
  const int n = FindObjectInfoByName("Crate");
  ASSERT_GE(n, 0);
  GenericPageValues changed = crate;
  changed.hit_points = 50;
  write("mission.gam", TableBuilder().generic(changed));
  ASSERT_TRUE(mng_AddAddonTable("mission.gam"));
  mng_LoadAddonPages();
  EXPECT_EQ(Object_info[n].hit_points, 50);
  mng_FreeAddonTables();
  EXPECT_EQ(FindObjectInfoByName("Crate"), n);
  EXPECT_EQ(Object_info[n].hit_points, 5);
  // Restoring meets the same case as the first load: no model is named, so the handle is -1 again
  // and that is no error.
  EXPECT_EQ(Object_info[n].model_handle, -1);
}

// Early stands first in the table, ahead of the fixed kinds. After the load the first entries must
// follow Static_object_names, whatever order the table had, and Early must sit behind them.
TEST_F(GenericPages, LoadAllPagesMovesTheFixedKindsToTheirSlots) {
  TableBuilder table;
  table.generic(kind("Early", 11));
  for (const char* name : {"GuideBotRed", "ChaffChunk", "GuideBot"}) table.generic(kind(name, 2));
  write("Table.gam", table);
  ASSERT_EQ(mng_LoadAllPages(0), 1);
  for (int i = 0; i < NUM_STATIC_OBJECT_IDS; i++) EXPECT_STREQ(Object_info[i].name, Static_object_names[i]);
  EXPECT_GE(FindObjectInfoByName("Early"), NUM_STATIC_OBJECT_IDS);
}
