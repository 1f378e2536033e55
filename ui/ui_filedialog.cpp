// The file and path dialog. File-system errors never end the program: every query goes through
// the std::error_code forms and a failure is a message box or a log line.
#include "ui/ui_filedialog.h"

#include <climits>
#include <strings.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "files/cfile.h"
#include "files/stringtable.h"
#include "platform/ddio_file.h"
#include "platform/game_globals.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "render/renderer.h"
#include "ui/newui.h"
#include "ui/newui_sheet.h"
#include "ui/ui_skin.h"

namespace fs = std::filesystem;

std::filesystem::path Last_file_dialog_dir;

namespace {

// String-table texts of the dialog.
constexpr int TXT_ERROR = 134;
constexpr int TXT_CANCEL = 4;
constexpr int TXT_PARENT_DIR = 329;
constexpr int TXT_FILE_NOT_FOUND = 330;
constexpr int TXT_PATH_NOT_FOUND = 331;
constexpr int TXT_CANNOT_LIST = 332;
constexpr int TXT_SAVE = 369;
constexpr int TXT_OPEN = 370;
constexpr int TXT_SCANNING = 662;

// Room of the path box: a whole path.
constexpr int PATH_ROOM = PATH_MAX;
constexpr int WILDCARD_ROOM = 256;

// What the last UpdateFileList put into its list: directories first, so an insertion index below
// the directory count is a directory whatever its text looks like.
struct listing {
  newuiListBox* list = nullptr;
  std::vector<std::string> directories, files;
};
listing g_listing;

// The state of the open dialog; null while none is open.
struct dialog_state {
  fs::path current;
  fs::path drive;
  std::vector<std::string> wildcards;
  std::string selected;
  newuiListBox* files = nullptr;
  char* path_box = nullptr;  // the sheet's buffer of the path box (PATH_ROOM bytes)
  newuiSheet* sheet = nullptr;
};
dialog_state* g_dialog = nullptr;

NewUIGameWindow* g_wait_window = nullptr;

void show_error(int text) { DoMessageBox(GetTableString(TXT_ERROR), GetTableString(text), MBOX_OK); }

bool equal_ignoring_case(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// std::filesystem::path::extension of a bare file name, without building a path for every entry
// of a listing: from the last "." on; none for "." and "..", a name without a dot, or one whose
// only dot leads it.
std::string name_extension(const std::string& name) {
  if (name == "." || name == "..") return {};
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
}

// The game's folder, resolved; empty when there is none.
fs::path game_folder() {
  if (!Base_directory[0]) return {};
  std::error_code ec;
  fs::path base = fs::canonical(Base_directory, ec);
  return ec ? fs::path() : base;
}

// A path as the path box shows it: from the game's folder when it lies inside it (the folder
// itself is "."), else whole. The machine's full path would leave only its end in view.
std::string shown_path(const fs::path& path) {
  const fs::path base = game_folder();
  if (base.empty() || !path.is_absolute()) return path.string();
  const fs::path relative = path.lexically_normal().lexically_relative(base);
  if (relative.empty() || *relative.begin() == "..") return path.string();
  return relative.string();
}

// The path a text of the path box names. A bare name (no folder in it) lies in the folder the
// dialog shows: a player who goes to a folder and types a name means that folder. Any other
// relative path starts at the game's folder, as the box shows paths.
std::string typed_path(const std::string& text, const fs::path& current) {
  const fs::path typed(text);
  if (typed.is_absolute()) return text;
  if (!current.empty() && !typed.has_parent_path() && text != "." && text != "..")
    return (current / typed).lexically_normal().string();
  const fs::path base = game_folder();
  if (base.empty()) return text;
  return (base / typed).lexically_normal().string();
}

// Puts the path into the path box when it fits; false (the box unchanged) when it does not.
bool set_path_box(dialog_state& d, const fs::path& path) {
  const std::string text = shown_path(path);
  if (text.size() >= static_cast<size_t>(PATH_ROOM)) return false;
  memcpy(d.path_box, text.c_str(), text.size() + 1);
  return true;
}

// A file a must-exist dialog may return: a regular file that opens for reading, or one that exists
// but refuses us. Anything else (a FIFO would block the open for ever) is not.
bool file_usable(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  CFILE* f = cf_Open(path, "rb");
  if (f) {
    cf_Close(f);
    return true;
  }
  return errno == EACCES;
}

void refill(dialog_state& d, const fs::path& directory) { UpdateFileList(d.files, directory, d.wildcards); }

// The canonical form of a path, or empty (logged) when it cannot be had.
fs::path canonical_of(const fs::path& path) {
  std::error_code ec;
  fs::path c = fs::canonical(path, ec);
  if (ec) {
    LOG_WARNING("Cannot resolve %s: %s", path.string().c_str(), ec.message().c_str());
    return {};
  }
  return c;
}

// Enters the sub-directory name of the current directory (text 332 when it cannot be resolved).
void enter_directory(dialog_state& d, const std::string& name) {
  d.selected.clear();
  const fs::path target = canonical_of(d.current.empty() ? fs::path(name) : d.current / name);
  if (target.empty()) {
    show_error(TXT_CANNOT_LIST);
    return;
  }
  refill(d, target);
  d.current = target;
  if (!set_path_box(d, d.current)) show_error(TXT_PATH_NOT_FOUND);
}

// The directory name of the file list's current row when that row is a directory, else null.
const std::string* current_directory_row(dialog_state& d) {
  if (g_listing.list != d.files) return nullptr;
  const int index = d.files->GetCurrentIndex();
  if (index < 0 || index >= static_cast<int>(g_listing.directories.size()) || d.files->GetNumItems() == 0)
    return nullptr;
  return &g_listing.directories[index];
}

}  // namespace

bool IsDirectoryListEntry(const char* text) {
  if (!text) return false;
  const size_t n = strlen(text);
  return n >= 3 && text[0] == ' ' && text[1] == '[' && text[n - 1] == ']';
}

bool MatchFileWildcard(const std::string& file_name, const std::string& wildcard) {
  return equal_ignoring_case(name_extension(file_name), fs::path(wildcard).extension().string());
}

void ShowFileListWaitWindow(bool show) {
  if (!show) {
    if (!g_wait_window) return;
    ui_RemoveWindow(g_wait_window);
    g_wait_window->Destroy();
    delete g_wait_window;
    g_wait_window = nullptr;
    return;
  }
  if (g_wait_window || !ui_IsInitialised()) return;
  g_wait_window = new NewUIGameWindow;
  g_wait_window->Create(0, 0, 256, 128, 0x41);
  newuiSheet* sheet = g_wait_window->GetSheet();
  sheet->NewGroup(nullptr, 45, 25);
  sheet->AddText("%s", GetTableString(TXT_SCANNING));
  ui_AddWindow(g_wait_window);
  sheet->Realize();
  DoUIFrame();
  rend_Flip();
}

void UpdateFileList(newuiListBox* list, const fs::path& directory, const std::vector<std::string>& wildcards) {
  if (!list) return;
  ShowFileListWaitWindow(true);
  list->RemoveAll();
  g_listing = {list, {}, {}};
  std::error_code ec;
  if (!fs::is_directory(directory, ec)) {
    show_error(TXT_CANNOT_LIST);
    ShowFileListWaitWindow(false);
    return;
  }
  std::vector<std::string> directories{".."}, files;
  std::vector<std::string> extensions;
  for (const std::string& wildcard : wildcards) extensions.push_back(fs::path(wildcard).extension().string());
  fs::directory_iterator it(directory, ec);
  const fs::directory_iterator end;
  for (; !ec && it != end; it.increment(ec)) {
    // The entry's type comes with the listing; only links are looked through (a stat each).
    std::error_code status_ec;
    const bool is_directory = it->is_directory(status_ec);
    const bool is_file = !status_ec && !is_directory && it->is_regular_file(status_ec);
    if (status_ec) {
      // A symlink loop or a refused entry hides only itself.
      LOG_WARNING("Skipping %s: %s", it->path().c_str(), status_ec.message().c_str());
      continue;
    }
    if (!is_directory && !is_file) continue;
    std::string name = it->path().filename().string();
    if (is_directory) {
      directories.push_back(std::move(name));
      continue;
    }
    const std::string extension = name_extension(name);
    for (const std::string& wanted : extensions)
      if (equal_ignoring_case(extension, wanted)) files.push_back(name);
  }
  if (ec) {
    show_error(TXT_CANNOT_LIST);
    LOG_ERROR("Error iterating directory %s: %s", directory.string().c_str(), ec.message().c_str());
  }
  for (const std::string& name : directories) list->AddItem((" [" + name + "]").c_str());
  for (const std::string& name : files) list->AddItem(name.c_str());
  g_listing.directories = std::move(directories);
  g_listing.files = std::move(files);
  ShowFileListWaitWindow(false);
}

void FileSelectCallback(int) {
  if (!g_dialog) return;
  dialog_state& d = *g_dialog;
  const int index = d.files->GetCurrentIndex();
  const int dirs = g_listing.list == d.files ? static_cast<int>(g_listing.directories.size()) : 0;
  if (d.files->GetNumItems() == 0 || index < 0 || index < dirs) return;
  const int file = index - dirs;
  if (file >= static_cast<int>(g_listing.files.size())) return;
  d.selected = g_listing.files[file];
  const fs::path full = d.current / d.selected;
  if (!set_path_box(d, full)) return;
  LOG_DEBUG("New Path: %s", full.c_str());
  d.sheet->WriteGadgets();
}

bool DoPathFileDialog(bool save, char* path, int path_size, const char* title,
                      const std::vector<std::string>& wildcards, int flags) {
  if (!title || !path || path_size <= 0 || wildcards.empty() || g_dialog) return false;
  dialog_state d;
  d.wildcards = wildcards;
  std::error_code ec;
  fs::path start = path;
  d.drive = start.root_name();
  if (!fs::is_directory(start, ec))
    start = fs::is_directory(Last_file_dialog_dir, ec) ? Last_file_dialog_dir : fs::path(Base_directory);

  newuiTiledWindow window;
  window.Create(title, 0, 0, 380, 280, 0);
  newuiSheet* sheet = window.GetSheet();
  d.sheet = sheet;
  sheet->NewGroup(nullptr, 0, 0);
  newuiListBox* drives = sheet->AddListBox(60, 124, UID_FD_DRIVES, 0);
  for (const fs::path& root : ddio_ListLogicalDrives()) drives->AddItem(root.string().c_str());
  sheet->NewGroup(nullptr, 80, 0);
  d.files = sheet->AddListBox(224, 124, UID_FD_FILES, 0);
  d.files->SetSelectChangeCallback(FileSelectCallback);
  sheet->NewGroup(nullptr, 0, 145);
  d.path_box = sheet->AddEditBox(nullptr, PATH_ROOM - 1, 300, UID_FD_PATH);
  char* wildcard_box = sheet->AddEditBox(nullptr, WILDCARD_ROOM, 150, UID_FD_WILDCARDS);
  sheet->AddLongButton(GetTableString(TXT_PARENT_DIR), UID_FD_PARENT);
  sheet->NewGroup(nullptr, 200, 160);
  sheet->AddButton(GetTableString(save ? TXT_SAVE : TXT_OPEN), UI_ID_OK);
  sheet->AddButton(GetTableString(TXT_CANCEL), UI_ID_CANCEL);

  g_dialog = &d;
  d.current = canonical_of(start);
  if (d.current.empty()) d.current = start;
  refill(d, d.current);
  set_path_box(d, d.current);
  snprintf(wildcard_box, WILDCARD_ROOM + 1, "%s", JoinStrings(d.wildcards, ";").c_str());
  d.selected.clear();
  sheet->SetInitialFocus(UID_FD_FILES);
  // The list opens on its first file, when it has one, so that Enter alone takes it (the
  // selection puts it into the path box).
  if (g_listing.list == d.files && !g_listing.files.empty()) {
    const int dirs = static_cast<int>(g_listing.directories.size());
    int first = dirs;
    for (int i = dirs + 1; i < dirs + static_cast<int>(g_listing.files.size()); i++)
      if (d.files->DisplayOf(i) < d.files->DisplayOf(first)) first = i;
    d.files->SetCurrentIndex(first);
  }

  // Takes the candidate: it must fit the caller's buffer, and with flags bit 0 pass exists().
  const auto accept = [&](const std::string& candidate, bool (*exists)(const fs::path&), int refusal) {
    if (candidate.size() >= static_cast<size_t>(path_size)) {
      show_error(TXT_PATH_NOT_FOUND);
      return false;
    }
    if ((flags & PFDF_FILEMUSTEXIST) && !exists(candidate)) {
      show_error(refusal);
      return false;
    }
    memcpy(path, candidate.c_str(), candidate.size() + 1);
    Last_file_dialog_dir = fs::path(candidate).parent_path();
    return true;
  };
  // OK's test: found on disk or in an archive, but never a FIFO or a device.
  const auto exists_for_ok = [](const fs::path& p) {
    std::error_code e;
    const fs::file_status s = fs::status(p, e);
    if (fs::exists(s) && !fs::is_regular_file(s)) return false;
    return cf_Exists(p) != 0;
  };

  ui_AddWindow(&window);
  bool chosen = false;
  for (bool running = true; running;) {
    const int result = window.DoUI();
    switch (result) {
      case UID_FD_DRIVES: {
        char line[PATH_ROOM];
        if (drives->GetNumItems() == 0 || !drives->GetCurrentItem(line, sizeof line)) break;
        if (line[0] && fs::path(line) != d.drive) {
          d.drive = line;
          d.current = fs::path(line);
          refill(d, d.current);
        }
        break;
      }
      case UID_FD_FILES: {
        if (d.files->GetNumItems() == 0) break;
        if (const std::string* dir = current_directory_row(d)) {
          enter_directory(d, std::string(*dir));
          break;
        }
        const int index = d.files->GetCurrentIndex() - static_cast<int>(g_listing.directories.size());
        if (index < 0 || index >= static_cast<int>(g_listing.files.size())) break;
        FileSelectCallback(d.files->GetCurrentIndex());
        const std::string candidate = (d.current / g_listing.files[index]).string();
        if (candidate.size() >= static_cast<size_t>(PATH_ROOM)) {
          show_error(TXT_PATH_NOT_FOUND);
          break;
        }
        if (accept(candidate, file_usable, TXT_FILE_NOT_FOUND)) chosen = true, running = false;
        break;
      }
      case UID_FD_PARENT:
        d.selected.clear();
        d.current = d.current.parent_path();
        refill(d, d.current);
        set_path_box(d, d.current);
        break;
      case UID_FD_WILDCARDS:
        d.wildcards = SplitString(wildcard_box, ";");
        refill(d, d.current);
        break;
      case UID_FD_PATH: {
        const std::string text = d.path_box[0] ? typed_path(d.path_box, d.current) : std::string();
        if (text.empty()) break;
        if (fs::is_directory(text, ec)) {
          fs::path target = canonical_of(text);
          if (target.empty()) target = text;
          refill(d, target);
          d.current = target;
        } else if (accept(text, file_usable, TXT_PATH_NOT_FOUND)) {
          chosen = true, running = false;
        }
        break;
      }
      case UI_ID_OK: {
        const std::string text = d.path_box[0] ? typed_path(d.path_box, d.current) : std::string();
        if (text.size() < static_cast<size_t>(path_size)) memcpy(path, text.c_str(), text.size() + 1);
        if (text.empty()) {
          show_error(TXT_FILE_NOT_FOUND);
        } else if (fs::is_directory(text, ec)) {
          if (const std::string* dir = current_directory_row(d)) enter_directory(d, std::string(*dir));
        } else if (accept(text, exists_for_ok, TXT_PATH_NOT_FOUND)) {
          chosen = true, running = false;
        }
        break;
      }
      case UI_ID_CANCEL:
      case UI_RESULT_ABORTED: running = false; break;
      default: LOG_WARNING("No operation in DoPathFileDialog()!"); break;
    }
  }
  if (chosen)
    LOG_DEBUG("Selected Filename: %s", path);
  else
    LOG_DEBUG("Cancel!");
  ui_RemoveWindow(&window);
  window.Destroy();
  g_dialog = nullptr;
  g_listing = {};
  return chosen;
}
