// Lock files, temporary file names and the per-user temporary directory.
#include "platform/lockfile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/ddio_file.h"

namespace fs = std::filesystem;

namespace {

constexpr char LOCK_NAME[] = ".lock";
constexpr char LOCK_MAGIC[4] = {'L', 'O', 'C', 'K'};
constexpr char TEMP_ALPHABET[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int TEMP_RANDOM_CHARS = 10;
constexpr int TEMP_TRIES = 20;

// Acquiring, releasing and looking up a lock all build its path through here, so one directory
// spelling leads them to the same file.
fs::path normalized(const fs::path& p) { return fs::path(ddio_NormalizePath(p.string().c_str())); }

// Status of p; "not found" is an answer, any other failure is thrown under the given name.
fs::file_status status_or_throw(const fs::path& p, const char* what) {
  std::error_code ec;
  // symlink_status looks at the entry itself, so a dangling link named ".lock" still counts as
  // existing.
  fs::file_status st = fs::symlink_status(p, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) throw fs::filesystem_error(what, p, ec);
  return st;
}

// Reads the 8 bytes of a lock file; false when it cannot be opened or is shorter.
bool read_lock(const fs::path& lock, char magic[4], uint32_t* pid) {
  // O_NOFOLLOW makes a symbolic link fail to open, so it reads as an unreadable lock.
  int fd = open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char buf[8];
  size_t got = 0;
  // read may deliver fewer bytes than asked for or be interrupted by a signal; the loop goes on
  // until 8 bytes are in, the file ends or a real error comes.
  while (got < sizeof buf) {
    ssize_t n = read(fd, buf + got, sizeof buf - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (got < sizeof buf) return false;
  // The id is put together byte by byte, so the result does not depend on the machine's byte
  // order: 39 30 00 00 (hex) gives 0x3039, 12345.
  memcpy(magic, buf, 4);
  *pid = static_cast<uint32_t>(buf[4]) | static_cast<uint32_t>(buf[5]) << 8 | static_cast<uint32_t>(buf[6]) << 16 |
         static_cast<uint32_t>(buf[7]) << 24;
  return true;
}

// A random character of the alphabet, without the bias of a plain modulo.
bool random_chars(char* out, int count) {
  int filled = 0;
  while (filled < count) {
    unsigned char bytes[32];
    ssize_t n = getrandom(bytes, sizeof bytes, 0);
    // On failure errno is left as getrandom set it; ddio_MakeTempFileName puts it into its
    // exception.
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // 248 is 4 * 62, so bytes 0 to 247 hit each character equally often (247 % 62 = 61, 'z').
    // Keeping 248 to 255 would favour the first eight characters; they are dropped and more bytes
    // drawn if needed.
    for (ssize_t i = 0; i < n && filled < count; i++)
      if (bytes[i] < 248) out[filled++] = TEMP_ALPHABET[bytes[i] % 62];
  }
  return true;
}

// Accepts p as a private directory of this user: a real directory (not a link), ours, and open to
// no one else. Our own directory is tightened to 0700 when it is looser; any other is refused.
bool private_dir(const fs::path& p, bool ours, std::error_code& ec) {
  struct stat st;
  // lstat describes a link rather than its target, which is what lets the next test see it.
  if (lstat(p.c_str(), &st) != 0) {
    ec.assign(errno, std::generic_category());
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    ec = std::make_error_code(std::errc::not_a_directory);
    return false;
  }
  if (st.st_uid != geteuid()) {
    ec = std::make_error_code(std::errc::operation_not_permitted);
    return false;
  }
  // Any group or other permission bit counts: 0755 & 077 is 055, so it is refused or tightened,
  // while 0700 leaves 0.
  if (st.st_mode & 077) {
    if (!ours) {
      ec = std::make_error_code(std::errc::permission_denied);
      return false;
    }
    if (chmod(p.c_str(), 0700) != 0) {
      ec.assign(errno, std::generic_category());
      return false;
    }
  }
  // Clears what an earlier refused candidate may have left in ec, so success always comes with an
  // empty error.
  ec.clear();
  return true;
}

}  // namespace

bool ddio_AcquireLockFile(const fs::path& dir_in) {
  fs::path dir = normalized(dir_in);
  fs::path lock = dir / LOCK_NAME;
  std::error_code ec;
  // Unlike the lock file, the directory itself may be reached through a link, since status follows
  // it.
  fs::file_status dst = fs::status(dir, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) throw fs::filesystem_error("status", dir, ec);
  if (!fs::is_directory(dst)) return false;

  fs::file_status lst = status_or_throw(lock, "exists");
  if (fs::exists(lst)) {
    char magic[4];
    uint32_t pid = 0;
    if (!read_lock(lock, magic, &pid)) return false;
    if (memcmp(magic, LOCK_MAGIC, 4) != 0) return false;
    // Acquiring again in the same process succeeds without rewriting the file; no count is kept,
    // so one release ends it.
    if (pid == ddio_GetCurrentProcessId()) return true;
    if (ddio_IsProcessAlive(pid)) return false;
    // remove gives false without an error when the file has already gone, for instance taken by
    // another instance; the exclusive open below then settles who gets the lock.
    if (!fs::remove(lock, ec) && ec) throw fs::filesystem_error("remove", lock, ec);
  }

  // Created exclusively: when two instances take over one stale lock, only one of them wins.
  int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  uint32_t pid = ddio_GetCurrentProcessId();
  unsigned char buf[8] = {'L',
                          'O',
                          'C',
                          'K',
                          static_cast<unsigned char>(pid),
                          static_cast<unsigned char>(pid >> 8),
                          static_cast<unsigned char>(pid >> 16),
                          static_cast<unsigned char>(pid >> 24)};
  bool ok = write(fd, buf, sizeof buf) == static_cast<ssize_t>(sizeof buf);
  // close stands first so that it runs even after a failed write, and its own failure counts too.
  ok = close(fd) == 0 && ok;
  // A partial file left behind would be too short for read_lock, and every later attempt to
  // acquire would fail on it.
  if (!ok) unlink(lock.c_str());
  return ok;
}

uint32_t ddio_LockFileHolder(const fs::path& dir_in) {
  char magic[4];
  uint32_t pid = 0;
  if (!read_lock(normalized(dir_in) / LOCK_NAME, magic, &pid)) return 0;
  if (memcmp(magic, LOCK_MAGIC, 4) != 0 || pid == ddio_GetCurrentProcessId() || !ddio_IsProcessAlive(pid)) return 0;
  return pid;
}

bool ddio_ReleaseLockFile(const fs::path& dir_in) {
  fs::path lock = normalized(dir_in) / LOCK_NAME;
  fs::file_status st = status_or_throw(lock, "exists");
  if (!fs::exists(st)) return true;
  char magic[4];
  uint32_t pid = 0;
  if (!read_lock(lock, magic, &pid)) return false;
  // The owner check keeps this process from deleting a lock that another instance holds, even a
  // stale one.
  if (memcmp(magic, LOCK_MAGIC, 4) != 0 || pid != ddio_GetCurrentProcessId()) return false;
  return unlink(lock.c_str()) == 0;
}

fs::path ddio_MakeTempFileName(const fs::path& dir, const char* prefix) {
  // Joining with an empty prefix still adds the separator, so the random characters land inside
  // dir instead of extending its name. An absolute prefix would replace dir altogether.
  std::string base = (normalized(dir) / (prefix ? prefix : "")).string();
  for (int attempt = 0; attempt < TEMP_TRIES; attempt++) {
    char chars[TEMP_RANDOM_CHARS];
    if (!random_chars(chars, TEMP_RANDOM_CHARS))
      throw fs::filesystem_error("exists", fs::path(base), std::error_code(errno, std::generic_category()));
    std::string name = base + std::string(chars, TEMP_RANDOM_CHARS) + ".tmp";
    // O_EXCL makes the test for a taken name and the creation one step; the file stays on disk
    // after close to hold the name.
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      return fs::path(name);
    }
    // Only a taken name is worth another draw; a missing directory would fail the same way each
    // time.
    if (errno == EEXIST) continue;
    if (errno == ENOENT || errno == ENOTDIR) return {};
    throw fs::filesystem_error("exists", fs::path(name), std::error_code(errno, std::generic_category()));
  }
  return {};
}

fs::path ddio_UserTempDirectory(std::error_code& ec) {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') {
    fs::path p(runtime);
    // A refusal here is not final: ec is set, but the fallback below overwrites or clears it. This
    // directory is not ours to change, so loose permissions are refused rather than tightened.
    if (private_dir(p, false, ec)) return p;
  }
  const char* tmp = getenv("TMPDIR");
  // The user id keeps users of a shared /tmp apart: id 1000 gets /tmp/Kestrun3-1000. A relative
  // TMPDIR is ignored.
  fs::path p = fs::path(tmp && tmp[0] == '/' ? tmp : "/tmp") / ("Kestrun3-" + std::to_string(geteuid()));
  // EEXIST is normal after an earlier run, but the existing entry may be anything, so private_dir
  // still has to accept it.
  if (mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) {
    ec.assign(errno, std::generic_category());
    return {};
  }
  if (private_dir(p, true, ec)) return p;
  return {};
}
