// Custom ship logos and CRC file names. Every logo and taunt a player brings in is named after the
// CRC-32 of its contents ("shield_0A1B2C3D.tga"), so that peers exchanging them can tell two files
// of one name apart. Base names are cut to 20 bytes before the suffix: the names are stored in the
// pilot (34 characters) and sent to peers.
#pragma once

#include <cstddef>
#include <string>

// Characters of a base name kept before the CRC suffix.
constexpr size_t CRC_NAME_BASE_CHARS = 20;

// Names source's contents: its directory, its base name (without an old CRC suffix) and the CRC
// suffix, then its extension. False (out untouched) when source is not a file on disk (missing, or
// inside an archive) or the name needs more than out_size bytes.
bool CreateCRCFileName(const char* source, char* out, size_t out_size);
// Names crc_file's contents under another name: name's stem, the CRC suffix of crc_file, name's
// extension, with no directory. False as above.
bool CreateCRCFileName(const char* crc_file, const char* name, char* out, size_t out_size);
// The path without its CRC suffix ("pic_1234ABCD.bgf" gives "pic.bgf"), or unchanged when it has
// none; a suffix that reads as 0 is not one.
std::string StripCrcSuffix(const std::string& path);
// Turns an image file (bgf, TGA, PCX or IFF) into a 64 x 64 logo in the custom graphics directory
// under its CRC name; an existing logo of that name is overwritten. True with the logo's full path
// in out (at least 260 bytes); false, logged, when the source is missing or cannot be converted.
// Images already loaded by the game are never touched, whatever the source is called.
bool ImportGraphic(const char* source, char* out, size_t out_size);
