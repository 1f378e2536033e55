// The script-module manager against real probe modules: extraction from archives into the private
// directory, where modules may come from and which files are refused, loading, binding the level's
// scripts, reference counts, static and borrowed modules, unloading, and the table of game
// functions as the modules see it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/cfile.h"
#include "files/stringtable.h"
#include "platform/game_globals.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "common/netgame.h"
#include "platform/log.h"
#include "scripting/script_modules.h"
#include "tests/support/hog2_writer.h"
#include "tests/support/output_capture.h"
#include "tests/support/tempdir.h"
#include "world/trigger.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector, not an error. A probe that was not built
// therefore shows up later, as an archive entry without contents.
std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// These are the libraries as built. Most tests pack or copy their bytes through probe(); the ones
// that need a library loaded outside the manager open this path itself.
std::string probe_path(const std::string& kind) {
  return std::string(KS_BINARY_DIR) + "/modules/ks_probe_" + kind + ".so";
}

std::vector<uint8_t> probe(const std::string& kind) { return read_bytes(probe_path(kind)); }

// Whether the dynamic loader holds the library at path (without loading it).
bool loaded(const fs::path& path) {
  // RTLD_NOLOAD gives a handle only when the library is already resident, but that handle still
  // counts as a reference. Without the dlclose the query itself would keep the library loaded, and
  // the later checks that it has gone would fail.
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

// An ELF header of the given class, data order, type and machine, padded to 64 bytes.
std::vector<uint8_t> elf_header(uint8_t elf_class, uint8_t data, uint16_t type, uint16_t machine) {
  std::vector<uint8_t> b(64, 0);
  // After the four magic bytes come the class, the data order and the header version. The 16-bit
  // type and machine go in low byte first whatever the data argument says: machine 62 gives b[18]
  // = 62 and b[19] = 0.
  b[0] = 0x7f, b[1] = 'E', b[2] = 'L', b[3] = 'F', b[4] = elf_class, b[5] = data, b[6] = 1;
  b[16] = type & 0xff, b[17] = type >> 8, b[18] = machine & 0xff, b[19] = machine >> 8;
  return b;
}

// Gives each test its own base directory, extraction directory and probe trace, and puts the
// engine's globals into a known state. Those globals outlive a test, so whatever SetUp changes for
// the next test's sake has to be reset in TearDown.
class ScriptModules : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_threshold_ = Log_threshold;
    Log_threshold = KS_LOG_VERBOSE;
    snprintf(Base_directory, sizeof Base_directory, "%s", base_.path().c_str());
    fs::create_directories(base_.file("missions"));
    fs::create_directory(base_.file("tmp"));
    // Extraction refuses a directory that is open to others, so the mode is set outright instead
    // of being left to the umask of whoever runs the tests.
    fs::permissions(base_.file("tmp"), fs::perms::owner_all, fs::perm_options::replace);
    Temp_directory = base_.file("tmp");
    // The probes report their calls in the file named by this variable, and trace() reads it back.
    // The last argument replaces any value the environment already had.
    setenv("KS_PROBE_TRACE", base_.file("trace.txt").c_str(), 1);
    SetLanguage(0);
    GameModeFlags = 1;
    // The level module's start reports the game time; the game starts at 0.
    Game_time = 0;
    // The client role alone does not stop modules from loading: with GameModeFlags at 1 they load.
    // Only together with flags 4, as at the end of the borrowed library test, does this role make
    // the game a scripting client.
    Netgame.local_role = LR_CLIENT;
    InitTriggers();
    Num_triggers = 3;
    for (int i = 0; i < 3; i++) {
      Triggers[i].room = 4;
      Triggers[i].face = i;  // face 0 no script, 1 script 7, 2 script 99 (no instance)
    }
    Daravu_InitModuleLoader();
  }
  // Takes things down in the reverse order of their use: the modules first, then the extracted
  // copies they were loaded from, then the archives the copies came out of. The paths are cleared
  // last, so the calls before still see them.
  void TearDown() override {
    Daravu_ShutdownModuleLoader();
    Daravu_ClearExtractedScripts(false);
    for (int h : mounted_) cf_UnmountLibrary(h);
    Num_triggers = 0;
    GameModeFlags = 0;
    Game_time = 0;
    unsetenv("KS_PROBE_TRACE");
    Temp_directory.clear();
    Base_directory[0] = 0;
    Log_threshold = saved_threshold_;
  }

  // Writes an archive below the base directory and mounts it.
  int mount(const std::string& name, std::vector<ks_test::HogFile> files) {
    // A handle of 0 means the mount failed. EXPECT is used because gtest's ASSERT macros return
    // without a value and cannot stand in a function that returns one.
    const int h = cf_MountLibrary(base_.write(name, ks_test::hog2_bytes(std::move(files))));
    EXPECT_NE(h, 0) << name;
    mounted_.push_back(h);
    return h;
  }
  // A trace file that does not exist gives an empty list, so an empty result means that no probe
  // reported a call.
  std::vector<std::string> trace() const {
    std::vector<std::string> lines;
    std::ifstream in(base_.file("trace.txt"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The platform archive with the level and game probes and a string table for the level.
  int mount_platform() {
    // Seven entries, of which five end in .so. That is the 5 the tests expect from extraction and
    // from temp_files(); the string table and the notes are not copied. The two strings in
    // level1.str are the level module's string_count of 2.
    return mount("ks-win.hog", {{"level1.so", probe("level")},
                                {"game1.so", probe("game")},
                                {"static1.so", probe("static")},
                                {"initfail.so", probe("initfail")},
                                {"noexport.so", probe("noexport")},
                                ks_test::hog_text("level1.str", "!=!first string\n!/!\n!=!second string\n!/!\n"),
                                ks_test::hog_text("notes.txt", "x")});
  }
  // Each comparison adds 0 or 1. Only names ending in .tmp count, the extension the extracted
  // copies carry in place of .so.
  size_t temp_files() const {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(base_.file("tmp"))) n += e.path().extension() == ".tmp";
    return n;
  }

  ks_test::TempDir base_{"ks-scripts"};
  // Handles in the order of mounting, so back() is the archive mounted last. TearDown unmounts
  // them all.
  std::vector<int> mounted_;
  int saved_threshold_ = 0;
};

// Follows one level module through its whole life: extraction, loading, binding to the triggers, a
// repeated load, and the unload that must undo each of these except the extraction.
TEST_F(ScriptModules, LevelModuleFromThePlatformArchiveBindsItsScriptsAndUnloadsAtLevelEnd) {
  const int hog = mount_platform();
  EXPECT_EQ(Daravu_ExtractScriptsFromHog(hog, false), 5);
  EXPECT_EQ(Daravu_ExtractionDirectory(), fs::path(base_.file("tmp")));
  EXPECT_EQ(temp_files(), 5u);
  const fs::path copy = Daravu_ExtractedCopy("level1");
  ASSERT_FALSE(copy.empty());
  // rfind with position 0 can only match at the start, so this tests for the prefix "kss".
  EXPECT_EQ(copy.filename().string().rfind("kss", 0), 0u);

  ks_test::OutputCapture out;
  // The request differs from the archive entry level1.so in case and in extension. It still
  // matches, because modules are looked up by the bare name in lower case.
  const int slot = Daravu_LoadLevelModule("Level1.dll");
  const std::string log = out.text();
  ASSERT_EQ(slot, 0);
  EXPECT_NE(log.find("DARAVU: Found module (level1) in a temp file (" + copy.string() + ")"), std::string::npos);
  EXPECT_NE(log.find("DARAVU: Unable to create instance for trigger script (2)"), std::string::npos);
  EXPECT_NE(log.find("DARAVU: Level Module (level1) loaded successfully (2 custom handles)"), std::string::npos);
  EXPECT_NE(log.find("DARAVU: Module (level1) loaded from " + base_.file("ks-win.hog") + " (copy " + copy.string() +
                     "), MD5 "),
            std::string::npos);
  EXPECT_TRUE(loaded(copy));

  const ScriptModule& m = Script_modules[slot];
  // Compared whole, not bit by bit, so an unexpected flag such as SMF_STATIC or SMF_BORROWED would
  // fail here too.
  EXPECT_EQ(m.flags, SMF_IN_USE | SMF_LEVEL | SMF_EXTRACTED);
  EXPECT_EQ(m.references, 1);
  EXPECT_EQ(m.string_count, 2);
  char check[16];
  // The module prints the check word in hexadecimal. It is the base plus the number of filled
  // table slots, 123, the same count the last test finds in the table.
  snprintf(check, sizeof check, "%x", SCRIPT_API_CHECK_BASE + 123);
  // The list has exactly one line, so this also shows that the module was initialised once and
  // that loading destroyed no instance.
  EXPECT_EQ(trace(), std::vector<std::string>{std::string("init level name=level1 id=0 strings=2 first=first string "
                                                          "check=") +
                                              check + " filled=123 time=0"});
  // On success script_module holds the script's id, 7, and not the module's slot, which is 0 here.
  // Trigger 0 has no script, and trigger 2 names script 99, for which the module makes no
  // instance; both end at -1, and only the second is logged.
  EXPECT_EQ(Triggers[0].script_module, -1);
  EXPECT_EQ(Triggers[1].script_module, 7);
  EXPECT_NE(Triggers[1].script_instance, nullptr);
  EXPECT_EQ(Triggers[2].script_module, -1);
  EXPECT_EQ(Triggers[2].script_instance, nullptr);
  EXPECT_EQ(Level_module.custom_count, 2);
  EXPECT_EQ(Level_module.custom_ids[1], 12);
  EXPECT_TRUE(Daravu_LevelModuleRunning());

  // A second load answers the same slot and counts nothing.
  EXPECT_EQ(Daravu_LoadLevelModule("level1.dll"), slot);
  EXPECT_EQ(Script_modules[slot].references, 1);

  Daravu_UnloadLevelModule();
  const std::vector<std::string> lines = trace();
  // An assertion, because the next check starts at the second line. The first is still the init
  // line from loading; the other three come from the unload, where both instances are destroyed
  // before the module is shut down, while its code is still there to do it.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
            (std::vector<std::string>{"destroy 7 7", "destroy 0 0", "shutdown level"}));
  EXPECT_FALSE(loaded(copy));
  EXPECT_EQ(Script_modules[slot].flags, 0);
  EXPECT_EQ(Triggers[1].script_module, -1);
  EXPECT_EQ(Triggers[1].script_instance, nullptr);
  EXPECT_FALSE(Daravu_LevelModuleRunning());
  EXPECT_FALSE(Level_module.loaded);
}

