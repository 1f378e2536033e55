// The older tagged page layouts of every kind: pages laid out by the test builder are read, written
// back by the kind's tagged writer and compared byte for byte; the readers' finishing rules and
// damaged pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/cfile.h"
#include "files/texture.h"
#include "tables/genericpage.h"
#include "tables/megapage.h"
#include "tables/shippage.h"
#include "tables/soundpage.h"
#include "tables/tests/pages_fixture.h"
#include "tables/texpage.h"
#include "tables/weaponpage.h"
#include "tests/support/bytes.h"
#include "tests/support/table_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Fixture that takes a page from bytes to struct and back. The bytes go to a file on disk, the
// type byte is taken off, the kind's reader fills the page, and for a round trip the kind's writer
// turns that page into bytes again. In the tests a reader returns 1 for a page it accepts and 0
// for one it refuses; -1 comes from this fixture, so it can't be mistaken for a refusal.
class TaggedPagesTest : public PagesTest {
 protected:
  // Reads a tagged page (type byte first) with `reader`; the reader's result, -1 for a wrong type.
  template <typename Page, typename Reader>
  int read_tagged(const Bytes& bytes, Page* page, Reader reader) {
    dir_.write("tagged.gam", bytes);
    CFILE* file = cf_Open(dir_.file("tagged.gam").c_str(), "rb");
    // gtest's ASSERT macros need a function that returns void, so the check is an EXPECT and the
    // line after it does the leaving.
    EXPECT_NE(file, nullptr);
    if (!file) return -1;
    // Taking the type byte here leaves the file at the first record, where the readers begin.
    // `bytes` must hold at least one byte, and on a mismatch `page` is left untouched.
    int result = cf_ReadUInt8(file) == bytes[0] ? reader(file, page) : -1;
    cf_Close(file);
    return result;
  }
  // Reads the page and writes it back; the written bytes.
  template <typename Page, typename Reader, typename Writer>
  Bytes round_trip(const Bytes& bytes, Page* page, Reader reader, Writer writer) {
    // A failed read is reported but doesn't stop the write, so the caller's byte comparison may
    // then fail as well.
    EXPECT_EQ(read_tagged(bytes, page, reader), 1);
    return written(page, writer);
  }
};

// A full page goes through the round trip first, then a short hand-built page is read into the
// same struct, which shows that values of the earlier page don't survive a read.
TEST_F(TaggedPagesTest, SoundPagesRoundTrip) {
  ks_test::SoundPageValues v;
  v.name = "Rumble";
  v.file = "rumble.wav";
  v.flags = 0x31;
  v.loop_start = 7;
  v.loop_end = 900;
  v.outer_cone_volume = 0.25f;
  v.inner_cone_angle = 30;
  v.outer_cone_angle = 90;
  v.max_distance = 300;
  v.min_distance = 5;
  v.import_volume = 0.5f;
  sound_page page;
  Bytes bytes = ks_test::tagged_sound_page(v);
  EXPECT_EQ(round_trip(bytes, &page, mng_ReadSoundPage, mng_WriteSoundPage), bytes);
  const sound_info& s = page.sound_struct;
  EXPECT_STREQ(s.name, "Rumble");
  EXPECT_STREQ(page.raw_name, "rumble.wav");
  EXPECT_EQ(s.used, 1);
  EXPECT_EQ(s.flags, 0x31);
  EXPECT_EQ(s.loop_end, 900);
  EXPECT_EQ(s.outer_cone_angle, 90);
  EXPECT_FLOAT_EQ(s.min_distance, 5);
  EXPECT_FLOAT_EQ(s.import_volume, 0.5f);

  // Without the import volume it is 1.0; an unknown record is skipped by its length.
  ks_test::Bytes b;
  // After the type byte 7 each record is a tag, a length byte and that many bytes: tag 1 holds the
  // name in 35 bytes, tag 40 is the unknown record with 3 bytes, tag 5 holds the flags in 4, and
  // tag 2 with length 0 ends the page. If the 3 bytes of tag 40 were not skipped, the flags would
  // be read from the wrong place.
  b.u8(7).u8(1).u8(35).fixed("Short", 35).u8(40).u8(3).u8(1).u8(2).u8(3).u8(5).u8(4).i32(4).u8(2).u8(0);
  ASSERT_EQ(read_tagged(b.data(), &page, mng_ReadSoundPage), 1);
  EXPECT_STREQ(page.sound_struct.name, "Short");
  EXPECT_EQ(page.sound_struct.flags, 4);
  // The page still held 0.5 from the round trip, so the 1.0 has to be set by this read.
  EXPECT_FLOAT_EQ(page.sound_struct.import_volume, 1.0f);

  // A page that ends before its end tag is refused.
  bytes.resize(bytes.size() - 2);
  // The two bytes cut off are the end tag and its zero length. The value records are all still
  // there, so the missing end alone makes the result 0.
  EXPECT_EQ(read_tagged(bytes, &page, mng_ReadSoundPage), 0);
}

