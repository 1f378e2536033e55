// The ZIP reader: finds the end-of-central-directory record, lists the central directory from
// memory, and extracts stored or deflated (raw deflate through zlib) entries. Works on a plain
// stdio stream of the archive, not through the file layer.
#include "files/unzip.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <zlib.h>

namespace {

// The sizes cover only the fixed part of each record; the name, extra field and comment follow it
// and have their own length fields.
constexpr size_t END_RECORD_SIZE = 22;
constexpr size_t CENTRAL_HEADER_SIZE = 46;
constexpr size_t LOCAL_HEADER_SIZE = 30;
constexpr uint8_t END_SIGNATURE[4] = {0x50, 0x4b, 0x05, 0x06};

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Bytes are joined one by one, so neither the alignment of p nor the byte order of the machine
// matters. The top byte is widened to unsigned first, because shifting a value of 0x80 or more by
// 24 would overflow int.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Where raw deflate data go: a file in blocks of 1024 bytes, or the caller's buffer at once.
struct InflateTarget {
  FILE* file = nullptr;       // extraction to a file
  uint8_t* memory = nullptr;  // extraction to memory
};

// Inflates compressed bytes of raw deflate data from in into target; the output may hold exactly
// uncompressed bytes. ZIP_OK, ZIP_ERR_WRITE or ZIP_ERR_INFLATE.
int inflate_entry(FILE* in, uint32_t compressed, uint32_t uncompressed, const InflateTarget& target) {
  const size_t piece = target.file ? 1024 : 16384;
  // One byte more than a piece, for the zero appended after the last compressed byte.
  std::vector<uint8_t> input(piece + 1);
  uint8_t out_block[1024];
  // Stands in as the output address of an entry with no data, since zlib refuses a null next_out
  // even when avail_out is 0.
  uint8_t empty_out = 0;

  z_stream zs;
  memset(&zs, 0, sizeof zs);
  // Negative window bits select raw deflate: ZIP entries carry no zlib header or trailing
  // checksum.
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return ZIP_ERR_INFLATE;

  uint32_t in_left = compressed;
  // Counts output bytes not yet offered to zlib. A file target starts with no room and gets it
  // block by block: 2500 bytes go out as 1024, 1024 and 452. A memory target offers the whole
  // buffer at once, so nothing remains to hand out.
  uint32_t out_left = uncompressed;
  size_t flushed = 0;  // bytes of out_block already written to the file
  if (target.file) {
    zs.next_out = out_block;
    zs.avail_out = 0;
  } else {
    zs.next_out = uncompressed ? target.memory : &empty_out;
    zs.avail_out = uncompressed;
    out_left = 0;
  }

  // Preset to failure, so that a short read or a zlib error can simply leave the loop.
  int result = ZIP_ERR_INFLATE;
  for (;;) {
    if (target.file && zs.avail_out == 0) {
      // Room for the next block, never beyond the uncompressed size.
      uInt n = static_cast<uInt>(std::min<uint32_t>(sizeof out_block, out_left));
      out_left -= n;
      zs.next_out = out_block;
      zs.avail_out = n;
      flushed = 0;
    }
    if (zs.avail_in == 0 && in_left > 0) {
      uint32_t n = static_cast<uint32_t>(std::min<size_t>(piece, in_left));
      if (fread(input.data(), 1, n, in) != n) break;
      in_left -= n;
      zs.next_in = input.data();
      zs.avail_in = n;
      if (in_left == 0) {
        // The decoder may look one byte past the end of raw deflate data.
        input[n] = 0;
        zs.avail_in = n + 1;
      }
    }
    // With neither input nor room left, inflate either finishes from the bits it holds or
    // reports Z_BUF_ERROR: the loop cannot spin.
    int z = inflate(&zs, Z_NO_FLUSH);
    if (target.file) {
      size_t produced = static_cast<size_t>(zs.next_out - out_block);
      // Output is written after every call, even when the block is only part full. If one call
      // yields 600 bytes and the next fills the block, the second write starts at offset 600 and
      // covers 424 bytes, so nothing is written twice.
      if (produced > flushed) {
        if (fwrite(out_block + flushed, 1, produced - flushed, target.file) != produced - flushed) {
          result = ZIP_ERR_WRITE;
          break;
        }
        flushed = produced;
      }
    }
    if (z == Z_STREAM_END) {
      // The end of the stream alone is not success: the output must have exactly the stated size,
      // and every compressed byte must have been read from the archive. A stream that ends early
      // leaves room in avail_out or out_left.
      bool filled = zs.avail_out == 0 && out_left == 0;
      result = (filled && in_left == 0) ? ZIP_OK : ZIP_ERR_INFLATE;
      break;
    }
    // Z_BUF_ERROR lands here too, which is how truncated data, or data that would exceed the
    // stated size, ends the loop.
    if (z != Z_OK) break;
  }
  if (inflateEnd(&zs) != Z_OK && result == ZIP_OK) result = ZIP_ERR_INFLATE;
  return result;
}

}  // namespace

