// Ship pages: the body at versions 5 and 6, the fixed fire waits of three ships, byte-exact
// writing, hostile pages, the assignment with models, gun weapons, sounds and spew powerups loaded
// by name, the loaders' overlay rules and the attach-point check of local ships.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "objects/object.h"
#include "common/datacheck.h"
#include "tables/tests/generic_fixture.h"
#include "tests/support/bof_writer.h"

namespace {

using ks_test::ShipPageValues;
using ks_test::TableBuilder;

// Compares whole records, so the text must match the logged line exactly, level included.
bool has(const std::vector<std::string>& records, const std::string& text) {
  return std::find(records.begin(), records.end(), text) != records.end();
}

// The smallest page the tests start from: a name and a model file named after it. The other fields
// keep the builder's defaults until a test changes them.
ShipPageValues ship_values(const std::string& name) {
  ShipPageValues v;
  v.name = name;
  v.model = name + ".oof";
  return v;
}

}  // namespace

// Adds to the generic page tests a reader for ship pages and one page to read into. Each read
// overwrites that page, so a test checks it before reading the next.
class ShipPages : public GenericPagesTest {
 protected:
  // Returns the page reader's own result, 1 if read and 0 if refused. A result of -1 means that
  // the file or the page head failed before the reader was called.
  int read_ship(ship_page* page) {
    return read_first("Table.gam", page, [](CFILE* f, ship_page* p) { return mng_ReadNewShipPage(f, p); });
  }
  std::unique_ptr<ship_page> ship_ = std::make_unique<ship_page>();
};

TEST_F(ShipPages, VersionsFiveAndSixReadTheirBatteries) {
  // Both versions get the same values and must give the same struct; just the layout in the file
  // may differ.
  for (int version : {5, 6}) {
    SCOPED_TRACE(version);
    ShipPageValues v = ship_values("Pyro");
    v.version = static_cast<int16_t>(version);
    v.cockpit = "pyro.inf";
    v.aux = "pyro.aux";
    v.dying_model = "PyroDying.oof";
    v.physics.mass = 4;
    v.size = 5;
    v.damage_scale = 0.5f;
    v.ship_flags = SF_DEFAULT_ALLOW;
    // The values sit in battery 20 and in its last slot, 7. One wrongly sized field in an earlier
    // battery would shift them, so they check the layout of all that comes before.
    v.battery_flags[20] = 0x2;
    v.max_ammo[20] = 400;
    v.batteries[20].flags = 0x70;
    v.batteries[20].fire_wait = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    v.firing_sounds[20] = "Loop";
    v.shot_sounds[20] = "Release";
    v.spew_powerups[20] = "Vauss";
    v.fire_sounds[20][7] = "Bang";
    v.gun_weapons[20][7] = "Vauss";
    write("Table.gam", TableBuilder().ship(v));
    ASSERT_EQ(read_ship(ship_.get()), 1);
    const ship& s = ship_->ship_struct;
    EXPECT_STREQ(s.name, "Pyro");
    EXPECT_STREQ(s.cockpit_name, "pyro.inf");
    EXPECT_STREQ(s.aux_name, "pyro.aux");
    EXPECT_STREQ(ship_->dying_model_name, "PyroDying.oof");
    EXPECT_EQ(s.phys_info.mass, 4.0f);
    EXPECT_EQ(s.size, 5.0f);
    EXPECT_EQ(s.damage_scale, 0.5f);
    EXPECT_EQ(s.ship_flags, SF_DEFAULT_ALLOW);
    EXPECT_EQ(s.battery_flags[20], 0x2);
    EXPECT_EQ(s.max_ammo[20], 400);
    EXPECT_EQ(s.static_wb[20].flags, 0x70);
    EXPECT_EQ(s.static_wb[20].fire_wait[7], 0.8f);
    EXPECT_STREQ(ship_->firing_sound_name[20], "Loop");
    EXPECT_STREQ(ship_->shot_sound_name[20], "Release");
    EXPECT_STREQ(ship_->spew_powerup_name[20], "Vauss");
    EXPECT_STREQ(ship_->fire_sound_name[20][7], "Bang");
    EXPECT_STREQ(ship_->gun_weapon_name[20][7], "Vauss");
    // The reader marks the struct as used itself; the page carries no such value.
    EXPECT_EQ(s.used, 1);
  }
}

