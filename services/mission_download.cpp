// The join check of a server's mission and game module, and the unpacking of a mission package.
#include "services/mission_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/cfile.h"
#include "files/stringtable.h"
#include "files/unzip.h"
#include "multiplayer/multi_packets.h"
#include "net/networking.h"
#include "platform/application.h"
#include "platform/args.h"
#include "platform/ddio.h"
#include "platform/game_globals.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "platform/winmain.h"
#include "render/grtext.h"
#include "render/renderer.h"
#include "services/multi_dialogs_local.h"
#include "ui/newui.h"
#include "ui/newui_gadgets.h"
#include "ui/newui_sheet.h"
#include "ui/ui_console.h"
#include "ui/ui_skin.h"
#include "ui/ui_system.h"

namespace fs = std::filesystem;

namespace {

// A silent server costs five requests with 2 s of listening after each, so msn_GetMissionURLs
// gives up after about 10 s.
constexpr int URL_ATTEMPTS = 5;
constexpr float URL_WAIT_SECONDS = 2.0f;
constexpr int ID_URL_LIST = 100;
constexpr int URL_LIST_W = 480, URL_LIST_H = 128;
constexpr int CONSOLE_ID = 153;
constexpr int CONSOLE_COLUMNS = 35, CONSOLE_ROWS = 12;
constexpr uint32_t CONSOLE_GREEN = 0x00FF00;

const char* text(int index) { return GetTableString(index); }

// ---- The answer's sender ----

// The server a download-address request went to; answers from anywhere else are dropped before
// they reach the decoder.
network_address g_asked_server{};
// The handler that only_from_asked_server displaced. It is held only while msn_GetMissionURLs
// runs, which puts it back and clears this.
multi_packet_handler g_mission_info_decoder = nullptr;

// A dropped packet never reaches the decoder, so Mission_info_received stays as it was and the
// request keeps waiting for the right sender.
void only_from_asked_server(multi_reader& packet, int slot, const network_address* from) {
  if (!from || !MultiSameHost(*from, g_asked_server)) {
    LOG_WARNING("Mission information from an address not asked; ignored");
    return;
  }
  if (g_mission_info_decoder) g_mission_info_decoder(packet, slot, from);
}

// The request has no body: the packet is ended right after it is started, and pos is the length
// that goes out.
void send_url_request(const network_address* server) {
  uint8_t data[8];
  int pos = 0;
  MultiStartPacket(MP_MISSION_INFO_REQUEST, data, &pos);
  MultiEndPacket(static_cast<uint16_t>(pos), data, 0);
  MultiSendDatagram(server, data, pos);
}

// ---- Paths ----

fs::path missions_folder() { return fs::path(Base_directory) / "missions"; }

// Any nonzero answer of cf_Exists counts, so a file that is there but may not be read is not
// reported as missing.
bool exists_or_denied(const fs::path& path) { return cf_Exists(path) != 0; }

constexpr size_t SHOWN_NAME_SIZE = 64;

// ---- The extraction window ----

class extract_window : public msn_unpack_view {
 public:
  extract_window() {
    // The window must exist before the console, which is created inside it, and both before the
    // user interface is given the window.
    window_.Create(0, 0, 384, 288);
    console_.Create(&window_, CONSOLE_ID, 25, 25, ui_GetDefaultFont(), CONSOLE_COLUMNS, CONSOLE_ROWS, 0);
    ui_AddWindow(&window_);
  }
  ~extract_window() {
    // Taken out of the user interface first, so that it never holds a destroyed window.
    ui_RemoveWindow(&window_);
    window_.Destroy();
  }
  void put(const char* line) override { console_.PutString(CONSOLE_GREEN, line); }
  void frame() override {
    DoUIFrame();
    rend_Flip();
  }
  bool ask(const char* question) override { return DoMessageBox("Confirm", question, MBOX_YES_NO); }