ZipArchive::ZipArchive() = default;

ZipArchive::~ZipArchive() { Close(); }

bool ZipArchive::Open(const char* path) {
  if (open_ || !path) return false;
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  // Members such as stream_ and open_ are set only after the last check, so a failed attempt
  // closes its own handle and the archive still counts as closed.
  auto fail = [&] {
    end_copy_.clear();
    directory_.clear();
    fclose(f);
    return false;
  };
  if (fseeko(f, 0, SEEK_END) != 0) return fail();
  int64_t length = ftello(f);
  if (length <= 0) return fail();

  // The end record: scan a window at the end of the file backwards, doubling it until found or
  // until it covers the whole file.
  int64_t window = 1024;
  for (;;) {
    int64_t n = std::min(window, length);
    std::vector<uint8_t> tail(static_cast<size_t>(n));
    if (fseeko(f, length - n, SEEK_SET) != 0 || fread(tail.data(), 1, tail.size(), f) != tail.size()) return fail();
    // Starts 22 bytes before the end so that the fixed part of a match is complete, which the
    // field reads below rely on. With a 100-byte comment in a 1024-byte window, i runs from 1002
    // down to 902. A window under 22 bytes skips the loop.
    for (int64_t i = n - static_cast<int64_t>(END_RECORD_SIZE); i >= 0; i--) {
      if (memcmp(tail.data() + i, END_SIGNATURE, 4) == 0) {
        end_copy_.assign(tail.begin() + i, tail.end());
        break;
      }
    }
    if (!end_copy_.empty()) break;
    if (n >= length) return fail();
    // Each larger window again reaches to the end of the file, so a record cut by the old window's
    // start is seen whole. A 5000-byte file is tried with 1024, 2048, 4096 and then 5000 bytes.
    window = n * 2;
  }

  const uint8_t* r = end_copy_.data();
  end_.signature = le32(r);
  end_.disk_number = le16(r + 4);
  end_.directory_disk = le16(r + 6);
  end_.entries_on_disk = le16(r + 8);
  end_.total_entries = le16(r + 10);
  end_.directory_size = le32(r + 12);
  end_.directory_offset = le32(r + 16);
  end_.comment_length = le16(r + 20);
  // An archive cut short keeps less of its comment than the record states.
  end_.comment_present =
      static_cast<uint16_t>(std::min<size_t>(end_.comment_length, end_copy_.size() - END_RECORD_SIZE));
  // Points into end_copy_, which therefore has to stay unchanged while the archive is open.
  end_.comment = end_.comment_present ? r + END_RECORD_SIZE : nullptr;
  if (end_.disk_number != end_.directory_disk || end_.entries_on_disk != end_.total_entries || end_.total_entries == 0)
    return fail();

  // The directory's size and offset are checked against the file before anything is allocated.
  if (static_cast<uint64_t>(end_.directory_offset) + end_.directory_size > static_cast<uint64_t>(length)) return fail();
  // Keeping the directory in memory lets listing and extraction alternate, as extraction moves the
  // stream but not cursor_.
  directory_.resize(end_.directory_size);
  if (fseeko(f, end_.directory_offset, SEEK_SET) != 0 ||
      fread(directory_.data(), 1, directory_.size(), f) != directory_.size())
    return fail();

  stream_ = f;
  file_size_ = length;
  cursor_ = 0;
  current_ = zip_entry();
  path_ = path;
  open_ = true;
  return true;
}

