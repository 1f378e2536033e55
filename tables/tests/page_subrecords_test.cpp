// The shared page sub-records: physics, weapon-battery and lighting values read from bytes laid
// out by hand, written back byte for byte, and the older one-byte battery flags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/cfile.h"
#include "files/tests/files_fixture.h"
#include "tables/page_subrecords.h"
#include "tests/support/bytes.h"
#include "tests/support/table_builder.h"

namespace {

// Checks the sub-records that page kinds share by a round trip through real files. Bytes are laid
// out by hand or by the support builders, open_bytes stores and reopens them, a mng_Read function
// fills the structure, and written captures what the matching writer puts out for comparison. The
// caller closes what open_bytes returns, while written closes its own file. The last two tests
// need no file: they check the cleared state of batteries and the bounds put on two of their
// fields.
class SubrecordTest : public FilesTest {
 protected:
  // Opens bytes written to a file for reading.
  CFILE* open_bytes(const std::vector<uint8_t>& bytes) {
    // Each call writes over the same file, so a test closes the one it has open before asking for
    // the next.
    dir_.write("sub.bin", bytes);
    return cf_Open(dir_.file("sub.bin").c_str(), "rb");
  }
  // What a writer writes, as bytes.
  template <typename Writer>
  std::vector<uint8_t> written(Writer writer) {
    CFILE* file = cf_Open(dir_.file("out.bin").c_str(), "wb");
    EXPECT_NE(file, nullptr);
    writer(file);
    // Closing comes before reading back, so that bytes still buffered reach the file.
    cf_Close(file);
    std::string text = ks_test::read_file(dir_.file("out.bin"));
    return std::vector<uint8_t>(text.begin(), text.end());
  }
};

// A battery sub-record laid out by hand; flags as two bytes (version 2) or one (version 1).
std::vector<uint8_t> battery_bytes(int version, uint16_t flags) {
  ks_test::Bytes b;
  b.f32(2.5f).f32(1.0f);
  // Values depend on their index, so a read that is one place off shows up: gun 7 holds 30 + 7 =
  // 37, and mask 3 is 1 << 3 = 8.
  for (int g = 0; g < 8; g++) b.i16(static_cast<int16_t>(30 + g));
  // The fields are interleaved by mask: a mask byte, then its fire wait, animation time, and
  // start, fire and end frames, before the next mask begins.
  for (int m = 0; m < 8; m++)
    b.u8(static_cast<uint8_t>(1 << m)).f32(0.5f + m).f32(0.1f * m).f32(m).f32(m + 1.0f).f32(m + 2.0f);
  b.u8(3).i16(5).u8(0x77).f32(0.8f).f32(500.0f).f32(0.25f);
  // Version 1 keeps the low byte alone, which makes the record one byte shorter: 0xF8 fits, but
  // 0x0123 would be stored as 0x23.
  if (version >= 2)
    b.u16(flags);
  else
    b.u8(static_cast<uint8_t>(flags));
  b.u8(0x0F);
  return b.data();
}

}  // namespace

TEST_F(SubrecordTest, PhysicsValuesReadIntoTheirFieldsAndWriteBackTheSameBytes) {
  ks_test::PhysicsValues v;
  v.mass = 3;
  v.drag = 0.5f;
  v.max_thrust = 40;
  v.flags = 0x1234;
  v.rot_drag = 0.25f;
  v.max_rot_thrust = 7;
  v.bounce_count = -1;
  v.velocity_z = 150;
  v.rot_x = 1;
  v.rot_y = 2;
  v.rot_z = 3;
  v.wiggle_amplitude = 4;
  v.wiggle_rate = 5;
  v.restitution = 0.75f;
  v.impact_dot_limit = 0.3f;
  v.max_roll_rate = 9;
  v.roll_ratio = 0.6f;
  std::vector<uint8_t> bytes = ks_test::physics_bytes(v);
  // Ties the builder's layout to the size constant, so the round trip below covers exactly one
  // sub-record.
  ASSERT_EQ(bytes.size(), static_cast<size_t>(PHYSICS_INFO_FILE_SIZE));
  CFILE* file = open_bytes(bytes);
  physics_info p{};
  p.thrust.x = 11;  // not stored: left as the caller set it
  mng_ReadPhysicsInfo(&p, file);
  cf_Close(file);
  EXPECT_FLOAT_EQ(p.mass, 3);
  EXPECT_EQ(p.flags, 0x1234u);
  EXPECT_EQ(p.bounce_count, -1);
  EXPECT_FLOAT_EQ(p.velocity.z, 150);
  EXPECT_FLOAT_EQ(p.velocity.x, 0);
  EXPECT_FLOAT_EQ(p.rot_velocity.y, 2);
  EXPECT_FLOAT_EQ(p.restitution, 0.75f);
  EXPECT_FLOAT_EQ(p.impact_dot_limit, 0.3f);
  EXPECT_FLOAT_EQ(p.roll_ratio, 0.6f);
  EXPECT_FLOAT_EQ(p.thrust.x, 11);
  // Comparing bytes also covers the fields not checked one by one, such as drag and wiggle_rate.
  EXPECT_EQ(written([&p](CFILE* f) { mng_WritePhysicsInfo(f, &p); }), bytes);
}