 private:
  NewUIGameWindow window_;
  UIConsoleGadget console_;
};

// A new file under a name nobody else uses; never follows a link. Empty path when none could be had.
FILE* create_temporary(const fs::path& folder, fs::path* path) {
  for (int attempt = 0; attempt < 16; attempt++) {
    char name[64];
    // The leading dot keeps these names apart from the archive's, since msn_IsBareFileName refuses
    // such names. The number moves on with each attempt: at 12.5 s it is 12500, then 20419, then
    // 28338.
    snprintf(name, sizeof name, ".ks-unzip-%d-%u.tmp", static_cast<int>(getpid()),
             static_cast<unsigned>(timer_GetSeconds() * 1000.0f) + static_cast<unsigned>(attempt) * 7919u);
    const fs::path candidate = folder / name;
    // O_EXCL makes the call fail when the name exists in whatever form, a link included, so an
    // existing file is never opened or truncated here.
    const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      // Only a taken name is worth another attempt; a missing folder or a full disk would fail the
      // same way again.
      if (errno == EEXIST) continue;
      return nullptr;
    }
    FILE* stream = fdopen(fd, "wb");
    if (!stream) {
      // Without a stream the descriptor is still ours and the empty file already exists, so both
      // are cleaned up here. On success fclose closes the descriptor too.
      close(fd);
      unlink(candidate.c_str());
      return nullptr;
    }
    *path = candidate;
    return stream;
  }
  return nullptr;
}

// Reads the file back through the file layer, so the check covers what was stored and not only
// what was unpacked. A file that cannot be opened gives 0xFFFFFFFF.
uint32_t file_crc(const fs::path& path) {
  cfile_guard f{cf_Open(path, "rb")};
  return f ? cf_ComputeCRC32(f.get()) : 0xFFFFFFFFu;
}

// The target's state: 0 free, 1 a regular file, -1 something that must not be replaced (a link,
// a folder, a device).
int target_state(const fs::path& path) {
  struct stat st;
  // lstat looks at a link itself and not at what it points to, so even a link to a regular file
  // gives -1.
  if (lstat(path.c_str(), &st) != 0) return 0;
  return S_ISREG(st.st_mode) ? 1 : -1;
}

