// Custom file transfer: ship logos and audio taunts travel in chunks of 450 bytes over the reliable
// stream, acknowledged chunk by chunk except the last, and are cached under names that carry their
// CRC-32, so a file already here with the right contents is never fetched again.
//
// Names come from peers and become files here: only bare names are stored, received data goes
// into a temporary file of the target folder and becomes the named file only once its size and CRC
// match the name. Nothing else is ever written, and no partial file remains.
#include "multiplayer/multi_file_transfer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "common/netgame.h"
#include "multiplayer/multi_join_local.h"
#include "multiplayer/multi_join_service.h"
#include "multiplayer/multi_local.h"
#include "multiplayer/multi_packets.h"
#include "platform/game_globals.h"
#include "platform/log.h"
#include "player/player.h"

namespace {

// The open file of a transfer (netplayer::transfer_handle): the file being sent, or the temporary
// file being received with the name it becomes.
struct transfer_file {
  int fd = -1;
  bool receiving = false;
  std::string temp_path;
  std::string final_path;
  uint32_t crc = 0;
};

bool server() { return Netgame.local_role == LR_SERVER; }
bool valid_slot(int slot) { return slot >= 0 && slot < MAX_NET_PLAYERS; }

transfer_file* file_of(int slot) { return static_cast<transfer_file*>(NetPlayers[slot].transfer_handle); }

// Closes the slot's file; one being received is deleted, never kept half written.
void close_file(int slot) {
  transfer_file* f = file_of(slot);
  if (!f) return;
  if (f->fd >= 0) close(f->fd);
  if (f->receiving && !f->temp_path.empty()) unlink(f->temp_path.c_str());
  delete f;
  NetPlayers[slot].transfer_handle = nullptr;
}

char* name_field(netplayer& p, int file_id) {
  switch (file_id) {
    case 1: return p.logo_file;
    case 2: return p.taunt_file1;
    case 3: return p.taunt_file2;
    case 4: return p.taunt_file3;
    case 5: return p.taunt_file4;
    default: return nullptr;
  }
}

std::string folder_of(int file_id) {
  return std::string(Base_directory) + "/custom/" + (file_id == CUSTOM_FILE_LOGO ? "graphics" : "sounds");
}

std::string callsign_of(int slot) {
  char name[CALLSIGN_LEN + 1] = {};
  memcpy(name, Players[slot].callsign, CALLSIGN_LEN);
  return name;
}

// Stem and extension of a bare name (the extension from its last '.', "" without one).
void split_name(const std::string& name, std::string* stem, std::string* ext) {
  const size_t dot = name.rfind('.');
  *stem = dot == std::string::npos ? name : name.substr(0, dot);
  *ext = dot == std::string::npos ? "" : name.substr(dot);
}

std::string crc_suffix(uint32_t crc) {
  char text[16];
  snprintf(text, sizeof text, "_%.8x", crc);
  return text;
}

// The cached-copy test: the CRC suffix equals the last nine characters of the stem, case ignored.
bool stem_has_suffix(const std::string& stem, const std::string& suffix) {
  if (stem.size() < suffix.size()) return false;
  return strcasecmp(stem.c_str() + stem.size() - suffix.size(), suffix.c_str()) == 0;
}

std::string base_name(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void send_packet(int slot, const uint8_t* data, int len, bool urgent) {
  // A client speaks to the server over its own slot's connection.
  MultiSendReliable(server() ? slot : MultiLocalSlot(), data, len, urgent);
}

void send_short(uint8_t type, int slot, uint16_t a, uint16_t b, uint16_t c) {
  uint8_t data[MP_FILE_SHORT_LEN];
  multi_wire::put_header(data, type, MP_FILE_SHORT_LEN);
  multi_wire::put_u16(data + 3, a);
  multi_wire::put_u16(data + 5, b);
  multi_wire::put_u16(data + 7, c);
  send_packet(slot, data, MP_FILE_SHORT_LEN, false);
}

void send_ack(int owner, uint32_t position) {
  uint8_t data[MP_FILE_SHORT_LEN];
  multi_wire::put_header(data, MP_FILE_ACK, MP_FILE_SHORT_LEN);
  multi_wire::put_u16(data + 3, static_cast<uint16_t>(MultiLocalSlot()));
  multi_wire::put_u32(data + 5, position);
  send_packet(owner, data, MP_FILE_SHORT_LEN, true);
}

// The receiver ends a transfer it cannot go on with and skips the file: asking again would only
// repeat the failure (a folder it cannot write) or invite the same bad stream.
void refuse_stream(int owner, int file_id, const char* why) {
  LOG_DEBUG("File transfer from %d cancelled: %s", owner, why);
  MultiSendFileCancel(owner, file_id, static_cast<int>(NetPlayers[owner].transfer_slot));
  DoNextPlayerFile(owner);
}

// Creates the folders and the temporary file of a file being received; null when it cannot.
transfer_file* create_receive_file(int owner, int file_id, const std::string& final_path) {
  const std::string custom = std::string(Base_directory) + "/custom";
  mkdir(custom.c_str(), 0755);
  mkdir(folder_of(file_id).c_str(), 0755);
  auto* f = new transfer_file;
  f->receiving = true;
  f->final_path = final_path;
  // A leading '.' is no name a peer may give, so the temporary name never meets a cached one.
  f->temp_path = folder_of(file_id) + "/.xfer_" + std::to_string(owner) + "_" + std::to_string(getpid()) + ".part";
  unlink(f->temp_path.c_str());  // left over by a crash of this same process id
  f->fd = open(f->temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (f->fd < 0) {
    f->temp_path.clear();
    delete f;
    return nullptr;
  }
  f->crc = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));
  return f;
}

// A finished file becomes its name when its CRC is the one the name carries; else it goes.
bool finish_receive_file(int owner) {
  transfer_file* f = file_of(owner);
  if (!f) return false;
  bool good = fsync(f->fd) == 0;
  good = close(f->fd) == 0 && good;
  f->fd = -1;
  std::string stem, ext;
  split_name(base_name(f->final_path), &stem, &ext);
  if (good && !stem_has_suffix(stem, crc_suffix(f->crc))) {
    LOG_DEBUG("Bad CRC on file %s! It must be corrupt! File will not be used, and is being deleted!",
              f->final_path.c_str());
    good = false;
  }
  // rename replaces whatever stands at the final name, a planted link included, without following it.
  if (good && rename(f->temp_path.c_str(), f->final_path.c_str()) != 0) good = false;
  if (good) f->temp_path.clear();
  close_file(owner);
  return good;
}

// ---- Handlers ----

void do_file_req(multi_reader& packet, int sender, const network_address*) {
  const int file_id = packet.u16();
  const int owner = packet.u16();
  const int asker = packet.u16();
  if (!packet.ok()) return;
  if (server() && asker != sender) return;
  if (!valid_slot(asker)) return;
  netplayer& p = NetPlayers[asker];
  if (p.transfer_state != TRANSFER_NONE) {
    LOG_DEBUG("Got a file request while one was already in progress!");
    MultiSendFileDenied(asker, file_id, owner);
    return;
  }
  const std::string name = GetFileNameFromPlayerAndID(owner, file_id);
  if (name.empty()) {
    LOG_DEBUG("Got a file request for a file that doesn't exist (%s).", name.c_str());
    MultiSendFileDenied(asker, file_id, owner);
    return;
  }
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(MULTI_FILE_MAX_SIZE)) {
    if (fd >= 0) close(fd);
    LOG_DEBUG("Couldn't open a file (%s) for transfer.", name.c_str());
    MultiSendFileDenied(asker, file_id, owner);
    return;
  }
  LOG_DEBUG("Sending first data chunk!");
  auto* f = new transfer_file;
  f->fd = fd;
  p.transfer_slot = static_cast<uint32_t>(owner);
  p.transfer_handle = f;
  p.transfer_pos = 0;
  p.transfer_state = TRANSFER_SENDING;
  p.transfer_size = static_cast<uint32_t>(st.st_size);
  p.transfer_file_id = static_cast<uint32_t>(file_id);
  LOG_DEBUG("File size = %d", static_cast<int>(p.transfer_size));
  SendDataChunk(asker);
}

