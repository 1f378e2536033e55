// File-system utilities over POSIX and std::filesystem.
#include "platform/ddio_file.h"

#include <fcntl.h>
#include <regex.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/game_globals.h"
#include "platform/log.h"
#include "platform/timer.h"

namespace fs = std::filesystem;

namespace {

bool is_sep(char c) { return c == '/' || c == '\\'; }

// Copies at most DDIO_MAX_PATH - 1 characters of [from, to) into out, when out is given.
void put_part(char* out, const char* from, const char* to) {
  // A null out means the caller does not want this part, which lets ddio_SplitFilePath pass its
  // pointers on unchecked.
  if (!out) return;
  // The cap leaves one byte for the NUL, so a part of 300 characters is cut to 259.
  size_t n = std::min(static_cast<size_t>(to - from), static_cast<size_t>(DDIO_MAX_PATH - 1));
  memcpy(out, from, n);
  out[n] = '\0';
}

}  // namespace

// A null path becomes an empty string. The other functions here that take a name rely on this: a
// null name then simply fails in stat or unlink.
std::string ddio_NormalizePath(const char* path) {
  std::string p = path ? path : "";
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

bool ddio_JoinPath(char* dest, size_t dest_size, const char* base, const char* first, ...) {
  if (!dest || dest_size == 0) return false;
  // The result is built in a separate string and copied to dest only at the end, which is what
  // allows dest and base to be the same buffer.
  std::string out = base ? base : "";
  auto append = [&out](const char* name) {
    // The back() test accepts either slash, so "data\" followed by "a.txt" gives "data\a.txt"
    // without a second separator. An empty text gets none, which keeps a relative path from
    // turning into an absolute one.
    if (!out.empty() && !is_sep(out.back())) out += '/';
    out += name;
  };
  // A null first is already the end of the list, so the variable arguments are not read at all in
  // that case.
  if (first) {
    append(first);
    va_list ap;
    va_start(ap, first);
    while (const char* name = va_arg(ap, const char*)) append(name);
    va_end(ap);
  }
  // Equality is also too long because the NUL needs a byte: with dest_size 8, seven characters fit
  // and eight do not.
  if (out.size() >= dest_size) {
    LOG_ERROR("Path too long for its buffer: %s", out.c_str());
    dest[0] = '\0';
    return false;
  }
  memcpy(dest, out.c_str(), out.size() + 1);
  return true;
}

void ddio_SplitFilePath(const char* path, char* dir, char* name, char* ext) {
  const char* p = path ? path : "";
  const char* end = p + strlen(p);
  const char* file = p;
  // After the loop, file points just past the last separator, or at the start of the path when
  // there is none.
  for (const char* q = p; q < end; q++)
    if (is_sep(*q)) file = q + 1;
  const char* dot = nullptr;
  // The search for the dot starts at the file name, so a dot in a directory does not count:
  // "v1.2/readme" has no extension. "data/a.b.txt" splits into "data/", "a.b" and ".txt", while
  // ".cfg" gives an empty name and the extension ".cfg".
  for (const char* q = file; q < end; q++)
    if (*q == '.') dot = q;
  if (!dot) dot = end;
  put_part(dir, p, file);
  put_part(name, file, dot);
  put_part(ext, dot, end);
}

bool ddio_FilesDiffer(const char* a, const char* b) {
  struct stat sa, sb;
  if (stat(ddio_NormalizePath(a).c_str(), &sa) != 0 || stat(ddio_NormalizePath(b).c_str(), &sb) != 0) return true;
  return sa.st_size != sb.st_size || sa.st_mtim.tv_sec != sb.st_mtim.tv_sec || sa.st_mtim.tv_nsec != sb.st_mtim.tv_nsec;
}

void ddio_CopyFileTime(const char* dest, const char* src) {
  std::string d = ddio_NormalizePath(dest);
  std::string s = ddio_NormalizePath(src);
  // Both the stat and the write are repeated on the second attempt, so the times are read afresh
  // after the pause. Failure is reported only in the log.
  for (int attempt = 0; attempt < 2; attempt++) {
    struct stat st;
    if (stat(s.c_str(), &st) == 0) {
      struct timespec times[2] = {st.st_atim, st.st_mtim};
      if (utimensat(AT_FDCWD, d.c_str(), times, 0) == 0) return;
    }
    LOG_WARNING("Couldn't copy file time for %s! Error=%d", d.c_str(), errno);
    if (attempt == 0) timer_SleepMs(500);
  }
}

bool ddio_DeleteFile(const char* name) { return unlink(ddio_NormalizePath(name).c_str()) == 0; }

int ddio_GetFileLength(FILE* stream) {
  if (!stream) return -1;
  struct stat st;
  if (fstat(fileno(stream), &st) != 0) return -1;
  // The size is capped at 0x7fffffff, since a larger one would not fit the int result.
  return static_cast<int>(std::min<off_t>(st.st_size, 0x7fffffff));
}

std::vector<fs::path> ddio_ListLogicalDrives() { return {fs::path("/")}; }

int ddio_GetLogicalDrives(char** drives, int max) {
  if (!drives || max <= 0) return 0;
  int count = 0;
  for (const auto& root : ddio_ListLogicalDrives()) {
    if (count >= max) break;
    char* copy = strdup(root.string().c_str());
    if (!copy) break;
    drives[count++] = copy;
  }
  return count;
}

bool ddio_IsProcessAlive(uint32_t pid) {
  // 0 and ids beyond pid_t would name a process group or every process to kill().
  if (pid == 0 || pid > 0x7fffffffu) return false;
  // Signal 0 delivers nothing; kill() only checks that the process exists and that we may signal
  // it.
  if (kill(static_cast<pid_t>(pid), 0) != 0) return false;
  // A process that has ended but was not reaped yet still answers kill(); its state says Z.
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  // kill() has already found the process, so an unreadable or oddly shaped stat line counts as
  // alive.
  if (!std::getline(stat_file, line)) return true;
  // The process name stands in parentheses and may itself contain ')' or spaces, so the last ')'
  // is the one that ends it. In "12 (a) b) S 1" the state S is two characters after that.
  size_t paren = line.rfind(')');
  if (paren == std::string::npos || paren + 2 >= line.size()) return true;
  char state = line[paren + 2];
  return state != 'Z' && state != 'X';
}

uint32_t ddio_GetCurrentProcessId() { return static_cast<uint32_t>(getpid()); }

void ddio_StoreCurrentDir() {
  char buf[BASE_DIRECTORY_SIZE];
  if (getcwd(buf, sizeof buf)) memcpy(Base_directory, buf, sizeof buf);
}

bool ddio_RestoreCurrentDir() { return chdir(Base_directory) == 0; }

void ddio_ForEachMatchingFile(const fs::path& dir, const char* pattern,
                              const std::function<void(const fs::path&)>& callback) {
  fs::path d = ddio_NormalizePath(dir.string().c_str());
  std::error_code ec;
  fs::file_status st = fs::status(d, ec);
  // A missing directory is no error here: its status is not a directory, so the next line returns
  // quietly.
  if (ec && ec != std::errc::no_such_file_or_directory) throw fs::filesystem_error("status", d, ec);
  if (!fs::is_directory(st)) return;

  // Anchored, so that the whole name has to match, not a part of it.
  std::string whole = std::string("^(") + (pattern ? pattern : "") + ")$";
  regex_t re;
  if (int err = regcomp(&re, whole.c_str(), REG_EXTENDED | REG_NOSUB)) {
    char why[128];
    regerror(err, &re, why, sizeof why);
    LOG_ERROR("Bad file pattern %s: %s", pattern ? pattern : "", why);
    return;
  }
  // The compiled expression is released on every way out, including an exception from the callback
  // or from the directory walk. It is set up only after regcomp has succeeded, so regfree never
  // sees a failed expression.
  struct Freer {
    regex_t* re;
    ~Freer() { regfree(re); }
  } freer{&re};
  for (const auto& entry : fs::directory_iterator(d)) {
    std::string name = entry.path().filename().string();
    // status() follows symbolic links, so a link to a regular file is matched by the link's own
    // name. A dangling link, or an entry deleted during the walk, reports "not found" and is
    // skipped.
    fs::file_status est = fs::status(entry.path(), ec);
    if (ec && ec != std::errc::no_such_file_or_directory) throw fs::filesystem_error("status", entry.path(), ec);
    if (fs::is_regular_file(est) && regexec(&re, name.c_str(), 0, nullptr, 0) == 0) callback(entry.path());
  }
}
