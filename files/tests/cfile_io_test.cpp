// Reading, writing and positioning open files, on disk and inside archives: typed values, text
// mode, terminated strings, the past-the-end and wrong-mode rules, CRC-32 and file copies.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <zlib.h>

#include "files/tests/files_fixture.h"

using ks_test::hog_text;
using ks_test::HogFile;

namespace {

std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// std::mt19937 yields the same sequence on every platform, so a seed gives the same bytes each run
// and a failure can be repeated.
std::vector<uint8_t> random_bytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(gen());
  return v;
}

}  // namespace

// Every reading test runs twice: on a disk file and on an archive entry that sits between two
// neighbours whose bytes would show through any offset mistake ('\n' right after the entry).
class CfileRead : public FilesTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Test bodies stay the same for both layouts because the data is f.bin either way and can be
  // opened again by that name. ASSERT cannot be used in a function that returns a value, so
  // callers assert on the result.
  CFILE* open_data(const std::vector<uint8_t>& data, const char* mode = "rb") {
    if (!GetParam()) {
      dir_.write("data/f.bin", data);
      cf_AddSearchPath(dir_.file("data"));
    } else {
      EXPECT_NE(mount("f.hog", {HogFile{"a.bin", bytes_of("\n\n\n")}, HogFile{"f.bin", data},
                                HogFile{"g.bin", bytes_of("\nNEXT")}}),
                0);
    }
    CFILE* f = cf_Open("f.bin", mode);
    EXPECT_NE(f, nullptr);
    return f;
  }
};

