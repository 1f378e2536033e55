// The modal file chooser: the drives, one directory's entries filtered by wildcards (matched by
// extension, ignoring case), an editable path and an editable wildcard list. Menus use it to pick
// demo files, multiplayer settings files and the ship's logo images and taunts.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

class newuiListBox;

// Flags of DoPathFileDialog: the chosen file must exist.
constexpr int PFDF_FILEMUSTEXIST = 0x01;
// Gadget ids of the dialog.
constexpr int UID_FD_DRIVES = 24;
constexpr int UID_FD_FILES = 25;
constexpr int UID_FD_PARENT = 26;
constexpr int UID_FD_WILDCARDS = 27;
constexpr int UID_FD_PATH = 28;

// The directory of the last file chosen in any run; where the next run starts when its caller's
// path is not a directory.
extern std::filesystem::path Last_file_dialog_dir;

// Runs the dialog (save only chooses the OK button's text). path holds the starting path and, on
// true, the chosen one; it holds path_size bytes and is never cut: a choice that does not fit is
// refused in the dialog. The OK button stores the typed path at once, even when the dialog goes on.
// False at once for a null title or path, no wildcards, or while a dialog is already open; false
// for Cancel, Escape and an aborted UI loop.
bool DoPathFileDialog(bool save, char* path, int path_size, const char* title,
                      const std::vector<std::string>& wildcards, int flags);
// Refills the list with the directory's sub-directories (" [name]", ".." first) and its regular
// files whose extension equals a wildcard's (a file matching two wildcards is listed twice). An
// entry whose status cannot be read is skipped with a warning; a directory that cannot be listed
// shows text 332 and logs at error severity; what was collected is still listed.
void UpdateFileList(newuiListBox* list, const std::filesystem::path& directory,
                    const std::vector<std::string>& wildcards);
// The file list's selection callback: a file row puts the current directory joined with its name
// into the path box. Nothing while no dialog is open.
void FileSelectCallback(int index);
// Shows (true) or takes down (false) the small window that covers a directory scan.
void ShowFileListWaitWindow(bool show);
// True for a text of the form " [name]".
bool IsDirectoryListEntry(const char* text);
// True when the file's extension equals the wildcard's, ignoring case ("*" is no extension, so
// "*.*" matches nothing).
bool MatchFileWildcard(const std::string& file_name, const std::string& wildcard);
