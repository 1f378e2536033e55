// The buffered read path of files opened for reading: every read, character and seek at the
// boundaries that matter (the entry's start and end, the read buffer's edges, seeks back and
// forth, refused and short reads) gives what a plain reader of the same bytes gives, for an entry
// in the middle of an archive, for the same bytes on disk and for a memory file over them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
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

enum OpKind { READ, CHAR, SEEK_TO, SEEK_BY, SEEK_FROM_END, REWIND, INT32 };
struct Op {
  OpKind kind;
  int arg;
};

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
      case INT32: {
        if (pos < 0 || static_cast<int64_t>(pos) + 4 > size) return "0";
        int32_t v;
        memcpy(&v, data.data() + pos, 4);
        pos += 4;
        return std::to_string(v);
      }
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
    case INT32: {
      OutputCapture quiet;
      return std::to_string(cf_ReadInt32(f));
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
