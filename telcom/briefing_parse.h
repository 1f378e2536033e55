// The briefing parser: reads a briefing file line by line, checks its $-keyword grammar and hands
// each complete item (text, image, movie, sound, button, screen start and end, title, static and
// glitch levels) to a table of callbacks. It draws nothing; the briefing builder's callbacks do.
#pragma once

#include <cstdint>
#include <string>

#include "telcom/effect_desc.h"

struct CFILE;

// The callbacks; a slot left null is skipped. Texts, descriptions and names handed to them are valid
// only during the call.
struct BriefParseCallbacks {
  void (*AddTextEffect)(TCTEXTDESC* desc, const char* text, const char* description, int id) = nullptr;
  void (*AddBmpEffect)(TCBMPDESC* desc, const char* description) = nullptr;
  void (*AddMovieEffect)(TCMOVIEDESC* desc, const char* description) = nullptr;
  void (*AddBkgEffect)(const void* desc, const char* description) = nullptr;   // never called by the parser
  void (*AddPolyEffect)(TCPOLYDESC* desc, const char* description) = nullptr;  // description is null
  void (*AddSoundEffect)(TCSNDDESC* desc, const char* description) = nullptr;
  void (*AddButtonEffect)(TCBUTTONDESC* desc, const char* description, int id) = nullptr;
  // layout is null when the screen names none.
  void (*StartScreen)(int screen, const char* description, const char* layout, uint32_t mask_set,
                      uint32_t mask_unset) = nullptr;
  void (*EndScreen)() = nullptr;
  // Called before every line is read; true asks the parse to stop (the line it precedes still runs).
  bool (*LoopCallback)() = nullptr;
  void (*SetTitle)(const char* title) = nullptr;
  void (*SetStatic)(float amount) = nullptr;
  void (*SetGlitch)(float amount) = nullptr;
  void (*AddVoice)(const char* filename) = nullptr;  // never called by the parser
};

// The keywords, in the order a line is matched against them.
enum BriefingKeyword : int {
  K_SCREEN,
  K_BUTTON,
  K_TEXT,
  K_ENDTEXT,
  K_BITMAP,
  K_ENDSCREEN,
  K_MOVIE,
  K_POLY,
  K_TITLE,
  K_SOUND,
  K_STATIC,
  K_GLITCH,
  K_VOICE,
  K_NONE
};

// Limits of a briefing.
inline constexpr int BRIEF_MAX_SCREENS = 20;
inline constexpr int BRIEF_TEXT_LEN = 8192;          // one text block: 8191 characters
inline constexpr int BRIEF_MAX_LINE = 1 << 20;       // longer lines end the parse ("Line too long")
inline constexpr int64_t BRIEF_INT_LIMIT = 1000000;  // ints are clamped to +-this

class CBriefParse {
 public:
  void SetCallbacks(const BriefParseCallbacks& callbacks) { pfn_ = callbacks; }
  // Parses the file (opened "rt" through the file layer's search). -1 when it cannot be opened; 0
  // otherwise, whether it finished, stopped on an error or stopped on request (error() tells).
  int ParseBriefing(const char* filename);
  // The same over an open file (the caller closes it).
  int ParseBriefing(CFILE* file);
  // Logs "ERROR, line N: message" (and the detail) and sets the error flag.
  void ParseError(const char* message, const char* detail = nullptr);
  bool error() const { return parse_error_; }
  int line_number() const { return linenum_; }

  // The tokenizer: each takes the position in the current line and returns the position after what
  // it read, or null on a failure that ends the parse.
  const char* ParseToken(const char* p, char* buffer, int size);
  const char* ParseString(const char* p, char* buffer, int size);
  const char* ParseInt(const char* p, int* value);
  const char* ParseFloat(const char* p, float* value);
  const char* ParseComma(const char* p);

 private:
  struct State;

  // False when the line ended the parse.
  bool ProcessLine(State& s, const std::string& line);
  // Each keyword's grammar on the rest of its line; false when a tokenizer step failed.
  bool ParseScreen(State& s, const char* p);
  bool ParseText(State& s, const char* p);
  bool ParseBitmap(const char* p);
  bool ParseMovie(const char* p);
  bool ParseSound(const char* p);
  bool ParseVoice(State& s, const char* p);
  bool ParseButton(const char* p);
  bool ParsePoly(const char* p);
  // A string that names a file: at most size - 1 characters as read, and a bare name that fits
  // the 31 characters of a name field.
  const char* ParseName(const char* p, char* buffer, int size, char* field);
  // An "isset"/"isnset" value into the masks.
  const char* ParseMask(const char* p, bool set, uint32_t* mask_set, uint32_t* mask_unset);
  // "Unexpected end of line" when a parameter list ran out before its closing word.
  bool EndOfParameters(const char* word);

  BriefParseCallbacks pfn_;
  int linenum_ = 0;
  bool parse_error_ = false;
  std::string line_;  // the line being processed, for the details of messages
};
