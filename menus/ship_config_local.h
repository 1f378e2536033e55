// Internals of the ship configuration dialog that menus/ tests reach.
#pragma once

#include <filesystem>

// How keeping a converted taunt under its CRC name ended; each has its own message.
enum taunt_keep_result { TAUNT_KEPT, TAUNT_NOT_NAMED, TAUNT_NOT_COPIED };
// Copies the stream file to its CRC name in the same directory and removes the unnamed file,
// unless the file already bears its CRC name: then it is the copy and stays.
taunt_keep_result KeepTauntUnderCrcName(const std::filesystem::path& file);