// Game modules are counted: each load of the same name adds a reference and each unload takes one
// away, and the library goes when the count reaches 0. This differs from the level module, whose
// second load leaves the count at 1.
TEST_F(ScriptModules, GameModulesCountReferencesStayWhenStaticAndFailCleanly) {
  mount_platform();
  ASSERT_EQ(Daravu_ExtractScriptsFromHog(mounted_.back(), false), 5);
  const int game = Daravu_LoadGameModule("game1.dll");
  ASSERT_EQ(game, 0);
  EXPECT_EQ(Script_modules[game].flags, SMF_IN_USE | SMF_EXTRACTED);
  // A game module is loaded without this export, so the pointer stays null. The exports needed
  // differ by kind of module, which is why noexport.so fails below as a level module and loads as
  // a game module.
  EXPECT_EQ(Script_modules[game].GetTriggerScriptID, nullptr);
  // Names differing in case and extension name the same module.
  EXPECT_EQ(Daravu_LoadGameModule("GAME1"), game);
  EXPECT_EQ(Script_modules[game].references, 2);
  Daravu_UnloadModule(game);
  // Two loads and one unload leave one reference, so the library stays. The second unload brings
  // the count to 0 and closes it.
  EXPECT_TRUE(loaded(Daravu_ExtractedCopy("game1")));
  Daravu_UnloadModule(game);
  EXPECT_FALSE(loaded(Daravu_ExtractedCopy("game1")));

  // A static module stays at count 0 and goes at level end; so does every other game module.
  const int fixed = Daravu_LoadGameModule("static1.dll");
  const int other = Daravu_LoadGameModule("game1.dll");
  ASSERT_GE(fixed, 0);
  ASSERT_GE(other, 0);
  EXPECT_EQ(Script_modules[fixed].flags & SMF_STATIC, SMF_STATIC);
  {
    ks_test::OutputCapture out;
    Daravu_UnloadModule(fixed);
    EXPECT_NE(out.text().find("DARAVU: Module (static1) staying in memory due to static flag"), std::string::npos);
  }
  EXPECT_TRUE(loaded(Daravu_ExtractedCopy("static1")));
  // No level module is loaded at this point. The call still clears the game modules, both the
  // static one at count 0 and game1, which still holds a reference.
  Daravu_UnloadLevelModule();
  EXPECT_FALSE(loaded(Daravu_ExtractedCopy("static1")));
  EXPECT_FALSE(loaded(Daravu_ExtractedCopy("game1")));
  for (const ScriptModule& m : Script_modules) EXPECT_EQ(m.flags, 0);

  // A failing InitializeDLL: -2, the library unloaded again. A level module lacking an export: -3,
  // while the same file loads as a game module.
  ks_test::OutputCapture out;
  EXPECT_EQ(Daravu_LoadGameModule("initfail.dll"), -2);
  EXPECT_FALSE(loaded(Daravu_ExtractedCopy("initfail")));
  EXPECT_EQ(Daravu_LoadLevelModule("noexport.dll"), -3);
  EXPECT_FALSE(loaded(Daravu_ExtractedCopy("noexport")));
  EXPECT_GE(Daravu_LoadGameModule("noexport.dll"), 0);
  const std::string log = out.text();
  EXPECT_NE(log.find("DARAVU: Daravu_LoadGameModule(initfail.dll) error initializing module."), std::string::npos);
  EXPECT_NE(log.find("DARAVU: Daravu_LoadLevelModule(noexport.dll) couldn't import function."), std::string::npos);
  // The failed level load must not leave a slot marked as the level module's, though noexport now
  // holds a slot as a game module.
  for (const ScriptModule& m : Script_modules) EXPECT_EQ(m.flags & SMF_LEVEL, 0);
}

