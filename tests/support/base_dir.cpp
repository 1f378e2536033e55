// The least base directory: the string table, the fonts, the table file and the fireball images the
// game requires at start-up, written by the same builders the tests use for every other such file.
#include "tests/support/base_dir.h"

#include <strings.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

#include "files/vclip.h"
#include "objects/fireball.h"
#include "ui/newui.h"
#include "ui/ui_skin.h"
#include "tests/support/bgf_builder.h"
#include "tests/support/font_writer.h"
#include "tests/support/skin_builder.h"
#include "tests/support/table_builder.h"

namespace ks_test {

std::string minimal_string_text(int index) {
  switch (index) {
    case 86: return "Error %s file %s: %s";
    case 87: return "reading";
    case 88: return "writing";
    case 91: return "Unable to load font %s.";
    case 123: return "Loading tables...";
    case 124: return "Unable to set up the table files.";
    case 125: return "Initializing game...";
    case 134: return "Error";
    case 527: return "The game module did not load.";
    case 528: return "The game module could not be loaded.";
    case 558: return "Cannot load the dedicated server's configuration.";
    default: return "String " + std::to_string(index);
  }
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> minimal_base_files() {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  std::string strings;
  for (int i = 0; i < MINIMAL_STRING_COUNT; i++) strings += "!=!" + minimal_string_text(i) + "\n";
  files.emplace_back("KS.STR", std::vector<uint8_t>(strings.begin(), strings.end()));
  for (const char* font :
       {"briefing.fnt", "bbriefing.fnt", "newmenu.fnt", "smallui.fnt", "largeui.fnt", "lohud.fnt", "hihud.fnt"})
    files.emplace_back(font, BuildFontFile(FontDesc{}));
  TableBuilder table;
  for (const char* name : {"GuideBot", "ChaffChunk", "GuideBotRed"}) {
    GenericPageValues kind;
    kind.name = name;
    kind.type = 2;  // a robot
    table.generic(kind);
  }
  files.emplace_back("Table.gam", table.bytes());
  // Every fireball image: a plain 8 x 8 picture, animations of one frame.
  std::set<std::string> images;
  for (const fireball& fb : Fireballs) {
    const std::string name = fb.image_name;
    if (strcasecmp(name.c_str(), "NOIMAGE") == 0 || !images.insert(name).second) continue;
    const Bytes image = bgf_image(122, name, 8, 8, std::vector<uint16_t>(64, 0xFE10));
    if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".baf") == 0) {
      Bytes animation;
      animation.u8(BAF_MARKER).u8(BAF_VERSION).u8(1).f32(0.1f).raw(image.data());
      files.emplace_back(name, animation.data());
    } else {
      files.emplace_back(name, image.data());
    }
  }
  // The main menu's still art: the menu ends the program without it.
  files.emplace_back("mainmenu.bgf", bgf_image(122, "mainmenu.bgf", 8, 8, std::vector<uint16_t>(64, 0x8010)).data());
  // The skins the main menu loads (it ends the program when one is missing).
  for (int entry = 0; entry < NEWUI_NUM_SKIN_BITMAPS; entry++)
    if (const char* name = newui_GetSkinFileName(entry)) files.emplace_back(name, SkinImage(*FindSkinFace(name)));
  // The dialog set: start-up ends when a piece is missing.
  for (int entry = 0; entry < NEWUI_DIALOG_BITMAPS; entry++)
    if (const char* name = newui_GetDialogFileName(entry)) files.emplace_back(name, SkinImage(*FindSkinFace(name)));
  return files;
}

void write_minimal_base_dir(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw std::runtime_error("cannot create " + dir + ": " + ec.message());
  for (const auto& [name, bytes] : minimal_base_files()) {
    std::string path = dir + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
  }
}

}  // namespace ks_test
