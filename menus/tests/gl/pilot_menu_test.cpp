// The pilot menu on the offscreen renderer, driven by key and mouse scripts over pilot files made
// by the byte builder in a temporary base directory: what every way out leaves in the files and
// in the settings, forced creation, names and file names, and the listing's helpers.
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/settings.h"
#include "files/stringtable.h"
#include "menus/pilot.h"
#include "menus/pilot_menu.h"
#include "menus/tests/gl/controls_fixture.h"
#include "platform/controller.h"
#include "platform/game_globals.h"
#include "player/control_table.h"
#include "player/weapon_fire.h"
#include "tests/support/pilot_builder.h"
#include "tests/support/process.h"
#include "ui/newui_sheet.h"

namespace {

using ks_test::UiScript;

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PilotMenuTest : public ControlsScreenTest {
 protected:
  void SetUp() override {
    ControlsScreenTest::SetUp();
    if (HasFatalFailure()) return;
    saved_base_ = Base_directory;
    snprintf(Base_directory, sizeof Base_directory, "%s", dir_.path().c_str());
    saved_pilot_ = Current_pilot;
    saved_settings_ = Game_settings;
    Current_pilot = pilot{};
    Working_pilot = pilot{};
    Game_settings.default_pilot[0] = 0;
    unsetenv("KS_NO_MESSAGEBOX");
  }
  void TearDown() override {
    setenv("KS_NO_MESSAGEBOX", "1", 1);
    Current_pilot = saved_pilot_;
    Working_pilot = pilot{};
    Game_settings = saved_settings_;
    ClearPilotList();
    snprintf(Base_directory, sizeof Base_directory, "%s", saved_base_.c_str());
    ControlsScreenTest::TearDown();
  }

  // Aaa and Zzz with different difficulties, switches, orders and options.
  void write_two_pilots() {
    ks_test::PilotFields a;
    a.name = "Aaa";
    a.difficulty = 0;
    a.audiotaunts = 1;
    a.primary_order = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    a.options = {1, 0, 0};
    aaa_ = read_bytes(dir_.write("Aaa.plt", ks_test::BuildPilotFile(a)));
    ks_test::PilotFields z;
    z.name = "Zzz";
    z.difficulty = 4;
    z.profanity_filter = 0;
    z.secondary_order = {19, 18, 17, 16, 15, 14, 13, 12, 11, 10};
    z.options = {0, 0, 1};
    zzz_ = read_bytes(dir_.write("Zzz.plt", ks_test::BuildPilotFile(z)));
  }
  void expect_files_unchanged() {
    EXPECT_EQ(read_bytes(dir_.file("Aaa.plt")), aaa_) << "Aaa.plt changed";
    EXPECT_EQ(read_bytes(dir_.file("Zzz.plt")), zzz_) << "Zzz.plt changed";
  }
  void run(UiScript& script) {
    WithScript(script, [] { PilotSelect(); });
    UI_abort_flag = 0;
  }
  // Types a name into the name dialog at pass and confirms it; the pass after.
  static int type_name(UiScript& script, int pass, const std::string& name) {
    script.Type(pass, name);
    pass += 2 * static_cast<int>(name.size()) + 2;
    script.Key(pass, SDLK_RETURN);
    // The dialog closes and the menu settles on its next page.
    return pass + 12;
  }

  // On Zzz's configuration page: Copy controls, the chooser's only pilot, the box that says what
  // was done (its title and text kept), then the menu's OK (Zzz flies).
  void copy_controls_from_the_only_other(UiScript& script, std::string* box_title, std::string* box_text) {
    click(script, 3, 84);  // the configuration page of Zzz
    click(script, 7, 89);  // Copy controls
    click(script, 12, UI_ID_OK);
    script.Call(16, [=] {
      auto* box = dynamic_cast<newuiMessageBox*>(ui_GetTopWindow());
      ASSERT_NE(box, nullptr) << "a box says what was done";
      *box_title = box->GetSheet()->GetTitle() ? box->GetSheet()->GetTitle() : "";
      for (int i = 0; i < box->GetSheet()->GetCount(); i++)
        if (const char* t = box->GetSheet()->GetEntry(i)->title) *box_text += t;
      // The box wraps its text into lines; read as one.
      std::replace(box_text->begin(), box_text->end(), '\n', ' ');
    });
    script.Key(17, SDLK_RETURN);
    click(script, 22, UI_ID_OK);
  }

  ks_test::TempDir dir_{"ks-pilot-menu"};
  std::vector<uint8_t> aaa_, zzz_;
  std::string saved_base_;
  pilot saved_pilot_;
  game_settings saved_settings_;
};

// Delete answered No, and a pilot created beside them, leave both pilots' files as they were,
// whichever of them is the default pilot; Cancel brings back the default pilot.
TEST_F(PilotMenuTest, DeleteNoAndCreateLeaveOtherPilotsUntouched) {
  // The box starts on No: Enter alone answers as Escape does.
  const struct {
    const char* def;
    SDL_Keycode answer;
  } cases[] = {{"Aaa.plt", SDLK_ESCAPE}, {"Zzz.plt", SDLK_ESCAPE}, {"Aaa.plt", SDLK_RETURN}, {"Zzz.plt", SDLK_RETURN}};
  for (const auto& c : cases) {
    const char* def = c.def;
    SCOPED_TRACE(std::string(def) + (c.answer == SDLK_RETURN ? " Enter" : " Escape"));
    write_two_pilots();
    unlink(dir_.file("Bbb.plt").c_str());
    snprintf(Game_settings.default_pilot, DEFAULT_PILOT_SIZE, "%s", def);
    Current_pilot = pilot{};
    UiScript script;
    click(script, 3, 82);     // delete the selected (default) pilot?
    script.Key(8, c.answer);  // No
    click(script, 12, 83);    // create
    int pass = type_name(script, 17, "Bbb");
    click(script, pass, 239);  // Cancel: back to the pilot current at entry
    run(script);
    expect_files_unchanged();
    EXPECT_EQ(Current_pilot.filename, def);
    EXPECT_EQ(Current_pilot.name, std::string(def, 3));
    EXPECT_EQ(Game_difficulty, def[0] == 'A' ? 0 : 4);
    struct stat st {};
    EXPECT_EQ(stat(dir_.file("Bbb.plt").c_str(), &st), 0) << "the new pilot was written";
    EXPECT_STREQ(Game_settings.default_pilot, def) << "Cancel leaves the setting";
  }
}

// Delete answered Yes removes the file and the list selects the new last row; OK then uses it.
TEST_F(PilotMenuTest, DeleteYesThenOkChoosesRemainingPilot) {
  write_two_pilots();
  snprintf(Game_settings.default_pilot, DEFAULT_PILOT_SIZE, "Zzz.plt");
  UiScript script;
  script.Capture(2, "pilot_menu");
  click(script, 3, 82);
  script.Capture(7, "pilot_delete");
  script.Key(8, SDLK_y);
  click(script, 12, 238);
  run(script);
  keep(script, "pilot_menu");
  keep(script, "pilot_delete");
  struct stat st {};
  EXPECT_NE(stat(dir_.file("Zzz.plt").c_str(), &st), 0) << "Zzz.plt deleted";
  EXPECT_EQ(read_bytes(dir_.file("Aaa.plt")), aaa_);
  EXPECT_EQ(Current_pilot.filename, "Aaa.plt");
  EXPECT_STREQ(Game_settings.default_pilot, "Aaa.plt");
  EXPECT_EQ(Game_difficulty, 0);
}

// Copy controls gives the pilot on the page exactly the chosen pilot's bindings and their settings,
// in its file (which Configure and the game read them from) and, the pilot taken, in the game's
// controller; says so; and leaves the chosen pilot's file alone.
TEST_F(PilotMenuTest, CopyControlsGivesThePilotTheChosenPilotsBindings) {
  // Aaa changed its bindings: Flare emptied and its key given to Headlight; and its settings.
  std::vector<ks_test::PilotBindingRecord> defaults;
  for (int k = 0; k < PILOT_CONTROL_COUNT; k++) {
    ks_test::PilotBindingRecord b;
    b.id = Control_function_table[k].id;
    Controller->get_function_binding(b.id, b.type, &b.value, b.flags);
    defaults.push_back(b);
  }
  std::vector<ks_test::PilotBindingRecord> changed = defaults;
  ks_test::PilotBindingRecord* flare = nullptr;
  ks_test::PilotBindingRecord* headlight = nullptr;
  for (auto& b : changed) {
    if (b.id == CFN_FLARE_KEY) flare = &b;
    if (b.id == CFN_HEADLIGHT_KEY) headlight = &b;
  }
  ASSERT_TRUE(flare && headlight);
  ASSERT_NE(flare->value & 0xFF, headlight->value & 0xFF) << "the two start on keys of their own";
  headlight->value =
      ctlr_PackBinding(static_cast<uint8_t>(flare->value), 0, static_cast<uint8_t>(flare->value >> 16), 255);
  flare->value = ctlr_PackBinding(0, 0, 255, 255);
  // What the game's controller holds once it binds Aaa's records (it keeps an emptied slot its own
  // way); then the defaults again.
  std::vector<uint32_t> live;
  for (const auto& b : changed) {
    Controller->set_function_binding(b.id, b.type, b.value, b.flags);
    live.push_back(get(b.id).value);
  }
  for (const auto& b : defaults) Controller->set_function_binding(b.id, b.type, b.value, b.flags);
  ks_test::PilotFields a;
  a.name = "Aaa";
  a.bindings = changed;
  a.mouse_sensitivity = {0.5f, 2.0f};
  a.joy_sensitivity = {1.5f, 2.5f, 3.0f, 0.25f, 0.75f, 3.5f};
  a.deadzone = 0.8f;
  a.read_controller = 1;
  aaa_ = read_bytes(dir_.write("Aaa.plt", ks_test::BuildPilotFile(a)));
  ks_test::PilotFields z;
  z.name = "Zzz";
  z.difficulty = 3;
  z.bindings = defaults;
  dir_.write("Zzz.plt", ks_test::BuildPilotFile(z));
  snprintf(Game_settings.default_pilot, DEFAULT_PILOT_SIZE, "Zzz.plt");

  std::string box_title, box_text;
  UiScript script;
  copy_controls_from_the_only_other(script, &box_title, &box_text);
  script.Capture(11, "pilot_copy_controls");
  run(script);
  keep(script, "pilot_copy_controls");
  EXPECT_EQ(box_title, GetTableString(30));
  EXPECT_NE(box_text.find("Aaa"), std::string::npos) << box_text;
  EXPECT_NE(box_text.find("Zzz"), std::string::npos) << box_text;

  pilot back;
  back.filename = "Zzz.plt";
  ASSERT_EQ(back.read_for_display(), PLTR_OK);
  EXPECT_EQ(back.name, "Zzz");
  EXPECT_EQ(back.difficulty, 3) << "only the controls are copied";
  for (int k = 0; k < PILOT_CONTROL_COUNT; k++) {
    SCOPED_TRACE(changed[k].id);
    EXPECT_EQ(back.controls[k].id, changed[k].id);
    EXPECT_EQ(back.controls[k].type[0], changed[k].type[0]);
    EXPECT_EQ(back.controls[k].type[1], changed[k].type[1]);
    EXPECT_EQ(back.controls[k].value, changed[k].value);
    EXPECT_EQ(back.controls[k].flags[0], changed[k].flags[0]);
    EXPECT_EQ(back.controls[k].flags[1], changed[k].flags[1]);
    // The pilot taken binds them in the game's controller.
    EXPECT_EQ(get(changed[k].id).value, live[static_cast<size_t>(k)]);
  }
  EXPECT_FLOAT_EQ(back.mouse_sensitivity[0], 0.5f);
  EXPECT_FLOAT_EQ(back.mouse_sensitivity[1], 2.0f);
  for (int i = 0; i < 6; i++) EXPECT_FLOAT_EQ(back.joy_sensitivity[i], a.joy_sensitivity[i]) << i;
  EXPECT_FLOAT_EQ(back.mouse_deadzone, 0.8f) << "the key ramp";
  EXPECT_EQ(back.read_controller, 1);
  EXPECT_EQ(Current_pilot.filename, "Zzz.plt");
  EXPECT_EQ(read_bytes(dir_.file("Aaa.plt")), aaa_) << "the chosen pilot is left alone";
}

// A chosen pilot whose file is cut short (or damaged) gives nothing: what a read that stopped
// midway holds is partly the defaults, so the pilot on the page keeps its own controls and its
// file, and the box says that the chosen file could not be read.
TEST_F(PilotMenuTest, CopyControlsFromAnUnreadablePilotCopiesNothing) {
  ks_test::PilotFields a;
  a.name = "Aaa";
  a.mouse_sensitivity = {0.5f, 2.0f};
  a.deadzone = 0.8f;
  const std::vector<uint8_t> whole = ks_test::BuildPilotFile(a);
  ks_test::PilotFields z;
  z.name = "Zzz";
  z.difficulty = 3;
  z.mouse_sensitivity = {1.25f, 1.75f};
  const struct {
    const char* name;
    std::vector<uint8_t> aaa;
  } cases[] = {
      {"cut short at 139 bytes", {whole.begin(), whole.begin() + 139}},
      {"cut short before its last byte", {whole.begin(), whole.end() - 1}},
      {"an impossible mission count",
       [&] {
         ks_test::PilotFields bad = a;
         bad.mission_count = 1 << 30;
         return ks_test::BuildPilotFile(bad);
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    aaa_ = read_bytes(dir_.write("Aaa.plt", c.aaa));
    zzz_ = read_bytes(dir_.write("Zzz.plt", ks_test::BuildPilotFile(z)));
    pilot probe;
    probe.filename = "Aaa.plt";
    ASSERT_NE(probe.read_for_display(), PLTR_OK) << "the fixture is not readable whole";
    snprintf(Game_settings.default_pilot, DEFAULT_PILOT_SIZE, "Zzz.plt");
    Current_pilot = pilot{};
    Working_pilot = pilot{};

    std::string box_title, box_text;
    UiScript script;
    copy_controls_from_the_only_other(script, &box_title, &box_text);
    run(script);
    EXPECT_EQ(box_title, GetTableString(30));
    EXPECT_NE(box_text.find("Aaa.plt could not be read"), std::string::npos) << box_text;
    EXPECT_NE(box_text.find("nothing was copied to Zzz"), std::string::npos) << box_text;
    EXPECT_EQ(box_text.find("are now those of"), std::string::npos) << box_text;
    expect_files_unchanged();
    EXPECT_EQ(Current_pilot.filename, "Zzz.plt");
    EXPECT_FLOAT_EQ(Current_pilot.mouse_sensitivity[0], 1.25f) << "the pilot keeps its own settings";
  }
}

// An empty base directory forces creation: the name dialog comes first, Cancel there asks again,
// the name is trimmed, and OK leaves with the new pilot as the default pilot.
TEST_F(PilotMenuTest, EmptyDirectoryForcesCreation) {
  UiScript script;
  script.Key(3, SDLK_ESCAPE);  // cancelled: text 36 ...
  script.Key(8, SDLK_RETURN);  // ... acknowledged, asked again
  script.Capture(13, "pilot_name");
  int pass = type_name(script, 14, "  Aaa  ");
  script.Capture(pass, "pilot_config");
  click(script, pass + 1, 238);
  run(script);
  keep(script, "pilot_name");
  keep(script, "pilot_config");
  pilot back;
  back.filename = "Aaa.plt";
  ASSERT_EQ(back.read_for_display(), PLTR_OK);
  EXPECT_EQ(back.file_version, 43);
  EXPECT_EQ(back.name, "Aaa");
  EXPECT_STREQ(Game_settings.default_pilot, "Aaa.plt");
  EXPECT_EQ(Current_pilot.name, "Aaa");
}

// The child of the forced-creation error tests, run in a process of its own (the renderer's threads
// forbid a fork): forced creation in the base directory the parent names, the name typed, or with
// KS_PILOT_UNATTENDED no dialog answered at all.
TEST_F(PilotMenuTest, DISABLED_UnwritableDirectoryChild) {
  const char* base = getenv("KS_PILOT_BASE");
  ASSERT_NE(base, nullptr);
  snprintf(Base_directory, sizeof Base_directory, "%s", base);
  UiScript script;
  if (getenv("KS_PILOT_UNATTENDED")) {
    setenv("KS_NO_MESSAGEBOX", "1", 1);
  } else {
    type_name(script, 3, "Aaa");
    script.Install();
  }
  PilotSelect();
  ADD_FAILURE() << "the pilot menu returned";
}

// An unattended run (its dialogs only logged) with no pilot cannot be asked for a name: it ends with
// an error naming the way out, instead of asking forever.
TEST_F(PilotMenuTest, UnattendedRunWithoutAPilotEndsWithError) {
  ks_test::ProcessOptions options;
  options.env = {{"KS_PILOT_BASE", dir_.path()},
                 {"KS_PILOT_UNATTENDED", "1"},
                 {"SDL_VIDEODRIVER", "offscreen"},
                 {"ASAN_OPTIONS", "detect_leaks=0"}};
  options.timeout_ms = 60000;
  const ks_test::ProcessResult r = ks_test::run_process(
      "/proc/self/exe",
      {"--gtest_also_run_disabled_tests", "--gtest_filter=PilotMenuTest.DISABLED_UnwritableDirectoryChild"}, options);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("-pilot"), std::string::npos) << r.out << r.err;
}

// A base directory where no pilot can be written ends the forced creation with an error naming the
// way out, instead of asking for a name forever. The directory lies under a file, which blocks
// writing for root as well.
TEST_F(PilotMenuTest, UnwritableDirectoryEndsWithError) {
  dir_.write("blocker", std::string("not a directory"));
  ks_test::ProcessOptions options;
  options.env = {{"KS_PILOT_BASE", dir_.file("blocker/base")},
                 {"SDL_VIDEODRIVER", "offscreen"},
                 {"ASAN_OPTIONS", "detect_leaks=0"}};
  options.timeout_ms = 60000;
  const ks_test::ProcessResult r = ks_test::run_process(
      "/proc/self/exe",
      {"--gtest_also_run_disabled_tests", "--gtest_filter=PilotMenuTest.DISABLED_UnwritableDirectoryChild"}, options);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("-setdir"), std::string::npos) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find(dir_.file("blocker/base")), std::string::npos);
}