// Where a module may come from, and which files are refused before the dynamic loader sees them.
TEST_F(ScriptModules, ModulesComeOnlyFromTheBaseDirectoryOrCheckedCopies) {
  std::vector<uint8_t> elf32 = elf_header(1, 1, 3, 3);
  // Extraction looks at the names and not at the contents: both entries are copied and counted,
  // though neither can be loaded. The refusal comes when a module is asked for.
  const int hog = mount("ks-win.hog", {ks_test::hog_text("text.so", "not a library\n"), {"old.so", elf32}});
  ASSERT_EQ(Daravu_ExtractScriptsFromHog(hog, false), 2);
  base_.write("custom/sounds/taunt.so", probe("game"));
  base_.write("loose.so", probe("game"));
  base_.write("open.so", probe("game"));
  fs::permissions(base_.file("open.so"), fs::perms::others_write, fs::perm_options::add);
  // A module inside an archive that was never extracted does not exist.
  mount("ks.hog", {{"packed.so", probe("game")}});

  struct Case {
    const char* path;
    int result;
    const char* line;  // expected in the log
  };
  // Case holds plain pointers, so this name and the composed messages below must be named strings
  // that live until the loop is done.
  const std::string long_name(127, 'a');
  const std::string archive = base_.file("ks-win.hog");
  const std::string text_refused = "DARAVU: Module (text) from " + archive + " (copy " +
                                   Daravu_ExtractedCopy("text").string() + ") refused: not an ELF file";
  const std::string open_refused =
      "DARAVU: Module (open) from " + base_.file("open.so") + " refused: writable by others";
  // The results are -3 for a file that was found and refused, -1 for a module that was not found,
  // and 0 for any slot. A path with a directory in it finds nothing, even where the file exists,
  // as custom/sounds/taunt.so does.
  const Case cases[] = {
      {"text.dll", -3, text_refused.c_str()},
      {"old.dll", -3, "refused: not a 64-bit object"},
      {"taunt.dll", -1, "DARAVU: Daravu_LoadLevelModule(taunt.dll): Module doesn't exist"},
      {"custom/sounds/taunt.dll", -1, "Module doesn't exist"},
      {"../loose.dll", -1, "Module doesn't exist"},
      {long_name.c_str(), -1, "Module doesn't exist"},
      {"packed.dll", -1, "Module doesn't exist"},
      {"open.dll", -3, open_refused.c_str()},
      {"LOOSE.dll", 0, "DARAVU: Game Module (loose) loaded successfully"},
  };
  for (const Case& c : cases) {
    ks_test::OutputCapture out;
    const int result = Daravu_LoadGameModule(c.path);
    const std::string log = out.text();
    // Success is reported as a slot number, so every result from 0 upward is folded to 0 before
    // comparing.
    EXPECT_EQ(result < 0 ? result : 0, c.result) << c.path;
    EXPECT_NE(log.find(c.line), std::string::npos) << c.path << ": " << log;
    // A refused file is as good as a missing one: an error, never a fatal one.
    EXPECT_EQ(log.find("FATAL"), std::string::npos) << c.path << ": " << log;
  }
  // The level module's loader answers the same: a refused file is a library that cannot be loaded,
  // not a missing module.
  for (const char* path : {"open.dll", "text.dll"}) {
    ks_test::OutputCapture out;
    EXPECT_EQ(Daravu_LoadLevelModule(path), -3) << path;
    EXPECT_NE(out.text().find("refused: "), std::string::npos) << path << ": " << out.text();
  }
  fs::path file;
  std::string name;
  // The codes here differ from the loaders' codes: -1 comes with a file found loose in the base
  // directory, and -2 means nothing was found. The second call reuses the variable filled by the
  // first, so its empty path shows that a failed search clears it.
  EXPECT_EQ(Daravu_FindModuleFile("Loose", &file, &name), -1);
  EXPECT_EQ(file, fs::path(base_.file("loose.so")));
  EXPECT_EQ(name, "loose");
  EXPECT_EQ(Daravu_FindModuleFile(std::string(126, 'b').c_str(), &file, &name), -2);
  EXPECT_TRUE(file.empty());
}

