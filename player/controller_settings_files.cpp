// Controller settings files: a "[controller settings]" first line, then keyword lines read by the
// keyword-file reader, each keyword handed to the controller's settings rules until one ends the
// file.
#include "player/controller_settings_files.h"

#include <filesystem>

#include "files/cfile.h"
#include "files/inffile.h"
#include "platform/game_globals.h"
#include "platform/controller_settings.h"
#include "platform/ddio_file.h"

namespace {

// Applies the keyword lines until the file ends or a keyword ends it.
void apply_lines(InfFile& inf, ctl_settings_file& settings) {
  char value[INFFILE_VALUELEN];
  while (inf.GetLine()) {
    int code;
    while ((code = inf.ParseKeyword(value)) >= 0)
      if (!ctl_ApplySettingsKeyword(&settings, code, value)) return;
  }
}

}  // namespace

void ctl_ApplySettingsFile(const char* path, sdlgameController* controller, int slot, const char* name) {
  ctl_settings_file settings;
  if (!path || !ctl_BeginSettingsFile(&settings, controller, slot, name)) return;
  InfFile inf;
  try {
    if (inf.Open(path, CTL_HEADER, ctl_LookupKeyword)) apply_lines(inf, settings);
  } catch (cfile_error*) {
    // A file that fails while it is read ends like any other bad file: what was read stays.
  }
  inf.CloseFile();
}

void ctl_ApplyAllSettingsFiles(sdlgameController* controller, int slot, const char* name) {
  try {
    ddio_ForEachMatchingFile(Base_directory, ".*\\.ctl", [&](const std::filesystem::path& path) {
      ctl_ApplySettingsFile(path.string().c_str(), controller, slot, name);
    });
  } catch (const std::filesystem::filesystem_error&) {
    // A base directory that cannot be listed holds no settings files.
  }
}
