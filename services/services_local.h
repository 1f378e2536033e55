// Internals shared by the game-module and connection-module loaders: finding a module file in its
// folder of the base directory, copying the library out of its own archive and loading it.
#pragma once

#include <cstdio>
#include <string>

#include "common/dedicated.h"
#include "files/stringtable.h"
#include "services/game_module.h"

namespace services_local {

// True for a module name that stays inside its folder: not empty, no '/', '\', ':' or "..".
bool ModuleNameIsSafe(const char* name);
// Loads the module NAME (any extension replaced by extension, such as ".ksm") from folder below
// the base directory, found without regard to case. A HOG2 archive is mounted and its "NAME.so"
// copied out of that archive alone into the per-user temporary directory under a name starting
// with temp_prefix. Logs "You are missing the DLL %s!" or "DLL copy failed!" and returns false,
// with the record empty and nothing left mounted or copied, when it cannot.
bool OpenModuleLibrary(const char* name, const char* folder, const char* extension, const char* temp_prefix,
                       game_module_library* out);
// Frees the library, unmounts its archive and deletes its temporary copy; the record is emptied.
void CloseModuleLibrary(game_module_library* lib);
// The test record's InitDedicatedServer stand-in (ServerInstallTestCalls), or null.
bool (*ServerTestInitDedicated())();
// The test record's watcher of the query frame (ServerInstallTestCalls), or null.
void (*ServerTestGspyFrame())();
// A game starts hosting (gspy_StartGame): when the start-up could not bind the query port, tries it
// again; when it still fails on a player's copy, logs it and tells the player on the HUD in the
// first query frame.
void GspyOpenForHosting();
// The mission's display name through game/'s installed calls ("" until they are installed).
const char* GameMissionName(const char* path);
// Control bytes of operator or file text shown as escapes ("\x1b"), never handed to the terminal.
std::string escaped(const char* text);
// Prints a string-table text that takes the given conversions (its built-in fallback when the
// table's text takes others) on the dedicated server's console, with a line end.
template <typename... A>
void print_text(int index, const char* kinds, const char* fallback, A... args) {
  const char* format = TableFormat(index, kinds, fallback);
  char line[DEDICATED_MESSAGE_LEN];
  if constexpr (sizeof...(A) == 0) {
    // A text without conversions: only its "%%" stand for '%'.
    size_t n = 0;
    for (const char* c = format; *c && n + 1 < sizeof line; c++) {
      line[n++] = *c;
      if (c[0] == '%' && c[1] == '%') c++;
    }
    line[n] = 0;
  } else {
    snprintf(line, sizeof line, format, args...);
  }
  PrintDedicatedMessage("%s\n", line);
}
// What a console line did (RunConsoleLine).
enum { CONSOLE_LINE_SET, CONSOLE_LINE_TO_MODULE, CONSOLE_LINE_EMPTY_NAME, CONSOLE_LINE_UNKNOWN };
// Handles one finished console line as the operator's own console does: a '$' line whole to the
// game module (event 1555), else name and value split and set from the console, or text 519 for a
// name not in the table.
int RunConsoleLine(const char* line);
// The remote console's password field: 64 characters and the terminator.
constexpr size_t CONSOLE_PASSWORD_FIELD = 65;
// Whether two password fields are equal, in time that does not depend on where they differ: every
// byte of both is read whatever the first difference. count() runs once per byte read (a no-op in
// the program; tests count with it).
template <typename Count>
bool ConsoleFieldsEqual(const unsigned char* a, const unsigned char* b, Count count) {
  unsigned difference = 0;
  for (size_t i = 0; i < CONSOLE_PASSWORD_FIELD; i++) {
    const volatile unsigned char* va = a + i;
    const volatile unsigned char* vb = b + i;
    count();
    count();
    difference |= static_cast<unsigned>(*va ^ *vb);
  }
  return difference == 0;
}
// Decimal value of a text, locale-free: blanks skipped, optional sign, digits up to the first other
// character (none: 0), saturating at the 32-bit limits.
int ParseDecimal(const char* text);

}  // namespace services_local

#include <cstddef>
#include <cstdint>
#include <string>

namespace services_local {

constexpr int TRACKER_KEY_BYTES = 32;

// XORs size bytes with the ChaCha20 key stream of key and nonce from block counter on.
void ChaCha20Xor(const uint8_t key[32], const uint8_t nonce[12], uint32_t counter, uint8_t* data, size_t size);
// The stored form of a text under a key: "KSP1:", the random nonce and the encrypted bytes, in hex;
// empty when no random nonce can be had.
std::string ProtectWithKey(const std::string& plain, const uint8_t key[TRACKER_KEY_BYTES]);
// The text a stored value holds: 1 decrypted, 0 not in the protected form (plain receives the value
// as stored), -1 not decryptable with this key into a password (plain untouched).
int UnprotectWithKey(const std::string& stored, const uint8_t key[TRACKER_KEY_BYTES], std::string* plain);

}  // namespace services_local

namespace services_local {

// The connection modules' status window (text and, with cancel, a Cancel hot spot answering 99),
// one frame of it as the modules run it, and its removal; the join-check windows use them too.
void ShowStatusBox(const char* text, bool cancel);
int StatusBoxFrame();
void HideStatusBox();

}  // namespace services_local