void do_file_denied(multi_reader& packet, int sender, const network_address*) {
  packet.u16();  // file id
  const int refuser = packet.u16();
  const int owner = packet.u16();
  if (!packet.ok()) return;
  if (server() && refuser != sender) return;
  LOG_DEBUG("Got a file denied packet from %d", refuser);
  // Only the file this machine asked for and still waits on is skipped; a refusal from nowhere
  // must not drop a running transfer's open file.
  if (!valid_slot(owner) || NetPlayers[owner].transfer_state != TRANSFER_ASKED) return;
  DoNextPlayerFile(owner);
}

void do_file_data(multi_reader& packet, int sender, const network_address*) {
  const uint32_t size = packet.u32();
  const uint32_t position = packet.u32();
  const int file_id = packet.u16();
  const int owner = packet.u16();
  const int chunk_len = packet.u16();
  if (!packet.ok()) return;
  if (server() && owner != sender) return;
  if (!valid_slot(owner)) return;
  netplayer& p = NetPlayers[owner];
  if (p.transfer_state != TRANSFER_RECEIVING && p.transfer_state != TRANSFER_ASKED) {
    LOG_DEBUG("Received file transfer data from someone who we aren't expecting data from!");
    return;
  }
  // The stream must be the one asked for: the size from the first chunk (at most 32768), then the
  // same size and id at the expected position, 1..450 bytes and no more than remain (0 only for
  // an empty file), and the packet exactly as long as its chunk. Anything else ends it.
  const bool first = p.transfer_pos == 0 && p.transfer_state == TRANSFER_ASKED;
  const uint32_t remaining = size >= p.transfer_pos ? size - p.transfer_pos : 0;
  const char* bad = nullptr;
  if (packet.left() != chunk_len)
    bad = "wrong length";
  else if (size > MULTI_FILE_MAX_SIZE)
    bad = "file too long";
  else if (static_cast<uint32_t>(file_id) != p.transfer_file_id)
    bad = "another file";
  else if (!first && size != p.transfer_size)
    bad = "size changed";
  else if (position != p.transfer_pos)
    bad = "wrong position";
  else if (chunk_len > MULTI_FILE_CHUNK || static_cast<uint32_t>(chunk_len) > remaining)
    bad = "chunk too long";
  else if (chunk_len == 0 && size != 0)
    bad = "empty chunk";
  if (bad) {
    refuse_stream(owner, file_id, bad);
    return;
  }
  if (first) {
    LOG_DEBUG("Creating file...");
    const std::string name = GetFileNameFromPlayerAndID(owner, file_id);
    transfer_file* f = name.empty() ? nullptr : create_receive_file(owner, file_id, name);
    if (!f) {
      LOG_DEBUG("Can't create file %s", name.c_str());
      refuse_stream(owner, file_id, "cannot create");
      return;
    }
    p.transfer_handle = f;
    p.transfer_size = size;
    p.transfer_state = TRANSFER_RECEIVING;
  }
  transfer_file* f = file_of(owner);
  const uint8_t* chunk = packet.data + packet.pos;
  const ssize_t wrote = chunk_len ? write(f->fd, chunk, static_cast<size_t>(chunk_len)) : 0;
  if (wrote != chunk_len) {
    LOG_DEBUG("cf_WriteBytes() should have written %d bytes, but only wrote %d!", chunk_len, static_cast<int>(wrote));
    // What is on disk no longer matches the stream: the CRC check would throw it away anyway.
    refuse_stream(owner, file_id, "short write");
    return;
  }
  f->crc = static_cast<uint32_t>(crc32(f->crc, chunk, static_cast<uInt>(chunk_len)));
  p.transfer_pos += static_cast<uint32_t>(chunk_len);
  if (p.transfer_pos < p.transfer_size) {
    send_ack(owner, p.transfer_pos);
    return;
  }
  finish_receive_file(owner);
  p.transfer_handle = nullptr;
  p.transfer_pos = 0;
  DoNextPlayerFile(owner);
  LOG_DEBUG("Finished downloading file!");
}