// One entry of the archive; true when it came through intact.
bool extract_entry(ZipArchive& zip, const zip_entry& entry, const fs::path& folder, msn_unpack_view& ui) {
  // Folders inside the archive are dropped: "maps/a/level.dat" becomes "level.dat". Entries from
  // different folders may thus meet at one target, and the later one asks before overwriting.
  const size_t slash = entry.name.rfind('/');
  const std::string name = slash == std::string::npos ? entry.name : entry.name.substr(slash + 1);
  // Method 0 is stored data and 8 is deflate.
  if (entry.compression_method != 0 && entry.compression_method != 8) {
    LOG_WARNING("Unsupported compression for file (%s)", name.c_str());
    ui.put("Unsupported compression!!");
    return false;
  }
  // The name check reads a C string and stops at the first NUL, so a NUL within the entry's name
  // has to be looked for separately.
  if (!msn_IsBareFileName(name.c_str()) || entry.name.find('\0') != std::string::npos) {
    LOG_WARNING("ZIP entry without a usable file name skipped");
    ui.put("[Skipped: bad file name] ");
    return false;
  }
  char line[320];
  // The longest bare name has 259 bytes; with "Extracting ", the dots and the NUL that makes 274,
  // so the line is not cut.
  snprintf(line, sizeof line, "%s %s...", entry.compression_method == 8 ? "Inflating" : "Extracting", name.c_str());
  ui.put(line);
  // Tested before anything is asked or created. The limit is 256 MiB, and an entry of exactly that
  // size still passes.
  if (entry.uncompressed_size > MSN_ZIP_ENTRY_MAX || !zip.EntrySizeIsPlausible(&entry)) {
    LOG_WARNING("ZIP entry %s is too large or its sizes do not fit its data", name.c_str());
    ui.put("[Refused: too large] ");
    return false;
  }
  const fs::path target = folder / name;
  const int state = target_state(target);
  if (state < 0) {
    LOG_WARNING("%s is not a plain file; not replaced", target.c_str());
    ui.put("[Unable to Write] ");
    return false;
  }
  if (state > 0) {
    char question[400];
    snprintf(question, sizeof question, "%s already exists. Overwrite?", name.c_str());
    // A refusal counts as not extracted, so declining to overwrite the mission file makes
    // msn_UnpackZip return false, although the older file is still there.
    if (!ui.ask(question)) {
      ui.put("[Skipped] ");
      return false;
    }
    ui.put("[Overwriting] ");
  }
  // Drawn now because nothing is redrawn while the entry is being extracted.
  ui.frame();

  fs::path temporary;
  // The temporary file lies in the target's own folder, so the final rename stays within one file
  // system and replaces the old file in one step. Until then the old file is untouched, and each
  // failure from here on removes the temporary file.
  FILE* out = create_temporary(folder, &temporary);
  if (!out) {
    LOG_WARNING(" Error writing to file");
    ui.put("\nError writing to file (Out of space?)");
    return false;
  }
  int result = zip.ExtractEntryTo(&entry, out);
  // fclose writes out what is still buffered, so a full disk may show only here. An earlier
  // extraction error is kept, as it names the cause.
  if (fclose(out) != 0 && result == ZIP_OK) result = ZIP_ERR_WRITE;
  if (result != ZIP_OK) {
    if (result == ZIP_ERR_WRITE) {
      LOG_WARNING(" Error writing to file");
      ui.put("\nError writing to file (Out of space?)");
    } else {
      LOG_WARNING(" Error %d extracting file", result);
      snprintf(line, sizeof line, "\nError %d extracting file", result);
      ui.put(line);
    }
    unlink(temporary.c_str());
    return false;
  }
  if (file_crc(temporary) != entry.crc32) {
    ui.put("CRC FAIL!");
    unlink(temporary.c_str());
    return false;
  }
  // The target may have changed while the box was up: never replace anything but a plain file.
  if (target_state(target) < 0 || rename(temporary.c_str(), target.c_str()) != 0) {
    LOG_WARNING("Unable to put %s in place", target.c_str());
    ui.put("[Unable to Write] ");
    unlink(temporary.c_str());
    return false;
  }
  ui.put("CRC OK");
  return true;
}

}  // namespace

// ---- Names ----

bool msn_IsBareFileName(const char* name) {
  if (!name || !name[0] || name[0] == '.') return false;
  // The length is bounded before anything else reads the name. An overlong name is refused, not
  // cut, and the strstr below is reached only once a NUL was found within the limit.
  const size_t n = strnlen(name, MSN_BARE_NAME_LIMIT);
  if (n >= MSN_BARE_NAME_LIMIT) return false;
  for (size_t i = 0; i < n; i++) {
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, pass. As negative values of a
    // signed char they would fall below 0x20 and be refused.
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  }
  return strstr(name, "..") == nullptr;
}

void msn_URLToLocalPath(char* out, size_t size, const char* directory, const char* url) {
  if (!out || size == 0) return;
  // Emptied first, so each refusal below leaves "" and not an old path.
  out[0] = 0;
  if (!url) return;
  const char* slash = strrchr(url, '/');
  const char* name = slash ? slash + 1 : url;
  if (!msn_IsBareFileName(name)) return;
  const std::string joined = (fs::path(directory ? directory : "") / name).string();
  // A path that does not fit with its NUL gives "" and never a shortened path, which would name
  // another file.
  if (joined.size() >= size) return;
  memcpy(out, joined.c_str(), joined.size() + 1);
}

// ---- Texts ----

