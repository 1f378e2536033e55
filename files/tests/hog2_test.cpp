// HOG2 archives: mounting and unmounting, the newest-first search, lookup by bisection without
// regard to case, the archive stream its entries share, and archives that are short, lying or damaged.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "files/tests/files_fixture.h"

using ks_test::Bytes;
using ks_test::hog_text;
using ks_test::HogFile;
using ks_test::HogOptions;

namespace {

std::string read_all(CFILE* f) {
  std::string s(static_cast<size_t>(cf_GetLength(f)), '\0');
  if (!s.empty() && cf_ReadBytes(s.data(), cf_GetLength(f), f) != cf_GetLength(f)) return "<fail>";
  return s;
}

std::string open_and_read(const char* name) {
  CFILE* f = cf_Open(name, "rb");
  if (!f) return "<none>";
  std::string s = read_all(f);
  cf_Close(f);
  return s;
}

}  // namespace

class Hog2 : public FilesTest {};

TEST_F(Hog2, NewestArchiveWinsAndUnmountRestoresTheOlder) {
  int first = mount("one.hog", {hog_text("table.gam", "one"), hog_text("a.txt", "a")});
  int second = mount("two.hog", {hog_text("TABLE.GAM", "two")});
  ASSERT_NE(first, 0);
  ASSERT_EQ(second, first + 1);
  EXPECT_EQ(open_and_read("table.gam"), "two");
  EXPECT_EQ(open_and_read("a.txt"), "a");
  cf_UnmountLibrary(second);
  EXPECT_EQ(open_and_read("Table.Gam"), "one");
  cf_UnmountLibrary(second);  // not mounted: nothing
  cf_UnmountLibrary(first);
  EXPECT_EQ(open_and_read("table.gam"), "<none>");
  // Handles are never reused within a run.
  EXPECT_EQ(mount("three.hog", {hog_text("x", "x")}), second + 1);
}

TEST_F(Hog2, EntriesLieBackToBackFromTheDataOffset) {
  HogOptions gap;
  gap.gap = 100;  // the data offset points past the directory
  ASSERT_NE(mount("a.hog", {hog_text("a.txt", "hello"), hog_text("b.bin", "xyz")}, gap), 0);
  CFILE* b = cf_Open("b.bin", "rb");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->lib_offset, 68 + 2 * 48 + 100 + 5);
  EXPECT_EQ(b->size, 3);
  EXPECT_EQ(std::string(b->name), "b.bin");
  EXPECT_EQ(read_all(b), "xyz");
  cf_Close(b);
}

TEST_F(Hog2, BisectionFindsEveryEntryOfALargeDirectory) {
  std::vector<HogFile> files;
  for (int i = 0; i < 1000; i++) files.push_back(hog_text("F_" + std::to_string(i) + ".dat", std::to_string(i)));
  files.push_back(hog_text("_first", "u"));  // '_' sorts before the folded letters
  int h = mount("big.hog", files);
  ASSERT_NE(h, 0);
  for (int i = 0; i < 1000; i++) {
    std::string lower = "f_" + std::to_string(i) + ".DAT";
    ASSERT_EQ(open_and_read(lower.c_str()), std::to_string(i)) << lower;
  }
  EXPECT_EQ(open_and_read("_FIRST"), "u");
  for (const char* absent : {"", "f_", "f_1000.dat", "zzz", "\xff", "f_1.dat.bak", "a"})
    EXPECT_EQ(cf_OpenFileInLibrary(absent, h), nullptr) << absent;
}

TEST_F(Hog2, UnsortedDirectoryNeverCrashes) {
  HogOptions unsorted;
  unsorted.sort = false;
  std::vector<HogFile> files;
  for (const char* n : {"m", "z", "a", "q", "b", "y"}) files.push_back(hog_text(n, n));
  ASSERT_NE(mount("u.hog", files, unsorted), 0);
  // Some of these entries may not be found; every lookup ends and reads only its own entry.
  for (const char* n : {"m", "z", "a", "q", "b", "y", "c", "0", "~"}) {
    std::string got = open_and_read(n);
    EXPECT_TRUE(got == n || got == "<none>") << n << ": " << got;
  }
}

TEST_F(Hog2, EmptyArchiveMountsAndHoldsNothing) {
  int h = mount("empty.hog", {});
  ASSERT_NE(h, 0);
  EXPECT_EQ(cf_OpenFileInLibrary("a", h), nullptr);
  EXPECT_EQ(cf_ForEachLibraryFile(h, ".dll", [](const std::filesystem::path&) {}), 0);
}