void do_file_ack(multi_reader& packet, int sender, const network_address*) {
  const int slot = packet.u16() & 0xFF;
  const uint32_t position = packet.u32();
  if (!packet.ok()) return;
  if (server() && slot != sender) return;
  if (!valid_slot(slot)) return;
  netplayer& p = NetPlayers[slot];
  if (p.transfer_state != TRANSFER_SENDING) {
    LOG_DEBUG("Received an ACK from someone we weren't sending a file to!");
    return;
  }
  if (position == p.transfer_pos) SendDataChunk(slot);
}

void do_file_cancelled(multi_reader& packet, int sender, const network_address*) {
  const int first = packet.u16();
  const int second = packet.u16();
  const int owner = packet.u16();
  if (!packet.ok()) return;
  LOG_DEBUG("Got a cancelled packet from %d for %d", first, second);
  // The packet names the transfer as its sender held it; here it lies under the client's slot on
  // the server, and on a client under the owner it receives from, else its own send to the server.
  int slot = -1;
  if (server()) {
    slot = sender;
  } else if (valid_slot(owner) && (NetPlayers[owner].transfer_state == TRANSFER_RECEIVING ||
                                   NetPlayers[owner].transfer_state == TRANSFER_ASKED)) {
    slot = owner;
  } else {
    slot = 0;
  }
  if (!valid_slot(slot)) return;
  netplayer& p = NetPlayers[slot];
  const bool was_receiving = p.transfer_state == TRANSFER_RECEIVING || p.transfer_state == TRANSFER_ASKED;
  close_file(slot);
  p.transfer_pos = 0;
  if (was_receiving) {
    DoNextPlayerFile(slot);
  } else {
    // A send that ends moves no file sequence on: the sequence is that of the files fetched.
    p.transfer_state = TRANSFER_NONE;
  }
}

