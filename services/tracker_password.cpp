// The tracker password at rest. This platform has no per-user data-protection service, so the
// password is encrypted (ChaCha20) with a random key of the user's own, kept in a file of mode 0600
// beside the settings file: the settings file alone, shown or copied, does not give the password
// away. The protection rests on the key file's permissions.
#include <SDL.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/appdatabase.h"
#include "platform/log.h"
#include "services/connection_module.h"
#include "services/services_local.h"

namespace {

constexpr const char* kValueName = "TrackerPassword";
constexpr const char* kKeyFileName = ".Kestrun3TrackerKey";
// Marks the encrypted form. A stored value without it is handed back as plain text, and the key
// file is then not needed.
constexpr const char* kPrefix = "KSP1:";
// Zero bytes encrypted after the text: a key that is not the one the value was written with turns
// them into others.
constexpr size_t kCheckBytes = 8;

// n must lie between 1 and 31: a shift by 32 would be undefined. quarter passes 16, 12, 8 and 7.
uint32_t rotl(uint32_t v, int n) { return v << n | v >> (32 - n); }

// Each line works on the words the line before it changed, so the order is part of the cipher.
// Sums wrap at 32 bits.
void quarter(uint32_t* x, int a, int b, int c, int d) {
  x[a] += x[b], x[d] = rotl(x[d] ^ x[a], 16);
  x[c] += x[d], x[b] = rotl(x[b] ^ x[c], 12);
  x[a] += x[b], x[d] = rotl(x[d] ^ x[a], 8);
  x[c] += x[d], x[b] = rotl(x[b] ^ x[c], 7);
}

// Puts the lowest byte first whatever the host's byte order. The cast keeps the top byte from
// being shifted into the sign bit of an int.
uint32_t load32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

std::string hex(const uint8_t* bytes, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; i++) text += digits[bytes[i] >> 4], text += digits[bytes[i] & 15];
  return text;
}

// from must not exceed the length of text, as the subtraction is unsigned. Only lower-case digits
// pass, which is what hex writes. On false, *bytes may hold the part decoded so far.
bool unhex(const std::string& text, size_t from, std::string* bytes) {
  if ((text.size() - from) % 2) return false;
  bytes->clear();
  for (size_t i = from; i < text.size(); i += 2) {
    int value = 0;
    for (size_t j = i; j < i + 2; j++) {
      const char c = text[j];
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (digit < 0) return false;
      value = value * 16 + digit;
    }
    *bytes += static_cast<char>(value);
  }
  return true;
}

std::string key_file() {
  char* pref = SDL_GetPrefPath(PREF_ORGANISATION, PREF_APPLICATION);
  if (!pref) return {};
  std::string dir = pref;
  SDL_free(pref);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir + kKeyFileName;
}

// The user's key: read from its file, which must be the user's own regular file closed to
// everyone else; made when missing and create is set.
bool user_key(bool create, uint8_t key[services_local::TRACKER_KEY_BYTES]) {
  const std::string file = key_file();
  if (file.empty()) return false;
  int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  // Only a missing file leads to a new key. Replacing one that merely failed to open would make
  // the values written with it unreadable.
  if (fd < 0 && errno == ENOENT && create) {
    uint8_t fresh[services_local::TRACKER_KEY_BYTES];
    if (getrandom(fresh, sizeof fresh, 0) != static_cast<ssize_t>(sizeof fresh)) return false;
    // With O_EXCL a file that another process has just created is left alone, and the open below
    // then reads that process's key.
    const int out = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out >= 0) {
      // A short write or failed fsync removes the file, so that no partial key stays behind to be
      // refused later.
      const bool written = write(out, fresh, sizeof fresh) == static_cast<ssize_t>(sizeof fresh) && fsync(out) == 0;
      close(out);
      if (!written) unlink(file.c_str());
    }
    fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) return false;
  struct stat st;
  // fstat asks about the open descriptor, so the checks hold for the very file that is read. For
  // the mode, 0600 & 077 is 0 and passes, while 0640 & 077 is 040 and is refused.
  const bool trusted = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0 &&
                       st.st_size == services_local::TRACKER_KEY_BYTES;
  const bool read_whole =
      trusted && read(fd, key, services_local::TRACKER_KEY_BYTES) == services_local::TRACKER_KEY_BYTES;
  close(fd);
  if (!trusted) LOG_ERROR("The tracker key file %s is refused: it must be the user's own, mode 0600", file.c_str());
  return read_whole;
}

}  // namespace