void msn_PrintableText(char* out, size_t size, const char* text) {
  if (!out || size == 0) return;
  size_t n = 0;
  for (const char* p = text ? text : ""; *p && n + 1 < size; p++) {
    const unsigned char c = static_cast<unsigned char>(*p);
    out[n++] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  }
  out[n] = 0;
}

// Drops one byte at a time from the end and measures again, in whatever font the caller has set.
// For a width of 100, a measure of 101 is cut and one of 100 is kept.
void msn_ClipTextToWidth(int width, char* text) {
  if (!text) return;
  size_t n = strlen(text);
  // The measure counts one spacing after the last character that takes no room on screen.
  while (n > 0 && grtext_GetTextWidth(text) - 1 >= width) text[--n] = 0;
}

const char* msn_SecondsToText(int seconds) {
  static char buffer[128];
  buffer[0] = 0;
  if (seconds < 0) seconds = 0;
  // For 3725 seconds: 3725 / 3600 is 1 hour, 3725 / 60 is 62 and 62 % 60 leaves 2 minutes, and
  // 3725 % 60 leaves 5 seconds.
  const int hours = seconds / 3600, minutes = seconds / 60 % 60, rest = seconds % 60;
  size_t pos = 0;
  auto add = [&](bool blank, int index, const char* fallback, int value) {
    // snprintf returns the length it wanted, so pos may pass the end after a cut. Without this
    // test the remaining size would wrap round to a huge number.
    if (pos >= sizeof buffer) return;
    if (blank) pos += static_cast<size_t>(snprintf(buffer + pos, sizeof buffer - pos, " "));
    if (pos >= sizeof buffer) return;
    const int n = snprintf(buffer + pos, sizeof buffer - pos, TableFormat(index, "d", fallback), value);
    if (n > 0) pos += static_cast<size_t>(n);
  };
  if (hours) add(true, 424, "%d hours", hours);
  if (minutes) add(true, 425, "%d minutes", minutes);
  if (rest) add(false, 426, "%d seconds", rest);
  buffer[sizeof buffer - 1] = 0;
  return buffer;
}

// ---- The download-address exchange ----

const MissionUrlRecord* msn_GetMissionURLs(const network_address* server) {
  if (!server) return nullptr;
  // The address and the waiting mark, -1, are set before the handler is exchanged, so the filter
  // never compares against an earlier server.
  g_asked_server = *server;
  Mission_info_received = -1;
  g_mission_info_decoder = MultiSetPacketHandler(MP_MISSION_INFO, only_from_asked_server);
  for (int attempt = 0; attempt < URL_ATTEMPTS && Mission_info_received == -1; attempt++) {
    send_url_request(server);
    const float sent = timer_GetSeconds();
    while (Mission_info_received == -1) {
      uint8_t buffer[MULTI_RECEIVE_BUFFER];
      network_address from{};
      int n;
      // Takes all waiting datagrams before the clock is looked at, and stops as soon as the answer
      // is in. Other packets that arrive meanwhile are processed as well.
      while (Mission_info_received == -1 && (n = nw_Receive(buffer, &from)) > 0) {
        const network_address sender = from;
        MultiProcessBigData(buffer, n, &sender, -1);
      }
      if (timer_GetSeconds() - sent >= URL_WAIT_SECONDS) break;
      MultiDialogWaitStep();
    }
  }
  // Both loops end here, answered or not, so the earlier handler is always back in place before
  // the function returns.
  MultiSetPacketHandler(MP_MISSION_INFO, g_mission_info_decoder);
  g_mission_info_decoder = nullptr;
  // Only 1 counts as an answer. The pointer leads to the one shared record, not to a copy the
  // caller owns.
  return Mission_info_received == 1 ? &Mission_download_info : nullptr;
}