// Decodes into the single current_, so each listed entry overwrites the previous one; copy it to
// keep it. A header that does not fit leaves cursor_ in place, and further calls return null
// again.
zip_entry* ZipArchive::ReadNextEntry() {
  if (!open_ || cursor_ >= directory_.size()) return nullptr;
  size_t left = directory_.size() - cursor_;
  if (left < CENTRAL_HEADER_SIZE) return nullptr;
  const uint8_t* h = directory_.data() + cursor_;
  uint16_t name_length = le16(h + 28);
  // Subtracting the header size cannot wrap, because the check above ensures that at least 46
  // bytes are left.
  if (left - CENTRAL_HEADER_SIZE < name_length) return nullptr;

  zip_entry& e = current_;
  e.signature = le32(h);
  e.version_made_by[0] = h[4];
  e.version_made_by[1] = h[5];
  e.version_needed[0] = h[6];
  e.version_needed[1] = h[7];
  e.general_flags = le16(h + 8);
  e.compression_method = le16(h + 10);
  e.mod_time = le16(h + 12);
  e.mod_date = le16(h + 14);
  e.crc32 = le32(h + 16);
  e.compressed_size = le32(h + 20);
  e.uncompressed_size = le32(h + 24);
  e.name_length = name_length;
  e.extra_length = le16(h + 30);
  e.comment_length = le16(h + 32);
  e.disk_start = le16(h + 34);
  e.internal_attributes = le16(h + 36);
  e.external_attributes = le32(h + 38);
  e.local_header_offset = le32(h + 42);
  e.name.assign(reinterpret_cast<const char*>(h + CENTRAL_HEADER_SIZE), name_length);
  // Extra field and comment are skipped without being read. Lengths of 8, 0 and 4 advance by 46 +
  // 8 + 0 + 4 = 58. A step past the directory's end just makes the next call return null.
  cursor_ += CENTRAL_HEADER_SIZE + name_length + e.extra_length + e.comment_length;
  return &current_;
}

void ZipArchive::Rewind() { cursor_ = 0; }

// The local header has its own name and extra lengths, which may differ from the central ones, so
// the data position comes from there: offset 1000 with lengths 8 and 28 gives 1066. Leaves the
// stream at the first data byte for the caller to read on.
bool ZipArchive::SeekToData(const zip_entry* entry) {
  uint8_t local[LOCAL_HEADER_SIZE];
  if (fseeko(stream_, entry->local_header_offset, SEEK_SET) != 0 ||
      fread(local, 1, sizeof local, stream_) != sizeof local)
    return false;
  int64_t data =
      static_cast<int64_t>(entry->local_header_offset) + LOCAL_HEADER_SIZE + le16(local + 26) + le16(local + 28);
  return fseeko(stream_, data, SEEK_SET) == 0;
}

int ZipArchive::CheckDeflated(const zip_entry* entry) const {
  if (entry->version_needed[0] > 20) return ZIP_ERR_VERSION;
  if (entry->version_needed[1] != 0) return ZIP_ERR_HOST;
  if (entry->disk_start != end_.disk_number) return ZIP_ERR_DISK;
  return ZIP_OK;
}

// Counts only the fixed 30 bytes of the local header, so data pushed past the end by its name and
// extra field show up later as a short read. Any method but 0 is treated as deflate; callers sort
// out other methods first. With the ratio limit, 100 compressed bytes may claim at most 103200.
int ZipArchive::CheckSizes(const zip_entry* entry) const {
  uint64_t data_end = static_cast<uint64_t>(entry->local_header_offset) + LOCAL_HEADER_SIZE + entry->compressed_size;
  if (data_end > static_cast<uint64_t>(file_size_)) return ZIP_ERR_DATA;
  if (entry->compression_method == 0) return entry->compressed_size == entry->uncompressed_size ? ZIP_OK : ZIP_ERR_DATA;
  if (entry->uncompressed_size > static_cast<uint64_t>(entry->compressed_size) * ZIP_MAX_DEFLATE_RATIO)
    return ZIP_ERR_INFLATE;
  return ZIP_OK;
}

// Does not consult CheckDeflated, so an entry that passes can still be refused on extraction for
// its version, host or disk.
bool ZipArchive::EntrySizeIsPlausible(const zip_entry* entry) const {
  if (!open_ || !entry || (entry->compression_method != 0 && entry->compression_method != 8)) return false;
  return CheckSizes(entry) == ZIP_OK;
}

// The output is created or truncated before the entry is looked at, so even a refused entry leaves
// a file behind. The first error is the one reported.
int ZipArchive::ExtractEntry(const zip_entry* entry, const char* out_path) {
  if (!open_) return ZIP_ERR_NOT_OPEN;
  FILE* out = fopen(out_path, "wb");
  if (!out) return ZIP_ERR_CREATE;
  int result = ExtractEntryTo(entry, out);
  // Buffered bytes that cannot be written at the close are a write failure too.
  if (fclose(out) != 0 && result == ZIP_OK) result = ZIP_ERR_WRITE;
  return result;
}

