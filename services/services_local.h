// Internals shared by the game-module and connection-module loaders: finding a module file in its
// folder of the base directory, copying the library out of its own archive and loading it.
#pragma once

#include <string>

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
// The mission's display name through game/'s installed calls ("" until they are installed).
const char* GameMissionName(const char* path);
// Text for the log or the console with every byte outside printable ASCII shown as "\xNN", so that
// no terminal control sequence from a file, an operator or the network reaches the terminal.
std::string EscapedText(const char* text);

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