// Reads a name of MP_CUSTOM_PLAYER_DATA: a u16 length counting its zero, then the bytes. A name
// no bare file name is stored empty.
void read_name(multi_reader& packet, char* out, int size) {
  const int len = packet.u16();
  out[0] = 0;
  if (!packet.ok() || len > packet.left()) {
    packet.short_read = true;
    return;
  }
  const char* bytes = reinterpret_cast<const char*>(packet.data + packet.pos);
  packet.pos += len;
  const size_t n = strnlen(bytes, static_cast<size_t>(len));
  if (n == 0 || n >= static_cast<size_t>(size)) return;
  std::string name(bytes, n);
  if (MultiCustomFileNameOk(name.c_str())) memcpy(out, name.c_str(), n + 1);
}

void do_custom_player_data(multi_reader& packet, int sender, const network_address*) {
  const int slot = packet.u16();
  char names[5][NET_PATH_LEN];
  for (auto& name : names) read_name(packet, name, NET_PATH_LEN);
  if (!packet.ok()) return;
  if (server() && slot != sender) return;
  if (!valid_slot(slot) || slot == MultiLocalSlot()) return;
  LOG_DEBUG("Got custom data in MultiDoCustomPlayerData()");
  netplayer& p = NetPlayers[slot];
  p.next_custom_file = 1;
  memcpy(p.logo_file, names[0], NET_PATH_LEN);
  LOG_DEBUG("%s uses custom ship logo %s", callsign_of(slot).c_str(), p.logo_file);
  for (int i = 1; i < 5; i++) memcpy(name_field(p, i + 1), names[i], NET_PATH_LEN);
}

}  // namespace