TEST_F(TaggedPagesTest, MegacellPagesRoundTripAndIgnoreCellsPastTheGrid) {
  ks_test::MegacellPageValues v;
  v.name = "Field";
  // The empty name in the middle checks that a gap keeps its place: "Sand" must come back at index
  // 2, not move up to 1.
  v.textures = {"Rock", "", "Sand"};
  v.width = 3;
  v.height = 2;
  megacell_page page;
  Bytes bytes = ks_test::tagged_megacell_page(v);
  EXPECT_EQ(round_trip(bytes, &page, mng_ReadMegacellPage, mng_WriteMegacellPage), bytes);
  EXPECT_STREQ(page.megacell_struct.name, "Field");
  EXPECT_STREQ(page.texture_names[2], "Sand");
  EXPECT_EQ(page.megacell_struct.width, 3);
  EXPECT_EQ(page.megacell_struct.height, 2);
  EXPECT_EQ(page.megacell_struct.used, 1);

  ks_test::Bytes b;
  // A string's length counts its closing zero, so "F" takes 2 bytes. In the cell records below the
  // length also counts the index byte: 1 + 3 + 1 = 5 for "Bad".
  b.u8(8).u8(1).u8(2).str("F").u8(0);
  b.u8(3).u8(5).u8(64).str("Bad").u8(0);
  // Index 255 is the largest a byte can hold and would be -1 if taken as signed, so the bound has
  // to hold for both readings.
  b.u8(3).u8(6).u8(255).str("Also").u8(0);
  b.u8(3).u8(6).u8(63).str("Last").u8(0);
  b.u8(2).u8(0);
  ASSERT_EQ(read_tagged(b.data(), &page, mng_ReadMegacellPage), 1);
  EXPECT_STREQ(page.texture_names[63], "Last");
  // This covers the dropped cells and also "Rock" and "Sand" of the first page, which the second
  // read must clear.
  for (int i = 0; i < 63; i++) EXPECT_STREQ(page.texture_names[i], "") << i;
}

