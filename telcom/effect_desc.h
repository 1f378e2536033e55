// The descriptions TelCom effects are created from: what kind of text, image, movie, sound, filled
// rectangle or button is wanted and which of its settings are given. Briefings fill them from their
// keywords; the TelCom's own screens fill them for their menus.
#pragma once

#include <cstdint>

// Text flags: which settings of a TCTEXTDESC are given.
inline constexpr uint32_t TCTF_FONT = 0x01;
inline constexpr uint32_t TCTF_COLOR = 0x02;
inline constexpr uint32_t TCTF_SPEED = 0x04;
inline constexpr uint32_t TCTF_BLOCK_END = 0x08;  // set by the briefing when its text block ends
inline constexpr uint32_t TCTF_STARTTIME = 0x10;
inline constexpr uint32_t TCTF_BOX = 0x20;
inline constexpr uint32_t TCTF_SCROLL = 0x40;
inline constexpr uint32_t TCTF_TABSTOP = 0x80;

// Fonts of a text (indices into the game font table).
inline constexpr int BRIEF_FONT_SMALL = 0;
inline constexpr int BRIEF_FONT_BIG = 1;

// Image-effect flags and modes.
inline constexpr uint32_t TCBD_POSITION = 0x01;
inline constexpr uint32_t TCBD_STARTTIME = 0x04;
inline constexpr uint32_t TCBD_SPEED = 0x08;
inline constexpr int TCBM_OUT = 0x01;  // the image leaves the view
inline constexpr int TCBM_NO_EARLY_RENDER = 0x02;

// Movie-effect flags.
inline constexpr uint32_t TCMD_POSITION = 0x01;
inline constexpr uint32_t TCMD_LOOPING = 0x02;
inline constexpr uint32_t TCMD_STARTTIME = 0x04;
inline constexpr uint32_t TCMD_FPS = 0x08;

// Sound-effect flags.
inline constexpr uint32_t TCSD_STARTTIME = 0x01;
inline constexpr uint32_t TCSD_ONCE = 0x02;

// Filled-rectangle flags.
inline constexpr uint32_t TCFD_STARTTIME = 0x02;
inline constexpr uint32_t TCFD_COLOR = 0x04;

// Button flags, kinds and click modes.
inline constexpr uint32_t TCBF_FLASH = 0x01;
inline constexpr uint32_t TCBF_GLOW = 0x02;
inline constexpr uint32_t TCBF_FOCUSACTIVATE = 0x04;
inline constexpr uint32_t TCBF_MOUSEFOCUS = 0x08;
enum : uint8_t { TCB_UP = 0, TCB_DOWN = 1, TCB_NEXT = 2, TCB_PREV = 3, TCB_QUIT = 4, TCB_CALLBACK = 5, TCB_JUMP = 6 };
enum : uint8_t { TCC_CLICKDOWN = 0, TCC_CLICKUP = 1, TCC_HOLDDOWN = 2 };

// The length of the name fields (31 characters and the terminator) and of descriptions.
inline constexpr int TC_NAME_LEN = 32;
inline constexpr int TC_DESC_LEN = 128;

struct TCTEXTDESC {
  uint32_t flags = 0;
  int32_t left = 0, right = 0, top = 0, bottom = 0;  // the box, relative to the window
  int32_t font = 0;
  uint32_t color = 0;  // 0xRRGGBB
  int32_t mode = 0;    // fading: 4 in, 5 out, else in and then out
  float speed = 0;
  float start_time = 0;
  int32_t kind = 0;  // 0 plain, 1 scrolling (refused), 2 fading, 3 typed
  uint32_t mask_set = 0, mask_unset = 0;
  int32_t id = -1;
  char description[TC_DESC_LEN] = {};
};

struct TCBMPDESC {
  int32_t kind = 0;  // 0 static, 1 blur, 2 scanline, 3 invert, 4 stretch
  int32_t mode = 0;  // TCBM_ bits
  uint32_t flags = 0;
  int32_t x = 0, y = 0;
  float start_time = 0;
  float speed = 0;
  char image[TC_NAME_LEN] = {};
  uint32_t mask_set = 0, mask_unset = 0;
};

struct TCMOVIEDESC {
  uint32_t flags = 0;
  int32_t disabled = 0;
  int32_t x = 0, y = 0;
  char filename[TC_NAME_LEN] = {};
  uint8_t looping = 0;
  float fps = 0;
  float start_time = 0;
  uint32_t mask_set = 0, mask_unset = 0;
};

struct TCSNDDESC {
  uint32_t flags = 0;
  int32_t disabled = 0;
  float start_time = 0;
  char sound[TC_NAME_LEN] = {};
  uint32_t mask_set = 0, mask_unset = 0;
};

struct TCFILLRECTDESC {
  uint32_t flags = 0;
  int32_t disabled = 0;
  uint32_t color = 0;
  float start_time = 0;
};

struct TCBUTTONDESC {
  char filename[TC_NAME_LEN] = {};              // shown without focus
  char filename_focus[TC_NAME_LEN] = {};        // shown with focus
  char flash_filename[TC_NAME_LEN] = {};        // lit, without focus
  char flash_filename_focus[TC_NAME_LEN] = {};  // lit, with focus
  int32_t sibling_id = -1;
  int32_t parent_id = -1;  // the text an up or down button scrolls
  int32_t x = 0, y = 0;
  int32_t width = 0, height = 0;  // written by the button's creation
  uint32_t flags = 0;
  int32_t jump_page = 0;
  void (*internal)(int effect) = nullptr;  // a callback button's call
  float flash_time = -1.0f;
  uint8_t button_type = TCB_PREV;
  uint8_t click_type = TCC_CLICKUP;
  uint8_t flasher = 0;  // 1: load the two flash images
  uint8_t tab_stop = 0;
  uint32_t mask_set = 0, mask_unset = 0;
};

// A polygon-model item of a briefing; nothing shows it.
struct TCPOLYDESC {
  uint32_t flags = 0;
  float first[3] = {};   // the line's first number triple
  float third[3] = {};   // its third
  float second[3] = {};  // its second
  char model[TC_NAME_LEN] = {};
  uint32_t mask_set = 0, mask_unset = 0;
};
