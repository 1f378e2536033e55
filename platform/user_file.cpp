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
    // One character by count: assigning the literal makes GCC 12 report a false -Wrestrict.
    dir->assign(1, '.');
    *base = path;
  } else {
    *dir = slash == 0 ? std::string(1, '/') : path.substr(0, slash);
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

namespace {

// Opens the temporary that will hold target's new contents: unnamed where the file system allows
// (a killed writer then leaves nothing), else named from the start (one left by a killed writer is
// taken over). -1 when none can be made.
int open_temporary(const std::string& dir, const std::string& temporary, bool* named) {
  *named = false;
  int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    *named = fd >= 0;
  }
  return fd;
}

// Syncs the written temporary fd and gives it target's place (a new name only with create_new);
// the temporary is closed and gone either way.
int commit_temporary(int fd, bool named, const std::string& target, const std::string& temporary, bool create_new) {
  std::string dir, base;
  split_path(target, &dir, &base);
  auto fail = [&](int result) {
    close_keeping_errno(fd);
    if (named) unlink_keeping_errno(temporary);
    return result;
  };
  struct stat old {};
  if (stat(target.c_str(), &old) == 0 && fchmod(fd, old.st_mode & 07777) != 0)
    LOG_WARNING("Cannot give %s the permissions of the file it replaces", target.c_str());
  if (fsync(fd) != 0) return fail(UF_WRITE_FAILED);

  if (create_new) {
    // link refuses an existing name, so a file made since the caller's probe is never replaced.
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

}  // namespace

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
  const int fd = open_temporary(dir, temporary, &named);
  if (fd < 0) return UF_CANNOT_OPEN;
  if (!write_all(fd, data, size)) {
    close_keeping_errno(fd);
    if (named) unlink_keeping_errno(temporary);
    return UF_WRITE_FAILED;
  }
  return commit_temporary(fd, named, target, temporary, create_new);
}

struct uf_stream {
  int fd = -1;
  bool named = false;
  off_t size = 0;  // bytes of whole writes so far
  std::string target, temporary;
};

uf_stream* uf_StreamOpen(const std::string& path) {
  auto* s = new uf_stream;
  s->target = uf_ResolvePath(path);
  s->temporary = uf_TemporaryName(s->target);
  std::string dir, base;
  split_path(s->target, &dir, &base);
  s->fd = open_temporary(dir, s->temporary, &s->named);
  if (s->fd < 0) {
    const int saved = errno;
    delete s;
    errno = saved;
    return nullptr;
  }
  return s;
}

bool uf_StreamWrite(uf_stream* s, const void* data, size_t size) {
  if (!s || s->fd < 0) return false;
  if (write_all(s->fd, data, size)) {
    s->size += static_cast<off_t>(size);
    return true;
  }
  // Whatever part of this write reached the file goes again, so the file ends on a whole write.
  const int saved = errno;
  if (ftruncate(s->fd, s->size) != 0 || lseek(s->fd, s->size, SEEK_SET) != s->size)
    LOG_WARNING("Cannot cut %s back after a failed write", s->target.c_str());
  errno = saved;
  return false;
}

int64_t uf_StreamSize(const uf_stream* s) { return s ? static_cast<int64_t>(s->size) : 0; }

int uf_StreamCommit(uf_stream* s) {
  if (!s) return UF_CANNOT_OPEN;
  const int result = commit_temporary(s->fd, s->named, s->target, s->temporary, false);
  delete s;
  return result;
}

void uf_StreamDiscard(uf_stream* s) {
  if (!s) return;
  close_keeping_errno(s->fd);
  if (s->named) unlink_keeping_errno(s->temporary);
  delete s;
}