TEST_F(TaggedPagesTest, TexturePagesRoundTripWithTheirProceduralRecords) {
  ks_test::TexturePageValues v;
  v.name = "Lava";
  v.image = "lava.bgf";
  v.alternate = "Crust";
  v.red = 1;
  v.blue = 0.5f;
  v.alpha = 0.5f;
  v.cycle_time = 2;
  v.slide_u = 3;
  v.float_value = 0.75f;
  v.flare_kind = 2;
  v.integer_value = -5;
  // The flags have to agree with the other values, or the end tag would change them and the
  // written bytes would differ: 0x400000 goes with the alpha of 0.5, and 0x1000000 stays because
  // the page has elements.
  v.flags = 0x1000000 | 0x400000 | 0x40;
  v.palette = {0x1234, 0xABCD};
  v.heat = 150;
  v.eval_interval = 0.1f;
  v.elements = {{1, 2, 3, 4, 5, 6, 7, 8}, {9, 9, 9, 9, 9, 9, 9, 9}};
  texture_page page;
  Bytes bytes = ks_test::tagged_texture_page(v);
  EXPECT_EQ(round_trip(bytes, &page, mng_ReadTexturePage, mng_WriteTexturePage), bytes);
  EXPECT_STREQ(page.tex.name, "Lava");
  EXPECT_STREQ(page.alternate_name, "Crust");
  EXPECT_EQ(page.element_count, 2);
  // Element 0 is written as 1 to 8, so an 8 here means that y2 is the last of its eight bytes.
  EXPECT_EQ(page.element_y2[0], 8);
  EXPECT_EQ(page.palette[1], 0xABCD);
  EXPECT_EQ(page.heat, 150);
  EXPECT_FLOAT_EQ(page.tex.shine, 0.75f);
  EXPECT_EQ(page.tex.misc_value, -5);
  EXPECT_EQ(page.tex.corona_kind, 2);
  EXPECT_EQ(page.tex.in_use, 1);

  // The end tag derives the blended flag from the opacity, drops a procedural flag without
  // elements and empties an "INVALID" alternate.
  struct Row {
    float alpha;
    uint32_t flags;
    const char* alternate;
    uint32_t expected_flags;
    const char* expected_alternate;
  };
  // Row 1 is opaque and loses the 0x400000 it came with. Row 2 gains that flag from its alpha of
  // 0.5, and its alternate shows that the match ignores case and looks at the start of the name.
  // Row 3 shows that 0.9999 still counts as opaque; its 0x1000000 goes because the page has no
  // elements, while a normal alternate stays.
  const Row rows[] = {
      {1.0f, 0x400000, "INVALID IMAGE", 0, ""},
      {0.5f, 0, "invalidated", 0x400000, ""},
      {0.9999f, 0x1000000, "Crust", 0, "Crust"},
  };
  for (const Row& row : rows) {
    ks_test::TexturePageValues t;
    t.name = "T";
    t.alpha = row.alpha;
    t.flags = row.flags;
    t.alternate = row.alternate;
    ASSERT_EQ(read_tagged(ks_test::tagged_texture_page(t), &page, mng_ReadTexturePage), 1);
    EXPECT_EQ(page.tex.flags, row.expected_flags) << row.alternate;
    EXPECT_STREQ(page.alternate_name, row.expected_alternate);
  }

  // The old raw name records are read; the page ends at tag 3.
  ks_test::Bytes b;
  // The raw names fill 35 bytes whatever their text, so their length byte is 35 for "Raw" and for
  // "raw.bgf" alike.
  b.u8(1).u8(1).u8(35).fixed("Raw", 35).u8(4).u8(35).fixed("raw.bgf", 35).u8(9).u8(4).i32(1).u8(3).u8(0);
  ASSERT_EQ(read_tagged(b.data(), &page, mng_ReadTexturePage), 1);
  EXPECT_STREQ(page.tex.name, "Raw");
  EXPECT_STREQ(page.image_name, "raw.bgf");
}