bool MultiCustomFileNameOk(const char* name) {
  if (!name || !name[0] || name[0] == '.') return false;
  const size_t n = strlen(name);
  if (n > NET_PATH_LEN - 1 || strstr(name, "..")) return false;
  for (size_t i = 0; i < n; i++) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 32 || c == 127 || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

uint32_t MultiFileCRC(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0xFFFFFFFFu;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return 0xFFFFFFFFu;
  }
  uLong crc = crc32(0L, Z_NULL, 0);
  uint8_t buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0) {
      close(fd);
      return 0xFFFFFFFFu;
    }
    if (got == 0) break;
    crc = crc32(crc, buffer, static_cast<uInt>(got));
  }
  close(fd);
  return static_cast<uint32_t>(crc);
}

std::string MultiCacheName(const std::string& path, const char* name) {
  std::string stem, ext;
  split_name(name ? name : "", &stem, &ext);
  const std::string suffix = crc_suffix(MultiFileCRC(path));
  if (stem_has_suffix(stem, suffix)) return stem + ext;
  return stem + suffix + ext;
}

std::string GetFileNameFromPlayerAndID(int slot, int file_id) {
  if (!valid_slot(slot)) {
    LOG_DEBUG("Invalid playernum (%d) passed to GetFileNameFromPlayerAndID()", slot);
    return "";
  }
  if (file_id > CUSTOM_FILE_LAST) {
    LOG_DEBUG("Invalid file id (%d) passed to GetFileNameFromPlayerAndID()", file_id);
    return "";
  }
  if (file_id < 0) {
    LOG_DEBUG("Unknown id (%d) passed to GetFileNameFromPlayerAndID()", file_id);
    return "";
  }
  if (file_id == 0) return "";
  const char* stored = name_field(NetPlayers[slot], file_id);
  // The local player's own names come from its pilot; any other from a peer, checked on arrival.
  if (!stored[0] || !MultiCustomFileNameOk(stored)) return "";
  const std::string name = folder_of(file_id) + "/" + stored;
  struct stat st {};
  if (lstat(name.c_str(), &st) == 0) {
    if (st.st_size > static_cast<off_t>(MULTI_FILE_MAX_SIZE)) {
      LOG_DEBUG("Multiplayer file xfer File to long, not using file %d for player %d!", file_id, slot);
      return "";
    }
  } else {
    LOG_DEBUG("Multiplayer file xfer File does not exist, not using file %d for player %d!", file_id, slot);
  }
  return name;
}

void MultiAskForFile(int file_id, int owner, int asked) {
  if (!valid_slot(owner) || !valid_slot(asked)) return;
  if (NetPlayers[asked].transfer_state != TRANSFER_NONE) {
    LOG_DEBUG("File already in progress, can't start another one!");
    return;
  }
  if (asked == MultiLocalSlot()) {
    LOG_DEBUG("Can't send a file to myself!");
    return;
  }
  const std::string name = GetFileNameFromPlayerAndID(owner, file_id);
  if (name.empty()) {
    LOG_DEBUG("No custom file %d for player %d", file_id, owner);
    DoNextPlayerFile(owner);
    return;
  }
  struct stat st {};
  if (lstat(name.c_str(), &st) == 0) {
    std::string stem, ext;
    split_name(base_name(name), &stem, &ext);
    if (S_ISREG(st.st_mode) && stem_has_suffix(stem, crc_suffix(MultiFileCRC(name)))) {
      LOG_DEBUG("Using existing file: %s", name.c_str());
      DoNextPlayerFile(owner);
      return;
    }
    LOG_DEBUG("Bad CRC on file %s! It must be corrupt! File will not be used, and is being deleted!", name.c_str());
    unlink(name.c_str());
  }
  if (server())
    LOG_DEBUG("Asking client %d for a file.", asked);
  else
    LOG_DEBUG("Asking server for a file.");
  send_short(MP_FILE_REQUEST, asked, static_cast<uint16_t>(file_id), static_cast<uint16_t>(owner),
             static_cast<uint16_t>(MultiLocalSlot()));
  // The state lies under the slot asked on the server (the owner itself), under the owner on a client.
  netplayer& p = NetPlayers[server() ? asked : owner];
  p.transfer_state = TRANSFER_ASKED;
  p.transfer_pos = 0;
  p.transfer_handle = nullptr;
  p.transfer_slot = static_cast<uint32_t>(owner);
  p.transfer_file_id = static_cast<uint32_t>(file_id);
}

