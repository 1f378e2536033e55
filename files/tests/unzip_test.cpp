// The ZIP reader against archives written by a real ZIP writer (files/tests/data, made by
// make_zip_fixtures.py) and byte-patched copies of them, one per failure the reader reports.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <zlib.h>

#include "files/cfile.h"
#include "files/unzip.h"
#include "tests/support/tempdir.h"

namespace {

// Checks opening, listing, extraction and the name helpers of ZipArchive by the codes and bytes
// they give back. The small get and put helpers work on an archive held in memory: end_record
// finds the directory, central_header finds an entry's header in it, and a test changes one field
// there. The changed bytes go to a temporary directory, are opened as a normal archive, and find
// picks the entry to extract. Extraction is run both to a file and to memory, and the two results
// are compared or checked against expected codes. Each test opens its own archives, so no state
// passes between tests.
std::string fixture(const char* name) { return std::string(KS_SOURCE_DIR) + "/files/tests/data/" + name; }

std::vector<uint8_t> load(const char* name) {
  std::string s = ks_test::read_file(fixture(name));
  return {s.begin(), s.end()};
}

uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
  // ZIP fields are little-endian. The top byte is cast to unsigned before its shift because a
  // uint8_t is promoted to int, and a value of 0x80 or more shifted by 24 would not fit there.
  // at() throws when an offset lies outside the archive, so a wrong offset fails the test.
  return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
}
uint16_t get16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8); }
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  // Lowest byte first, the reverse of get32: 0x00000102 is stored as 02 01 00 00.
  for (int i = 0; i < 4; i++) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b.at(at) = static_cast<uint8_t>(v);
  b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}

// Offsets inside an archive without a comment: its end record and an entry's central header.
size_t end_record(const std::vector<uint8_t>& b) { return b.size() - 22; }
size_t central_header(const std::vector<uint8_t>& b, const std::string& name) {
  // The end record holds the directory's file offset at byte 16.
  size_t at = get32(b, end_record(b) + 16);
  // The loop has no miss result, so the name must be in the archive. If it is not, and the
  // directory runs up to the end record, the walk reaches that 22-byte record, where at + 28 is
  // past the last byte and get16 throws.
  for (;;) {
    uint16_t n = get16(b, at + 28);
    if (std::string(b.begin() + static_cast<long>(at) + 46, b.begin() + static_cast<long>(at) + 46 + n) == name)
      return at;
    // A central header is 46 fixed bytes followed by the name, the extra field and the comment.
    // Their lengths are at 28, 30 and 32, and all three must be added to land on the next header.
    at += 46 + n + get16(b, at + 30) + get16(b, at + 32);
  }
}

std::string readme_text() {
  std::string s;
  char line[32];
  for (int i = 0; i < 170; i++) {
    // Each line is 18 bytes: 12 of text, 4 digits and CR LF. 170 of them make 3060 bytes, the size
    // the listing test expects of readme.txt.
    snprintf(line, sizeof line, "readme line %04d\r\n", i);
    s += line;
  }
  return s;
}

// The entry named name, or null.
zip_entry* find(ZipArchive& zip, const std::string& name) {
  // Starting from the front makes the result independent of earlier reads, but it also moves the
  // archive's read position: a caller in the middle of its own listing would continue after the
  // entry found here. The comparison is case-sensitive.
  zip.Rewind();
  while (zip_entry* e = zip.ReadNextEntry())
    if (e->name == name) return e;
  return nullptr;
}

}  // namespace

TEST(Zip, ListsTheCentralDirectoryInOrder) {
  ZipArchive zip;
  ASSERT_TRUE(zip.Open(fixture("sample.zip").c_str()));
  EXPECT_FALSE(zip.Open(fixture("sample.zip").c_str()));  // already open
  std::vector<std::string> names;
  std::vector<int> methods;
  while (zip_entry* e = zip.ReadNextEntry()) {
    // The name and method are copied out at once, so the checks below do not rely on an entry
    // staying valid after the next read.
    names.push_back(e->name);
    methods.push_back(e->compression_method);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"readme.txt", "data/", "data/Level1.D3L", "empty.txt", "Sub/Mixed.TXT",
                                             "exact.bin"}));
  // 0 is stored and 8 is deflated. The directory entry "data/" is listed like a file, with method
  // 0.
  EXPECT_EQ(methods, (std::vector<int>{0, 0, 8, 8, 8, 8}));
  // Reading past the end keeps giving null until Rewind is called.
  EXPECT_EQ(zip.ReadNextEntry(), nullptr);
  zip.Rewind();
  zip_entry* first = zip.ReadNextEntry();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->name, "readme.txt");
  EXPECT_EQ(first->uncompressed_size, 3060u);
  // The second byte of the version field is the host system. It has to be 0 here, since the
  // error-code test shows that another value there makes extraction fail.
  EXPECT_EQ(first->version_needed[1], 0);
  zip.Close();
  EXPECT_EQ(zip.ReadNextEntry(), nullptr);
  EXPECT_FALSE(zip.IsOpen());
}