TEST_F(ScriptModules, TheFileAndHeaderChecksRefuseWhatTheLoaderMustNotSee) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* why;  // empty: accepted
  };
  // The first two rows are too short to hold a header, so the length has to be checked before any
  // field is read. The next four each differ in one field from 2, 1, 3, 62, a 64-bit little-endian
  // shared object for x86-64, so each row reaches its own reason.
  const Case cases[] = {
      {{}, "not an ELF file"},
      {{0x7f, 'E', 'L', 'F'}, "not an ELF file"},
      {elf_header(1, 1, 3, 62), "not a 64-bit object"},
      {elf_header(2, 2, 3, 62), "not a little-endian object"},
      {elf_header(2, 1, 2, 62), "not a shared object"},
      {elf_header(2, 1, 3, 40), "built for another machine"},
      {probe("game"), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Daravu_CheckModuleHeader(c.bytes.data(), c.bytes.size()), c.why);
    // The same bytes written to disk must get the same answer from the file check. The one file is
    // overwritten for each row.
    EXPECT_EQ(Daravu_CheckModuleFile(base_.write("f.so", c.bytes), true), c.why);
  }
  // The link leads to a module whose bytes were just accepted, so a refusal here is about the link
  // and not about what it points to.
  fs::create_symlink(probe_path("game"), base_.file("link.so"));
  EXPECT_NE(Daravu_CheckModuleFile(base_.file("link.so"), false), "");
  EXPECT_EQ(Daravu_CheckModuleFile(base_.path(), false), "not a regular file");
  EXPECT_NE(Daravu_CheckModuleFile(base_.file("missing.so"), false), "");
}

