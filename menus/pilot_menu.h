// The pilot menu: choosing, creating and deleting pilots and editing the chosen pilot's quick
// settings, ship, picture and controls; and the pilot-file helpers other pilot dialogs use. Main
// thread only.
#pragma once

#include <string>
#include <vector>

class newuiListBox;
class pilot;

// Pilot file names (bare names) in listing order, and their count.
extern std::vector<std::string> Pilot_file_list;
extern int Num_pilots;

// Kinds of PltGetPilots: ".plt" files; ".plt" then ".pld" files; ".pld" files.
constexpr int PLT_LIST_PILOTS = 0;
constexpr int PLT_LIST_ALL = 1;
constexpr int PLT_LIST_DEFAULTS = 2;

// Runs the pilot menu. On return Current_pilot holds the pilot chosen (or the one current at entry
// on Cancel) and Game_difficulty its difficulty. With no pilot at all a pilot must be created first.
void PilotSelect();
// The pilot list's change callback (an insertion index): saves the previous pilot's quick settings
// when its file still exists, then loads the row's pilot into Working_pilot and the page.
void PilotListSelectChangeCallback(int row);
// Asks for a name and creates the pilot and its file; must_create keeps asking on Cancel. A base
// directory that cannot be written while a pilot must be created ends the program with Error.
bool PilotCreate(pilot* p, bool must_create);
// Offers the ".pld" pilots and copies the chosen one's controls into Working_pilot.
void PilotCopyDefaultControls();
// Refills the list box with the names of Pilot_file_list (read for display only: listing never
// changes a pilot), selects row and then, when name's file exists, the entry equal to name.
void NewPltUpdate(newuiListBox* list, int row, const char* name);
// Lists Base_directory's pilot files of the kind (PLT_LIST_), leaving out skip (without case).
// Empties Pilot_file_list and Num_pilots first; Num_pilots counts what is returned.
std::vector<std::string> PltGetPilots(const char* skip, int kind);
// A dialog listing Pilot_file_list; reads the chosen pilot into p and, when read is not null, puts
// that read's PLTR_ result there (PLTR_NO_NAME when nothing was chosen). for_defaults only changes
// the title.
bool PltChoosePilot(pilot* p, bool for_defaults, int* read = nullptr);
// Every '"', '*', '/', ':', '<', '>', '?', '\' and '|' becomes '_', then leading blanks go.
void MakePilotFileName(std::string& text);
// Copies the bindings, sensitivities, key ramp and controller switches of source into
// Working_pilot; false when source has no name (or a single blank).
bool CopyPilotControls(const pilot* source);
void ClearPilotList();
// The dedicated server's pilot: defaults, name "SERVER", to be written.
void MakeServerPilot(pilot* p);
// 0 on a dedicated server; else marks p changed and flushes it (a PLTW_ result).
int SavePilotUnlessDedicated(pilot* p, bool create_new);

// The ship configuration dialog on Working_pilot: 1 for OK, 0 for Cancel.
int PltSelectShip(pilot* p);
// Copies Current_pilot's callsign into name (room for PILOT_NAME_LEN characters and the NUL); ""
// when the pilot has none; null: nothing. Connection modules reach it through their table.
void GetCurrentPilotName(char* name);
// The chat-macro editor of the ship configuration dialog.
void PltEditMacros();
// The pilot picture chooser on Working_pilot; OK is its only exit.
void ShowPilotPicDialog();
void ShowPilotPicDialogListCallback(int row);
// Whether the expansion's archive is mounted (its ship is offered only then); installed by the
// start-up, null answers "not mounted".
extern bool (*Pilot_expansion_mounted)();
