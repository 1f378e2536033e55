// Path helpers of the file layer: both separators, name folding, and the lookup of names that
// differ only in case, against a cached listing of each directory. A listing is trusted while its
// directory's identity and modification time stay the same; a miss in a listing taken close to the
// directory's last change lists it again, because the file system's clock is coarse.
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>
#include <unordered_map>

#include "files/cfile_local.h"

namespace fs = std::filesystem;

namespace cfile_internal {

int fold_compare(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; i++) {
    unsigned char ca = fold(static_cast<unsigned char>(a[i]));
    unsigned char cb = fold(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
  return 0;
}

std::string folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(fold(static_cast<unsigned char>(c)));
  return out;
}

std::string slash_text(const fs::path& p) {
  std::string s = p.string();
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

std::string_view name_extension(std::string_view final_name) {
  if (final_name == "." || final_name == "..") return {};
  size_t dot = final_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return final_name.substr(dot);
}

namespace {

// A saved errno, put back when the scope ends: the callers' errno is the last failing open's.
struct ErrnoKeeper {
  int saved = errno;
  ~ErrnoKeeper() { errno = saved; }
};

struct Listing {
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mtime{};
  timespec listed_at{};
  std::unordered_map<std::string, std::string> by_folded;  // first name in listing order
};

constexpr size_t MAX_CACHED_LISTINGS = 256;
std::unordered_map<std::string, Listing> g_listings;

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// True when the listing was taken so soon after the directory's last change that a later change
// may not have moved its modification time.
bool listing_is_racy(const Listing& l) { return l.listed_at.tv_sec - l.mtime.tv_sec < 2; }

bool fill_listing(const std::string& dir, const struct stat& st, Listing* l) {
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  l->dev = st.st_dev;
  l->ino = st.st_ino;
  l->mtime = st.st_mtim;
  clock_gettime(CLOCK_REALTIME, &l->listed_at);
  l->by_folded.clear();
  while (dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    l->by_folded.emplace(folded(e->d_name), e->d_name);
  }
  closedir(d);
  return true;
}

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

}  // namespace

bool path_exists(const std::string& path) {
  ErrnoKeeper keep;
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) {
  ErrnoKeeper keep;
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// The first name in directory equal to wanted after folding, from the cached listing (taken again
// when the directory changed). *listed is false when no listing could be had.
std::string lookup_folded(const std::string& directory, const std::string& wanted, bool* listed) {
  *listed = false;
  if (wanted.empty()) return {};
  std::string dir = directory.empty() ? "." : directory;
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  std::error_code ec;
  std::string key = fs::absolute(dir, ec).string();
  if (ec) key = dir;

  auto it = g_listings.find(key);
  bool fresh = false;
  if (it == g_listings.end() || it->second.dev != st.st_dev || it->second.ino != st.st_ino ||
      !same_time(it->second.mtime, st.st_mtim)) {
    if (g_listings.size() >= MAX_CACHED_LISTINGS) g_listings.clear();
    Listing l;
    if (!fill_listing(dir, st, &l)) return {};
    it = g_listings.insert_or_assign(key, std::move(l)).first;
    fresh = true;
  }
  std::string f = folded(wanted);
  auto hit = it->second.by_folded.find(f);
  if (hit == it->second.by_folded.end() && !fresh && listing_is_racy(it->second)) {
    if (!fill_listing(dir, st, &it->second)) return {};
    hit = it->second.by_folded.find(f);
  }
  *listed = true;
  return hit == it->second.by_folded.end() ? std::string() : hit->second;
}

}  // namespace

std::string find_folded_name(const std::string& directory, const std::string& wanted) {
  ErrnoKeeper keep;
  bool listed;
  return lookup_folded(directory, wanted, &listed);
}

bool listing_lacks(const std::string& directory, const std::string& name) {
  ErrnoKeeper keep;
  bool listed;
  return lookup_folded(directory, name, &listed).empty() && listed;
}

std::string resolve_case(const std::string& path) {
  ErrnoKeeper keep;
  if (path.empty()) return {};
  // The usual miss: a bare name in an existing directory. One listing lookup settles it.
  size_t last = path.rfind('/');
  if (last != std::string::npos && last + 1 < path.size()) {
    std::string parent = path.substr(0, last == 0 ? 1 : last);
    if (is_directory(parent)) {
      std::string real = find_folded_name(parent, path.substr(last + 1));
      return real.empty() ? std::string() : join(parent, real);
    }
  }
  std::string cur = path[0] == '/' ? "/" : "";
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string comp = path.substr(i, j - i);
    i = j + 1;
    if (comp.empty()) continue;
    std::string candidate = join(cur, comp);
    if (comp == "." || comp == ".." || path_exists(candidate)) {
      cur = candidate;
      continue;
    }
    std::string real = find_folded_name(cur, comp);
    if (real.empty()) return {};
    cur = join(cur, real);
  }
  return cur;
}

namespace {

// fopen that refuses directories (which the C library would open for reading). *length receives
// the file's length from the same fstat, clamped to 0..INT32_MAX (0 when fstat fails).
FILE* open_file(const std::string& path, const char* fmode, int32_t* length) {
  FILE* f = fopen(path.c_str(), fmode);
  if (!f) return nullptr;
  struct stat st;
  *length = 0;
  if (fstat(fileno(f), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      fclose(f);
      errno = EISDIR;
      return nullptr;
    }
    if (st.st_size > 0) *length = st.st_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(st.st_size);
  }
  return f;
}

}  // namespace

FILE* open_resolved(const std::string& path, const char* fmode, bool resolve, std::string* opened_path,
                    int32_t* length) {
  FILE* f = open_file(path, fmode, length);
  if (f) {
    *opened_path = path;
    return f;
  }
  int err = errno;
  if (resolve && (err == ENOENT || err == ENOTDIR)) {
    std::string real = resolve_case(path);
    if (!real.empty() && real != path) {
      f = open_file(real, fmode, length);
      if (f) *opened_path = real;
      return f;
    }
  }
  errno = err;
  return nullptr;
}

}  // namespace cfile_internal
