// The message-box window, the paged menus, and the stock dialogs every part of the game calls:
// message boxes with standard or own buttons, the one-line edit dialog, the wait bar of long loads
// and the status window.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/dedicated.h"
#include "files/stringtable.h"
#include "platform/application.h"
#include "platform/log.h"
#include "render/gamefont.h"
#include "render/grtext.h"
#include "render/renderer.h"
#include "ui/newui.h"
#include "ui/newui_sheet.h"
#include "ui/ui_gadgets.h"
#include "ui/ui_system.h"

namespace {

// Texts of the standard buttons in the string table.
constexpr int TXT_OK = 3;
constexpr int TXT_CANCEL = 4;
constexpr int TXT_YES = 82;
constexpr int TXT_NO = 81;
constexpr int TXT_WAIT_BAR = 123;
// Key codes of the hot keys and of Escape.
constexpr int KEY_CODE_ESCAPE = 0x01;
constexpr int KEY_CODE_Y = 0x15;
constexpr int KEY_CODE_N = 0x31;
// The screen mode the wait bar draws in.
constexpr int MENU_SCREEN_MODE = 2;
// Messages are wrapped in a buffer of this size.
constexpr int WRAP_BUFFER = 256;
// Left edge of the small box buttons. 22 + 200 + 20 = 242, so beside small buttons the message has
// its full width.
constexpr int BOX_BUTTON_X = 242;
// Room a box button's title keeps on either side inside its face.
constexpr int BOX_TITLE_MARGIN = 4;
// The message starts here and ends at most MESSAGE_WIDTH on, and a gap before the buttons.
constexpr int MESSAGE_X = 22;
constexpr int MESSAGE_WIDTH = 200;
constexpr int MESSAGE_GAP = 20;

// Draws an item at its own size. Null draws nothing, which covers a background the full bitmap
// cache could not supply.
void draw_whole(UIItem* item, int x, int y) {
  if (item) item->Draw(x, y, item->GetWidth(), item->GetHeight());
}

}  // namespace

// ---- newuiMessageBox ----

newuiMessageBox::~newuiMessageBox() {
  newui_FreeBitmap(background_);
  background_ = nullptr;
}

void newuiMessageBox::Create(const char* title, int kind) {
  // The shared box of run_box is created again for each dialog, so a background still held is
  // given back first.
  newui_FreeBitmap(background_);
  background_ = newui_LoadBitmap("SmallScreen.bgf");
  const int w = background_ ? background_->GetWidth() : 0, h = background_ ? background_->GetHeight() : 0;
  UIWindow::Create((ui_GetScreenWidth() - w) / 2, (ui_GetScreenHeight() - h) / 2, w, h, 0);
  sheet_.Create(this, title, NEWUI_MESSAGEBOX_SHEET_SIZE, 22, 30);
  const bool yes_no = kind == MBOX_YES_NO || kind == MBOX_YES_NO_FOCUS_NO;
  const int first = yes_no ? TXT_YES : TXT_OK, second = yes_no ? TXT_NO : TXT_CANCEL;
  // Yes shares the id of OK and No that of Cancel, so callers test one pair of ids for both kinds.
  // A kind that matches none of these gets no standard button.
  if (kind == MBOX_OK || kind == MBOX_OK_CANCEL || yes_no)
    buttons_[0].Create(this, UI_ID_OK, GetTableString(first), BOX_BUTTON_X, 24, UIF_NEWUI_ART);
  if (kind == MBOX_OK_CANCEL || yes_no)
    buttons_[1].Create(this, UI_ID_CANCEL, GetTableString(second), BOX_BUTTON_X, 46, UIF_NEWUI_ART);
  if (yes_no) {
    buttons_[0].SetHotKey(KEY_CODE_Y);
    buttons_[1].SetHotKey(KEY_CODE_N);
  }
  // Escape would find no Cancel button: it answers OK.
  if (kind == MBOX_OK) AddAcceleratorKey(KEY_CODE_ESCAPE, UI_ID_OK);
}

