// Game random numbers and string helpers.
#include "platform/gamerand.h"

#include <cctype>
#include <cstring>

// Keeps the one seed that game_rand steps and game_srand replaces, so equal seeds replay equal
// sequences; the string helpers below share no state with it.
int Game_rand_seed = 1;

void game_srand(int seed) { Game_rand_seed = seed; }

namespace {
// isspace is undefined for negative values, which a plain char may hold, hence the cast.
inline bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
}  // namespace

size_t CopyTrimmed(char* dest, const char* src, size_t size) {
  if (!dest || !src || size == 0) return 0;
  while (*src && is_space(*src)) src++;
  if (!*src) {
    dest[0] = 0;
    return 1;
  }
  size_t len = strlen(src);
  while (len > 0 && is_space(src[len - 1])) len--;
  // With size 4, "hello " trims to 5 and is cut to 3, leaving room for the NUL.
  if (len > size - 1) len = size - 1;
  memcpy(dest, src, len);
  dest[len] = 0;
  return len;
}

std::string JoinStrings(const std::vector<std::string>& list, const std::string& sep) {
  std::string out;
  for (size_t i = 0; i < list.size(); i++) {
    if (i) out += sep;
    out += list[i];
  }
  return out;
}

std::vector<std::string> SplitString(const std::string& s, const std::string& sep) {
  std::vector<std::string> parts;
  // find would match an empty sep at start without advancing, and the loop below would not end.
  if (sep.empty()) {
    parts.push_back(s);
    return parts;
  }
  size_t start = 0;
  for (size_t at; (at = s.find(sep, start)) != std::string::npos; start = at + sep.size())
    parts.push_back(s.substr(start, at - start));
  parts.push_back(s.substr(start));
  return parts;
}
