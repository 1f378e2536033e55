// The read-only memory file over a byte range: reads, typed values, characters and strings that
// reach or would cross the range's end, seeks outside it, writes refused, bad arguments, the name
// in log lines, and the counter of opened files that memory files stay out of.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

#include "files/tests/files_fixture.h"

using ks_test::HogFile;

namespace {

// The range's bytes between neighbours that would show through any read outside it.
struct Window {
  // The file gets a pointer into all, at offset 4 with the default neighbours, so its position 0
  // is not the start of the string. Tests declare the Window before the file, which makes it
  // outlive the file.
  explicit Window(const std::string& inside, const std::string& before = "<<<<", const std::string& after = ">>>>")
      : all(before + inside + after), offset(before.size()), size(static_cast<int>(inside.size())) {}
  CFILE* open(const char* name = "window") const { return cf_OpenMemory(all.data() + offset, size, name); }
  std::string all;
  size_t offset;
  int size;
};

enum ReadKind { BYTES, CHAR, INT32, INT16, UINT8, FLOAT64 };

// One read from a position: what it gives (bytes as text, numbers in decimal, "refused") and the
// position after it.
struct ReadCase {
  const char* what;
  int from;
  ReadKind kind;
  int count;  // BYTES only
  std::string gives;
  int position_after;
};

// A refused number comes back as 0, just like a stored 0, so the caller also compares the position
// to tell the two apart. A BYTES read counts as refused unless it delivers its full, positive
// count.
std::string do_read(CFILE* f, ReadKind kind, int count) {
  OutputCapture quiet;  // refusals are logged
  switch (kind) {
    case BYTES: {
      // max keeps a negative count out of the cast, which would turn -1 into an enormous length.
      std::string s(static_cast<size_t>(std::max(count, 0)), '#');
      return cf_ReadBytes(s.data(), count, f) == count && count > 0 ? s : "refused";
    }
    case CHAR: return std::to_string(cf_ReadChar(f));
    case INT32: return std::to_string(cf_ReadInt32(f));
    case INT16: return std::to_string(cf_ReadInt16(f));
    case UINT8: return std::to_string(cf_ReadUInt8(f));
    case FLOAT64: return std::to_string(cf_ReadFloat64(f));
  }
  return "";
}

TEST(MemoryFile, ReadsInsideTheRangeAndReadsThatWouldLeaveIt) {
  // "0123" as a little-endian int32 is 0x33323130.
  const Window w("0123456789");
  // Reads may end exactly at 10 but not beyond: an int32 from 6 ends there and gives the bytes 36
  // 37 38 39 in reverse, 0x39383736, while one from 7 would need 11 and leaves the position at 7.
  const ReadCase cases[] = {
      {"bytes up to the end", 6, BYTES, 4, "6789", 10},
      {"bytes crossing the end", 6, BYTES, 5, "refused", 6},
      {"the whole range", 0, BYTES, 10, "0123456789", 10},
      {"one more than the range", 0, BYTES, 11, "refused", 0},
      {"bytes at the end", 10, BYTES, 1, "refused", 10},
      {"a negative count", 2, BYTES, -1, "refused", 2},
      {"int32 ending at the end", 6, INT32, 0, std::to_string(0x39383736), 10},
      {"int32 crossing the end", 7, INT32, 0, "0", 7},
      {"int32 at the start", 0, INT32, 0, std::to_string(0x33323130), 4},
      {"int16 crossing the end", 9, INT16, 0, "0", 9},
      {"last byte", 9, UINT8, 0, std::to_string('9'), 10},
      {"byte at the end", 10, UINT8, 0, "0", 10},
      {"float64 crossing the end", 3, FLOAT64, 0, std::to_string(0.0), 3},
      {"character before the end", 9, CHAR, 0, std::to_string('9'), 10},
      {"character at the end", 10, CHAR, 0, "-1", 10},
      {"character past the end", 12, CHAR, 0, "-1", 12},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    cfile_guard f{w.open()};
    ASSERT_TRUE(f);
    EXPECT_EQ(cf_GetLength(f.get()), 10);
    // Seeking past the end is allowed, as the case from 12 needs; the read then fails, and
    // cf_AtEnd holds at 12 just as at 10.
    ASSERT_EQ(cf_Seek(f.get(), c.from, SEEK_SET), 0);
    EXPECT_EQ(do_read(f.get(), c.kind, c.count), c.gives);
    EXPECT_EQ(cf_Tell(f.get()), c.position_after);
    EXPECT_EQ(cf_AtEnd(f.get()), c.position_after >= 10);
  }
}

TEST(MemoryFile, StringsStopAtTheRangesEnd) {
  // The last string has no NUL inside the range; the one that follows it lies outside.
  const Window w(std::string("ab\0cdef", 7), "", std::string("gh\0", 3));
  cfile_guard f{w.open()};
  ASSERT_TRUE(f);
  char buf[16];
  EXPECT_EQ(cf_ReadTerminatedString(buf, sizeof buf, f.get()), 2);
  EXPECT_STREQ(buf, "ab");
  // The range ends after cdef, so its end serves as the terminator. A read that ran on to the next
  // NUL would return 6 and give cdefgh.
  EXPECT_EQ(cf_ReadTerminatedString(buf, sizeof buf, f.get()), 4);
  EXPECT_STREQ(buf, "cdef");
  EXPECT_TRUE(cf_AtEnd(f.get()));
  EXPECT_EQ(cf_ReadTerminatedString(buf, sizeof buf, f.get()), 0);
  EXPECT_STREQ(buf, "");
}

TEST(MemoryFile, SeeksAreRelativeToTheRangeAndOnlyBeforeItsStartAreRefused) {
  const Window w("0123456789");
  cfile_guard f{w.open()};
  ASSERT_TRUE(f);
  struct SeekCase {
    int offset, origin;
    bool ok;
    int position;  // after the seek
    int next_char;
  } cases[] = {
      {4, SEEK_SET, true, 4, '4'},   {2, SEEK_CUR, true, 7, '7'},    {-1, SEEK_END, true, 9, '9'},
      {-1, SEEK_SET, false, 10, -1}, {-11, SEEK_END, false, 10, -1}, {5, SEEK_END, true, 15, -1},
      {-15, SEEK_CUR, true, 0, '0'}, {3, 7, false, 1, '1'},
  };
  // The cases form a chain: each seek starts where the read before it stopped, so their order
  // matters. After 4 the read leaves 5, and 2 from there is 7. Later, -11 from the end is -1 and
  // is refused, with the position staying at 10; 5 past the end is 15, the failed read does not
  // move it, and -15 leads back to 0.
  for (const SeekCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " from " << c.origin);
    EXPECT_EQ(cf_Seek(f.get(), c.offset, c.origin) == 0, c.ok);
    EXPECT_EQ(cf_Tell(f.get()), c.position);
    EXPECT_EQ(cf_ReadChar(f.get()), c.next_char);
  }
  cf_Rewind(f.get());
  EXPECT_EQ(cf_Tell(f.get()), 0);
  EXPECT_EQ(cf_ComputeCRC32(f.get()), crc32(0, reinterpret_cast<const Bytef*>("0123456789"), 10));
}

