// The briefing parser against a recording callback table: one case per edge of the grammar (keyword
// matching, word, string and text limits, the tokenizer's failures, the stop request, parameter
// lists that run out) with the events it hands on and the messages it logs.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "files/cfile.h"
#include "platform/log.h"
#include "telcom/briefing_parse.h"
#include "tests/support/output_capture.h"

namespace {

// Feeds briefing text from memory to the parser and compares what comes back as plain text. The
// callbacks from Recorder write one line per call into Events, and Parse gathers that string with
// the captured log, the error flag and the return value. The grammar cases form a table run by a
// single parameterised test, while limits, stop requests and direct tokenizer calls have tests of
// their own. Events, Frames and StopBeforeLine are shared by the callbacks, so each run has to go
// through Parse, which resets them first.
std::string Events;
// Counts calls of the frame callback, which comes once per line read; tests use it to tell how far
// the parser got.
int Frames = 0;
int StopBeforeLine = 0;  // the frame callback asks to stop before this line is read (0: never)

// The attribute lets the compiler check the arguments against the format. It sits on a separate
// declaration because GCC does not accept it in this place on a definition.
void Add(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Add(const char* fmt, ...) {
  // A longer event is cut to 511 characters by vsnprintf, not overrun; expected strings in the
  // cases have to stay below that.
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof(line), fmt, ap);
  va_end(ap);
  Events += line;
  Events += '\n';
}

// The lambdas capture nothing and reach the record through the file's globals. Numbers are printed
// in a fixed form, masks and colours in hex, so a change to a format here means changing the
// expected strings in Cases too.
BriefParseCallbacks Recorder() {
  BriefParseCallbacks cb;
  cb.AddTextEffect = [](TCTEXTDESC* d, const char* text, const char* desc, int id) {
    // Only the first 40 characters of the text are recorded, which keeps the event within the line
    // buffer even for a block of thousands of characters.
    Add("text flags=%02x kind=%d mode=%d font=%d color=%06x speed=%g start=%g box=%d,%d,%d,%d set=%x unset=%x "
        "id=%d desc='%s' [%s]",
        d->flags, d->kind, d->mode, d->font, d->color, d->speed, d->start_time, d->left, d->right, d->top, d->bottom,
        d->mask_set, d->mask_unset, id, desc, std::string(text).substr(0, 40).c_str());
  };
  cb.AddBmpEffect = [](TCBMPDESC* d, const char* desc) {
    Add("bitmap '%s' kind=%d mode=%d flags=%x at=%d,%d speed=%g start=%g set=%x unset=%x desc='%s'", d->image, d->kind,
        d->mode, d->flags, d->x, d->y, d->speed, d->start_time, d->mask_set, d->mask_unset, desc);
  };
  cb.AddMovieEffect = [](TCMOVIEDESC* d, const char* desc) {
    Add("movie '%s' flags=%x at=%d,%d fps=%g looping=%d start=%g desc='%s'", d->filename, d->flags, d->x, d->y, d->fps,
        d->looping, d->start_time, desc);
  };
  cb.AddPolyEffect = [](TCPOLYDESC* d, const char* desc) {
    // A null description prints as "none", which keeps it apart from an empty one, shown as ''.
    // The $poly case expects "none".
    Add("poly '%s' %g,%g,%g %g,%g,%g %g,%g,%g desc=%s", d->model, d->first[0], d->first[1], d->first[2], d->second[0],
        d->second[1], d->second[2], d->third[0], d->third[1], d->third[2], desc ? desc : "none");
  };
  cb.AddSoundEffect = [](TCSNDDESC* d, const char* desc) {
    Add("sound '%s' flags=%x start=%g set=%x desc='%s'", d->sound, d->flags, d->start_time, d->mask_set, desc);
  };
  cb.AddButtonEffect = [](TCBUTTONDESC* d, const char* desc, int id) {
    Add("button '%s' '%s' '%s' '%s' at=%d,%d type=%d jump=%d click=%d flags=%x flash=%g flasher=%d parent=%d "
        "sibling=%d id=%d desc='%s'",
        d->filename, d->filename_focus, d->flash_filename, d->flash_filename_focus, d->x, d->y, d->button_type,
        d->jump_page, d->click_type, d->flags, d->flash_time, d->flasher, d->parent_id, d->sibling_id, id, desc);
  };
  cb.StartScreen = [](int n, const char* desc, const char* layout, uint32_t set, uint32_t unset) {
    // A null layout prints as "none", since passing null to %s is undefined.
    Add("screen %d desc='%s' layout=%s set=%x unset=%x", n, desc, layout ? layout : "none", set, unset);
  };
  cb.EndScreen = [] { Add("endscreen"); };
  cb.LoopCallback = [] {
    Frames++;
    // True on one call only, the one whose number equals StopBeforeLine. With 0 the parse is never
    // asked to stop.
    return StopBeforeLine != 0 && Frames == StopBeforeLine;
  };
  cb.SetTitle = [](const char* t) { Add("title '%s'", t); };
  cb.SetStatic = [](float v) { Add("static %g", v); };
  cb.SetGlitch = [](float v) { Add("glitch %g", v); };
  return cb;
}

struct Parsed {
  std::string events;
  std::string log;
  bool error = false;
  // What ParseBriefing returned. It stays 0 even for a briefing with errors, so the error flag has
  // to be checked separately.
  int result = 0;
};

// Parses text as a briefing file (the bytes as they stand), with the log captured.
Parsed Parse(const std::string& text, int stop_before_line = 0) {
  Events.clear();
  Frames = 0;
  StopBeforeLine = stop_before_line;
  const int saved = Log_threshold;
  // Lowered so that messages down to debug level reach the capture; the old threshold is put back
  // below for the tests that follow.
  Log_threshold = KS_LOG_DEBUG;
  ks_test::OutputCapture out;
  CBriefParse parser;
  parser.SetCallbacks(Recorder());
  // The size is passed explicitly, so a NUL or 0xFF byte inside the text reaches the parser like
  // any other.
  CFILE* f = cf_OpenMemory(text.data(), static_cast<int>(text.size()), "brief.txt");
  Parsed p;
  p.result = parser.ParseBriefing(f);
  cf_Close(f);
  // Taken after the parse and while the capture is still alive, as it ends with this function.
  p.log = out.text();
  Log_threshold = saved;
  p.events = Events;
  p.error = parser.error();
  return p;
}

// One row of the grammar table. The name becomes part of the test's name, so it must be unique and
// made of letters and digits only.
struct Case {
  const char* name;
  std::string input;
  std::string events;   // exactly the events handed on
  std::string message;  // a log text that must appear ("" none checked)
  bool error;
};

// The closing word and the two image names that a button without glow reads. The glow cases spell
// out their own endings, because glow without an earlier flash reads four names.
const std::string kButtonTail = " show \"n.bgf\" \"f.bgf\"";

// Some expected values are derived. A mask word sets the bit of its number: isset 2 gives 1 << 2 =
// 4, isnset 31 gives 80000000, and isset 40 adds nothing. Each colour part keeps its low eight
// bits, so 257,-1,511 becomes 01, ff, ff. Positions are clamped to 1000000 either way. Where a row
// expects an error and no events, a "never" title on its second line would show up if the parse
// went on.
std::vector<Case> Cases() {
  return {
      {"EmptyFile", "", "", "Parse successful", false},
      {"ScreenMasksSkipUnknownWords", "$SCREEN 3 isset 2 isset 40 whatever start\n",
       "screen 3 desc='' layout=none set=4 unset=0\n", "Parse successful", false},
      {"ScreenWithLayoutAndEnd", "$screen 0 desc \"Intro\" layout \"lay.bgf\" isnset 31 start\n$endscreen\n",
       "screen 0 desc='Intro' layout=lay.bgf set=0 unset=80000000\nendscreen\n", "", false},
      {"KeywordsInAnyCase", "$Text show\nhello\n$EndText\n",
       "text flags=08 kind=0 mode=0 font=0 color=000000 speed=0 start=0 box=0,0,0,0 set=0 unset=0 id=-1 desc='' "
       "[hello]\n",
       "", false},
      {"KeywordFollowedByALetterIsUnknown", "$texts show\n", "", "ERROR, line 1: Unknown keyword", true},
      {"UnknownKeyword", "$frobnicate 1\n$title \"never\"\n", "", "  frobnicate 1", true},
      {"EndscreenWithoutScreen", "$endscreen\n", "", "Illegal screen number or missing $SCREEN", true},
      {"IllegalScreenNumberStillReadsTheLine", "$screen 20 start\n", "", "Illegal Screen number", true},
      {"TextParametersAndEffects",
       "$text id 7 desc \"d\" tabstop scroll effect fade_in_and_out speed 2.5 color 257,-1,511 font lg_briefX "
       "starttime .5 box 1,2,3,4 isset 1 isnset 2 show\nline one\n\nline three\n$endtext\n",
       "text flags=ff kind=2 mode=6 font=1 color=01ffff speed=2.5 start=0.5 box=1,2,3,4 set=2 unset=4 id=7 desc='d' "
       "[line one\n\nline three]\n",
       "", false},
      {"EffectWordNeedOnlyBeginWithTheEntry", "$text effect fade_inward show\n$endtext\n",
       "text flags=08 kind=2 mode=4 font=0 color=000000 speed=0 start=0 box=0,0,0,0 set=0 unset=0 id=-1 desc='' []\n",
       "", false},
      {"IllegalTextParameterLetsTheLineGoOn", "$text bogus show\nx\n$endtext\n", "", "Illegal parameter in $TEXT",
       true},
      {"EmptyTextBlock", "$text show\n$endtext\n",
       "text flags=08 kind=0 mode=0 font=0 color=000000 speed=0 start=0 box=0,0,0,0 set=0 unset=0 id=-1 desc='' []\n",
       "", false},
      {"CommentInsideTextIsText", "; outside\n$text show\n; inside\n$endtext\n",
       "text flags=08 kind=0 mode=0 font=0 color=000000 speed=0 start=0 box=0,0,0,0 set=0 unset=0 id=-1 desc='' [; "
       "inside]\n",
       "", false},
      {"UnexpectedTextOutsideABlock", "  \n", "", "Unexpected text on line", true},
      {"EndtextWithoutText", "$endtext\n", "", "Found $ENDTEXT without $TEXT", true},
      {"MissingEndtext", "$text show\nabc\n", "", "ERROR, line 2: Missing '$endtext'", true},
      {"BitmapBlurOutThenBlurIn",
       "$bitmap effect Blur_out effect Blur_in position 10,-20 speed 3 starttime 1 desc \"pic\" no_early_rend show "
       "\"a.bgf\"\n",
       "bitmap 'a.bgf' kind=1 mode=3 flags=d at=10,-20 speed=3 start=1 set=0 unset=0 desc='pic'\n", "", false},
      {"BitmapDefaultsAndUnknownEffect", "$bitmap effect sideways show \"a.bgf\"\n",
       "bitmap 'a.bgf' kind=0 mode=0 flags=0 at=0,0 speed=1 start=0 set=0 unset=0 desc=''\n", "", false},
      {"BitmapNameOverTheFieldIsRefused", "$bitmap show \"" + std::string(32, 'a') + "\"\n", "", "String too long",
       true},
      {"BitmapNameWithADirectoryIsRefused", "$bitmap show \"../x.bgf\"\n", "", "Illegal file name", true},
      {"BitmapNameOfThirtyOneFits", "$bitmap show \"" + std::string(31, 'a') + "\"\n",
       "bitmap '" + std::string(31, 'a') + "' kind=0 mode=0 flags=0 at=0,0 speed=1 start=0 set=0 unset=0 desc=''\n", "",
       false},
      {"Movie", "$movie position 1,2 fps 15 looping starttime 2 desc \"m\" show \"intro.mve\"\n",
       "movie 'intro.mve' flags=f at=1,2 fps=15 looping=1 start=2 desc='m'\n", "", false},
      {"Sound", "$sound once starttime 0.25 isset 3 play \"Beep\"\n", "sound 'Beep' flags=3 start=0.25 set=8 desc=''\n",
       "", false},
      {"ButtonJump", "$button 10, 20 type Jump 5" + kButtonTail + "\n",
       "button 'n.bgf' 'f.bgf' '' '' at=10,20 type=6 jump=5 click=1 flags=0 flash=-1 flasher=0 parent=-1 sibling=-1 "
       "id=-1 desc=''\n",
       "", false},
      {"ButtonWithoutCommaFails", "$button 10 20 type Jump 5" + kButtonTail + "\n$title \"never\"\n", "",
       "Comma expected", true},
      {"ButtonGlowReadsFourNames",
       "$button 1,2 glow id 4 parent_id 9 sibling_id 8 click HoldDown type Down show "
       "\"a\" \"b\" \"c\" \"d\"\n",
       "button 'a' 'b' 'c' 'd' at=1,2 type=1 jump=0 click=2 flags=2 flash=-1 flasher=1 parent=9 sibling=8 id=4 "
       "desc=''\n",
       "", false},
      {"ButtonFlashThenGlowReadsTwo", "$button 1,2 flash 2.5 \"c\" \"d\" glow show \"a\" \"b\"\n",
       "button 'a' 'b' 'c' 'd' at=1,2 type=3 jump=0 click=1 flags=3 flash=2.5 flasher=1 parent=-1 sibling=-1 id=-1 "
       "desc=''\n",
       "", false},
      {"Poly", "$poly 1,2,3 4,5,6 7,8,9 \"ship.oof\"\n", "poly 'ship.oof' 1,2,3 4,5,6 7,8,9 desc=none\n", "", false},
      {"TitleTwiceIsReportedAndTaken", "$title \"One\"\n$title \"Two\"\n", "title 'One'\ntitle 'Two'\n",
       "$TITLE already defined", true},
      {"StaticAndGlitch", "$static 0.5\n$glitch 5.\n", "static 0.5\nglitch 5\n", "", false},
      {"StaticWithoutANumber", "$static abc\n", "", "Expecting digit", true},
      {"FloatWithExponentIsInvalid", "$static 1e3\n", "", "Invalid character in floating-point number", true},
      {"FloatOutOfRange", "$static " + std::string(50, '9') + "\n", "", "Number out of range", true},
      {"IntWithPlusFails", "$screen +3 start\n", "", "Invalid character in integer", true},
      {"IntsAreClamped", "$bitmap position 99999999999999999999,-99999999999999999999 show \"a\"\n",
       "bitmap 'a' kind=0 mode=0 flags=1 at=1000000,-1000000 speed=1 start=0 set=0 unset=0 desc=''\n", "", false},
      {"VoiceOutsideAScreen", "$voice play \"v.wav\"\n$title \"never\"\n", "",
       "Voice keyword found outside a $screen block", true},
      {"SecondVoiceOfAScreen", "$screen 1 start\n$voice 8bit stereo play \"a.wav\"\n$voice play \"b.wav\"\n",
       "screen 1 desc='' layout=none set=0 unset=0\n", "A Voice is already defined for screen", true},
      {"WordOfSixtyThreeFits", "$screen 1 " + std::string(63, 'w') + " start\n",
       "screen 1 desc='' layout=none set=0 unset=0\n", "", false},
      {"WordOfSixtyFourIsTooLong", "$screen 1 " + std::string(64, 'w') + " start\n", "", "Token too long", true},
      {"DescOfHundredTwentySevenFits", "$screen 1 desc \"" + std::string(127, 'd') + "\" start\n",
       "screen 1 desc='" + std::string(127, 'd') + "' layout=none set=0 unset=0\n", "", false},
      {"DescOfHundredTwentyEightIsTooLong", "$screen 1 desc \"" + std::string(128, 'd') + "\" start\n", "",
       "String too long", true},
      {"MissingQuote", "$title One\n", "", "Missing quote", true},
      {"MissingEndquote", "$title \"One\n", "", "Missing endquote", true},
      {"NulCutsALineAndFFEndsIt",
       [] {
         // The escapes end where meant, as neither 'j' nor '$' can continue them. The NUL drops
         // "junk" up to the newline, and 0xFF ends the $static line just as a newline would,
         // leaving $glitch as a line of its own.
         static const char kBytes[] = "$title \"A\"\0junk\n$static 1\xFF$glitch 2\n";
         // Built with a length, since a plain conversion would stop at the embedded NUL; the - 1
         // leaves out the literal's own terminator.
         return std::string(kBytes, sizeof(kBytes) - 1);
       }(),
       "title 'A'\nstatic 1\nglitch 2\n", "", false},
      {"ParameterListWithoutClosingWord", "$screen 2\n", "", "Unexpected end of line", true},
      {"ParameterListEndingOnAComma", "$sound once , play \"a\"\n", "", "Unexpected end of line", true},
  };
}

class BriefingCase : public ::testing::TestWithParam<Case> {};

TEST_P(BriefingCase, HandsOnWhatTheGrammarGives) {
  const Case& c = GetParam();
  const Parsed p = Parse(c.input);
  // Holds for the rows with errors as well: a faulty briefing is reported through error(), not
  // through the return value.
  EXPECT_EQ(p.result, 0);
  // The whole record is compared, so an extra, missing or reordered callback fails the case.
  EXPECT_EQ(p.events, c.events);
  EXPECT_EQ(p.error, c.error);
  if (!c.message.empty()) {
    // The log is searched for a part only, because other messages may stand around it; a failure
    // prints all of it.
    EXPECT_NE(p.log.find(c.message), std::string::npos) << p.log;
  }
}

INSTANTIATE_TEST_SUITE_P(Grammar, BriefingCase, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// The frame callback belongs to reading a line, not to starting a parse, so a file with no lines
// gives no call.
TEST(BriefingParse, AnEmptyFileCallsNoCallbackNotEvenTheFrame) {
  Parse("");
  EXPECT_EQ(Frames, 0);
}

// The separator put between two lines counts towards the limit: 4000 + 1 + 4190 = 8191 fits, and
// one more 'b' makes 8192, which is refused.
TEST(BriefingParse, TextBlockHoldsAtMost8191Characters) {
  // 8191 in all: a line of 4000, the separator and a line of 4190.
  const std::string fits = "$text show\n" + std::string(4000, 'a') + "\n" + std::string(4190, 'b') + "\n$endtext\n";
  Parsed p = Parse(fits);
  EXPECT_FALSE(p.error);
  // The recorder prints the text after a '[' and cuts it at 40 characters, so the start of the
  // block is enough to show that it was handed on.
  EXPECT_NE(p.events.find("[aaaa"), std::string::npos);
  const std::string over = "$text show\n" + std::string(4000, 'a') + "\n" + std::string(4191, 'b') + "\n$endtext\n";
  p = Parse(over);
  EXPECT_TRUE(p.error);
  EXPECT_NE(p.log.find("ERROR, line 3: Text buffer overflow"), std::string::npos);
  EXPECT_EQ(p.events, "");  // the parse ends before $endtext
}

TEST(BriefingParse, AReportedErrorEndsTheParseAfterItsLine) {
  // The illegal parameter is reported, the bitmap is still handed on, the next line is never read.
  const Parsed p = Parse("$bitmap bogus show \"a\"\n$static 1\n");
  EXPECT_EQ(p.events, "bitmap 'a' kind=0 mode=0 flags=0 at=0,0 speed=1 start=0 set=0 unset=0 desc=''\n");
  // One frame call means that the second line was not even asked for, which the missing static
  // event alone would not prove.
  EXPECT_EQ(Frames, 1);
}

// A plus is not taken as a sign. It leads to two messages, and a row of the table can check only
// one, hence this separate test.
TEST(BriefingParse, IntWithPlusReportsBothMessages) {
  const Parsed p = Parse("$screen +3 start\n");
  EXPECT_NE(p.log.find("Expecting digit"), std::string::npos);
  EXPECT_NE(p.log.find("Invalid character in integer"), std::string::npos);
}

TEST(BriefingParse, TheLineAfterAStopRequestIsStillProcessed) {
  std::string text;
  // Seven lines with a stop at the fifth leave two unread, so a parser that ignored the request
  // would add static 6 and static 7.
  for (int i = 1; i <= 7; i++) text += "$static " + std::to_string(i) + "\n";
  const Parsed p = Parse(text, 5);
  EXPECT_EQ(p.events, "static 1\nstatic 2\nstatic 3\nstatic 4\nstatic 5\n");
  EXPECT_EQ(Frames, 5);
  EXPECT_NE(p.log.find("Parse aborted"), std::string::npos);
  // An aborted parse must not also report success.
  EXPECT_EQ(p.log.find("Parse successful"), std::string::npos);
}

TEST(BriefingParse, ParameterListsThatRunOutEndPromptly) {
  // Every keyword with a closing word, cut before it: each returns at once.
  for (const char* line : {"$screen 2", "$text id 3", "$bitmap speed 2", "$movie looping", "$sound once", "$voice 8bit",
                           "$button 1,2 glow"}) {
    // The valid second line is a probe: had the parse gone on, it would leave a static event.
    const Parsed p = Parse(std::string(line) + "\n$static 1\n");
    EXPECT_TRUE(p.error) << line;
    EXPECT_NE(p.log.find("ERROR, line 1: Unexpected end of line"), std::string::npos) << line;
    // Empty events show two things: the unfinished keyword handed nothing on, and the line after
    // it was not processed.
    EXPECT_EQ(p.events, "") << line;
  }
}

TEST(BriefingParse, ALineOverOneMebibyteEndsTheParse) {
  // The title alone is as long as the limit, and the keyword, space and quotes put nine more
  // characters on the line, so it is surely over.
  const std::string text = "$title \"" + std::string(BRIEF_MAX_LINE, 'x') + "\"\n$static 1\n";
  const Parsed p = Parse(text);
  EXPECT_TRUE(p.error);
  EXPECT_NE(p.log.find("ERROR, line 1: Line too long"), std::string::npos);
  EXPECT_EQ(p.events, "");
}

// Uses the overload that takes a name and opens the file itself. The -1 sets a file that could not
// be opened apart from one that was parsed with errors, which gives 0.
TEST(BriefingParse, AFileThatCannotBeOpenedGivesMinusOne) {
  CBriefParse parser;
  EXPECT_EQ(parser.ParseBriefing("no-such-briefing.txt"), -1);
}

TEST(BriefingParse, TokenizerStopsAtCommasAndWhiteSpace) {
  CBriefParse parser;
  // The size goes along with the buffer in each call, and the words here are short enough to fit
  // with their terminator.
  char word[8];
  const char* line = "  abc,def";
  const char* p = parser.ParseToken(line, word, sizeof(word));
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(word, "abc");
  // The returned pointer rests on the comma and not behind it, so the caller still has to deal
  // with the separator.
  EXPECT_EQ(*p, ',');
  p = parser.ParseToken("", word, sizeof(word));
  // Empty input is no failure: the pointer is not null and the word is empty. Callers therefore
  // need to look at the word to notice the end of a line.
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(word, "");
  float f = 0;
  // Covers leading white space, a minus sign, a fraction without a digit before the point, and a
  // number ended by a comma, all in one call.
  ASSERT_NE(parser.ParseFloat(" -.5,", &f), nullptr);
  EXPECT_FLOAT_EQ(f, -0.5f);
  // The flag belongs to the parser object, so this one check covers the three calls above
  // together.
  EXPECT_FALSE(parser.error());
}

}  // namespace
