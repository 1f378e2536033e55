// Fuzz target of the table-file readers: the input is read as "Table.gam", "extra.gam" and
// "Table.loc" by the start-up loops, searched for a game-file, a sound, a door, a texture, a weapon
// a megacell, a ship and a generic object page and loaded by name, read as a tagged page of every
// kind (written back when accepted), loaded and undone as a mission's add-on table, read and
// rewritten as a lock file, read as the locker and version files, and rewritten by the table tools
// (delete, reorder, texture series). The built-in object kinds are moved to their slots only when
// the input defines all three (a table set without them ends the program by design). Pages of
// types 3 and 4 end the program in the main, local and add-on loops by design, so in the copies
// those loops read they are turned into empty pages, found by the same page walk the loops make.
// The folder also holds the sounds, images (".bgf" and ".pcx") and the model the seed pages name,
// so that texture, weapon, generic object and ship pages get as far as assigning what they name.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "files/texture.h"
#include "files/vclip.h"
#include "tables/object_info.h"
#include "tables/static_ids.h"
#include "platform/log.h"
#include "render/polymodel.h"
#include "sound/sound_files.h"
#include "tables/addon.h"
#include "tables/doorpage.h"
#include "tables/weapon.h"
#include "tables/ship.h"
#include "tables/gamefile.h"
#include "tables/genericpage.h"
#include "tables/manage.h"
#include "tables/megapage.h"
#include "tables/pagelock.h"
#include "tables/shippage.h"
#include "tables/soundpage.h"
#include "tables/tabletools.h"
#include "tables/texpage.h"
#include "tables/weaponpage.h"
#include "world/door_table.h"
#include "tests/support/bgf_builder.h"
#include "tests/support/bof_writer.h"
#include "tests/support/pcx_builder.h"
#include "platform/fix.h"
#include "world/megacell.h"

namespace {

std::string g_dir;

void remove_dir() {
  std::error_code ec;
  std::filesystem::remove_all(g_dir, ec);
}

void write_file(const char* name, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen((g_dir + "/" + name).c_str(), "wb");
  if (!f) abort();
  if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) abort();
  fclose(f);
}

// A private directory that is the only search path.
void set_up_once() {
  if (!g_dir.empty()) return;
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ks-fuzz-table-XXXXXX";
  if (!mkdtemp(pattern.data())) abort();
  g_dir = pattern;
  atexit(remove_dir);
  Log_threshold = KS_LOG_NONE;
  cf_ClearSearchPaths();
  if (!cf_AddSearchPath(g_dir)) abort();
  // The lock files of the table tools live in the private directory too.
  snprintf(mng_net.lock_file, MNG_PATH_LEN, "%s/table.lok", g_dir.c_str());
  snprintf(mng_net.lock_temp_file, MNG_PATH_LEN, "%s/lock.tmp", g_dir.c_str());
  snprintf(mng_net.locker_file, MNG_PATH_LEN, "%s/locker", g_dir.c_str());
  snprintf(mng_net.version_file, MNG_PATH_LEN, "%s/TableVersion", g_dir.c_str());
  // Sound files that the seed pages name, so that replaced sounds free and restore real files.
  const std::vector<uint8_t> wav = {'R', 'I', 'F', 'F', 40,  0,   0,   0,   'W',  'A',  'V', 'E', 'f',  'm',  't', ' ',
                                    16,  0,   0,   0,   1,   0,   1,   0,   0x22, 0x56, 0,   0,   0x44, 0xAC, 0,   0,
                                    2,   0,   16,  0,   'd', 'a', 't', 'a', 4,    0,    0,   0,   1,    0,    2,   0};
  for (const char* name : {"laser.wav", "boom.wav", "other.wav", "a.wav", "b.wav"}) write_file(name, wav);
  // Images and the model the seed pages name: textures, weapon images, object and ship models.
  angle_InitTables();
  bm_InitBitmaps();
  for (const char* name : {"a.bgf", "fire.bgf", "hull.bgf"})
    write_file(name, ks_test::bgf_image(122, name, 4, 4, std::vector<uint16_t>(16, 0xFC00)).data());
  ks_test::Bytes pcx = ks_test::pcx_header(ks_test::PcxHeader{});
  pcx.u8(1).u8(2).u8(3).u8(4);
  ks_test::pcx_palette(pcx, std::vector<uint8_t>(768, 0x80));
  write_file("hud.pcx", pcx.data());
  ks_test::BofModel shot = ks_test::BoxChainModel(2);
  shot.guns = {{0, {0, 0, 1}, {0, 0, 1}}, {1, {1, 0, 0}, {0, 0, 1}}};
  shot.batteries = {{{0, 1}, {}}};
  write_file("shot.bof", ks_test::WriteBof(shot));
}