TEST_F(TaggedPagesTest, ShipPagesRoundTripAndOldVersionsKeepTheirMeaning) {
  ks_test::ShipPageValues v;
  v.name = "Wasp";
  v.cockpit = "wasp.inf";
  v.aux = "aux";
  v.model = "wasp.oof";
  v.dying_model = "INVALID IMAGE NAME";
  v.medium_model = "wasp_med.oof";
  v.physics.mass = 3;
  v.physics.roll_ratio = 0.5f;
  v.physics.flags = 0x40;
  v.size = 5;
  v.damage_scale = 0.5f;
  v.ship_flags = 1;
  // Prepared for the version-4 read further down: at version 6 this 0x02 has no effect on the
  // battery's own flags, which are set separately to 0x21.
  v.battery_flags[2] = 0x02;
  v.batteries[2].gun_weapon = {1, 2, 3, 4, 5, 6, 7, 8};
  v.batteries[2].masks = {3, 0, 0, 0, 0, 0, 0, 1};
  v.batteries[2].fire_wait[7] = 0.25f;
  v.batteries[2].num_masks = 2;
  v.batteries[2].flags = 0x21;
  v.batteries[2].quad_mask = 6;
  v.batteries[2].energy_usage = 2;
  // Battery 20 and gun 7 are the last valid indexes; the hand-built page below uses 21 and 8 to
  // step just past them.
  v.batteries[20].max_fire_distance = 77;
  v.gun_weapons[2][7] = "Laser";
  v.fire_sounds[20][0] = "Zap";
  v.firing_sounds[3] = "Hum";
  v.spew_powerups[20] = "Shield";
  v.max_ammo[20] = 99;
  Bytes bytes = ks_test::tagged_ship_page(v);
  // The ship writer takes no page argument, so the lambda drops the one it is given. The page read
  // must therefore be the global `mng_ship_page`.
  EXPECT_EQ(
      round_trip(bytes, &mng_ship_page, mng_ReadShipPage, [](CFILE* f, const ship_page*) { mng_WriteShipPage(f); }),
      bytes);
  // A reference into the global page, so the checks after each later read see the new values
  // through it.
  const ship& s = mng_ship_page.ship_struct;
  EXPECT_STREQ(s.name, "Wasp");
  EXPECT_STREQ(s.cockpit_name, "wasp.inf");
  EXPECT_STREQ(mng_ship_page.medium_model_name, "wasp_med.oof");
  EXPECT_FLOAT_EQ(s.phys_info.roll_ratio, 0.5f);
  EXPECT_EQ(s.phys_info.bounce_count, -1);
  EXPECT_FLOAT_EQ(s.phys_info.restitution, 1.0f);
  EXPECT_EQ(s.static_wb[2].gun_weapon[7], 8);
  EXPECT_EQ(s.static_wb[2].flags, 0x21) << "version 6 leaves the flags alone";
  EXPECT_EQ(s.static_wb[2].quad_mask, 6);
  EXPECT_FLOAT_EQ(s.static_wb[20].max_fire_distance, 77);
  EXPECT_STREQ(mng_ship_page.gun_weapon_name[2][7], "Laser");
  EXPECT_STREQ(mng_ship_page.spew_powerup_name[20], "Shield");
  EXPECT_EQ(s.max_ammo[20], 99);
  EXPECT_EQ(s.used, 1);

  // Below version 5 a battery flagged 0x02 fires on and off.
  bytes[3] = 4;
  // Byte 3 is the version's value, after the type byte, the version tag and its length. Changing
  // it in place keeps every other byte of the page the same.
  ASSERT_EQ(read_tagged(bytes, &mng_ship_page, mng_ReadShipPage), 1);
  // Battery 2 goes from 0x21 to 0x61, while battery 3, without the 0x02, gains nothing.
  EXPECT_EQ(s.static_wb[2].flags, 0x21 | 0x40);
  EXPECT_EQ(s.static_wb[3].flags, 0);

  // Without a version record gun numbers are 4 bytes; records naming batteries or guns outside
  // the tables are read and dropped.
  ks_test::Bytes b;
  // The length is 73 for the record with 2-byte gun numbers plus 18 for nine numbers that are 2
  // bytes wider. Counted out: 1 for the battery index, 36 for the numbers and 54 for the rest make
  // 91.
  b.u8(6).u8(17).u8(73 + 18).u8(1);
  for (int i = 0; i < 9; i++) b.i32(i + 10);
  b.u8(1).zeros(8).zeros(32).u8(0).f32(0).f32(5).f32(0);
  b.u8(18).u8(6).u8(21).u8(0).str("Bad").u8(0);
  b.u8(18).u8(6).u8(0).u8(8).str("Bad").u8(0);
  b.u8(33).u8(5).u8(200).i32(1);
  b.u8(2).u8(0);
  ASSERT_EQ(read_tagged(b.data(), &mng_ship_page, mng_ReadShipPage), 1);
  EXPECT_EQ(s.static_wb[1].gun_weapon[0], 10);
  // The ninth number, 8 + 10 = 18, is the aiming gun; the eight before it are the guns.
  EXPECT_EQ(s.static_wb[1].aim_gun, 18);
  EXPECT_FLOAT_EQ(s.static_wb[1].max_fire_distance, 5);
  EXPECT_FLOAT_EQ(s.static_wb[0].max_fire_distance, 1) << "the tagged reader's default";
  for (int g = 0; g < 8; g++) EXPECT_STREQ(mng_ship_page.gun_weapon_name[0][g], "");
}

