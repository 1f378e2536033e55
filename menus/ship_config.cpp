// The ship configuration dialog (ship, logo, taunts, chat macros) and the pilot picture chooser.
// Both edit Working_pilot.

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "files/stringtable.h"
#include "files/texture.h"
#include "files/vclip.h"
#include "menus/logo_import.h"
#include "menus/pilot.h"
#include "menus/pilot_menu.h"
#include "menus/ppics.h"
#include "menus/ship_config_local.h"
#include "menus/ship_preview.h"
#include "platform/ddio_file.h"
#include "platform/lockfile.h"
#include "platform/log.h"
#include "player/player.h"
#include "render/polymodel.h"
#include "view/view_objects.h"
#include "sound/audio_stream.h"
#include "sound/audio_taunt.h"
#include "tables/manage.h"
#include "tables/ship.h"
#include "ui/newui_sheet.h"
#include "ui/ui_filedialog.h"
#include "ui/ui_system.h"

namespace {

const char* text(int n) { return GetTableString(n); }

// These bits go into the logo texture's flags. TEX_ANIMATED also decides how an image is released:
// as a clip when set, as a bitmap when clear.
constexpr uint32_t TEX_ANIMATED = 0x40;
constexpr uint32_t TEX_CLASS_64 = 0x2000;
constexpr uint32_t TEX_CLASS_BITS = 0x8000;
constexpr int TAUNT_COUNT = 4;

// List rows are one higher than the index here, because row 0 is the "none" entry: row 3 is
// Custom_logo_files[2]. Custom_taunt_files follows the same rule for all four taunt boxes.
std::vector<std::string> Custom_logo_files;
std::vector<std::string> Custom_taunt_files;
// Maps a row of the ship box to its slot in Ships. Skipped slots get no row, so the two numbers
// drift apart: with slots 0 and 2 listed, row 1 means slot 2.
std::vector<int> Ship_row_map;
// Name of the logo file now loaded, or empty for none. It is what OK stores in the pilot, so
// CustomCallBack clears it whenever loading fails.
std::string Custom_logo_name;
// Set only while PltSelectShip runs; taunt_callback does nothing when it is null.
pilot* Taunt_pilot = nullptr;
newuiComboBox* Taunt_lists[TAUNT_COUNT] = {};

// The index runs from 0 to 3 and is not checked.
std::string* taunt_field(pilot* p, int i) {
  std::string* f[TAUNT_COUNT] = {&p->audio1_file, &p->audio2_file, &p->audio3_file, &p->audio4_file};
  return f[i];
}

// A stored file name: cut to the pilot file's limit, marking the pilot changed.
void store_name(pilot* p, std::string* field, const std::string& value) {
  *field = value.substr(0, PILOT_FILE_NAME_LEN);
  p->write_pending = true;
}

// Null when the preview has no valid texture index, so callers must test the result before
// touching flags or image.
texture* logo_texture() {
  int t = Ship_preview.logo_texture;
  return t >= 0 && t < MAX_TEXTURES ? &Textures[t] : nullptr;
}

// Leaves the texture without a logo. Image 0 counts as no image: release_logo ignores handles of 0
// and below. The old image is not released here; that stays with the caller.
void texture_to_none() {
  if (texture* t = logo_texture()) {
    t->flags = (t->flags & ~(TEX_CLASS_BITS | TEX_ANIMATED)) | TEX_CLASS_64;
    t->image = 0;
  }
}

// The animated flag must describe this handle and not whatever is loaded now, since clips and
// bitmaps are released by different calls.
void release_logo(int handle, bool animated) {
  if (handle <= 0) return;
  if (animated)
    ReleaseVClip(handle);
  else
    bm_FreeBitmap(handle);
}

// Returns bare file names without the directory. If the directory cannot be read, the error is
// logged and the names gathered so far are returned, possibly none.
std::vector<std::string> list_files(const char* dir, const char* pattern) {
  std::vector<std::string> out;
  try {
    ddio_ForEachMatchingFile(dir, pattern,
                             [&](const std::filesystem::path& p) { out.push_back(p.filename().string()); });
  } catch (const std::filesystem::filesystem_error& e) {
    LOG_WARNING("Cannot list %s: %s", dir, e.what());
  }
  return out;
}

// Makes the logo of a list row the current one: releases the previous preview image, loads the new
// one, and points both the ship's texture and the small preview at it. Row 0 means none. A row
// past the end leaves the name empty and ends up as none too.
void CustomCallBack(int row) {
  std::string name;
  if (row >= 1 && row <= static_cast<int>(Custom_logo_files.size())) name = Custom_logo_files[row - 1];
  // Choosing the loaded logo again, as a refill of the list does, must not release and reload it.
  // Row 0 always goes on, so that the texture is set to none even when no logo was loaded before.
  if (name == Custom_logo_name && row != 0) return;
  if (row == 0 && Custom_logo_name.empty() && Ship_preview.logo_handle == -1 && name.empty()) {
    // Choosing none again still settles the texture below.
  }
  // Only the image loaded by this dialog is released here. The one the texture had on entry is
  // kept by PltSelectShip until OK or cancel decides its fate.
  release_logo(Ship_preview.logo_handle, Ship_preview.logo_animated != 0);
  Ship_preview.logo_handle = -1;
  Ship_preview.logo_changed = true;
  if (row == 0) {
    Custom_logo_name.clear();
    LOG_INFO("None selected");
    SetLogoPreviewBitmap(false, -1);
    texture_to_none();
    return;
  }
  Custom_logo_name = name.substr(0, 259);
  int animated = 0;
  // An empty name skips the load and gives handle 0, which takes the failure path below.
  int handle = Custom_logo_name.empty() ? 0 : LoadTextureImage(Custom_logo_name.c_str(), &animated, 2, 1, 0);
  Ship_preview.logo_animated = animated;
  // A failed load ends in the same state as none, with the name cleared so that OK does not store
  // a logo that cannot be shown.
  if (handle <= 0) {
    Ship_preview.logo_handle = 0;
    texture_to_none();
    Custom_logo_name.clear();
    LOG_INFO("Unable to load texture");
    SetLogoPreviewBitmap(false, -1);
    return;
  }
  Ship_preview.logo_handle = handle;
  if (texture* t = logo_texture()) {
    // Sets or clears the animated bit, then replaces the class bit. A still image on flags 0x8040
    // gives 0x2000; an animated one on 0x8000 gives 0x2040.
    t->flags = ((animated ? (t->flags | TEX_ANIMATED) : (t->flags & ~TEX_ANIMATED)) & ~TEX_CLASS_BITS) | TEX_CLASS_64;
    t->image = handle;
  }
  SetLogoPreviewBitmap(animated != 0, handle);
  LOG_INFO("Loaded texture (%s). Type=%d, ID=%d", Custom_logo_name.c_str(), animated, Ship_preview.logo_texture);
}

// Pages in the model of the chosen ship and sets the preview's distance from it. Rows outside the
// map are ignored, which also covers a box without a selection.
void ShipSelectCallBack(int row) {
  if (row < 0 || row >= static_cast<int>(Ship_row_map.size())) return;
  int model = Ships[Ship_row_map[row]].model_handle;
  Preview_ship_model = model;
  if (model == -1) {
    LOG_FATAL("ship_model is -1");
    return;
  }
  ShowWaitBar(true);
  float size = 0;
  PageInPolymodel(model, 4, &size);
  // A model still marked as not resident after the first call is paged in again, because its
  // radius is read next.
  if (Poly_models[model].flags & PMF_NOT_RESIDENT) PageInPolymodel(model, -1, nullptr);
  // The distance grows with the model's radius and shrinks with zoom, plus a margin of 5: radius
  // 10 at zoom 0.5 gives 10 / 0.5 + 5 = 25. A zoom of 0 counts as 1 to avoid dividing by zero.
  Ship_preview.eye_distance = Poly_models[model].rad / (Render_zoom != 0 ? Render_zoom : 1.0f) + 5.0f;
  ShowWaitBar(false);
}

// Writes the choice into the pilot at once, not on OK, which is why PltSelectShip saves the four
// names first and puts them back on cancel. Row 0 stores an empty name; rows out of range change
// nothing.
void taunt_callback(int index, int row) {
  if (!Taunt_pilot) return;
  if (row == 0)
    store_name(Taunt_pilot, taunt_field(Taunt_pilot, index), "");
  else if (row >= 1 && row <= static_cast<int>(Custom_taunt_files.size()))
    store_name(Taunt_pilot, taunt_field(Taunt_pilot, index), Custom_taunt_files[row - 1]);
}
void ShipSelectTaunt1CallBack(int row) { taunt_callback(0, row); }
void ShipSelectTaunt2CallBack(int row) { taunt_callback(1, row); }
void ShipSelectTaunt3CallBack(int row) { taunt_callback(2, row); }
void ShipSelectTaunt4CallBack(int row) { taunt_callback(3, row); }

// Rebuilds the list from the directory and selects the given logo, which may be a bare name or a
// full path. An empty string selects none. A name that matches no file selects nothing and leaves
// the loaded logo as it was.
void ShipSelectFillLogoList(newuiListBox* list, const std::string& selected) {
  list->RemoveAll();
  // The pattern takes names ending in .baf and .bgf.
  Custom_logo_files = list_files(mng_local.custom_graphics, ".+\\.b[ag]f");
  list->AddItem(text(368));
  // An import hands over a full path while the pilot keeps a bare name, so only the file name part
  // is compared.
  std::string wanted = std::filesystem::path(selected).filename().string();
  for (size_t k = 0; k < Custom_logo_files.size(); k++) {
    // The row shows a shortened name, so a file must be found by its row number and not by the
    // row's text.
    list->AddItem(StripCrcSuffix(Custom_logo_files[k]).c_str());
    if (!wanted.empty() && strcasecmp(Custom_logo_files[k].c_str(), wanted.c_str()) == 0) {
      list->SetCurrentIndex(static_cast<int>(k) + 1);
      CustomCallBack(static_cast<int>(k) + 1);
    }
  }
  if (selected.empty()) {
    list->SetCurrentIndex(0);
    CustomCallBack(0);
  }
}

// Refills all four boxes from one directory listing. Taunt_pilot and Taunt_lists must be set
// beforehand.
void ShipSelectFillTauntLists() {
  Custom_taunt_files = list_files(mng_local.custom_sounds, ".+\\.bsf");
  std::string chosen[TAUNT_COUNT];
  // The names are copied before any box is touched, because the boxes' callbacks write to these
  // same fields and could change what is being looked for.
  for (int i = 0; i < TAUNT_COUNT; i++) chosen[i] = *taunt_field(Taunt_pilot, i);
  for (int i = 0; i < TAUNT_COUNT; i++) {
    newuiComboBox* box = Taunt_lists[i];
    box->RemoveAll();
    box->AddItem(text(368));
    for (size_t k = 0; k < Custom_taunt_files.size(); k++) {
      box->AddItem(StripCrcSuffix(Custom_taunt_files[k]).c_str());
      if (!chosen[i].empty() && strcasecmp(chosen[i].c_str(), Custom_taunt_files[k].c_str()) == 0)
        box->SetCurrentIndex(static_cast<int>(k) + 1);
    }
  }
}

bool current_text(newuiListBox* list, char* buffer, int size) { return list->GetCurrentItem(buffer, size); }
// Gives a combo box the same call as a list box, so that delete_chosen can work on either. The
// text is cut to the caller's size.
bool current_text(newuiComboBox* box, char* buffer, int size) {
  char row[64] = "";
  if (!box->GetCurrentItem(row)) return false;
  snprintf(buffer, static_cast<size_t>(size), "%s", row);
  return true;
}

// Deletes the file of the chosen row of a list after asking; true when a file went.
template <class List>
bool delete_chosen(List* list, const std::vector<std::string>& files, const char* dir, const char* what) {
  int row = list->GetCurrentIndex();
  // Row 0 is the "none" entry and has no file behind it.
  if (list->GetNumItems() == 0 || row <= 0) {
    LOG_INFO("Listbox selected item is None");
    return false;
  }
  // A row equal to the number of files is still valid, since rows start one higher: three files
  // occupy rows 1 to 3.
  if (row > static_cast<int>(files.size())) {
    LOG_FATAL("Listbox selected item not found");
    return false;
  }
  char shown[512] = "";
  current_text(list, shown, sizeof shown);
  std::string question = FormatTableText(text(19), "Delete %s?", shown);
  if (question.size() > 511) question.resize(511);
  if (!DoMessageBox(text(20), question.c_str(), MBOX_YES_NO)) return false;
  // The question shows the row's text, but the file is taken by index. The reference stays valid
  // because callers refill the list only after this returns.
  const std::string& file = files[row - 1];
  LOG_INFO("Deleting %s %s (%s)", what, shown, file.c_str());
  if (unlink((std::filesystem::path(dir) / file).c_str()) != 0) {
    LOG_FATAL("Unable to delete file %s", file.c_str());
    return false;
  }
  return true;
}

void play_taunt(int i) {
  int row = Taunt_lists[i]->GetCurrentIndex();
  if (row < 1 || Custom_taunt_files.empty() || row > static_cast<int>(Custom_taunt_files.size())) return;
  std::string path = (std::filesystem::path(mng_local.custom_sounds) / Custom_taunt_files[row - 1]).string();
  LOG_INFO("Playing: %s", path.c_str());
  // Taunts are switched on for the moment of starting the stream, so a sample can be heard even if
  // the player has them off; the former setting is then put back.
  bool was = taunt_AreEnabled();
  taunt_Enable(true);
  PlayStreamFile(path.c_str(), 0.5f);
  taunt_Enable(was);
}

constexpr long TAUNT_LOGO_WARN_SIZE = 0x8000;

// The file dialog cannot list an empty start path (it shows its "cannot list" box), so it starts
// where the last file was chosen, else in the working directory.
bool choose_file(char (&path)[260], const std::vector<std::string>& filters) {
  // The error code keeps current_path from throwing; if it fails, the start path stays empty.
  std::error_code ec;
  std::filesystem::path start = Last_file_dialog_dir;
  if (start.empty()) start = std::filesystem::current_path(ec);
  snprintf(path, sizeof path, "%s", start.c_str());
  return DoPathFileDialog(false, path, sizeof path, text(323), filters, 1);
}

// Imports are sent to peers, which refuse big files: the file stays, the player is only warned.
void warn_if_big(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  // A file of exactly 32768 bytes passes without a warning; that is the 32 KB named in the
  // message. A size that cannot be read gives no warning either.
  if (ec || size <= static_cast<uintmax_t>(TAUNT_LOGO_WARN_SIZE)) return;
  char message[256];
  snprintf(message, sizeof message, TableFormat(678, "d", "The file is larger than %d KB."), 32);
  DoMessageBox(text(676), message, MBOX_OK);
}

// For clean-up only: a failure to remove the file is ignored and does not throw.
void remove_quietly(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::remove(file, ec);
}

std::string stem_of(const char* path) { return std::filesystem::path(path).stem().string(); }

// The animation is written to a temporary file first and named after that file's CRC, so two
// frame lists of one text but other frames get two names. Returns the logo's path, or "" when
// the frame list could not be loaded or named (dropped silently) or written (reported).
std::string import_animated_logo(const char* ifl) {
  int v = -1;
  try {
    v = AllocLoadIFLVClip(ifl, 2, 1);
  } catch (cfile_error*) {
    v = -1;
  }
  if (v < 0) return "";
  const std::filesystem::path dir = mng_local.custom_graphics;
  std::filesystem::path temp;
  try {
    // The temporary file is made in the directory of the final one, so the rename below stays
    // within one file system.
    temp = ddio_MakeTempFileName(dir, "ksa");
  } catch (const std::filesystem::filesystem_error&) {
    // An empty path means there is no temporary file; saving is then skipped and reported as a
    // failed write.
    temp.clear();
  }
  int saved = 0;
  if (!temp.empty()) {
    try {
      saved = SaveVClip(temp.c_str(), v);
    } catch (cfile_error*) {
      saved = 0;
    }
  }
  // The clip is needed only for writing. It is released before the result is checked, so every way
  // out below is covered; the logo list loads the finished file anew.
  ReleaseVClip(v);
  if (!saved) {
    if (!temp.empty()) remove_quietly(temp);
    DoMessageBox(text(134), text(325), MBOX_OK);
    return "";
  }
  char crc_name[260];
  const std::string name = stem_of(ifl) + ".baf";
  // The CRC comes from the temporary file, the readable part from the frame list's name, so this
  // must follow the save.
  if (!CreateCRCFileName(temp.c_str(), name.c_str(), crc_name, sizeof crc_name)) {
    remove_quietly(temp);
    return "";
  }
  const std::filesystem::path target = dir / crc_name;
  std::error_code ec;
  // An existing file of that name is replaced. From here on the temporary name is gone, or is
  // removed if the rename fails.
  std::filesystem::rename(temp, target, ec);
  if (ec) {
    remove_quietly(temp);
    DoMessageBox(text(134), text(325), MBOX_OK);
    return "";
  }
  DoMessageBox(text(324), text(326), MBOX_OK);
  warn_if_big(target);
  return target.string();
}

// Converts the WAV file into a stream file, then keeps it under its CRC name. True when the taunt
// lists have a new file.
bool import_taunt(const char* wav) {
  const std::filesystem::path target = std::filesystem::path(mng_local.custom_sounds) / (stem_of(wav) + ".bsf");
  LOG_INFO("Importing: '%s'->'%s'", wav, target.c_str());
  if (!taunt_ImportWave(wav, target.c_str())) {
    DoMessageBox(text(134), taunt_GetErrorString(taunt_GetLastError()), MBOX_OK);
    return false;
  }
  // A conversion reported as good still counts as failed if its file cannot be opened; this case
  // returns without a message.
  if (FILE* f = fopen(target.c_str(), "rb"))
    fclose(f);
  else
    return false;
  // The size is checked before the next step, which normally removes this file in favour of the
  // copy under the CRC name.
  warn_if_big(target);
  switch (KeepTauntUnderCrcName(target)) {
    case TAUNT_KEPT: DoMessageBox(text(324), text(679), MBOX_OK); return true;
    case TAUNT_NOT_NAMED: DoMessageBox(text(134), text(681), MBOX_OK); return false;
    case TAUNT_NOT_COPIED: DoMessageBox(text(134), text(680), MBOX_OK); return false;
  }
  return false;
}

}  // namespace