void SendDataChunk(int slot) {
  if (!valid_slot(slot)) return;
  netplayer& p = NetPlayers[slot];
  transfer_file* f = file_of(slot);
  if (p.transfer_state != TRANSFER_SENDING || !f) return;
  uint32_t chunk_len = MULTI_FILE_CHUNK;
  const bool last = p.transfer_size <= p.transfer_pos + MULTI_FILE_CHUNK;
  if (last) {
    LOG_DEBUG("End of file detected!");
    chunk_len = p.transfer_size - p.transfer_pos;
  }
  uint8_t data[MP_FILE_DATA_HEADER_LEN + MULTI_FILE_CHUNK];
  const ssize_t got = chunk_len ? pread(f->fd, data + MP_FILE_DATA_HEADER_LEN, chunk_len, p.transfer_pos) : 0;
  if (got != static_cast<ssize_t>(chunk_len)) {
    MultiSendFileCancel(slot, static_cast<int>(p.transfer_file_id), static_cast<int>(p.transfer_slot));
    return;
  }
  const uint32_t position = p.transfer_pos;
  if (last) {
    close_file(slot);
    p.transfer_pos = 0;
    p.transfer_state = TRANSFER_NONE;
  }
  const int len = MP_FILE_DATA_HEADER_LEN + static_cast<int>(chunk_len);
  multi_wire::put_header(data, MP_FILE_DATA, len);
  multi_wire::put_u32(data + 3, p.transfer_size);
  multi_wire::put_u32(data + 7, position);
  multi_wire::put_u16(data + 11, static_cast<uint16_t>(p.transfer_file_id));
  multi_wire::put_u16(data + 13, static_cast<uint16_t>(server() ? p.transfer_slot : MultiLocalSlot()));
  multi_wire::put_u16(data + 15, static_cast<uint16_t>(chunk_len));
  send_packet(slot, data, len, true);
  if (!last) p.transfer_pos += chunk_len;
}

void MultiSendFileDenied(int asker, int file_id, int owner) {
  send_short(MP_FILE_DENIED, asker, static_cast<uint16_t>(file_id), static_cast<uint16_t>(MultiLocalSlot()),
             static_cast<uint16_t>(owner));
}

void MultiSendFileCancel(int slot, int file_id, int owner) {
  if (!valid_slot(slot)) return;
  netplayer& p = NetPlayers[slot];
  close_file(slot);
  p.transfer_pos = 0;
  p.transfer_state = TRANSFER_NONE;
  send_short(MP_FILE_CANCEL, slot, static_cast<uint16_t>(slot), static_cast<uint16_t>(file_id),
             static_cast<uint16_t>(owner));
}

void DoNextPlayerFile(int slot) {
  if (!valid_slot(slot)) return;
  netplayer& p = NetPlayers[slot];
  close_file(slot);
  p.transfer_state = TRANSFER_NONE;
  p.next_custom_file++;
  if (p.next_custom_file <= CUSTOM_FILE_LAST) return;
  p.next_custom_file = CUSTOM_FILES_ALL_FETCHED;
  LOG_DEBUG("Setting %s's custom ship logo to %s", callsign_of(slot).c_str(), p.logo_file);
  PlayerSetCustomTexture(slot, p.logo_file);
  if (!server() || !Custom_files_enabled) return;
  const int me = MultiLocalSlot();
  for (int i = 0; i < MAX_NET_PLAYERS; i++)
    if (i != slot && (i == me || NetPlayers[i].next_custom_file == CUSTOM_FILES_ALL_FETCHED))
      MultiSendCustomPlayerData(i, slot);
  MultiSendCustomPlayerData(slot, -1);
}

