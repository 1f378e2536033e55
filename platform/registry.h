// The registry: the in-memory tree of keys and values behind the settings database, and its
// text file in the style of a registry export ("[key]", "\"name\"=\"text\"",
// "\"name\"=dword:HEX"). Names compare without regard to case and keep the case they were made with.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// Longest key or value name, without its NUL.
constexpr int REGISTRY_NAME_MAX = 255;
// Value types.
constexpr char REGT_STRING = 0;
constexpr char REGT_DWORD = 1;

// One value of a key: a text or a 32-bit unsigned integer.
struct tRegValue {
  std::string name;
  char type = REGT_STRING;
  std::string text;    // when type is REGT_STRING
  uint32_t dword = 0;  // when type is REGT_DWORD
};

// A key and its values, in creation order.
struct tRegKey {
  std::string name;
  std::vector<tRegValue> values;
};

class CRegistry {
 public:
  // A registry bound to a file; nothing is read until Import.
  explicit CRegistry(const char* file_name);

  // Replaces the whole registry with the file's content; the last key read becomes current.
  // False (and the registry unchanged) when the file cannot be opened.
  bool Import();
  // Writes the whole registry to the file, replacing it; nothing happens when it cannot be opened.
  void Export() const;
  // Makes the named key current, appending an empty key when there is none; true when it existed.
  bool CreateKey(const char* name);
  // Makes the named key current when it exists (true); otherwise false and the current key stays.
  bool LookupKey(const char* name);
  // Size of a value of the current key: text length + 1, 4 for a dword, 0 when missing.
  int GetDataSize(const char* name) const;
  // Copies a value of the current key into dest (text with its NUL, or the 4 bytes of a dword;
  // dest must hold GetDataSize bytes; null dest copies nothing). Null when missing.
  const tRegValue* LookupRecord(const char* name, void* dest) const;
  // Sets a value of the current key (data: a NUL-terminated text, or 4 bytes for a dword),
  // replacing one of that name. False without a current key or with null arguments.
  bool CreateRecord(const char* name, char type, const void* data);
  // Frees every key and value; afterwards there is no current key.
  void Destroy();

  const std::string& GetFileName() const { return file_; }
  // The current key's name, or null when there is none.
  const char* GetCurrentKeyName() const;
  const std::vector<tRegKey>& keys() const { return keys_; }

 private:
  // Index of a key in keys_, -1 when missing (name already cleaned).
  int find_key(const std::string& name) const;
  tRegValue* find_value(const char* name) const;

  std::string file_;
  std::vector<tRegKey> keys_;  // in file (creation) order, as written back
  // Lower-cased key name to its index in keys_, and for each key its lower-cased value names to
  // their index in the key's values: a settings file of any size is read in linear time.
  std::unordered_map<std::string, int> key_index_;
  std::vector<std::unordered_map<std::string, int>> value_index_;
  int current_ = -1;
};