TEST(MemoryFile, WritesFailAndLeaveTheBytes) {
  const Window w("0123456789");
  const std::string before = w.all;
  cfile_guard f{w.open()};
  ASSERT_TRUE(f);
  ASSERT_EQ(cf_Seek(f.get(), 3, SEEK_SET), 0);
  // These writers report the refusal at most through their result, while the two in the loop below
  // throw; position and bytes are checked once after both groups.
  EXPECT_EQ(cf_WriteBytes("xy", 2, f.get()), 0);
  cf_WriteInt32(f.get(), 7);
  cf_WriteFloat64(f.get(), 1.0);
  EXPECT_EQ(cf_Printf(f.get(), "%d", 42), -1);
  // The writers that write whatever the mode raise the layer's write error.
  for (int i = 0; i < 2; i++) {
    SCOPED_TRACE(i);
    try {
      if (i == 0)
        cf_WriteUInt8(f.get(), 'z');
      else
        cf_WriteTerminatedString(f.get(), "zz");
      ADD_FAILURE() << "no error raised";
    } catch (cfile_error* e) {
      EXPECT_EQ(e->kind, CFE_WRITING);
      EXPECT_EQ(e->file, f.get());
    }
  }
  EXPECT_EQ(cf_Tell(f.get()), 3);
  // Comparing the whole string covers the neighbours as well as the range.
  EXPECT_EQ(w.all, before);
  EXPECT_EQ(cf_ReadChar(f.get()), '3');
}

