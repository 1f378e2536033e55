// The settings database: the game's persistent small settings (texts and 32-bit values under
// named keys), kept in a registry that is read from ".Kestrun3Registry" in the user's preference
// directory when the database is built and written back when it is destroyed.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/registry.h"

// The settings file's name inside the preference directory.
constexpr const char* REGISTRY_FILE_NAME = ".Kestrun3Registry";
// Organisation and application names of the preference directory.
constexpr const char* PREF_ORGANISATION = "Brimlok Entertainment";
constexpr const char* PREF_APPLICATION = "Kestrun 3";
// Exit status when there is no preference directory.
constexpr int EXIT_NO_PREF_DIR = 43;

class vkAppDatabase {
 public:
  virtual ~vkAppDatabase() = default;
  // Makes the key current, creating it when missing; true.
  virtual bool create_record(const char* pathname) = 0;
  // Makes the key current when it exists; false otherwise.
  virtual bool lookup_record(const char* pathname) = 0;
  // Reads one byte of a value as a bool; false (entry unchanged) when missing.
  virtual bool read(const char* label, bool* entry) = 0;
  // Reads the low 1, 2 or 4 bytes of a value; any other size, or a missing value, gives false.
  virtual bool read(const char* label, void* entry, int wordsize) = 0;
  // Reads a value as text into a buffer of *entrylen bytes (cut to fit, NUL-terminated); *entrylen
  // receives the stored length (3 for a dword). False (nothing changed) when missing.
  virtual bool read(const char* label, char* entry, int* entrylen) = 0;
  // Stores a 32-bit value.
  virtual bool write(const char* label, int entry) = 0;
  // Stores a text (entrylen is not used: the text runs to its NUL).
  virtual bool write(const char* label, const char* entry, int entrylen) = 0;
  // The login name of the user running the program, cut to *size bytes with its NUL; *size
  // receives the name's full length.
  virtual void get_user_name(char* buffer, size_t* size) = 0;
};

class vkLnxAppDatabase : public vkAppDatabase {
 public:
  // The primary database: reads the settings file in the preference directory and makes the key
  // "Version". Without a preference directory it prints the reason and ends the program with
  // status 43.
  vkLnxAppDatabase();
  // A short-lived second view of the primary's file: writes the primary's settings first, then
  // reads the file. When it is destroyed it writes the file and the primary reads it back, so
  // values written through it survive. The primary must outlive it; null gives a database
  // without a registry, whose operations log and fail.
  explicit vkLnxAppDatabase(vkLnxAppDatabase* primary);
  // Writes the settings file.
  ~vkLnxAppDatabase() override;
  vkLnxAppDatabase(const vkLnxAppDatabase&) = delete;
  vkLnxAppDatabase& operator=(const vkLnxAppDatabase&) = delete;

  bool create_record(const char* pathname) override;
  bool lookup_record(const char* pathname) override;
  bool read(const char* label, bool* entry) override;
  bool read(const char* label, void* entry, int wordsize) override;
  bool read(const char* label, char* entry, int* entrylen) override;
  bool write(const char* label, int entry) override;
  bool write(const char* label, const char* entry, int entrylen) override;
  void get_user_name(char* buffer, size_t* size) override;

  // The registry behind the database, or null.
  CRegistry* get_registry() { return reg_.get(); }

 private:
  std::unique_ptr<CRegistry> reg_;
  vkLnxAppDatabase* primary_ = nullptr;
};

// The game's database: the primary steps, then the key "Kestrun3" (which stays current) with
// "local directory" (KS_LOCAL, else the base directory) and "net directory" (KS_DIR, else empty).
// Sets Database; its destruction clears it.
class vkKSLnxDatabase : public vkLnxAppDatabase {
 public:
  vkKSLnxDatabase();
  ~vkKSLnxDatabase() override;
};

// The program-wide settings database; null before WinMain builds it and after it is destroyed.
extern vkLnxAppDatabase* Database;

// Writes the program-wide database's settings file now (when the process is about to end without
// destroying it); nothing when there is no database.
void WriteSettingsFile();
