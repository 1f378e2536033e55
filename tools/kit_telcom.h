// The kit's TelCom files: the console picture made in code ("TelComOff.TGA", whose alpha channel
// marks the hot spots and the two monitor windows, and the console bitmaps "TelComOn.BGF" and
// "TelComOff.BGF"), and the training level's briefing. Free of the test framework.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/hog2_writer.h"

namespace ks_kit {

inline constexpr const char* KIT_TELCOM_PICTURE = "TelComOff.TGA";
inline constexpr const char* KIT_TELCOM_ON = "TelComOn.BGF";
inline constexpr const char* KIT_TELCOM_OFF = "TelComOff.BGF";
// The training level's briefing, named by the mission's "BRIEFING" line.
inline constexpr const char* KIT_TRAINING_BRIEFING = "train1.brf";
// The console's hot spots: 1, the power button (marked with the power sign), and 2, the bulb that
// lights while the TelCom runs. A console button that does nothing is not drawn.
inline constexpr int KIT_TELCOM_BUTTONS = 2;

// The alpha bytes of a console picture of the given size (640 x 480 in the kit; smaller ones for
// fuzz seeds), top row first: window 0 (the main monitor) with rounded corners marked, window 1
// (the title strip) without corners, the power button and the bulb on the right-hand side, nothing elsewhere.
std::vector<uint8_t> KitTelComAlpha(int width, int height);
// The console picture as a bottom-to-top 32-bit TGA of that size.
std::vector<uint8_t> KitTelComPicture(int width, int height);
// The training briefing: two screens, a title, a text, a picture and a button.
std::string KitTrainingBriefing();
// The TelCom's textures: the monitors' highlight strips and the power bar, each named with its image.
struct KitTelComTexture {
  std::string name, image;
};
std::vector<KitTelComTexture> KitTelComTextures();
// The files above for the base archive (the console picture and bitmaps, the start picture, the main
// menu's picture and buttons, the textures' images and the mouse cursor); the briefing goes into the
// training mission's archive.
std::vector<ks_test::HogFile> KitTelComFiles();

}  // namespace ks_kit