// Copies the file to its CRC name and removes the original. The original goes even when naming or
// copying fails, so a failed import leaves no file under the plain name; the one exception is a
// file whose name is already the CRC name.
taunt_keep_result KeepTauntUnderCrcName(const std::filesystem::path& file) {
  char crc_name[260];
  const bool named = CreateCRCFileName(file.c_str(), crc_name, sizeof crc_name);
  // Copying is tried only when a name was made, since crc_name is not filled in reliably
  // otherwise.
  const bool copied = named && cf_DuplicateFile(crc_name, file, false);
  // A file already named by its CRC is its own copy (the copy above did nothing): it must stay.
  if (!named || strcasecmp(crc_name, file.c_str()) != 0) remove_quietly(file);
  if (!named) return TAUNT_NOT_NAMED;
  return copied ? TAUNT_KEPT : TAUNT_NOT_COPIED;
}

// Edits the chat macros in the sheet's own buffers and copies them to Working_pilot only on OK, so
// any other way out leaves the pilot's macros untouched.
void PltEditMacros() {
  newuiTiledWindow window;
  window.Create(text(446), 0, 0, 512, 384);
  newuiSheet* sheet = window.GetSheet();
  char* buffers[PILOT_MACRO_COUNT] = {};
  for (int i = 0; i < PILOT_MACRO_COUNT; i++) {
    char title[70];
    snprintf(title, sizeof title, "%s%d", text(447), i + 1);
    // Boxes are 32 apart: the third one, i = 2, sits at 10 + 64 = 74.
    sheet->NewGroup(title, 10, 10 + 32 * i);
    // Escape in a box (the first is being typed in from the start) closes the dialog at once,
    // leaving its mark in that box's buffer.
    buffers[i] = sheet->AddEditBox(title, PILOT_MACRO_SIZE, 400, UI_ID_SHEET_VALUE, 0, true);
    snprintf(buffers[i], PILOT_MACRO_SIZE, "%s", Working_pilot.macros[i]);
  }
  sheet->NewGroup(nullptr, 302, 284, true);
  sheet->AddButton(text(3), UI_ID_OK);
  sheet->AddButton(text(4), UI_ID_CANCEL);
  ui_AddWindow(&window);
  for (;;) {
    int r = window.DoUI();
    if (r == UI_ID_OK) {
      for (int i = 0; i < PILOT_MACRO_COUNT; i++) snprintf(Working_pilot.macros[i], PILOT_MACRO_SIZE, "%s", buffers[i]);
      break;
    }
    if (r == UI_ID_CANCEL || r == UI_RESULT_ABORTED) break;
    // A buffer holding just the character \x01 is the Escape mark. The dialog then ends as if
    // cancelled, and the mark is never copied into a macro.
    if (r == UI_ID_SHEET_VALUE &&
        std::any_of(std::begin(buffers), std::end(buffers), [](const char* b) { return b && strcmp(b, "\x01") == 0; }))
      break;
  }
  ui_RemoveWindow(&window);
  window.Destroy();
}

