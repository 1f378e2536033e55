// ZipArchive: the reader of single-disk ZIP archives (downloaded mission packages). Lists the
// central directory and extracts stored or deflated entries to a disk file or into memory. Every
// size and offset in the archive is checked against the file before it is used.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A decoded central-directory header (46 bytes in the file) and the entry's name.
struct zip_entry {
  uint32_t signature = 0;           // not verified
  uint8_t version_made_by[2] = {};  // version times ten, host system
  uint8_t version_needed[2] = {};   // version times ten, host system
  uint16_t general_flags = 0;
  uint16_t compression_method = 0;  // 0 stored, 8 deflated
  uint16_t mod_time = 0;
  uint16_t mod_date = 0;
  uint32_t crc32 = 0;
  uint32_t compressed_size = 0;
  uint32_t uncompressed_size = 0;
  uint16_t name_length = 0;
  uint16_t extra_length = 0;
  uint16_t comment_length = 0;
  uint16_t disk_start = 0;  // disk on which the entry starts
  uint16_t internal_attributes = 0;
  uint32_t external_attributes = 0;
  uint32_t local_header_offset = 0;
  std::string name;  // the entry's name as stored (may hold any bytes)
};

// The decoded end-of-central-directory record.
struct zip_end_record {
  uint32_t signature = 0;       // 0x06054b50
  uint16_t disk_number = 0;     // number of this disk
  uint16_t directory_disk = 0;  // disk where the central directory starts
  uint16_t entries_on_disk = 0;
  uint16_t total_entries = 0;
  uint32_t directory_size = 0;
  uint32_t directory_offset = 0;
  uint16_t comment_length = 0;       // as stored
  uint16_t comment_present = 0;      // comment bytes really in the file (at most comment_length)
  const uint8_t* comment = nullptr;  // into the record's copy (comment_present bytes); null when none
};

// Deflate turns at most this many output bytes out of one input byte: an entry that claims more
// is refused before anything is allocated for it.
constexpr uint64_t ZIP_MAX_DEFLATE_RATIO = 1032;

// Result codes of the extraction operations.
constexpr int ZIP_OK = 0;
constexpr int ZIP_ERR_NOT_OPEN = -1;
constexpr int ZIP_ERR_DATA = -2;     // data unreachable or unreadable, or stored sizes differ
constexpr int ZIP_ERR_VERSION = -3;  // deflated entry needs a version above 2.0
constexpr int ZIP_ERR_HOST = -4;     // deflated entry's host-system byte is not 0
constexpr int ZIP_ERR_DISK = -5;     // deflated entry starts on another disk
constexpr int ZIP_ERR_INFLATE = -6;  // decompression failed or the sizes do not match
constexpr int ZIP_ERR_METHOD = -7;   // neither stored nor deflated
constexpr int ZIP_ERR_CREATE = -8;   // the output file cannot be created
constexpr int ZIP_ERR_WRITE = -9;    // writing the output file failed

class ZipArchive {
 public:
  ZipArchive();
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // Opens an archive and reads its central directory. False when already open, the file cannot
  // be read, has no end record, is spanned, has no entries, or its directory lies outside it.
  bool Open(const char* path);
  // The next central-directory entry (valid until the next listing or Close); null at the end,
  // on an entry that runs past the directory, or when closed.
  zip_entry* ReadNextEntry();
  // The next listing starts again at the first entry.
  void Rewind();
  // Writes the entry's data to a new disk file at out_path: ZIP_OK or a ZIP_ERR_ code. A failed
  // extraction may leave a partial file (the caller deletes it).
  int ExtractEntry(const zip_entry* entry, const char* out_path);
  // The same into a stream the caller opened (and closes), for callers that create the file
  // themselves; the stream is flushed on success.
  int ExtractEntryTo(const zip_entry* entry, FILE* out);
  // Reads the entry's data into buffer, which holds entry->uncompressed_size bytes: ZIP_OK or a
  // ZIP_ERR_ code (never ZIP_ERR_CREATE or ZIP_ERR_WRITE). Never writes past that size.
  int ReadEntryData(const zip_entry* entry, uint8_t* buffer);
  // True when the entry is stored or deflated, its compressed data fit in the archive, and its
  // uncompressed size can come from them (equal when stored, at most ZIP_MAX_DEFLATE_RATIO times
  // when deflated). Check it before allocating entry->uncompressed_size bytes; the extraction
  // operations refuse such an entry themselves (ZIP_ERR_DATA outside the file, ZIP_ERR_INFLATE
  // for a size deflate cannot give). False when closed.
  bool EntrySizeIsPlausible(const zip_entry* entry) const;
  // Frees everything and closes the file; nothing when closed.
  void Close();

  bool IsOpen() const { return open_; }
  const zip_end_record& EndRecord() const { return end_; }

 private:
  bool SeekToData(const zip_entry* entry);
  int CheckDeflated(const zip_entry* entry) const;
  int CheckSizes(const zip_entry* entry) const;

  bool open_ = false;
  std::string path_;
  FILE* stream_ = nullptr;
  int64_t file_size_ = 0;
  std::vector<uint8_t> end_copy_;   // the end record and everything after it
  std::vector<uint8_t> directory_;  // the whole central directory
  size_t cursor_ = 0;               // offset in the directory of the next entry to list
  zip_entry current_;
  zip_end_record end_;
};

// True when the last component of the entry's name (after its last '/') equals text, compared
// after upper-casing both.
bool ZipNameMatches(const char* entry_name, const char* text);
// True when an entry name may be used as a file name below an extraction directory: not empty,
// not absolute, and without "..", '\', ':' or a NUL byte.
bool ZipEntryNameIsSafe(const std::string& name);
