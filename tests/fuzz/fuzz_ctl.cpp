// Fuzz target of the controller settings reader: the input is one ".ctl" file applied to a
// joystick slot named "Fuzz Stick"; every axis of the slot must then read a finite value.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/controller.h"
#include "platform/lockfile.h"
#include "player/controller_settings_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The controller needs no devices: without joysticks it only has the keyboard and mouse slots,
  // and slot 2 is dressed up as joystick 0 for the file.
  static sdlgameController* controller = new sdlgameController(nullptr, 0, nullptr);
  static const std::string path = [] {
    std::error_code ec;
    std::filesystem::path dir = ddio_UserTempDirectory(ec);
    if (ec || dir.empty()) dir = std::filesystem::current_path();
    char name[48];
    snprintf(name, sizeof name, "fuzz_ctl_%ld.ctl", static_cast<long>(getpid()));
    return (dir / name).string();
  }();

  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  size_t written = fwrite(data, 1, size, f);
  fclose(f);
  if (written != size) return 0;

  controller_slot* slot = controller->slot_record(2);
  *slot = controller_slot{};
  slot->id = 0;
  slot->flags = 0x03;
  slot->num_buttons = 4;
  for (int a = 0; a < 2; a++) slot->half_range[a] = 32767.5f;
  for (int a = 0; a < CT_NUM_AXES; a++) slot->sensitivity[a] = slot->sens_modifier[a] = 1.0f;
  slot->deadzone = 0.2f;

  ctl_ApplySettingsFile(path.c_str(), controller, 2, "Fuzz Stick");

  if (!(slot->deadzone >= 0.0f && slot->deadzone <= 0.9f)) abort();
  for (int axis = 0; axis <= CT_NUM_AXES + 1; axis++)
    for (int format : {CTF_ANALOG, CTF_DIGITAL})
      if (!std::isfinite(controller->get_axis_value(2, axis, format, false))) abort();
  unlink(path.c_str());
  return 0;
}