TEST_F(Hog2, BadArchivesAreNotMounted) {
  std::vector<uint8_t> good = ks_test::hog2_bytes({hog_text("a.txt", "aaaa"), hog_text("b.txt", "b")});
  auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + n); };
  auto patched = [&](size_t at, uint32_t v) {
    Bytes b;
    b.raw(good).patch_u32(at, v);
    return b.data();
  };
  std::vector<uint8_t> unterminated = good;
  memset(unterminated.data() + 68, 'n', 36);  // the first name fills its field

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty file", {}},
      {"shorter than the header", cut(11)},
      {"header without directory", cut(12)},
      {"directory cut short", cut(68 + 48 + 20)},
      {"wrong magic", patched(0, 0x32474F48 + 1)},
      {"count beyond the file", patched(4, 3)},
      {"absurd count", patched(4, 0xFFFFFFFF)},
      {"name without terminator", unterminated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(mount_bytes("bad.hog", c.bytes), 0);
    EXPECT_EQ(cf_Open("a.txt", "rb"), nullptr);
  }
  EXPECT_EQ(cf_MountLibrary(dir_.file("missing.hog")), 0);
  std::filesystem::create_directories(dir_.file("dir.hog"));
  EXPECT_EQ(cf_MountLibrary(dir_.file("dir.hog")), 0);
}

// An entry whose data passes the end of the file refuses the whole archive at mount, naming it and
// the entry: a reader would size its buffer from the length before reading (a 7-KB mission archive
// once gave its level 1.6 GB). Entries that end exactly at the end, or hold nothing there, mount.
TEST_F(Hog2, EntriesPastTheEndRefuseTheArchive) {
  auto sized = [](const char* name, const std::string& text, std::optional<uint32_t> length) {
    HogFile f = hog_text(name, text);
    f.length = length;
    return f;
  };
  struct Case {
    const char* what;
    std::vector<HogFile> files;
    const char* named;  // the entry the refusal names, null when the archive mounts
  } cases[] = {
      {"last entry one byte long", {hog_text("a.txt", "ok"), sized("b.bin", "12", 3)}, "b.bin"},
      {"first entry's length huge", {sized("a.bin", "ok", 1634222947), hog_text("b.txt", "b")}, "a.bin"},
      {"later offsets overflow 32 bits", {hog_text("a.txt", "ok"), sized("z.bin", "", 0xFFFFFFF0u)}, "z.bin"},
      {"every entry inside", {hog_text("a.txt", "ok"), hog_text("b.txt", "")}, nullptr},
      {"empty entry at the end", {hog_text("a.txt", "ok"), sized("z.bin", "", 0)}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OutputCapture out;
    const int h = mount("p.hog", c.files);
    if (!c.named) {
      EXPECT_NE(h, 0);
      EXPECT_EQ(open_and_read("a.txt"), "ok");
      cf_UnmountLibrary(h);
      continue;
    }
    EXPECT_EQ(h, 0);
    EXPECT_EQ(cf_Open("a.txt", "rb"), nullptr);
    const std::string text = out.text();
    EXPECT_NE(text.find("p.hog"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("<") + c.named + ">"), std::string::npos) << text;
  }
}

TEST_F(Hog2, EntryAtDataOffsetZeroIsStillAnArchiveFile) {
  // A hostile header may put the data at offset 0. The file's name belongs to the archive, and
  // closing it must not free it.
  HogOptions at_zero;
  at_zero.data_offset = 0;
  ASSERT_NE(mount("z.hog", {hog_text("head.bin", "....")}, at_zero), 0);
  CFILE* f = cf_Open("head.bin", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->lib_offset, 0);
  EXPECT_EQ(read_all(f), "HOG2");
  cf_Close(f);
  EXPECT_EQ(cf_Exists("head.bin"), 2);
}

TEST_F(Hog2, EntriesOpenAtOnceShareTheArchiveStreamAndReadIndependently) {
  ASSERT_NE(mount("a.hog", {hog_text("a.txt", "aaaa"), hog_text("b.txt", "bbbb")}), 0);
  CFILE* a = cf_Open("a.txt", "rb");
  CFILE* b = cf_Open("b.txt", "rb");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(a->file, nullptr);
  EXPECT_EQ(a->file, b->file) << "one stream per archive";
  EXPECT_EQ(cf_ReadChar(a), 'a');
  EXPECT_EQ(cf_ReadChar(b), 'b');
  EXPECT_EQ(cf_ReadChar(a), 'a');
  FILE* shared = a->file;
  cf_Close(a);
  cf_Close(b);  // the archive's stream stays open for the next entry
  CFILE* again = cf_Open("b.txt", "rb");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->file, shared);
  EXPECT_EQ(read_all(again), "bbbb");
  cf_Close(again);
}

TEST_F(Hog2, OpenFilesOutliveTheirUnmountedArchive) {
  int h = mount("a.hog", {hog_text("long_entry_name.txt", "content")});
  ASSERT_NE(h, 0);
  CFILE* f = cf_Open("long_entry_name.txt", "rb");
  ASSERT_NE(f, nullptr);
  cf_UnmountLibrary(h);
  EXPECT_EQ(cf_Open("long_entry_name.txt", "rb"), nullptr);
  EXPECT_STREQ(f->name, "long_entry_name.txt");
  EXPECT_EQ(read_all(f), "content");
  cf_Close(f);
}