// The slot is also the button's id, which is how DoCustomMessageBox's result names the button.
// Slots are 20 apart: slot 3 lies at y 16 + 60 = 76.
void newuiMessageBox::AddButton(const char* title, int slot, int hot_key) {
  if (slot < 0 || slot >= NEWUI_MAX_BOX_BUTTONS) {
    LOG_WARNING("newuiMessageBox::AddButton: slot %d is not a button slot (0..3)", slot);
    return;
  }
  newuiButton& b = buttons_[slot];
  // An occupied slot is torn down first. Without OnDestroy the button would keep its old title and
  // faces, since SetupFaces and load_faces fill only what is null.
  if (b.IsCreated()) {
    RemoveGadget(&b);
    b.OnDestroy();
    b.Destroyed();
  }
  const int y = 16 + 20 * slot;
  b.Create(this, slot, title, BOX_BUTTON_X, y, UIF_NEWUI_ART);
  // A title wider than the small face takes the long one, its right edge where the small face's
  // is, so that the title is never cut.
  UISnazzyTextItem* item = b.GetTitleItem();
  const int small_w = b.W();
  // With a face 60 wide, a title of 55 needs 55 + 8 = 63 and moves to the long face. If that is
  // 100 wide, the button goes to x 242 + 60 - 100 = 202, keeping the right edge at 302.
  if (item && item->GetWidth() + 2 * BOX_TITLE_MARGIN > small_w) {
    RemoveGadget(&b);
    b.OnDestroy();
    b.Destroyed();
    b.Create(this, slot, title, BOX_BUTTON_X, y, UIF_NEWUI_ART | UIF_NEWUI_LONG);
    b.Move(std::max(0, BOX_BUTTON_X + small_w - b.W()), b.Y(), b.W(), b.H());
  }
  // Set last, on the button that stays, because the long face means creating it a second time. 0
  // stands for no hot key.
  if (hot_key) b.SetHotKey(hot_key);
}

// The smallest x among the created buttons, or BOX_BUTTON_X when there are none.
// DoCustomMessageBox derives the wrap width from it, so the buttons must be added first.
int newuiMessageBox::ButtonsLeft() {
  int left = BOX_BUTTON_X;
  for (newuiButton& b : buttons_)
    if (b.IsCreated()) left = std::min(left, b.X());
  return left;
}

// Runs only the sheet and the frame loop; unlike run_box it neither adds the window to the UI nor
// removes it.
int newuiMessageBox::DoUI() {
  sheet_.Realize();
  const int result = ::DoUI();
  sheet_.Unrealize();
  return result;
}

// The background goes first, so that the gadgets UIWindow::OnDraw draws lie on top of it.
void newuiMessageBox::OnDraw() {
  draw_whole(background_, 0, 0);
  UITextItem title(newui_SmallFont(), sheet_.GetTitle() ? sheet_.GetTitle() : "", 0x00FF00, 255);
  draw_whole(&title, 22, 14);
  UIWindow::OnDraw();
}

void newuiMessageBox::OnDestroy() {
  newui_FreeBitmap(background_);
  background_ = nullptr;
  sheet_.Destroy();
  // The buttons are members that the next Create uses again, so each created one is reset here.
  // One already detached from the window is not removed a second time.
  for (newuiButton& b : buttons_) {
    if (!b.IsCreated()) continue;
    if (b.GetWindow()) RemoveGadget(&b);
    b.OnDestroy();
    b.Destroyed();
  }
}

// ---- newuiMenu ----

newuiMenu::~newuiMenu() {
  newui_FreeBitmap(background_);
  background_ = nullptr;
}

// AddOption reads these values as it places each option, so a layout has to be set before the
// first option is added. Layout 1 puts the options in a row stepping by step_x, any other value in
// a column stepping by step_y.
void newuiMenu::set_layout(int sheet_x, int sheet_y, int first_x, int first_y, int step_x, int step_y, int title_x,
                           int title_y, int layout) {
  sheet_x_ = sheet_x;
  sheet_y_ = sheet_y;
  first_x_ = first_x;
  first_y_ = first_y;
  step_x_ = step_x;
  step_y_ = step_y;
  title_x_ = title_x;
  title_y_ = title_y;
  layout_ = layout;
}

void newuiMenu::Create() {
  count_ = 0;
  // A background already loaded stays: newuiLargeMenu::Create loads the full-screen one before
  // calling this.
  if (!background_) background_ = newui_LoadBitmap("MediumScreen.bgf");
  // OnDestroy puts this callback back, so a callback set while the menu is up does not outlive it.
  saved_callback_ = GetUICallback();
  set_layout(28, 40, 314, 60, 140, 27, 90, 13, 0);
  on_change_ = nullptr;
  on_focus_ = nullptr;
  current_sheet_ = nullptr;
  current_index_ = -1;
  const int w = background_ ? background_->GetWidth() : 0, h = background_ ? background_->GetHeight() : 0;
  UIWindow::Create((ui_GetScreenWidth() - w) / 2, (ui_GetScreenHeight() - h) / 2, w, h, 0);
  pending_id_ = -1;
}