void MultiSendCustomPlayerData(int slot, int destination) {
  if (!valid_slot(slot)) return;
  netplayer& p = NetPlayers[slot];
  const bool own = slot == MultiLocalSlot();
  uint8_t data[MULTI_HEADER_LEN + 2 + 5 * (2 + NET_PATH_LEN)];
  int pos = MULTI_HEADER_LEN;
  multi_wire::put_u16(data + pos, static_cast<uint16_t>(slot));
  pos += 2;
  for (int id = 1; id <= CUSTOM_FILE_LAST; id++) {
    std::string name = name_field(p, id);
    if (own && !name.empty()) name = MultiCacheName(folder_of(id) + "/" + name, name.c_str());
    if (name.size() > NET_PATH_LEN - 1) name.clear();
    multi_wire::put_u16(data + pos, static_cast<uint16_t>(name.size() + 1));
    pos += 2;
    memcpy(data + pos, name.c_str(), name.size() + 1);
    pos += static_cast<int>(name.size()) + 1;
  }
  multi_wire::put_header(data, MP_CUSTOM_PLAYER_DATA, pos);
  if (!server()) {
    MultiSendReliable(MultiLocalSlot(), data, pos, true);
    return;
  }
  if (destination != -1) {
    MultiSendReliable(destination, data, pos, true);
    return;
  }
  const int me = MultiLocalSlot();
  for (int i = 0; i < MAX_NET_PLAYERS; i++) {
    const netplayer& to = NetPlayers[i];
    if (i != me && (to.flags & NPF_CONNECTED) && to.join_state == JOIN_PLAYING) MultiSendReliable(i, data, pos, true);
  }
}

void MultiDropFileTransfer(int slot) {
  if (!valid_slot(slot)) return;
  netplayer& p = NetPlayers[slot];
  close_file(slot);
  p.transfer_pos = 0;
  p.transfer_state = TRANSFER_NONE;
  p.next_custom_file = 0;
}

void MultiCancelFileTransfer(int slot) {
  if (!valid_slot(slot)) return;
  netplayer& p = NetPlayers[slot];
  if (p.transfer_state == TRANSFER_NONE) {
    p.next_custom_file = 0;
    return;
  }
  if (server()) MultiSendFileCancel(slot, p.next_custom_file, static_cast<int>(p.transfer_slot));
  MultiDropFileTransfer(slot);
}

void MultiServerFileFrame() {
  if (!server() || !Custom_files_enabled) return;
  const int me = MultiLocalSlot();
  for (int i = 0; i < MAX_NET_PLAYERS; i++) {
    const netplayer& p = NetPlayers[i];
    if (i == me || !(p.flags & NPF_CONNECTED) || p.join_state != JOIN_PLAYING) continue;
    if (p.next_custom_file >= CUSTOM_FILE_LOGO && p.next_custom_file <= CUSTOM_FILE_LAST &&
        p.transfer_state == TRANSFER_NONE)
      MultiAskForFile(p.next_custom_file, i, i);
  }
}

void MultiInstallFileTransferHandlers() {
  MultiSetPacketHandler(MP_FILE_REQUEST, do_file_req);
  MultiSetPacketHandler(MP_FILE_DENIED, do_file_denied);
  MultiSetPacketHandler(MP_FILE_DATA, do_file_data);
  MultiSetPacketHandler(MP_FILE_ACK, do_file_ack);
  MultiSetPacketHandler(MP_FILE_CANCEL, do_file_cancelled);
  MultiSetPacketHandler(MP_CUSTOM_PLAYER_DATA, do_custom_player_data);
}
