#include "menus/pilot_menu.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "common/dedicated.h"
#include "common/settings.h"
#include "files/stringtable.h"
#include "menus/controls_menu.h"
#include "menus/pilot.h"
#include "menus/ppics.h"
#include "platform/controller.h"
#include "platform/ddio_file.h"
#include "platform/error.h"
#include "platform/game_globals.h"
#include "platform/log.h"
#include "player/control_table.h"
#include "player/controls.h"
#include "player/weapon_fire.h"
#include "ui/newui_sheet.h"
#include "ui/ui_system.h"

std::vector<std::string> Pilot_file_list;
int Num_pilots = 0;

bool (*Pilot_expansion_mounted)() = nullptr;

namespace {

constexpr int OPT_LIST = 80;
constexpr int OPT_CONFIG = 84;
constexpr int OPT_CREATE = 83;
constexpr int OPT_DELETE = 82;
constexpr int LIST_ID = 81;
constexpr int BTN_COPY_CONTROLS = 89;
constexpr int BTN_CONTROLS_KEYBOARD = 88;
constexpr int BTN_CONTROLS_CONTROLLER = 87;
constexpr int BTN_PICTURE = 86;
constexpr int BTN_SHIP = 85;
constexpr int CHOOSER_LIST_ID = 19;
// Longest name the name dialog takes.
constexpr int NAME_DIALOG_LEN = 19;

const char* text(int n) { return GetTableString(n); }

// The configuration page's sheet and its stored values.
struct pilot_sheet {
  newuiSheet* sheet = nullptr;
  int* difficulty = nullptr;
  uint8_t* profanity = nullptr;
  uint8_t* taunts = nullptr;
  char* name = nullptr;
};

pilot_sheet Pilot_menu_sheet;
newuiMenu* Pilot_menu = nullptr;
newuiListBox* Pilot_list = nullptr;
bool Pilot_list_first_call = false;
bool Pilot_list_armed = false;

std::filesystem::path base_path(const std::string& name) { return std::filesystem::path(Base_directory) / name; }

// A file exists for the menu when it can be opened for reading or reading it is denied.
bool pilot_file_present(const std::string& name) {
  if (name.empty()) return false;
  struct stat st {};
  return stat(base_path(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void read_pilot_for_display(pilot* p, const std::string& file) {
  p->clean(true);
  p->filename = file;
  p->read_for_display();
}

void trim_blanks(std::string& s) {
  size_t end = s.find_last_not_of(" \t");
  s.erase(end == std::string::npos ? 0 : end + 1);
  size_t start = s.find_first_not_of(" \t");
  s.erase(0, start == std::string::npos ? s.size() : start);
}

int selected_row() {
  if (!Pilot_list) return 0;
  int row = Pilot_list->GetCurrentIndex();
  return row < 0 ? 0 : row;
}

void page_to_gadgets() {
  if (Pilot_menu_sheet.sheet && Pilot_menu_sheet.sheet->IsRealized()) Pilot_menu_sheet.sheet->WriteGadgets();
}

void page_from_gadgets() {
  if (Pilot_menu_sheet.sheet && Pilot_menu_sheet.sheet->IsRealized()) Pilot_menu_sheet.sheet->ReadGadgets();
}

// The option-focus callback: entering the list page puts the keyboard on the list.
void menu_option_focus(newuiMenu* menu, int16_t id, void* /*data*/) {
  if (id != OPT_LIST || !menu || !Pilot_list) return;
  menu->SetFocus(Pilot_list);
}

void build_config_sheet(newuiSheet* sheet) {
  Pilot_menu_sheet.sheet = sheet;
  sheet->NewGroup(nullptr, 5, 0);
  Pilot_menu_sheet.name = sheet->AddChangeableText();
  sheet->NewGroup(text(21), 55, 12);
  Pilot_menu_sheet.difficulty = sheet->AddFirstLongRadioButton(text(22));
  for (int t = 23; t <= 26; t++) sheet->AddLongRadioButton(text(t));
  // Each group starts below the one before: the five difficulties end at 95.
  sheet->NewGroup(text(757), 55, 97);
  sheet->AddLongButton(text(27), BTN_COPY_CONTROLS);
  sheet->AddLongButton(text(28), BTN_CONTROLS_KEYBOARD);
  sheet->AddLongButton(text(29), BTN_CONTROLS_CONTROLLER);
  sheet->NewGroup(text(758), 55, 154);
  sheet->AddLongButton(text(667), BTN_PICTURE);
  sheet->AddLongButton(text(328), BTN_SHIP);
  sheet->NewGroup(text(759), 55, 199);
  Pilot_menu_sheet.profanity = sheet->AddLongCheckBox(text(760));
  Pilot_menu_sheet.taunts = sheet->AddLongCheckBox(text(836));
}

// The controller defaults a new pilot starts from: a fresh controller with the current pilot's
// devices and sensitivities, whose bindings are copied.
void give_default_bindings(pilot* p) {
  if (!Controller) return;
  RestartControls();
  for (int i = 0; i < PILOT_CONTROL_COUNT; i++) {
    pilot_binding& b = p->controls[i];
    b = pilot_binding{};
    b.id = Control_function_table[i].id;
    Controller->get_function_binding(b.id, b.type, &b.value, b.flags);
  }
}

void read_current_and_log(const std::string& file) {
  Current_pilot.filename = file;
  PltReadFile(&Current_pilot, true);
  LOG_INFO("Pilot To Use: %s", Current_pilot.name.c_str());
  Current_pilot.sync_from_game();
}

void relist() { Pilot_file_list = PltGetPilots("", PLT_LIST_PILOTS); }

// Gives the working pilot the source's controls and their settings and writes its file: the
// pilot's file is what Configure and the game read the bindings from, so a copy kept only in
// memory would be lost at the next reading. While a pilot is selected in this menu the game's key
// ramp is that pilot's, and a write takes it from there: the copied ramp goes there first.
int copy_controls_to_working(const pilot& source) {
  if (!CopyPilotControls(&source)) return PLTW_OTHER;
  Key_ramp_time = Working_pilot.mouse_deadzone;
  if (Dedicated_server) return PLTW_OK;
  Working_pilot.write_pending = true;
  return Working_pilot.flush(false);
}

// A chosen pilot whose file was not read whole: a read that stopped midway leaves the defaults
// where the file ended, and copying them would put them over the working pilot's own controls.
// So nothing is copied, and the box says so.
bool refuse_unread_source(const pilot& source, int read) {
  if (read == PLTR_OK) return false;
  LOG_WARNING("The pilot file %s could not be read (%d); no controls copied.", source.filename.c_str(), read);
  const std::string said =
      "The pilot file " + source.filename + " could not be read; nothing was copied to " + Working_pilot.name + ".";
  DoMessageBox(text(30), said.c_str(), MBOX_OK);
  return true;
}

}  // namespace

void ClearPilotList() {
  Pilot_file_list.clear();
  Num_pilots = 0;
}

void MakePilotFileName(std::string& text) {
  for (char& c : text)
    if (strchr("\"*/:<>?\\|", c) && c) c = '_';
  size_t start = text.find_first_not_of(' ');
  text.erase(0, start == std::string::npos ? text.size() : start);
}

bool pilot::delete_file() {
  std::string file = filename;
  if (file.empty()) {
    if (name.empty()) return false;
    file = name;
    MakePilotFileName(file);
    file += ".plt";
  }
  return unlink(base_path(file).c_str()) == 0;
}

bool CopyPilotControls(const pilot* source) {
  if (!source || source->name.empty() || source->name == " ") return false;
  memcpy(Working_pilot.controls, source->controls, sizeof Working_pilot.controls);
  memcpy(Working_pilot.mouse_sensitivity, source->mouse_sensitivity, sizeof Working_pilot.mouse_sensitivity);
  memcpy(Working_pilot.joy_sensitivity, source->joy_sensitivity, sizeof Working_pilot.joy_sensitivity);
  Working_pilot.mouse_deadzone = source->mouse_deadzone;
  Working_pilot.read_controller = source->read_controller;
  Working_pilot.controller_choice = source->controller_choice;
  return true;
}

void MakeServerPilot(pilot* p) {
  p->clean(true);
  p->set_name("SERVER");
  p->write_pending = true;
}

int SavePilotUnlessDedicated(pilot* p, bool create_new) {
  if (Dedicated_server) return 0;
  p->write_pending = true;
  return p->flush(create_new);
}

std::vector<std::string> PltGetPilots(const char* skip, int kind) {
  ClearPilotList();
  std::vector<std::string> out;
  const char* plt = ".+\\.[pP][lL][tT]";
  const char* pld = ".+\\.[pP][lL][dD]";
  std::vector<const char*> passes;
  if (kind == PLT_LIST_PILOTS || kind == PLT_LIST_ALL) passes.push_back(plt);
  if (kind == PLT_LIST_DEFAULTS || kind == PLT_LIST_ALL) passes.push_back(pld);
  for (const char* pattern : passes) {
    try {
      ddio_ForEachMatchingFile(Base_directory, pattern, [&](const std::filesystem::path& path) {
        std::string file = path.filename().string();
        if (skip && *skip && strcasecmp(skip, file.c_str()) == 0) {
          LOG_INFO("Getting Pilots... found %s, but ignoring", file.c_str());
          return;
        }
        LOG_INFO("Getting Pilots... found %s", file.c_str());
        out.push_back(file);
        Num_pilots++;
      });
    } catch (const std::filesystem::filesystem_error& e) {
      LOG_WARNING("Cannot list pilots in %s: %s", Base_directory, e.what());
    }
  }
  LOG_INFO("Found %d pilots", Num_pilots);
  return out;
}

void NewPltUpdate(newuiListBox* list, int row, const char* name) {
  if (!list) return;
  list->RemoveAll();
  auto temp = std::make_unique<pilot>();
  // A file gone since the listing leaves the list too, so that rows and entries keep one index.
  for (size_t i = 0; i < Pilot_file_list.size();) {
    const std::string& file = Pilot_file_list[i];
    if (!pilot_file_present(file)) {
      LOG_WARNING("Pilot file %s vanished since the listing; skipped", file.c_str());
      Pilot_file_list.erase(Pilot_file_list.begin() + static_cast<long>(i));
      Num_pilots = static_cast<int>(Pilot_file_list.size());
      continue;
    }
    read_pilot_for_display(temp.get(), file);
    // A file the reader refuses is listed by its file name.
    list->AddItem(temp->name.empty() ? file.c_str() : temp->name.c_str());
    i++;
  }
  list->SetCurrentIndex(row);
  if (name && *name && pilot_file_present(name)) {
    LOG_INFO("Looking for Pilot: %s", name);
    for (size_t i = 0; i < Pilot_file_list.size(); i++)
      if (strcasecmp(Pilot_file_list[i].c_str(), name) == 0) {
        list->SetCurrentIndex(static_cast<int>(i));
        break;
      }
  }
}

void PilotListSelectChangeCallback(int row) {
  if (Num_pilots == 0 || !Pilot_list_armed) return;
  if (row < 0 || row >= static_cast<int>(Pilot_file_list.size())) return;
  if (Pilot_menu && Pilot_menu->GetCurrentOption() == OPT_CONFIG && Pilot_menu_sheet.sheet)
    Pilot_menu_sheet.sheet->Realize();
  if (!Pilot_list_first_call) {
    if (pilot_file_present(Working_pilot.filename)) {
      page_from_gadgets();
      // Only a change of the page's settings is written: rewriting an unchanged pilot would hand
      // it what the game's live state holds (orders, HUD bits) instead of what its file holds.
      bool changed = false;
      if (Pilot_menu_sheet.difficulty) {
        int d = *Pilot_menu_sheet.difficulty;
        auto difficulty = static_cast<uint8_t>(d < 0 ? 0 : (d > 4 ? 4 : d));
        bool profanity = *Pilot_menu_sheet.profanity != 0, taunts = *Pilot_menu_sheet.taunts != 0;
        changed = difficulty != Working_pilot.difficulty || profanity != Working_pilot.profanity_filter_on ||
                  taunts != Working_pilot.audiotaunts;
        Working_pilot.set_profanity_filter(profanity);
        Working_pilot.set_audiotaunts(taunts);
        Working_pilot.difficulty = difficulty;
      }
      Working_pilot.write_pending = changed;
      if (changed && !Dedicated_server) Working_pilot.flush(false);
      LOG_INFO("Pilot saved");
    } else {
      LOG_INFO("Skipping pilot save...has the old pilot been deleted?");
    }
    Working_pilot.clean(true);
  }
  Working_pilot.filename = Pilot_file_list[row];
  PltReadFile(&Working_pilot, false);
  if (Pilot_menu_sheet.difficulty) {
    *Pilot_menu_sheet.difficulty = Working_pilot.difficulty;
    *Pilot_menu_sheet.profanity = Working_pilot.profanity_filter_on ? 1 : 0;
    *Pilot_menu_sheet.taunts = Working_pilot.audiotaunts ? 1 : 0;
  }
  LOG_INFO("Pilot has changed to: %s", Working_pilot.name.c_str());
  if (Pilot_menu_sheet.name)
    snprintf(Pilot_menu_sheet.name, NEWUI_CHANGEABLE_TEXT_SIZE, "%s", Working_pilot.name.c_str());
  page_to_gadgets();
  Pilot_list_first_call = false;
}

bool PilotCreate(pilot* p, bool must_create) {
  for (;;) {
    char buffer[NAME_DIALOG_LEN + 1] = "";
    LOG_INFO("Asking for the new pilot's name.");
    if (!DoEditDialog(text(33), buffer, NAME_DIALOG_LEN)) {
      // An aborted UI loop (the program is closing) ends even a forced creation.
      if (!must_create || UI_abort_flag) return false;
      // Unattended (the dialogs only logged), nobody can ever type the name.
      if (!ui_DialogsCanAsk())
        Error("There is no pilot in %s and no dialog can ask for a name. Create one, or start with -pilot <name>.",
              Base_directory);
      DoMessageBox(text(34), text(36), MBOX_OK);
      continue;
    }
    LOG_INFO("Creating Pilot!");
    p->clean(true);
    std::string name = buffer;
    trim_blanks(name);
    if (name.empty()) {
      DoMessageBox(text(34), text(36), MBOX_OK);
      continue;
    }
    p->set_name(name.c_str());
    std::string file = name;
    MakePilotFileName(file);
    p->filename = file + ".plt";
    give_default_bindings(p);
    if (Dedicated_server) return true;
    int result = SavePilotUnlessDedicated(p, true);
    switch (result) {
      case PLTW_OK: return true;
      case PLTW_NO_NAME: DoMessageBox(text(34), text(36), MBOX_OK); break;
      case PLTW_EXISTS: DoMessageBox(text(34), text(37), MBOX_OK); break;
      case PLTW_CANNOT_OPEN:
        // With no pilot at all nothing else can be done: every later answer would be "no pilot".
        if (must_create)
          Error("No pilot file can be written in %s. Make the directory writable or start with -setdir <directory>.",
                Base_directory);
        DoMessageBox(text(34), text(35), MBOX_OK);
        return false;
      case PLTW_IO_ERROR: DoMessageBox(text(34), text(747), MBOX_OK); return false;
      case PLTW_OTHER: DoMessageBox(text(34), text(748), MBOX_OK); return false;
      default: break;
    }
  }
}

bool PltChoosePilot(pilot* p, bool for_defaults, int* read) {
  if (read) *read = PLTR_NO_NAME;
  if (Num_pilots == 0) return false;
  newuiTiledWindow window;
  window.Create(text(for_defaults ? 44 : 38), 0, 0, 384, 288);
  newuiSheet* sheet = window.GetSheet();
  sheet->NewGroup(nullptr, 57, 0);
  sheet->AddText("%s", text(668));
  sheet->AddText("%s", text(669));
  sheet->AddText("%s", text(670));
  sheet->NewGroup(nullptr, 7, 40);
  newuiListBox* list = sheet->AddListBox(284, 100, CHOOSER_LIST_ID, 0);
  NewPltUpdate(list, 0, "");
  sheet->NewGroup(nullptr, 80, 180, true);
  sheet->AddButton(text(3), UI_ID_OK);
  sheet->AddButton(text(4), UI_ID_CANCEL);
  ui_AddWindow(&window);
  bool chosen = false;
  for (;;) {
    int r = window.DoUI();
    if (r == UI_ID_CANCEL || r == UI_RESULT_ABORTED) break;
    if (r != CHOOSER_LIST_ID && r != UI_ID_OK) continue;
    int row = list->GetCurrentIndex();
    if (row < 0 || row >= static_cast<int>(Pilot_file_list.size())) continue;
    p->clean(true);
    p->filename = Pilot_file_list[row];
    const int result = p->read_for_display();
    if (read) *read = result;
    chosen = true;
    break;
  }
  ui_RemoveWindow(&window);
  window.Destroy();
  return chosen;
}

void PilotCopyDefaultControls() {
  Pilot_file_list = PltGetPilots("", PLT_LIST_DEFAULTS);
  // Without defaults the pilots are listed again all the same: the menu goes on from the list.
  if (Pilot_file_list.empty()) {
    relist();
    return;
  }
  auto temp = std::make_unique<pilot>();
  int read = PLTR_OK;
  if (PltChoosePilot(temp.get(), true, &read)) {
    if (!pilot_file_present(temp->filename))
      LOG_FATAL("%s does not exist... not copying", temp->filename.c_str());
    else if (!refuse_unread_source(*temp, read))
      copy_controls_to_working(*temp);
  }
  relist();
}

void PilotSelect() {
  newuiMenu menu;
  Pilot_menu = &menu;
  Pilot_menu_sheet = pilot_sheet{};
  Pilot_list_first_call = true;
  Pilot_list_armed = false;
  ClearPilotList();

  if (Game_settings.default_pilot[0] && pilot_file_present(Game_settings.default_pilot)) {
    Current_pilot.filename = Game_settings.default_pilot;
    PltReadFile(&Current_pilot, false);
  }

  menu.Create();
  ui_AddWindow(&menu);
  newuiSheet* list_sheet = menu.AddOption(OPT_LIST, text(16), 32, true);
  Pilot_list = list_sheet->AddListBox(232, 168, LIST_ID, 0);
  Pilot_list->SetSelectChangeCallback(PilotListSelectChangeCallback);
  build_config_sheet(menu.AddOption(OPT_CONFIG, text(2), 32, true));
  menu.AddCommandOption(OPT_CREATE, text(664));
  menu.AddCommandOption(OPT_DELETE, text(1));
  menu.AddCommandOption(UI_ID_OK, text(3));
  menu.AddCommandOption(UI_ID_CANCEL, text(4));
  menu.SetCurrentOption(OPT_LIST);
  menu.SetOnOptionFocusCallback(menu_option_focus, nullptr);
  Pilot_list_armed = true;

  relist();
  if (Num_pilots == 0) {
    auto temp = std::make_unique<pilot>();
    if (PilotCreate(temp.get(), true)) {
      relist();
      NewPltUpdate(Pilot_list, Num_pilots - 1, temp->filename.c_str());
      PilotListSelectChangeCallback(selected_row());
      PilotCopyDefaultControls();
      menu.SetCurrentOption(OPT_CONFIG);
      // The new pilot's settings show; Enter takes the pilot.
      menu.SetFocusOption(UI_ID_OK);
    }
  }
  NewPltUpdate(Pilot_list, 0, Current_pilot.filename.c_str());
  std::string entry_pilot;
  if (pilot_file_present(Current_pilot.filename)) entry_pilot = Current_pilot.filename;
  ShowWaitBar(false);
  LOG_INFO("The pilot menu is up.");

  for (bool done = false; !done;) {
    int r = menu.DoUI();
    switch (r) {
      case LIST_ID:
      case UI_ID_OK:
        if (Num_pilots > 0) {
          PilotListSelectChangeCallback(selected_row());
          read_current_and_log(Working_pilot.filename);
          snprintf(Game_settings.default_pilot, DEFAULT_PILOT_SIZE, "%s", Current_pilot.filename.c_str());
          done = true;
        } else {
          DoMessageBox(text(17), text(18), MBOX_OK);
          menu.SetCurrentOption(OPT_LIST);
        }
        break;
      case OPT_DELETE: {
        if (Num_pilots > 0) {
          int old_row = selected_row();
          auto temp = std::make_unique<pilot>();
          PilotListSelectChangeCallback(old_row);
          read_pilot_for_display(temp.get(), Pilot_file_list[old_row]);
          std::string question = FormatTableText(text(19), "Delete the pilot %s?", temp->name.c_str());
          if (question.size() > 200) question.resize(200);
          // Yes throws the pilot and its records away for good: Enter alone answers No.
          if (DoMessageBox(text(20), question.c_str(), MBOX_YES_NO_FOCUS_NO)) temp->delete_file();
          relist();
          NewPltUpdate(Pilot_list, Num_pilots - 1 < old_row ? Num_pilots - 1 : old_row, "");
        }
        break;
      }
      case OPT_CREATE: {
        int old_row = selected_row();
        auto temp = std::make_unique<pilot>();
        if (PilotCreate(temp.get(), Num_pilots == 0)) {
          relist();
          NewPltUpdate(Pilot_list, Num_pilots - 1, temp->filename.c_str());
          PilotListSelectChangeCallback(selected_row());
          PilotCopyDefaultControls();
          menu.SetCurrentOption(OPT_CONFIG);
          menu.SetFocusOption(UI_ID_OK);
        } else {
          if (Num_pilots > 0) {
            NewPltUpdate(Pilot_list, old_row, "");
            PilotListSelectChangeCallback(selected_row());
          }
          menu.SetCurrentOption(OPT_LIST);
        }
        break;
      }
      case OPT_CONFIG:
        if (Num_pilots == 0) menu.SetCurrentOption(OPT_LIST);
        break;
      case BTN_SHIP: PltSelectShip(&Working_pilot); break;
      case BTN_PICTURE:
        if (PPic_QueryPilot(Working_pilot.name.c_str()) > 0) {
          ShowPilotPicDialog();
        } else {
          Working_pilot.picture_id = 0xFFFF;
          Working_pilot.write_pending = true;
          DoMessageBox(text(17), text(682), MBOX_OK);
        }
        break;
      case BTN_CONTROLS_CONTROLLER:
      case BTN_CONTROLS_KEYBOARD:
        if (Num_pilots > 0) {
          PilotListSelectChangeCallback(selected_row());
          Current_pilot.filename = Working_pilot.filename;
          PltReadFile(&Current_pilot, true);
          ControlConfigMenu(r == BTN_CONTROLS_CONTROLLER ? 1 : 0);
          SavePilotUnlessDedicated(&Current_pilot, false);
          PltReadFile(&Working_pilot, true);
        }
        break;
      case BTN_COPY_CONTROLS: {
        auto temp = std::make_unique<pilot>();
        // The pilot shown on the page is the one the copy goes to, as its file holds it now (with
        // the page's own changes): the list is about to be replaced by the chooser's.
        if (Num_pilots > 0) PilotListSelectChangeCallback(selected_row());
        Pilot_file_list = PltGetPilots(Working_pilot.filename.c_str(), PLT_LIST_ALL);
        int read = PLTR_OK;
        if (Pilot_file_list.empty()) {
          DoMessageBox(text(17), text(761), MBOX_OK);
        } else if (PltChoosePilot(temp.get(), false, &read)) {
          if (strcasecmp(temp->filename.c_str(), Working_pilot.filename.c_str()) == 0) {
            DoMessageBox(text(30), text(31), MBOX_OK);
          } else if (!refuse_unread_source(*temp, read)) {
            const std::string to = Working_pilot.name;
            const std::string said =
                copy_controls_to_working(*temp) == PLTW_OK
                    ? "The controls and their settings of " + temp->name + " are now those of " + to + "."
                    : "The controls of " + temp->name + " could not be written to the pilot " + to + ".";
            DoMessageBox(text(30), said.c_str(), MBOX_OK);
          }
        }
        relist();
        break;
      }
      case UI_ID_CANCEL:
      case UI_RESULT_ABORTED:
        if (Num_pilots > 0) {
          PilotListSelectChangeCallback(selected_row());
          // Backing out keeps the pilot the menu was entered with; entered without one (a first
          // start), the pilot chosen or just made here is the one to fly.
          if (entry_pilot.empty()) {
            read_current_and_log(Working_pilot.filename);
            snprintf(Game_settings.default_pilot, DEFAULT_PILOT_SIZE, "%s", Current_pilot.filename.c_str());
          } else {
            read_current_and_log(entry_pilot);
          }
          done = true;
        } else if (r == UI_RESULT_ABORTED) {
          done = true;
        } else {
          DoMessageBox(text(17), text(18), MBOX_OK);
        }
        break;
      default: break;
    }
  }

  ClearPilotList();
  Game_difficulty = Current_pilot.difficulty;
  ui_RemoveWindow(&menu);
  menu.Destroy();
  Pilot_menu = nullptr;
  Pilot_list = nullptr;
  Pilot_menu_sheet = pilot_sheet{};
  Pilot_list_armed = false;
}