// A row of options along the bottom: option 2 lies at x 35 + 2 * 132 = 299, y 415.
void newuiLargeMenu::SetLayout() { set_layout(40, 50, 35, 415, 132, 27, 40, 30, 1); }

// The order matters both ways: the background is loaded before the base Create, which keeps it,
// and the layout is set after, because the base Create resets it to the column.
void newuiLargeMenu::Create() {
  newui_FreeBitmap(background_);
  background_ = newui_LoadBitmap("FullScreen.bgf");
  newuiMenu::Create();
  SetLayout();
}

// Null means either that the menu is full or that the option has no sheet. Each option added
// becomes the pending one, so unless that is changed the first DoUI opens the last option added.
// Ids are kept in 16 bits and must fit.
newuiSheet* newuiMenu::AddOption(int id, const char* title, int sheet_capacity, bool has_sheet) {
  if (count_ >= NEWUI_MAX_MENU_OPTIONS) return nullptr;
  const int i = count_;
  if (has_sheet) sheets_[i].Create(this, title, sheet_capacity, sheet_x_, sheet_y_);
  // In the default column the third option (i = 2) lies at y 60 + 2 * 27 = 114, with x staying at
  // 314.
  const int x = layout_ == 1 ? first_x_ + step_x_ * i : first_x_;
  const int y = layout_ == 1 ? first_y_ : first_y_ + step_y_ * i;
  options_[i].Create(this, i > 0 ? &options_[i - 1] : nullptr, id, title, x, y, has_sheet);
  has_sheet_[i] = has_sheet;
  pending_id_ = static_cast<int16_t>(id);
  count_++;
  return has_sheet ? &sheets_[i] : nullptr;
}

int newuiMenu::GetCurrentOption() const {
  return current_index_ >= 0 && current_index_ < count_ ? options_[current_index_].GetID() : -1;
}

// Runs the menu until one result. Choosing another option with a sheet only marks it as pending
// and returns its id; the page is switched at the start of the next call. Callers therefore call
// this in a loop, and can act on the old page's values before it goes.
int newuiMenu::DoUI() {
  if (pending_id_ != -1) {
    // Stays -1 until the new page is up, so GetCurrentOption returns -1 inside on_change_. A
    // pending id that matches no option leaves the menu without a page.
    current_index_ = -1;
    int found = -1;
    for (int i = 0; i < count_; i++)
      if (options_[i].GetID() == pending_id_) {
        found = i;
        break;
      }
    if (current_sheet_) current_sheet_->Unrealize();
    current_sheet_ = nullptr;
    if (found >= 0) {
      const int16_t id = static_cast<int16_t>(options_[found].GetID());
      if (has_sheet_[found]) {
        // Called before the sheet is realized, so the callback can still change what the page will
        // show.
        if (on_change_) on_change_(this, id, id, change_data_);
        current_sheet_ = &sheets_[found];
        current_sheet_->Realize();
      }
      current_index_ = static_cast<int16_t>(found);
      SetFocus(&options_[found]);
      if (on_focus_) on_focus_(this, id, focus_data_);
    }
    pending_id_ = -1;
  }
  // A one-time request to move the focus to an option; it does not switch the page.
  if (focus_id_ != -1) {
    for (int i = 0; i < count_; i++)
      if (options_[i].GetID() == focus_id_) SetFocus(&options_[i]);
    focus_id_ = -1;
  }
  // The sheet's values go into the gadgets before the frames run and are read back after them, so
  // the caller sees current values when this returns.
  if (current_sheet_) current_sheet_->WriteGadgets();
  const int result = ::DoUI();
  // The current option and options without a sheet switch nothing; their id is just returned.
  for (int i = 0; i < count_; i++)
    if (options_[i].GetID() == result && i != current_index_ && has_sheet_[i])
      pending_id_ = static_cast<int16_t>(result);
  if (current_sheet_) current_sheet_->ReadGadgets();
  return result;
}

