// The keyword-file reader. Lines come through the file layer in text mode, so CR LF, CR and LF all
// end a line. The tokenising state lives in the object (its line and cursor), never in a shared
// tokeniser, so readers do not disturb one another.
#include "files/inffile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/cfile.h"
#include "platform/gamerand.h"

namespace {

constexpr const char* KEYWORD_SEPARATORS = " \t=:";
constexpr const char* VALUE_SEPARATORS = ",;";

}  // namespace

InfFile::InfFile() = default;

InfFile::~InfFile() { CloseFile(); }

bool InfFile::Open(const char* path, const char* header, InfKeywordLookup lookup_fn) {
  if (file) return false;
  CFILE* f = cf_Open(path, "rt");
  if (!f) return false;
  if (header) {
    char first[INFFILE_LINELEN];
    try {
      cf_ReadTerminatedString(first, sizeof first, f);
    } catch (cfile_error*) {
      cf_Close(f);
      throw;
    }
    if (strcmp(first, header) != 0) {
      cf_Close(f);
      return false;
    }
  }
  file = f;
  lookup = lookup_fn;
  cursor = nullptr;
  line_end = nullptr;
  line_count = 0;
  return true;
}

bool InfFile::GetLine() {
  if (!file || cf_AtEnd(file)) return false;
  int n = 0;
  for (;;) {
    int c = cf_ReadChar(file);
    if (c == -1) {
      if (!cf_AtEnd(file)) {
        int err = errno;
        line[n] = 0;
        cf_ThrowError(CFE_READING, file, strerror(err));
      }
      break;
    }
    if (c == '\n') break;
    if (n < INFFILE_LINELEN - 1) line[n++] = static_cast<char>(c);
  }
  line[n] = 0;
  cursor = line;
  line_end = line + n + 1;
  line_count++;
  return true;
}

int InfFile::ParseKeyword(char* value) {
  if (!cursor || !*cursor) return INFFILE_EMPTY;

  // The keyword: skip separators, run to the next one, which becomes the keyword's NUL.
  char* p = cursor + strspn(cursor, KEYWORD_SEPARATORS);
  if (!*p) return INFFILE_EMPTY;
  char* keyword_start = p;
  p += strcspn(p, KEYWORD_SEPARATORS);
  char* last_nul = p;  // the NUL that ends the last token taken
  if (*p) *p++ = 0;

  // The value starts right after the keyword's one separator; ',' and ';' end it.
  char* value_start = nullptr;
  if (*p) {
    p += strspn(p, VALUE_SEPARATORS);
    if (*p) {
      value_start = p;
      p += strcspn(p, VALUE_SEPARATORS);
      last_nul = p;
      if (*p) *p = 0;
    }
  }

  char keyword[INFFILE_KEYWORDLEN];
  CopyTrimmed(keyword, keyword_start, sizeof keyword);
  CopyTrimmed(value, value_start ? value_start : "", INFFILE_VALUELEN);
  if (!keyword[0] && !value[0]) return INFFILE_EMPTY;

  int code;
  const char* replacement = value[0] == '#' ? FindDefine(value + 1) : nullptr;
  if (value[0] == '#' && !replacement) {
    code = INFFILE_ERROR;
  } else {
    if (replacement) snprintf(value, INFFILE_VALUELEN, "%s", replacement);
    if (keyword[0] == '@')
      code = INFFILE_COMMAND;
    else if (keyword[0] == '#') {
      AddDefine(keyword + 1, value);
      code = INFFILE_SYMBOL;
    } else
      code = lookup ? lookup(keyword) : INFFILE_NO_LOOKUP;
  }

  cursor = last_nul + 1;
  if (cursor >= line_end) cursor = nullptr;
  return code;
}

void InfFile::CloseFile() {
  if (!file) return;
  FreeDefines();
  cf_Close(file);
  file = nullptr;
  cursor = nullptr;
  line_end = nullptr;
}

void InfFile::AddDefine(const char* name, const char* value) {
  // A later definition of a name already known is dropped: the first one wins.
  defines_.try_emplace(std::string(name, strnlen(name, INFFILE_DEFINELEN)), value ? value : "");
}

const char* InfFile::FindDefine(const char* name) const {
  if (!name) return nullptr;
  auto it = defines_.find(name);
  return it == defines_.end() ? nullptr : it->second.c_str();
}

void InfFile::FreeDefines() { defines_.clear(); }