TEST_F(ShipPages, ThreeShipsHaveFixedFireWaitsInBatteryFour) {
  struct Case {
    const char* name;
    float wait;  // 0: the page's own values
  };
  // The first three names are spelled in different cases and all match. "Raduvav2" merely begins
  // with one of them and keeps its own waits, so the whole name is compared.
  const Case cases[] = {{"Zede-DI", 0.66f}, {"RADUVAV", 0.792f}, {"rivovu-vez", 1.122f}, {"Raduvav2", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShipPageValues v = ship_values(c.name);
    // Eight different waits show that each one is replaced: for "Zede-DI" all eight become 0.66,
    // while "Raduvav2" keeps 0.1 to 0.8.
    v.batteries[4].fire_wait = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    // Battery 3 lies next to the one that is overridden, and its wait must come through unchanged.
    v.batteries[3].fire_wait[0] = 0.25f;
    write("Table.gam", TableBuilder().ship(v));
    ASSERT_EQ(read_ship(ship_.get()), 1);
    for (int m = 0; m < 8; m++)
      EXPECT_EQ(ship_->ship_struct.static_wb[4].fire_wait[m], c.wait ? c.wait : v.batteries[4].fire_wait[m]) << m;
    EXPECT_EQ(ship_->ship_struct.static_wb[3].fire_wait[0], 0.25f) << "other batteries keep the page's values";
  }
}

// A round trip: the builder makes the page, the reader takes it in and the writer puts it out
// again. A field that the reader drops or the writer misplaces shows as a difference in the bytes.
TEST_F(ShipPages, TheWriterAgreesWithTheBuilderByteForByte) {
  ShipPageValues v = ship_values("Magnum");
  v.cockpit = "magnum.inf";
  v.medium_model = "MagnumMed.oof";
  v.physics.drag = 0.5f;
  v.batteries[2].masks = {1, 2, 4, 0, 0, 0, 0, 0};
  v.batteries[2].num_masks = 3;
  v.batteries[2].flags = 0x140;
  v.batteries[2].energy_usage = 1.5f;
  v.shot_sounds[2] = "Release";
  v.gun_weapons[2][0] = "Laser";
  write("Table.gam", TableBuilder().ship(v));
  // Read into the global page, as mng_WriteNewShipPage takes just a file and writes that global.
  // The lambda below ignores its page argument for the same reason.
  ASSERT_EQ(read_ship(&mng_ship_page), 1);
  std::vector<uint8_t> out = written(&mng_ship_page, [](CFILE* f, const ship_page*) { mng_WriteNewShipPage(f); });
  EXPECT_EQ(out, TableBuilder().ship(v).bytes());
}

TEST_F(ShipPages, HostilePagesAreRefused) {
  std::vector<uint8_t> body = ks_test::ship_body(ship_values("Cut"));
  // Cuts at each of the first 400 bytes, where the names and single fields begin, then at every
  // 61st byte (400, 461, 522 and so on) to limit the number of files written.
  for (size_t cut = 0; cut < body.size(); cut += (cut < 400 ? 1 : 61)) {
    std::vector<uint8_t> part(body.begin(), body.begin() + static_cast<long>(cut));
    // The cut body gets a complete page head, so the ship reader sees the short data itself and
    // must answer 0 at any of these lengths.
    write("Table.gam", TableBuilder().page(6, part));
    ASSERT_EQ(read_ship(ship_.get()), 0) << cut;
  }
  // A name longer than its field is cut to 34 characters and the rest of the page still reads.
  ShipPageValues long_name = ship_values(std::string(80, 'n'));
  // Comes after the name in the page. It reads back as 9 only if the reader passes over all 80
  // characters and not just the 34 it keeps.
  long_name.size = 9;
  write("Table.gam", TableBuilder().ship(long_name));
  ASSERT_EQ(read_ship(ship_.get()), 1);
  EXPECT_EQ(strlen(ship_->ship_struct.name), static_cast<size_t>(PAGENAME_LEN - 1));
  EXPECT_EQ(ship_->ship_struct.size, 9.0f);
}

TEST_F(ShipPages, AssignLoadsModelsWeaponsSoundsAndPowerups) {
  ShipPageValues v = ship_values("Pyro");
  // A stored name that stands for no model. It gives the handle -1, just as the empty medium model
  // name does.
  v.dying_model = "INVALID IMAGE NAME";
  v.low_model = "PyroLow.oof";
  // One weapon that the table has, one that it lacks and six without a name; the fire sounds below
  // follow the same pattern.
  v.gun_weapons[0] = {"Laser", "Nothing", "", "", "", "", "", ""};
  v.fire_sounds[0] = {"Bang", "Silent", "", "", "", "", "", ""};
  v.firing_sounds[0] = "Bang";
  v.firing_sounds[1] = "Quiet";
  v.shot_sounds[0] = "Bang";
  v.spew_powerups[0] = "Vauss";
  v.spew_powerups[1] = "Tubbs";
  v.spew_powerups[2] = "Nowhere";
  // The ship comes first, so the weapon, sound and objects it names stand later in the file. They
  // still have to be resolved by name.
  write("Table.gam", TableBuilder()
                         .ship(v)
                         .weapon(laser_weapon())
                         .sound(sound("Bang"))
                         .generic(kind("Vauss", OBJ_POWERUP))
                         .generic(kind("Tubbs", OBJ_ROBOT)));
  LogCapture log;
  ASSERT_EQ(mng_LoadNetPages(0), 1);
  int slot = FindShipName("pyro");
  ASSERT_EQ(slot, 0);
  const ship& s = Ships[slot];
  EXPECT_GE(s.model_handle, 0);
  EXPECT_EQ(s.dying_model_handle, -1);
  EXPECT_EQ(s.medium_model_handle, -1);
  ASSERT_GE(s.low_model_handle, 0);
  EXPECT_EQ(s.static_wb[0].gun_weapon[0], FindWeaponName("Laser"));
  // An unknown weapon or fire sound stores 0, whereas an unknown spew powerup stores -1. Code that
  // tests these fields has to know which of the two means none.
  EXPECT_EQ(s.static_wb[0].gun_weapon[1], 0);
  int bang = FindSoundName("Bang");
  // A sound in slot 0 could not be told from a failed lookup, which also stores 0, so the checks
  // below rely on this.
  EXPECT_GT(bang, 0);
  EXPECT_EQ(s.static_wb[0].mask_fire_sound[0], bang);
  EXPECT_EQ(s.static_wb[0].mask_fire_sound[1], 0);
  EXPECT_EQ(s.firing_sound[0], bang);
  EXPECT_EQ(s.firing_sound[1], 0) << "a failed lookup stores 0";
  EXPECT_EQ(s.firing_sound[2], -1) << "no name stores -1";
  EXPECT_EQ(s.shot_sound[0], bang);
  EXPECT_EQ(s.shot_sound[1], -1);
  EXPECT_EQ(s.spew_powerup[0], FindObjectInfoByName("Vauss"));
  EXPECT_EQ(s.spew_powerup[1], -1) << "a robot is no powerup";
  EXPECT_EQ(s.spew_powerup[2], -1);
  EXPECT_EQ(s.spew_powerup[3], -1);
  std::vector<std::string> records = log.records();
  EXPECT_TRUE(has(records, "WARN Spew powerup is not a powerup!  Setting to none."));
  EXPECT_TRUE(has(records, "WARN Couldn't load weapon file 'Nothing' in AssignPowPage Pyro..."));
  EXPECT_TRUE(has(records, "WARN Couldn't load fire_sound file 'Silent' in AssignPowPage Pyro..."));
  EXPECT_TRUE(has(records, "WARN Couldn't load firing_sound file 'Quiet' in AssignPowPage Pyro..."));
  for (const std::string& r : records) EXPECT_EQ(r.find("PyroDying"), std::string::npos) << r;

  // The reverse step names everything back.
  mng_AssignShipToShipPage(slot);
  EXPECT_STREQ(mng_ship_page.model_name, "Pyro.oof");
  // A handle of -1 becomes an empty name, so the text "INVALID IMAGE NAME" from the page does not
  // come back.
  EXPECT_STREQ(mng_ship_page.dying_model_name, "");
  EXPECT_STREQ(mng_ship_page.low_model_name, "PyroLow.oof");
  EXPECT_STREQ(mng_ship_page.gun_weapon_name[0][0], "Laser");
  EXPECT_STREQ(mng_ship_page.fire_sound_name[0][0], "Bang");
  EXPECT_STREQ(mng_ship_page.firing_sound_name[0], "Bang");
  // The sound -1, which means no name was given, turns back into an empty name.
  EXPECT_STREQ(mng_ship_page.shot_sound_name[1], "");
  EXPECT_STREQ(mng_ship_page.spew_powerup_name[0], "Vauss");
}

TEST_F(ShipPages, ExtraReplacesTheMainTableKeepsItsFirstPage) {
  ShipPageValues first = ship_values("Pyro");
  // Sizes 3, 6 and 9 tell which of the three Pyro pages was used last.
  first.size = 3;
  ShipPageValues twin = first;
  twin.size = 6;
  ShipPageValues extra = first;
  extra.size = 9;
  extra.model = "PyroNew.oof";
  // The second Pyro is skipped, not stored beside the first, and Magnum after it still loads,
  // which makes two ships.
  write("Table.gam", TableBuilder().ship(first).ship(twin).ship(ship_values("Magnum")));
  write("extra.gam", TableBuilder().ship(extra));
  ASSERT_EQ(mng_LoadNetPages(0), 1);
  EXPECT_EQ(Num_ships, 2);
  int slot = FindShipName("Pyro");
  // The page from "extra.gam" is put into the slot Pyro already had, so indexes taken before the
  // overlay stay good.
  ASSERT_EQ(slot, 0);
  EXPECT_EQ(Ships[slot].size, 9.0f);
  EXPECT_STREQ(Poly_models[Ships[slot].model_handle].name, "PyroNew.oof");
}

TEST_F(ShipPages, LocalShipsWithTooFewAttachPointsAreReported) {
  ks_test::BofModel two = ks_test::BoxChainModel(1);
  // One fewer than the three attach points a ship must have; the other model has exactly three and
  // passes.
  two.attach_points.resize(2);
  ASSERT_TRUE(ks_test::WriteBofFile(dir_.file("two.oof"), two));
  ks_test::BofModel three = ks_test::BoxChainModel(1);
  three.attach_points.resize(3);
  ASSERT_TRUE(ks_test::WriteBofFile(dir_.file("three.oof"), three));
  ShipPageValues weak = ship_values("Weak");
  weak.model = "two.oof";
  ShipPageValues good = ship_values("Good");
  good.model = "three.oof";
  write("Table.loc", TableBuilder().ship(weak).ship(good));
  // The switch is gathered before the check starts, and the check is ended before the report is
  // read, so that the report is complete.
  GatherArgs("-datacheck");
  mng_StartDataCheck();
  ASSERT_EQ(mng_LoadLocalPages(), 1);
  mng_EndDataCheck();
  int slot = FindShipName("Weak");
  ASSERT_GE(slot, 0) << "the ship is loaded all the same";
  EXPECT_GE(FindShipName("Good"), 0);
  // One error for two ships: the model of "Good" meets the minimum exactly.
  EXPECT_EQ(mng_DataErrorCount(), 1);
  std::string report = ks_test::read_file(dir_.file(DATACHECK_REPORT_NAME));
  EXPECT_NE(report.find("Model <two.oof> for ship <Weak> has 2 attach points (must have at least 3)"),
            std::string::npos)
      << report;
  EXPECT_TRUE(Poly_models[Ships[slot].model_handle].flags & PMF_NOT_RESIDENT) << "its data is read again when used";
  // Pages from the local table take a track lock, and the reported ship gets one like any other.
  EXPECT_GE(mng_FindTrackLock("Weak", PAGETYPE_SHIP), 0);
}

TEST_F(ShipPages, AddonShipsAreUndoneAndReplacedOnesRestored) {
  ShipPageValues pyro = ship_values("Pyro");
  pyro.size = 3;
  pyro.model = "ship.oof";
  ks_test::BofModel model = ks_test::BoxChainModel(1);
  // Three attach points, the minimum for a ship, so the model of the base ship is a valid one.
  model.attach_points.resize(3);
  ASSERT_TRUE(ks_test::WriteBofFile(dir_.file("ship.oof"), model));
  write("Table.gam", TableBuilder().ship(pyro));
  ASSERT_EQ(mng_LoadNetPages(0), 1);
  ShipPageValues bigger = pyro;
  // The same name and model with another size, so the size shows which table's page is in the
  // slot.
  bigger.size = 7;
  ShipPageValues phoenix = ship_values("Phoenix");
  phoenix.model = "gone.oof";  // a missing model file is no reason to end the program
  write("mission.gam", TableBuilder().ship(bigger).ship(phoenix));
  // The table is first added to the list and then loaded by mng_LoadAddonPages; the new size is
  // there after the second step.
  ASSERT_TRUE(mng_AddAddonTable("mission.gam"));
  mng_LoadAddonPages();
  EXPECT_EQ(Ships[0].size, 7.0f);
  // Pyro is replaced in slot 0, so the new ship gets the next free slot.
  EXPECT_EQ(FindShipName("Phoenix"), 1);
  // Undoes both kinds of change: the ship that the add-on brought is freed, which takes the count
  // back to 1, and the one it replaced gets its former values, size 3.
  mng_FreeAddonTables();
  EXPECT_EQ(FindShipName("Phoenix"), -1);
  EXPECT_EQ(Num_ships, 1);
  EXPECT_EQ(Ships[0].size, 3.0f);
}

// A ship that names no model loads without one; replaced by an add-on table and undone, it comes
// back the same way instead of ending the program.
TEST_F(ShipPages, AReplacedShipWithoutItsModelIsRestoredAsItLoaded) {
  ShipPageValues pyro = ship_values("Pyro");
  pyro.size = 3;
  // Clears the name "Pyro.oof" that ship_values filled in.
  pyro.model = "";
  write("Table.gam", TableBuilder().ship(pyro));
  ASSERT_EQ(mng_LoadNetPages(0), 1);
  ASSERT_EQ(FindShipName("Pyro"), 0);
  ShipPageValues bigger = pyro;
  bigger.size = 7;
  write("mission.gam", TableBuilder().ship(bigger));
  ASSERT_TRUE(mng_AddAddonTable("mission.gam"));
  mng_LoadAddonPages();
  EXPECT_EQ(Ships[0].size, 7.0f);
  // Restoring puts back a ship that has no model, so the lack of one must not count as a failure
  // here either.
  mng_FreeAddonTables();
  EXPECT_EQ(FindShipName("Pyro"), 0);
  EXPECT_EQ(Ships[0].size, 3.0f);
}