// Runs the ship dialog and returns 1 on OK, 0 on cancel or abort. Ship and logo names reach the
// pilot only on OK, while taunt names change as they are picked and the logo texture changes with
// every preview; both are restored on cancel.
int PltSelectShip(pilot* /*p: always Working_pilot*/) {
  pilot& wp = Working_pilot;
  ShowWaitBar(true);
  std::string saved_taunts[TAUNT_COUNT];
  for (int i = 0; i < TAUNT_COUNT; i++) saved_taunts[i] = *taunt_field(&wp, i);
  Custom_logo_files.clear();
  Custom_taunt_files.clear();
  Taunt_pilot = &wp;
  InitShipPreview();
  // Must be empty before the first fill of the logo list, or CustomCallBack could take the pilot's
  // logo for one already loaded and skip it.
  Custom_logo_name.clear();
  texture* tex = logo_texture();
  // The texture's image on entry is still owned here while the dialog runs: cancel puts it back,
  // OK releases it. The flags are kept with it because they tell a clip from a bitmap.
  uint32_t saved_flags = tex ? tex->flags : 0;
  int saved_image = tex ? tex->image : 0;

  newuiTiledWindow window;
  window.Create(text(808), 0, 0, 512, 384);
  newuiSheet* sheet = window.GetSheet();
  sheet->NewGroup(text(5), 0, 0);
  newuiComboBox* ships = sheet->AddComboBox(19);
  // Below the ship's box, which ends at 37 (its title and the box's 24).
  sheet->NewGroup(text(322), 0, 37);
  newuiListBox* logos = sheet->AddListBox(200, 96, 19, 0);
  sheet->NewGroup(nullptr, 230, 130);
  sheet->AddButton(text(1), 28);
  const int taunt_titles[TAUNT_COUNT] = {674, 675, 41, 42};
  for (int i = 0; i < TAUNT_COUNT; i++) {
    sheet->NewGroup(text(taunt_titles[i]), 0, 155 + 37 * i);
    Taunt_lists[i] = sheet->AddComboBox(UI_ID_SHEET_VALUE);
  }
  UITextItem blank("", 0xFFFFFF, 255);
  UI3DWindow preview;
  preview.Create(&window, &blank, 290, 50, 180, 140, 0);
  UIBmpWindow logo_picture;
  logo_picture.Create(&window, &blank, 220, 53, 42, 42, 0);
  // Points at a local window, so it must be cleared before this function returns.
  Logo_preview_window = &logo_picture;
  ShipSelectFillTauntLists();
  ShowWaitBar(true);
  for (int i = 0; i < TAUNT_COUNT; i++) {
    sheet->NewGroup(nullptr, 170, 163 + 37 * i);
    // Ids 22 to 25 play and 29 to 32 delete taunts 0 to 3. The loop below gets the index back by
    // subtracting 22 or 29, so the ranges must stay in step.
    sheet->AddButton(text(672), 22 + i);
    sheet->AddButton(text(1), 29 + i);
  }
  // Attached after the first fill, so that selecting the pilot's stored taunts does not write them
  // back.
  Taunt_lists[0]->SetSelectChangeCallback(ShipSelectTaunt1CallBack);
  Taunt_lists[1]->SetSelectChangeCallback(ShipSelectTaunt2CallBack);
  Taunt_lists[2]->SetSelectChangeCallback(ShipSelectTaunt3CallBack);
  Taunt_lists[3]->SetSelectChangeCallback(ShipSelectTaunt4CallBack);
  logos->SetSelectChangeCallback(CustomCallBack);

  // Ship rows by insertion index; the expansion's ship is offered only with the expansion mounted.
  Ship_row_map.clear();
  bool matched = false;
  for (int slot = 0; slot < MAX_SHIPS; slot++) {
    if (!Ships[slot].used) continue;
    if (strcasecmp(Ships[slot].name, "Redir Avod") == 0 && !(Pilot_expansion_mounted && Pilot_expansion_mounted()))
      continue;
    ships->AddItem(Ships[slot].name);
    // Pushed together with AddItem, so that row numbers and map indices stay equal.
    Ship_row_map.push_back(slot);
    if (strcasecmp(Ships[slot].name, wp.ship_model.c_str()) == 0) {
      ships->SetCurrentIndex(static_cast<int>(Ship_row_map.size()) - 1);
      matched = true;
    }
  }
  // The pilot's ship is not on offer, so the player is told and the default ship is selected if
  // the table has it.
  if (!matched) {
    DoMessageBox(text(676), text(677), MBOX_OK);
    if (Ship_row_map.empty()) {
      LOG_WARNING("WARNING: NO SHIPS IN THE TABLE!?");
    } else {
      bool found = false;
      for (size_t r = 0; r < Ship_row_map.size() && !found; r++)
        if (strcasecmp(Ships[Ship_row_map[r]].name, "Zede-DI") == 0) {
          ships->SetCurrentIndex(static_cast<int>(r));
          found = true;
        }
      if (!found) LOG_WARNING("WARNING: CAN'T FIND DEFAULT SHIP IN TABLE");
    }
  }
  ShowWaitBar(true);
  ShipSelectFillLogoList(logos, wp.ship_logo);
  ships->SetSelectChangeCallback(ShipSelectCallBack);
  // The callback was attached after the selection, so it is called once by hand to load the first
  // model. Without a selection, row 0 is shown.
  if (!Ship_row_map.empty()) ShipSelectCallBack(ships->GetCurrentIndex() < 0 ? 0 : ships->GetCurrentIndex());

  sheet->NewGroup(nullptr, 250, 170);
  sheet->AddLongButton(text(671), 21);
  sheet->AddLongButton(text(318), 20);
  sheet->AddLongButton(text(446), 27);
  sheet->AddLongButton(text(673), 26);
  sheet->NewGroup(nullptr, 260, 281, true);
  sheet->AddButton(text(3), UI_ID_OK);
  sheet->AddButton(text(4), UI_ID_CANCEL);
  ShowWaitBar(false);
  ui_AddWindow(&window);

  int result = 0;
  for (bool done = false; !done;) {
    int r = window.DoUI();
    switch (r) {
      case 21: {
        char path[260] = "";
        if (choose_file(path, {"*.bgf", "*.tga", "*.pcx", "*.iff"})) {
          char out[260];
          if (ImportGraphic(path, out, sizeof out))
            ShipSelectFillLogoList(logos, out);
          else
            DoMessageBox(text(134), text(325), MBOX_OK);
        }
        break;
      }
      case 20: {
        char path[260] = "";
        if (choose_file(path, {"*.ifl"})) {
          const std::string logo = import_animated_logo(path);
          if (!logo.empty()) ShipSelectFillLogoList(logos, logo);
        }
        break;
      }
      case 26: {
        char path[260] = "";
        if (choose_file(path, {"*.wav"}) && import_taunt(path)) ShipSelectFillTauntLists();
        break;
      }
      case 22:
      case 23:
      case 24:
      case 25: play_taunt(r - 22); break;
      case 27: PltEditMacros(); break;
      case 28:
        // The deleted file may be the loaded logo, so the refill selects none, which also releases
        // the preview image.
        if (delete_chosen(logos, Custom_logo_files, mng_local.custom_graphics, "pilot logo"))
          ShipSelectFillLogoList(logos, "");
        break;
      case 29:
      case 30:
      case 31:
      case 32:
        // All four boxes share one file list, so removing one file shifts the rows of each and all
        // must be refilled.
        if (delete_chosen(Taunt_lists[r - 29], Custom_taunt_files, mng_local.custom_sounds, "audio taunt"))
          ShipSelectFillTauntLists();
        break;
      case UI_ID_OK: {
        char ship[64] = "";
        if (current_text(ships, ship, sizeof ship)) store_name(&wp, &wp.ship_model, ship);
        store_name(&wp, &wp.ship_logo, Custom_logo_name);
        // All four names are cleared first, so a box on row 0, or an empty file list, ends with no
        // taunt. The boxes' rows decide, not what the callbacks stored earlier.
        for (int i = 0; i < TAUNT_COUNT; i++) store_name(&wp, taunt_field(&wp, i), "");
        if (!Custom_taunt_files.empty())
          for (int i = 0; i < TAUNT_COUNT; i++) {
            int row = Taunt_lists[i]->GetCurrentIndex();
            if (row >= 1 && row <= static_cast<int>(Custom_taunt_files.size()))
              store_name(&wp, taunt_field(&wp, i), Custom_taunt_files[row - 1]);
          }
        for (int i = 0; i < TAUNT_COUNT; i++) LOG_INFO("Audio #%d: '%s'", i + 1, taunt_field(&wp, i)->c_str());
        result = 1;
        done = true;
        break;
      }
      case UI_ID_CANCEL:
      case UI_RESULT_ABORTED:
        // Only the texture is put back here; the preview image it showed is released after the
        // loop.
        if (tex) {
          tex->image = saved_image;
          tex->flags = saved_flags;
        }
        for (int i = 0; i < TAUNT_COUNT; i++) store_name(&wp, taunt_field(&wp, i), saved_taunts[i]);
        done = true;
        break;
      default: break;
    }
  }

  Custom_logo_files.clear();
  Custom_taunt_files.clear();
  Ship_row_map.clear();
  if (result == 1) {
    if (Ship_preview.logo_handle > 0) {
      // The old image is released according to the saved flags, since the texture's present flags
      // describe the new logo.
      release_logo(saved_image, (saved_flags & TEX_ANIMATED) != 0);
    } else {
      // The texture no longer shows the old image, so it is released with it.
      release_logo(saved_image, (saved_flags & TEX_ANIMATED) != 0);
      texture_to_none();
    }
  } else if (Ship_preview.logo_handle > 0) {
    release_logo(Ship_preview.logo_handle, Ship_preview.logo_animated != 0);
  }
  // Only the handle is forgotten here. After OK the image now belongs to the texture; after cancel
  // it has just been released.
  Ship_preview.logo_handle = -1;
  Logo_preview_window = nullptr;
  Taunt_pilot = nullptr;
  // The boxes belong to the window destroyed below, so no pointer to them may remain.
  for (newuiComboBox*& b : Taunt_lists) b = nullptr;
  ui_RemoveWindow(&window);
  window.Destroy();
  return result;
}

