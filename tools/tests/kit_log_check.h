// The check every run of the game on the kit ends with: its log holds no error or warning that
// names a kit file (one the kit carries, or a data file the game asked of it), no string-table
// stand-in ("String <n>", which the table's lookup logs the first time a number without a text is
// read), and no record the game writes over and over (a complaint made every frame floods the log
// and hides the rest). Free of the test framework: the caller expects the answer to be empty.
#pragma once

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace ks_kit_log {

// Extensions of the data files a game asks of a kit (those the kit's manifest lists join them).
inline std::set<std::string> DataExtensions() {
  std::set<std::string> ext{"bgf", "tga", "pcx", "png", "ogf", "oaf", "mve", "mv8", "hog", "hsm", "str", "wav",
                            "osf", "ksl", "mnk", "msn", "brf", "fnt", "gam", "plt", "dem", "so",  "inf"};
#ifdef KS_BINARY_DIR
  std::ifstream manifest(std::filesystem::path(KS_BINARY_DIR) / "kit" / "manifest.txt");
  for (std::string line; std::getline(manifest, line);) {
    const std::string path = line.substr(0, line.find(' '));
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) continue;
    std::string e = path.substr(dot + 1);
    for (char& c : e) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    ext.insert(e);
  }
#endif
  return ext;
}

// True when text holds a file name with one of the extensions ("name.ext", any case).
inline bool NamesDataFile(const std::string& text, const std::set<std::string>& extensions) {
  for (size_t dot = text.find('.'); dot != std::string::npos; dot = text.find('.', dot + 1)) {
    if (dot == 0 || !(isalnum(static_cast<unsigned char>(text[dot - 1])) || text[dot - 1] == '_')) continue;
    size_t end = dot + 1;
    while (end < text.size() && isalnum(static_cast<unsigned char>(text[end]))) end++;
    std::string e = text.substr(dot + 1, end - dot - 1);
    for (char& c : e) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (extensions.count(e)) return true;
  }
  return false;
}

// True when text shows a string-table stand-in: "String " and a number.
inline bool ShowsStandIn(const std::string& text) {
  for (size_t at = text.find("String "); at != std::string::npos; at = text.find("String ", at + 1))
    if (at + 7 < text.size() && isdigit(static_cast<unsigned char>(text[at + 7]))) return true;
  return false;
}

// More records of one text than this in one run are a complaint repeated every frame (a run's
// events, levels and files each log a few at most).
constexpr int kRepeatLimit = 40;

// The lines of a run's output (log records "<date> <time> <SEVERITY> ...") that fail the check,
// one per line; "" for a clean run. kit_dir, when given, counts as a kit file name too. A record
// repeated past the limit is reported once, with its count.
inline std::string Faults(const std::string& output, const std::string& kit_dir = "") {
  const std::set<std::string> extensions = DataExtensions();
  std::string faults;
  std::map<std::string, int> repeats;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string date, time, severity;
    words >> date >> time >> severity;
    const bool serious = severity == "ERROR" || severity == "WARN" || severity == "FATAL";
    const bool names_kit_file =
        NamesDataFile(line, extensions) || (!kit_dir.empty() && line.find(kit_dir) != std::string::npos);
    if ((serious && names_kit_file) || ShowsStandIn(line)) faults += line + "\n";
    const bool record = serious || severity == "INFO" || severity == "DEBUG";
    if (record) {
      std::string text;
      std::getline(words, text);
      if (++repeats[severity + text] == kRepeatLimit + 1)
        faults += severity + text + " (logged more than " + std::to_string(kRepeatLimit) + " times)\n";
    }
  }
  return faults;
}

// The information records of a run's output that name text: what a run tells of optional data it
// goes without (a missing movie or picture), which Faults requires to stay off the serious lines.
inline int InfoLinesNaming(const std::string& output, const std::string& text) {
  int count = 0;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string date, time, severity;
    words >> date >> time >> severity;
    if (severity == "INFO" && line.find(text) != std::string::npos) count++;
  }
  return count;
}

}  // namespace ks_kit_log