TEST(MemoryFile, BadArgumentsAndTheEmptyRange) {
  const char byte = 'x';
  EXPECT_EQ(cf_OpenMemory(&byte, -1, "negative"), nullptr);
  EXPECT_EQ(cf_OpenMemory(nullptr, 1, "no data"), nullptr);
  // Size 0 is accepted with or without a pointer, and without a name; a null pointer is refused
  // above because a byte is claimed.
  for (const void* data : {static_cast<const void*>(nullptr), static_cast<const void*>(&byte)}) {
    SCOPED_TRACE(data ? "bytes, size 0" : "null, size 0");
    cfile_guard f{cf_OpenMemory(data, 0, nullptr)};
    ASSERT_TRUE(f);
    EXPECT_EQ(cf_GetLength(f.get()), 0);
    EXPECT_TRUE(cf_AtEnd(f.get()));
    EXPECT_EQ(cf_ReadChar(f.get()), -1);
    OutputCapture quiet;
    EXPECT_EQ(cf_ReadInt32(f.get()), 0);
    char c = '#';
    EXPECT_EQ(cf_ReadBytes(&c, 1, f.get()), 0);
    EXPECT_EQ(c, '#');
  }
}

TEST(MemoryFile, ARefusedReadNamesTheFileItWasGiven) {
  const Window w("0123");
  std::string name = "level.lvl (BSP chunk)";
  cfile_guard f{w.open(name.c_str())};
  ASSERT_TRUE(f);
  name = "changed";  // the file keeps its own copy
  char buf[8];
  OutputCapture out;
  // The logged position counts from the start of the range, so it is 0 although the bytes begin 4
  // into the window's string.
  EXPECT_EQ(cf_ReadBytes(buf, 5, f.get()), 0);
  EXPECT_NE(out.text().find("Error reading 5 bytes from position 0 of file <level.lvl (BSP chunk)>"),
            std::string::npos);
}

class OpenCount : public FilesTest {};

TEST_F(OpenCount, DiskFilesAndArchiveEntriesCountMemoryFilesAndMissesDoNot) {
  dir_.write("disk.bin", std::vector<uint8_t>{1, 2, 3});
  ASSERT_TRUE(cf_AddSearchPath(dir_.path()));
  ASSERT_NE(mount("a.hog", {HogFile{"entry.bin", {4, 5}}}), 0);
  const uint8_t bytes[2] = {6, 7};
  struct Case {
    const char* what;
    // A lambda that captures nothing converts to this plain function pointer, so the bytes are
    // passed in as an argument.
    CFILE* (*open)(const uint8_t* bytes);
    bool opens;
    int64_t counted;
  } cases[] = {
      {"disk file", [](const uint8_t*) { return cf_Open("disk.bin", "rb"); }, true, 1},
      {"archive entry", [](const uint8_t*) { return cf_Open("entry.bin", "rb"); }, true, 1},
      {"written file", [](const uint8_t*) { return cf_Open("out.bin", "wb"); }, true, 1},
      {"missing file", [](const uint8_t*) { return cf_Open("missing.bin", "rb"); }, false, 0},
      {"memory file", [](const uint8_t* b) { return cf_OpenMemory(b, 2, "memory"); }, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The counter may already have moved through earlier opens, so only the difference across one
    // open is compared. It is taken while the guard still holds the file.
    const int64_t before = cf_GetOpenCount();
    cfile_guard f{c.open(bytes)};
    EXPECT_EQ(f != nullptr, c.opens);
    EXPECT_EQ(cf_GetOpenCount() - before, c.counted);
  }
}

}  // namespace