TEST_F(SubrecordTest, LightValuesReadIntoTheirFieldsAndWriteBackTheSameBytes) {
  ks_test::LightValues v;
  v.distance = 20;
  v.red1 = 1;
  v.green1 = 0.5f;
  v.blue1 = 0.25f;
  v.time_interval = 2;
  v.flicker_distance = 0;
  v.directional_dot = 0.9f;
  v.red2 = 0.1f;
  v.flags = LF_FLICKER_SLIGHTLY | LF_FADE;
  v.timebits = 0xA5;
  v.byte_1 = 7;
  v.lighting_type = 3;
  std::vector<uint8_t> bytes = ks_test::light_bytes(v);
  ASSERT_EQ(bytes.size(), static_cast<size_t>(LIGHT_INFO_FILE_SIZE));
  CFILE* file = open_bytes(bytes);
  light_info l{};
  mng_ReadLightInfo(&l, file);
  cf_Close(file);
  EXPECT_FLOAT_EQ(l.light_distance, 20);
  EXPECT_FLOAT_EQ(l.green1, 0.5f);
  EXPECT_FLOAT_EQ(l.red2, 0.1f);
  EXPECT_FLOAT_EQ(l.directional_dot, 0.9f);
  EXPECT_EQ(l.light_flags, LF_FLICKER_SLIGHTLY | LF_FADE) << "stored as it is, even with a zero flicker distance";
  EXPECT_EQ(l.timebits, 0xA5u);
  EXPECT_EQ(l.light_byte_1, 7);
  EXPECT_EQ(l.lighting_type, 3);
  // This also covers blue1, time_interval and the other fields without a check of their own.
  EXPECT_EQ(written([&l](CFILE* f) { mng_WriteLightInfo(f, &l); }), bytes);
}