INSTANTIATE_TEST_SUITE_P(DiskAndArchive, CfileRead, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Archive" : "Disk"; });

// The values take 29 bytes without padding; a read that consumed the wrong width would spoil the
// ones after it.
TEST_P(CfileRead, TypedValues) {
  ks_test::Bytes b;
  b.i32(-123456).u32(0x01020000).i16(-2).u8(0xFE).f32(1.5f);
  b.u64(0x400921FB54442D18ull);  // pi as a double
  b.u8(0).u8(0).u8(1).u8(2);     // 258 stored big-endian
  b.u8(0x12).u8(0x34);           // 0x1234 stored big-endian
  CFILE* f = open_data(b.data());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(cf_GetLength(f), static_cast<int>(b.size()));
  EXPECT_EQ(cf_ReadInt32(f), -123456);
  EXPECT_EQ(cf_ReadInt32(f), 0x01020000);
  EXPECT_EQ(cf_ReadInt16(f), -2);
  EXPECT_EQ(cf_ReadUInt8(f), 0xFE);
  EXPECT_EQ(cf_ReadFloat32(f), 1.5f);
  EXPECT_DOUBLE_EQ(cf_ReadFloat64(f), 3.141592653589793);
  // Passing false asks for big-endian data: the bytes 0, 0, 1, 2 give 1*256 + 2 = 258, where the
  // default order would give 0x02010000.
  EXPECT_EQ(cf_ReadInt32(f, false), 258);
  EXPECT_EQ(cf_ReadInt16(f, false), 0x1234);
  EXPECT_TRUE(cf_AtEnd(f));
  EXPECT_EQ(cf_ReadInt32(f), 0);  // past the end: logged, 0
  cf_Close(f);
}

TEST_P(CfileRead, PastTheEndReadsNothingAndLogs) {
  CFILE* f = open_data(bytes_of("0123456789"));
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(cf_Seek(f, 7, SEEK_SET), 0);
  char buf[16];
  memset(buf, '#', sizeof buf);
  {
    OutputCapture out;
    // Only 3 bytes remain, since 7 + 4 = 11 exceeds 10. The read is refused as a whole instead of
    // being shortened, and position and buffer stay as they were.
    EXPECT_EQ(cf_ReadBytes(buf, 4, f), 0);
    EXPECT_NE(out.text().find("Error reading 4 bytes from position 7 of file <"), std::string::npos);
  }
  EXPECT_EQ(cf_Tell(f), 7);
  EXPECT_EQ(buf[0], '#');
  {
    OutputCapture out;
    // A zero count also returns 0 but is no error; only the silent log tells the two apart.
    EXPECT_EQ(cf_ReadBytes(buf, 0, f), 0);
    EXPECT_EQ(out.text(), "");
  }
  EXPECT_EQ(cf_ReadBytes(buf, 3, f), 3);
  EXPECT_EQ(std::string(buf, 3), "789");
  EXPECT_EQ(cf_ReadChar(f), -1);
  cf_Close(f);
}

TEST_P(CfileRead, CountsThatWrapOrGoNegativeAreRefused) {
  CFILE* f = open_data(bytes_of("0123456789"));
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(cf_Seek(f, 7, SEEK_SET), 0);
  // 7 + 0xFFFFFFFF wraps to 6 in 32 bits, which is inside the data: the read must still be refused.
  char guard[32];
  memset(guard, '#', sizeof guard);
  // The counts aim at the bounds check: -1 and -7 bring the sum to 6 and 0, which look like valid
  // ends, and 7 + INT_MAX does not fit in an int. The target starts 8 bytes into guard, so a stray
  // write slightly before it shows as well.
  for (int count : {-1, -7, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(count);
    EXPECT_EQ(cf_ReadBytes(guard + 8, count, f), 0);
    EXPECT_EQ(cf_Tell(f), 7);
  }
  for (char c : guard) EXPECT_EQ(c, '#');
  // A position before the data (a seek that the layer does not refuse) reads nothing either; in
  // an archive it would otherwise read the previous entry.
  if (GetParam()) {
    // An archive entry accepts the position -2 and leaves the refusal to the reads, so cf_Tell can
    // be negative here.
    EXPECT_EQ(cf_Seek(f, -2, SEEK_SET), 0);
    EXPECT_EQ(cf_Tell(f), -2);
    EXPECT_EQ(cf_ReadBytes(guard, 1, f), 0);
    EXPECT_EQ(cf_ReadChar(f), -1);
  } else {
    EXPECT_NE(cf_Seek(f, -2, SEEK_SET), 0);  // the stream refuses it; nothing moves
    EXPECT_EQ(cf_Tell(f), 7);
  }
  cf_Close(f);
}

TEST_P(CfileRead, TextModeTranslatesEveryLineEnd) {
  struct Case {
    std::string data;
    std::string text;
    std::string raw;
  } cases[] = {
      {"a\r\nb\rc\n", "a\nb\nc\n", "a\r\nb\rc\n"},
      {"x\r", "x\n", "x\r"},  // a CR as the last byte reads as '\n'
      {"\r\r\n\n", "\n\n\n", "\r\r\n\n"},
      {"", "", ""},
  };
  // Each case is read translated and raw. In text mode a CR LF pair is one line end, as is a lone
  // CR or LF: in CR CR LF LF the first CR stands alone, the second pairs with an LF, and the last
  // LF stands alone, giving three newlines.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.data));
    CFILE* t = open_data(bytes_of(c.data), "rt");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(read_chars(t), c.text);
    EXPECT_TRUE(cf_AtEnd(t));
    cf_Close(t);
    CFILE* r = cf_Open("f.bin", "rb");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(read_chars(r), c.raw);
    cf_Close(r);
    // Each pass registers a directory or mounts an archive. Leaving and re-entering the fixture
    // drops it, so the next f.bin cannot come from an old archive. SetUp must follow, because the
    // framework calls TearDown once more after the body.
    TearDown();
    SetUp();
  }
}

TEST_P(CfileRead, TerminatedStrings) {
  CFILE* t = open_data(bytes_of("abcdef\r\nxy\rlast"), "rt");
  ASSERT_NE(t, nullptr);
  char buf[4];
  // The result is the length of the line, not what fitted: 6 for abcdef, though the buffer of 4
  // holds abc and the NUL. The rest of the line is consumed, so the next call starts at xy.
  EXPECT_EQ(cf_ReadTerminatedString(buf, 4, t), 6);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(cf_ReadTerminatedString(buf, 4, t), 2);
  EXPECT_STREQ(buf, "xy");
  EXPECT_EQ(cf_ReadTerminatedString(buf, 4, t), 4);  // a last line without its end
  EXPECT_STREQ(buf, "las");
  EXPECT_EQ(cf_ReadTerminatedString(buf, 4, t), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(cf_ReadTerminatedString(buf, 0, t), -1);
  cf_Close(t);

  CFILE* r = cf_Open("f.bin", "rb");
  ASSERT_NE(r, nullptr);
  char big[32];
  EXPECT_EQ(cf_ReadTerminatedString(big, 32, r), 15);  // no NUL: the whole data, CRs included
  EXPECT_STREQ(big, "abcdef\r\nxy\rlast");
  cf_Close(r);
}

TEST_P(CfileRead, NulTerminatedStringsInRawMode) {
  // The length 11 is given because a std::string built from the literal alone would stop at the
  // first NUL.
  CFILE* f = open_data(bytes_of(std::string("one\0\0three\0", 11)));
  ASSERT_NE(f, nullptr);
  char buf[8];
  EXPECT_EQ(cf_ReadTerminatedString(buf, 8, f), 3);
  EXPECT_STREQ(buf, "one");
  // An empty string in the middle returns 0, the same as a read at the end of the data; cf_AtEnd
  // separates the two.
  EXPECT_EQ(cf_ReadTerminatedString(buf, 8, f), 0);
  EXPECT_EQ(cf_ReadTerminatedString(buf, 8, f), 5);
  EXPECT_STREQ(buf, "three");
  EXPECT_TRUE(cf_AtEnd(f));
  cf_Close(f);
}

TEST_P(CfileRead, SeekAndRewind) {
  CFILE* f = open_data(bytes_of("0123456789"));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(cf_Seek(f, 4, SEEK_SET), 0);
  EXPECT_EQ(cf_ReadChar(f), '4');
  EXPECT_EQ(cf_Seek(f, 2, SEEK_CUR), 0);
  EXPECT_EQ(cf_Tell(f), 7);
  EXPECT_EQ(cf_ReadChar(f), '7');
  EXPECT_EQ(cf_Seek(f, -1, SEEK_END), 0);
  EXPECT_EQ(cf_ReadChar(f), '9');
  EXPECT_EQ(cf_Seek(f, 3, 3), 1);  // unknown origin: nothing changes
  EXPECT_EQ(cf_Tell(f), 10);
  cf_Rewind(f);
  EXPECT_EQ(cf_Tell(f), 0);
  EXPECT_EQ(cf_ReadChar(f), '0');
  cf_Close(f);
}

TEST_P(CfileRead, Crc32MatchesZlib) {
  for (size_t n : {0, 1, 7, 8, 4999, 5000, 5001, 12345}) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> data = random_bytes(n, static_cast<unsigned>(n));
    CFILE* f = open_data(data);
    ASSERT_NE(f, nullptr);
    uLong expected = crc32(0, data.data(), static_cast<uInt>(n));
    // cf_ComputeCRC32 runs from the current position to the end and stays there. Hence the second
    // call covers nothing, and the one after the seek to 3 covers n - 3 bytes.
    EXPECT_EQ(cf_ComputeCRC32(f), expected);
    EXPECT_TRUE(cf_AtEnd(f));
    EXPECT_EQ(cf_ComputeCRC32(f), 0u);  // an empty rest
    if (n > 3) {
      cf_Seek(f, 3, SEEK_SET);
      EXPECT_EQ(cf_ComputeCRC32(f), crc32(0, data.data() + 3, static_cast<uInt>(n - 3)));
    }
    cf_Close(f);
    EXPECT_EQ(cf_GetFileCRC32("f.bin"), expected);
    TearDown();
    SetUp();
  }
  EXPECT_EQ(cf_GetFileCRC32("missing.bin"), 0xFFFFFFFFu);
}

class CfileWrite : public FilesTest {};

TEST_F(CfileWrite, RawWritesAreLittleEndianAndMoveOnlyThePosition) {
  CFILE* f = cf_Open("out.bin", "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(cf_GetLength(f), 0);
  EXPECT_EQ(cf_WriteBytes("ab", 2, f), 2);
  cf_WriteInt32(f, 0x01020304);
  cf_WriteInt16(f, -2);
  cf_WriteFloat32(f, 1.5f);
  cf_WriteFloat64(f, 2.0);
  // The writes so far make 2 + 4 + 2 + 4 + 8 = 20 bytes. This call returns the position after its
  // byte, 21, unlike cf_WriteBytes, which returns a count. In raw mode the newline stays one byte.
  EXPECT_EQ(cf_WriteUInt8(f, '\n'), 21);
  EXPECT_EQ(cf_WriteTerminatedString(f, "hi"), 3);
  EXPECT_EQ(cf_Printf(f, "%d;", 42), 3);  // the position moves by what was written, no more
  EXPECT_EQ(cf_Tell(f), 27);
  // Writing does not update the length, so it is still 0 and cf_AtEnd holds with the position at
  // 27.
  EXPECT_EQ(cf_GetLength(f), 0);
  EXPECT_TRUE(cf_AtEnd(f));
  cf_Close(f);

  ks_test::Bytes expected;
  expected.str("ab").u32(0x01020304).i16(-2).f32(1.5f).u64(0x4000000000000000ull);
  expected.u8('\n').str("hi").u8(0).str("42;");
  EXPECT_EQ(ks_test::read_file(dir_.file("out.bin")), expected.as_string());
}

TEST_F(CfileWrite, TextModeWritesCrLfAndPositionsCountIt) {
  CFILE* f = cf_Open("out.txt", "wt");
  ASSERT_NE(f, nullptr);
  // Results count characters as the caller sees them, positions count bytes in the file: "one" and
  // its newline are 4, but CR LF makes the position 5. The Printf text has 12 characters with two
  // newlines, so the position becomes 5 + 14 = 19.
  EXPECT_EQ(cf_WriteTerminatedString(f, "one"), 4);
  EXPECT_EQ(cf_Tell(f), 5);
  EXPECT_EQ(cf_Printf(f, "two=%d\nthree\n", 2), 12);
  EXPECT_EQ(cf_Tell(f), 19);
  EXPECT_EQ(cf_WriteUInt8(f, '\n'), 21);
  EXPECT_EQ(cf_WriteBytes("4\n", 2, f), 2);
  EXPECT_EQ(cf_Tell(f), 24);
  cf_Close(f);
  EXPECT_EQ(ks_test::read_file(dir_.file("out.txt")), "one\r\ntwo=2\r\nthree\r\n\r\n4\r\n");

  CFILE* r = cf_Open("./out.txt", "rt");
  ASSERT_NE(r, nullptr);
  char line[16];
  std::vector<std::string> lines;
  // The loop asks cf_AtEnd because a returned length of 0 would also stop it at the empty fourth
  // line.
  while (!cf_AtEnd(r)) {
    cf_ReadTerminatedString(line, sizeof line, r);
    lines.push_back(line);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two=2", "three", "", "4"}));
  cf_Close(r);
}

TEST_F(CfileWrite, WritesToAReadOnlyFile) {
  dir_.write("ro.bin", "data");
  CFILE* f = cf_Open("./ro.bin", "rb");
  ASSERT_NE(f, nullptr);
  // cf_WriteBytes reports the refusal as 0 and cf_Printf as -1. For the int32 and float64 writers,
  // only the unchanged position and file contents show it.
  EXPECT_EQ(cf_WriteBytes("x", 1, f), 0);
  cf_WriteInt32(f, 1);
  cf_WriteFloat64(f, 1.0);
  EXPECT_EQ(cf_Tell(f), 0);
  EXPECT_EQ(cf_Printf(f, "x"), -1);
  EXPECT_EQ(cf_Tell(f), 0);

  struct Attempt {
    const char* what;
    std::function<void()> run;
  } attempts[] = {
      {"byte", [&] { cf_WriteUInt8(f, 1); }},
      {"terminator", [&] { cf_WriteTerminatedString(f, "abc"); }},
  };
  for (const Attempt& a : attempts) {
    SCOPED_TRACE(a.what);
    try {
      a.run();
      ADD_FAILURE() << "no cfile_error";
    } catch (cfile_error* e) {
      EXPECT_EQ(e->kind, CFE_WRITING);
      EXPECT_EQ(e->file, f);
      EXPECT_NE(e->message, nullptr);
    }
  }
  cf_Close(f);
  EXPECT_EQ(ks_test::read_file(dir_.file("ro.bin")), "data");
}

TEST_F(CfileWrite, ThrowErrorFillsTheStaticRecord) {
  std::string text = "caller text";
  try {
    cf_ThrowError(CFE_READING, nullptr, text.c_str());
  } catch (cfile_error* e) {
    // The message must be a copy: had the record kept the caller's pointer, overwriting the string
    // now would change what it shows.
    text = "changed";
    EXPECT_EQ(e->kind, CFE_READING);
    EXPECT_STREQ(e->message, "caller text");
    EXPECT_EQ(e->file, nullptr);
  }
}

class CfileCopy : public FilesTest {};

TEST_F(CfileCopy, CopiesFromArchivesAndDirectories) {
  std::vector<uint8_t> big = random_bytes(12001, 5);
  ASSERT_NE(mount("a.hog", {HogFile{"big.bin", big}, hog_text("small.txt", "small")}), 0);
  EXPECT_TRUE(cf_DuplicateFile("copy.bin", "BIG.BIN", false));
  EXPECT_EQ(ks_test::read_file(dir_.file("copy.bin")), std::string(big.begin(), big.end()));

  dir_.write("src/disk.txt", "disk data");
  ASSERT_TRUE(cf_AddSearchPath(dir_.file("src")));
  struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  // The source gets an old time so that a fresh copy cannot share it by chance. The last argument
  // of cf_DuplicateFile decides whether the time is carried over: kept.txt counts as equal,
  // fresh.txt as different although its bytes are the same.
  ASSERT_EQ(utimensat(AT_FDCWD, dir_.file("src/disk.txt").c_str(), old_times, 0), 0);
  EXPECT_TRUE(cf_DuplicateFile("kept.txt", "disk.txt", true));
  EXPECT_FALSE(cf_FilesDiffer(dir_.file("kept.txt"), dir_.file("src/disk.txt")));
  EXPECT_TRUE(cf_DuplicateFile("fresh.txt", "disk.txt", false));
  EXPECT_TRUE(cf_FilesDiffer(dir_.file("fresh.txt"), dir_.file("src/disk.txt")));
  EXPECT_TRUE(cf_FilesDiffer(dir_.file("fresh.txt"), dir_.file("nothing")));
}

TEST_F(CfileCopy, NamesEqualWithoutCaseCopyNothing) {
  ASSERT_NE(mount("a.hog", {hog_text("small.txt", "small")}), 0);
  // The call reports success without creating anything, so a true result does not promise that a
  // new file exists under the given spelling.
  EXPECT_TRUE(cf_DuplicateFile("SMALL.TXT", "small.txt", false));
  EXPECT_FALSE(ks_test::file_exists(dir_.file("SMALL.TXT")));
  EXPECT_FALSE(cf_DuplicateFile("x.txt", "missing.txt", false));
  EXPECT_FALSE(ks_test::file_exists(dir_.file("x.txt")));
  EXPECT_FALSE(cf_DuplicateFile("no/such/dir/x.txt", "small.txt", false));
}

// The file is cut to 7116 bytes, 116 ahead of the entry's data and 7000 of it, so 5000 bytes are
// gone when the copy reaches them. What was already written to the destination has to be removed
// again.
TEST_F(CfileCopy, FailureMidwayLeavesNoPartialCopy) {
  // The entry holds 12000 bytes but the archive ends 7000 bytes into its data: the second block fails.
  ASSERT_NE(mount_cut("a.hog", {HogFile{"cut.bin", random_bytes(12000, 9)}}, 68 + 48 + 7000), 0);
  EXPECT_FALSE(cf_DuplicateFile("copy.bin", "cut.bin", false));
  EXPECT_FALSE(ks_test::file_exists(dir_.file("copy.bin")));
}

TEST_F(CfileCopy, CopyFileTimeWarnsWhenTheDestinationIsMissing) {
  dir_.write("a.txt", "a");
  OutputCapture out;
  cf_CopyFileTime(dir_.file("none/b.txt"), dir_.file("a.txt"));
  EXPECT_NE(out.text().find("Couldn't copy file time for"), std::string::npos);
}
