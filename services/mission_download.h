// The join check of a server's mission and game module: whether this machine has them, the
// mission's download addresses asked of the server (packets 96 and 97) and the player's choice
// among them, a game module's download address, and the unpacking of a mission package (a ZIP
// archive the user downloaded) into the missions folder. Nothing is fetched: a chosen address is
// logged and the file reported unavailable. Main thread only.
#pragma once

#include <cstddef>

#include "common/network_address.h"
#include "multiplayer/multi_join.h"

class ZipArchive;

// The answer record of a download-address request: the mission's file name and five addresses.
using MissionUrlRecord = multi_mission_download;

// The longest a game module's download address may grow.
constexpr int KSM_URL_SIZE = 512;
// Where game modules are offered when the command line names no "-ksmbaseurl".
constexpr const char* KSM_DEFAULT_BASE_URL = "https://downloads.kestrun.example/mods/";
// A ZIP entry larger than this is never unpacked.
constexpr unsigned long long MSN_ZIP_ENTRY_MAX = 256ull << 20;

// 1 when the mission can be opened through the file layer or from the missions folder (or exists
// there without access). Otherwise the server is asked for its download addresses and the player
// chooses one (logged), or is told none came; the result is then 0. A name that is not bare
// (msn_IsBareFileName) is never looked up: a box names it and says why, and the result is 0.
int msn_CheckGetMission(const network_address* server, const char* mission);

// Asks the server for the mission's download addresses: at most five requests, each followed by up
// to 2 s of reading the network. The answer record, or null when none came. Only an answer from
// that server's address counts.
const MissionUrlRecord* msn_GetMissionURLs(const network_address* server);
// The window listing the record's non-empty addresses; the record slot of the chosen one, or -1
// (Cancel, close, nothing selected, or no address at all, which is said in a box).
int MissionURLDialog(const MissionUrlRecord* record);
// 1 when the game module can be opened through the file layer or from "Netgames" below the base
// directory. Otherwise its download address is formed and logged, and the result is 0.
int CheckGetKSM(const char* module_name);
// The download address of a game module: the "-ksmbaseurl" value or KSM_DEFAULT_BASE_URL, the
// name with blanks as underscores appended, all in lower case; cut to fit out.
void msn_ModuleURL(char* out, size_t size, const char* module_name);
// Unpacks the archive into the missions folder below the base directory, entry by entry, under
// the entries' bare file names, each written to a fresh temporary file, checked against its CRC-32
// and only then put in place (after asking when the name exists). Entries whose name is not bare,
// which are too large or whose data do not check out are refused and reported in the window's
// console. True when the entry named mission_file came through intact.
bool msn_ExtractZipFile(const char* zip_path, const char* mission_file);
// What the unpacking shows and asks: console lines, a frame drawn, yes/no questions.
class msn_unpack_view {
 public:
  virtual ~msn_unpack_view() = default;
  virtual void put(const char* text) = 0;
  virtual void frame() = 0;
  virtual bool ask(const char* question) = 0;
};
// The unpacking of msn_ExtractZipFile on an archive already open, reporting through view; the
// archive is closed afterwards and zip_path deleted when the view agrees.
bool msn_UnpackZip(ZipArchive& zip, const char* zip_path, const char* mission_file, msn_unpack_view& view);
// A text from the network as it may be shown and logged: bytes outside printable ASCII become '?'
// (a line feed cannot break a line, a control byte draws no box glyph), cut to fit out's size
// bytes. A null text gives "".
void msn_PrintableText(char* out, size_t size, const char* text);
// Cuts text in place to the longest prefix narrower than width pixels in the current font.
void msn_ClipTextToWidth(int width, char* text);
// " <h> hours <m> minutes <s> seconds" from the string table, leaving out zero parts; "" for 0. The
// text lives in a static buffer until the next call.
const char* msn_SecondsToText(int seconds);
// out (size bytes) becomes directory joined with the part of the URL after its last '/'; empty
// when that part is not a bare file name.
void msn_URLToLocalPath(char* out, size_t size, const char* directory, const char* url);
// A file name taken from outside that may be used inside the missions folder: not empty, at most
// 259 bytes, no '/', '\\', ':' or "..", no leading '.', no control byte.
bool msn_IsBareFileName(const char* name);
