// InfFile: the reader of line-oriented keyword files (controller settings, the server
// configuration, music themes). It tokenises lines into keyword and value pairs, keeps '#'
// definitions, and turns keywords into the caller's numbers through a lookup function.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

struct CFILE;

// Turns a keyword into the caller's number; negative for a keyword it does not know.
using InfKeywordLookup = int (*)(const char* keyword);

// Codes of InfFile::ParseKeyword besides the lookup's own numbers.
constexpr int INFFILE_ERROR = -1;     // the value named an undefined '#' definition
constexpr int INFFILE_COMMAND = -2;   // the keyword begins with '@'
constexpr int INFFILE_EMPTY = -3;     // nothing (more) to parse on this line
constexpr int INFFILE_SYMBOL = 1024;  // a definition was made
constexpr int INFFILE_NO_LOOKUP = -1024;

constexpr int INFFILE_LINELEN = 256;    // line buffer: 255 characters and a NUL
constexpr int INFFILE_KEYWORDLEN = 32;  // keyword buffer: 31 characters and a NUL
constexpr int INFFILE_VALUELEN = 256;   // the caller's value buffer: 255 characters and a NUL
constexpr int INFFILE_DEFINELEN = 30;   // characters kept of a definition's name

class InfFile {
 public:
  InfFile();
  virtual ~InfFile();
  InfFile(const InfFile&) = delete;
  InfFile& operator=(const InfFile&) = delete;

  // Opens path (cf_Open, text mode). With a header, the first line must equal it exactly, else the
  // file is closed again. False when already open, missing, or the header differs.
  bool Open(const char* path, const char* header, InfKeywordLookup lookup);
  // Reads the next line (at most 255 characters kept, the rest of the line dropped). False at the
  // end of the file; a failing stream raises cfile_error.
  bool GetLine();
  // Takes the next keyword and value of the current line; value must hold INFFILE_VALUELEN
  // characters. Returns the lookup's number, or one of the INFFILE_ codes.
  int ParseKeyword(char* value);
  // Frees the definitions and closes the file; nothing when closed.
  void CloseFile();

  // Appends a definition (name cut to INFFILE_DEFINELEN characters). The first one of a name wins.
  void AddDefine(const char* name, const char* value);
  // The value of the first definition named exactly name, or null.
  const char* FindDefine(const char* name) const;
  // Frees every definition.
  void FreeDefines();

  CFILE* file = nullptr;              // the open file, null when closed
  InfKeywordLookup lookup = nullptr;  // may be null
  char line[INFFILE_LINELEN] = {};    // the current line, NUL-terminated
  char* cursor = nullptr;             // where the next ParseKeyword starts; null when used up
  char* line_end = nullptr;           // one past the NUL that ends the line as read
  int line_count = 0;                 // lines read since the open (after the header)

 private:
  // Name to value; a name already present keeps its first value.
  std::unordered_map<std::string, std::string> defines_;
};
