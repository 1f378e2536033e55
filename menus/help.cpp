// The in-game key reference: two columns of key texts and what they do, from the string table.
#include "files/stringtable.h"
#include "menus/menus.h"
#include "menus/menus_local.h"
#include "platform/ddio.h"
#include "ui/newui_sheet.h"
#include "ui/ui_system.h"

namespace {

// Shows the key help as a modal window: one walk over the table fills the left column from its
// even positions, a second fills the right from the odd ones, so each pair lands on one row.
constexpr int TXT_HELP_TITLE = 98;
constexpr int TXT_HELP_CLOSE = 3;

}  // namespace

// Pairs of string numbers (key, description), ended by 0.
const int Help_text_table[] = {105, 106, 354, 355, 356, 357, 103, 104, 101, 102, 358, 359, 390, 391, 397,
                               398, 894, 893, 892, 891, 738, 739, 745, 746, 109, 110, 107, 108, 99,  100,
                               360, 361, 362, 363, 111, 114, 112, 116, 736, 737, 734, 735, 0};

void ShowHelpDialog() {
  if (MenusTestScreen("help")) return;
  newuiTiledWindow window;
  window.Create(GetTableString(TXT_HELP_TITLE), 0, 0, 448, 384);
  // F1 gives the same result as the Close button, so either ends the loop below.
  window.AddAcceleratorKey(KEY_F1, UI_ID_CANCEL);
  int entries = 0;
  while (Help_text_table[entries] > 0) entries++;
  newuiSheet* sheet = window.GetSheet();
  sheet->NewGroup(nullptr, 30, 10);
  // The i + 1 test drops a last text without a partner, keeping both columns equally long.
  for (int i = 0; i + 1 < entries; i += 2) sheet->AddText("%s", GetTableString(Help_text_table[i]));
  sheet->NewGroup(nullptr, 130, 10);
  for (int i = 1; i < entries; i += 2) sheet->AddText("%s", GetTableString(Help_text_table[i]));
  sheet->NewGroup(nullptr, 288, 288, true);
  sheet->AddButton(GetTableString(TXT_HELP_CLOSE), UI_ID_CANCEL);
  // The window lives on this stack frame, so it must be removed before the return.
  ui_AddWindow(&window);
  int result;
  do {
    result = window.DoUI();
  } while (result != UI_ID_CANCEL && result != UI_RESULT_ABORTED);
  ui_RemoveWindow(&window);
  window.Destroy();
}
