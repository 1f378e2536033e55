// Fuzz target of the binding-name loader: the input is every one of the three binding-name files of
// a language other than English; the loaded key, mouse and joystick names are read back, then the
// built-in names are put back for the next input.
#include <cstdint>
#include <cstring>
#include <string>

#include "files/cfile.h"
#include "files/stringtable.h"
#include "platform/controller.h"
#include "player/controls.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool searched = cf_AddSearchPath(ks_fuzz::work_dir());
  if (!searched) return 0;
  for (const char* name : {"bindkey.str", "bindmse.str", "bindjoy.str"}) ks_fuzz::write_input(name, data, size);
  SetLanguage(2);
  LoadControlBindingNames();
  uint64_t sum = 0;
  for (int code = 0; code < 256; code++) sum += strlen(GetKeyBindingName(code));
  for (int table = 0; table < CTLR_NUM_NAME_TABLES; table++)
    for (int index = 0; index <= 8; index++) sum += strlen(ctlr_GetBindingName(table, index));
  ks_fuzz::keep(sum);
  ResetKeyBindingNames();
  ctlr_ResetBindingNames();
  SetLanguage(0);
  return 0;
}