// File names: the nine characters become '_' in the file name only, leading blanks go.
TEST_F(PilotMenuTest, FileNamesFromPilotNames) {
  const struct {
    const char* name;
    const char* file;
  } cases[] = {
      {"Ace", "Ace"},     {"a/b:c", "a_b_c"},   {"\"*<>?|\\", "_______"},
      {"  lead", "lead"}, {"tail  ", "tail  "}, {"x.y z", "x.y z"},
  };
  for (const auto& c : cases) {
    std::string s = c.name;
    MakePilotFileName(s);
    EXPECT_EQ(s, c.file) << c.name;
  }
  // Creation keeps the characters in the pilot's name.
  UiScript script;
  type_name(script, 3, "a/b:c");
  pilot p;
  WithScript(script, [&] { EXPECT_TRUE(PilotCreate(&p, false)); });
  EXPECT_EQ(p.name, "a/b:c");
  EXPECT_EQ(p.filename, "a_b_c.plt");
  struct stat st {};
  EXPECT_EQ(stat(dir_.file("a_b_c.plt").c_str(), &st), 0);
  // A second pilot of the same file name is refused (text 37) and asked again; Cancel gives up.
  UiScript again;
  int pass = type_name(again, 3, "a:b/c");
  again.Key(pass, SDLK_RETURN);
  again.Key(pass + 4, SDLK_ESCAPE);
  pilot q;
  WithScript(again, [&] { EXPECT_FALSE(PilotCreate(&q, false)); });
  // Deleting by name when there is no file name.
  pilot by_name;
  by_name.name = "a/b:c";
  EXPECT_TRUE(by_name.delete_file());
  EXPECT_FALSE(by_name.delete_file());
  EXPECT_FALSE(pilot{}.delete_file());
}