int MissionURLDialog(const MissionUrlRecord* record) {
  // Maps list rows to record slots, since empty addresses get no row: with slots 0 and 3 filled,
  // row 1 means slot 3. The list is unsorted so that rows keep this order.
  std::vector<int> slots;
  for (int i = 0; record && i < MULTI_MISSION_URLS; i++)
    if (record->urls[i][0]) slots.push_back(i);
  if (slots.empty()) {
    DoMessageBox(text(134), text(423), MBOX_OK);
    return -1;
  }
  newuiTiledWindow window;
  window.Create(nullptr, 10, 10, 512, 256);
  newuiSheet* sheet = window.GetSheet();
  sheet->NewGroup(nullptr, 0, 0);
  for (int index : {414, 415, 416}) sheet->AddText("%s", text(index));
  sheet->NewGroup(nullptr, 0, 70);
  newuiListBox* list = sheet->AddListBox(URL_LIST_W, URL_LIST_H, ID_URL_LIST, NEWUI_LIST_UNSORTED);
  sheet->NewGroup(nullptr, 150, 206, true);
  sheet->AddButton(text(3), UI_ID_OK);
  sheet->AddButton(text(4), UI_ID_CANCEL);
  // Addresses come from the server: shown as text only, and cut to the list's width.
  int saved_font = grtext_GetFont();
  // msn_ClipTextToWidth measures in the current font, so the small font is set for the loop and
  // the caller's font restored after it.
  grtext_SetFont(newui_SmallFont());
  for (int slot : slots) {
    char shown[MULTI_URL_LEN];
    // Clipped in a copy, because the cut is made in place and the record must keep the full
    // address.
    snprintf(shown, sizeof shown, "%s", record->urls[slot]);
    msn_ClipTextToWidth(URL_LIST_W - 2 * NEWUI_LIST_MARGIN, shown);
    list->AddItem(shown);
  }
  grtext_SetFont(saved_font);
  ui_AddWindow(&window);
  int chosen = -1;
  for (bool open = true; open;) {
    switch (window.DoUI()) {
      case UI_ID_OK: {
        const int index = list->GetCurrentIndex();
        chosen = index >= 0 && index < static_cast<int>(slots.size()) ? slots[static_cast<size_t>(index)] : -1;
        open = false;
        break;
      }
      case UI_ID_CANCEL:
      case UI_RESULT_ABORTED:
        UI_abort_flag = 0;
        open = false;
        break;
      default: break;
    }
  }
  ui_RemoveWindow(&window);
  window.Destroy();
  return chosen;
}

int msn_CheckGetMission(const network_address* server, const char* mission) {
  // Tested before any path is built: joining a folder with an absolute name would drop the folder
  // altogether.
  if (!msn_IsBareFileName(mission)) {
    // The name comes from the network: shown with its bytes outside printable ASCII as '?'.
    char shown[SHOWN_NAME_SIZE];
    msn_PrintableText(shown, sizeof shown, mission);
    LOG_WARNING("The server's mission \"%s\" has no usable file name", shown);
    // The fixed words take about 130 characters and the name at most 63, so the message fits in
    // these 224 bytes.
    char why[SHOWN_NAME_SIZE + 160];
    snprintf(why, sizeof why,
             "The server plays the mission \"%s\", which is not a plain file name. This machine does not use "
             "such a name, so the game was not joined.",
             shown);
    DoMessageBox(text(134), why, MBOX_OK);
    return 0;
  }
  if (exists_or_denied(mission) || exists_or_denied(missions_folder() / mission)) return 1;
  const MissionUrlRecord* record = msn_GetMissionURLs(server);
  if (!record) {
    DoMessageBox(text(134), text(423), MBOX_OK);
    return 0;
  }
  const int chosen = MissionURLDialog(record);
  if (chosen < 0) return 0;
  // Nothing is fetched here: the player is told where the mission is and the join stops.
  LOG_DEBUG("Downloading missions file from %s", record->urls[chosen]);
  return 0;
}

// ---- Game modules ----

