// Stream-file reading and writing. Files come from downloaded missions and other players' taunts,
// so every length in the trailer is checked against the file before it is believed.
#include "sound/bsf_archive.h"

#include <algorithm>
#include <cstring>

#include "files/cfile.h"
#include "platform/log.h"
#include "platform/user_file.h"

// Commits a completed written file too, but a failure then shows only in the log.
BSFArchive::~BSFArchive() { Close(); }

bool BSFArchive::Open(const char* name, bool write) {
  // Reusing an open archive first commits or drops the file it was writing.
  Close();
  if (!name || !*name) return false;
  if (write) {
    write_name_ = name;
    written_.clear();
    complete_ = false;
    writing_ = true;
    data_start_ = 0;
    return true;
  }
  CFILE* f = cf_Open(name, "rb");
  if (!f) return false;
  try {
    const int size = cf_GetLength(f);
    uint8_t t[BSF_TRAILER_SIZE];
    // The size test comes first, as a smaller file would give a negative offset. In a file of 1128
    // bytes the trailer starts at 1000.
    if (size < BSF_TRAILER_SIZE || cf_Seek(f, size - BSF_TRAILER_SIZE, SEEK_SET) != 0 ||
        cf_ReadBytes(t, BSF_TRAILER_SIZE, f) != BSF_TRAILER_SIZE || std::memcmp(t, "BSF1", 4) != 0) {
      LOG_WARNING("BSFArchive::Open: Illegal BSF file format for %s.", name);
      cf_Close(f);
      return false;
    }
    type_ = t[4];
    compression_ = t[5];
    format_flags_ = t[6];
    const int8_t rate_code = static_cast<int8_t>(t[7]);
    if (type_ != BSF_TYPE_DIGITAL) {
      LOG_WARNING("BSFArchive::Open: Unsupported BSF file type in %s!", name);
      cf_Close(f);
      return false;
    }
    // An unknown code is kept as the rate itself, so a stored 0 reads back as 0.
    sample_rate_ = rate_code == 11 ? 11025 : rate_code == 22 ? 22050 : rate_code == 44 ? 44100 : rate_code;
    auto u32 = [&t](int at) {
      return static_cast<uint32_t>(t[at] | t[at + 1] << 8 | t[at + 2] << 16 | static_cast<uint32_t>(t[at + 3]) << 24);
    };
    measure_.samples = u32(8);
    // A length reaching into the trailer would play the trailer as audio: only what lies in front.
    data_length_ = std::min(u32(12), static_cast<uint32_t>(size - BSF_TRAILER_SIZE));
    // The 32-byte field may lack a NUL, so its last byte is overwritten with one.
    std::memcpy(title_, t + 64, sizeof title_);
    title_[sizeof title_ - 1] = 0;
  } catch (cfile_error*) {
    cf_Close(f);
    return false;
  }
  // The archive owns f only from here; until then each failure path closes it itself, and file_
  // stays null.
  file_ = f;
  writing_ = false;
  data_start_ = 0;
  // Reading the trailer left the position at the file's end. Rewind does nothing without file_, so
  // it has to come after the assignment.
  Rewind();
  return true;
}

bool BSFArchive::SaveHeader(uint8_t format_flags, int rate, uint32_t data_length, const uint32_t& measure_length,
                            const char* title) {
  // One trailer per file, and it must follow the last Write, since Open looks for it in the final
  // 128 bytes.
  if (!writing_ || complete_) return false;
  uint8_t t[BSF_TRAILER_SIZE] = {};
  std::memcpy(t, "BSF1", 4);
  t[4] = BSF_TYPE_DIGITAL;
  t[5] = BSF_COMPRESSION_BLOCK;
  t[6] = format_flags;
  t[7] = rate == 11025 ? 11 : rate == 22050 ? 22 : rate == 44100 ? 44 : 0;
  // Low byte first, as Open reads them: 44100 (0xAC44) is stored as 44 AC 00 00.
  for (int i = 0; i < 4; i++) {
    t[8 + i] = static_cast<uint8_t>(measure_length >> (8 * i));
    t[12 + i] = static_cast<uint8_t>(data_length >> (8 * i));
  }
  // At most 31 characters are copied into the zeroed trailer, so byte 95 stays 0 and ends the
  // title.
  if (title) std::strncpy(reinterpret_cast<char*>(t + 64), title, 31);
  written_.insert(written_.end(), t, t + BSF_TRAILER_SIZE);
  complete_ = true;
  return true;
}

bool BSFArchive::Close() {
  bool ok = true;
  if (writing_) {
    // Without a completed trailer the && stops before the disk is touched.
    ok = complete_ && uf_WriteFile(write_name_, written_.data(), written_.size(), false) == UF_OK;
    if (!ok) LOG_WARNING("BSFArchive::Close: %s was not written.", write_name_.c_str());
    written_ = {};
    write_name_.clear();
    complete_ = false;
  }
  if (file_) cf_Close(file_);
  file_ = nullptr;
  writing_ = false;
  return ok;
}

void BSFArchive::Rewind() {
  if (file_) cf_Seek(file_, data_start_, SEEK_SET);
}

// Does not stop at DataLength: the trailer follows the data, so the caller must count the data
// bytes down itself.
int BSFArchive::Read(uint8_t* buffer, int count) {
  if (!file_ || count <= 0) return 0;
  try {
    return cf_ReadBytes(buffer, count, file_);
  } catch (cfile_error*) {
    return 0;
  }
}

bool BSFArchive::Write(const uint8_t* buffer, int count) {
  if (!writing_) return count < 1;
  if (count > 0) written_.insert(written_.end(), buffer, buffer + count);
  return true;
}