// ---- The pilot picture chooser ----

namespace {

// Pic_shown is either this shared blank bitmap or a picture of its own that must be freed when
// replaced. Comparing it with Pic_blank tells the two apart.
int Pic_blank = -1;
int Pic_shown = -1;
// The row now shown, with 0 for no picture; row r stands for Pic_ids[r - 1]. It is -1 before the
// first selection.
int Pic_row = 0;
int Pic_count = 0;
std::vector<uint16_t> Pic_ids;
newuiListBox* Pic_list = nullptr;
UIStatic* Pic_gadget = nullptr;

// An id of 0xFFFF means the pilot has no picture. The log text may be null when the caller has
// already logged the reason.
void set_no_picture(const char* why_log, int message) {
  Working_pilot.picture_id = 0xFFFF;
  Working_pilot.write_pending = true;
  if (why_log) LOG_WARNING("%s", why_log);
  DoMessageBox(text(134), text(message), MBOX_OK);
}

}  // namespace

// Shows the picture of a row and frees the one before. An invalid row, or a picture that cannot be
// loaded, falls back to the blank one and moves the selection to row 0.
void ShowPilotPicDialogListCallback(int row) {
  // Besides skipping needless reloads, this ends the nested call if setting the index below
  // triggers the callback again.
  if (row == Pic_row) return;
  if (Pic_shown != Pic_blank && Pic_shown > 0) bm_FreeBitmap(Pic_shown);
  Pic_shown = -1;
  if (row == 0) {
    Pic_shown = Pic_blank;
  } else if (row > Pic_count || row < 0) {
    LOG_FATAL("Invalid index");
    Pic_shown = Pic_blank;
    row = 0;
  } else {
    int id = Pic_ids[row - 1];
    int handle = PPic_GetBitmapHandle(static_cast<uint16_t>(id));
    if (handle > 0) {
      Pic_shown = handle;
    } else {
      LOG_WARNING("Couldn't get ID#%d's bitmap", id);
      Pic_shown = Pic_blank;
      row = 0;
    }
  }
  if (Pic_gadget) {
    UIBitmapItem item(Pic_shown);
    Pic_gadget->SetItem(&item);
  }
  // Must be set before SetCurrentIndex, so that a nested call finds its row already current and
  // returns.
  Pic_row = row;
  if (Pic_list) Pic_list->SetCurrentIndex(row);
}