TEST(Zip, ExtractsStoredAndDeflatedEntriesToFilesAndMemory) {
  ks_test::TempDir dir;
  ZipArchive zip;
  ASSERT_TRUE(zip.Open(fixture("sample.zip").c_str()));
  // Covers a stored entry, deflated ones and one of zero length. The directory entry "data/" is
  // left out because it has no content to compare.
  for (const char* name : {"readme.txt", "data/Level1.D3L", "empty.txt", "Sub/Mixed.TXT", "exact.bin"}) {
    SCOPED_TRACE(name);
    zip_entry* e = find(zip, name);
    ASSERT_NE(e, nullptr);
    // The same output path serves all rounds, so extraction has to replace what the round before
    // left. With empty.txt, leftover bytes of the previous entry would show up in the size check.
    std::string out = dir.file("out.bin");
    ASSERT_EQ(zip.ExtractEntry(e, out.c_str()), ZIP_OK);
    std::string on_disk = ks_test::read_file(out);
    EXPECT_EQ(on_disk.size(), e->uncompressed_size);
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(on_disk.data()), static_cast<uInt>(on_disk.size())), e->crc32);
    // The extractor of mission packages checks the copy with the file layer's CRC.
    EXPECT_EQ(cf_GetFileCRC32(out), e->crc32);

    // For empty.txt the vector is empty and data() may be null. ReadEntryData still has to return
    // ZIP_OK then.
    std::vector<uint8_t> memory(e->uncompressed_size);
    ASSERT_EQ(zip.ReadEntryData(e, memory.data()), ZIP_OK);
    EXPECT_EQ(std::string(memory.begin(), memory.end()), on_disk);
  }
  // The file left behind is the one from the last round, exact.bin, whose content is 3072 bytes.
  EXPECT_EQ(ks_test::read_file(dir.file("out.bin")).size(), 3072u);
  zip_entry* readme = find(zip, "readme.txt");
  ASSERT_EQ(zip.ExtractEntry(readme, dir.file("readme.txt").c_str()), ZIP_OK);
  // An exact comparison, so the CR LF line ends must come through unchanged.
  EXPECT_EQ(ks_test::read_file(dir.file("readme.txt")), readme_text());
}

TEST(Zip, LongCommentAndUnsupportedMethod) {
  ks_test::TempDir dir;
  ZipArchive comment;
  // The 3000-byte comment puts the end record 3022 bytes before the end of the file, so the reader
  // has to search backward for it and cannot just look at the last 22 bytes.
  ASSERT_TRUE(comment.Open(fixture("comment.zip").c_str()));
  zip_entry* a = comment.ReadNextEntry();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(comment.EndRecord().comment_length, 3000);
  EXPECT_EQ(comment.EndRecord().comment_present, 3000);
  // The comment is compared by length, as nothing here promises a terminating zero after it.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(comment.EndRecord().comment), 3000), std::string(3000, 'c'));
  ASSERT_EQ(comment.ExtractEntry(a, dir.file("a.txt").c_str()), ZIP_OK);
  EXPECT_EQ(ks_test::read_file(dir.file("a.txt")), "after a long comment");

  ZipArchive bzip;
  ASSERT_TRUE(bzip.Open(fixture("bzip2.zip").c_str()));
  zip_entry* b = bzip.ReadNextEntry();
  ASSERT_NE(b, nullptr);
  // Method 12 is bzip2. The archive opens and lists normally; the refusal comes per entry, when
  // its data is asked for.
  EXPECT_EQ(b->compression_method, 12);
  EXPECT_EQ(bzip.ExtractEntry(b, dir.file("b.txt").c_str()), ZIP_ERR_METHOD);
  std::vector<uint8_t> buf(b->uncompressed_size);
  EXPECT_EQ(bzip.ReadEntryData(b, buf.data()), ZIP_ERR_METHOD);
}

