// The buffered read path of files opened for reading: every read, typed value, character and
// seek at the boundaries that matter (the entry's start and end, the read buffer's edges and
// refills, values split across them, seeks back and forth, refused and short reads) gives what a
// plain reader of the same bytes gives, for an entry in the middle of an archive, for the same
// bytes on disk and for a memory file over them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <type_traits>
#include <utility>
#include <unistd.h>

#include "files/hog2.h"
#include "files/tests/files_fixture.h"

namespace {

constexpr int kBuffer = 4096;  // the read buffer's size in cfile.cpp
constexpr int kSize = 3 * kBuffer + 123;

std::vector<uint8_t> pattern(int n, int seed) {
  std::vector<uint8_t> v(static_cast<size_t>(n));
  uint32_t x = static_cast<uint32_t>(seed) * 2654435761u + 1;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return v;
}

enum OpKind {
  READ,
  CHAR,
  SEEK_TO,
  SEEK_BY,
  SEEK_FROM_END,
  REWIND,
  INT32,
  INT16,
  UINT8,
  FLOAT32,
  FLOAT64,
  INT32_BE,
  INT16_BE
};
struct Op {
  OpKind kind;
  int arg;
};

// A typed value as text; floating-point values by their bits, so every pattern compares exactly.
template <typename T>
std::string value_text(T v) {
  if constexpr (std::is_floating_point_v<T>) {
    std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t> bits;
    memcpy(&bits, &v, sizeof v);
    return "bits " + std::to_string(bits);
  } else {
    return std::to_string(v);
  }
}

// What the layer's typed reader gives for op (a typed kind) at the file's position. A value past
// the end is logged: callers that read one capture the output.
std::string read_typed(CFILE* f, OpKind kind) {
  switch (kind) {
    case INT32: return value_text(cf_ReadInt32(f));
    case INT16: return value_text(cf_ReadInt16(f));
    case UINT8: return value_text(cf_ReadUInt8(f));
    case FLOAT32: return value_text(cf_ReadFloat32(f));
    case FLOAT64: return value_text(cf_ReadFloat64(f));
    case INT32_BE: return value_text(cf_ReadInt32(f, false));
    case INT16_BE: return value_text(cf_ReadInt16(f, false));
    default: return "not a typed read";
  }
}

// The plain model: the data as one array, a position, and the layer's rules for refusals.
struct Model {
  const std::vector<uint8_t>& data;
  int64_t offset;  // of the data in its stream
  int32_t pos = 0;

  std::string apply(const Op& op) {
    const int32_t size = static_cast<int32_t>(data.size());
    switch (op.kind) {
      case READ:
        if (op.arg < 0 || pos < 0 || static_cast<int64_t>(pos) + op.arg > size) return "refused";
        pos += op.arg;
        return std::string(data.begin() + (pos - op.arg), data.begin() + pos);
      case INT32: return typed<int32_t>(true);
      case INT16: return typed<int16_t>(true);
      case UINT8: return typed<uint8_t>(true);
      case FLOAT32: return typed<float>(true);
      case FLOAT64: return typed<double>(true);
      case INT32_BE: return typed<int32_t>(false);
      case INT16_BE: return typed<int16_t>(false);
      case CHAR:
        if (static_cast<uint32_t>(pos) >= static_cast<uint32_t>(size)) return "-1";
        return std::to_string(data[static_cast<size_t>(pos++)]);
      case SEEK_TO:
      case SEEK_BY:
      case SEEK_FROM_END: {
        const int64_t target = op.kind == SEEK_TO ? op.arg : op.kind == SEEK_BY ? pos + op.arg : size + op.arg;
        if (offset + target < 0) return "seek failed";
        pos = static_cast<int32_t>(target);
        return "seek ok";
      }
      case REWIND: pos = 0; return "";
    }
    return "";
  }