// The pages a load loop reaches: from the start, each page's declared end, until a head is cut
// short, the type is above the last (unless the loop skips unknown types, as the add-on loop
// does), or the length is bad. Types 3 and 4 among them become 0.
std::vector<uint8_t> without_fatal_types(const uint8_t* data, size_t size, bool skip_unknown) {
  std::vector<uint8_t> bytes(data, data + size);
  size_t pos = 0;
  while (size - pos >= 5) {
    uint8_t type = bytes[pos];
    int64_t length = static_cast<int32_t>(bytes[pos + 1] | bytes[pos + 2] << 8 | bytes[pos + 3] << 16 |
                                          static_cast<uint32_t>(bytes[pos + 4]) << 24);
    if (type == 3 || type == 4) bytes[pos] = 0;
    if ((type > PAGETYPE_LAST && !skip_unknown) || length < 4 ||
        static_cast<int64_t>(pos + 1) + length > static_cast<int64_t>(size))
      break;
    pos += 1 + static_cast<size_t>(length);
  }
  return bytes;
}

// The input after its first byte as each kind's older tagged page; an accepted page is written
// back in that layout.
void read_tagged_pages(CFILE* file) {
  CFILE* out = cf_Open((g_dir + "/tagged.out").c_str(), "wb");
  if (!out) abort();
  auto again = [file]() { cf_Seek(file, 1, SEEK_SET); };
  again();
  sound_page sound;
  if (mng_ReadSoundPage(file, &sound)) mng_WriteSoundPage(out, &sound);
  again();
  megacell_page megacell;
  if (mng_ReadMegacellPage(file, &megacell)) mng_WriteMegacellPage(out, &megacell);
  again();
  std::unique_ptr<texture_page> texture = std::make_unique<texture_page>();
  if (mng_ReadTexturePage(file, texture.get())) mng_WriteTexturePage(out, texture.get());
  again();
  if (mng_ReadShipPage(file, &mng_ship_page)) mng_WriteShipPage(out);
  again();
  std::unique_ptr<weapon_page> weapon = std::make_unique<weapon_page>();
  if (mng_ReadWeaponPage(file, weapon.get())) mng_WriteWeaponPage(out, weapon.get());
  again();
  std::unique_ptr<generic_page> generic = std::make_unique<generic_page>();
  if (mng_ReadGenericPage(file, generic.get())) mng_WriteGenericPage(out, generic.get());
  free(generic->objinfo_struct.description);
  cf_Close(out);
}

