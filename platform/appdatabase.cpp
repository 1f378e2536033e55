// The settings database over a registry and its file in the preference directory.
#include "platform/appdatabase.h"

#include <SDL.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/game_globals.h"
#include "platform/log.h"

// Settings pass through a registry object: a constructor imports the file, the record calls work
// on the key made current by create_record or lookup_record, and the destructor exports. A second
// view shares no memory with its primary; the two exchange values through the file, by an export
// on one side and an import on the other at each end of the view's life. The game's database adds
// its start-up records and then publishes itself in this pointer.
vkLnxAppDatabase* Database = nullptr;

namespace {

// Longest text stored for "local directory" and "net directory".
constexpr size_t DIRECTORY_TEXT_MAX = 271;

}  // namespace

vkLnxAppDatabase::vkLnxAppDatabase() {
  char* pref = SDL_GetPrefPath(PREF_ORGANISATION, PREF_APPLICATION);
  if (!pref) {
    fprintf(stderr, "ERROR: Couldn't find preference directory!\n");
    exit(EXIT_NO_PREF_DIR);
  }
  std::string dir = pref;
  // The path was copied into dir first, because SDL's buffer is gone after this call.
  SDL_free(pref);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // Trailing slashes are gone by now, so "/home/u/game/" gives one separator before the file name.
  // A lone "/" is kept by the size test and gives "//" in front, which still names the root
  // directory.
  std::string file = dir + "/" + REGISTRY_FILE_NAME;
  reg_ = std::make_unique<CRegistry>(file.c_str());
  reg_->Import();
  create_record("Version");
}

vkLnxAppDatabase::vkLnxAppDatabase(vkLnxAppDatabase* primary) : primary_(primary) {
  CRegistry* reg = primary ? primary->get_registry() : nullptr;
  if (!reg) return;
  // Without this export the view would import an older file and lack whatever the primary has
  // changed since its last write.
  reg->Export();
  reg_ = std::make_unique<CRegistry>(reg->GetFileName().c_str());
  reg_->Import();
}

vkLnxAppDatabase::~vkLnxAppDatabase() {
  if (!reg_) {
    LOG_ERROR("Can't Export Database Since It's Not There!");
    return;
  }
  reg_->Export();
  reg_->Destroy();
  // The primary takes back what was written through this view; otherwise its own later write
  // would drop those values. Its current key stays current.
  CRegistry* reg = primary_ ? primary_->get_registry() : nullptr;
  if (reg) {
    // Copied into a string so that the name does not depend on the registry's own storage while
    // Import runs.
    std::string current = reg->GetCurrentKeyName() ? reg->GetCurrentKeyName() : "";
    if (reg->Import() && !current.empty()) reg->LookupKey(current.c_str());
  }
}

bool vkLnxAppDatabase::create_record(const char* pathname) {
  if (!reg_) {
    LOG_ERROR("Can't CreateKey because database NULL");
    return false;
  }
  reg_->CreateKey(pathname);
  return true;
}

bool vkLnxAppDatabase::lookup_record(const char* pathname) {
  if (!reg_) {
    LOG_ERROR("Can't lookup key because database NULL");
    return false;
  }
  return reg_->LookupKey(pathname);
}

bool vkLnxAppDatabase::read(const char* label, bool* entry) {
  uint8_t byte = 0;
  // Only the low byte decides, so a stored 256 reads as false and 257 as true. A null entry still
  // returns true when the value exists.
  if (!read(label, &byte, 1)) return false;
  if (entry) *entry = byte != 0;
  return true;
}

bool vkLnxAppDatabase::read(const char* label, void* entry, int wordsize) {
  if (!reg_) {
    LOG_ERROR("Can't read record because Database NULL");
    return false;
  }
  if (wordsize != 1 && wordsize != 2 && wordsize != 4) {
    LOG_ERROR("Unable to read key %s, unsupported size", label ? label : "");
    return false;
  }
  const tRegValue* v = reg_->LookupRecord(label, nullptr);
  if (!v || !entry) return false;
  // The low bytes of the stored value; a text gives its first bytes.
  uint8_t scratch[4] = {0, 0, 0, 0};
  // Texts are copied as raw bytes, not parsed: "12" becomes 0x31, 0x32, 0 and reads as 12849 with
  // wordsize 4. The zeroed scratch fills whatever a short text leaves. A dword 0x12345678 read
  // with wordsize 2 gives 0x5678.
  if (v->type == REGT_DWORD)
    memcpy(scratch, &v->dword, 4);
  else
    memcpy(scratch, v->text.c_str(), std::min<size_t>(v->text.size() + 1, 4));
  memcpy(entry, scratch, static_cast<size_t>(wordsize));
  return true;
}

