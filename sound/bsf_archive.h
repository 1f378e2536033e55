// Stream files (".bsf"): block-compressed audio from the file's first byte and a fixed 128-byte
// trailer at its end that describes it. `BSFArchive` opens one through the file layer (loose on
// disk or inside a HOG2 archive) for reading, or builds a new one for writing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CFILE;

// Size of the trailer at the end of every stream file.
constexpr int BSF_TRAILER_SIZE = 128;
// Trailer format-flag bits.
constexpr uint8_t BSF_FORMAT_16BIT = 0x01;
constexpr uint8_t BSF_FORMAT_STEREO = 0x10;
// The only stream type and compression there are.
constexpr uint8_t BSF_TYPE_DIGITAL = 0;
constexpr uint8_t BSF_COMPRESSION_BLOCK = 1;

// The trailer's measure length, as a record whose address the player can take.
struct bsf_measure {
  uint32_t samples = 0;  // at 22050 per second
};

class BSFArchive {
 public:
  BSFArchive() = default;
  ~BSFArchive();
  BSFArchive(const BSFArchive&) = delete;
  BSFArchive& operator=(const BSFArchive&) = delete;

  // Opens name for reading (the trailer is read and checked; warnings name the file) or for
  // writing. A file being written lives in memory and reaches the disk crash-safe at Close, and
  // only once SaveHeader has completed it. False leaves the archive closed.
  bool Open(const char* name, bool write);
  // Writes the trailer behind the data written so far (only on a file opened for writing); the
  // rate becomes its code (11, 22, 44, else 0); the title keeps its first 31 characters.
  bool SaveHeader(uint8_t format_flags, int rate, uint32_t data_length, const uint32_t& measure_length,
                  const char* title);
  // Closes the file; a written one is committed first (false when that fails or it was never
  // completed by SaveHeader, and then nothing is left on disk).
  bool Close();
  // Back to the first data byte.
  void Rewind();
  // Reads count bytes of the file; the bytes read, 0 on a failure.
  int Read(uint8_t* buffer, int count);
  // Appends count bytes to a file opened for writing (true); on any other file true only for a
  // count below 1.
  bool Write(const uint8_t* buffer, int count);

  bool IsOpen() const { return file_ != nullptr || writing_; }
  uint8_t Type() const { return type_; }
  uint8_t Compression() const { return compression_; }
  uint8_t FormatFlags() const { return format_flags_; }
  int SampleRate() const { return sample_rate_; }
  // Bytes of audio data before the trailer (never more than the file holds in front of it).
  uint32_t DataLength() const { return data_length_; }
  bsf_measure* MeasureLength() { return &measure_; }
  const char* Title() const { return title_; }

 private:
  CFILE* file_ = nullptr;
  uint32_t data_length_ = 0;
  uint8_t type_ = 0;
  uint8_t compression_ = 0;
  uint8_t format_flags_ = 0;
  int sample_rate_ = 0;
  bool writing_ = false;
  bsf_measure measure_;
  char title_[32] = {};
  int32_t data_start_ = 0;
  // The file being written: its name, its bytes and whether SaveHeader completed it.
  std::string write_name_;
  std::vector<uint8_t> written_;
  bool complete_ = false;
};