void newuiMenu::OnDraw() {
  draw_whole(background_, 0, 0);
  if (current_index_ >= 0 && current_index_ < count_ && has_sheet_[current_index_]) {
    UIItem* option_title = options_[current_index_].GetTitleItem();
    const char* text = option_title ? static_cast<UITextItem*>(option_title)->GetBuffer() : "";
    UITextItem title(newui_LargeFont(), text, 0x00FF00, 255);
    // Centres the title in a field 125 wide that starts 8 left of title_x_: at title_x_ 90 a title
    // 65 wide is drawn at 90 + 30 - 8 = 112.
    draw_whole(&title, title_x_ + (125 - title.GetWidth()) / 2 - 8, title_y_);
  }
  UIWindow::OnDraw();
}

void newuiMenu::OnDestroy() {
  newui_FreeBitmap(background_);
  background_ = nullptr;
  // Points into sheets_, so it is dropped before the sheets are destroyed.
  current_sheet_ = nullptr;
  for (int i = 0; i < count_; i++) {
    if (!has_sheet_[i]) continue;
    sheets_[i].Destroy();
    if (options_[i].GetWindow()) RemoveGadget(&options_[i]);
    options_[i].OnDestroy();
    options_[i].Destroyed();
    has_sheet_[i] = false;
  }
  count_ = 0;
  current_index_ = -1;
  SetUICallback(saved_callback_);
}

// ---- The stock dialogs ----

namespace {

// Made by the first run_box and kept for later ones until CloseStockDialogs. The busy flag is set
// while it is on screen.
newuiMessageBox* g_box = nullptr;
bool g_box_busy = false;
newuiTiledWindow* g_status = nullptr;
UIText g_status_text;

// Cut at 255 bytes (never inside a UTF-8 sequence), then wrapped to width in the small UI font.
void wrap_message(const char* text, int width, char out[WRAP_BUFFER]) {
  char cut[WRAP_BUFFER];
  size_t n = text ? strlen(text) : 0;
  // Stepping back from a continuation byte drops a split character whole: if a two-byte character
  // fills bytes 254 and 255, n goes from 255 to 254 and its lead byte is left out too.
  if (n > WRAP_BUFFER - 1) {
    n = WRAP_BUFFER - 1;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) n--;
  }
  if (n) memcpy(cut, text, n);
  cut[n] = 0;
  out[0] = 0;
  if (!n) return;
  grtext_WrapTextToWidth(cut, out, width, newui_SmallFont());
}

// Unattended runs (KS_NO_MESSAGEBOX, as for the platform's boxes) must never wait for a click.
bool can_show_boxes() { return !Dedicated_server && ui_IsInitialised() && !getenv("KS_NO_MESSAGEBOX"); }

// The common frame of the modal dialogs: the box made with its kind and filled by fill, run, read
// back by read (after the sheet's values came back, before the box goes), and the screen mode
// put back as it was.
template <typename Fill, typename Read>
int run_box(const char* title, int kind, Fill fill, Read read) {
  const newui_frame_calls& calls = newui_GetFrameCalls();
  // -1 means the mode is unknown, and then it is not set back at the end.
  const int mode = calls.get_screen_mode ? calls.get_screen_mode() : -1;
  // A box asked for while one is up (from a frame callback) gets a window of its own.
  newuiMessageBox* box = g_box_busy ? new newuiMessageBox : (g_box ? g_box : (g_box = new newuiMessageBox));
  // Only the shared box changes the busy flag; a nested box leaves it set for the outer one and is
  // deleted at the end.
  const bool shared = box == g_box;
  if (shared) g_box_busy = true;
  box->Create(title, kind);
  fill(*box);
  ui_AddWindow(box);
  box->GetSheet()->Realize();
  // Button 1 is No for this kind, so the box opens with the focus there.
  if (kind == MBOX_YES_NO_FOCUS_NO) box->SetFocus(box->GetButton(1));
  const int result = ::DoUI();
  box->GetSheet()->Unrealize();
  read(*box, result);
  ui_RemoveWindow(box);
  box->Destroy();
  if (shared)
    g_box_busy = false;
  else
    delete box;
  if (mode >= 0 && calls.set_screen_mode) calls.set_screen_mode(mode);
  return result;
}