TEST_F(SubrecordTest, BatteryReadsByVersionAndWritesTheCurrentForm) {
  // The flags have bits in both bytes, so reading just one of them could not give the right value.
  std::vector<uint8_t> v2 = battery_bytes(2, 0x0123);
  ASSERT_EQ(v2.size(), static_cast<size_t>(WB_INFO_FILE_SIZE));
  CFILE* file = open_bytes(v2);
  static_wb_info wb{};
  wb.mask_fire_sound[2] = 9;  // filled by the page kinds from names: not in the sub-record
  mng_ReadWeaponBatteryInfo(&wb, file, 2);
  // The position must be taken before the close. It shows that the reader used the whole
  // sub-record and nothing after it.
  EXPECT_EQ(cf_Tell(file), WB_INFO_FILE_SIZE);
  cf_Close(file);
  EXPECT_FLOAT_EQ(wb.energy_usage, 2.5f);
  EXPECT_FLOAT_EQ(wb.ammo_usage, 1.0f);
  EXPECT_EQ(wb.gun_weapon[7], 37);
  EXPECT_EQ(wb.masks[3], 8);
  EXPECT_FLOAT_EQ(wb.fire_wait[3], 3.5f);
  EXPECT_FLOAT_EQ(wb.anim_time[2], 0.2f);
  EXPECT_FLOAT_EQ(wb.anim_start_frame[4], 4);
  EXPECT_FLOAT_EQ(wb.anim_fire_frame[4], 5);
  EXPECT_FLOAT_EQ(wb.anim_end_frame[4], 6);
  EXPECT_EQ(wb.num_masks, 3);
  EXPECT_EQ(wb.aim_gun, 5);
  EXPECT_EQ(wb.wb_byte, 0x77);
  EXPECT_FLOAT_EQ(wb.aim_dot, 0.8f);
  EXPECT_FLOAT_EQ(wb.max_fire_distance, 500.0f);
  EXPECT_FLOAT_EQ(wb.wb_value, 0.25f);
  EXPECT_EQ(wb.flags, 0x0123);
  EXPECT_EQ(wb.quad_mask, 0x0F);
  EXPECT_EQ(wb.mask_fire_sound[2], 9);
  EXPECT_EQ(written([&wb](CFILE* f) { mng_WriteWeaponBatteryInfo(f, &wb); }), v2);

  // Version 1: one flags byte, widened with its sign; the writer then writes the current form.
  std::vector<uint8_t> v1 = battery_bytes(1, 0xF8);
  ASSERT_EQ(v1.size(), static_cast<size_t>(WB_INFO_FILE_SIZE_V1));
  file = open_bytes(v1);
  static_wb_info old{};
  mng_ReadWeaponBatteryInfo(&old, file, 1);
  EXPECT_EQ(cf_Tell(file), WB_INFO_FILE_SIZE_V1);
  cf_Close(file);
  // 0xF8 as a signed byte is -8, which is 0xFFF8 in 16 bits; widened without its sign it would be
  // 248.
  EXPECT_EQ(static_cast<int16_t>(old.flags), -8);
  EXPECT_EQ(old.quad_mask, 0x0F) << "the record stays in step after the short flags";
  // The writer takes no version, so the old record comes out with two flag bytes, one byte longer
  // than it was read.
  EXPECT_EQ(written([&old](CFILE* f) { mng_WriteWeaponBatteryInfo(f, &old); }), battery_bytes(2, 0xFFF8));
}

TEST(WeaponBatteryClear, ClearedBatteriesHaveTheirDefaults) {
  static_wb_info b[MAX_WBS_PER_OBJ];
  // A pattern and not zeros, so that a field the clear misses cannot pass for one set to 0.
  memset(b, 0x5A, sizeof b);
  WBClearStaticInfo(b);
  for (const static_wb_info& s : b) {
    EXPECT_EQ(s.num_masks, 1);
    EXPECT_EQ(s.masks[0], 1);
    EXPECT_EQ(s.masks[7], 0);
    EXPECT_FLOAT_EQ(s.fire_wait[5], 1.0f);
    EXPECT_FLOAT_EQ(s.aim_dot, 0.9f);
    EXPECT_FLOAT_EQ(s.max_fire_distance, 1000.0f);
    EXPECT_FLOAT_EQ(s.wb_value, 0.9f);
    EXPECT_EQ(s.gun_weapon[3], 0);
    EXPECT_EQ(s.mask_fire_sound[3], 0);
    EXPECT_EQ(s.flags, 0);
    EXPECT_EQ(s.wb_byte, 0);
    EXPECT_FLOAT_EQ(s.anim_time[1], 0);
    EXPECT_EQ(s.quad_mask, 0x5A) << "left as the caller had it";
  }
  // A null array must be ignored; the check is that the call returns.
  WBClearStaticInfo(nullptr);
}

// Both fields can hold more than the eight entries a battery has, so the accessors keep the count
// in 1 to 8 and the aim gun in 0 to 7. With 8 in both, the count stays 8 but the aim gun, being an
// index, comes down to 7. The last case uses the largest values the two types can hold.
TEST(WeaponBatteryClear, MaskCountsAndAimGunsFromPagesAreBounded) {
  static_wb_info wb{};
  struct Case {
    uint8_t masks;
    uint16_t aim;
    int bounded_masks, bounded_aim;
  } cases[] = {{0, 0, 1, 0}, {3, 7, 3, 7}, {8, 8, 8, 7}, {255, 65535, 8, 7}};
  for (const Case& c : cases) {
    wb.num_masks = c.masks;
    wb.aim_gun = c.aim;
    EXPECT_EQ(WBMaskCount(wb), c.bounded_masks);
    EXPECT_EQ(WBAimGun(wb), c.bounded_aim);
  }
}