int ZipArchive::ExtractEntryTo(const zip_entry* entry, FILE* out) {
  if (!open_) return ZIP_ERR_NOT_OPEN;
  if (!entry || !out) return ZIP_ERR_CREATE;
  int result;
  switch (entry->compression_method) {
    case 0: {
      if (CheckSizes(entry) != ZIP_OK || !SeekToData(entry)) {
        result = ZIP_ERR_DATA;
        break;
      }
      result = ZIP_OK;
      uint8_t block[1024];
      for (uint32_t left = entry->compressed_size; left > 0;) {
        size_t n = std::min<size_t>(sizeof block, left);
        if (fread(block, 1, n, stream_) != n) {
          result = ZIP_ERR_DATA;
          break;
        }
        if (fwrite(block, 1, n, out) != n) {
          result = ZIP_ERR_WRITE;
          break;
        }
        left -= static_cast<uint32_t>(n);
      }
      break;
    }
    case 8:
      result = CheckDeflated(entry);
      if (result == ZIP_OK) result = CheckSizes(entry);
      if (result != ZIP_OK) break;
      if (!SeekToData(entry)) {
        result = ZIP_ERR_DATA;
        break;
      }
      result = inflate_entry(stream_, entry->compressed_size, entry->uncompressed_size, InflateTarget{out, nullptr});
      break;
    default: result = ZIP_ERR_METHOD; break;
  }
  // Flushing here reports a failed write of buffered bytes even to callers that own the stream and
  // close it later.
  if (result == ZIP_OK && fflush(out) != 0) result = ZIP_ERR_WRITE;
  return result;
}

// entry must not be null. For a stored entry CheckSizes has proved both sizes equal, so reading
// compressed_size bytes cannot overrun a buffer of uncompressed_size bytes.
int ZipArchive::ReadEntryData(const zip_entry* entry, uint8_t* buffer) {
  if (!open_) return ZIP_ERR_NOT_OPEN;
  switch (entry->compression_method) {
    case 0:
      if (CheckSizes(entry) != ZIP_OK || !SeekToData(entry)) return ZIP_ERR_DATA;
      if (fread(buffer, 1, entry->compressed_size, stream_) != entry->compressed_size) return ZIP_ERR_DATA;
      return ZIP_OK;
    case 8: {
      int result = CheckDeflated(entry);
      if (result == ZIP_OK) result = CheckSizes(entry);
      if (result != ZIP_OK) return result;
      if (!SeekToData(entry)) return ZIP_ERR_DATA;
      return inflate_entry(stream_, entry->compressed_size, entry->uncompressed_size, InflateTarget{nullptr, buffer});
    }
    default: return ZIP_ERR_METHOD;
  }
}

void ZipArchive::Close() {
  if (!open_) return;
  current_ = zip_entry();
  directory_.clear();
  directory_.shrink_to_fit();
  end_copy_.clear();
  end_copy_.shrink_to_fit();
  // Reset along with end_copy_, since its comment pointer would otherwise refer to freed memory.
  end_ = zip_end_record();
  fclose(stream_);
  stream_ = nullptr;
  path_.clear();
  cursor_ = 0;
  open_ = false;
}

bool ZipNameMatches(const char* entry_name, const char* text) {
  const char* slash = strrchr(entry_name, '/');
  const char* last = slash ? slash + 1 : entry_name;
  for (;; last++, text++) {
    // The terminating NUL is compared as well, so a mere prefix fails: "maps/Level1.mn3" matches
    // "LEVEL1.MN3" but not "level1". The casts keep bytes above 127 from reaching toupper as
    // negative values.
    if (toupper(static_cast<unsigned char>(*last)) != toupper(static_cast<unsigned char>(*text))) return false;
    if (!*last) return true;
  }
}

bool ZipEntryNameIsSafe(const std::string& name) {
  if (name.empty() || name[0] == '/') return false;
  // Refuses two dots anywhere, so a harmless name such as "a..b" is turned down too.
  if (name.find("..") != std::string::npos) return false;
  // The explicit length of 3 keeps the NUL in the set; built from the literal alone, the string
  // would end before it.
  return name.find_first_of(std::string("\\:\0", 3)) == std::string::npos;
}