void msn_ModuleURL(char* out, size_t size, const char* module_name) {
  if (!out || size == 0) return;
  const int arg = FindArg("-ksmbaseurl");
  std::string url = arg ? GetArgValue(arg) : KSM_DEFAULT_BASE_URL;
  // Only the name's blanks become underscores. The base is joined as given, with no slash added,
  // so a "-ksmbaseurl" value has to end in one.
  for (const char* p = module_name ? module_name : ""; *p; p++) url += *p == ' ' ? '_' : *p;
  // Lowers the base address along with the name: "Team Game" ends up as "team_game". The cast is
  // needed because tolower is undefined for negative values.
  for (char& c : url) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  snprintf(out, size, "%s", url.c_str());
}

int CheckGetKSM(const char* module_name) {
  if (!module_name || !module_name[0]) return 0;
  if (exists_or_denied(module_name) || exists_or_denied(fs::path(Base_directory) / "Netgames" / module_name)) return 1;
  char url[KSM_URL_SIZE];
  msn_ModuleURL(url, sizeof url, module_name);
  LOG_DEBUG("Downloading mod file from %s", url);
  return 0;
}

// ---- Mission packages ----

bool msn_ExtractZipFile(const char* zip_path, const char* mission_file) {
  if (!zip_path) return false;
  LOG_DEBUG("Extracting ZIP File (%s) to missions directory", zip_path);
  std::error_code ec;
  // The form with an error code does not throw; a missing file and a folder both give false.
  if (!fs::is_regular_file(zip_path, ec)) {
    LOG_WARNING("Zip file doesn't exist");
    return false;
  }
  ZipArchive zip;
  if (!zip.Open(zip_path)) {
    LOG_WARNING("Unable to open zip file");
    return false;
  }
  // Opened only once the archive is readable, so the failures above show no window. It closes when
  // the unpacking returns.
  extract_window ui;
  return msn_UnpackZip(zip, zip_path, mission_file, ui);
}

bool msn_UnpackZip(ZipArchive& zip, const char* zip_path, const char* mission_file, msn_unpack_view& ui) {
  const fs::path folder = missions_folder();
  std::error_code ec;
  // A failure is not reported here; it shows at each entry, whose temporary file then cannot be
  // created.
  fs::create_directories(folder, ec);
  bool found = false;
  while (const zip_entry* listed = zip.ReadNextEntry()) {
    // The CRC-32 of no data is 0, so folder entries and empty files are passed over without a line
    // in the console.
    if (listed->crc32 == 0) continue;
    // A copy, so the entry's values hold whatever the archive does with its own record during
    // extraction.
    const zip_entry entry = *listed;
    if (App) App->defer();
    ddio_PumpEvents();
    LOG_DEBUG("Processesing: %s", entry.name.c_str());
    // The extraction has to stand first: with the name test in front, only the mission file itself
    // would be unpacked.
    if (extract_entry(zip, entry, folder, ui) && mission_file && ZipNameMatches(entry.name.c_str(), mission_file))
      found = true;
    ui.put("\n");
    ui.frame();
  }
  // Closed before the question, so the archive is no longer open when its file is deleted.
  zip.Close();
  if (ui.ask("Do you want to delete the zip file? It is no longer needed.")) {
    LOG_DEBUG("Deleting %s", zip_path);
    unlink(zip_path);
  }
  return found;
}

// ---- Shared with the game information window ----

void MultiDialogWaitStep() {
  // The pause keeps a waiting loop from taking the whole processor, at the price of up to about 10
  // ms before a new packet is seen.
  timer_SleepMs(10);
  if (App) App->defer();
  ddio_PumpEvents();
  if (ks_StopRequested()) ks_Quit();
}

// The port counts too, so another program on the server's machine does not pass for the server.
bool MultiSameHost(const network_address& a, const network_address& b) {
  return a.address == b.address && a.port == b.port;
}