namespace services_local {

// Works in place and is its own inverse: the same key, nonce and counter encrypt and decrypt. Two
// texts must not share a key and nonce.
void ChaCha20Xor(const uint8_t key[32], const uint8_t nonce[12], uint32_t counter, uint8_t* data, size_t size) {
  uint32_t state[16] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
  for (int i = 0; i < 8; i++) state[4 + i] = load32(key + 4 * i);
  for (int i = 0; i < 3; i++) state[13 + i] = load32(nonce + 4 * i);
  for (size_t done = 0; done < size; done += 64) {
    state[12] = counter++;
    uint32_t x[16];
    memcpy(x, state, sizeof x);
    // Each turn does two of the twenty rounds: first the four columns, then the four diagonals.
    for (int round = 0; round < 10; round++) {
      quarter(x, 0, 4, 8, 12), quarter(x, 1, 5, 9, 13), quarter(x, 2, 6, 10, 14), quarter(x, 3, 7, 11, 15);
      quarter(x, 0, 5, 10, 15), quarter(x, 1, 6, 11, 12), quarter(x, 2, 7, 8, 13), quarter(x, 3, 4, 9, 14);
    }
    // Adding the starting state keeps the rounds from being run backwards. The last block may use
    // only part of its 64 bytes.
    for (size_t i = 0; i < 64 && done + i < size; i++)
      data[done + i] ^= static_cast<uint8_t>((x[i / 4] + state[i / 4]) >> (8 * (i % 4)));
  }
}

// The result is the prefix, the nonce in hex, then the encrypted text and check bytes in hex:
// "abc" gives 5 + 24 + 22 = 51 characters. It is empty when no random nonce can be had.
std::string ProtectWithKey(const std::string& plain, const uint8_t key[TRACKER_KEY_BYTES]) {
  uint8_t nonce[12];
  if (getrandom(nonce, sizeof nonce, 0) != static_cast<ssize_t>(sizeof nonce)) return {};
  std::string bytes = plain + std::string(kCheckBytes, '\0');
  ChaCha20Xor(key, nonce, 1, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
  return kPrefix + hex(nonce, sizeof nonce) + hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Returns 1 for a decrypted value, 0 for one not in the protected form, which is copied as it
// stands, and -1 when the check bytes or the text do not fit; *plain is then left alone.
int UnprotectWithKey(const std::string& stored, const uint8_t key[TRACKER_KEY_BYTES], std::string* plain) {
  const size_t prefix = strlen(kPrefix);
  std::string bytes;
  if (stored.compare(0, prefix, kPrefix) != 0 || !unhex(stored, prefix, &bytes) || bytes.size() < 12) {
    *plain = stored;
    return 0;
  }
  uint8_t nonce[12];
  memcpy(nonce, bytes.data(), sizeof nonce);
  std::string text = bytes.substr(sizeof nonce);
  ChaCha20Xor(key, nonce, 1, reinterpret_cast<uint8_t*>(text.data()), text.size());
  // The length is tested first, or the subtraction after it would wrap.
  if (text.size() < kCheckBytes ||
      text.compare(text.size() - kCheckBytes, kCheckBytes, std::string(kCheckBytes, '\0')) != 0)
    return -1;
  text.resize(text.size() - kCheckBytes);
  // What is accepted fits a C string of TRACKER_PASSWORD_LEN bytes with its terminator.
  if (text.size() >= TRACKER_PASSWORD_LEN || text.find('\0') != std::string::npos) return -1;
  *plain = text;
  return 1;
}

}  // namespace services_local

bool TrackerPasswordWrite(vkAppDatabase* db, const char* password) {
  uint8_t key[services_local::TRACKER_KEY_BYTES];
  if (!db || !password || !user_key(true, key)) return false;
  const std::string value = services_local::ProtectWithKey(password, key);
  return !value.empty() && db->write(kValueName, value.c_str(), static_cast<int>(value.size()));
}

bool TrackerPasswordRead(vkAppDatabase* db, char* buffer, int size) {
  if (!db || !buffer || size <= 0) return false;
  char stored[512];
  int length = sizeof stored;
  if (!db->read(kValueName, stored, &length)) return false;
  uint8_t key[services_local::TRACKER_KEY_BYTES] = {};
  // Reading passes create as false: a fresh key could not decrypt a value written with another.
  const bool protected_form = strncmp(stored, kPrefix, strlen(kPrefix)) == 0;
  if (protected_form && !user_key(false, key)) return false;
  std::string plain;
  if (services_local::UnprotectWithKey(stored, key, &plain) < 0) return false;
  snprintf(buffer, static_cast<size_t>(size), "%s", plain.c_str());
  return true;
}
