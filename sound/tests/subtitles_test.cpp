// The subtitle reader: ".msb" files as a table of texts and what the table holds afterwards, the
// parse errors with their messages, and the file looked for beside a movie.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/cfile.h"
#include "platform/args.h"
#include "platform/log.h"
#include "sound/subtitles.h"
#include "tests/support/output_capture.h"
#include "tests/support/tempdir.h"

namespace {

// Feeds subtitle tables to the reader and checks the entries, the warnings and the limit of 500.
// Parse() serves the first two tests: it runs the reader on a text held in memory, copies the
// shared table into plain strings and frees it. The last test goes through SubtInitSubtitles
// instead, where the command line and the movie's path decide what is read. Log_threshold and the
// arguments are shared by the process, so they are put back after use.
struct parsed {
  std::vector<std::string> entries;  // "first last text"
  std::string log;
};

parsed Parse(const std::string& text) {
  parsed p;
  CFILE* f = cf_OpenMemory(text.data(), static_cast<int>(text.size()), "test.msb");
  // The flag is set by hand because the memory file is opened without a mode; one case has \r\n
  // line ends and expects no \r in its text.
  f->flags |= CF_TEXT;
  const int threshold = Log_threshold;
  Log_threshold = KS_LOG_WARNING;
  {
    ks_test::OutputCapture out;
    SubtParseSubtitles(f);
    p.log = out.text();
  }
  Log_threshold = threshold;
  cf_Close(f);
  // The texts are copied out before the table that holds them is freed.
  for (int i = 0; i < SubtGetCount(); i++) {
    const subtitle* s = SubtGetEntry(i);
    p.entries.push_back(std::to_string(s->first_frame) + " " + std::to_string(s->last_frame) + " " + s->text);
  }
  SubtFreeSubtitles();
  return p;
}

TEST(Subtitles, FilesAsATable) {
  struct file_case {
    const char* text;
    std::vector<std::string> entries;
    const char* message;  // a warning the log must hold, or null for none
  };
  // One bad line empties the whole table: "1 2 kept" is gone once "abc" fails. Frame numbers are
  // not checked for range or order, so -3 and "20 10" pass.
  const file_case cases[] = {
      {"5 5 Hi\n#End\n", {"5 5 Hi"}, nullptr},
      {"\n\n  12\t 80   A sentence,  kept as it is \n#End", {"12 80 A sentence,  kept as it is "}, nullptr},
      {"-3 10 early\n#end\nnot read\n", {"-3 10 early"}, nullptr},
      {"1 2 a\n#ENDING\n3 4 b\n", {"1 2 a"}, nullptr},
      {"10 20, Hi\n#End\n", {"10 20 , Hi"}, nullptr},
      {"20 10 backwards\r\n#End\r\n", {"20 10 backwards"}, nullptr},
      {"10,20 Hi\n#End\n", {}, "Couldn't parse last_frame"},
      {"1 2 kept\nabc 2 x\n#End\n", {}, "Couldn't parse first_frame"},
      {"1 2x text\n#End\n", {}, "Couldn't parse last_frame"},
      {"- 2 text\n#End\n", {}, "Couldn't parse first_frame"},
      {"1 2 no end line\n", {}, "Couldn't parse first_frame"},
      {"", {}, "Couldn't parse first_frame"},
  };
  for (const file_case& c : cases) {
    SCOPED_TRACE(c.text);
    const parsed p = Parse(c.text);
    EXPECT_EQ(p.entries, c.entries);
    if (c.message) {
      EXPECT_NE(p.log.find(c.message), std::string::npos) << p.log;
      EXPECT_NE(p.log.find("Error Parsing SubTitle File!"), std::string::npos) << p.log;
    } else {
      EXPECT_EQ(p.log, "");
    }
  }
}

TEST(Subtitles, LongLinesAreCutAndTheTableStopsAt500) {
  const parsed longer = Parse("1 2 " + std::string(400, 'x') + "\n#End\n");
  ASSERT_EQ(longer.entries.size(), 1u);
  // A line keeps 299 characters and "1 2 " takes 4 of them, leaving 295. The cut-off rest must be
  // skipped, since read as a line of its own it would fail to parse.
  EXPECT_EQ(longer.entries[0], "1 2 " + std::string(299 - 4, 'x'));

  std::string many;
  // Frames 0 to 504 are offered, so 499 is the last kept; unlike a parse error, the overflow keeps
  // the table.
  for (int i = 0; i < 505; i++) many += std::to_string(i) + " " + std::to_string(i) + " line\n";
  many += "#End\n";
  const parsed p = Parse(many);
  EXPECT_EQ(p.entries.size(), 500u);
  EXPECT_EQ(p.entries.back(), "499 499 line");
  EXPECT_NE(p.log.find("more than 500 subtitles"), std::string::npos) << p.log;
}

TEST(Subtitles, TheFileBesideTheMovieIsReadOnlyWithTheOption) {
  ks_test::TempDir dir{"ks-subtitles"};
  dir.write("intro.msb", "0 10 Hello\n#End\n");
  const std::string movie = dir.file("intro.mve");
  ResetArgs();
  GatherArgs("KESTRUN3");
  SubtInitSubtitles(movie.c_str());
  EXPECT_EQ(SubtGetCount(), 0);
  ResetArgs();
  GatherArgs("KESTRUN3 -SUBTITLES");
  SubtInitSubtitles(movie.c_str());
  ASSERT_EQ(SubtGetCount(), 1);
  EXPECT_STREQ(SubtGetEntry(0)->text, "Hello");
  const int threshold = Log_threshold;
  Log_threshold = KS_LOG_WARNING;
  {
    ks_test::OutputCapture out;
    SubtInitSubtitles(dir.file("other.mve").c_str());
    EXPECT_NE(out.text().find("Movie: Couldn't find subtitle file " + dir.file("other.msb")), std::string::npos);
  }
  Log_threshold = threshold;
  // The "Hello" entry of the earlier call must not survive a movie without subtitles.
  EXPECT_EQ(SubtGetCount(), 0);
  ResetArgs();
}

}  // namespace
