// The script-made HUD items and the game-message log as blocks of a saved game.
#include <cstdint>
#include <cstring>

#include "platform/log.h"
#include "files/cfile.h"
#include "view/hud.h"
#include "view/hud_messages.h"

namespace {

// The longest text of the message log a saved game gives back.
constexpr int kSavedMessageMax = 511;

// Reads a NUL-terminated text, keeping size - 1 characters; the rest up to the NUL is passed
// over. False when the file ends before the NUL (what was read stays).
bool read_text(CFILE* file, char* buffer, int size) {
  int n = 0;
  for (;;) {
    const int c = cf_ReadChar(file);
    if (c < 0) {
      buffer[n] = 0;
      return false;
    }
    if (c == 0) break;
    if (n < size - 1) buffer[n++] = static_cast<char>(c);
  }
  buffer[n] = 0;
  return true;
}

// A short read leaves the field as it was and the file at its end, so that the caller can tell a
// file cut short from a record it does not know.
template <class T>
bool read_field(CFILE* file, T* field) {
  T v;
  if (cf_ReadBytes(&v, sizeof v, file) != static_cast<int>(sizeof v)) {
    cf_Seek(file, 0, SEEK_END);
    return false;
  }
  *field = v;
  return true;
}

}  // namespace

void SGSHudState(CFILE* file) {
  for (const hud_item& item : HUD_items) {
    if (!item.stat || (item.type != HUD_ITEM_TIMER && item.type != HUD_ITEM_CUSTOMTEXT2)) continue;
    cf_WriteInt16(file, static_cast<int16_t>(item.stat));
    cf_WriteUInt8(file, item.type);
    cf_WriteInt16(file, item.x);
    cf_WriteInt16(file, item.y);
    cf_WriteInt32(file, static_cast<int32_t>(item.color));
    cf_WriteInt16(file, static_cast<int16_t>(item.flags));
    cf_WriteUInt8(file, item.alpha);
    if (item.type == HUD_ITEM_CUSTOMTEXT2) {
      cf_WriteInt16(file, static_cast<int16_t>(item.buffer_size));
      cf_WriteTerminatedString(file, item.data.text ? item.data.text : "");
      LOG_DEBUG("sg: saved customtext2 (%x,%x,bufsize=%d)", item.x, item.y, item.buffer_size);
    } else {
      cf_WriteInt32(file, item.data.timer_handle);
      LOG_DEBUG("sg: restored timer (%x,%x,timer_hndl=%d)", item.x, item.y, item.data.timer_handle);
    }
  }
  cf_WriteInt16(file, 0);
}

bool LGSHudState(CFILE* file) {
  for (;;) {
    uint16_t stat = 0;
    if (!read_field(file, &stat)) return false;
    if (!stat) return true;
    uint8_t type = 0;
    if (!read_field(file, &type)) return false;
    if (type != HUD_ITEM_TIMER && type != HUD_ITEM_CUSTOMTEXT2) return false;
    hud_item item{};
    item.type = type;
    item.stat = stat;
    bool whole = read_field(file, &item.x) && read_field(file, &item.y) && read_field(file, &item.color) &&
                 read_field(file, &item.flags) && read_field(file, &item.alpha);
    if (type == HUD_ITEM_TIMER) {
      whole = whole && read_field(file, &item.data.timer_handle);
      item.draw = RenderHUDTimer;
      AddHUDItem(&item);
      LOG_DEBUG("lg: restored timer (%x,%x,timer_hndl=%d)", item.x, item.y, item.data.timer_handle);
      if (!whole) return false;
    } else {
      int16_t size = 0;
      whole = whole && read_field(file, &size);
      // A text item needs room for its terminator; a size below that is no item we wrote.
      if (!whole || size < 1) return false;
      item.buffer_size = size;
      item.data.text = nullptr;
      AddHUDItem(&item);
      char text[32768];
      if (!read_text(file, text, size)) return false;
      SetHUDCustomText2(text);
      LOG_DEBUG("lg: restored customtext2 (%x,%x,bufsize=%d)", item.x, item.y, size);
    }
  }
}

void SaveGameMessageLog(CFILE* file) {
  const int count = Game_message_log.Count();
  cf_WriteInt16(file, static_cast<int16_t>(count & 0xFFFF));
  for (int i = 0; i < count; i++) {
    const char* text = Game_message_log.GetMessage(i);
    cf_WriteTerminatedString(file, text ? text : "");
  }
}

void LoadGameMessageLog(CFILE* file) {
  uint16_t count = 0;
  read_field(file, &count);
  Game_message_log.Clear();
  char text[kSavedMessageMax + 1];
  for (int i = 0; i < count; i++) {
    // The log ends where the data end, not where a damaged count says.
    if (!read_text(file, text, sizeof text)) break;
    Game_message_log.AddMessage(text);
  }
}