TEST_F(TaggedPagesTest, WeaponPagesRoundTripAndOldPagesDeriveTheirBlast) {
  ks_test::WeaponPageValues v;
  v.name = "Laser";
  v.hud_image = "INVALID IMAGE";
  v.fire_image = "laser.bgf";
  v.explode_image = "boom";
  v.particle_count = 3;
  v.particle_life = 0.5f;
  v.flags = 0x1000040;
  v.spawn_weapon = "Child";
  v.spawn_count = 2;
  v.physics.mass = 2;
  v.physics.bounce_count = 3;
  v.physics.velocity_z = 120;
  v.physics.rot_y = 1.5f;
  v.physics.impact_dot_limit = 0.3f;
  v.terrain_damage_depth = 4;
  v.player_damage = 12;
  v.impact_size = 6;
  v.impact_force = 50;
  v.light.distance = 20;
  v.light.timebits = 0xF0F0F0F0;
  v.light.lighting_type = 2;
  v.sounds[0] = "zap";
  // Slot 6 is the last of the seven sound slots.
  v.sounds[6] = "bounce";
  v.scorch_size = 2;
  v.icon_image = "icon.ogf";
  weapon_page page;
  Bytes bytes = ks_test::tagged_weapon_page(v);
  EXPECT_EQ(round_trip(bytes, &page, mng_ReadWeaponPage, mng_WriteWeaponPage), bytes);
  const weapon& w = page.weapon_struct;
  EXPECT_STREQ(w.name, "Laser");
  EXPECT_STREQ(page.names[WPN_HUD_IMAGE], "INVALID IMAGE") << "the HUD image keeps its placeholder";
  EXPECT_STREQ(page.names[WPN_SPAWN_WEAPON], "Child");
  // Sound names share one array with the other names of the page, slot i being at WPN_SOUND_0 + i.
  EXPECT_STREQ(page.names[WPN_SOUND_0 + 6], "bounce");
  EXPECT_EQ(w.flags, 0x1000040u);
  EXPECT_EQ(w.physics.bounce_count, 3);
  EXPECT_FLOAT_EQ(w.physics.velocity.z, 120);
  EXPECT_FLOAT_EQ(w.physics.rot_velocity.y, 1.5f);
  EXPECT_EQ(w.light.timebits, 0xF0F0F0F0u);
  EXPECT_FLOAT_EQ(w.impact_force, 50);
  EXPECT_EQ(w.terrain_damage_depth, 4);
  EXPECT_EQ(w.used, 1);

  // A version-1 page takes its blast from the damage and the explosion; "INVALID" names empty.
  v.version = 1;
  v.explode_time = 0.5f;
  v.explode_size = 2;
  v.smoke_image = "invalid smoke";
  bytes = ks_test::tagged_weapon_page(v);
  bytes[3] = 1;
  ASSERT_EQ(read_tagged(bytes, &page, mng_ReadWeaponPage), 1);
  // The blast comes from the damage of 12 and the explosion's 0.5 and 2: the force becomes 1200
  // and the size 3, in place of the 50 and 6 set for the first page.
  EXPECT_FLOAT_EQ(w.impact_player_damage, 12);
  EXPECT_FLOAT_EQ(w.impact_force, 1200);
  EXPECT_FLOAT_EQ(w.impact_time, 0.5f);
  EXPECT_FLOAT_EQ(w.impact_size, 3);
  EXPECT_STREQ(page.names[WPN_SMOKE_IMAGE], "");

  // The old raw records and the short light record; a sound slot past the seventh is dropped.
  ks_test::Bytes b;
  b.u8(2).u8(4).u8(1).u8(8).u8(1).u8(35).fixed("Old", 35).u8(3).u8(35).fixed("hud", 35);
  // This light record has just four floats, 16 bytes, and no time bits. The check below expects
  // those to be all ones, not the 0xF0F0F0F0 of the page read before.
  b.u8(33).u8(16).f32(5).f32(1).f32(0).f32(0).u8(11).u8(4).u8(7).str("x").u8(0).u8(2).u8(0);
  ASSERT_EQ(read_tagged(b.data(), &page, mng_ReadWeaponPage), 1);
  EXPECT_STREQ(w.name, "Old");
  EXPECT_STREQ(page.names[WPN_HUD_IMAGE], "hud");
  EXPECT_FLOAT_EQ(w.light.light_distance, 5);
  EXPECT_EQ(w.light.timebits, 0xFFFFFFFFu);
  for (int i = 0; i < MAX_WEAPON_SOUNDS; i++) EXPECT_STREQ(page.names[WPN_SOUND_0 + i], "");
}