// Takes the place of a box that cannot be shown. When KS_NO_MESSAGEBOX is the cause, the text goes
// to stderr as well and is flushed at once, so it is there even if the run ends abruptly.
void log_box(const char* title, const char* text) {
  LOG_INFO("%s: %s", title ? title : "", text ? text : "");
  if (!Dedicated_server && getenv("KS_NO_MESSAGEBOX")) {
    fprintf(stderr, "%s: %s\n", title ? title : "", text ? text : "");
    fflush(stderr);
  }
}

// The message is passed as an argument, not as the format, so a percent sign in it is shown as it
// is.
void add_message(newuiMessageBox& box, const char* wrapped) {
  box.GetSheet()->NewGroup(nullptr, 0, 0);
  box.GetSheet()->AddText("%s", wrapped);
}

}  // namespace

// True for OK and Yes. When no box can be shown, a plain OK message counts as confirmed and every
// other type as declined.
bool DoMessageBox(const char* title, const char* text, int type) {
  if (!can_show_boxes()) {
    log_box(title, text);
    return type == MBOX_OK;
  }
  // What a box tells the player is in the log too: a report of what went wrong then says what the
  // player was shown.
  LOG_INFO("%s: %s", title ? title : "", text ? text : "");
  char wrapped[WRAP_BUFFER];
  wrap_message(text, 200, wrapped);
  const int result = run_box(
      title, type, [&](newuiMessageBox& box) { add_message(box, wrapped); }, [](newuiMessageBox&, int) {});
  return result == UI_ID_OK;
}

// Returns the slot of the button pressed, counted from 0, or UI_RESULT_ABORTED when no box can be
// shown.
int DoCustomMessageBox(const char* title, const char* text, int count, const ui_box_button* buttons) {
  if (!can_show_boxes()) {
    log_box(title, text);
    return UI_RESULT_ABORTED;
  }
  char wrapped[WRAP_BUFFER];
  return run_box(
      title, 0,
      [&](newuiMessageBox& box) {
        // The list ends at count, at the last slot, or at the first entry without a text.
        for (int i = 0; buttons && i < count && i < NEWUI_MAX_BOX_BUTTONS && buttons[i].text; i++)
          box.AddButton(buttons[i].text, i, buttons[i].hot_key);
        // Long buttons reach further left: the message keeps clear of them.
        const int room = box.ButtonsLeft() - MESSAGE_GAP - MESSAGE_X;
        // Small buttons leave 242 - 20 - 22 = 200. A button reaching left to 150 leaves 108; one
        // at 100 would leave 58, which is raised to the minimum of 100.
        wrap_message(text, std::clamp(room, MESSAGE_WIDTH / 2, MESSAGE_WIDTH), wrapped);
        add_message(box, wrapped);
      },
      [](newuiMessageBox&, int) {});
}

bool ui_DialogsCanAsk() { return can_show_boxes(); }

// The buffer holds the initial text and must have room for max_length + 1 bytes. It is changed
// only when the dialog is confirmed; on false it keeps its text.
bool DoEditDialog(const char* prompt, char* buffer, int max_length) {
  if (!buffer || max_length < 0) return false;
  // The edit box holds at most UI_EDIT_MAX_TEXT characters.
  if (max_length > UI_EDIT_MAX_TEXT) max_length = UI_EDIT_MAX_TEXT;
  if (!can_show_boxes()) {
    log_box("", prompt);
    return false;
  }
  char wrapped[WRAP_BUFFER];
  wrap_message(prompt, 200, wrapped);
  // Set by the fill step to the sheet's own storage and read in the read step, which run_box calls
  // before it destroys the box.
  char* value = nullptr;
  bool confirmed = false;
  run_box(
      "", MBOX_OK_CANCEL,
      [&](newuiMessageBox& box) {
        newuiSheet* sheet = box.GetSheet();
        sheet->NewGroup(nullptr, 0, 25);
        value = sheet->AddEditBox(nullptr, max_length, 0, UI_ID_SHEET_VALUE, 0, true);
        // An initial text longer than max_length is cut here.
        snprintf(value, static_cast<size_t>(max_length) + 1, "%s", buffer);
        sheet->NewGroup(nullptr, 0, 0);
        sheet->AddText("%s", wrapped);
      },
      [&](newuiMessageBox&, int result) {
        if (result == UI_ID_CANCEL || result == UI_RESULT_ABORTED) return;
        // Escape in the box leaves this mark.
        if (strcmp(value, "\x01") == 0) return;
        strcpy(buffer, value);
        LOG_DEBUG("editdialog=%s", buffer);
        confirmed = true;
      });
  return confirmed;
}