TEST_F(ScriptModules, ExtractionTakesOnlyTrustedArchivesIntoAPrivateDirectory) {
  // Archives outside the base directory or its missions directory give no native code.
  const int stray = mount("elsewhere/ks-win.hog", {{"level1.so", probe("level")}});
  // Each archive fails on one point only: the first has the platform archive's name in the wrong
  // directory, this one lies in the right directory under another name.
  const int other = mount("other.hog", {{"level1.so", probe("level")}});
  for (int h : {stray, other}) {
    ks_test::OutputCapture out;
    EXPECT_EQ(Daravu_ExtractScriptsFromHog(h, false), 0);
    EXPECT_NE(out.text().find("refused: not the platform archive or a mission archive of the base directory"),
              std::string::npos);
  }
  // 0 is the handle of a failed mount, so extraction after one yields nothing.
  EXPECT_EQ(Daravu_ExtractScriptsFromHog(0, false), 0);
  EXPECT_TRUE(Daravu_ExtractedCopy("level1").empty());

  // A directory open to others, or a symbolic link to the user's own, takes no copy.
  const int hog = mount_platform();
  fs::create_directory(base_.file("shared"));
  fs::permissions(base_.file("shared"), fs::perms::all, fs::perm_options::replace);
  fs::create_directory_symlink(base_.file("tmp"), base_.file("linked"));
  for (const char* dir : {"shared", "linked"}) {
    // The directory is changed after the loader was initialised, and extraction still goes by the
    // new value, as the path in its message shows.
    Temp_directory = base_.file(dir);
    ks_test::OutputCapture out;
    EXPECT_EQ(Daravu_ExtractScriptsFromHog(hog, false), 0) << dir;
    const std::string log = out.text();
    EXPECT_NE(log.find("DARAVU: Extraction directory (" + base_.file(dir) + ") refused: "), std::string::npos) << log;
    EXPECT_TRUE(Daravu_ExtractionDirectory().empty());
  }
  // "linked" leads to tmp, which is itself acceptable, so a copy made through the link would turn
  // up in this count.
  EXPECT_EQ(temp_files(), 0u);
  EXPECT_TRUE(fs::is_empty(base_.file("shared")));
}

