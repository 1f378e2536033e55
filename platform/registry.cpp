// The registry and its file. The writer keeps every line parseable: names and texts never carry
// a double quote or a line break (nor a key name a "]"), so no outside text can add keys or values
// of its own; over-long value lines are cut inside the text, keeping the closing quote.
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/log.h"
#include "platform/user_file.h"

namespace {

// Lines longer than this are cut when read (the rest of the line is skipped).
constexpr size_t READ_LINE_MAX = 499;
// Longest text or dword digits taken from one value line.
constexpr size_t READ_VALUE_MAX = 299;
// Longest value line written, with its line end.
constexpr size_t WRITE_VALUE_LINE_MAX = 511;

// The name or text with the characters that would break a line of the file removed; names are
// also cut to REGISTRY_NAME_MAX.
std::string clean(const char* s, bool is_name, bool is_key) {
  std::string out;
  for (; *s; s++) {
    char c = *s;
    if (c == '"' || c == '\r' || c == '\n' || (is_key && c == ']')) continue;
    out += c;
  }
  if (is_name && out.size() > static_cast<size_t>(REGISTRY_NAME_MAX)) out.resize(REGISTRY_NAME_MAX);
  return out;
}

// Names compare without regard to (ASCII) case: the index keys are the lower-cased names.
std::string fold(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A whole text of hexadecimal digits that fits 32 bits; anything else is 0.
uint32_t parse_hex(const std::string& digits) {
  uint64_t v = 0;
  if (digits.empty()) return 0;
  for (char c : digits) {
    int d = hex_digit(c);
    if (d < 0) return 0;
    v = v * 16 + static_cast<uint64_t>(d);
    if (v > 0xFFFFFFFFull) return 0;
  }
  return static_cast<uint32_t>(v);
}

// Reads one physical line, keeping at most READ_LINE_MAX characters of it (without the line
// end). False at the end of the file when nothing was read; a last line without a line end counts.
bool read_line(FILE* f, std::string& line) {
  line.clear();
  int c;
  bool any = false;
  while ((c = getc(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (line.size() < READ_LINE_MAX) line += static_cast<char>(c);
  }
  while (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}

}  // namespace

CRegistry::CRegistry(const char* file_name) : file_(file_name ? file_name : "") {}

int CRegistry::find_key(const std::string& name) const {
  auto it = key_index_.find(fold(name));
  return it == key_index_.end() ? -1 : it->second;
}

tRegValue* CRegistry::find_value(const char* name) const {
  if (current_ < 0 || !name) return nullptr;
  const auto& index = value_index_[static_cast<size_t>(current_)];
  auto it = index.find(fold(clean(name, true, false)));
  if (it == index.end()) return nullptr;
  auto& values = const_cast<tRegKey&>(keys_[static_cast<size_t>(current_)]).values;
  return &values[static_cast<size_t>(it->second)];
}

bool CRegistry::CreateKey(const char* name) {
  if (!name) return false;
  std::string n = clean(name, true, true);
  int k = find_key(n);
  if (k >= 0) {
    current_ = k;
    return true;
  }
  keys_.push_back(tRegKey{n, {}});
  value_index_.emplace_back();
  current_ = static_cast<int>(keys_.size()) - 1;
  key_index_.emplace(fold(n), current_);
  return false;
}

bool CRegistry::LookupKey(const char* name) {
  if (!name) return false;
  int k = find_key(clean(name, true, true));
  if (k < 0) return false;
  current_ = k;
  return true;
}

int CRegistry::GetDataSize(const char* name) const {
  const tRegValue* v = find_value(name);
  if (!v) return 0;
  return v->type == REGT_DWORD ? 4 : static_cast<int>(v->text.size()) + 1;
}

const tRegValue* CRegistry::LookupRecord(const char* name, void* dest) const {
  const tRegValue* v = find_value(name);
  if (!v || !dest) return v;
  if (v->type == REGT_DWORD)
    memcpy(dest, &v->dword, 4);
  else
    memcpy(dest, v->text.c_str(), v->text.size() + 1);
  return v;
}

bool CRegistry::CreateRecord(const char* name, char type, const void* data) {
  if (current_ < 0 || !name || !data) return false;
  tRegValue* v = find_value(name);
  if (!v) {
    auto& values = keys_[static_cast<size_t>(current_)].values;
    values.push_back(tRegValue{clean(name, true, false), REGT_STRING, {}, 0});
    v = &values.back();
    value_index_[static_cast<size_t>(current_)].emplace(fold(v->name), static_cast<int>(values.size()) - 1);
  }
  v->type = type == REGT_DWORD ? REGT_DWORD : REGT_STRING;
  if (v->type == REGT_DWORD) {
    memcpy(&v->dword, data, 4);
    v->text.clear();
  } else {
    v->text = clean(static_cast<const char*>(data), false, false);
    v->dword = 0;
  }
  return true;
}

void CRegistry::Destroy() {
  keys_.clear();
  key_index_.clear();
  value_index_.clear();
  current_ = -1;
}

const char* CRegistry::GetCurrentKeyName() const {
  return current_ < 0 ? nullptr : keys_[static_cast<size_t>(current_)].name.c_str();
}

bool CRegistry::Import() {
  FILE* f = fopen(file_.c_str(), "r");
  if (!f) {
    // On a first start there is no settings file yet: the defaults hold until it is written.
    if (errno == ENOENT)
      LOG_INFO("REGISTRY: %s does not exist yet; the default settings hold.", file_.c_str());
    else
      LOG_ERROR("REGISTRY: Unable to import %s: %s", file_.c_str(), strerror(errno));
    return false;
  }
  LOG_INFO("REGISTRY: Importing %s", file_.c_str());
  Destroy();

  std::string line;
  while (read_line(f, line)) {
    if (line.empty()) continue;
    if (line[0] == '[') {
      // A key line without its "]" takes the rest of the line as the name, so the values after
      // it never land in the key before.
      size_t end = line.find(']', 1);
      CreateKey(line.substr(1, end == std::string::npos ? std::string::npos : end - 1).c_str());
      continue;
    }
    if (line[0] != '"' || current_ < 0) continue;

    size_t close = line.find('"', 1);
    if (close == std::string::npos) continue;
    std::string name = line.substr(1, close - 1);
    size_t after = close + 1;
    // The kind is decided by the "=" that follows the name, so a name holding "=d" stays a text.
    size_t eq = line.find('=', after);
    bool is_dword = eq != std::string::npos && eq + 1 < line.size() && line[eq + 1] == 'd';

    if (is_dword) {
      size_t p = std::min(after + 7, line.size());  // the "=dword:" part, not looked at
      while (p < line.size() && is_space(line[p])) p++;
      std::string digits;
      while (p < line.size() && !is_space(line[p]) && line[p] != ',' && digits.size() < READ_VALUE_MAX)
        digits += line[p++];
      uint32_t value = parse_hex(digits);
      CreateRecord(name.c_str(), REGT_DWORD, &value);
    } else {
      size_t p = std::min(after + 1, line.size());  // the "=" after the name
      while (p < line.size() && is_space(line[p])) p++;
      if (p >= line.size() || line[p] != '"') continue;
      p++;
      // A text without its closing quote (a line cut on reading) runs to the end of the line.
      size_t end = line.find('"', p);
      if (end == std::string::npos) end = line.size();
      std::string text = line.substr(p, std::min(end - p, READ_VALUE_MAX));
      CreateRecord(name.c_str(), REGT_STRING, text.c_str());
    }
  }
  fclose(f);
  return true;
}

void CRegistry::Export() const {
  std::string out;
  char line[WRITE_VALUE_LINE_MAX + 64];
  for (const auto& k : keys_) {
    out += "[" + k.name + "]\n";
    for (const auto& v : k.values) {
      if (v.type == REGT_DWORD) {
        snprintf(line, sizeof line, "\"%s\"=dword:%X\n", v.name.c_str(), static_cast<unsigned>(v.dword));
        out += line;
      } else {
        // Quotes, "=", quotes and the line end take 6 characters besides the name and the text.
        size_t room = WRITE_VALUE_LINE_MAX - 6 - v.name.size();
        size_t len = std::min(v.text.size(), room);
        out += "\"" + v.name + "\"=\"" + v.text.substr(0, len) + "\"\n";
      }
    }
  }
  // The settings hold the user's logins: the file is the user's alone, whatever the umask. The
  // crash-safe write keeps the bits of the file it replaces, so the file gets them first.
  const int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    fchmod(fd, 0600);
    close(fd);
  }
  if (uf_WriteFile(file_, out.data(), out.size(), false) != UF_OK)
    LOG_ERROR("The settings file %s cannot be written: %s.", file_.c_str(), strerror(errno));
}
