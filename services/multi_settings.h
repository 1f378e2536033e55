// Multiplayer settings files (".mps"): the netgame and the bans in force, one "KEY\tvalue" text line
// each, so a host can save a kind of game and start it again. Dialogs, the dedicated server and
// connection modules read and write them through these calls.
#pragma once

#include <filesystem>

// Writes Netgame, the banned powerup kinds and the ships player 0 may not fly to path, crash-safe
// (the old file stays whole until the new one is complete). 1 when written, 0 when the file cannot
// be created. A failed write raises cfile_error (writing) with the old file left as it was.
int MultiWriteSettings(const std::filesystem::path& path);
// Reads a settings file into Netgame and adds its bans to those in force (it never lifts one). 0
// when it cannot be opened, else 1 (also for a file with no valid line). A failing read raises
// cfile_error (reading); lines read before it stay applied.
int MultiLoadSettings(const std::filesystem::path& path);

// The two above for callers that face a user: a raised cfile_error becomes a message box naming the
// file and the cause. True when the file was written or read; false when it could not be created or
// opened (no box) or failed midway (box shown).
bool MultiWriteSettingsOrTell(const std::filesystem::path& path);
bool MultiLoadSettingsOrTell(const std::filesystem::path& path);
