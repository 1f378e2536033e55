// Crash-safe user files: an unnamed temporary (O_TMPFILE) in the file's directory, written and
// synced, then given a name and renamed over the file, and the directory synced. Where the file
// system has no unnamed files the temporary is named from the start.
#include "platform/user_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/log.h"

namespace {

// The directory part of path ("." when it has none) and its last component.
void split_path(const std::string& path, std::string* dir, std::string* base) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    *dir = ".";
    *base = path;
  } else {
    *dir = slash == 0 ? "/" : path.substr(0, slash);
    *base = path.substr(slash + 1);
  }
}

// Closes fd keeping errno (a failed close must not hide the error that led here).
void close_keeping_errno(int fd) {
  const int saved = errno;
  close(fd);
  errno = saved;
}

void unlink_keeping_errno(const std::string& path) {
  const int saved = errno;
  unlink(path.c_str());
  errno = saved;
}

bool write_all(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The rename is durable only once the directory itself reaches the disk. A failure here leaves a
// complete file in place, so it is only logged.
void sync_directory(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || fsync(fd) != 0) LOG_WARNING("Cannot sync the directory %s after a save", dir.c_str());
  if (fd >= 0) close(fd);
}

// Gives the unnamed file fd the name target; false (errno set) when it cannot.
bool link_unnamed(int fd, const std::string& target) {
  char proc[64];
  snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  return linkat(AT_FDCWD, proc, AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

std::string uf_ResolvePath(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; hops++) {
    struct stat st {};
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    char target[4096];
    const ssize_t n = readlink(current.c_str(), target, sizeof target - 1);
    if (n <= 0) return current;
    target[n] = 0;
    if (target[0] == '/') {
      current = target;
    } else {
      std::string dir, base;
      split_path(current, &dir, &base);
      current = dir + "/" + target;
    }
  }
  return current;
}

std::string uf_TemporaryName(const std::string& resolved_path) {
  std::string dir, base;
  split_path(resolved_path, &dir, &base);
  return dir + "/." + base + ".ks-tmp";
}

int uf_WriteFile(const std::string& path, const void* data, size_t size, bool create_new) {
  const std::string target = uf_ResolvePath(path);
  std::string dir, base;
  split_path(target, &dir, &base);
  const std::string temporary = uf_TemporaryName(target);

  struct stat old {};
  const bool exists = stat(target.c_str(), &old) == 0;
  if (create_new && (exists || errno == EACCES)) {
    if (exists) errno = EEXIST;
    return UF_EXISTS;
  }

  bool named = false;
  int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // No unnamed files here: the temporary has its name from the start. One left by a killed
    // writer is taken over.
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    named = fd >= 0;
  }
  if (fd < 0) return UF_CANNOT_OPEN;

  auto fail = [&](int result) {
    close_keeping_errno(fd);
    if (named) unlink_keeping_errno(temporary);
    return result;
  };
  if (!write_all(fd, data, size)) return fail(UF_WRITE_FAILED);
  if (exists && fchmod(fd, old.st_mode & 07777) != 0)
    LOG_WARNING("Cannot give %s the permissions of the file it replaces", target.c_str());
  if (fsync(fd) != 0) return fail(UF_WRITE_FAILED);

  if (create_new) {
    // link refuses an existing name, so a file made since the probe above is never replaced.
    const bool linked = named ? link(temporary.c_str(), target.c_str()) == 0 : link_unnamed(fd, target);
    if (!linked) return fail(errno == EEXIST ? UF_EXISTS : UF_COMMIT_FAILED);
    if (named) unlink(temporary.c_str());
  } else {
    if (!named) {
      // A temporary left by a killed writer would block the link.
      unlink(temporary.c_str());
      if (!link_unnamed(fd, temporary)) return fail(UF_COMMIT_FAILED);
      named = true;
    }
    if (rename(temporary.c_str(), target.c_str()) != 0) return fail(UF_COMMIT_FAILED);
  }
  if (close(fd) != 0) {
    // The data were synced before the commit; a late close error changes nothing on disk.
    LOG_WARNING("Closing the saved file %s failed", target.c_str());
  }
  sync_directory(dir);
  return UF_OK;
}