wait_bar_state Wait_bar;

// Each call with on moves the bar one step and shows one frame, so a long load calls it again and
// again. Outside the menu screen mode the bar is only marked as not shown.
void ShowWaitBar(bool on) {
  if (Dedicated_server) return;
  if (!on && !Wait_bar.shown) return;
  const newui_frame_calls& calls = newui_GetFrameCalls();
  if (calls.get_screen_mode && calls.get_screen_mode() != MENU_SCREEN_MODE) {
    Wait_bar.shown = false;
    return;
  }
  if (on && !Wait_bar.shown) {
    Wait_bar.shown = true;
    // The increment below wraps this 8-bit value from 255 to 0, so the bar starts empty.
    Wait_bar.step = 255;
  } else if (!on) {
    Wait_bar.shown = false;
    return;
  }
  if (!ui_IsInitialised()) return;
  // Draws the UI first; the bar is then painted over it, before the flip.
  DoUIFrame();
  Wait_bar.step = static_cast<uint8_t>(Wait_bar.step + 1);
  // The steps run from 0 to 10 and start over. Step 3 gives 0.3, which fills 192 of a width of
  // 640.
  if (Wait_bar.step > 10) Wait_bar.step = 0;
  const float fraction = Wait_bar.step / 10.0f;
  const int w = ui_GetScreenWidth(), h = ui_GetScreenHeight();
  const ui_ScaledDraw scaled;
  // The clip window is kept, and set again after ui_EndDraw, so the caller goes on with the one it
  // had.
  const int cx1 = OpenGL_state.clip_x1, cy1 = OpenGL_state.clip_y1, cx2 = OpenGL_state.clip_x2,
            cy2 = OpenGL_state.clip_y2;
  ui_StartDraw(0, 0, w, h);
  ui_SetFont(newui_SmallFont());
  // With a font 12 high the strip is 20 high: on a screen of 480 it starts at 460, and the red bar
  // runs from 460 + 10 + 2 = 472 to the bottom.
  const int line = ui_GetFontHeight() + 8;
  const int top = h - line;
  ui_SetAlpha(230);
  ui_FillRect(0x000000, 0, top, w, h);
  if (Wait_bar.step > 0) ui_FillRect(0xFF0000, 0, top + line / 2 + 2, static_cast<int>(w * fraction), h);
  ui_SetTextAlpha(255);
  ui_DrawString(0x00FF00, 0, top, GetTableString(TXT_WAIT_BAR));
  ui_EndDraw();
  rend_SetClipWindow(cx1, cy1, cx2, cy2, 0);
  rend_Flip();
}

// The window leaves the UI before it is destroyed and deleted. With none open this does nothing,
// so it can be called at any time.
void CloseStatusWindow() {
  if (!g_status) return;
  ui_RemoveWindow(g_status);
  g_status->Destroy();
  delete g_status;
  g_status = nullptr;
}

// Replaces an open status window, so there is at most one. No loop runs here: a single frame is
// drawn and flipped, and the window stays until CloseStatusWindow. Without a UI the text only goes
// to the log.
void ShowStatusWindow(const char* text) {
  CloseStatusWindow();
  if (!ui_IsInitialised()) {
    if (text) LOG_INFO("%s", text);
    return;
  }
  g_status = new newuiTiledWindow;
  g_status->Create(nullptr, 0, 0, 256, 128, 0);
  if (text) {
    char wrapped[WRAP_BUFFER];
    wrap_message(text, 256, wrapped);
    UITextItem item(newui_SmallFont(), wrapped, 0x00FF00, 255);
    const int tw = item.GetWidth(), th = item.GetHeight();
    // Centres the text block: 100 wide in a window 256 wide starts at 78.
    g_status_text.Create(g_status, &item, (g_status->W() - tw) / 2, (g_status->H() - th) / 2, 0);
    g_status_text.OnLayout();
  }
  ui_AddWindow(g_status);
  DoUIFrame();
  rend_Flip();
}

bool IsStatusWindowOpen() { return g_status != nullptr; }

void CloseStockDialogs() {
  CloseStatusWindow();
  // A box still on screen is left alone, because the run_box that shows it goes on using it after
  // this returns.
  if (!g_box_busy) {
    delete g_box;
    g_box = nullptr;
  }
  Wait_bar.shown = false;
}
