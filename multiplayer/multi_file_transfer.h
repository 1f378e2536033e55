// Custom files of players (ship logo and four audio taunts): their names, the cache below
// Base_directory/custom/graphics and custom/sounds under CRC names, and the transfer that carries
// them in chunks over the reliable stream, always through the server.
#pragma once

#include <cstdint>
#include <string>

// Packet types of the transfer.
constexpr uint8_t MP_FILE_REQUEST = 67;
constexpr uint8_t MP_FILE_DENIED = 68;
constexpr uint8_t MP_FILE_DATA = 69;
constexpr uint8_t MP_FILE_ACK = 70;
constexpr uint8_t MP_FILE_CANCEL = 73;
constexpr uint8_t MP_CUSTOM_PLAYER_DATA = 75;

// Packet lengths: 67, 68, 70 and 73 are fixed; 69 is its header plus the chunk.
constexpr int MP_FILE_SHORT_LEN = 9;
constexpr int MP_FILE_DATA_HEADER_LEN = 17;
// Bytes of one chunk, and the largest custom file used (32769 bytes is not).
constexpr int MULTI_FILE_CHUNK = 450;
constexpr uint32_t MULTI_FILE_MAX_SIZE = 32768;

// Custom file ids: 0 none, 1 the ship logo, 2 to 5 audio taunts 1 to 4.
constexpr int CUSTOM_FILE_LOGO = 1;
constexpr int CUSTOM_FILE_LAST = 5;
// next_custom_file: every file of a slot done; the local player announced its own names.
constexpr uint8_t CUSTOM_FILES_ALL_FETCHED = 99;
constexpr uint8_t CUSTOM_FILES_OWN_DONE = 255;

// transfer_state of a slot: none, sending to the slot, receiving (the file is created), asked and
// waiting for the first chunk.
constexpr uint32_t TRANSFER_NONE = 0;
constexpr uint32_t TRANSFER_SENDING = 1;
constexpr uint32_t TRANSFER_RECEIVING = 2;
constexpr uint32_t TRANSFER_ASKED = 3;

// Starts fetching file id of slot owner from slot asked (a client asks slot 0, the server; the
// server asks the owner itself). Skips (DoNextPlayerFile) a file without a name and a cached copy
// whose CRC matches its name; deletes a cached copy whose CRC does not.
void MultiAskForFile(int file_id, int owner, int asked);
// The next chunk of the file being sent to slot; the last one ends the send at once.
void SendDataChunk(int slot);
// Refuses a request: MP_FILE_DENIED to the asker (a client to the server).
void MultiSendFileDenied(int asker, int file_id, int owner);
// Ends the transfer held under slot (a file being received is deleted) and tells the peer.
void MultiSendFileCancel(int slot, int file_id, int owner);
// Sends the five names of slot: a client to the server; a server to the destination, or with
// destination -1 to every playing client. The local player's own names go as their cache names.
void MultiSendCustomPlayerData(int slot, int destination);
// The full name of custom file id of slot below Base_directory, or "" when there is none (no
// name, an id or slot out of range, a file over 32768 bytes).
std::string GetFileNameFromPlayerAndID(int slot, int file_id);
// Ends the slot's current file and moves on to its next; after the last, gives its ship the logo
// and (server) exchanges the names.
void DoNextPlayerFile(int slot);

// A custom file name a peer may give: not empty, at most 259 bytes, no '/', '\\', ':', "..",
// leading '.' or control byte.
bool MultiCustomFileNameOk(const char* name);
// The name a file is cached under: its stem, "_" and its CRC-32 in 8 lower-case digits, its
// extension; unchanged when the stem already ends with that suffix (any case). path is the file
// on disk, name the stored name whose stem and extension are used.
std::string MultiCacheName(const std::string& path, const char* name);
// CRC-32 (ISO 3309) of a regular file, 0xFFFFFFFF when it cannot be read.
uint32_t MultiFileCRC(const std::string& path);

// The server frame's part: with custom files on, asks every playing client whose next file is 1 to
// 5 and whose transfer is none for that file of its own (one file per client at a time).
void MultiServerFileFrame();

// Stops a slot's transfer with no word to the peer (a client hears that the player went, or the
// server quit): a file being received is deleted, state and next_custom_file return to 0. A server
// ending a leaving or dropped client's transfer calls MultiCancelFileTransfer (multi_join_local.h),
// which also sends MP_FILE_CANCEL.
void MultiDropFileTransfer(int slot);

// Registers the handlers of types 67, 68, 69, 70, 73 and 75.
void MultiInstallFileTransferHandlers();