bool vkLnxAppDatabase::read(const char* label, char* entry, int* entrylen) {
  if (!reg_) {
    LOG_ERROR("Can't read record because database NULL");
    return false;
  }
  const tRegValue* v = reg_->LookupRecord(label, nullptr);
  if (!v || !entrylen) return false;
  std::string stored;
  // A dword has no terminator, so strnlen stops at its first zero byte or after four; 0x4241
  // becomes "AB".
  if (v->type == REGT_DWORD)
    stored.assign(reinterpret_cast<const char*>(&v->dword), strnlen(reinterpret_cast<const char*>(&v->dword), 4));
  else
    stored = v->text;
  // A null entry or a capacity of 0 skips the copy but still reports the length. With a capacity
  // of 4, "Hello" arrives as "Hel" and its NUL.
  if (entry && *entrylen > 0) {
    size_t n = std::min(stored.size(), static_cast<size_t>(*entrylen - 1));
    memcpy(entry, stored.data(), n);
    entry[n] = '\0';
  }
  *entrylen = reg_->GetDataSize(label) - 1;
  return true;
}

bool vkLnxAppDatabase::write(const char* label, int entry) {
  if (!reg_) {
    LOG_ERROR("Can't write record because database NULL");
    return false;
  }
  // The bits are kept, so -1 is stored as 0xFFFFFFFF and comes back as -1 through a four-byte read
  // into an int.
  uint32_t value = static_cast<uint32_t>(entry);
  return reg_->CreateRecord(label, REGT_DWORD, &value);
}

bool vkLnxAppDatabase::write(const char* label, const char* entry, int) {
  if (!reg_) {
    LOG_ERROR("Can't write record because database NULL");
    return false;
  }
  return reg_->CreateRecord(label, REGT_STRING, entry);
}

void vkLnxAppDatabase::get_user_name(char* buffer, size_t* size) {
  if (!size) return;
  std::string name;
  struct passwd pw;
  struct passwd* found = nullptr;
  char buf[4096];
  // getpwuid_r also returns 0 when the user has no entry, and then found is null, so both are
  // tested. With USER unset as well, the name stays empty.
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name)
    name = found->pw_name;
  else if (const char* env = getenv("USER"))
    name = env;
  if (buffer && *size > 0) {
    size_t n = std::min(name.size(), *size - 1);
    memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
  }
  *size = name.size();
}

vkKSLnxDatabase::vkKSLnxDatabase() {
  // Must precede the writes below, since the base constructor left "Version" as the current key.
  create_record("Kestrun3");
  const char* local = getenv("KS_LOCAL");
  // A KS_LOCAL that is set but empty still wins over Base_directory, which must already be filled
  // in when the variable is absent.
  std::string text = local ? local : Base_directory;
  if (text.size() > DIRECTORY_TEXT_MAX) text.resize(DIRECTORY_TEXT_MAX);
  write("local directory", text.c_str(), static_cast<int>(text.size()) + 1);
  const char* net = getenv("KS_DIR");
  text = net ? net : "";
  if (text.size() > DIRECTORY_TEXT_MAX) text.resize(DIRECTORY_TEXT_MAX);
  write("net directory", text.c_str(), static_cast<int>(text.size()) + 1);
  // Set last, so code going through the pointer finds both directory records written.
  Database = this;
}

vkKSLnxDatabase::~vkKSLnxDatabase() {
  // This runs before the base destructor, so Database is already null while the file is exported.
  if (Database == this) Database = nullptr;
}

void WriteSettingsFile() {
  if (Database && Database->get_registry()) Database->get_registry()->Export();
}
