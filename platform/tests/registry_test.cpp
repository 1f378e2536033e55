// The registry file: what is read from hand-made files and written back, byte for byte, and the
// key and value rules of the in-memory registry.
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/log.h"
#include "platform/user_file.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"

namespace {

// Checks the settings registry as a text file and as a structure in memory. Import reads bracketed
// key lines and the value lines below them, and Export writes the result back in a normal form.
// Most file tests go through round_trip, so an expected output shows both what the reader accepted
// and how the writer spells it. Others build a registry through CreateKey and CreateRecord, which
// work on a current key, and inspect the exported file. Names match without regard to case but
// keep their first spelling.
struct FileCase {
  const char* what;
  std::string in;
  std::string out;
};

std::string xs(size_t n) { return std::string(n, 'x'); }

// Export overwrites the file that Import read, so the returned text is the registry's own spelling
// of the input. The check is an EXPECT because an ASSERT cannot be used in a function that returns
// a value.
std::string round_trip(const std::string& in) {
  ks_test::TempDir dir;
  std::string path = dir.write("reg", in);
  CRegistry reg(path.c_str());
  EXPECT_TRUE(reg.Import());
  reg.Export();
  return ks_test::read_file(path);
}

TEST(RegistryFile, ReadAndWrittenBack) {
  // Two rows need their numbers. A dword is read whole or not at all: 12G gives 0, not 12, and
  // 1FFFFFFFF gives 0 because it exceeds 32 bits. In the over-long line, the five characters
  // before the text and its 494 x's make 499, so a reader taking 499 characters at a time would
  // meet "[evil]" at the start of a piece and could mistake it for a key.
  const FileCase cases[] = {
      {"well-formed", "[Version]\n\"Major\"=dword:1\n[Kestrun3]\n\"name\"=\"some text\"\n",
       "[Version]\n\"Major\"=dword:1\n[Kestrun3]\n\"name\"=\"some text\"\n"},
      {"value lines before any key are skipped", "\"orphan\"=\"x\"\n[K]\n\"a\"=\"b\"\n", "[K]\n\"a\"=\"b\"\n"},
      {"blank, comment and indented lines are skipped", "\n; note\n  [not]\n[K]\n\n\"a\"=dword:FF\n",
       "[K]\n\"a\"=dword:FF\n"},
      {"name without its closing quote", "[K]\n\"broken\n\"ok\"=\"1\"\n", "[K]\n\"ok\"=\"1\"\n"},
      {"text without its closing quote runs to the line end", "[K]\n\"a\"=\"abc\n", "[K]\n\"a\"=\"abc\"\n"},
      {"text without its opening quote is skipped", "[K]\n\"a\"=abc\n\"b\"=\"2\"\n", "[K]\n\"b\"=\"2\"\n"},
      {"white space before the text", "[K]\n\"a\"= \t\"x\"\n", "[K]\n\"a\"=\"x\"\n"},
      {"non-hex dwords read as 0",
       "[K]\n\"a\"=dword:XYZ\n\"b\"=dword:12G\n\"c\"=dword:\n\"d\"=dword:1FFFFFFFF\n\"e\"=d\n",
       "[K]\n\"a\"=dword:0\n\"b\"=dword:0\n\"c\"=dword:0\n\"d\"=dword:0\n\"e\"=dword:0\n"},
      {"dword digits end at white space or a comma", "[K]\n\"a\"=dword: 1a,9\n\"b\"=dword:00000010 x\n",
       "[K]\n\"a\"=dword:1A\n\"b\"=dword:10\n"},
      {"dwords keep all 32 bits", "[K]\n\"a\"=dword:FFFFFFFF\n\"b\"=dword:80000000\n",
       "[K]\n\"a\"=dword:FFFFFFFF\n\"b\"=dword:80000000\n"},
      {"CRLF line ends", "[K]\r\n\"a\"=\"b\"\r\n\"c\"=dword:10\r\n", "[K]\n\"a\"=\"b\"\n\"c\"=dword:10\n"},
      {"a last line without a line end is read", "[K]\n\"a\"=\"b\"", "[K]\n\"a\"=\"b\"\n"},
      {"a long text is read as its first 299 characters", "[K]\n\"a\"=\"" + xs(400) + "\"\n",
       "[K]\n\"a\"=\"" + xs(299) + "\"\n"},
      {"the rest of an over-long line is not read as a line of its own",
       "[K]\n\"a\"=\"" + xs(494) + "[evil]\n\"b\"=\"1\"\n", "[K]\n\"a\"=\"" + xs(299) + "\"\n\"b\"=\"1\"\n"},
      {"key names differing in case are one key", "[Key]\n\"a\"=\"1\"\n[KEY]\n\"b\"=\"2\"\n",
       "[Key]\n\"a\"=\"1\"\n\"b\"=\"2\"\n"},
      {"value names differing in case are one value, of the last type", "[K]\n\"Name\"=\"1\"\n\"NAME\"=dword:2\n",
       "[K]\n\"Name\"=dword:2\n"},
      {"a name holding \"=d\" stays a text", "[K]\n\"a=d\"=\"x\"\n", "[K]\n\"a=d\"=\"x\"\n"},
      {"a key line without its ] takes the rest of the line", "[Open\n\"a\"=\"b\"\n", "[Open]\n\"a\"=\"b\"\n"},
      {"names are cut to 255 characters", "[K]\n\"" + xs(300) + "\"=\"v\"\n", "[K]\n\"" + xs(255) + "\"=\"v\"\n"},
      {"an empty file", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(round_trip(c.in), c.out) << c.what;
}

// A damaged settings file with a hundred thousand keys, or one key with tens of thousands of
// values, is written back in the file's own order; a later line naming an earlier key or value in
// another case still finds it. (Its time is bench_platform's BM_ImportHugeSettingsFile.)
TEST(RegistryFile, HugeFilesReadFastInTheirOwnOrder) {
  std::string keys_in, keys_out, values_in = "[Many]\n", values_out = "[Many]\n";
  for (int i = 0; i < 100000; i++) {
    std::string line = "[K" + std::to_string(i) + "]\n";
    keys_in += line;
    // The final "[k5]" line must find K5, so its value is expected under the sixth key, not in a
    // new key at the end.
    keys_out += line + (i == 5 ? "\"a\"=\"x\"\n" : "");
  }
  keys_in += "[k5]\n\"a\"=\"x\"\n";
  for (int i = 0; i < 60000; i++) {
    std::string name = "\"v" + std::to_string(i) + "\"=";
    values_in += name + "dword:" + std::to_string(i % 10) + "\n";
    // The final "V7" line turns v7 from dword 7 into the text x, while its place and its
    // lower-case name stay.
    values_out += name + (i == 7 ? "\"x\"" : "dword:" + std::to_string(i % 10)) + "\n";
  }
  values_in += "\"V7\"=\"x\"\n";
  for (const auto& [in, out] : {std::pair{keys_in, keys_out}, std::pair{values_in, values_out}})
    EXPECT_EQ(round_trip(in), out);
}

TEST(RegistryFile, MissingFileLeavesTheRegistryAsItWas) {
  ks_test::TempDir dir;
  CRegistry reg(dir.file("none").c_str());
  reg.CreateKey("K");
  uint32_t v = 5;
  reg.CreateRecord("a", REGT_DWORD, &v);
  EXPECT_FALSE(reg.Import());
  // The size of 4 is that of the dword made before the failed import, so the record survived.
  EXPECT_EQ(reg.GetDataSize("a"), 4);
}

TEST(RegistryFile, ExportToAPlaceThatCannotBeWrittenDoesNothing) {
  ks_test::TempDir dir;
  // The path names an existing directory, so there is no file to replace; Export has to return
  // without harm.
  CRegistry reg(dir.path().c_str());  // a directory
  reg.CreateKey("K");
  reg.Export();
  CRegistry nowhere((dir.file("missing") + "/reg").c_str());
  nowhere.Export();
  EXPECT_FALSE(ks_test::file_exists(dir.file("missing")));
}

// The file is replaced whole: a write cut short by a size limit keeps the old settings, a symlink
// keeps pointing at the rewritten file, and the file is the user's alone.
TEST(RegistryFile, ExportReplacesTheFileWhole) {
  ks_test::TempDir dir;
  const std::string real = dir.file("real"), link = dir.file("reg");
  const std::string old_text = "[K]\n\"a\"=\"old\"\n";
  dir.write("real", old_text);
  chmod(real.c_str(), 0644);
  // The link's target is relative and resolves from the link's own directory, so Export must find
  // the real file from there.
  std::filesystem::create_symlink("real", link);
  CRegistry big(link.c_str());
  big.CreateKey("K");
  // Each line takes over 200 bytes, so 50 of them come to more than 10,000 and run well past the
  // 4096-byte limit set below.
  for (int i = 0; i < 50; i++) big.CreateRecord(("v" + std::to_string(i)).c_str(), REGT_STRING, xs(200).c_str());
  // Done in a forked child because the limit, the ignored signal and the log threshold would
  // otherwise stay with the test process; a lowered hard limit cannot be raised again without
  // privilege.
  const int result = ks_test::run_forked([&] {
    Log_threshold = KS_LOG_NONE;
    // By default this signal ends the process at the size limit. Ignored, it lets the write fail
    // with an error, so Export's own handling of a failed write is what gets tested.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    big.Export();
    return 0;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ks_test::read_file(real), old_text) << "a torn write leaves the old file";
  // The half-written temporary file must be gone as well.
  EXPECT_FALSE(ks_test::file_exists(uf_TemporaryName(real)));

  CRegistry reg(link.c_str());
  reg.CreateKey("K");
  reg.CreateRecord("a", REGT_STRING, "new");
  reg.Export();
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ks_test::read_file(real), "[K]\n\"a\"=\"new\"\n");
  struct stat st {};
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  // The file had mode 0644 before, so the new one does not inherit the old permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(RegistryFile, OverLongTextIsCutKeepingTheClosingQuote) {
  ks_test::TempDir dir;
  std::string path = dir.file("reg");
  CRegistry reg(path.c_str());
  reg.CreateKey("K");
  reg.CreateRecord("name", REGT_STRING, xs(900).c_str());
  reg.Export();
  // A written line holds at most 511 characters: 6 for the quoted name, 4 for the equals sign, the
  // two quotes and the line end, which leaves 501 for the text.
  std::string line = "\"name\"=\"" + xs(511 - 6 - 4) + "\"\n";
  EXPECT_EQ(line.size(), 511u);
  EXPECT_EQ(ks_test::read_file(path), "[K]\n" + line);
}

TEST(RegistryFile, TextsAndNamesCannotInjectLines) {
  ks_test::TempDir dir;
  std::string path = dir.file("reg");
  CRegistry reg(path.c_str());
  reg.CreateKey("Ke]y\n[Evil");
  reg.CreateRecord("na\"me", REGT_STRING, "a\"\n[Injected]\r\n\"x\"=\"1");
  reg.Export();
  // Line ends and quotes are dropped, and so is the closing bracket in a key name. Brackets inside
  // a text stay, since within quotes they cannot start a key line.
  EXPECT_EQ(ks_test::read_file(path), "[Key[Evil]\n\"name\"=\"a[Injected]x=1\"\n");
  CRegistry back(path.c_str());
  ASSERT_TRUE(back.Import());
  // Reading the file back must give one key with one value; a second of either would mean that
  // part of the text had become a line of its own.
  ASSERT_EQ(back.keys().size(), 1u);
  ASSERT_EQ(back.keys()[0].values.size(), 1u);
  EXPECT_EQ(back.keys()[0].values[0].text, "a[Injected]x=1");
}

TEST(Registry, KeysAndValues) {
  CRegistry reg("unused");
  uint32_t one = 1;
  EXPECT_FALSE(reg.CreateRecord("a", REGT_DWORD, &one)) << "no current key";
  EXPECT_EQ(reg.GetDataSize("a"), 0);
  // The result tells whether the key already existed: false for a new key, true for a known one.
  // Either way the key becomes the current one.
  EXPECT_FALSE(reg.CreateKey("First"));
  EXPECT_TRUE(reg.CreateKey("FIRST"));
  EXPECT_STREQ(reg.GetCurrentKeyName(), "First");
  EXPECT_FALSE(reg.CreateKey("Second"));
  EXPECT_FALSE(reg.LookupKey("Third"));
  // A failed lookup leaves the current key alone.
  EXPECT_STREQ(reg.GetCurrentKeyName(), "Second");
  EXPECT_TRUE(reg.LookupKey("first"));

  EXPECT_TRUE(reg.CreateRecord("Text", REGT_STRING, "hello"));
  // Five letters and the terminator. Callers size their buffers by this, as LookupRecord writes
  // the terminator too.
  EXPECT_EQ(reg.GetDataSize("text"), 6);
  char buf[8];
  ASSERT_NE(reg.LookupRecord("TEXT", buf), nullptr);
  EXPECT_STREQ(buf, "hello");

  uint32_t minus_one = 0xFFFFFFFFu;
  // Writing an existing name replaces the value and its type, but the record keeps its first
  // spelling, "Text".
  EXPECT_TRUE(reg.CreateRecord("text", REGT_DWORD, &minus_one));
  EXPECT_EQ(reg.GetDataSize("Text"), 4);
  uint32_t got = 0;
  const tRegValue* v = reg.LookupRecord("Text", &got);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->name, "Text");
  EXPECT_EQ(got, 0xFFFFFFFFu);
  EXPECT_EQ(reg.LookupRecord("missing", &got), nullptr);

  reg.Destroy();
  // Destroy also drops the current key, so its name is null instead of pointing into a key that is
  // gone.
  EXPECT_EQ(reg.GetCurrentKeyName(), nullptr);
  EXPECT_TRUE(reg.keys().empty());
}

}  // namespace