TEST_F(ScriptModules, MissionCopiesGoAtMissionReleaseAndThePlatformsWin) {
  const int platform = mount_platform();
  ASSERT_EQ(Daravu_ExtractScriptsFromHog(platform, false), 5);
  const fs::path platform_copy = Daravu_ExtractedCopy("level1");
  // LEVEL1.so clashes with the platform's level1 although the case differs. It holds the game
  // probe, so if it won, the name level1 would lead to a different module.
  const int mission = mount("missions/m.mnk", {{"LEVEL1.so", probe("game")}, {"mine.so", probe("level")}});
  ks_test::OutputCapture out;
  // The count includes the skipped entry: 2 are reported, but only mine.so adds a file, which
  // takes the directory from 5 copies to 6.
  EXPECT_EQ(Daravu_ExtractScriptsFromHog(mission, true), 2);
  EXPECT_NE(out.text().find("Skipped level1 (already extracted)"), std::string::npos);
  // The skipped module made no temporary file.
  EXPECT_EQ(temp_files(), 6u);
  EXPECT_EQ(Daravu_ExtractedCopy("level1"), platform_copy);
  const fs::path mission_copy = Daravu_ExtractedCopy("mine");
  ASSERT_TRUE(fs::exists(mission_copy));

  // With true only the mission's copies are deleted and forgotten, leaving the platform's 5. With
  // false, below, everything goes, including the choice of extraction directory.
  Daravu_ClearExtractedScripts(true);
  EXPECT_FALSE(fs::exists(mission_copy));
  EXPECT_TRUE(Daravu_ExtractedCopy("mine").empty());
  EXPECT_TRUE(fs::exists(platform_copy));
  EXPECT_EQ(temp_files(), 5u);
  Daravu_ClearExtractedScripts(false);
  EXPECT_EQ(temp_files(), 0u);
  EXPECT_TRUE(Daravu_ExtractionDirectory().empty());
  EXPECT_TRUE(Daravu_ExtractedCopy("level1").empty());
}

TEST_F(ScriptModules, SixtyFourModulesFillTheTable) {
  for (int i = 0; i < MAX_SCRIPT_MODULES; i++) base_.write("g" + std::to_string(i) + ".so", probe("game"));
  base_.write("one_more.so", probe("game"));
  // Slots are handed out from the lowest free one, so the module g followed by i lands in slot i.
  // This fills the table to its last entry.
  for (int i = 0; i < MAX_SCRIPT_MODULES; i++) ASSERT_EQ(Daravu_LoadGameModule(("g" + std::to_string(i)).c_str()), i);
  ks_test::OutputCapture out;
  EXPECT_EQ(Daravu_LoadGameModule("one_more"), -4);
  EXPECT_EQ(Daravu_LoadLevelModule("one_more.dll"), -4);
  module_handle game;
  // This handle is opened outside the manager and takes no slot. The mission loader would only
  // borrow it, yet it too needs a free slot and answers -4 like the others.
  ASSERT_TRUE(module_Load(&game, probe_path("game")));
  EXPECT_EQ(Daravu_LoadMissionModule("one_more", &game), -4);
  // A module loaded already is still found.
  EXPECT_EQ(Daravu_LoadGameModule("g5"), 5);
  const std::string log = out.text();
  // The messages quote the name as the caller gave it, with its extension where there was one, and
  // not the reduced name used for the lookup.
  EXPECT_NE(log.find("DARAVU: Daravu_LoadGameModule(one_more): No available slots"), std::string::npos);
  EXPECT_NE(log.find("DARAVU: Daravu_LoadLevelModule(one_more.dll): No available slots\n"), std::string::npos);
  EXPECT_NE(log.find("DARAVU: Daravu_LoadMissionModule(one_more): No available slots"), std::string::npos);
  module_Free(&game);
}