TEST(Zip, ArchivesThatDoNotOpen) {
  ks_test::TempDir dir;
  std::vector<uint8_t> good = load("sample.zip");
  size_t eocd = end_record(good);
  // Takes a fresh copy of the good archive for each change, so one row's damage does not reach the
  // next.
  auto patched = [&](std::function<void(std::vector<uint8_t>&)> change) {
    std::vector<uint8_t> b = good;
    change(b);
    return b;
  };
  // The patched rows change fields of the end record: the disk number at 4, the count of entries
  // on this disk at 8, the directory size at 12 and the directory offset at 16. Setting the count
  // at 8 to 2 makes it disagree with the untouched total of 6 at 10, which marks a spanned
  // archive. The slices keep 21 bytes, one fewer than an end record, or drop exactly the 22 bytes
  // of it.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty file", {}},
      {"shorter than the end record", std::vector<uint8_t>(good.end() - 21, good.end())},
      {"no end record", std::vector<uint8_t>(good.begin(), good.end() - 22)},
      {"no entries", load("noentry.zip")},
      {"spanned: another disk", patched([&](auto& b) { put16(b, eocd + 4, 1); })},
      {"spanned: entries on other disks", patched([&](auto& b) { put16(b, eocd + 8, 2); })},
      {"directory past the end", patched([&](auto& b) { put32(b, eocd + 16, static_cast<uint32_t>(good.size())); })},
      {"absurd directory size", patched([&](auto& b) { put32(b, eocd + 12, 0xFFFFFFFF); })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.write("bad.zip", c.bytes);
    ZipArchive zip;
    EXPECT_FALSE(zip.Open(path.c_str()));
    // After a failed Open the object must behave like a closed archive and list nothing.
    EXPECT_EQ(zip.ReadNextEntry(), nullptr);
  }
  ZipArchive zip;
  EXPECT_FALSE(zip.Open(dir.file("missing.zip").c_str()));
  EXPECT_FALSE(zip.Open(nullptr));
}

TEST(Zip, DirectoryCutShortEndsTheListing) {
  ks_test::TempDir dir;
  std::vector<uint8_t> b = load("sample.zip");
  size_t eocd = end_record(b);
  size_t last = central_header(b, "exact.bin");
  size_t cd = get32(b, eocd + 16);
  // The stated size now covers the headers before exact.bin, its 46 fixed bytes and 3 of the 9
  // characters of its name.
  put32(b, eocd + 12, static_cast<uint32_t>(last - cd + 46 + 3));  // the last name is cut
  ZipArchive zip;
  // Open still succeeds, because the directory starts inside the file; the cut is met while
  // listing.
  ASSERT_TRUE(zip.Open(dir.write("cut.zip", b).c_str()));
  int n = 0;
  while (zip.ReadNextEntry()) n++;
  // Six entries less the one whose name is incomplete.
  EXPECT_EQ(n, 5);
}

