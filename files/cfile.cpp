// The file layer: the search-path tables, opening by the search order, closing, and every read,
// write and position operation on an open CFILE. Positions are relative to the file's data, which
// for an archive entry begin at its offset inside the archive's stream.
#include "files/cfile.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <map>
#include <memory>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "files/cfile_local.h"
#include "platform/ddio_file.h"
#include "platform/error.h"
#include "platform/log.h"

namespace fs = std::filesystem;
using namespace cfile_internal;

namespace {

// Search directories (absolute) with their "registered with extensions" flag, and the extension
// table. std::filesystem::path orders element by element: root name, root directory, then each
// name by character code; names are stored with '/' only, so both separators compare alike.
std::map<fs::path, bool> g_search_paths;
std::map<fs::path, std::string> g_extensions;

cfile_error g_error;
char g_error_text[512];
char g_error_name[260];

int64_t g_open_count = 0;

constexpr int COPY_BLOCK = 5000;

// The directory text without trailing separators (the root stays "/").
std::string directory_text(const fs::path& p) {
  std::string s = slash_text(p);
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string join_dir(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

int64_t data_offset(const CFILE* f) { return static_cast<uint32_t>(f->lib_offset); }

// The position relative to the data, from the typed readers' cursor while it lies in the buffer.
int32_t position_of(const CFILE* f) {
  if (f->read_end) return f->buffer_start + f->buffer_length + static_cast<int32_t>(f->read_from_end);
  return f->parked_position;
}

// Moves the position; the cursor follows it into the buffer (its end included) or is cleared.
void set_position(CFILE* f, int32_t pos) {
  f->parked_position = pos;
  const int64_t offset = int64_t{pos} - f->buffer_start;
  if (f->buffer && offset >= 0 && offset <= f->buffer_length) {
    f->read_end = f->buffer + f->buffer_length;
    f->read_from_end = offset - f->buffer_length;
  } else {
    f->read_end = nullptr;
    f->read_from_end = 0;
  }
}

// Files opened for reading never move their stream: every read is a pread at the data's offset
// plus the position, served from the file's buffer when small, so an archive entry needs no seek
// of the stream it shares with its archive, and typed reads cost no system call each. A fill is
// READ_BUFFER bytes; fills that continue the one before double up to READ_BUFFER_MAX, so reading a
// big file through small reads costs few system calls while a jump reads little.
constexpr int READ_BUFFER = 4096;
constexpr int READ_BUFFER_MAX = 256 * 1024;

bool reads_by_position(const CFILE* f) { return !(f->flags & CF_WRITING); }

// Reads n bytes at the absolute offset; the bytes got (fewer at the end of the file or on an error,
// with errno set by the failing call).
size_t pread_full(int fd, void* dst, size_t n, int64_t at) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = pread(fd, static_cast<char*>(dst) + got, n - got, static_cast<off_t>(at + static_cast<int64_t>(got)));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

// Fills the buffer from data position pos (0 <= pos <= size) with as much as it holds of the rest.
void fill_buffer(CFILE* f, int32_t pos) {
  const int32_t position = position_of(f);  // the cursor is taken again over the new bytes
  const bool continues =
      f->buffer_length > 0 && static_cast<int64_t>(pos) == int64_t{f->buffer_start} + f->buffer_length;
  f->buffer_fill = continues ? std::min(f->buffer_fill * 2, READ_BUFFER_MAX) : READ_BUFFER;
  const int32_t want = static_cast<int32_t>(std::min<int64_t>(f->buffer_fill, static_cast<int64_t>(f->size) - pos));
  if (!f->buffer_storage || want > f->buffer_capacity) {
    // Never more than the data holds, so a small file gets a small buffer.
    f->buffer_storage.reset(new unsigned char[static_cast<size_t>(std::max(want, 1))]);
    f->buffer_capacity = std::max(want, 1);
  }
  f->buffer = f->buffer_storage.get();
  f->buffer_start = pos;
  f->buffer_length = static_cast<int32_t>(
      pread_full(fileno(f->file), f->buffer_storage.get(), static_cast<size_t>(want), data_offset(f) + pos));
  set_position(f, position);
}

// Copies count bytes of the data from position pos (inside the data); false on a short read. A
// memory file's buffer holds all its data, so its reads never reach the stream part.
bool read_at(CFILE* f, unsigned char* out, int32_t pos, int32_t count) {
  // A bulk read takes the rest of its bytes straight from the file even when the buffer held the
  // first ones: refilling the buffer for the few left over would make the next bulk read start
  // inside it again, and every byte after would be copied twice.
  const bool bulk = count >= READ_BUFFER;
  const int64_t end = static_cast<int64_t>(f->buffer_start) + f->buffer_length;
  if (pos >= f->buffer_start && pos < end) {
    const int32_t have = static_cast<int32_t>(std::min<int64_t>(count, end - pos));
    memcpy(out, f->buffer + (pos - f->buffer_start), static_cast<size_t>(have));
    out += have;
    pos += have;
    count -= have;
  }
  if (count == 0) return true;
  if (bulk)
    return pread_full(fileno(f->file), out, static_cast<size_t>(count), data_offset(f) + pos) ==
           static_cast<size_t>(count);
  fill_buffer(f, pos);
  if (f->buffer_length < count) return false;
  memcpy(out, f->buffer, static_cast<size_t>(count));
  return true;
}

// The byte at data position pos (inside the data), or -1 when it cannot be read.
int byte_at(CFILE* f, int32_t pos) {
  if (pos < f->buffer_start || pos >= f->buffer_start + f->buffer_length) {
    fill_buffer(f, pos);
    if (f->buffer_length == 0) return -1;
  }
  return f->buffer[static_cast<size_t>(pos - f->buffer_start)];
}

void advance(CFILE* f, size_t n) {
  set_position(f, static_cast<int32_t>(static_cast<uint32_t>(position_of(f)) + static_cast<uint32_t>(n)));
}

// Puts n bytes into the stream; in text mode each '\n' goes out as CR LF. Returns the bytes the
// stream took; *ok is false when it took fewer than it was given.
size_t put_bytes(CFILE* f, const void* data, size_t n, bool* ok) {
  const char* p = static_cast<const char*>(data);
  if (!f->file) {
    // A memory file has no stream to write to: every write fails.
    errno = EBADF;
    *ok = false;
    return 0;
  }
  *ok = true;
  if (!(f->flags & CF_TEXT)) {
    size_t w = fwrite(p, 1, n, f->file);
    *ok = w == n;
    return w;
  }
  size_t total = 0;
  while (n > 0) {
    const char* nl = static_cast<const char*>(memchr(p, '\n', n));
    size_t seg = nl ? static_cast<size_t>(nl - p) : n;
    if (seg > 0) {
      size_t w = fwrite(p, 1, seg, f->file);
      total += w;
      if (w != seg) {
        *ok = false;
        return total;
      }
    }
    if (!nl) break;
    size_t w = fwrite("\r\n", 1, 2, f->file);
    total += w;
    if (w != 2) {
      *ok = false;
      return total;
    }
    p += seg + 1;
    n -= seg + 1;
  }
  return total;
}

// Writes a little-endian value of a typed writer.
void put_value(CFILE* f, const void* le_bytes, size_t n) {
  if (!(f->flags & CF_WRITING)) return;
  bool ok;
  size_t w = put_bytes(f, le_bytes, n, &ok);
  advance(f, w);
  if (!ok) cf_ThrowError(CFE_WRITING, f, strerror(errno));
}

template <typename T>
void write_value(CFILE* f, T v) {
  unsigned char b[sizeof(T)];
  memcpy(b, &v, sizeof(T));
  if constexpr (std::endian::native == std::endian::big) std::reverse(b, b + sizeof(T));
  put_value(f, b, sizeof(T));
}

}  // namespace

// ---- Opening and the search order ----

bool cf_AddSearchPath(const fs::path& directory, const std::vector<std::string>& extensions) {
  std::string dir = directory_text(directory);
  if (dir.empty()) return false;
  if (!fs::is_directory(fs::status(dir))) {
    // A directory whose name differs only in case is the same data directory.
    std::string real = resolve_case(dir);
    if (real.empty() || !is_directory(real)) return false;
    dir = real;
  }
  fs::path absolute = fs::absolute(dir);
  g_search_paths[absolute] = !extensions.empty();
  for (const std::string& ext : extensions)
    if (!ext.empty()) g_extensions[fs::path(ext)] = dir;
  return true;
}

void cf_ClearSearchPaths() {
  g_search_paths.clear();
  g_extensions.clear();
}

CFILE* open_file_in_directory(const fs::path& name, const char* mode, const fs::path& directory) {
  if (!mode || !mode[0]) {
    errno = EINVAL;
    return nullptr;
  }
  std::string n = slash_text(name);
  std::string d = directory_text(directory);
  std::string path = (!d.empty() && is_directory(d)) ? join_dir(d, n) : n;

  // Streams are always raw: text-mode reading is done by cf_ReadChar and text-mode writing by
  // put_bytes, so a file's bytes and positions are the same on every platform.
  char fmode[3] = {mode[0], 'b', 0};
  if (mode[0] == 'w' && mode[1] != 't') fmode[1] = mode[1];

  std::string opened;
  int32_t length = 0;
  FILE* stream = open_resolved(path, fmode, mode[0] == 'r', &opened, &length);
  if (!stream) return nullptr;

  CFILE* f = new (std::nothrow) CFILE;
  char* copy = strdup(opened.c_str());
  if (!f || !copy) Error("Out of memory in open_file_in_directory()");
  f->name = copy;
  f->file = stream;
  f->lib_handle = -1;
  f->size = length;
  f->lib_offset = 0;
  f->parked_position = 0;
  // Set here too (cf_Open sets it again) so a written file's seeks always move its stream.
  f->flags = mode[0] == 'w' ? CF_WRITING : 0;
  count_open();
  return f;
}

CFILE* cf_Open(const fs::path& name, const char* mode) {
  if (!mode || !mode[0]) {
    errno = EINVAL;
    return nullptr;
  }
  std::string text = slash_text(name);
  size_t slash = text.rfind('/');
  std::string_view final_name =
      slash == std::string::npos ? std::string_view(text) : std::string_view(text).substr(slash + 1);

  int err = errno;
  CFILE* f = nullptr;
  auto attempt = [&](const fs::path& dir) {
    // A miss in a search directory is answered from its cached listing, without trying to open.
    if (mode[0] == 'r' && slash == std::string::npos && !dir.empty() && text != "." && text != ".." &&
        listing_lacks(directory_text(dir), text)) {
      errno = err = ENOENT;  // as the failed open would leave it
      return false;
    }
    f = open_file_in_directory(text, mode, dir);
    if (!f) err = errno;
    return f != nullptr;
  };

  if (slash != std::string::npos || mode[0] == 'w') {
    attempt({});
  } else {
    std::string ext(name_extension(final_name));
    for (const auto& [e, dir] : g_extensions)
      if (fold_compare(e.c_str(), ext.c_str(), 256) == 0 && attempt(dir)) break;
    if (!f)
      for (const auto& [dir, with_extensions] : g_search_paths)
        if (!with_extensions && attempt(dir)) break;
    if (!f) {
      f = open_file_in_lib(text.c_str());
      if (!f) err = errno;
    }
  }
  if (!f) {
    errno = err;
    return nullptr;
  }
  if (mode[0] == 'w') f->flags |= CF_WRITING;
  if (mode[1] == 't') f->flags |= CF_TEXT;
  return f;
}

CFILE* cf_OpenMemory(const void* data, int size, const char* name) {
  if (size < 0 || (!data && size > 0)) return nullptr;
  CFILE* f = new (std::nothrow) CFILE;
  char* copy = strdup(name ? name : "");
  if (!f || !copy) Error("Out of memory in cf_OpenMemory()");
  f->name = copy;
  f->size = size;
  // The whole range is the read buffer, so every read inside it is a copy and nothing ever fills it.
  f->buffer = static_cast<const unsigned char*>(data);
  f->buffer_start = 0;
  f->buffer_length = size;
  f->buffer_capacity = size;
  set_position(f, 0);
  return f;
}

void cf_Close(CFILE* file) {
  if (!file) return;
  // Ownership of the name follows the kind of file, never the data offset.
  // An archive entry reads through its archive's stream, which the archive closes.
  if (file->file && file->lib_handle == -1) fclose(file->file);
  if (file->lib_handle == -1) free(file->name);
  delete file;
}

int cf_Exists(const fs::path& name) {
  CFILE* f = cf_Open(name, "rb");
  if (!f) return errno == EACCES ? 1 : 0;
  int result = f->lib_handle != -1 ? 2 : 1;
  cf_Close(f);
  return result;
}

fs::path cf_FindRealFileName(const fs::path& name, const fs::path& directory) {
  std::string n = slash_text(name);
  std::string d = slash_text(directory);
  std::string whole = d.empty() ? n : join_dir(d, n);
  size_t slash = n.rfind('/');
  std::string final_name = slash == std::string::npos ? n : n.substr(slash + 1);
  if (path_exists(whole)) return final_name;
  std::string parent = slash == std::string::npos ? "" : n.substr(0, slash);
  std::string dir_of_file = d.empty() ? parent : (parent.empty() ? d : join_dir(d, parent));
  if (final_name.empty()) return {};
  fs::path probe = dir_of_file.empty() ? fs::path(".") : fs::path(dir_of_file);
  if (!fs::is_directory(fs::status(probe))) return {};
  return find_folded_name(probe.string(), final_name);
}

bool cf_IsSafeRelativePath(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  if (name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && name[1] == ':' && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return false;
  size_t i = 0;
  while (i <= name.size()) {
    size_t j = name.find_first_of("/\\", i);
    if (j == std::string::npos) j = name.size();
    if (name.compare(i, j - i, "..") == 0 && j - i == 2) return false;
    i = j + 1;
  }
  return true;
}

int64_t cf_GetOpenCount() { return g_open_count; }

void cfile_internal::count_open() { g_open_count++; }

// ---- Reading ----

int cf_ReadBytes(void* buffer, int count, CFILE* file) {
  // A negative count, or a position before the data, is refused like a request past the end.
  const int32_t position = position_of(file);
  if (count >= 0 && position >= 0 && static_cast<int64_t>(position) + count <= static_cast<int64_t>(file->size)) {
    if (count == 0) return 0;
    if (reads_by_position(file)) {
      if (read_at(file, static_cast<unsigned char*>(buffer), position, count)) {
        set_position(file, position + count);
        return count;
      }
      LOG_ERROR("Error reading %d bytes from position %d of file <%s>; errno=%d.", count, position, file->name, errno);
      return 0;
    }
    size_t got = fread(buffer, 1, static_cast<size_t>(count), file->file);
    if (got == static_cast<size_t>(count)) {
      set_position(file, position + count);
      return count;
    }
    // The stream moved over the part it delivered; put it back where the position says.
    int err = errno;
    clearerr(file->file);
    fseeko(file->file, static_cast<off_t>(data_offset(file) + position), SEEK_SET);
    errno = err;
  }
  LOG_ERROR("Error reading %d bytes from position %d of file <%s>; errno=%d.", count, position, file->name, errno);
  return 0;
}

int cf_ReadChar(CFILE* file) {
  int32_t position = position_of(file);
  if (static_cast<uint32_t>(position) >= static_cast<uint32_t>(file->size)) return -1;
  if (reads_by_position(file)) {
    int c = byte_at(file, position);
    if (c == -1) return -1;
    set_position(file, ++position);
    if (!(file->flags & CF_TEXT) || c != '\r') return c;
    if (static_cast<uint32_t>(position) >= static_cast<uint32_t>(file->size)) return '\n';
    if (byte_at(file, position) == '\n') set_position(file, position + 1);
    return '\n';
  }
  int c = getc(file->file);
  if (c == EOF) return -1;
  set_position(file, ++position);
  if (!(file->flags & CF_TEXT) || c != '\r') return c;
  if (static_cast<uint32_t>(position) >= static_cast<uint32_t>(file->size)) return '\n';
  int next = getc(file->file);
  if (next == '\n')
    set_position(file, position + 1);
  else if (next != EOF)
    ungetc(next, file->file);
  return '\n';
}

int cf_ReadTerminatedString(char* buffer, int size, CFILE* file) {
  if (size <= 0) return -1;
  const int terminator = (file->flags & CF_TEXT) ? '\n' : 0;
  int n = 0;
  for (;;) {
    int c = cf_ReadChar(file);
    if (c == -1) {
      if (static_cast<uint32_t>(position_of(file)) < static_cast<uint32_t>(file->size)) {
        int err = errno;
        buffer[std::min(n, size - 1)] = 0;
        cf_ThrowError(CFE_READING, file, strerror(err));
      }
      break;
    }
    if (c == terminator) break;
    if (n < size - 1) buffer[n] = static_cast<char>(c);
    n++;
  }
  buffer[std::min(n, size - 1)] = 0;
  return n;
}

// ---- Writing ----

int cf_WriteBytes(const void* data, int count, CFILE* file) {
  if (!(file->flags & CF_WRITING) || count <= 0) return 0;
  bool ok;
  size_t w = put_bytes(file, data, static_cast<size_t>(count), &ok);
  advance(file, w);
  if (!ok) cf_ThrowError(CFE_WRITING, file, strerror(errno));
  return count;
}

int cf_WriteTerminatedString(CFILE* file, const char* text) {
  size_t len = strlen(text);
  bool ok;
  if (len > 0 && (file->flags & CF_WRITING)) {
    size_t w = put_bytes(file, text, len, &ok);
    advance(file, w);
    if (!ok) cf_ThrowError(CFE_WRITING, file, strerror(errno));
  }
  const char terminator = (file->flags & CF_TEXT) ? '\n' : 0;
  put_bytes(file, &terminator, 1, &ok);
  if (!ok) cf_ThrowError(CFE_WRITING, file, strerror(errno));
  advance(file, (file->flags & CF_TEXT) ? 2 : 1);
  return static_cast<int>(len) + 1;
}

int cf_Printf(CFILE* file, const char* format, ...) {
  char small[1024];
  std::string big;
  const char* text = small;
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(small, sizeof small, format, ap);
  va_end(ap);
  if (n < 0) return -1;
  if (static_cast<size_t>(n) >= sizeof small) {
    big.resize(static_cast<size_t>(n) + 1);
    va_start(ap, format);
    vsnprintf(big.data(), big.size(), format, ap);
    va_end(ap);
    text = big.c_str();
  }
  bool ok;
  size_t w = put_bytes(file, text, static_cast<size_t>(n), &ok);
  advance(file, w);
  return ok ? n : -1;
}

void cf_WriteInt32(CFILE* file, int32_t value) { write_value(file, value); }
void cf_WriteInt16(CFILE* file, int16_t value) { write_value(file, value); }
void cf_WriteFloat32(CFILE* file, float value) { write_value(file, value); }
void cf_WriteFloat64(CFILE* file, double value) { write_value(file, value); }

int cf_WriteUInt8(CFILE* file, uint8_t value) {
  bool ok;
  put_bytes(file, &value, 1, &ok);
  if (!ok) cf_ThrowError(CFE_WRITING, file, strerror(errno));
  advance(file, ((file->flags & CF_TEXT) && value == '\n') ? 2 : 1);
  return position_of(file);
}

// ---- Position ----

int cf_GetLength(CFILE* file) { return file->size; }
int cf_Tell(CFILE* file) { return position_of(file); }

bool cf_AtEnd(CFILE* file) { return static_cast<uint32_t>(position_of(file)) >= static_cast<uint32_t>(file->size); }

int cf_Seek(CFILE* file, int offset, int origin) {
  int64_t target;
  switch (origin) {
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = static_cast<int64_t>(offset) + position_of(file); break;
    case SEEK_END: target = static_cast<int64_t>(offset) + file->size; break;
    default: return 1;
  }
  if (reads_by_position(file)) {
    // The stream is never moved; the seek is checked as the stream's would be.
    if (data_offset(file) + target < 0) {
      errno = EINVAL;
      return -1;
    }
    set_position(file, static_cast<int32_t>(target));
    return 0;
  }
  int result = fseeko(file->file, static_cast<off_t>(data_offset(file) + target), SEEK_SET);
  off_t now = ftello(file->file);
  if (now >= 0) set_position(file, static_cast<int32_t>(now - data_offset(file)));
  return result;
}

void cf_Rewind(CFILE* file) {
  if (!reads_by_position(file)) fseeko(file->file, static_cast<off_t>(data_offset(file)), SEEK_SET);
  set_position(file, 0);
}

// ---- Whole files and errors ----

uint32_t cf_ComputeCRC32(CFILE* file) {
  // zlib's crc32 is the standard CRC-32 (reflected polynomial 0xEDB88320, initial value and final
  // complement all ones), so a failed read still answers 0xFFFFFFFF as before.
  constexpr int CRC_BLOCK = 64 * 1024;
  std::unique_ptr<unsigned char[]> block(new unsigned char[CRC_BLOCK]);
  uLong crc = crc32(0L, Z_NULL, 0);
  while (static_cast<uint32_t>(position_of(file)) < static_cast<uint32_t>(file->size)) {
    int n = std::min(CRC_BLOCK, file->size - position_of(file));
    if (cf_ReadBytes(block.get(), n, file) != n) return 0xFFFFFFFFu;
    crc = crc32(crc, block.get(), static_cast<uInt>(n));
  }
  return static_cast<uint32_t>(crc);
}

uint32_t cf_GetFileCRC32(const fs::path& name) {
  CFILE* f = cf_Open(name, "rb");
  if (!f) return 0xFFFFFFFFu;
  uint32_t crc = cf_ComputeCRC32(f);
  cf_Close(f);
  return crc;
}

bool cf_DuplicateFile(const fs::path& destination, const fs::path& source, bool keep_time) {
  std::string dest_text = slash_text(destination);
  std::string src_text = slash_text(source);
  if (fold_compare(dest_text.c_str(), src_text.c_str()) == 0) return true;

  CFILE* in = cf_Open(source, "rb");
  if (!in) return false;
  CFILE* out = cf_Open(destination, "wb");
  if (!out) {
    cf_Close(in);
    return false;
  }
  bool ok = true;
  unsigned char block[COPY_BLOCK];
  try {
    while (position_of(in) < in->size) {
      int n = std::min(COPY_BLOCK, in->size - position_of(in));
      if (cf_ReadBytes(block, n, in) != n) {
        ok = false;
        break;
      }
      cf_WriteBytes(block, n, out);
    }
  } catch (cfile_error*) {
    ok = false;
  }
  if (fflush(out->file) != 0) ok = false;
  bool from_disk = in->lib_handle == -1;
  std::string src_path = in->name;
  std::string out_path = out->name;
  cf_Close(in);
  cf_Close(out);
  if (!ok) {
    // A partial copy is worse than none: callers take the file's presence as success.
    remove(out_path.c_str());
    return false;
  }
  if (from_disk && keep_time) cf_CopyFileTime(out_path, src_path);
  return true;
}

bool cf_FilesDiffer(const fs::path& a, const fs::path& b) { return ddio_FilesDiffer(a.c_str(), b.c_str()); }

void cf_CopyFileTime(const fs::path& destination, const fs::path& source) {
  ddio_CopyFileTime(destination.c_str(), source.c_str());
}

void cf_ThrowError(int kind, CFILE* file, const char* message) {
  snprintf(g_error_text, sizeof g_error_text, "%s", message ? message : "");
  g_error.kind = kind;
  g_error.message = g_error_text;
  g_error.file = file;
  snprintf(g_error_name, sizeof g_error_name, "%s", file && file->name ? file->name : "");
  g_error.name = g_error_name;
  throw &g_error;
}
