// Writes the seed corpora of the fuzz targets (tests/fuzz/corpus/<reader>/) with the project's own
// writers and the byte builders of tests/support: small valid files of every kind each reader
// takes, plus the reproducers of faults fuzzing found. Run by hand after changing a format:
//   cmake --build build --target fuzz_seed_writer && build/tests/fuzz/fuzz_seed_writer tests/fuzz/corpus
// (the build's probe modules and kit must be built: the writer loads the probe modules for the
// script-state seed, and records the demo seeds on the build's kit with its script modules running).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/bitmap.h"
#include "files/bitmap_local.h"
#include "common/game_mode.h"
#include "files/cfile.h"
#include "files/hog2.h"
#include "platform/game_globals.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "objects/object_table.h"
#include "savegame/gamesave.h"
#include "tests/support/multi_damage_packets.h"
#include "savegame/save_blocks.h"
#include "savegame/save_xlate.h"
#include "savegame/tests/save_level_fixture.h"
#include "savegame/demo.h"
#include "savegame/demo_records.h"
#include "savegame/tests/demo_fixture.h"
#include "objects/object.h"
#include "common/game_time.h"
#include "scripting/script_modules.h"
#include "scripting/script_state.h"
#include "scripting/script_timers.h"
#include "sound/aencode.h"
#include "common/netgame.h"
#include "tests/support/bgf_builder.h"
#include "tests/support/file_transfer_bytes.h"
#include "tests/support/multi_packet_builder.h"
#include "tests/support/multi_rank_packets.h"
#include "tests/support/bof_writer.h"
#include "tests/support/bsf_writer.h"
#include "tests/support/bytes.h"
#include "tests/support/hog2_writer.h"
#include "tests/support/zip_writer.h"
#include "menus/guidebot_menu.h"
#include "multiplayer/multisafe.h"
#include "multiplayer/multi_match.h"
#include "tests/support/pilot_builder.h"
#include "tests/support/ppics_builder.h"
#include "tests/support/level_builder.h"
#include "tests/support/mve_writer.h"
#include "tests/support/table_builder.h"
#include "tests/support/tga_builder.h"
#include "tests/support/hsm_builder.h"
#include "services/services_local.h"
#include "telcom/hotspot_map.h"
#include "tools/kit.h"
#include "tools/kit_telcom.h"
#include "tools/kit_movie.h"
#include "tools/kit_start.h"
#include "game/level_flow.h"
#include "game/mission.h"

namespace fs = std::filesystem;
using ks_test::Bytes;