// Lets the player pick among the pictures found for the pilot's name. With no pictures, or no
// memory for the blank bitmap, the pilot's picture is reset and a message shown instead.
void ShowPilotPicDialog() {
  std::string name = Working_pilot.name;
  Pic_count = PPic_QueryPilot(name.c_str());
  if (Pic_count == 0) {
    LOG_INFO("No Pilot Pics available for %s", name.c_str());
    set_no_picture(nullptr, 682);
    return;
  }
  Pic_blank = bm_AllocBitmap(64, 64, 0);
  if (Pic_blank < 0) {
    set_no_picture("Couldn't alloc bitmap", 683);
    return;
  }
  uint16_t* pixels = bm_GetPixels(Pic_blank);
  for (int i = 0; pixels && i < 64 * 64; i++) pixels[i] = 0x8000;
  Pic_shown = Pic_blank;
  // No row equals -1, so the first call of the callback does its work even for row 0.
  Pic_row = -1;

  newuiTiledWindow window;
  window.Create(text(684), 0, 0, 320, 256);
  newuiSheet* sheet = window.GetSheet();
  sheet->NewGroup(nullptr, 0, 0);
  Pic_list = sheet->AddListBox(150, 150, 10, 0x2000);
  Pic_list->SetSelectChangeCallback(ShowPilotPicDialogListCallback);
  sheet->NewGroup(text(686), 175, 0);
  sheet->NewGroup(nullptr, 170, 145);
  sheet->AddButton(text(3), UI_ID_OK);
  UIBitmapItem blank_item(Pic_blank);
  UIStatic picture;
  picture.Create(&window, &blank_item, 215, 65, 0, 0, 2);
  Pic_gadget = &picture;

  Pic_ids.clear();
  int id = -1;
  // Stops at the count reported earlier even if the search finds more.
  for (bool more = PPic_FindFirst(name.c_str(), &id); more && static_cast<int>(Pic_ids.size()) < Pic_count;
       more = PPic_FindNext(&id))
    Pic_ids.push_back(static_cast<uint16_t>(id));
  PPic_FindClose();
  // The search may also give fewer ids than were reported; the count is lowered to match, since it
  // bounds every later index into Pic_ids.
  Pic_count = static_cast<int>(Pic_ids.size());

  Pic_list->AddItem(text(71));
  for (int j = 0; j < Pic_count; j++) {
    char row[26];
    // A single picture is listed under the plain name, several with a number from 0: for a pilot
    // "Ace" with two, row 1 is "Ace0" and row 2 is "Ace1".
    if (Pic_count == 1)
      snprintf(row, sizeof row, "%s", name.c_str());
    else
      snprintf(row, sizeof row, "%s%d", name.c_str(), j);
    Pic_list->AddItem(row);
  }
  // Stays at 0, no picture, when the pilot's stored id is not among those found.
  int start = 0;
  for (int j = 0; j < Pic_count; j++)
    if (Pic_ids[j] == Working_pilot.picture_id) start = j + 1;
  ShowPilotPicDialogListCallback(start);

  ui_AddWindow(&window);
  // There is no cancel: OK and an abort both end the loop, and the current row is stored either
  // way.
  for (int r = window.DoUI(); r != UI_ID_OK && r != UI_RESULT_ABORTED; r = window.DoUI()) {
  }
  int row = Pic_list->GetNumItems() == 0 ? -1 : Pic_list->GetCurrentIndex();
  Working_pilot.picture_id = row >= 1 && row <= Pic_count ? Pic_ids[row - 1] : 0xFFFF;
  Working_pilot.write_pending = true;

  ui_RemoveWindow(&window);
  // The shown picture goes first and only if it is not the blank one, which would otherwise be
  // freed twice.
  if (Pic_shown != Pic_blank && Pic_shown > 0) bm_FreeBitmap(Pic_shown);
  bm_FreeBitmap(Pic_blank);
  Pic_blank = Pic_shown = -1;
  Pic_ids.clear();
  Pic_gadget = nullptr;
  Pic_list = nullptr;
  window.Destroy();
}

// The buffer must hold PILOT_NAME_LEN + 1 characters. A null pointer is ignored. The name is that
// of Current_pilot, not of the Working_pilot edited above.
void GetCurrentPilotName(char* name) {
  if (name) Current_pilot.get_name(name, PILOT_NAME_LEN + 1);
}