// The listing: kinds, upper-case extensions, the skipped name; a file gone between listing and
// reading leaves the list; refused files are listed by their file name.
TEST_F(PilotMenuTest, ListingKindsAndVanishedFiles) {
  write_two_pilots();
  ks_test::PilotFields d;
  d.name = "Def";
  dir_.write("Def.pld", ks_test::BuildPilotFile(d));
  dir_.write("UP.PLT", ks_test::BuildPilotFile(d));
  dir_.write("Broken.plt", std::string("xx"));
  dir_.write("notes.txt", std::string("plt"));
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(sorted(PltGetPilots("", PLT_LIST_PILOTS)),
            (std::vector<std::string>{"Aaa.plt", "Broken.plt", "UP.PLT", "Zzz.plt"}));
  EXPECT_EQ(Num_pilots, 4);
  EXPECT_EQ(PltGetPilots("", PLT_LIST_DEFAULTS), (std::vector<std::string>{"Def.pld"}));
  std::vector<std::string> all = PltGetPilots("aaa.PLT", PLT_LIST_ALL);
  EXPECT_EQ(all.size(), 4u);
  EXPECT_EQ(all.back(), "Def.pld") << ".pld files come after the .plt files";
  EXPECT_EQ(Num_pilots, 4);

  Pilot_file_list = {"Aaa.plt", "Gone.plt", "Broken.plt", "Zzz.plt"};
  Num_pilots = 4;
  newuiListBox list;
  list.Create(nullptr, 1, 0, 0, 128, 128, 0x2000);
  NewPltUpdate(&list, 0, "Zzz.plt");
  EXPECT_EQ(Pilot_file_list, (std::vector<std::string>{"Aaa.plt", "Broken.plt", "Zzz.plt"}));
  EXPECT_EQ(Num_pilots, 3);
  ASSERT_EQ(list.GetNumItems(), 3);
  char row[64];
  ASSERT_TRUE(list.GetItem(1, row, sizeof row));
  EXPECT_STREQ(row, "Broken.plt");
  EXPECT_EQ(list.GetCurrentIndex(), 2) << "the named pilot is selected, without case";
  expect_files_unchanged();
}

// Without pictures for the pilot's name the chooser only explains and clears the picture.
TEST_F(PilotMenuTest, PictureChooserWithoutPicturesClearsThePicture) {
  Working_pilot.name = "Nobody";
  Working_pilot.picture_id = 7;
  Working_pilot.write_pending = false;
  UiScript script;
  script.Key(3, SDLK_RETURN);
  WithScript(script, [] { ShowPilotPicDialog(); });
  EXPECT_EQ(Working_pilot.picture_id, 0xFFFF);
  EXPECT_TRUE(Working_pilot.write_pending);
}

}  // namespace