  // A value of the stored bytes assembled one by one; 0 and no move when it does not fit.
  template <typename T>
  std::string typed(bool little_endian) {
    if (pos < 0 || static_cast<int64_t>(pos) + static_cast<int64_t>(sizeof(T)) > static_cast<int64_t>(data.size()))
      return value_text(T{});
    uint64_t bits = 0;
    for (size_t i = 0; i < sizeof(T); i++) {
      const size_t from = little_endian ? sizeof(T) - 1 - i : i;
      bits = bits << 8 | data[static_cast<size_t>(pos) + from];
    }
    T v;
    if constexpr (sizeof(T) == 8) {
      memcpy(&v, &bits, 8);
    } else {
      const auto narrow = static_cast<
          std::conditional_t<sizeof(T) == 4, uint32_t, std::conditional_t<sizeof(T) == 2, uint16_t, uint8_t>>>(bits);
      memcpy(&v, &narrow, sizeof(T));
    }
    pos += static_cast<int32_t>(sizeof(T));
    return value_text(v);
  }
};

std::string apply(CFILE* f, const Op& op) {
  switch (op.kind) {
    case READ: {
      std::string s(static_cast<size_t>(std::max(op.arg, 0)), '\0');
      OutputCapture quiet;  // a refusal is logged
      const int got = cf_ReadBytes(s.data(), op.arg, f);
      if (got == 0 && op.arg != 0) return "refused";
      return s;
    }
    case INT32:
    case INT16:
    case UINT8:
    case FLOAT32:
    case FLOAT64:
    case INT32_BE:
    case INT16_BE: {
      OutputCapture quiet;
      return read_typed(f, op.kind);
    }
    case CHAR: return std::to_string(cf_ReadChar(f));
    case SEEK_TO: return cf_Seek(f, op.arg, SEEK_SET) == 0 ? "seek ok" : "seek failed";
    case SEEK_BY: return cf_Seek(f, op.arg, SEEK_CUR) == 0 ? "seek ok" : "seek failed";
    case SEEK_FROM_END: return cf_Seek(f, op.arg, SEEK_END) == 0 ? "seek ok" : "seek failed";
    case REWIND: cf_Rewind(f); return "";
  }
  return "";
}

const std::vector<std::vector<Op>>& scripts() {
  static const std::vector<std::vector<Op>> s = {
      // Entry start and end.
      {{READ, 1}, {READ, 0}, {SEEK_FROM_END, -1}, {READ, 1}, {READ, 1}, {CHAR, 0}, {READ, 0}},
      {{READ, kSize}, {CHAR, 0}, {REWIND, 0}, {READ, kSize + 1}, {READ, kSize}},
      {{SEEK_FROM_END, -5}, {READ, 6}, {READ, 5}, {CHAR, 0}},
      // Buffer edges: reads ending at, crossing and starting at each edge.
      {{SEEK_TO, kBuffer - 3}, {READ, 3}, {READ, 3}, {SEEK_TO, kBuffer - 1}, {READ, 2}, {CHAR, 0}},
      {{READ, kBuffer - 1}, {READ, 1}, {READ, 1}, {READ, kBuffer}, {READ, kBuffer + 1}, {READ, 50}},
      {{READ, 10}, {READ, kBuffer}, {READ, kBuffer - 10}, {CHAR, 0}, {INT32, 0}},
      {{SEEK_TO, 2 * kBuffer - 2}, {INT32, 0}, {INT32, 0}, {SEEK_BY, -8}, {INT32, 0}, {READ, 3 * kBuffer}},
      // Characters across an edge, then bulk reads over the buffered part.
      {{SEEK_TO, kBuffer - 2}, {CHAR, 0}, {CHAR, 0}, {CHAR, 0}, {SEEK_BY, -3}, {READ, kBuffer + 5}},
      // Seeks back and forth, before the data and past its end.
      {{SEEK_TO, 3 * kBuffer}, {READ, 20}, {SEEK_TO, 5}, {READ, 20}, {SEEK_BY, 3 * kBuffer}, {READ, 20}},
      {{SEEK_BY, -1}, {READ, 1}, {CHAR, 0}, {INT32, 0}, {SEEK_TO, 0}, {READ, 4}},
      {{SEEK_FROM_END, 10}, {READ, 1}, {CHAR, 0}, {SEEK_BY, -11}, {CHAR, 0}, {CHAR, 0}},
      {{SEEK_FROM_END, -2}, {INT32, 0}, {READ, 2}, {INT32, 0}},
      // Refused reads leave the position, so the next read continues there.
      {{READ, 100}, {READ, -1}, {READ, kSize}, {READ, 100}, {SEEK_TO, -1000000}, {READ, 7}},
      // Typed values of every width split across the first buffer's edge at each offset, and the
      // values just after it.
      {{SEEK_TO, kBuffer - 7},
       {FLOAT64, 0},
       {SEEK_TO, kBuffer - 1},
       {INT16, 0},
       {INT32, 0},
       {SEEK_TO, kBuffer - 3},
       {INT32_BE, 0},
       {UINT8, 0},
       {SEEK_TO, kBuffer - 1},
       {INT16_BE, 0},
       {FLOAT32, 0}},
      {{SEEK_TO, kBuffer - 4}, {INT32, 0}, {INT32, 0}, {SEEK_TO, kBuffer - 8}, {FLOAT64, 0}, {FLOAT64, 0}},
      {{READ, kBuffer - 2}, {INT32, 0}, {SEEK_TO, 2 * kBuffer - 6}, {FLOAT64, 0}, {INT16, 0}, {FLOAT64, 0}},
      // Typed values between characters, bulk reads and seeks keep to the one position.
      {{READ, 5}, {INT32, 0}, {CHAR, 0}, {INT16, 0}, {SEEK_BY, -3}, {INT32, 0}, {READ, 2}, {UINT8, 0}, {CHAR, 0}},
      {{INT32, 0}, {READ, kBuffer}, {INT16, 0}, {SEEK_BY, -kBuffer}, {FLOAT64, 0}, {SEEK_BY, 2}, {INT32_BE, 0}},
      {{SEEK_TO, 3 * kBuffer}, {INT32, 0}, {SEEK_TO, 8}, {INT32, 0}, {CHAR, 0}, {SEEK_TO, 3 * kBuffer + 1}, {INT16, 0}},
      // At the data's end: the last values fit, one byte more does not and moves nothing.
      {{SEEK_FROM_END, -4}, {INT32, 0}, {UINT8, 0}, {SEEK_FROM_END, -1}, {INT16, 0}, {UINT8, 0}, {UINT8, 0}, {CHAR, 0}},
      {{SEEK_FROM_END, -7}, {FLOAT64, 0}, {INT32_BE, 0}, {INT16_BE, 0}, {UINT8, 0}, {FLOAT32, 0}},
      {{READ, kSize - 2}, {INT32, 0}, {INT16, 0}, {INT16, 0}, {REWIND, 0}, {INT16, 0}},
      // Before the data and past its end.
      {{SEEK_TO, -2}, {INT32, 0}, {UINT8, 0}, {SEEK_BY, 2}, {INT16, 0}, {SEEK_FROM_END, 3}, {FLOAT64, 0}, {UINT8, 0}},
  };
  return s;
}

class BufferedReads : public FilesTest {
 protected:
  void run_scripts(const char* name, int64_t offset) {
    run_scripts([name] { return cf_Open(name, "rb"); }, offset);
  }
  void run_scripts(const std::function<CFILE*()>& open, int64_t offset) {
    int n = 0;
    for (const auto& script : scripts()) {
      SCOPED_TRACE("script " + std::to_string(n++));
      CFILE* f = open();
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(static_cast<uint32_t>(f->lib_offset), offset);
      Model model{data_, offset};
      int step = 0;
      for (const Op& op : script) {
        SCOPED_TRACE("step " + std::to_string(step++));
        EXPECT_EQ(apply(f, op), model.apply(op));
        EXPECT_EQ(cf_Tell(f), model.pos);
      }
      cf_Close(f);
    }
  }
  std::vector<uint8_t> data_ = pattern(kSize, 7);
};

TEST_F(BufferedReads, ArchiveEntryInTheMiddleReadsLikeThePlainModel) {
  ASSERT_NE(mount("a.hog", {{"a.bin", pattern(kBuffer + 17, 1)}, {"b.bin", data_}, {"c.bin", pattern(999, 3)}}), 0);
  run_scripts("b.bin", 68 + 3 * 48 + kBuffer + 17);
}

TEST_F(BufferedReads, DiskFileReadsLikeThePlainModel) {
  dir_.write("b.bin", data_);
  ASSERT_TRUE(cf_AddSearchPath(dir_.path()));
  run_scripts("b.bin", 0);
}

TEST_F(BufferedReads, MemoryFileInsideLargerBytesReadsLikeThePlainModel) {
  // Neighbours on both sides whose bytes would show through a read outside the range.
  std::vector<uint8_t> around = pattern(kBuffer + 9, 5);
  const size_t start = around.size();
  around.insert(around.end(), data_.begin(), data_.end());
  const std::vector<uint8_t> after = pattern(kBuffer, 6);
  around.insert(around.end(), after.begin(), after.end());
  run_scripts([&] { return cf_OpenMemory(around.data() + start, kSize, "range"); }, 0);
}

// A file read through as typed values of mixed widths, far enough for the fills to double up to
// their largest and the buffer to be replaced by larger ones on the way: every value and position
// as the plain model gives them, for an archive entry, the same bytes on disk and a memory file.
TEST_F(BufferedReads, TypedValuesReadThroughEveryRefill) {
  const std::vector<uint8_t> big = pattern(600 * 1024 + 13, 11);
  ASSERT_NE(mount("big.hog", {{"a.bin", pattern(5, 1)}, {"big.bin", big}}), 0);
  dir_.write("big_disk.bin", big);
  const OpKind widths[] = {INT32, UINT8, FLOAT64, INT16, INT32_BE, FLOAT32, UINT8, INT16_BE, INT32};
  const std::pair<const char*, std::function<CFILE*()>> files[] = {
      {"archive", [] { return cf_Open("big.bin", "rb"); }},
      {"disk", [this] { return cf_Open(dir_.file("big_disk.bin"), "rb"); }},
      {"memory", [&big] { return cf_OpenMemory(big.data(), static_cast<int>(big.size()), "big"); }},
  };
  for (const auto& [what, open] : files) {
    SCOPED_TRACE(what);
    CFILE* f = open();
    ASSERT_NE(f, nullptr);
    Model model{big, 0};
    int mismatches = 0;
    for (size_t i = 0; model.pos + 8 <= static_cast<int32_t>(big.size()); i++) {
      const Op op{widths[i % std::size(widths)], 0};
      if (read_typed(f, op.kind) != model.apply(op) || cf_Tell(f) != model.pos) mismatches++;
    }
    EXPECT_EQ(mismatches, 0);
    // The rest, then one value too many: 0, the position kept, and a character still reads -1.
    while (model.pos < static_cast<int32_t>(big.size())) EXPECT_EQ(read_typed(f, UINT8), model.apply({UINT8, 0}));
    {
      OutputCapture quiet;
      EXPECT_EQ(read_typed(f, INT32), "0");
    }
    EXPECT_EQ(cf_Tell(f), static_cast<int32_t>(big.size()));
    EXPECT_EQ(cf_ReadChar(f), -1);
    EXPECT_TRUE(cf_AtEnd(f));
    // Back to the start: the first value again, and a seek into the middle reads from there.
    cf_Rewind(f);
    // The model's two steps in their order (the operands of a + may be evaluated either way).
    const std::string rewound = model.apply({REWIND, 0});
    EXPECT_EQ(read_typed(f, FLOAT64), rewound + model.apply({FLOAT64, 0}));
    ASSERT_EQ(cf_Seek(f, 300 * 1024 - 3, SEEK_SET), 0);
    model.pos = 300 * 1024 - 3;
    EXPECT_EQ(read_typed(f, INT32_BE), model.apply({INT32_BE, 0}));
    EXPECT_EQ(cf_Tell(f), model.pos);
    cf_Close(f);
  }
}

TEST_F(BufferedReads, TextModeLineEndsAcrossABufferEdge) {
  // CR at the last byte of the buffer with LF as the first of the next, then a lone CR at the end.
  std::string text(kBuffer - 1, 'x');
  text += "\r\nabc\rdef\n\r";
  dir_.write("t.txt", std::vector<uint8_t>(text.begin(), text.end()));
  CFILE* f = cf_Open(dir_.file("t.txt"), "rt");
  ASSERT_NE(f, nullptr);
  std::string want(kBuffer - 1, 'x');
  want += "\nabc\ndef\n\n";
  EXPECT_EQ(read_chars(f), want);
  cf_Close(f);
}

TEST_F(BufferedReads, LoneCarriageReturnAtTheBufferEndKeepsThePosition) {
  // The CR is the buffer's last byte; the refill that looks for an LF finds another byte, which
  // must still be read next, and typed values after it come from the right place.
  std::string text(kBuffer - 1, 'x');
  text += "\rab";
  text += std::string(4, '\x01');
  dir_.write("t.txt", std::vector<uint8_t>(text.begin(), text.end()));
  CFILE* f = cf_Open(dir_.file("t.txt"), "rt");
  ASSERT_NE(f, nullptr);
  std::string xs(kBuffer - 2, '\0');
  ASSERT_EQ(cf_ReadBytes(xs.data(), kBuffer - 2, f), kBuffer - 2);  // fills the buffer from the start
  EXPECT_EQ(cf_ReadChar(f), 'x');
  EXPECT_EQ(cf_ReadChar(f), '\n');
  EXPECT_EQ(cf_Tell(f), kBuffer);
  EXPECT_EQ(cf_ReadChar(f), 'a');
  EXPECT_EQ(cf_ReadChar(f), 'b');
  EXPECT_EQ(cf_ReadInt32(f), 0x01010101);
  EXPECT_TRUE(cf_AtEnd(f));
  cf_Close(f);
}

TEST_F(BufferedReads, ShortReadOfAShrunkenFileFailsAndLaterReadsStillWork) {
  dir_.write("s.bin", data_);
  CFILE* f = cf_Open(dir_.file("s.bin"), "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(truncate(dir_.file("s.bin").c_str(), 2 * kBuffer), 0);
  std::string s(kBuffer, '\0');
  {
    OutputCapture quiet;
    EXPECT_EQ(cf_ReadBytes(s.data(), 10, f), 10);
    EXPECT_EQ(cf_Seek(f, 2 * kBuffer - 5, SEEK_SET), 0);
    EXPECT_EQ(cf_ReadBytes(s.data(), 10, f), 0) << "the file now ends inside the read";
    EXPECT_EQ(cf_Tell(f), 2 * kBuffer - 5);
    EXPECT_EQ(cf_ReadBytes(s.data(), kBuffer, f), 0) << "a bulk read past the new end";
    EXPECT_EQ(cf_ReadBytes(s.data(), 5, f), 5);
    EXPECT_EQ(s.substr(0, 5), std::string(data_.begin() + 2 * kBuffer - 5, data_.begin() + 2 * kBuffer));
    EXPECT_EQ(cf_ReadChar(f), -1);
    EXPECT_EQ(cf_Tell(f), 2 * kBuffer);
    cf_Rewind(f);
    EXPECT_EQ(cf_ReadBytes(s.data(), kBuffer, f), kBuffer);
    EXPECT_EQ(s, std::string(data_.begin(), data_.begin() + kBuffer));
  }
  cf_Close(f);
}

}  // namespace