// The input as a lock file and as the table the tools rewrite (in the private directory).
void run_table_tools(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  write_file("table.lok", bytes);
  snprintf(mng_lock_holder, sizeof mng_lock_holder, "alice");
  mng_network_tables = true;
  page_lock lock{};
  lock.type = PAGETYPE_SOUND;
  snprintf(lock.name, sizeof lock.name, "laser");
  mng_TestPageLock(&lock);
  mng_TestPageHeldByUser(&lock);
  mng_network_tables = false;
  mng_ListUserPagelocks();
  mng_FreeUserPagelocks();
  mng_DeleteDuplicatePagelocks();
  const char* names[] = {"laser", "hatch"};
  const int types[] = {PAGETYPE_SOUND, PAGETYPE_DOOR};
  mng_UnlockPagelockSeries(names, types, 2);
  snprintf(lock.holder, sizeof lock.holder, "alice");
  mng_AddOrReplacePagelock("boom", &lock);
  mng_DeletePagelockSeries(names, 2, PAGETYPE_SOUND);
  // The locker and version files, read as the input.
  write_file("locker", bytes);
  write_file("TableVersion", bytes);
  mng_CheckIfLockerPresent();
  TableVersionCurrent();

  // The local table's names point into the private directory while the tools run.
  char table[MNG_PATH_LEN], temp[MNG_PATH_LEN];
  memcpy(table, mng_local_table_filename, sizeof table);
  memcpy(temp, mng_local_temp_table_filename, sizeof temp);
  snprintf(mng_local_table_filename, MNG_PATH_LEN, "%s/tools.gam", g_dir.c_str());
  snprintf(mng_local_temp_table_filename, MNG_PATH_LEN, "%s/tools.tmp", g_dir.c_str());
  write_file("tools.gam", bytes);
  mng_DeletePage("hatch", PAGETYPE_DOOR, 1);
  ReorderPages(1);
  mng_DeleteTexPageSeries(names, 2, 1);
  memcpy(mng_local_table_filename, table, sizeof table);
  memcpy(mng_local_temp_table_filename, temp, sizeof temp);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  set_up_once();
  std::vector<uint8_t> safe = without_fatal_types(data, size, false);
  write_file("Table.gam", safe);
  write_file("extra.gam", std::vector<uint8_t>(data, data + size));
  // Every local page takes a track lock and a full track-lock table is fatal: a table that could
  // hold that many pages is not read as the local table.
  write_file("Table.loc", size < 9u * MAX_TRACKLOCKS ? safe : std::vector<uint8_t>{});
  write_file("mission.gam", without_fatal_types(data, size, true));
  InitGamefiles();
  ClearSoundTables();
  // Door pages register their models: free them each run so that the model table never fills.
  InitDoors();
  FreeAllPolyModels();
  // Texture, weapon and megacell pages fill fixed tables: empty them each run.
  ReleaseAllTextures();
  InitTextures();
  FreeAllVClips();
  ResetVClipTable();
  InitWeapons();
  InitMegacells();
  mng_InitTrackLocks();
  mng_reading_local = false;
  mng_current_extra_file = "";
  // Ship and generic object pages fill fixed tables too.
  FreeAllObjectInfo();
  InitObjectInfoTable();
  InitShips();
  mng_LoadNetPages(1);
  mng_LoadLocalPages();
  bool fixed_kinds = true;
  for (const char* name : Static_object_names) fixed_kinds = fixed_kinds && FindObjectInfoByName(name) >= 0;
  if (fixed_kinds) RemapStaticIDs();

  gamefile page;
  mng_FindSpecificGamefilePage("ks.str", &page);
  sound_page sound;
  mng_FindSpecificSoundPage("laser", &sound, 0);
  mng_LoadSoundByName("boom", nullptr);
  mng_FindSpecificDoorPage("hatch", 0);
  std::unique_ptr<texture_page> texture = std::make_unique<texture_page>();
  mng_FindSpecificTexPage("fire", texture.get(), 0);
  mng_LoadTextureByName("door a", nullptr);
  std::unique_ptr<weapon_page> weapon = std::make_unique<weapon_page>();
  mng_FindSpecificWeaponPage("ping", weapon.get(), 0);
  mng_LoadWeaponByName("splitter", nullptr);
  megacell_page megacell;
  mng_FindSpecificMegacellPage("hill", &megacell, 0);
  mng_FindSpecificShipPage("pyro", 0);
  mng_LoadGenericByName("hunter", nullptr);

  // The add-on table replaces and adds records, is read again as at the next level, and is undone.
  if (mng_AddAddonTable("mission.gam")) {
    mng_LoadAddonPages();
    mng_LoadAddonPages();
    mng_FreeAddonTables();
  }

  if (CFILE* file = cf_Open("extra.gam", "rb")) {
    if (cf_GetLength(file) > 0) {
      cf_Seek(file, 1, SEEK_SET);
      mng_ReadGamefilePage(file, &page);
      cf_Seek(file, 1, SEEK_SET);
      door_page tagged_door;
      mng_ReadDoorPage(file, &tagged_door);
      read_tagged_pages(file);
    }
    cf_Close(file);
  }
  run_table_tools(data, size);
  return 0;
}