namespace {

// main sets this from its argument before the first seed function runs. put() and the two
// script-state functions build their paths on it, so none of them may be called earlier.
fs::path Root;

// Creates the reader's directory on demand and truncates the file, so a second run replaces a seed
// of the same name. Two seeds of one reader given the same name would leave just the later one,
// and a seed that is renamed here leaves its old file in the corpus.
void put(const std::string& reader, const std::string& name, const std::vector<uint8_t>& bytes) {
  fs::create_directories(Root / reader);
  std::ofstream out(Root / reader / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
// Goes through the byte overload, so the text reaches the disk exactly as given, with CR LF pairs
// and NUL bytes kept. A plain literal stops at its first NUL on its way into std::string, so
// callers whose text holds a NUL pass std::string(literal, length).
void put(const std::string& reader, const std::string& name, const std::string& text) {
  put(reader, name, std::vector<uint8_t>(text.begin(), text.end()));
}
// A file that cannot be opened gives an empty vector, not an error. The braces pick the vector's
// iterator-pair constructor, which reads the stream to its end.
std::vector<uint8_t> load(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes n 16-bit pixels that are the same in every run of the writer. i / 3 repeats a value three
// times, and the mask keeps the sum out of the top bit, which is set in every pixel: with seed 1
// the first three are 0x8000 | 101 = 0x8065 and the next three 0x8000 | 138 = 0x808A.
std::vector<uint16_t> pattern(int n, int seed) {
  std::vector<uint16_t> v;
  for (int i = 0; i < n; i++) v.push_back(static_cast<uint16_t>(0x8000 | (((i / 3) * 37 + seed * 101) & 0x7FFF)));
  return v;
}

// Sets just the fields that the bitmap seeds vary; the others keep BgfHeader's defaults. mips is a
// signed byte, so the file's byte 255 is asked for as -1 and its byte 128 as -128.
ks_test::BgfHeader header(uint8_t type, uint16_t w, uint16_t h, int8_t mips = 1, const std::string& name = "in.bgf") {
  ks_test::BgfHeader hd;
  hd.type = type;
  hd.width = w;
  hd.height = h;
  hd.mips = mips;
  hd.name = name;
  return hd;
}

// A bitmap of the table written by the game's own writer, bm_SaveFileBitmap.
std::vector<uint8_t> saved_bitmap(int w, int h, bool mipped, bool format_4444) {
  // The extra bytes for the smaller levels have to be asked for at allocation, since
  // bm_GenerateMipMaps below needs room for them. An image without mip levels asks for none.
  int n = bm_AllocBitmap(w, h, mipped ? static_cast<int>(bm_MipExtraBytes(w, h)) : 0);
  uint16_t* p = GameBitmaps[n].pixels;
  std::vector<uint16_t> px = pattern(w * h, w);
  // Fills the full-size level only: w * h pixels, with the width as the seed, so images of
  // different widths get different content.
  std::copy(px.begin(), px.end(), p);
  // Only the format mark changes. The words already copied stay as they are and now count as 4444
  // pixels, which is enough for a seed, as the colours themselves do not matter.
  if (format_4444) GameBitmaps[n].format = BITMAP_FORMAT_4444;
  snprintf(GameBitmaps[n].name, BITMAP_NAME_LEN, "in.bgf");
  // Comes after the pixels and the format are in place, because the smaller levels are made from
  // the finished full-size one.
  if (mipped) bm_GenerateMipMaps(n);
  fs::path tmp = fs::temp_directory_path() / "ks-seed.bgf";
  // The game's writer takes a path, so the bytes make a detour through a temporary file, which is
  // read back and removed. The table entry is freed before returning, so no bitmap of one seed
  // stays for the next.
  bm_SaveFileBitmap(tmp.c_str(), n);
  bm_FreeBitmap(n);
  std::vector<uint8_t> bytes = load(tmp);
  fs::remove(tmp);
  return bytes;
}

void bgf_seeds() {
  // saved_bitmap takes entries of the game's bitmap table, so the table has to be set up first;
  // the matching shutdown is at the end of this function. The seeds built with bgf_header do not
  // go through the table.
  bm_InitBitmaps();
  put("bgf", "saved-16x8.bgf", saved_bitmap(16, 8, false, false));
  put("bgf", "saved-32x32-mipped-4444.bgf", saved_bitmap(32, 32, true, true));
  for (uint8_t type : {121, 122, 123, 124, 127}) {
    Bytes b = bgf_header(header(type, 4, 4));
    // A 4 x 4 image needs 16 pixels: the run gives 6 and the singles below give 10. The two bytes
    // in between belong to neither call, so the reader meets them at a command boundary.
    ks_test::rle_run(b, 6, 0x8123).u8(1).u8(251);
    ks_test::rle_singles(b, pattern(10, type));
    put("bgf", "type-" + std::to_string(type) + ".bgf", b.data());
  }
  // Just the header: no pixel data follows it for this type.
  put("bgf", "type-126.bgf", bgf_header(header(126, 4, 4)).data());
  {
    // Three levels of an 8 x 8 image take 64, 16 and 4 pixels (8 x 8, 4 x 4 and 2 x 2), which is
    // where the first three counts below come from.
    Bytes b = bgf_header(header(122, 8, 8, 3));
    ks_test::rle_singles(b, pattern(64, 1));
    ks_test::rle_singles(b, pattern(16, 2));
    ks_test::rle_singles(b, pattern(4, 3));
    ks_test::rle_singles(b, pattern(1, 4));  // a level past the stored count
    Bytes second = bgf_header(header(123, 2, 2, 1, "two.bgf"));
    ks_test::rle_singles(second, pattern(4, 5));
    // The second image's bytes follow the first's directly. A reader that stops in the wrong place
    // in the first image therefore starts the second one in the wrong place too.
    put("bgf", "three-levels-then-second-image.bgf", b.raw(second.data()).data());
  }
  for (uint8_t depth : {24, 32})
    for (uint8_t desc : {0x00, 0x28}) {
      // Uncompressed rows of a 3 x 2 image, once for each pair of depth and descriptor. The
      // descriptor goes into the file name in decimal, so 0x28 gives "tga-rows-24-40.tga".
      ks_test::BgfHeader hd = header(2, 3, 2);
      hd.depth = depth;
      hd.descriptor = desc;
      hd.image_id = "id";
      Bytes b = bgf_header(hd);
      // Six pixels take 6 * 24 / 8 = 18 bytes or 6 * 32 / 8 = 24 bytes. The values step by 40 and
      // wrap at 256, so byte 7 is 280 - 256 = 24.
      for (int i = 0; i < 6 * depth / 8; i++) b.u8(static_cast<uint8_t>(i * 40));
      put("bgf", "tga-rows-" + std::to_string(depth) + "-" + std::to_string(desc) + ".tga", b.data());
    }
  {
    ks_test::BgfHeader hd = header(10, 5, 3);
    Bytes b = bgf_header(hd);
    // In a run-length TGA the low seven bits of a packet's first byte are its length less one.
    // 0x80 | 6 repeats one colour 7 times and 2 announces 3 single colours, so 10 of the 15 pixels
    // are done and 5 are left when the next packet claims 128.
    b.u8(0x80 | 6).u32(0xFF0000FF).u8(2).u32(0x80FFFFFF).u32(0x00000000).u32(0xFF123456);
    b.u8(0x80 | 127).u32(0xFF00FF00);  // runs past the end of the image
    put("bgf", "tga-packets.tga", b.data());
  }
  // Reproducers: huge images over a few bytes whose pixels are not read, and stored names with a
  // directory part.
  Bytes ten;
  // Ten pixels are all the data that the huge images below get.
  ks_test::rle_singles(ten, pattern(10, 9));
  // 40000 x 26000 is 1,040,000,000 pixels, or 2,080,000,000 bytes at 16 bits each, which still
  // fits a signed 32-bit size. An overflow check alone does not stop such an image; its size has
  // to be compared with the bytes that are there.
  put("bgf", "repro-mip-byte-0-huge.bgf", bgf_header(header(122, 40000, 26000, 0)).raw(ten.data()).data());
  put("bgf", "repro-mip-byte-255-huge.bgf", bgf_header(header(121, 40000, 26000, -1)).raw(ten.data()).data());
  put("bgf", "repro-mip-byte-128-huge.bgf", bgf_header(header(124, 40000, 26000, -128)).data());
  put("bgf", "repro-type-126-huge.bgf", bgf_header(header(126, 40000, 26000)).data());
  put("bgf", "repro-mip-byte-127.bgf", bgf_header(header(122, 2, 2, 127)).raw(ten.data()).data());
  // 30000 x 30000 is 900 million pixels in a TGA header, again with the ten pixels' worth of bytes
  // behind it.
  put("bgf", "repro-tga-huge-paged-in.tga", bgf_header(header(2, 30000, 30000)).raw(ten.data()).data());
  for (const char* name : {"sub/in.bgf", "/etc/passwd", "..", "..\\in.bgf"}) {
    // The length of the stored name tells the files apart: 10, 11, 2 and 9 characters here. A
    // further name needs a length not yet used, or its seed replaces another one.
    std::string file = std::string("repro-stored-name-") + std::to_string(std::string(name).size()) + ".bgf";
    Bytes b = bgf_header(header(122, 2, 2, 1, name));
    put("bgf", file, ks_test::rle_singles(b, pattern(4, 7)).data());
  }
  bm_ShutdownBitmaps();
}

void zip_seeds(const fs::path& source) {
  fs::path data = source / "files/tests/data";
  // These archives already exist as test data of the ZIP reader and are copied unchanged. load()
  // gives no error for a missing one, so its seed would then be an empty file.
  for (const char* name : {"sample.zip", "comment.zip", "bzip2.zip", "noentry.zip"})
    put("zip", name, load(data / name));
  // Reproducers: a deflated entry claiming 4 GiB, and a comment cut short.
  std::vector<uint8_t> b = load(data / "sample.zip");
  // The end record of a ZIP is 22 bytes long when it has no comment, so counting back from the end
  // of the file works just because sample.zip has none.
  size_t end = b.size() - 22;
  // Bytes 16 to 19 of the end record hold the offset of the central directory, lowest byte first.
  // The top byte is widened before its shift, so that a value of 128 or more does not run into the
  // sign bit of an int.
  size_t cd = b[end + 16] | b[end + 17] << 8 | b[end + 18] << 16 | static_cast<size_t>(b[end + 19]) << 24;
  // The first deflated entry's uncompressed size (the third entry of the directory).
  for (int i = 0; i < 2; i++) {
    // A directory entry is 46 fixed bytes followed by its name, extra field and comment, whose
    // 16-bit lengths stand at offsets 28, 30 and 32. Adding all of them steps to the next entry;
    // two steps reach the third.
    size_t n = b[cd + 28] | b[cd + 29] << 8, x = b[cd + 30] | b[cd + 31] << 8, c = b[cd + 32] | b[cd + 33] << 8;
    cd += 46 + n + x + c;
  }
  // Offset 24 of a directory entry is its uncompressed size. Four 0xFF bytes claim 4,294,967,295,
  // one byte less than 4 GiB. The local header in front of the data is not touched and keeps the
  // true size.
  for (int i = 0; i < 4; i++) b[cd + 24 + i] = 0xFF;
  put("zip", "repro-claims-4GiB.zip", b);
  std::vector<uint8_t> whole = load(data / "comment.zip");
  // The min keeps the end iterator inside the vector should comment.zip ever be shorter than 1128
  // bytes; it would then be copied whole.
  std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(std::min<size_t>(whole.size(), 1128)));
  put("zip", "repro-comment-cut-short.zip", cut);
}

void hog2_seeds() {
  using ks_test::hog_text;
  using ks_test::HogFile;
  // Four entries that differ in kind: text, a name in mixed case with 300 bytes, an empty entry
  // and binary data with a zero byte in front. The variants below reuse the same list, so each
  // differs from the plain archive in one respect.
  std::vector<HogFile> files = {hog_text("readme.txt", "a text entry\nwith two lines\n"),
                                hog_text("Level1.D3L", std::string(300, 'L')), hog_text("empty.txt", ""),
                                HogFile("data.bin", {0, 1, 2, 3, 255})};
  put("hog2", "three-entries.hog", ks_test::hog2_bytes(files));
  ks_test::HogOptions gap;
  gap.gap = 16;
  put("hog2", "gap-before-data.hog", ks_test::hog2_bytes(files, gap));
  ks_test::HogOptions count;
  // The directory claims 2,147,483,647 entries, the largest signed 32-bit count, while four are
  // there.
  count.count = 0x7FFFFFFF;
  put("hog2", "repro-count-huge.hog", ks_test::hog2_bytes(files, count));
  ks_test::HogOptions offset;
  offset.data_offset = 0xFFFFFFF0;
  put("hog2", "repro-data-offset-past-end.hog", ks_test::hog2_bytes(files, offset));
  std::vector<HogFile> lying = files;
  // Only the length in the directory record changes; the data of "Level1.D3L" stays at 300 bytes.
  // The index counts in the order of the list above, not in the order the archive writer puts the
  // entries in.
  lying[1].length = 0xFFFFFFFF;
  put("hog2", "repro-length-past-end.hog", ks_test::hog2_bytes(lying));
  // A 7-KB mission archive whose level entry claims 1.6 GB: readers sized their buffers from it.
  std::vector<HogFile> mission = {hog_text("ks.msn", "NAME Kit\nNUMLEVELS 1\nLEVEL 1\nMINE ks1.ksl\n"),
                                  hog_text("ks1.ksl", "KSLV" + std::string(7000, 'k'))};
  mission[1].length = 1634222947;
  put("hog2", "repro-entry-length-1634222947.hog", ks_test::hog2_bytes(mission));
  ks_test::HogOptions unsorted;
  // Keeps the entries in the order given (z, n..., a) in place of the writer's sorted one, so a
  // search that relies on sorted names is tried on names that are not. The middle name has 44
  // characters.
  unsorted.sort = false;
  std::vector<HogFile> names = {hog_text("z.txt", "z"), hog_text(std::string(40, 'n') + ".txt", "long"),
                                hog_text("a.txt", "a")};
  put("hog2", "unsorted-long-names.hog", ks_test::hog2_bytes(names, unsorted));
}

void settings_seeds() {
  // The registry lives in a block of its own: Export writes the file, and the object is gone
  // before load() reads it and the file is removed.
  fs::path tmp = fs::temp_directory_path() / "ks-seed.reg";
  {
    CRegistry reg(tmp.c_str());
    reg.CreateKey("Version");
    uint32_t major = 1, minor = 6;
    reg.CreateRecord("Major", REGT_DWORD, &major);
    reg.CreateRecord("Minor", REGT_DWORD, &minor);
    reg.CreateKey("Kestrun3");
    reg.CreateRecord("local directory", REGT_STRING, "/home/pilot/kestrun3");
    reg.CreateRecord("net directory", REGT_STRING, "");
    // The quotes are part of the value, so writer and reader have to agree on how a quote inside a
    // quoted value is stored.
    reg.CreateRecord("Default_pilot", REGT_STRING, "Pilot \"quoted\" name");
    reg.CreateRecord("RS_gamma", REGT_STRING, "1.600000");
    uint32_t big = 0xFFFFFFFF;
    reg.CreateRecord("RS_resolution", REGT_DWORD, &big);
    reg.Export();
  }
  put("settings", "written.reg", load(tmp));
  fs::remove(tmp);
  // Lines that go wrong in different ways: a value and a key without their closing mark, a value
  // without quotes, a name that never ends, and a dword of nine hex digits, which is more than 32
  // bits. [K] and [k] differ by case alone, as do their values "a" and "A". The last line ends
  // without a line break.
  put("settings", "hand-made.reg",
      "; note\r\n[K]\r\n\"a\"=dword: 1a,9\r\n\"b\"=\"no closing quote\r\n[Open\r\n\"c\"=abc\r\n\"d\"= \t\"x\"\r\n"
      "\"orphan\r\n[k]\r\n\"A\"=\"same key, other case\"\r\n\"e\"=dword:1FFFFFFFF\r\n\"f\"=d");
  std::string many;
  // i % 150 uses each key name twice, so the second half opens keys that exist already: K0 gets v0
  // at first and v150 later. That makes 150 names and 300 values.
  for (int i = 0; i < 300; i++)
    many += "[K" + std::to_string(i % 150) + "]\n\"v" + std::to_string(i) + "\"=dword:" + std::to_string(i) + "\n";
  put("settings", "repro-many-keys-and-values.reg", many);
  // The 600-character value has no closing quote and is followed by "[evil]" on the same line. A
  // reader that took long lines in pieces could meet that tail at the start of a piece and take it
  // for a key.
  put("settings", "long-lines.reg",
      "[K]\n\"a\"=\"" + std::string(600, 'x') + "[evil]\n\"" + std::string(300, 'n') + "\"=\"v\"\n");
}

void text_seeds() {
  // SPEED is defined as 5, used, defined again as 9 and used again, so the two uses show which
  // definition counts at that point. UNDEFINED has none. Line ends of all three kinds occur: LF,
  // CR LF and a lone CR.
  put("inffile", "keywords.inf",
      "[settings]\n# a comment line\n#SPEED 5\nspeed=#SPEED\ncolor: 255, 128; 0\nname \"pilot one\"\n@command x\n"
      "volume=#UNDEFINED\n\tkey = a ,b;c\r\n#SPEED 9\nspeed=#SPEED\r" +
          std::string(300, 'l') + "\n=\n:;,\n");
  std::string defines;
  // 200 definitions over 120 names: D0 to D79 are defined twice, D0 first as 0 and then as 120.
  for (int i = 0; i < 200; i++) defines += "#D" + std::to_string(i % 120) + " " + std::to_string(i) + "\n";
  // Uses D0 to D199, so the last 80 names have no definition.
  for (int i = 0; i < 200; i++) defines += "speed=#D" + std::to_string(i) + "\n";
  put("inffile", "repro-many-definitions.inf", defines);
  put("dedicated_config", "arena-server.cfg", ks_kit::ServerConfigText());
  // Settings share a line behind a comma or a semicolon, and several values do not fit their
  // setting: text or a negative number for a number, a 40-character game name, a 500-character
  // message. At the end PPS is set from a defined name and from one without a definition.
  put("dedicated_config", "every-variable.cfg",
      "[server config file]\nPPS: 100, TimeLimit: 20000; KillGoal abc\nRespawnTime -5\nGameName: " +
          std::string(40, 'g') +
          "\nMissionName=x.mnk\nMaxPlayers 1\nUseSmoothing 1\nSendRotVel 1\n"
          "MultiSettingsFile s.mps\nDisallowPowerup Nothing\nAllowPowerup Nothing\nTQRUsername u\nTQRPassword p\n"
          "BrightPlayers 1\nPeer2Peer 1\nAccurateCollisions 1\nConsolePassword c\nAllowRemoteConsole 1\n"
          "RemoteConsolePort 99999\nPermissable 1\nNumTeams 9\nTQRHostingLobby l\nRandomizeRespawn 0\n"
          "AllowMouselook 1\nAudioTauntDelay -1.5\nSetLevel 3\nSetDifficulty 9\nMOTD " +
          std::string(500, 'm') + "\nQuit\nEndLevel\nStartRtLog\n#D 7\nPPS #D\nPPS #NONE\n");
  // The password is a terminal control sequence rather than text. Beside it stand a value after
  // "=" without a space, a line that starts with a blank, a line of nothing but a separator and
  // one of 300 characters.
  put("dedicated_config", "console-lines.cfg",
      "[server config file]\nSay hi\nSay 2: to two\nConsolePassword: \x1b[2J\nSetLevel=0\n $line\n\t:\n" +
          std::string(300, 'x') + "\n");

  // The regular form: one tab between name and value and CR LF at the line ends. The file below
  // breaks both habits.
  put("multi_settings", "friday.mps",
      "NAME\tFriday Night\r\nMISSION\tfury.mnk\r\nSCRIPT\tAnarchy.ksm\r\nPPS\t10\r\nPEERPEER\tFALSE\r\n"
      "PERMISSABLE\tTRUE\r\nRANDOMIZERESPAWN\tTRUE\r\nROTVEL\tFALSE\r\nUSESMOOTHING\tFALSE\r\n"
      "BRIGHTPLAYERS\tFALSE\r\nMAXPLAYERS\t8\r\nRESPAWNTIME\t60\r\nKILLGOAL\t25\r\nTIMELIMIT\t0\r\n"
      "ACCWEAP\tFALSE\r\nMLOOK\tTRUE\r\nDIFFICULTY\t2\r\nOBJBAN\tShield Orb\r\nSHIPBAN\tHawk\r\n");
  // 300 and 260 do not fit a byte, KILLGOAL is negative and maxplayers has no value at all. Names
  // come in both cases, with blanks and tabs mixed, and the last line is in order again, so
  // reading has to go on past the bad ones.
  put("multi_settings", "odd-lines.mps",
      "name   My \t Game\nPPS\t300\nDIFFICULTY\t260\nKILLGOAL\t-3\nmaxplayers\nBOGUS\tline\nSHIPBAN\thawk\n"
      "OBJBAN\tNo Such\nNAME\t" +
          std::string(300, 'x') + "\n\nTIMELIMIT\t20\n");

  put("remote_console", "wrong-password.txt", "guess\r\n");
  // The login is followed by commands, by backspaces before and after a single character, by an
  // unknown command, and by a password change in the middle of the session.
  put("remote_console", "session.txt",
      std::string(
          "sesame\r\nSay hi\r\nPPS 20\r\n\x08\x08x\x08\r\nBogus 1\r\n$kick 3\r\nconsolepassword=new\r\nlogout\r\n"));
  put("remote_console", "long-line.txt", "sesame\n" + std::string(300, 'y') + "\n\xff\xfb\x01\xff\xfd\x03telnet\r\n");

  // The doubled backslashes put two-character escapes into the file: it holds a backslash and an
  // n, not a line break. One string ends in a single backslash, one is empty, and one of 600
  // characters is the last.
  put("stringtable", "languages.str",
      "!=!First string\n!G!Erste\n!S!Primera\n!I!Prima\n!F!Premier\n!/!\n\n!=!Escapes \\\"q\\\" \\n \\t \\\\ "
      "\\65\\0gone\n"
      "!G!Nur deutsch\n!=!Trailing backslash\\\n!/!\n!=!\n!X!unknown tag\nplain line\r\n!=!" +
          std::string(600, 's') + "\n");
  // No entry starts with the "!=!" line that the entries of the other file start with.
  put("stringtable", "only-german.str", "!G!eins\n!G!zwei\n!G!drei\n");

  // 45 pairs of a name and its Spanish form. The 80-character line added at the end has no "!=!"
  // line of its own, so it is a second Spanish form for the last name.
  std::string names;
  for (int i = 0; i < 45; i++) names += "!=!name" + std::to_string(i) + "\n!S!nombre" + std::to_string(i) + "\n";
  put("bindnames", "many-names.str", names + "!S!" + std::string(80, 'n') + "\n");
  put("bindnames", "few-names.str", "!=!bspc\n!S!retroceso\n!S!tab\n!=!\n!S!\\\\\n");

  put("startup_options", "options.txt",
      "-framecap 144 -limitframe 20 -mlooksens 2.5 -mousesens 1 +host 3000 -useport 4000 -tqrport 27900 "
      "-nomultibmp");
  // Numbers outside their range: 70000 is above the largest port, 65535, and 1e40 is above the
  // largest float, about 3.4e38. "nan" passes for a number in many parsers, yet fails every
  // comparison with a limit.
  put("startup_options", "out-of-range.txt",
      "-framecap 0.0000001 +host 70000 -tqrport -1 -mousesens nan -mlooksens 1e40");
  // The first option is followed by another option where its value should be, "12x" is a number
  // with a tail, and the last option ends the line.
  put("startup_options", "missing-values.txt", "-framecap -useport 12x -framecap");
  put("startup_options", "huge-limitframe.txt", "-limitframe 1e300 -limitframe");
  put("connection_requests", "url.txt", "x -url kestrun3://ip/10.0.0.5:2092");
  put("connection_requests", "connect.txt", "x +connect 1.2.3.4:99 +cl_tqrtrack 0");
  put("connection_requests", "heat.txt", "x -heat ip 1.2.3.4 port 2092");
  // A host of 99 characters and one of 90, to be copied into whatever buffers the request has.
  put("connection_requests", "long-host.txt", "x +connect " + std::string(99, 'h') + " -heat " + std::string(90, 'p'));
  put("connection_requests", "short-link.txt", "x -url kestrun3:/ -url");

  put("server_query", "status.txt", "\\status\\secure\\IXFRZB");
  // The length is given because the text holds a NUL: 9 characters, the NUL and 9 more make 19.
  // Without it the string would end behind "abc".
  put("server_query", "echo-nul.bin", std::string("\\echo\\abc\0\\players\\", 19));
  put("server_query", "keywords.txt", "\\BASIC\\information\\rules\\players\\ECHO\\secure\\");
  put("connection_list", "kit.txt", "Direct TCP~IP.ksc\nTessarin Online.ksc\nZeta.ksc\nQUIET.KSC");
  // Names that are nothing but separators or an extension, one that matches a name of the other
  // file but for its case, and bytes outside ASCII. The last name has no line break behind it.
  put("connection_list", "odd-names.txt", "~~.ksc\n.ksc\ntessarin online.KSC\na.b.c~d.ksc\n\xff\x01.ksc");
  put("connection_args", "directip.txt", "-directip 10.0.0.5:2092 -tqr 10.0.0.7 -port 3000");
  // An address with nothing between and behind its colons, and an option at the end of the line
  // whose value is absent.
  put("connection_args", "ip-and-heat.txt", "+ip 10.1.1.1 --port 7 -heat host:: -directip");
  put("connection_args", "long-values.txt",
      "-directip " + std::string(90, 'h') + ":" + std::string(5, '9') + " -tqr :");

  put("args", "options.txt", "-windowed -width 1024 --dedicated server.cfg +host \"My Game Name\" -launched");
  // An empty quoted argument, then a quote that is opened and not closed again, so the rest of the
  // line with its double blanks falls inside it.
  put("args", "quotes-and-blanks.txt", "\"\" \"unterminated   two  spaces -X -x " + std::string(150, 'a'));
  std::string many;
  for (int i = 0; i < 40; i++) many += "-opt" + std::to_string(i) + " ";
  put("args", "more-than-the-table.txt", many);
  // The arguments are separated by NUL, as in a real argument block: 5 + 10 + 8 + 4 = 27 bytes
  // with their terminators. The length is spelled out, since the string would otherwise end behind
  // "prog".
  put("args", "argv-with-nuls.bin",
      std::string("prog\0-windowed\0--width\0"
                  "800\0",
                  27));
}

}  // namespace

void bof_seeds() {
  using namespace ks_test;
  // A chain of two boxes is the plain model here. The damaged files below are byte edits of its
  // output, so they depend on where the writer puts its first chunk.
  BofModel box = BoxChainModel(2);
  box.version = 1900;
  put("bof", "box-chain-1900.bof", WriteBof(box));
  BofModel keyed = BoxChainModel(3);
  keyed.version = 2300;
  keyed.textures = {"a", "b"};
  keyed.submodels[0].faces[0].texture = 1;
  // Each key starts with its time. The times rise, and rot_last and pos_last have to name the last
  // of them, 20 here and 4 for submodel 1 below.
  keyed.submodels[0].rot_keys = {{0, {0, 0, 1}, 0}, {10, {0, 0, 1}, 0x4000}, {20, {0, 1, 0}, 0x4000}};
  keyed.submodels[0].pos_keys = {{0, {}}, {10, {1, 0, 0}}, {20, {3, 0, 0}}};
  keyed.submodels[0].rot_last = keyed.submodels[0].pos_last = 20;
  keyed.submodels[1].properties = "$fov=90,2,3";
  keyed.submodels[1].rot_keys = {{0, {0, 1, 0}, 0}, {4, {0, 1, 0}, 0x100}};
  keyed.submodels[1].rot_last = 4;
  keyed.submodels[2].properties = "$glow=1,0.5,0,2";
  keyed.guns = {{0, {0, 0, 1}, {0, 0, 1}}, {1, {}, {}}};
  keyed.ground_planes = {{0, {}, {}}};
  keyed.attach_points = {{2, {}, {}}};
  keyed.attach_ups = {{0, 1, 0}};
  keyed.batteries = {{{0, 1}, {1}}};
  // A chunk with a made-up id and an odd length of 3, so whatever follows it does not start on an
  // even offset.
  keyed.extra_chunks = {{"JUNK", {1, 2, 3}}};
  put("bof", "timed-keys-batteries-2300.bof", WriteBof(keyed));
  BofModel untimed = BoxChainModel(2);
  untimed.version = 2100;
  untimed.rotation_as_anim = true;
  untimed.submodels[1].properties = "$rotate=2";
  // Every key of both submodels has time 0, so the times cannot put the keys in order or give them
  // a span.
  for (BofSubmodel& s : untimed.submodels) {
    s.rot_keys = {{0, {0, 0, 1}, 0}, {0, {0, 0, 1}, 0x2000}};
    s.pos_keys = {{0, {}}, {0, {0, 1, 0}}};
  }
  put("bof", "untimed-anim-rotator-2100.bof", WriteBof(untimed));
  // Hostile: a chunk longer than the file, a negative chunk length, a parent loop, a count far
  // beyond the bytes, a thirty-one submodel chain.
  std::vector<uint8_t> bytes = WriteBof(box);
  // The first chunk's id takes bytes 8 to 11 of the file and its length bytes 12 to 15, lowest
  // byte first. Changing the lowest byte is enough to carry the chunk past the end of this small
  // file.
  bytes[12] = 0xFF;
  put("bof", "hostile-chunk-past-end.bof", bytes);
  // The four bytes make 0xFFFFFFF0, which is -16 as a signed length: added to the read position,
  // it would move back instead of on.
  bytes[12] = 0xF0, bytes[13] = 0xFF, bytes[14] = 0xFF, bytes[15] = 0xFF;
  put("bof", "hostile-negative-chunk.bof", bytes);
  BofModel loop = BoxChainModel(2);
  loop.submodels[0].parent = 1;
  put("bof", "hostile-parent-loop.bof", WriteBof(loop));
  // Written afresh, because the length field of the old copy is spoiled. Bytes 16 to 19 are the
  // first value inside the chunk, the submodel count, which becomes 0x7FFFFFFF.
  bytes = WriteBof(box);
  bytes[16] = 0xFF, bytes[17] = 0xFF, bytes[18] = 0xFF, bytes[19] = 0x7F;
  put("bof", "hostile-huge-submodel-count.bof", bytes);
  BofModel many = BoxChainModel(31);
  // Only the first box keeps its geometry. The long chain of parents is what this file is for, and
  // without the other boxes it stays small.
  for (size_t i = 1; i < many.submodels.size(); i++) many.submodels[i].faces.clear(), many.submodels[i].verts.clear();
  put("bof", "hostile-31-submodels.bof", WriteBof(many));
  // Reproducers: non-finite numbers the reader once accepted and the drawing sent on.
  BofModel vertex = BoxChainModel(2);
  // A NaN and both infinities in one vertex: a NaN fails every comparison, so a check written as
  // "too small or too large" lets it through.
  vertex.submodels[1].verts[2] = {std::nanf(""), INFINITY, -INFINITY};
  put("bof", "repro-non-finite-vertex.bof", WriteBof(vertex));
  BofModel radius = BoxChainModel(2);
  radius.radius = std::nanf("");
  radius.submodels[0].offset = {0, INFINITY, 0};
  put("bof", "repro-non-finite-radius-offset.bof", WriteBof(radius));
  BofModel keys = BoxChainModel(2);
  keys.version = 2300;
  // Here the spoiled numbers sit in the animation, in a rotation axis and a position key, while
  // the geometry stays finite. The key times are in order, so the keys themselves are accepted as
  // a sequence.
  keys.submodels[0].rot_keys = {{0, {0, 0, 1}, 0}, {10, {std::nanf(""), 0, 1}, 0x4000}};
  keys.submodels[0].pos_keys = {{0, {}}, {10, {INFINITY, 0, 0}}};
  keys.submodels[0].rot_last = keys.submodels[0].pos_last = 10;
  put("bof", "repro-non-finite-keys.bof", WriteBof(keys));
}

// Level files that load, so that the queries and the BSP build behind the reader run: two rooms
// joined by a portal with boxes, a read BSP tree and generic names; the reproducers of the BSP
// builder's faults (overlapping rooms, a non-finite vertex, a floor of many coplanar quads).
void level_seeds() {
  using ks_test::LevelBuilder;
  using ks_test::LevelRoom;
  // The texture names and level information that each level of this function starts with. They
  // differ in nothing but the chunks that follow.
  auto start = [](LevelBuilder& b) {
    b.NameList("TXNM", {"rock"});
    b.Info("Seed", "Seeds", "", "");
  };

  // The two boxes touch at x = 20: face 1 of the first and face 0 of the second lie on that plane
  // and become the two sides of one portal.
  LevelRoom a = ks_test::MakeLevelBoxRoom(0, {0, 0, 0}, {20, 20, 20});
  LevelRoom c = ks_test::MakeLevelBoxRoom(1, {20, 0, 0}, {40, 20, 20});
  a.faces[1].portal = 0;
  c.faces[0].portal = 0;
  // Each portal names its own face, then the room and the portal on the other side: room 0 leads
  // through face 1 to portal 0 of room 1, and room 1 through face 0 back to portal 0 of room 0.
  // The faces' portal numbers set above have to agree, and both sides share the centre (20, 10,
  // 10).
  a.portals = {{0, 1, 1, 0, {20, 10, 10}}};
  c.portals = {{0, 0, 0, 0, {20, 10, 10}}};
  a.path_point = {10, 10, 10};
  c.path_point = {30, 10, 10};
  LevelBuilder joined(132);
  start(joined);
  joined.NameList("GNNM", {"Hunter", "", "Shard"});
  joined.Rooms({a, c});
  // Boxes for room 0 (its six faces, no sectors), none stored for room 1.
  size_t mark = joined.BeginChunk("AABB");
  joined.I32(-1);
  joined.I32(1);
  joined.I32(0);
  for (const ks_test::LevelFace& f : a.faces) {
    // Starts with the limits swapped, low at 1e9 and high at -1e9, so the first vertex replaces
    // both. The boxes are written in the order of the room's faces, which is the only thing that
    // ties a box to its face.
    vector mn{1e9f, 1e9f, 1e9f}, mx{-1e9f, -1e9f, -1e9f};
    for (int16_t v : f.verts) {
      const vector& p = a.verts[static_cast<size_t>(v)];
      mn = {std::min(mn.x, p.x), std::min(mn.y, p.y), std::min(mn.z, p.z)};
      mx = {std::max(mx.x, p.x), std::max(mx.y, p.y), std::max(mx.z, p.z)};
    }
    joined.Vec(mn);
    joined.Vec(mx);
  }
  joined.I32(0);
  joined.Vec({10, 10, 10});
  joined.Vec({10, 10, 10});
  joined.I16(0);
  joined.I32(0);
  joined.EndChunk(mark);
  // A read tree: the floor of room 0, open space in front, solid behind.
  mark = joined.BeginChunk("CNBS");
  joined.I32(12345);
  joined.U8(0);
  // Normal (0, 1, 0) and distance 0 make the plane y = 0, where the box of room 0 has its floor.
  joined.Vec({0, 1, 0});
  joined.F32(0);
  joined.I16(0);
  joined.I16(2);
  joined.U8(255);
  joined.U8(1);
  joined.U8(2);
  joined.EndChunk(mark);
  put("level", "portal-boxes-tree-generics-v132.lvl", joined.bytes());

  LevelBuilder overlapping(132);
  start(overlapping);
  // The boxes share the cube from 10 to 20 on every axis, though no portal joins them, so planes
  // of one room cut through the other.
  overlapping.Rooms({ks_test::MakeLevelBoxRoom(0, {0, 0, 0}, {20, 20, 20}),
                     ks_test::MakeLevelBoxRoom(1, {10, 10, 10}, {30, 30, 30})});
  put("level", "repro-bsp-overlapping-rooms.lvl", overlapping.bytes());

  LevelRoom spoiled = ks_test::MakeLevelBoxRoom(0, {0, 0, 0}, {20, 20, 20});
  LevelRoom inner = ks_test::MakeLevelBoxRoom(1, {5, 5, 5}, {15, 15, 15});
  // The spoiled vertices go into the inner room. The room called "spoiled" keeps its finite box
  // from 0 to 20 and encloses the other one, which spans 5 to 15.
  inner.verts[0].x = std::nanf("");
  inner.verts[7].y = INFINITY;
  LevelBuilder nonfinite(132);
  start(nonfinite);
  nonfinite.Rooms({spoiled, inner});
  put("level", "repro-bsp-non-finite-splitter.lvl", nonfinite.bytes());

  // One room: a 30 x 30 floor of quads sharing their corners, under a box.
  const int n = 30;
  LevelRoom floor = ks_test::MakeLevelBoxRoom(0, {0, 0, 0}, {300, 50, 300});
  // Takes one face out of the box; the grid of quads laid at y = 0 below comes in its stead.
  floor.faces.erase(floor.faces.begin() + 2);
  // Taken before the grid's vertices are added, so it is the index of the first of them. 31 x 31 =
  // 961 vertices follow, and the indices stay far below the limit of 16 bits.
  const int16_t base = static_cast<int16_t>(floor.verts.size());
  for (int k = 0; k <= n; k++)
    for (int i = 0; i <= n; i++)
      floor.verts.push_back({10.0f * static_cast<float>(i), 0, 10.0f * static_cast<float>(k)});
  for (int k = 0; k < n; k++)
    for (int i = 0; i < n; i++) {
      // A row has n + 1 = 31 vertices, so the quad at column 1 of row 2 starts at base + 1 + 62 =
      // base + 63. Its other corners are the one in the next row (+31), that one's neighbour (+32)
      // and its own neighbour (+1). Adjoining quads use the same vertices, and 900 quads end up on
      // one plane.
      const int16_t v = static_cast<int16_t>(base + i + k * (n + 1));
      ks_test::LevelFace f;
      f.verts = {v, static_cast<int16_t>(v + n + 1), static_cast<int16_t>(v + n + 2), static_cast<int16_t>(v + 1)};
      floor.faces.push_back(f);
    }
  LevelBuilder coplanar(132);
  start(coplanar);
  coplanar.Rooms({floor});
  put("level", "repro-bsp-coplanar-floor.lvl", coplanar.bytes());
}

// Levels with every object and gameplay chunk, at versions where their layouts differ: old handles
// and script data (44, 93), the connectivity tables read and rebuilt (110) and kept (132).
void level_gameplay_seeds() {
  using ks_test::LevelBuilder;
  using ks_test::LevelObject;
  // The same level is written once per version. What differs between the files is the builder's
  // layout for that version and the trigger fields chosen below.
  for (int version : {44, 93, 110, 132}) {
    ks_test::LevelRoom a = ks_test::MakeLevelBoxRoom(0, {0, 0, 0}, {20, 20, 20});
    ks_test::LevelRoom c = ks_test::MakeLevelBoxRoom(1, {20, 0, 0}, {40, 20, 20});
    a.faces[1].portal = 0;
    c.faces[0].portal = 0;
    a.portals = {{0, 1, 1, 0, {20, 10, 10}}};
    c.portals = {{0, 0, 0, 0, {20, 10, 10}}};
    LevelBuilder b(version);
    b.NameList("TXNM", {"rock"});
    b.NameList("GNNM", {"Crate"});
    b.Info("Seed", "Seeds", "", "");
    b.Rooms({a, c});
    b.ObjectHandles({0x805, 0x80A});
    LevelObject cam;
    cam.handle = 0x805;
    cam.type = 9;  // camera
    cam.name = "eye";
    cam.pos = {10, 10, 10};
    cam.script_name = "Script";
    // Copies the camera, so the name, the script and whatever is not set again below are shared.
    // The crate does the same; a field added to the camera shows up in all three objects.
    LevelObject sound = cam;
    sound.handle = 6;
    sound.type = 24;  // sound source
    sound.room = 1;
    sound.pos = {30, 10, 10};
    sound.sound_source = true;
    sound.sound_name = "Hum";
    sound.sound_index = 1;
    LevelObject crate = cam;
    crate.handle = 7;
    crate.type = 11;  // clutter
    // The crate is the one object outside the two rooms: its room number has the top bit set over
    // 300. The value is put together unsigned, as it does not fit a positive 32-bit int.
    crate.room = static_cast<int32_t>(0x80000000u | 300);
    crate.lightmaps = true;
    crate.lightmap_faces = {{{0, {0, 0.5f, 1}, {0, 0, 1}}}};
    b.Objects({cam, sound, crate});
    b.PlayerStarts({1, 2, 3});
    // Two fields of a trigger depend on the version: files up to 102 (44 and 93 here) get 0 and 1,
    // the later ones (110 and 132) get 1 and 8.
    b.Triggers({{"door",
                 0,
                 static_cast<int16_t>(version <= 102 ? 0 : 1),
                 static_cast<uint16_t>(version <= 102 ? 1 : 8),
                 1,
                 {}}});
    // The path crosses the portal: its first point, (5, 5, 5), lies in room 0 and its second, (30,
    // 5, 5), in room 1.
    b.Paths({{"patrol", 1, {{{5, 5, 5}, 0, 0, {0, 0, 1}, {0, 1, 0}}, {{30, 5, 5}, 1, 0, {1, 0, 0}, {0, 1, 0}}}}});
    b.OverrideSounds("Hum", "Glass");
    b.ForcefieldTextures({{"rock", 0.5f}, {"", 0}, {"nothing", 2}});
    b.TerrainSounds({{"Hum", 1, 10, 200, 0.25f, 1}});
    b.Matcens(0, {});
    ks_test::LevelGoal goal;
    goal.name = "Leave";
    goal.text1 = "Find the exit";
    goal.items = {{1, 1, 0}};
    b.Goals({goal}, 4, 2);
    b.Life({{"Crate", 3, 1, 1, 2, 0, 0, {7, 8}}});
    ks_test::LevelBoa boa;
    boa.m = 9;
    boa.regions = {{{0, 0}}};
    b.Boa(boa);
    b.Nodes(2, {{0, {{{5, 5, 5}, {{0, 1, 3, -3, 2}}}, {{15, 5, 5}, {{1, 0, 1, 4, 2}}}}}, {2, {{{1, 2, 3}, {}}}}}, true);
    put("level", "objects-gameplay-v" + std::to_string(version) + ".lvl", b.bytes());
  }
}

// Texture, weapon and megacell pages: loops of names that refer to each other, and hostile counts.
void table_page_seeds() {
  using ks_test::TableBuilder;
  ks_test::TexturePageValues a;
  a.name = "Door A";
  a.image = "a.bgf";
  a.flags = 0x80;
  a.alternate = "Door B";
  // The two doors name each other as alternates, the second in lower case, so the loop closes only
  // for a search that ignores case. Whoever follows alternates has to stop by itself.
  ks_test::TexturePageValues b = a;
  b.name = "Door B";
  b.alternate = "door a";
  ks_test::TexturePageValues fire;
  fire.name = "Fire";
  fire.image = "fire.bgf";
  fire.flags = 0x1000000;
  fire.sound = "boom";
  for (int i = 0; i < 4; i++) fire.elements.push_back({1, 0, 2, 3, static_cast<uint8_t>(i), 5, 6, 7});
  // The same page in the layout of version 5, in one file with the current layout, so the reader
  // has to choose by page and not by file.
  ks_test::TexturePageValues old = fire;
  old.name = "Old Fire";
  old.version = 5;
  put("table", "textures.gam", TableBuilder().texture(a).texture(b).texture(fire).texture(old).bytes());
  ks_test::TexturePageValues lying = fire;
  // Writes 8001 as the element count while the page still holds four elements. The page after it
  // claims -3.
  lying.count_override = true;
  lying.element_count_override = 8001;
  ks_test::TexturePageValues negative = fire;
  negative.name = "Cold";
  negative.count_override = true;
  negative.element_count_override = -3;
  put("table", "texture_hostile.gam", TableBuilder().texture(lying).texture(negative).bytes());

  ks_test::WeaponPageValues self;
  self.name = "Splitter";
  self.hud_image = "hud.pcx";
  self.fire_image = "shot.bof";
  // The weapon spawns itself: the name differs from its own in case alone.
  self.spawn_weapon = "splitter";
  self.explode_image = "Fire";
  self.sounds[1] = "boom";
  ks_test::WeaponPageValues ping = self;
  // Ping spawns Pong and, as its other choice, itself; Pong spawns Ping. Pong's page also has an
  // older version, so the loop spans two layouts.
  ping.name = "Ping";
  ping.spawn_weapon = "Pong";
  ping.alternate_spawn_weapon = "Ping";
  ks_test::WeaponPageValues pong = self;
  pong.name = "Pong";
  pong.spawn_weapon = "ping";
  pong.version = 6;
  put("table", "weapons.gam", TableBuilder().weapon(self).weapon(ping).weapon(pong).texture(fire).bytes());
  std::vector<uint8_t> body = ks_test::weapon_body(self);
  // Half of a valid weapon body. The whole page that follows it in the file shows whether reading
  // finds its way to the next page.
  body.resize(body.size() / 2);
  put("table", "weapon_cut.gam", TableBuilder().page(2, body).weapon(pong).bytes());

  ks_test::MegacellPageValues hill;
  hill.name = "Hill";
  // "Fire" has its page in this file, while "Door A" and "Nowhere" have none, so names that lead
  // nowhere are part of the seed.
  hill.textures = {"Fire", "Door A", "Nowhere"};
  ks_test::MegacellPageValues huge = hill;
  huge.name = "Huge";
  // The size changes while the list of three textures is the one copied from Hill, so 200 by 9 is
  // far more than the names that are there.
  huge.width = 200;
  huge.height = 9;
  // Hill comes twice, so the second page meets a name that is already taken. The texture it uses
  // follows last, after the pages that name it.
  put("table", "megacells.gam", TableBuilder().megacell(hill).megacell(huge).megacell(hill).texture(fire).bytes());
}

// Generic object and ship pages: kinds and ships naming each other, the fixed kinds, old versions
// and hostile counts.
void generic_ship_seeds() {
  using ks_test::TableBuilder;
  // Fills in what the object pages share. Type 2 stands for the robots, 7 for powerups and 11 for
  // clutter in the pages below.
  auto kind = [](const char* name, int8_t type) {
    ks_test::GenericPageValues v;
    v.name = name;
    v.type = type;
    v.model = "shot.bof";
    return v;
  };
  TableBuilder fixed;
  for (const char* name : {"GuideBotRed", "GuideBot", "ChaffChunk"}) fixed.generic(kind(name, 2));
  put("table", "fixed_kinds.gam", fixed.bytes());

  ks_test::GenericPageValues hunter = kind("Hunter", 2);
  hunter.flags = 0x1;
  // The things Hunter leaves behind when it dies are Shard and Hunter itself, in lower case, which
  // makes another loop.
  hunter.death_spew_name = {"Shard", "hunter"};
  hunter.sounds[0] = "laser";
  hunter.ai_sounds[1] = "boom";
  hunter.weapon_names[0][0] = "Splitter";
  hunter.fire_sounds[0][0] = "laser";
  hunter.anim_sounds[1][2] = "boom";
  hunter.has_description = true;
  hunter.description = "Hunts.";
  hunter.deaths = {{1, 1, 2, 50}, {2, 1, 2, 50}};
  ks_test::GenericPageValues shard = kind("Shard", 11);
  shard.version = 15;
  shard.anim[4][3].to = 2;
  shard.batteries[2].masks[0] = 1;
  ks_test::SoundPageValues laser;
  laser.name = "laser";
  laser.file = "laser.wav";
  // The page of the sound "laser" comes after the objects that name it, so the name is met before
  // the sound exists. "Splitter" and "boom" have no page in this file.
  put("table", "generics.gam", TableBuilder().generic(hunter).generic(shard).sound(laser).bytes());

  ks_test::GenericPageValues many = kind("Many", 7);
  many.version = 24;
  // 32767 is the largest signed 16-bit count, over a page that has no such number of deaths. The
  // description of 1500 characters is there to outgrow a fixed text buffer.
  many.death_count = 32767;
  many.has_description = true;
  many.description = std::string(1500, 'x');
  ks_test::GenericPageValues bad_type = kind("Bad", -7);
  std::vector<uint8_t> cut = ks_test::generic_body(hunter);
  // The first third of Hunter's valid body, put behind two pages that are hostile by their values
  // and not by their length.
  cut.resize(cut.size() / 3);
  put("table", "generic_hostile.gam", TableBuilder().generic(many).generic(bad_type).page(10, cut).bytes());

  ks_test::ShipPageValues pyro;
  pyro.name = "Pyro";
  pyro.model = "shot.bof";
  pyro.dying_model = "INVALID IMAGE NAME";
  pyro.gun_weapons[0][0] = "Splitter";
  pyro.fire_sounds[0][0] = "laser";
  pyro.firing_sounds[1] = "boom";
  // One name is found in this file, in the clip's page at its end, and one is not.
  pyro.spew_powerups[0] = "Vauss clip";
  pyro.spew_powerups[1] = "Hunter";
  // The same ship in the layout of version 5; name and version are all that differ.
  ks_test::ShipPageValues raduvav = pyro;
  raduvav.name = "Raduvav";
  raduvav.version = 5;
  ks_test::GenericPageValues clip = kind("Vauss clip", 7);
  clip.version = 24;
  put("table", "ships.gam", TableBuilder().ship(pyro).ship(raduvav).generic(clip).bytes());
  std::vector<uint8_t> ship_cut = ks_test::ship_body(pyro);
  ship_cut.resize(ship_cut.size() / 2);
  put("table", "ship_cut.gam", TableBuilder().page(6, ship_cut).ship(raduvav).bytes());

  // The older tagged layouts of every kind (read from the input's second byte on), one cut short.
  put("table", "tagged_sound.gam", ks_test::tagged_sound_page(laser));
  ks_test::MegacellPageValues field;
  field.name = "Field";
  field.textures = {"fire", "", "door a"};
  put("table", "tagged_megacell.gam", ks_test::tagged_megacell_page(field));
  ks_test::TexturePageValues lava;
  lava.name = "Lava";
  lava.image = "fire.bgf";
  lava.flags = 0x1000000;
  lava.elements = {{1, 2, 3, 4, 5, 6, 7, 8}};
  put("table", "tagged_texture.gam", ks_test::tagged_texture_page(lava));
  put("table", "tagged_ship.gam", ks_test::tagged_ship_page(pyro));
  ks_test::WeaponPageValues ping;
  ping.name = "Ping";
  ping.spawn_weapon = "splitter";
  ping.sounds[2] = "boom";
  put("table", "tagged_weapon.gam", ks_test::tagged_weapon_page(ping));
  std::vector<uint8_t> tagged_generic = ks_test::tagged_generic_page(hunter);
  put("table", "tagged_generic.gam", tagged_generic);
  // Cut after the whole page has been written, so both files start with the same bytes.
  tagged_generic.resize(tagged_generic.size() / 3);
  put("table", "tagged_generic_cut.gam", tagged_generic);

  // A lock file: a generic lock of the old type 3, a powerup lock, a page locked twice, and a
  // record cut short.
  Bytes locks;
  // A record is 1 + 30 + 30 = 61 bytes: the page type, then name and holder in fields of fixed
  // width.
  auto lock = [&locks](uint8_t type, const std::string& name, const std::string& holder) {
    locks.u8(type).fixed(name, 30).fixed(holder, 30);
  };
  lock(0, "DUMMY PAGE", "NOT HELD AT ALL");
  lock(3, "hunter", "alice");
  lock(4, "Shield", "UNLOCKED");
  lock(7, "laser", "bob");
  // The same page as "laser" one record earlier, by another holder and in capitals.
  lock(7, "LASER", "alice");
  // A holder of 30 characters fills its field, so no NUL ends it; copying it as a C string would
  // run on into the next record.
  lock(5, "hatch", std::string(30, 'h'));
  // One type byte and four characters, 5 of the 61 bytes of a record, end the file.
  locks.u8(7).str("boom");
  put("table", "locks.lok", locks.data());
}

// Inventory blocks against the target's world: kinds 3 (powerup) and 4 (clutter), weapon 22, and
// the live object of slot 0 (handle 0x800).
Bytes& inventory_entry(Bytes& b, int type, int aux_type, int id, int aux_id, int count, const std::string& description,
                       const std::string& icon, const std::string& name, int flags) {
  // An entry starts with six 32-bit words, 24 bytes, the fifth of them 0 for all entries here.
  // Three texts follow, each with the NUL that str() does not write, and the flags come last.
  b.i32(type).i32(aux_type).i32(id).i32(aux_id).i32(0).i32(count);
  return b.str(description).u8(0).str(icon).u8(0).str(name).u8(0).i32(flags);
}

void inventory_seeds() {
  // The count is passed apart from the entries, so that a block can claim more than it holds. The
  // selected position follows the last entry.
  auto block = [](const std::vector<int>& which, int position, int count) {
    Bytes b;
    b.i32(count);
    for (int w : which) {
      switch (w) {
        case 0: inventory_entry(b, 7, 7, 3, 3, 2, "A pill", "pill.ogf", "Pill", 0x43); break;
        case 1: inventory_entry(b, 11, 11, 4, 4, 1, "", "", "Rock", 0); break;
        case 2: inventory_entry(b, 5, -1, 22, -1, 3, "Mine", "mineicon", "Mine", 0x87); break;
        case 3: inventory_entry(b, 0x800, 7, -1, 3, 1, "", "", "Held", 0x23); break;
        case 4: inventory_entry(b, 0x1805, 7, -1, 3, 1, "", "", "Dead", 0x23); break;
        default: inventory_entry(b, 7, 7, 3, 3, 1, std::string(700, 'x'), "", "Long", 3); break;
      }
    }
    b.i32(position);
    return b.data();
  };
  put("inventory", "empty.bin", std::vector<uint8_t>{});
  put("inventory", "no-entries.bin", block({}, 0, 0));
  // Position 2 is the last of three entries. Other blocks below ask for position 5 of two entries
  // and for -3.
  put("inventory", "kinds.bin", block({0, 1, 2}, 2, 3));
  put("inventory", "held-object.bin", block({0, 3}, 1, 2));
  put("inventory", "dead-object.bin", block({4, 0}, 5, 2));
  put("inventory", "negative-position.bin", block({1, 0}, -3, 2));
  // Claims 2,147,483,647 entries and holds two.
  put("inventory", "huge-count.bin", block({0, 2}, 0, 0x7fffffff));
  put("inventory", "eleven-entries.bin", block(std::vector<int>(11, 0), 0, 11));
  std::vector<uint8_t> cut = block({0, 2}, 1, 2);
  // The count and the first entry's six words take 28 bytes and "A pill" with its NUL 7 more, so
  // the block breaks off 5 characters into the icon's name, "pill.ogf".
  cut.resize(40);
  put("inventory", "cut-short.bin", cut);
  put("inventory", "long-text.bin", block({5}, 0, 1));
  Bytes most;
  most.i32(1);
  // One item with the largest 32-bit count, so that adding even one more to it would overflow.
  inventory_entry(most, 5, -1, 22, -1, 0x7fffffff, "", "", "Mine", 0x87).i32(0);
  put("inventory", "largest-count.bin", most.data());
  Bytes open_text;
  // The six words of an entry and then a text that the block ends in, without its NUL.
  open_text.i32(1).i32(7).i32(7).i32(3).i32(3).i32(0).i32(1).str("no end");
  put("inventory", "unterminated.bin", open_text.data());
}

// Script state blocks: the game's own writer over an empty state and over timers, memory of each
// kind and shared blocks; then by hand a block naming a module with data, followed by script data.
void script_state_seeds() {
  const fs::path dir = Root / "script_state";
  // The state writer works on a CFILE and so does not pass through put(), which makes the
  // directory for the other seeds.
  fs::create_directories(dir);
  auto save = [&](const char* name) {
    CFILE* f = cf_Open(dir / name, "wb");
    Daravu_SaveSystemState(f);
    cf_Close(f);
  };
  // The timers, script memory and shared blocks are global to the process, so they are emptied
  // before the first save and again after the second.
  Daravu_ClearAllTimers();
  save("empty.bin");
  Script_timer_serial = 4;
  // Slots 0 and 63 are used and those between are free, so a writer or reader that stops at the
  // first free slot would lose the second timer.
  Script_timers[0] = ScriptTimer{STF_IN_USE | STF_REPEAT | STF_WATCH, 0x801, 9, 3, 0x802, 0x400, 1.0f, 5.0f, 8.0f};
  Script_timers[63] = ScriptTimer{STF_IN_USE | STF_TRIGGER, 1, 2, 0, -1, 0x43F, 0.25f, 1.0f, 1.0f};
  // One block of each kind, with sizes 5, 6 and 7 and fill bytes 0x30, 0x31 and 0x32, so a mix-up
  // of blocks shows in size and content.
  for (int kind = 0; kind < 3; kind++) {
    const ScriptMemoryRequest request{kind, 0x801, static_cast<uint16_t>(kind + 1), 5 + kind};
    memset(Daravu_AllocateMemory(&request), 0x30 + kind, static_cast<size_t>(request.size));
  }
  // This block is attached and then freed before the state is saved, the two after it are just
  // allocated, and the last one has an empty owner name. The save thus meets shared blocks in
  // different states.
  const int32_t shared = Daravu_OMMS_Malloc(6, 1, "Owner");
  Daravu_OMMS_Attach(shared);
  Daravu_OMMS_Free(shared);
  Daravu_OMMS_Malloc(2, 2, "Owner");
  Daravu_OMMS_Malloc(3, 1, "");
  save("timers-memory-shared.bin");
  Daravu_FreeAllMemory();
  Daravu_CloseOMMS();
  Daravu_ClearAllTimers();

  Bytes b;
  // "DARAVU", its NUL and one more byte take offsets 0 to 7, so the first 32-bit zero stands at
  // offset 8. That is the place patch_u32 fills in below.
  b.str("DARAVU").u8(0).u8(1).u32(0).u32(1).zeros(64).i32(0);
  // 4 is the length of "lvl" with its NUL, and the 3 before the raw bytes is their count.
  b.u8(1).u8(4).str("lvl").u8(0).i32(3).raw({1, 2, 3});
  b.u16(1).u16(1).u8(1).u16(1).u8(1).str("m").u8(1).u16(1).u8(0).u16(0).u32(7).u32(1).u8(9).u8(0).u8(0);
  b.i32(42);  // what a script wrote
  // Done last, when the length is known: the size written at offset 8 counts the whole block,
  // including the 42 appended just above.
  b.patch_u32(8, static_cast<uint32_t>(b.size()));
  put("script_state", "module-and-script-data.bin", b.data());
}

// The state block saved with the probe modules loaded as the script_state target loads them (level
// module "lvl", game module "robots"), each saving its values through the game's file functions.
void probe_module_state_seed() {
  const fs::path base = fs::temp_directory_path() / "ks-seed-modules";
  fs::create_directories(base);
  // The modules come from the build tree and get the names under which they are loaded below, one
  // for the level and one for the game.
  const fs::path modules = fs::path(KS_BINARY_DIR) / "modules";
  fs::copy_file(modules / "ks_probe_level.so", base / "lvl.so", fs::copy_options::overwrite_existing);
  fs::copy_file(modules / "ks_probe_game.so", base / "robots.so", fs::copy_options::overwrite_existing);
  // Points the game at the private directory before the module loader starts. It is emptied again
  // at the end, so that the kit seeds do not inherit it.
  snprintf(Base_directory, sizeof Base_directory, "%s", base.c_str());
  GameModeFlags = 1;
  InitObjects();
  Daravu_InitModuleLoader();
  Daravu_ClearAllTimers();
  // The level module is asked for with the extension a level file would name, though the file on
  // disk is "lvl.so". Without both modules the seed would lack the state it is made for, so the
  // writer stops here.
  if (Daravu_LoadLevelModule("lvl.dll") < 0 || Daravu_LoadGameModule("robots") < 0) {
    fprintf(stderr, "the probe modules did not load from %s\n", modules.c_str());
    exit(1);
  }
  // Set for the save alone and taken away right after it.
  setenv("KS_PROBE_STATE", "17", 1);
  const ScriptMemoryRequest request{0, 0x801, 1, 8};
  memset(Daravu_AllocateMemory(&request), 0x41, static_cast<size_t>(request.size));
  const fs::path dir = Root / "script_state";
  CFILE* f = cf_Open(dir / "probe-modules-saved.bin", "wb");
  Daravu_SaveSystemState(f);
  cf_Close(f);
  unsetenv("KS_PROBE_STATE");
  // Takes everything down in order: first the memory and shared blocks, then the level module,
  // then the loader. The directory goes last, when no module is loaded from it any more, and the
  // globals set above are back at zero for the seeds that follow.
  Daravu_FreeAllMemory();
  Daravu_CloseOMMS();
  // The level module's instance goes with the module.
  Daravu_UnloadLevelModule();
  Daravu_ShutdownModuleLoader();
  GameModeFlags = 0;
  Base_directory[0] = 0;
  fs::remove_all(base);
}

// Seeds from the sample kit's writers: its mission archives and levels, and its HUD file. The
// mission target mounts its input as "training.mnk", so an archive holds "training.msn".
void kit_seeds() {
  for (const ks_kit::KitFile& f : ks_kit::KitFiles())
    if (f.path == ks_kit::KIT_TRAINING_ARCHIVE) put("mission", "kit-training.mnk", f.bytes);
  std::vector<ks_test::HogFile> files;
  // NUMLEVELS is written as 2 and not counted from KIT_MAIN_LEVELS, while the loop below adds one
  // LEVEL part per entry of that table. The two have to be changed together.
  std::string script = "NAME Two levels\nSINGLE\nNUMLEVELS 2\n";
  for (size_t i = 0; i < std::size(ks_kit::KIT_MAIN_LEVELS); i++) {
    const ks_kit::KitLevel& level = ks_kit::KIT_MAIN_LEVELS[i];
    // Levels count from 1 in the script and from 0 in the table.
    script += "LEVEL " + std::to_string(i + 1) + "\nMINE " + level.file + "\n";
    files.emplace_back(level.file, ks_kit::LevelBytes(level));
  }
  files.push_back(ks_test::hog_text("training.msn", script));
  put("mission", "kit-main-levels.mnk", ks_test::hog2_bytes(files));
  // Reproducer: the level entry's directory length passes the end of the archive by 1.6 GB (the
  // level load sized its buffer from it).
  ks_test::HogFile level("zz.ksl", ks_kit::FirstLevelBytes());
  // Only the directory's length is changed; the entry still holds the true level bytes.
  level.length = 1634222947;
  put("mission", "repro-entry-length.mnk",
      ks_test::hog2_bytes(
          {ks_test::hog_text("training.msn", "NAME Cut\nSINGLE\nNUMLEVELS 1\nLEVEL 1\nMINE zz.ksl\n"), level}));
  put("level", "kit-training-level.ksl", ks_kit::FirstLevelBytes());
  put("level", "kit-three-robots.ksl", ks_kit::LevelBytes(ks_kit::KIT_MAIN_LEVELS[1]));
  // Reproducer: the training level whose robot is of a pinned kind without a model (its kind name
  // in the level's generic name list, "GNNM", changed to "GuideBot"; the chunk's size follows).
  {
    std::vector<uint8_t> level = ks_kit::FirstLevelBytes();
    // The NUL is part of both names, so the search does not stop at a longer name that merely
    // starts with the robot's.
    const std::string drone = std::string(ks_kit::KIT_ROBOT) + '\0', pinned = std::string("GuideBot") + '\0';
    const auto at = std::search(level.begin(), level.end(), drone.begin(), drone.end());
    const size_t i = static_cast<size_t>(at - level.begin());
    // In front of the first name of the list stand the chunk id, its size and the count, four
    // bytes each, so the id has to be 12 bytes before the match. Anything else means that the name
    // was found elsewhere or is not the first, and the edit below would spoil the file.
    if (at == level.end() || i < 12 || memcmp(&level[i - 12], "GNNM", 4) != 0) {
      fprintf(stderr, "the kit level's generic name list does not start with %s\n", ks_kit::KIT_ROBOT);
      exit(1);
    }
    uint32_t size;
    memcpy(&size, &level[i - 8], 4);
    // The chunk grows or shrinks by the difference of the two names: "GuideBot" with its NUL is 9
    // bytes. With the old size, the reader would look for the next chunk in the wrong place.
    size = static_cast<uint32_t>(size - drone.size() + pinned.size());
    memcpy(&level[i - 8], &size, 4);
    level.erase(at, at + static_cast<long>(drone.size()));
    // The position is worked out again from the index, because the erase has made the iterator
    // "at" invalid.
    level.insert(level.begin() + static_cast<long>(i), pinned.begin(), pinned.end());
    put("level", "repro-kind-without-model.ksl", level);
  }
  // The kit's HUD file, read back out of its base archive.
  for (const ks_kit::KitFile& f : ks_kit::KitFiles()) {
    if (f.path != ks_kit::KIT_BASE_ARCHIVE) continue;
    const fs::path hog = fs::temp_directory_path() / "ks-seed-base.hog";
    // The stream is a temporary and closes at the end of this statement, so the archive is
    // complete on disk before it is mounted below.
    std::ofstream(hog, std::ios::binary)
        .write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<std::streamsize>(f.bytes.size()));
    const int handle = cf_MountLibrary(hog);
    // A mount that fails gives 0, and then no file is opened; both cases end in the message below.
    CFILE* in = handle ? cf_Open(ks_kit::KIT_HUD_FILE, "rb") : nullptr;
    if (!in) {
      fprintf(stderr, "no %s in the kit's base archive\n", ks_kit::KIT_HUD_FILE);
      exit(1);
    }
    std::vector<uint8_t> text(static_cast<size_t>(cf_GetLength(in)));
    cf_ReadBytes(text.data(), static_cast<int>(text.size()), in);
    // The order matters: the file is closed before its archive is unmounted, and the archive is
    // unmounted before it is deleted.
    cf_Close(in);
    cf_UnmountLibrary(handle);
    fs::remove(hog);
    put("hud_config", "kit-hud.inf", text);
  }
}

// Pilots of the old layout, a middle version and the current one, each with missions, macros and
// a few bindings.
void pilot_seeds() {
  for (int version : {18, 35, 43}) {
    ks_test::PilotFields f;
    f.version = version;
    f.name = "Seed";
    f.logo = "logo_0000ABCD.bgf";
    f.audio[0] = "taunt.bsf";
    f.missions = {{2, 0, "ks.mnk", 1, 0, 0x3}, {4, 1, "three.mnk", 0, 0, 0x1}};
    f.old_missions = {"ks.mnk"};
    f.macros = {"Hello", "", "Bye"};
    // The oldest layout gets eight macros, so the three are filled up with empty ones.
    if (version == 18) f.macros.resize(8);
    f.bindings = {{0, {4, 0}, 0x11, {0, 0}}, {1, {4, 4}, 0x1E1F, {0, 1}}, {2, {0, 0}, 0, {0, 0}}};
    f.guidebot = "Buddy";
    put("pilot", "v" + std::to_string(version) + ".plt", ks_test::BuildPilotFile(f));
  }
}

// Pilot-picture indexes (packed into an archive by the target) and one whole archive.
void ppics_seeds() {
  using ks_test::PpicRecord;
  // "Alice" and "alice" differ by case alone and have different numbers. One picture is missing
  // from the archive built below, and one name has a directory part.
  std::vector<PpicRecord> records = {{"007", 9, "p.bgf"},   {"Alice", 3, "p.bgf"}, {"alice", 4, "p.bgf"},
                                     {"Bob", 1, "p.bgf"},   {"Zed", 2, "p.bgf"},   {"zoe", 7, "missing.bgf"},
                                     {"Eve", 5, "../x.bgf"}};
  put("ppics", "index.idx", ks_test::ppics_index_bytes(records));
  put("ppics", "empty.idx", ks_test::ppics_index_bytes({}));
  put("ppics", "long-name.idx", ks_test::ppics_index_bytes({{std::string(40, 'N'), 1, "p.bgf"}}));
  std::vector<uint8_t> picture = ks_test::bgf_image(122, "p.bgf", 2, 2, {0x8001, 0x8002, 0x8003, 0x8004}).data();
  // Only "p.bgf" goes into the archive, so most records find their picture and two do not.
  put("ppics", "archive.hog", ks_test::ppics_archive_bytes(ks_test::ppics_index_bytes(records), {{"p.bgf", picture}}));
}

// Compressed audio from the compressor's round trips and hand-made streams (decoder: after a
// first byte that chooses the read size), and stream files around them (player).
void stream_seeds() {
  std::vector<int16_t> sine(3000), noise(2000), impulses(1500, 0);
  uint32_t seed = 7;
  for (size_t i = 0; i < sine.size(); i++)
    sine[i] = static_cast<int16_t>(9000 * std::sin(static_cast<double>(i) * 0.07));
  for (int16_t& v : noise) {
    // A fixed start value makes the noise the same on every run, so the seeds do not change
    // without a reason. The shift by 18 leaves 14 bits, 0 to 16383, and taking off 8192 centres
    // them: -8192 to 8191.
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<int16_t>(static_cast<int>(seed >> 18) - 8192);
  }
  // Single peaks at 250, 750 and 1250 in silence: sudden jumps, where the sine changes smoothly.
  for (size_t i = 250; i < impulses.size(); i += 500) impulses[i] = 20000;
  struct Packed {
    const char* name;
    std::vector<uint8_t> data;
    uint8_t flags;
  };
  // The flags go into the stream file's trailer and have to describe the data beside them: both
  // stereo streams have 0x11.
  const Packed packed[] = {
      {"sine_mono", aenc_CompressSamples(sine.data(), sine.size(), 1, 22050, 0), 0x01},
      {"noise_stereo_rows8", aenc_CompressSamples(noise.data(), noise.size(), 2, 22050, 8), 0x11},
      {"impulses_rows1024", aenc_CompressSamples(impulses.data(), impulses.size(), 1, 44100, 1024), 0x01},
      {"silence", aenc_CompressSamples(std::vector<int16_t>(500).data(), 500, 1, 11025, 16), 0x00},
      {"exact_stereo", ks_test::adec_exact_stream({1, -1, 300, -300, 32767, -32768, 5, 6}, 2, 4), 0x11},
  };
  for (const Packed& p : packed) {
    // The decoder's target takes its read size from this first byte. The stream file below gets
    // the packed data without it.
    std::vector<uint8_t> with_size{0x05};
    with_size.insert(with_size.end(), p.data.begin(), p.data.end());
    put("adec", std::string(p.name) + ".bin", with_size);
    ks_test::BsfTrailer t;
    t.format_flags = p.flags;
    put("bsf", std::string(p.name) + ".bsf", ks_test::bsf_file(p.data, t));
  }
  // One block of every column method (level 0, three rows).
  ks_test::BitString methods;
  ks_test::AdecHeader h;
  // 60 values in 3 rows, or 20 for each row.
  h.total_values = 3 * 20;
  h.rows = 3;
  ks_test::put_adec_header(methods, h);
  for (uint32_t m : {0u, 3u, 9u, 16u, 17u, 18u, 19u, 20u, 21u, 22u, 23u, 24u, 26u, 27u, 29u}) {
    // One pass writes 4 bits, 16 bits and a method number in 5 bits, then 48 bits of filler, 73 in
    // all. The filler depends on the method, so the methods do not all read the same bits.
    methods.put(4, 4).put(3, 16).put(m, 5);
    for (int bit = 0; bit < 48; bit++) methods.put((bit * 5 + m) % 3 == 0, 1);
  }
  std::vector<uint8_t> bytes{0x10};
  const std::vector<uint8_t> m = methods.bytes();
  bytes.insert(bytes.end(), m.begin(), m.end());
  put("adec", "every_method.bin", bytes);
  // A looping stream (reserved trailer bytes: loop count 0 = for ever, soft stop at frame 3) and
  // one that starts at the next frame.
  // Two buffers of near silence keep the file small.
  std::vector<int16_t> quiet(46000, 0);
  quiet[100] = 3000;
  std::vector<uint8_t> looping = ks_test::bsf_file(aenc_CompressSamples(quiet.data(), quiet.size(), 1, 22050, 0));
  looping[looping.size() - 112] = 0x00;
  looping[looping.size() - 111] = 0x03;
  put("bsf", "looping_soft_stop.bsf", looping);
  // Changes one byte of the same file; the soft stop set above stays in it.
  looping[looping.size() - 112] = 0x82;
  put("bsf", "pending_twice.bsf", looping);
  ks_test::BsfTrailer type1;
  type1.type = 1;
  put("bsf", "type1.bsf", ks_test::bsf_file(packed[0].data, type1));
}

// The TelCom's outside files: the kit's console picture (at a small size) and its map, hand-built
// maps, and the kit's training briefing beside one that uses every keyword.
void telcom_seeds() {
  put("telcom_tga", "kit-console-64x48.tga", ks_kit::KitTelComPicture(64, 48));
  put("telcom_tga", "kit-console-80x60-top-down.tga",
      ks_test::tga_from_alpha(80, 60, ks_kit::KitTelComAlpha(80, 60), true).data());
  put("telcom_tga", "corners.tga",
      ks_test::tga_from_alpha(10, 8,
                              ks_test::alpha_from_rows({"00........", "00.22.....", "...2......", "...A##AA##",
                                                        "...A#AAAA#", "...AAAAAAA", "...A#AAAA#", "...A##AA##"}),
                              false)
          .data());
  {
    const std::vector<uint8_t> alpha = ks_kit::KitTelComAlpha(640, 480);
    // The count that the hot-spot pass returns has to be in "windows" before the window pass runs,
    // and both passes read the same picture at the same size.
    HotSpotMap map;
    WindowMap windows;
    windows.count = CreateHotSpotMap(alpha.data(), 640, 480, &map);
    CreateWindowMap(alpha.data(), 640, 480, &windows);
    put("hsm", "kit-console.hsm", menutga_HotSpotMapBytes(map, windows));
  }
  ks_test::HsmWin w;
  w.ints = {3, 3, 6, 4, 4, 5, 8, 9, 3, 4, 6, 7};
  w.masks = {std::vector<uint8_t>{1}, {1}, {1}, {0}};
  put("hsm", "small.hsm", ks_test::hsm_bytes({{0, {{0, 1}, {0, 1}}}, {0, {}}, {1, {{3, 4}, {3, 3}}}}, {w}).data());
  // The smallest map: a zero byte and a zero count, with nothing behind them.
  put("hsm", "empty.hsm", Bytes().u8(0).i32(0).data());
  put("briefing", "kit-training.brf", ks_kit::KitTrainingBriefing());
  // Options come in mixed order and number, with and without commas, so the parser's handling of
  // optional words is tried together with its required ones.
  put("briefing", "every-keyword.brf",
      "$title \"All\"\n$static 0.5\n$glitch .25\n$screen 0 desc \"d\" layout \"l.bgf\" isset 1 isnset 2 start\n"
      "$voice 8bit compressed stereo isset 1 desc \"v\" play \"v.wav\"\n"
      "$text id 1 desc \"t\" tabstop scroll effect scroll_b2t speed 1 color 1,2,3 font sm_brief starttime 2 "
      "box 1,2,3,4 show\nline\n; comment\n$endtext\n"
      "$bitmap effect Stretch_out speed 2 starttime 1 position 3,4 no_early_rend desc \"b\" show \"b.bgf\"\n"
      "$movie position 1,2 fps 10 looping starttime 1 desc \"m\" show \"m.mve\"\n"
      "$sound once starttime 1 isnset 4 desc \"s\" play \"Beep\"\n"
      "$button 1, 2 flash 1.5 \"f.bgf\" \"g.bgf\" glow id 3 parent_id 1 sibling_id 2 desc \"x\" type Jump 1 "
      "click HoldDown isset 5 show \"n.bgf\" \"o.bgf\"\n"
      "$poly 1,2,3 4,5,6 7,8,9 \"p.oof\"\n$endscreen\n");
  // Keywords without the values they need, a screen number of 30 and a screen that is not closed.
  put("briefing", "errors.brf", "$screen 30\n$voice play \"x\"\n$button 1 2 show\n$text show\n");
}

// Movies: the kit's movie, a true-colour one, one with plain sound, and damaged ones; subtitles.
void movie_seeds() {
  using namespace ks_test;
  // Takes the first of the kit's movie files. The temporary list lives until put() returns, so the
  // reference to its bytes stays good.
  put("mve", "kit_movie.mve", ks_kit::KitMovieFiles().front().bytes);
  MveWriter tc;
  // The timer, the picture size and the frame buffers come in a chunk ahead of the first frame, as
  // the data after them is decoded into those buffers.
  tc.segment(MVE_OP_TIMER, 0, mve_timer(1000, 1))
      .segment(MVE_OP_VIDEO_MODE, 0, mve_video_mode(32, 16))
      .segment(MVE_OP_FRAME_BUFFERS, 2, mve_frame_buffers(2, 2, 1))
      .end_chunk();
  tc.segment(MVE_OP_AUDIO_SETUP, 0, mve_audio_setup(MVE_AUDIO_STEREO | MVE_AUDIO_16BIT, 11025)).end_chunk();
  MveBytes params;
  // The parameters are used up in the order of the blocks, so these bytes have to follow the map
  // given below: encoding 15 first, then 5. The two colours are stored low byte first, 0x1234 and
  // 0x7C00.
  for (uint8_t c : {0x34, 0x12, 0x00, 0x7C}) params.push_back(c);  // encoding 15's two colours
  for (uint8_t c : {0xF8, 0x00}) params.push_back(c);              // encoding 5: the block to the left
  // The eight sound bytes are the 16-bit samples 1, 2, 3 and 4, which make two stereo pairs in the
  // format set up above.
  tc.segment(MVE_OP_AUDIO_START, 0, {})
      .segment(MVE_OP_AUDIO_FRAME, 0, mve_audio_frame(1, 8, {1, 0, 2, 0, 3, 0, 4, 0}))
      .segment(MVE_OP_SILENCE_FRAME, 0, mve_silence_frame(1, 16))
      .segment(MVE_OP_MAP, 0, mve_map({15, 5, 2, 4}))
      .segment(MVE_OP_VIDEO_DATA, 0, mve_video16(1, params, {0x00, 0x88}))
      .segment(MVE_OP_SHOW_FRAME, 0, {})
      .end_chunk();
  tc.segment(MVE_OP_END_STREAM, 0, {}).end_chunk();
  put("mve", "truecolour.mve", tc.bytes());
  MveBytes cut = mve_sample_movie(32, 16, 2);
  // Two thirds of a valid movie, so it breaks off after a start that decodes.
  cut.resize(cut.size() * 2 / 3);
  put("mve", "cut_short.mve", cut);
  put("mve", "header_only.mve", mve_header());
  put("msb", "two_lines.msb", mve_sample_subtitles(30));
  // Lines with a start but no usable separator, with a negative number and with a blank text stand
  // before the end mark. "#ENDING" merely begins like the mark, and the line behind it is there to
  // show whether reading has stopped.
  put("msb", "errors_and_ends.msb", std::string("\n  5 5 Hi\r\n-3 10,  text\n10 20, x\n#ENDING\nnot read\n"));
  put("msb", "bad_number.msb", std::string("1 2 a\n10,20 b\n#End\n"));
}

// Game packets: a mode byte (see fuzz_multi_packets.cpp), then the bytes of a datagram or a
// reliable read, for a playing client, a playing server and a client outside a game.
void multi_packet_seeds() {
  // Takes the bytes by value, so the caller's packet is unchanged and can be used again with
  // another mode.
  auto with_mode = [](uint8_t mode, std::vector<uint8_t> bytes) {
    bytes.insert(bytes.begin(), mode);
    return bytes;
  };
  // Bit 0 is the server, and the bits from 1 on hold the join state plus one, so a mode of 0 is a
  // client outside a game. 0x20, added for a reliable read, must stay above the state's bits.
  const uint8_t client_playing = (JOIN_PLAYING + 1) << 1, server_playing = 1 | client_playing;
  put("multi_packets", "client-robot-batch.bin", with_mode(client_playing, ks_test::mp_robot_pos_datagram()));
  int n = 0;
  for (const auto& p : ks_test::mp_sample_packets(0))
    put("multi_packets", "client-reliable-" + std::to_string(n++) + ".bin", with_mode(client_playing | 0x20, p));
  n = 0;
  for (const auto& p : ks_test::mp_sample_packets(1))
    put("multi_packets", "server-" + std::to_string(n++) + ".bin", with_mode(server_playing | 0x20, p));
  put("multi_packets", "outside-join-answer.bin", with_mode(0, ks_test::mp_packet(13, {1, 0, 0, 0})));
  // A packet is a type byte, a 16-bit length that counts these three header bytes too, and the
  // payload. The first one here is whole with length 3; the second claims 40 bytes and has 4.
  put("multi_packets", "overrun.bin", with_mode(client_playing, {119, 3, 0, 45, 40, 0, 1}));
}

// The custom file transfer (see fuzz_multi_file_transfer.cpp): a mode byte (bit 0 server), then
// one reliable read: the client fetching slot 1's logo from the server, or the server fetching it
// from client 1.
void file_transfer_seeds() {
  using namespace ks_test;
  const std::vector<uint8_t> file = ft_sample_file();
  auto part = [&](size_t from, size_t to) { return std::vector<uint8_t>(file.begin() + from, file.begin() + to); };
  for (int server = 0; server < 2; server++) {
    const uint32_t me = server ? 1 : 2;
    std::vector<uint8_t> whole = {static_cast<uint8_t>(server)};
    // The 901 bytes travel in three parts: 0 to 449, 450 to 899 and the single byte 900, so the
    // last part is as short as a part with data can be.
    for (const auto& p : {ft_file_data(901, 0, 1, 1, part(0, 450)), ft_file_data(901, 450, 1, 1, part(450, 900)),
                          ft_file_data(901, 900, 1, 1, part(900, 901))})
      whole.insert(whole.end(), p.begin(), p.end());
    put("multi_file_transfer", std::string(server ? "server" : "client") + "-whole-file.bin", whole);
    int n = 0;
    // The sample packets go one to a file, so a mutation of one does not have to get past the
    // packets before it.
    for (const auto& p : ft_sample_packets(1, me)) {
      std::vector<uint8_t> seed = {static_cast<uint8_t>(server)};
      seed.insert(seed.end(), p.begin(), p.end());
      put("multi_file_transfer", std::string(server ? "server-" : "client-") + std::to_string(n++) + ".bin", seed);
    }
  }
}

// New objects, removals, missile releases, robot events and weapon fire (see
// fuzz_object_messages.cpp): a mode byte (bit 0 server, bit 1 reliable), then the read.
void object_message_seeds() {
  using ks_test::mp_packet;
  auto with_mode = [](uint8_t mode, std::vector<uint8_t> bytes) {
    bytes.insert(bytes.begin(), mode);
    return bytes;
  };
  auto floats = [](std::vector<uint8_t>& b, std::initializer_list<float> values) {
    for (float f : values) ks_test::mp_put_f32(b, f);
  };
  // A crate (kind 2) at the server's number 300, parent 11, and a marker "hi" of our ship.
  std::vector<uint8_t> crate = {1, 0x2C, 0x01, 11, 0, 11};
  // An array and not a literal, because the hash function takes a pointer to characters it may
  // write.
  char crate_name[8] = "Crate";
  const uint32_t crate_sum = MultiNameHash(crate_name) + 11;  // the match table's value of the kind
  // The 32-bit value goes out as two 16-bit halves, the low one first.
  ks_test::mp_put_u16(crate, static_cast<uint16_t>(crate_sum));
  ks_test::mp_put_u16(crate, static_cast<uint16_t>(crate_sum >> 16));
  floats(crate, {50, 50, 50, 0, 0, 1});
  for (uint8_t b : {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 255, 1, 0}) crate.push_back(b);
  std::vector<uint8_t> marker = {0, 9, 0, 0xFF, 0xFF, 15, 5, 0, 0, 0};
  floats(marker, {50, 50, 50, 0, 0, 0});
  // The 3 counts the marker's text "hi" with its NUL.
  for (int b : {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 8, 3, int{'h'}, int{'i'}, 0, 190})
    marker.push_back(static_cast<uint8_t>(b));
  // All of these messages go into one reliable read, so the dispatcher has to step from one to the
  // next by their lengths.
  std::vector<uint8_t> reliable = mp_packet(2, crate);
  for (const auto& p : {mp_packet(2, marker), mp_packet(36, {11, 0, 2, 1}),
                        mp_packet(47, {10, 0, 11, 0, 0, 0, 0x20, 0x41, 255, 0, 0, 0}),
                        mp_packet(48, {11, 0, 0xFF, 0xFF, 0, 0, 0x20, 0x41, 0x60, 0, 0, 0, 0, 0, 0, 0, 0x39, 0x30}),
                        mp_packet(121, {0x82}), mp_packet(91, {2})})
    reliable.insert(reliable.end(), p.begin(), p.end());
  put("object_messages", "client-reliable.bin", with_mode(2, reliable));
  std::vector<uint8_t> fire = {10, 0};
  // Position (50, 50, 50) and direction (0, 0, 1), as in the crate above.
  floats(fire, {50, 50, 50, 0, 0, 1});
  ks_test::mp_put_u16(fire, 0);
  ks_test::mp_put_u16(fire, 0);
  std::vector<uint8_t> anim = {11, 0};
  floats(anim, {10});
  for (uint8_t b : {0, 1, 0, 4}) anim.push_back(b);
  floats(anim, {2, 0});
  for (uint8_t b : {0x14, 0xFF, 0xFF}) anim.push_back(b);
  std::vector<uint8_t> turret = {11, 0};
  floats(turret, {10});
  ks_test::mp_put_u16(turret, 2);
  floats(turret, {0.25f, 0.5f});
  std::vector<uint8_t> order = {2, 0, 1, 64};
  floats(order, {40, 40, 40});
  for (uint8_t b : {0, 0, 0, 0x40, 0, 0, 0, 0, 0}) order.push_back(b);
  std::vector<uint8_t> datagram;
  // The unreliable messages likewise share one datagram. Its mode has bit 1 clear, in contrast to
  // the reads for the reliable road.
  for (const auto& p :
       {mp_packet(46, fire), mp_packet(56, {11, 0, 3, 0}), mp_packet(54, {10, 0, 4, 0, 1}), mp_packet(51, anim),
        mp_packet(58, turret), mp_packet(11, {2, 0, 0, 64, 0}), mp_packet(99, order)})
    datagram.insert(datagram.end(), p.begin(), p.end());
  put("object_messages", "client-datagram.bin", with_mode(0, datagram));
  std::vector<uint8_t> to_server = mp_packet(11, {2, 0x80, 1, 96, 1});
  for (const auto& p : {mp_packet(98, {2, 0, 0, 64}), mp_packet(98, {2, 1, 1, 250})})
    to_server.insert(to_server.end(), p.begin(), p.end());
  put("object_messages", "server-datagram.bin", with_mode(1, to_server));
  std::vector<uint8_t> server_reliable = mp_packet(49, {2, 1, 3, 0});
  for (const auto& p : {mp_packet(91, {2}), mp_packet(121, {0x82}), mp_packet(121, {0x01})})
    server_reliable.insert(server_reliable.end(), p.begin(), p.end());
  put("object_messages", "server-reliable.bin", with_mode(3, server_reliable));
}

// Chat lines, taunts, markers, typing icons, the taunt delay and the attach, detach and ghost
// messages (see fuzz_chat_messages.cpp): a mode byte (bit 0 server), then one reliable read.
void chat_message_seeds() {
  using ks_test::mp_packet;
  auto with_mode = [](uint8_t mode, std::vector<uint8_t> bytes) {
    bytes.insert(bytes.begin(), mode);
    return bytes;
  };
  auto join = [](std::initializer_list<std::vector<uint8_t>> packets) {
    std::vector<uint8_t> out;
    for (const auto& p : packets) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const std::vector<uint8_t> to_server =
      join({mp_packet(33, {2, 0xFF, 10, 'P', 'i', 'l', 'o', 't', '2', ':', 'h', 'i', 0}),
            mp_packet(33, {2, 0xFD, 7, '%', 's', '%', 'n', '%', 'x', 0}), mp_packet(101, {2, 1}),
            mp_packet(103, {2, 5, 'h', 'e', 'r', 'e', 0}), mp_packet(104, {2, 1}), mp_packet(104, {2, 0})});
  put("chat_messages", "server.bin", with_mode(1, to_server));
  const std::vector<uint8_t> to_client =
      join({mp_packet(27, {0xFF, 0x80, 0, 0, 3, 'h', 'i', 0}), mp_packet(102, {2, 3}), mp_packet(105, {2, 1}),
            mp_packet(116, {0, 0, 0x80, 0xBF}), mp_packet(78, {0x2C, 0x01, 1}), mp_packet(78, {0x2C, 0x01, 0}),
            mp_packet(87, {0x2C, 0x01, 0, 0x2D, 0x01, 0, 1}), mp_packet(88, {0x2D, 0x01}),
            mp_packet(90, {0x2C, 0x01, 0, 0x2D, 0x01, 0, 0, 0, 0x3F})});
  put("chat_messages", "client.bin", with_mode(0, to_client));
}

// Deaths, renewals, damage, shields, countermeasures, observers and items (see
// fuzz_damage_messages.cpp): a mode byte (bit 0 server, bit 1 reliable), then the read. The
// checksums are the match tables' values of the target's "Flare" and "Shield".
void damage_message_seeds() {
  auto with_mode = [](uint8_t mode, std::vector<uint8_t> bytes) {
    bytes.insert(bytes.begin(), mode);
    return bytes;
  };
  // Arrays again, since the hash function wants writable text.
  char flare_name[8] = "Flare";
  char shield_name[8] = "Shield";
  const uint32_t flare = MultiNameHash(flare_name);
  // Item checksums add the object's type to the name's hash, while the weapon's above is the hash
  // alone.
  const uint32_t shield = MultiNameHash(shield_name) + OBJ_POWERUP;
  const uint8_t counts[10] = {3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<uint8_t> to_client;
  for (const auto& p :
       {ks_test::mp_damage_player(2, 255, 1, 12.5f), ks_test::mp_slot_byte_float(50, 2, 0, -5.0f),
        ks_test::mp_number_sum(52, 12, flare), ks_test::mp_remove_item(OBJ_POWERUP, shield, 2),
        ks_test::mp_remove_item(5, flare, 1), ks_test::mp_observer_change(2, 1, 1, 0, 10),
        ks_test::mp_observer_change(2, 0, 0, 3), ks_test::mp_player_dead(2, 1), ks_test::mp_renew_player(2, 1, 1)})
    to_client.insert(to_client.end(), p.begin(), p.end());
  put("damage_messages", "client-reliable.bin", with_mode(2, to_client));
  std::vector<uint8_t> to_server;
  for (const auto& p : {ks_test::mp_slot_byte_float(82, 2, 6, 7.0f), ks_test::mp_slot_byte_float(83, 2, 0, 1.0f),
                        ks_test::mp_request_peer_damage(2, 2, 255, 1, 8.0f), ks_test::mp_number_sum(52, 3, flare),
                        ks_test::mp_number_sum(59, OBJ_POWERUP, shield), ks_test::mp_number_sum(59, 5, flare),
                        ks_test::mp_request_to_observe(2, 1, 1, 0), ks_test::mp_request_to_observe(2, 0, 0),
                        ks_test::mp_end_player_death(2)})
    to_server.insert(to_server.end(), p.begin(), p.end());
  put("damage_messages", "server-reliable.bin", with_mode(3, to_server));
  put("damage_messages", "server-ammo-limits.bin",
      with_mode(1, ks_test::mp_weapon_ammo_limits(2, counts, 0, -1, 1600)));
  // Spelled out byte by byte: type 82, length 9, slot 2, then 6, and the float -1000.0. A damage
  // of less than nothing would heal, and that is the claim the server has to deal with.
  put("damage_messages", "server-heal-claim.bin", with_mode(3, {0x52, 0x09, 0x00, 0x02, 0x06, 0x00, 0x00, 0x7A, 0xC4}));
}

// A joining client's objects stages (see fuzz_join_objects.cpp): destroyed buildings, the server's
// objects (a door, a ghosted robot, a powerup, a marker), the demo-tracked objects and a building's
// destruction, each as one reliable read.
void join_objects_seeds() {
  using ks_test::mp_packet;
  using ks_test::mp_put_f32;
  using ks_test::mp_put_u16;
  put("join_objects", "buildings.bin", mp_packet(19, {2, 1, 0, 2, 0}));
  put("join_objects", "demo-objects.bin", mp_packet(109, {2, 0, 0, 0, 7, 0}));
  put("join_objects", "blowup.bin", mp_packet(16, {1, 0, 0, 0, 40, 0, 0x39, 0x30}));
  // The object count: the door, which has just a number and its type, and the three objects that
  // the loop below adds.
  std::vector<uint8_t> join = {4};
  mp_put_u16(join, 0);
  join.push_back(17);  // the level's door
  for (const uint8_t type : {uint8_t{21}, uint8_t{7}, uint8_t{15}}) {
    // The fields depend on the type. 21, the ghosted robot, carries its real type 2 behind it; 7,
    // the powerup, has no orientation; 15, the marker, ends in a text. Their numbers are 7, 8 and
    // 9.
    mp_put_u16(join, type == 21 ? 7 : type == 7 ? 8 : 9);
    join.push_back(type);
    if (type == 21) join.push_back(2);
    for (int k = 0; k < 4; k++) join.push_back(type == 15 ? (k == 0 ? 3 : 0) : 0x11);
    // A 3 x 3 matrix in 16-bit steps: elements 0, 4 and 8 are 32767 and the others 0, which is the
    // unturned orientation.
    if (type != 7)
      for (int k = 0; k < 9; k++) mp_put_u16(join, k % 4 == 0 ? 32767 : 0);
    for (float f : {10.0f, 20.0f, 30.0f}) mp_put_f32(join, f);
    mp_put_u16(join, 0);
    join.push_back(0);
    join.push_back(type == 7 ? 30 : 255);
    if (type == 15) {
      join.push_back(5);
      for (char c : {'h', 'e', 'r', 'e', '\0'}) join.push_back(static_cast<uint8_t>(c));
    }
  }
  put("join_objects", "join-objects.bin", mp_packet(22, join));
  // World states: weather, waypoint, typing mask, the door half open, a fixed spewer, a parent
  // with one child by radius among three attach points, a message of the day.
  std::vector<uint8_t> world = {5, 1};
  for (float f : {0.5f, 0.0f, 2.0f}) mp_put_f32(world, f);
  mp_put_u16(world, 300);
  world.insert(world.end(), {6, 2, 10, 1, 0, 0, 0, 7, 0, 0, 1, 0});
  mp_put_f32(world, 0.5f);
  world.insert(world.end(), {9, 4, 0, 0});
  for (float f : {0.0f, 1.0f, 0.0f, 50.0f, 50.0f, 50.0f}) mp_put_f32(world, f);
  world.insert(world.end(), {0, 0, 0, 0, 0, 0, 3, 0});
  for (float f : {1.0f, 0.1f, 0.5f, 3.0f, 1.0f, 2.0f, 10.0f}) mp_put_f32(world, f);
  world.insert(world.end(), {20, 2, 0, 3, 0xFF, 0xFF, 1, 0, 0, 0});
  mp_put_f32(world, 0.25f);
  // The 6 counts "Hello" with its NUL.
  world.insert(world.end(), {0xFF, 0xFF, 23, 6, 'H', 'e', 'l', 'l', 'o', 0, 100});
  put("join_objects", "world-states.bin", mp_packet(86, world));
}

// A client's taken-ability packets (type 113: the ability and the slot as 32-bit words), one
// reliable read each: every ability, slots out of range, a short one and two in one read.
void remove_ability_seeds() {
  auto packet = [](int32_t ability, int32_t slot) {
    std::vector<uint8_t> payload;
    for (int32_t v : {ability, slot})
      for (int i = 0; i < 4; ++i) payload.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return ks_test::mp_packet(113, payload);
  };
  for (int ability = 1; ability <= 7; ++ability)
    put("remove_ability", "ability-" + std::to_string(ability) + ".bin", packet(ability, ability % 4));
  put("remove_ability", "slot-32.bin", packet(2, 32));
  put("remove_ability", "slot-negative.bin", packet(2, -5));
  put("remove_ability", "unknown-ability.bin", packet(99, 1));
  std::vector<uint8_t> cut = packet(3, 1);
  // A whole packet is 3 + 8 = 11 bytes. Cut to 8 and with its length set to 8, it agrees with
  // itself, but the payload holds the ability and just one byte of the slot. The handler has to
  // notice this, as the split into packets does not.
  cut.resize(8);
  cut[1] = 8;
  put("remove_ability", "short.bin", cut);
  std::vector<uint8_t> two = packet(7, 0);
  const std::vector<uint8_t> second = packet(1, 1);
  two.insert(two.end(), second.begin(), second.end());
  put("remove_ability", "two-in-one-read.bin", two);
}

// The server's small commands and the player list: a mode byte (see fuzz_server_commands.cpp),
// then one read: every packet whole, two in one read, cut ones and hostile fields.
void server_command_seeds() {
  auto with_mode = [](uint8_t mode, std::vector<uint8_t> bytes) {
    bytes.insert(bytes.begin(), mode);
    return bytes;
  };
  const std::vector<uint8_t> rank = ks_test::mp_change_rank(2, "Pilot2 has risen to Cadet!", true, 601.5f);
  put("server_commands", "change-rank.bin", with_mode(0, rank));
  put("server_commands", "change-rank-nan.bin", with_mode(0, ks_test::mp_change_rank(1, "x", false, NAN)));
  put("server_commands", "initial-rank.bin", with_mode(0, ks_test::mp_initial_rank(3, 2999.05f)));
  put("server_commands", "strip-own.bin", with_mode(0, ks_test::mp_strip_player(1)));
  put("server_commands", "strip-other.bin", with_mode(0, ks_test::mp_strip_player(2)));
  put("server_commands", "glass.bin", with_mode(0, ks_test::mp_break_glass(0, 1)));
  put("server_commands", "glass-far.bin", with_mode(0, ks_test::mp_break_glass(399, 65535)));
  std::vector<uint8_t> two = rank;
  const std::vector<uint8_t> strip = ks_test::mp_strip_player(1);
  two.insert(two.end(), strip.begin(), strip.end());
  put("server_commands", "two-in-one-read.bin", with_mode(0, two));
  std::vector<uint8_t> cut = rank;
  // The length field keeps the whole packet's size, so this one claims more than the read holds.
  cut.resize(12);
  put("server_commands", "rank-cut.bin", with_mode(0, cut));
  put("server_commands", "bash-allowed.bin", with_mode(1, ks_test::mp_bash_player_ship("Zede-DI")));
  put("server_commands", "bash-forbidden.bin", with_mode(1, ks_test::mp_bash_player_ship("Marlin")));
  std::vector<uint8_t> unterminated = ks_test::mp_bash_player_ship("Marlin");
  // Takes off the NUL at the end of the name and corrects the length to match. The packet is well
  // formed as a packet, and only its text is open.
  unterminated.pop_back();
  unterminated[1] = static_cast<uint8_t>(unterminated.size());
  put("server_commands", "bash-unterminated.bin", with_mode(1, unterminated));
  put("server_commands", "player-list.bin", with_mode(2, ks_test::mp_player_list({"Alpha", "Bravo"})));
  // 638 characters and the 3 header bytes make the 641 of the file's name; no NUL ends the list.
  std::vector<uint8_t> long_list = ks_test::mp_packet(115, std::vector<uint8_t>(638, 'x'));
  put("server_commands", "player-list-641-unterminated.bin", with_mode(2, long_list));
  put("server_commands", "player-list-request.bin", with_mode(3, ks_test::mp_packet(114)));
}

// The join road: a mode byte (see fuzz_multi_join.cpp), then an outside machine's requests to a
// server, a joining client's answers, ready and level information on connections, a game-list
// answer and mission information.
void multi_join_seeds() {
  using ks_test::mp_packet;
  auto with_mode = [](uint8_t mode, std::vector<uint8_t> bytes) {
    bytes.insert(bytes.begin(), mode);
    return bytes;
  };
  // Appends a length byte that counts the NUL, then the text and the NUL. The length has to fit
  // one byte, so the text may have at most 254 characters.
  auto text = [](std::vector<uint8_t> b, const std::string& s) {
    b.push_back(static_cast<uint8_t>(s.size() + 1));
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    return b;
  };
  const uint8_t server = 1, level_state = (JOIN_LEVEL_INFO + 1) << 1;
  put("multi_join", "ask.bin", with_mode(server, mp_packet(12)));
  // The payload is the float 1.0 and the 32-bit number 10.
  put("multi_join", "game-info-request.bin", with_mode(server, mp_packet(30, {0, 0, 0x80, 0x3F, 10, 0, 0, 0})));
  put("multi_join", "tracker-request.bin", with_mode(server, mp_packet(41, {0, 0, 0x80, 0x3F, 10, 0, 0, 0})));
  put("multi_join", "mission-request.bin", with_mode(server, mp_packet(96)));
  put("multi_join", "ready.bin", with_mode(server | level_state | 0x20, mp_packet(39, text({1}, "Zede-DI"))));
  put("multi_join", "join-answer.bin", with_mode(0, mp_packet(13, {0})));
  // The nested calls run from the inside out, so the packet holds mission, game and script names
  // in that order behind its first two bytes.
  std::vector<uint8_t> accepted = text(text(text({10, 0}, "fury.mnk"), "Game"), "Anarchy");
  for (uint8_t b : {3, 10, 1, 0, 0, 0, 0, 0x80, 0, 0}) accepted.push_back(b);
  put("multi_join", "accepted.bin", with_mode(0x20, mp_packet(1, accepted)));
  put("multi_join", "level-info.bin", with_mode(level_state | 0x20, mp_packet(40, {0, 2, 1})));
  std::vector<uint8_t> info(16, 0);
  info = text(text(text(text(info, "Game"), "fury.mnk"), "Fury"), "Anarchy");
  for (uint8_t b : {2, 0, 1, 0, 8, 0, 0, 0, 0x80, 0x3F, 0, 0x80, 0, 0, 0, 2}) info.push_back(b);
  put("multi_join", "game-info.bin", with_mode(0, mp_packet(31, info)));
  std::vector<uint8_t> mission = text({}, "fury.mnk");
  // The number of addresses that follow, empty ones included; it has to match the list below.
  mission.push_back(5);
  for (const char* url : {"http://a.example/f.mnk", "", "x", "", ""}) {
    // The length counts the NUL, so an empty address has length 1. It is written as 16 bits with
    // the high byte 0.
    const size_t n = strlen(url) + 1;
    mission.push_back(static_cast<uint8_t>(n));
    mission.push_back(0);
    mission.insert(mission.end(), url, url + n);
  }
  put("multi_join", "mission-info.bin", with_mode(0, mp_packet(97, mission)));
  // Leaving, the level end, the packet rate and the greeting.
  const uint8_t playing = (JOIN_PLAYING + 1) << 1;
  put("multi_join", "leave.bin", with_mode(server | playing | 0x20, mp_packet(15, {1})));
  put("multi_join", "relayed-leave.bin", with_mode(playing | 0x20, mp_packet(15, {2})));
  put("multi_join", "disconnect.bin", with_mode(playing | 0x20, mp_packet(10, {2})));
  put("multi_join", "server-quit.bin", with_mode(playing | 0x20, mp_packet(14)));
  put("multi_join", "level-ended.bin", with_mode(playing | 0x20, mp_packet(38, {1, 2})));
  put("multi_join", "join-cancelled.bin", with_mode(level_state | 0x20, mp_packet(100)));
  // 0xE8, 3 is the number 1000, low byte first.
  put("multi_join", "packet-count.bin", with_mode(playing | 0x20, mp_packet(61, {0xE8, 3, 0, 0})));
  put("multi_join", "set-pps.bin", with_mode(server | playing | 0x20, mp_packet(62, {9})));
  put("multi_join", "greetings.bin", with_mode(server, mp_packet(63, {1, 2, 3, 4})));
}

// The saved-game blocks: a selector byte (the reader, in the target's order) and the block that
// the played fixture level writes.
void savegame_block_seeds() {
  using namespace ks_save_fixture;
  // The index is also the selector byte, so the order of this table, of the names below and of the
  // target's readers has to stay the same. A new block is added to all three, and the loop's limit
  // of 10 goes up with it.
  void (*const writers[])(CFILE*) = {SGSXlateTables, SGSWeather,    SGSActiveDoorways, SGSRooms,   SGSTriggers,
                                     SGSMatcens,     SGSVisEffects, SGSSpew,           SGSObjects, SGSPlayers};
  const char* const names[] = {"xlate",   "weather", "doorways", "rooms",   "triggers",
                               "matcens", "vis",     "spew",     "objects", "players"};
  InitVisEffects();
  for (int k = 0; k < 10; k++) {
    // The level is built and played anew for each block, so one writer's side effects do not reach
    // the next block and each seed describes the same state. The objects come after the level they
    // are placed in.
    if (!BuildLevel(0)) return;
    BuildObjects(0);
    PlayLevel(0);
    PlayObjects(0);
    const std::string path = (fs::temp_directory_path() / "ks-savegame-block.tmp").string();
    CFILE* f = cf_Open(path, "wb");
    if (!f) return;
    writers[k](f);
    cf_Close(f);
    std::ifstream in(path, std::ios::binary);
    // The selector byte comes first, and the block is appended straight behind it.
    std::vector<uint8_t> bytes(1, static_cast<uint8_t>(k));
    bytes.insert(bytes.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    in.close();
    fs::remove(path);
    put("savegame_blocks", std::string(names[k]) + ".bin", bytes);
  }
  // Clears away the fixture's objects, tables and rooms, because the kit's own level is loaded
  // later in the same process.
  ClearObjects();
  ClearTables();
  ks_test::ClearKitRooms();
}

// Stored tracker passwords: protected under the fuzz target's key (1..32), a plain one an earlier
// version wrote, and a protected one of another key.
void tracker_password_seeds() {
  uint8_t key[services_local::TRACKER_KEY_BYTES];
  for (int i = 0; i < services_local::TRACKER_KEY_BYTES; i++) key[i] = static_cast<uint8_t>(i + 1);
  put("tracker_password", "protected.txt", services_local::ProtectWithKey("pilot pass", key));
  put("tracker_password", "empty.txt", services_local::ProtectWithKey("", key));
  put("tracker_password", "plain.txt", std::string("old plain password"));
  // One changed byte, from 1 to 0xFE, makes another key. The file then has the right form and
  // still cannot be opened with the target's key.
  key[0] ^= 0xff;
  put("tracker_password", "other-key.txt", services_local::ProtectWithKey("pilot pass", key));
}

// Demos of the kit's training level: its header as the recorder writes it, then a few frames of
// records (positions, the player's state, messages, a sound), the header alone, and the header of a
// newer format. The level is started first, as a recording starts in play: a header of a level only
// loaded has no ship for the local player, and the game refuses to play it.
void demo_playback_seeds() {
  // Starting the level gives the local player a ship, which the header and the position records
  // below depend on.
  if (!LoadAndStartLevel() || !Player_object) {
    fprintf(stderr, "the kit's training level does not start\n");
    exit(1);
  }
  const std::vector<uint8_t> header = ks_demo_fixture::HeaderNow();
  put("demo_playback", "header-only.dem", header);
  // The same header of a newer format than this build writes: refused before its level is read.
  std::vector<uint8_t> newer = header;
  // Byte 6 of the header is the low byte of its format version; nothing else differs from the
  // accepted header.
  newer[6] = static_cast<uint8_t>(DEMO_FORMAT_VERSION + 1);
  put("demo_playback", "newer-version.dem", newer);
  std::vector<uint8_t> file = header;
  // The encoder appends to the file's bytes, so the records end up in the order of these calls.
  auto add = [&file](const demo_record& r) { DemoEncodeRecord(r, &file); };
  for (int frame = 0; frame < 4; frame++) {
    demo_record end;
    end.type = DEMO_REC_END_FRAME;
    // The times run in steps of 0.05 s from the present game time: +0, +0.05, +0.10 and +0.15. The
    // first frame has a length of 0, as none comes before it.
    end.end_frame.game_time = Game_time + 0.05f * static_cast<float>(frame);
    end.end_frame.frame_time = frame ? 0.05f : 0;
    add(end);
    if (Player_object) {
      demo_record pos;
      pos.type = DEMO_REC_OBJ_POS;
      pos.obj_pos.objnum = static_cast<int16_t>(OBJNUM(Player_object));
      pos.obj_pos.room = Player_object->room;
      pos.obj_pos.pos[0] = Player_object->pos.x;
      pos.obj_pos.pos[1] = Player_object->pos.y;
      // The ship moves one unit along z with each frame, so playback has a change to show.
      pos.obj_pos.pos[2] = Player_object->pos.z + static_cast<float>(frame);
      pos.obj_pos.orient[0] = pos.obj_pos.orient[4] = pos.obj_pos.orient[8] = 1;
      pos.obj_pos.has_player_flags = true;
      add(pos);
    }
    demo_record info;
    info.type = DEMO_REC_PLAYER_INFO;
    info.player_info.energy = 100;
    info.player_info.shields = 100;
    info.player_info.fov = 72;
    add(info);
  }
  demo_record hud;
  hud.type = DEMO_REC_HUD_MESSAGE;
  // The text holds printf directives, which must be shown and not carried out.
  hud.hud_message.text = "Hello %s %n";
  add(hud);
  demo_record sound;
  sound.type = DEMO_REC_2D_SOUND;
  sound.sound_2d.sound = 1;
  sound.sound_2d.volume = 0.5f;
  add(sound);
  put("demo_playback", "kit-training.dem", file);
}

// Seeds that need the kit's training level loaded (its demos). The saved game of that level is
// written by each build instead (kit_save_seed.cpp), so that it always matches the build's saver.
// Last of all: it starts the kit's data in this process. The kit is the build's, with its script
// modules running as in the game, so that a demo's script state names the modules its playback
// meets.
void savegame_seeds() {
  // Works on a copy, so the build's own kit is not changed. What an interrupted run has left is
  // removed first, as it could mix old files with the new ones.
  const fs::path kit = fs::temp_directory_path() / "ks-savegame-seed-kit";
  fs::remove_all(kit);
  fs::copy(fs::path(KS_BINARY_DIR) / "kit", kit, fs::copy_options::recursive);
  const int hog = ks_kit::StartKitData(kit.string());
  // The modules are started only when the kit's data is mounted. The conditions below build on
  // each other in the same way, and the first one that fails skips the rest.
  const int modules = hog > 0 ? ks_kit::StartKitModules((kit / "tmp").string()) : 0;
  if (hog <= 0 || modules <= 0 || ks_kit::KitStringTable() <= 0 || !ks_kit::LoadKitTables() ||
      !LoadMission("training.mnk") || !SetCurrentLevel(1) || !LoadMissionLevel(1)) {
    fprintf(stderr, "the kit's training level does not load\n");
    exit(1);
  }
  // A saved game cut after its description, version and picture flag: the checked-in start.
  std::vector<uint8_t> cut(SAVE_DESCRIPTION_LEN, 0);
  memcpy(cut.data(), "Training", 8);
  cut.insert(cut.end(), {2, 0, 0});
  put("savegame", "cut-after-header.sav", cut);
  demo_playback_seeds();
  // The reverse of the start: the modules stop before the data they came with, and the copy is
  // deleted when nothing uses it any more.
  ks_kit::StopKitModules(modules);
  ks_kit::StopKitData(hog);
  fs::remove_all(kit);
}

// The position messages: a mode byte (see fuzz_multi_positions.cpp), then a client's position with
// fire and guided missile, a move request and module data to a server; a server's positions,
// robot batch, hide list, mask, repositioned object, correction and module event to a client.
void multi_positions_seeds() {
  using ks_test::mp_packet;
  auto with_mode = [](uint8_t mode, std::vector<uint8_t> bytes) {
    bytes.insert(bytes.begin(), mode);
    return bytes;
  };
  auto f32 = [](std::vector<uint8_t>& b, float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // Bits of the mode byte. In this target bit 1 is the reliable road, unlike the targets whose
  // mode keeps the join state there.
  const uint8_t server = 1, rel = 2, rotation = 4, smoothing = 8;
  // MP_CLIENT_POSITION of slot 1 at (40, 50, 50) in room 0, then its fire record and guided missile.
  auto position = [&](uint8_t slot, bool rot) {
    std::vector<uint8_t> b{slot};
    f32(b, 20.0f);
    // x and y are 16-bit numbers in sixteenths of a unit, low byte first: 0x0280 = 640 gives 40
    // and 0x0320 = 800 gives 50. z follows as a float.
    for (uint8_t x : {0x80, 0x02, 0x20, 0x03}) b.push_back(x);
    f32(b, 50.0f);
    for (int i = 0; i < 6; i++) b.push_back(0);
    b.push_back(0);
    b.push_back(0);
    for (uint8_t x : {0x80, 0x02, 0, 0, 0, 0}) b.push_back(x);
    // The rotation part is there only if the mode has the rotation bit, so callers have to set
    // both or neither, as the two seeds below do.
    if (rot)
      for (int i = 0; i < 8; i++) b.push_back(i == 2 ? 1 : 0);
    for (uint8_t x : {0x21, 100, 0x19}) b.push_back(x);
    return mp_packet(5, b);
  };
  auto moving = [&](std::vector<uint8_t> b) {
    // The same position form behind a prefix the caller gives: 0x0500 = 1280 sixteenths is x = 80,
    // and y and z are 50 again.
    for (uint8_t x : {0x00, 0x05, 0x20, 0x03}) b.push_back(x);
    f32(b, 50.0f);
    for (int i = 0; i < 6; i++) b.push_back(0);
    for (uint8_t x : {1, 0, 0, 0x80, 0, 0, 0, 0, 0}) b.push_back(x);
    return b;
  };
  std::vector<uint8_t> datagram = position(1, false);
  // A whole packet written out by hand: type 11, length 8 and 5 bytes of payload. The guided
  // missile's packet follows it in the same datagram.
  for (uint8_t x : {11, 8, 0, 1, 0, 1, 64, 0}) datagram.push_back(x);
  const std::vector<uint8_t> guided = mp_packet(37, moving({1, 0}));
  datagram.insert(datagram.end(), guided.begin(), guided.end());
  put("multi_positions", "client-position.bin", with_mode(server, datagram));
  put("multi_positions", "client-position-rotation.bin", with_mode(server | rotation, position(1, true)));
  std::vector<uint8_t> request{1};
  f32(request, 12.0f);
  // The first three numbers are the position (40, 50, 50). The 1e6 after them is far outside
  // anything that a room of this size calls for.
  for (float f : {40.0f, 50.0f, 50.0f, 1e6f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f}) f32(request, f);
  for (int i = 0; i < 6; i++) request.push_back(0);
  put("multi_positions", "request-to-move.bin", with_mode(server, mp_packet(106, request)));
  put("multi_positions", "custom-data.bin", with_mode(server | rel, mp_packet(34, {3, 0, 0, 0, 'a', 'b', 'c'})));
  put("multi_positions", "server-position.bin", with_mode(smoothing, position(2, false)));
  std::vector<uint8_t> batch;
  // Four packets of objects 3 to 6 in one read, each with its own header.
  for (uint8_t r = 3; r < 7; r++) {
    const std::vector<uint8_t> one = mp_packet(45, moving({r, 0}));
    batch.insert(batch.end(), one.begin(), one.end());
  }
  put("multi_positions", "robot-batch.bin", with_mode(0, batch));
  put("multi_positions", "hide.bin", with_mode(rel, mp_packet(108, {2, 0, 3, 0, 4, 0})));
  put("multi_positions", "visible.bin", with_mode(0, mp_packet(66, {0x05, 0, 0, 0})));
  std::vector<uint8_t> object_pos{3, 0};
  for (float f : {30.0f, 20.0f, 10.0f}) f32(object_pos, f);
  for (uint8_t x : {1, 0, 0}) object_pos.push_back(x);
  put("multi_positions", "object-position.bin", with_mode(rel, mp_packet(42, object_pos)));
  std::vector<uint8_t> correction;
  for (float f : {9.0f, 20.0f, 50.0f, 50.0f, 5.0f, 0.0f, 0.0f}) f32(correction, f);
  for (int i = 0; i < 4; i++) correction.push_back(0);
  put("multi_positions", "correction.bin", with_mode(0, mp_packet(107, correction)));
  std::vector<uint8_t> call{0x03, 0x05, 2, 0, 0xFF, 0xFF, 1};
  for (int i = 0; i < 8; i++) call.push_back(0);
  for (uint8_t x : {2, 0, 0, 0, 1, 0, 0, 0}) call.push_back(x);
  put("multi_positions", "dll-call.bin", with_mode(rel, mp_packet(35, call)));
}

// The join service: a mode byte (see fuzz_multi_join_service.cpp), then a joining client's
// information and stage requests, the player records, the done-packets, an entry, the game time
// and the pings.
void multi_join_service_seeds() {
  using ks_test::mp_packet;
  auto with_mode = [](uint8_t mode, std::vector<uint8_t> bytes) {
    bytes.insert(bytes.begin(), mode);
    return bytes;
  };
  auto text = [](std::vector<uint8_t> b, const std::string& s) {
    b.push_back(static_cast<uint8_t>(s.size() + 1));
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    return b;
  };
  auto state = [](int join) { return static_cast<uint8_t>((join + 1) << 1); };
  const uint8_t server = 1, rel = 0x20;
  std::vector<uint8_t> info = text(text({1}, "Alpha"), "Zede-DI");
  for (uint8_t b : {0, 0, 0, 0, 10, 0xFF, 0xFF}) info.push_back(b);
  info = text(info, "GB");
  put("multi_join_service", "my-info.bin", with_mode(server | state(JOIN_MY_INFO) | rel, mp_packet(7, info)));
  put("multi_join_service", "request-players.bin", with_mode(server | state(JOIN_GAME_TIME) | rel, mp_packet(6, {1})));
  std::vector<uint8_t> world{1};
  // The slot and 16 zero bytes.
  world.resize(17, 0);
  put("multi_join_service", "request-world.bin",
      with_mode(server | state(JOIN_WAIT_OBJECTS) | rel, mp_packet(84, world)));
  put("multi_join_service", "entering.bin", with_mode(server | state(JOIN_WAIT_WORLD) | rel, mp_packet(9, {1})));
  put("multi_join_service", "gametime-request.bin",
      with_mode(server | state(JOIN_GAME_TIME), mp_packet(43, {0, 0, 0x80, 0x3F})));
  put("multi_join_service", "pong.bin", with_mode(server | state(JOIN_PLAYING), mp_packet(80, {1, 0, 0, 0x80, 0x3F})));
  // A player record of the client's own slot (with the start position) and of another.
  auto record = [&](uint8_t slot, bool own) {
    // A record begins with the slot and two texts. The start position is present only in the
    // record of the client's own slot, so a reader that is wrong about whose record it has
    // misreads everything behind it.
    std::vector<uint8_t> r = text(text({slot}, "Bravo"), "Tanker");
    for (int i = 0; i < 12; i++) r.push_back(0);
    for (uint8_t b : {0, 0, 0xC8, 0x42}) r.push_back(b);  // shields 100
    r.push_back(slot);
    r.push_back(0);
    r.push_back(0);  // team
    if (own) {
      r.push_back(slot);
      r.push_back(0);
    }
    r.push_back(0);  // observer
    for (int i = 0; i < 16; i++) r.push_back(i == 12 ? 1 : 0);
    for (uint8_t b : {10, 0xFF, 0xFF, 0, 0, 0, 0}) r.push_back(b);
    return r;
  };
  put("multi_join_service", "player-own.bin", with_mode(state(JOIN_WAIT_PLAYERS) | rel, mp_packet(3, record(1, true))));
  put("multi_join_service", "player-other.bin",
      with_mode(state(JOIN_WAIT_PLAYERS) | rel, mp_packet(3, record(2, false))));
  put("multi_join_service", "done-players.bin", with_mode(state(JOIN_WAIT_PLAYERS) | rel, mp_packet(8, {2})));
  put("multi_join_service", "done-objects.bin", with_mode(state(JOIN_WAIT_OBJECTS) | rel, mp_packet(20, {7, 0, 0, 0})));
  std::vector<uint8_t> entered = text(text({2}, "Bravo"), "Tanker");
  for (int i = 0; i < 8; i++) entered.push_back(0);
  entered.push_back(2);
  entered.push_back(0);
  for (int i = 0; i < 16; i++) entered.push_back(0);
  for (uint8_t b : {10, 0xFF, 0xFF, 2, 0, 0, 0, 0, 0}) entered.push_back(b);
  put("multi_join_service", "entered.bin", with_mode(state(JOIN_PLAYING) | rel, mp_packet(25, entered)));
  // Two floats, 1.0 and 10.0.
  put("multi_join_service", "set-gametime.bin",
      with_mode(state(JOIN_WAIT_GAME_TIME), mp_packet(44, {0, 0, 0x80, 0x3F, 0, 0, 0x20, 0x41})));
  put("multi_join_service", "ping.bin", with_mode(state(JOIN_PLAYING), mp_packet(79, {0, 0, 0, 0x80, 0x3F})));
}

// Demo bodies: one sample record of each kind and form per file, and all of them in a row, after
// the byte that names objects 0 .. n-1 players (1: the samples' ship in slot 0).
void demo_record_seeds() {
  // The leading byte occurs once in this file, with all the records behind it, while each
  // single-record file has its own.
  std::vector<uint8_t> all{1};
  int k = 0;
  for (const ks_demo_fixture::sample& s : ks_demo_fixture::Samples()) {
    std::vector<uint8_t> one{1};
    const std::vector<uint8_t> bytes = ks_demo_fixture::FromHex(s.hex);
    one.insert(one.end(), bytes.begin(), bytes.end());
    all.insert(all.end(), bytes.begin(), bytes.end());
    char name[32];
    // Two digits with a leading zero keep the names in the order of the samples for up to 100 of
    // them.
    snprintf(name, sizeof name, "record-%02d.bin", k++);
    put("demo_records", name, one);
  }
  put("demo_records", "all-records.bin", all);
}

// The guidebot packets: a mode byte (bit 0 set: the server's menu), then the packet.
void guidebot_packet_seeds() {
  guidebot_menu m{};
  snprintf(m.title, sizeof m.title, "Guidebot");
  const char* items[] = {"Find the reactor", "Rename", "Go home"};
  for (int k = 0; k < 3; k++) {
    snprintf(m.items[k], sizeof m.items[k], "%s", items[k]);
    m.commands[k] = static_cast<uint8_t>(3 + k);
    // Only "Rename" asks for text, and only it has a prompt.
    m.needs_text[k] = k == 1;
    snprintf(m.prompts[k], sizeof m.prompts[k], "%s", k == 1 ? "New name" : "");
  }
  m.num_items = 3;
  // The buffer starts at the largest size a packet can have and shrinks to the length the encoder
  // returns. The mode byte goes in front afterwards, so the encoder writes from the start of the
  // buffer.
  std::vector<uint8_t> packet(GUIDEBOT_MAX_PACKET);
  packet.resize(GuidebotEncodeMenu(m, packet.data()));
  packet.insert(packet.begin(), 1);
  put("guidebot_packets", "menu.bin", packet);
  // Byte 0 stays 0 and is the mode byte; the encoders write from b + 1 on. Each vector takes just
  // 1 plus the returned length, so the rest of a longer packet left in the buffer does not get
  // into the next file.
  uint8_t b[32] = {0};
  put("guidebot_packets", "ask.bin", std::vector<uint8_t>(b, b + 1 + GuidebotEncodeMenuAsk(b + 1)));
  char name[] = "Bob";
  put("guidebot_packets", "choice-text.bin",
      std::vector<uint8_t>(b, b + 1 + GuidebotEncodeChoice({GB_ACTION_CHOSEN, 4, name}, b + 1)));
  put("guidebot_packets", "choice-key.bin",
      std::vector<uint8_t>(b, b + 1 + GuidebotEncodeChoice({GB_ACTION_CHOSEN, 43, nullptr}, b + 1)));
  // The length of 10 is true, so the packet passes as a packet; it is the item count inside that
  // claims 65535.
  put("guidebot_packets", "count-ffff.bin", Bytes().u8(1).u8(111).u16(10).u16(1).u8(0).u16(0xFFFF).u16(0).data());
}

// The credits file: every marker once.
void credits_seeds() {
  // After the regular markers come ones with missing or wrong numbers and an unknown "#" line. The
  // line behind "End" is there to show that reading has stopped.
  put("credits", "markers.txt",
      std::string("; a comment\n$255 128 0\n^0 255 0\n*10 20 30 40 2.5\n!Header\nText line\n\n$bad\n*1\n#other\n"
                  "End\nafter the end\n"));
  put("credits", "crlf.txt", std::string("!Head\r\nText\r\n\r\n"));
}

// Multisafe replication (see fuzz_msafe_packets.cpp): byte 0 even, a reliable read from the server
// of packets 94 and 95; byte 0 odd, a demo record 18 or 19. Packets from the encoder over the
// target's objects 0..2, a short one and a record that claims more than it holds.
void msafe_packet_seeds() {
  // The encoder fills a buffer of the largest size and returns how much of it counts; only that
  // part is kept.
  auto packet = [](uint8_t id, const msafe_struct& ms) {
    uint8_t buf[MSAFE_PACKET_MAX];
    const int n = MultiBuildMSafeFunction(id, &ms, buf);
    return std::vector<uint8_t>(buf, buf + n);
  };
  auto with_road = [](uint8_t road, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out{road};
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
  };
  auto record = [&](uint8_t opcode, const std::vector<uint8_t>& bytes) {
    // The record form: an odd first byte, the opcode and a 16-bit length, low byte first, then the
    // packet.
    std::vector<uint8_t> out{1, opcode, static_cast<uint8_t>(bytes.size()), static_cast<uint8_t>(bytes.size() >> 8)};
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
  };
  msafe_struct ms{};
  ms.room = 0;
  ms.red = 1;
  ms.green = 0.5f;
  ms.fog_depth = 100;
  put("msafe_packets", "fog.bin", with_road(0, packet(MSID_ROOM_FOG, ms)));
  // Emptied before each message, so that a field set for one does not turn up in the next.
  ms = msafe_struct{};
  ms.subject_handle = 1;
  ms.flags = 0x1400;
  const std::vector<uint8_t> flags = packet(MSID_OBJ_FLAGS, ms);
  put("msafe_packets", "flags.bin", with_road(0, flags));
  put("msafe_packets", "flags-record.bin", record(18, flags));
  ms = msafe_struct{};
  ms.subject_handle = 1;
  ms.room = 1;
  ms.pos = {10, 10, 10};
  ms.orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  put("msafe_packets", "place.bin", with_road(0, packet(MSID_OBJ_PLACE, ms)));
  ms = msafe_struct{};
  ms.state = 1;
  ms.subject_handle = 0;
  ms.color = 0xFFFFFFFF;
  std::snprintf(ms.message, sizeof ms.message, "Hello");
  std::snprintf(ms.message2, sizeof ms.message2, "There");
  put("msafe_packets", "game-message.bin", with_road(0, packet(MSID_GAME_MESSAGE, ms)));
  ms = msafe_struct{};
  ms.subject_handle = 2;
  ms.other_handle = 0;
  // A pickup has a fixed length and a builder of its own, and its record has opcode 19 in place of
  // 18.
  std::vector<uint8_t> pickup(MP_MSAFE_POWERUP_LEN);
  MultiBuildMSafePowerup(&ms, pickup.data());
  put("msafe_packets", "pickup.bin", with_road(0, pickup));
  put("msafe_packets", "pickup-record.bin", record(19, pickup));
  ms = msafe_struct{};
  ms.subject_handle = 0;
  ms.index = 1;
  // Close to the lowest value a float can hold, about -3.4e38, and therefore finite: a check for
  // NaN and infinity alone does not catch it.
  ms.ammo = -2.97e38f;
  put("msafe_packets", "give-weapon-huge-ammo.bin", with_road(0, packet(MSID_OBJ_GIVE_WEAPON, ms)));
  // Its length of 7 is right for the bytes that are there, but they end before the fields of the
  // message do.
  put("msafe_packets", "place-short.bin", with_road(0, {0x5E, 0x07, 0x00, 0x40, 0x01, 0x00, 0x00}));
  put("msafe_packets", "no-form.bin", with_road(0, {0x5E, 0x05, 0x00, 0x98, 0x01}));
  std::vector<uint8_t> lying = record(18, packet(MSID_ROOM_FOG, msafe_struct{}));
  // Bytes 2 and 3 are the record's length, which now claims 32767 bytes.
  lying[2] = 0xFF;
  lying[3] = 0x7F;
  put("msafe_packets", "record-lying.bin", lying);
}

// Mission packages as downloaded: a good one, one with names that try to leave the folder, a
// damaged entry and one claiming far more than its data can give.
void mission_package_seeds() {
  using ks_test::ZipEntrySpec;
  put("mission_package", "good.zip",
      ks_test::BuildZip(
          {{"pit.mnk", ks_test::BytesOf("NAME Pit")}, {"levels/pit1.lvl", std::vector<uint8_t>(300, 7), 8}}));
  put("mission_package", "names.zip",
      ks_test::BuildZip({{"../up.mnk", ks_test::BytesOf("a")},
                         {"a\\b.mnk", ks_test::BytesOf("b")},
                         {"d/..", ks_test::BytesOf("c")},
                         {".hidden", ks_test::BytesOf("d")},
                         {std::string("e\x01.mnk"), ks_test::BytesOf("e")}}));
  ZipEntrySpec damaged{"pit.mnk", ks_test::BytesOf("NAME Pit"), 0, true};
  ZipEntrySpec claims{"big.lvl", std::vector<uint8_t>(64, 0), 8};
  // The entry claims 1 GiB for data made from 64 zero bytes.
  claims.claimed_size = 1u << 30;
  put("mission_package", "damaged-and-huge.zip", ks_test::BuildZip({damaged, claims}));
  // The length is given for the NULs: 4 + 4 + 1 = 9, with an empty name as the end of the list.
  put("mission_package", "player-list.bin", std::string("ann\0bob\0\0", 9));
}

// Runs every seed function once in one process. Several of them set up game tables, rooms, objects
// or modules that are global, and clear them again for the next. They also use fixed names in the
// temporary directory, so one writer should run at a time.
int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  Log_threshold = KS_LOG_FATAL;
  // Has to come before the first seed function, as all their paths start here.
  Root = argv[1];
  bgf_seeds();
  zip_seeds(KS_SOURCE_DIR);
  hog2_seeds();
  settings_seeds();
  text_seeds();
  bof_seeds();
  level_seeds();
  level_gameplay_seeds();
  table_page_seeds();
  generic_ship_seeds();
  inventory_seeds();
  script_state_seeds();
  // Follows the plain script-state seeds, which leave no timers, memory or shared blocks behind
  // that would be saved along with the modules' state.
  probe_module_state_seed();
  kit_seeds();
  pilot_seeds();
  ppics_seeds();
  stream_seeds();
  telcom_seeds();
  movie_seeds();
  multi_packet_seeds();
  remove_ability_seeds();
  server_command_seeds();
  msafe_packet_seeds();
  multi_join_seeds();
  mission_package_seeds();
  join_objects_seeds();
  object_message_seeds();
  chat_message_seeds();
  damage_message_seeds();
  file_transfer_seeds();
  multi_join_service_seeds();
  multi_positions_seeds();
  savegame_block_seeds();
  tracker_password_seeds();
  // Comes after the functions that build levels, objects and modules of their own, since it starts
  // the kit's data. Those below it make their files from sample records, packet encoders and text.
  savegame_seeds();
  demo_record_seeds();
  guidebot_packet_seeds();
  credits_seeds();
  return 0;
}