// The test owns the library handle and lends it to the manager, so the manager may drop its slot
// but not close the library. The test frees the handle itself afterwards.
TEST_F(ScriptModules, TheMissionModuleBorrowsTheGameModulesLibrary) {
  module_handle game;
  ASSERT_TRUE(module_Load(&game, probe_path("game")));
  EXPECT_EQ(Daravu_LoadMissionModule("anarchy", nullptr), -1);
  const int slot = Daravu_LoadMissionModule("anarchy", &game);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(Script_modules[slot].flags, SMF_IN_USE | SMF_BORROWED);
  // The library's owner is responsible for initialising it, so the slot keeps no pointer to
  // InitializeDLL while the event entry points are filled in. This is also why the trace is still
  // empty at the end.
  EXPECT_EQ(Script_modules[slot].InitializeDLL, nullptr);
  EXPECT_NE(Script_modules[slot].CallInstanceEvent, nullptr);
  EXPECT_TRUE(Mission_module_loaded);
  // Level end keeps it; freeing it leaves the library loaded and never shuts it down.
  Daravu_UnloadLevelModule();
  EXPECT_TRUE(Mission_module_loaded);
  Daravu_UnloadMissionModule();
  EXPECT_FALSE(Mission_module_loaded);
  EXPECT_TRUE(loaded(probe_path("game")));
  EXPECT_TRUE(trace().empty());
  module_Free(&game);

  // A library without the exports: a game type with no object scripts of its own, which is no
  // fault, so the line is a debug record.
  module_handle other;
  ASSERT_TRUE(module_Load(&other, std::string(KS_BINARY_DIR) + "/modules/ks_test_module.so"));
  const int saved_threshold = Log_threshold;
  Log_threshold = KS_LOG_DEBUG;
  {
    ks_test::OutputCapture out;
    EXPECT_EQ(Daravu_LoadMissionModule("bare", &other), -3);
    const std::string log = out.text();
    const size_t at = log.find("DARAVU: Daravu_LoadMissionModule(bare) couldn't import function.");
    EXPECT_NE(at, std::string::npos) << log;
    const size_t line = at == std::string::npos ? 0 : log.rfind('\n', at) + 1;  // npos + 1 is 0: the first line
    // Looks for the level word only between the start of the line and the message, so a DEBUG on
    // another line cannot satisfy it. If the message was not found, the range becomes the whole
    // log and the check above has already failed.
    EXPECT_NE(log.substr(line, at - line).find(" DEBUG "), std::string::npos) << log;
    EXPECT_EQ(log.find(" ERROR "), std::string::npos) << log;
    EXPECT_EQ(log.find(" WARN "), std::string::npos) << log;
  }
  Log_threshold = saved_threshold;
  EXPECT_FALSE(Mission_module_loaded);
  module_Free(&other);

  // On a network client nothing loads.
  GameModeFlags = 4;
  Netgame.local_role = LR_CLIENT;
  EXPECT_TRUE(Daravu_IsScriptingClient());
  // On a client the level loader answers -2 and the mission loader -1. The codes belong to each
  // function: from the game loader, -2 means a failed InitializeDLL.
  EXPECT_EQ(Daravu_LoadLevelModule("level1.dll"), -2);
  EXPECT_EQ(Daravu_LoadMissionModule("anarchy", &other), -1);
  // The flags are still 4, so the role alone makes the difference here.
  Netgame.local_role = LR_SERVER;
  EXPECT_FALSE(Daravu_IsScriptingClient());
}

TEST_F(ScriptModules, TheTableIsFullUpToItsFirstNullAndHoldsTheCheckWord) {
  // Slots 0 to 122 are filled without a gap and everything from 123 on is null. A function added
  // to the table changes this count, the check word and the numbers in the level module's trace,
  // so they have to be changed together.
  for (int i = 0; i < SCRIPT_API_SLOTS; i++) EXPECT_EQ(Script_api_table.slots[i] != nullptr, i < 123) << i;
  EXPECT_EQ(Script_api_check_word, SCRIPT_API_CHECK_BASE + 123);
  EXPECT_EQ(Script_api_table.check_word, Script_api_check_word);
  EXPECT_EQ(Daravu_ComputeApiCheckWord(), Script_api_check_word);
}

}  // namespace