TEST(Zip, EveryExtractionErrorCode) {
  ks_test::TempDir dir;
  std::vector<uint8_t> good = load("sample.zip");
  // One row per kind of damage. Central header offsets used are 6 for the version needed (45 means
  // 4.5), 7 for the host, 10 for the method, 20 and 24 for the compressed and uncompressed sizes,
  // 34 for the starting disk and 42 for the local header's offset. In the local header, 26 and 28
  // are the name and extra lengths; setting the latter to 0xFFFF moves the start of the data 65535
  // bytes on, past the end.
  struct Case {
    const char* what;
    const char* entry;
    std::function<void(std::vector<uint8_t>&, size_t cd, size_t local)> change;
    // The codes for file and memory are kept apart so that a row can tell them apart, though in
    // these rows they are equal.
    int file_code;
    int memory_code;
  } cases[] = {
      {"stored sizes differ", "readme.txt",
       [](auto& b, size_t cd, size_t) { put32(b, cd + 20, get32(b, cd + 20) - 1); }, ZIP_ERR_DATA, ZIP_ERR_DATA},
      {"local header past the end", "data/Level1.D3L",
       [](auto& b, size_t cd, size_t) { put32(b, cd + 42, static_cast<uint32_t>(b.size())); }, ZIP_ERR_DATA,
       ZIP_ERR_DATA},
      {"stored data past the end", "readme.txt", [](auto& b, size_t, size_t local) { put16(b, local + 28, 0xFFFF); },
       ZIP_ERR_DATA, ZIP_ERR_DATA},
      {"needs version 4.5", "data/Level1.D3L", [](auto& b, size_t cd, size_t) { b[cd + 6] = 45; }, ZIP_ERR_VERSION,
       ZIP_ERR_VERSION},
      {"host system not 0", "data/Level1.D3L", [](auto& b, size_t cd, size_t) { b[cd + 7] = 3; }, ZIP_ERR_HOST,
       ZIP_ERR_HOST},
      {"starts on another disk", "data/Level1.D3L", [](auto& b, size_t cd, size_t) { put16(b, cd + 34, 1); },
       ZIP_ERR_DISK, ZIP_ERR_DISK},
      {"uncompressed size too small", "data/Level1.D3L",
       [](auto& b, size_t cd, size_t) { put32(b, cd + 24, get32(b, cd + 24) - 1); }, ZIP_ERR_INFLATE, ZIP_ERR_INFLATE},
      {"uncompressed size too large", "exact.bin",
       [](auto& b, size_t cd, size_t) { put32(b, cd + 24, get32(b, cd + 24) + 1); }, ZIP_ERR_INFLATE, ZIP_ERR_INFLATE},
      {"compressed size too small", "data/Level1.D3L",
       [](auto& b, size_t cd, size_t) { put32(b, cd + 20, get32(b, cd + 20) / 2); }, ZIP_ERR_INFLATE, ZIP_ERR_INFLATE},
      {"damaged deflate data", "data/Level1.D3L",
       [](auto& b, size_t cd, size_t local) {
         // The data begins after the 30 fixed bytes, the name and the extra field of the local
         // header, whose lengths may differ from the central ones. In 0x07 the lowest bit marks
         // the last block and the next two, 11, are the reserved type.
         b[local + 30 + get16(b, local + 26) + get16(b, local + 28)] = 0x07;  // a reserved block type
         (void)cd;
       },
       ZIP_ERR_INFLATE, ZIP_ERR_INFLATE},
      {"unsupported method", "Sub/Mixed.TXT", [](auto& b, size_t cd, size_t) { put16(b, cd + 10, 14); }, ZIP_ERR_METHOD,
       ZIP_ERR_METHOD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> b = good;
    size_t cd = central_header(b, c.entry);
    // The local offset is read before the change runs, so the row that overwrites the field at 42
    // still receives the real offset.
    c.change(b, cd, get32(b, cd + 42));
    ZipArchive zip;
    // The damage sits in one entry, so the archive itself must still open and the error must wait
    // for extraction.
    ASSERT_TRUE(zip.Open(dir.write("patched.zip", b).c_str()));
    zip_entry* e = find(zip, c.entry);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(zip.ExtractEntry(e, dir.file("out.bin").c_str()), c.file_code);
    // The buffer is exactly the size the entry claims: writing past it would be caught.
    std::vector<uint8_t> buffer(e->uncompressed_size);
    EXPECT_EQ(zip.ReadEntryData(e, buffer.data()), c.memory_code);
  }
}

// A hostile archive: a comment cut short reports the bytes really present, and entries whose
// stated sizes cannot come from their data are refused before anything is allocated for them.
TEST(Zip, ClaimedSizesThatCannotBeTrue) {
  ks_test::TempDir dir;
  std::vector<uint8_t> cut = load("comment.zip");
  // The last 1000 bytes all belong to the 3000-byte comment, so the end record stays whole and
  // 2000 comment bytes remain.
  cut.resize(cut.size() - 1000);
  ZipArchive comment;
  ASSERT_TRUE(comment.Open(dir.write("cut.zip", cut).c_str()));
  EXPECT_EQ(comment.EndRecord().comment_length, 3000);
  EXPECT_EQ(comment.EndRecord().comment_present, 2000);

  std::vector<uint8_t> good = load("sample.zip");
  struct Case {
    const char* what;
    const char* entry;
    // Each change makes the sizes impossible. Deflate cannot expand data by more than about 1032
    // to 1, so the second row claims the compressed size times 1032 plus one byte, the first value
    // past that limit. The third leaves the uncompressed size alone and claims as many compressed
    // bytes as the whole file has, which cannot fit after the entry's header.
    std::function<void(std::vector<uint8_t>&, size_t cd)> change;
    int code;
  } cases[] = {
      {"deflated, claiming 4 GiB", "exact.bin", [](auto& b, size_t cd) { put32(b, cd + 24, 0xFFFFFFFF); },
       ZIP_ERR_INFLATE},
      {"deflated, just past the deflate limit", "Sub/Mixed.TXT",
       [](auto& b, size_t cd) { put32(b, cd + 24, get32(b, cd + 20) * 1032 + 1); }, ZIP_ERR_INFLATE},
      {"deflated data past the end of the file", "exact.bin",
       [](auto& b, size_t cd) { put32(b, cd + 20, static_cast<uint32_t>(b.size())); }, ZIP_ERR_DATA},
      {"stored, claiming 4 GiB on both sizes", "readme.txt",
       [](auto& b, size_t cd) {
         // Both sizes are raised together so that they still agree. A stored entry with differing
         // sizes already gives ZIP_ERR_DATA, which would hide the check meant here.
         put32(b, cd + 20, 0xFFFFFFFF);
         put32(b, cd + 24, 0xFFFFFFFF);
       },
       ZIP_ERR_DATA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> b = good;
    c.change(b, central_header(b, c.entry));
    ZipArchive zip;
    ASSERT_TRUE(zip.Open(dir.write("bad.zip", b).c_str()));
    zip_entry* e = find(zip, c.entry);
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(zip.EntrySizeIsPlausible(e));
    EXPECT_EQ(zip.ExtractEntry(e, dir.file("out.bin").c_str()), c.code);
    uint8_t small[16];  // never written: the entry is refused first
    EXPECT_EQ(zip.ReadEntryData(e, small), c.code);
  }

  ZipArchive zip;
  // The counterpart: the genuine entries, among them the empty file and the directory, must not be
  // refused by the size check.
  ASSERT_TRUE(zip.Open(fixture("sample.zip").c_str()));
  while (zip_entry* e = zip.ReadNextEntry()) EXPECT_TRUE(zip.EntrySizeIsPlausible(e)) << e->name;
  ZipArchive bzip;
  ASSERT_TRUE(bzip.Open(fixture("bzip2.zip").c_str()));
  EXPECT_FALSE(bzip.EntrySizeIsPlausible(bzip.ReadNextEntry()));  // a method this reader cannot read
}

TEST(Zip, OutputFileErrors) {
  ZipArchive zip;
  ASSERT_TRUE(zip.Open(fixture("sample.zip").c_str()));
  // One stored and one deflated entry, so the errors are checked for both methods.
  for (const char* name : {"readme.txt", "data/Level1.D3L"}) {
    SCOPED_TRACE(name);
    zip_entry* e = find(zip, name);
    ASSERT_NE(e, nullptr);
    // The parent directory does not exist, so the output file cannot be created.
    EXPECT_EQ(zip.ExtractEntry(e, "/nonexistent-dir/out.bin"), ZIP_ERR_CREATE);
    // On Linux /dev/full opens normally and fails on writing for lack of space, which separates
    // this code from ZIP_ERR_CREATE. With buffered output such a failure may appear no earlier
    // than the flush or close.
    EXPECT_EQ(zip.ExtractEntry(e, "/dev/full"), ZIP_ERR_WRITE);
  }
  // Copied by value before Close, so the calls below do not depend on what the closed archive does
  // with its entries.
  zip_entry copy = *find(zip, "readme.txt");
  zip.Close();
  uint8_t buf[4];
  EXPECT_EQ(zip.ExtractEntry(&copy, "/dev/null"), ZIP_ERR_NOT_OPEN);
  // The buffer has 4 bytes for a 3060-byte entry, which is enough because the closed archive is
  // noticed before any data is copied.
  EXPECT_EQ(zip.ReadEntryData(&copy, buf), ZIP_ERR_NOT_OPEN);
}

TEST(Zip, NameHelpers) {
  // The text is compared, ignoring case, with the part of the entry name after its last slash.
  // That is why "b/pack.mn3" does not match "a/b/pack.mn3", and why "dir/", whose last part is
  // empty, matches the empty text and not "dir".
  struct Match {
    const char* entry;
    const char* text;
    bool matches;
  } matches[] = {
      {"missions/Pack.MN3", "pack.mn3", true},
      {"pack.mn3", "PACK.MN3", true},
      {"a/b/pack.mn3", "b/pack.mn3", false},
      {"pack.mn3", "pack.mn", false},
      {"dir/", "", true},
      {"dir/", "dir", false},
  };
  for (const Match& m : matches) EXPECT_EQ(ZipNameMatches(m.entry, m.text), m.matches) << m.entry << " " << m.text;

  // Refused are empty names, a leading slash, two dots in a row anywhere, a backslash, a colon and
  // a zero byte. "a..b" is refused too, although it does not step to a parent directory.
  struct Safe {
    // A std::string and not a char pointer, so that the row with a zero byte inside keeps its full
    // three characters.
    std::string name;
    bool safe;
  } names[] = {
      {"level.d3l", true},    {"sub/level.d3l", true}, {"dir/", true},    {"", false},
      {"/etc/passwd", false}, {"../x", false},         {"a/../b", false}, {"a..b", false},
      {"a\\b", false},        {"C:x", false},          {"a:b", false},    {std::string("a\0b", 3), false},
  };
  for (const Safe& s : names) EXPECT_EQ(ZipEntryNameIsSafe(s.name), s.safe) << s.name;
}