TEST_F(Hog2, ArchiveRemovedFromDiskStillReadsAsMounted) {
  int older = mount("old.hog", {hog_text("x.txt", "old")});
  int newer = mount("new.hog", {hog_text("x.txt", "new")});
  ASSERT_NE(older, 0);
  ASSERT_NE(newer, 0);
  CFILE* holder = cf_Open("x.txt", "rb");
  ASSERT_NE(holder, nullptr);
  std::remove(dir_.file("new.hog").c_str());
  // The stream opened at mount still reads the archive whose directory was read then.
  CFILE* f = cf_Open("x.txt", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(read_all(f), "new");
  EXPECT_EQ(read_all(holder), "new");
  cf_Close(f);
  cf_Close(holder);
  cf_UnmountLibrary(newer);
  f = cf_Open("x.txt", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(read_all(f), "old");
  cf_Close(f);
}

TEST_F(Hog2, ForEachLibraryFileMatchesExtensionsWithoutCase) {
  int h = mount("m.hog", {hog_text("a.DLL", ""), hog_text("b.dll", ""), hog_text("c.dll.bak", ""),
                          hog_text("d.txt", ""), hog_text("dll", "")});
  ASSERT_NE(h, 0);
  std::vector<std::string> seen;
  int n = cf_ForEachLibraryFile(h, ".dll", [&](const std::filesystem::path& p) { seen.push_back(p.string()); });
  EXPECT_EQ(n, 2);
  EXPECT_EQ(seen, (std::vector<std::string>{"a.DLL", "b.dll"}));
  EXPECT_EQ(cf_ForEachLibraryFile(h + 1000, ".dll", [](const std::filesystem::path&) {}), 0);
}

TEST_F(Hog2, OpenFileInLibraryLooksInThatLibraryOnly) {
  int a = mount("a.hog", {hog_text("only_a.txt", "a"), hog_text("both.txt", "a")});
  int b = mount("b.hog", {hog_text("both.txt", "b")});
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  CFILE* f = cf_OpenFileInLibrary("both.txt", a);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->lib_handle, a);
  EXPECT_EQ(read_all(f), "a");
  cf_Close(f);
  EXPECT_EQ(cf_OpenFileInLibrary("only_a.txt", b), nullptr);
  for (int bad : {0, -1, b + 100}) EXPECT_EQ(cf_OpenFileInLibrary("both.txt", bad), nullptr) << bad;
}

TEST_F(Hog2, LibraryContainsFileTakesTheNameFirst) {
  dir_.write("Missions/.keep", "");
  std::string path = dir_.write("Missions/Pack.Mn3", ks_test::hog2_bytes({hog_text("level1.d3l", "L")}));
  // The archive is named in another case than it has on disk; the library's path is the real one.
  std::string asked = dir_.file("Missions/PACK.MN3");
  int h = cf_MountLibrary(asked);
  ASSERT_NE(h, 0);
  mounted_.push_back(h);
  EXPECT_TRUE(cf_LibraryContainsFile("level1.d3l", path));
  EXPECT_TRUE(cf_LibraryContainsFile("LEVEL1.D3L", dir_.file("missions/pack.mn3")));
  // The arguments swapped: both are strings, so this compiles, and it must say false.
  EXPECT_FALSE(cf_LibraryContainsFile(path, "level1.d3l"));
  EXPECT_FALSE(cf_LibraryContainsFile("level2.d3l", path));
  EXPECT_FALSE(cf_LibraryContainsFile("level1.d3l", dir_.file("other.mn3")));
}

TEST_F(Hog2, HeaderAndEntryReaders) {
  Bytes b;
  b.str("HOG2").u32(7).u32(500).fixed("name.txt", 36).u32(1).u32(2).u32(3);
  std::string path = dir_.write("h.bin", b.data());
  FILE* s = fopen(path.c_str(), "rb");
  ASSERT_NE(s, nullptr);
  hog_header h;
  ASSERT_TRUE(cf_ReadHogHeader(s, &h));
  EXPECT_EQ(h.count, 7u);
  EXPECT_EQ(h.data_offset, 500u);
  hog_entry e;
  ASSERT_TRUE(cf_ReadHogEntry(s, &e));
  EXPECT_STREQ(e.name, "name.txt");
  EXPECT_EQ(e.kept1, 1u);
  EXPECT_EQ(e.length, 2u);
  EXPECT_EQ(e.kept2, 3u);
  EXPECT_FALSE(cf_ReadHogEntry(s, &e));
  fclose(s);

  std::string wrong = dir_.write("w.bin", Bytes().str("HOG1").u32(0).u32(0).data());
  s = fopen(wrong.c_str(), "rb");
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(cf_ReadHogHeader(s, &h));
  fclose(s);
}