TEST_F(TaggedPagesTest, GenericPagesRoundTripAndOlderVersionsReadTheirRecords) {
  ks_test::GenericPageValues v;
  v.type = 2;
  v.name = "Tubbs";
  v.model = "tubbs.oof";
  v.med_model = "tubbs_med.oof";
  v.impact_time = 0.5f;
  v.score = 40;
  v.has_description = true;
  // Longer than the 255 that a one-byte length can state, so a description cut to that range would
  // show in the comparison.
  v.description = std::string(300, 'd');
  v.icon_name = "tubbs_icon";
  v.physics.mass = 5;
  v.physics.roll_ratio = 0.25f;
  v.physics.rot_z = 2;
  v.physics.bounce_count = 2;
  v.light.distance = 10;
  v.light.directional_dot = 0.5f;
  v.light.lighting_type = 1;
  v.hit_points = 100;
  v.flags = 0x5;
  v.ai_flags = 0x10;
  v.ai_class = 1;
  v.movement_class = 2;
  v.field_of_view = 0.7f;
  // The three tuning arrays use separate number ranges, from 1, 20 and 30, so a value that lands
  // in the wrong array or place is noticed.
  v.tuning_a = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  v.notify_flags = 0x1;
  v.tuning_b = {20, 21, 22, 23, 24};
  v.tuning_c = {30, 31, 32, 33, 34, 35, 36, 37, 38};
  v.sounds[1] = "grunt";
  v.ai_sounds[4] = "alert";
  v.death_spew_flags = {3, 3};
  v.death_spew_chance[1] = 0.5f;
  v.death_spew_count[1] = 2;
  v.death_spew_name[1] = "Shield";
  v.anim[4][23] = {5, 9, 1.5f};
  v.batteries[20].gun_weapon[7] = 3;
  v.batteries[20].anim_fire[7] = 4;
  v.batteries[20].flags = 0x41;
  v.batteries[20].quad_mask = 9;
  v.weapon_names[20][7] = "Laser";
  v.fire_sounds[0][0] = "pew";
  v.anim_sounds[4][23] = "stomp";
  generic_page page;
  Bytes bytes = ks_test::tagged_generic_page(v);
  EXPECT_EQ(round_trip(bytes, &page, mng_ReadGenericPage, mng_WriteGenericPage), bytes);
  const object_info& oi = page.objinfo_struct;
  EXPECT_STREQ(oi.name, "Tubbs");
  EXPECT_EQ(oi.type, 2);
  EXPECT_EQ(oi.score, 40);
  ASSERT_NE(oi.description, nullptr);
  EXPECT_EQ(std::string(oi.description), v.description);
  EXPECT_FLOAT_EQ(oi.physics.rot_velocity.z, 2);
  // The reader adds the GENERIC_NOTIFY_ALWAYS bits to what the page states; the version-10 page
  // below gets them too.
  EXPECT_EQ(page.ai.notify_flags, 0x1u | GENERIC_NOTIFY_ALWAYS);
  EXPECT_FLOAT_EQ(page.ai.tuning_a[7], 8);
  EXPECT_FLOAT_EQ(page.ai.tuning_b[0], 20);
  EXPECT_FLOAT_EQ(page.ai.tuning_c[8], 38);
  EXPECT_EQ(page.anim[4][23].to, 9);
  EXPECT_EQ(page.static_wb[20].flags, 0x41);
  EXPECT_FLOAT_EQ(page.static_wb[20].anim_fire_frame[7], 4);
  EXPECT_STREQ(page.weapon_name[20][7], "Laser");
  EXPECT_STREQ(page.death_spew_name[1], "Shield");
  EXPECT_STREQ(page.anim_sound_name[4][23], "stomp");
  // The description is heap memory that the caller has to free. It goes before the page is used
  // again, and the pointer must not be followed until another read has set it.
  free(page.objinfo_struct.description);

  // Version 3: animation frames as signed bytes without times, the AI record only its flags; the
  // end derives tuning_b 0 and empties "INVALID" names, but not the model's.
  ks_test::Bytes b;
  b.u8(10).u8(4).u8(1).u8(3).u8(3).u8(8).str("INVALID").u8(0);
  // The record is 49 bytes: the row number 1 and 24 pairs of frames.
  b.u8(8).u8(49).u8(1);
  for (int i = 0; i < 24; i++) b.u8(static_cast<uint8_t>(-i)).u8(static_cast<uint8_t>(i));
  b.u8(11).u8(4).u32(0x8);
  b.u8(15).u8(10).u8(0).str("Invalid x").u8(0);
  b.u8(40).u8(6).u8(9).u8(0).str("Bad").u8(0);  // no such animation row
  b.u8(99).u8(3).u8(1).u8(2).u8(3);             // unknown: skipped by its length
  b.u8(2).u8(0);
  ASSERT_EQ(read_tagged(b.data(), &page, mng_ReadGenericPage), 1);
  EXPECT_STREQ(page.image_name, "INVALID");
  EXPECT_STREQ(page.sound_name[0], "");
  // Frame 5 was stored as the byte 251, which is -5 when read as signed.
  EXPECT_EQ(page.anim[1][5].from, -5);
  EXPECT_EQ(page.anim[1][5].to, 5);
  EXPECT_FLOAT_EQ(page.anim[1][5].time, 1.0f);
  // The reader adds 0x2000000 to the 0x8 that the page holds.
  EXPECT_EQ(page.ai.ai_flags, 0x8u | 0x2000000u);
  // The value is a tenth of tuning_a[7] but at least 4: 80 would give 8, and 30 would give 4
  // because 3 is too low.
  EXPECT_FLOAT_EQ(page.ai.tuning_b[0], std::max(page.ai.tuning_a[7] / 10.0f, 4.0f));

  // Version 10: the AI record skips four bytes and stops after the notify value, leaving the
  // tuning defaults of that age.
  ks_test::Bytes c;
  c.u8(10).u8(4).u8(1).u8(10).u8(11).u8(76).u32(0x2).u8(1).u8(2).u32(0).u8(3).u8(4).f32(0.5f);
  c.f32(7).f32(8).f32(9).u32(0x100).u8(2).u8(0);
  ASSERT_EQ(read_tagged(c.data(), &page, mng_ReadGenericPage), 1);
  // This is the byte 3 that follows the four zero bytes, so it comes out right only if those are
  // skipped.
  EXPECT_EQ(page.ai.movement_class, 3);
  EXPECT_FLOAT_EQ(page.ai.tuning_a[2], 9);
  EXPECT_EQ(page.ai.notify_flags, 0x100u | GENERIC_NOTIFY_ALWAYS);
  // The page supplies tuning_a[0] to [2] as 7, 8 and 9; from index 3 on the values are defaults.
  EXPECT_FLOAT_EQ(page.ai.tuning_a[3], 16000);
  EXPECT_FLOAT_EQ(page.ai.tuning_a[12], 4.5f);

  // A page that ends inside a record is refused and owns nothing.
  bytes.resize(bytes.size() / 2);
  EXPECT_EQ(read_tagged(bytes, &page, mng_ReadGenericPage), 0);
  // Null means that a caller who gets 0 has no description to free.
  EXPECT_EQ(page.objinfo_struct.description, nullptr);
}

}  // namespace
