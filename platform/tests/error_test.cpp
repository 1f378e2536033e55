// Fatal errors and message boxes without a display (the tests set KS_NO_MESSAGEBOX): what reaches
// standard error, the exit status, the buttons a box that cannot wait returns, and the clipboard.
#include "platform/error.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "files/cfile.h"
#include "platform/tests/child_process.h"
#include "platform/winmain.h"
#include "tests/support/tempdir.h"

namespace {

using ks_test::count_of;
using ks_test::run_in_child;

TEST(Error, EndsWithStatus1AndShowsTheMessageOnce) {
  // Error() ends the process, so each such call runs in a child, whose exit status and output are
  // compared here afterwards.
  auto r = run_in_child([] {
    InitErrorReporting();
    Error("Couldn't find the string table%s", ".");
  });
  EXPECT_EQ(r.exit_code, 1);
  // The application name in front comes from InitErrorReporting(). The first "Error:" belongs to
  // the title and the second to the message.
  EXPECT_EQ(r.err, "Kestrun 3 Error: Error: Couldn't find the string table.\n");
  EXPECT_EQ(count_of(r.out, "Error: Couldn't find the string table."), 1) << "one fatal log record";
}

TEST(Error, BeforeErrorReportingTheTitleHasNoApplicationName) {
  auto r = run_in_child([] { Error("early"); });
  EXPECT_EQ(r.exit_code, 1);
  // The leading space is what remains of the title when the name before it is empty.
  EXPECT_EQ(r.err, " Error: Error: early\n");
}

TEST(Error, ShownAfterTheExitHandlersRegisteredLater) {
  auto r = run_in_child([] {
    InitErrorReporting();
    // exit() runs its handlers newest first, so this one goes ahead of anything
    // InitErrorReporting() registered before it. The expected text shows that the message waits
    // until it has run.
    atexit([] { fputs("later handler\n", stderr); });
    Error("late");
  });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "later handler\nKestrun 3 Error: Error: late\n");
}

// A fatal error ends the process by exit(), past every fixture's destructor: the temporary
// directories that process made go with it, and those of the process it was forked from stay.
TEST(Error, TheTemporaryDirectoriesOfTheEndingProcessGoWithIt) {
  ks_test::TempDir parent{"ks-error-parent"};
  // The child cannot hand a value back directly, so it writes the path of its directory into this
  // file for the parent to read.
  const std::string named = parent.file("child-dir");
  auto r = run_in_child([&] {
    // A plain pointer that is never deleted keeps the destructor from running, so the removal has
    // to come from the way the process ends.
    static const ks_test::TempDir* made = nullptr;
    made = new ks_test::TempDir("ks-error-child");  // never destroyed, as a fixture the error skips
    parent.write("child-dir", made->path());
    made->write("inside", std::string("x"));
    Error("gone");
  });
  EXPECT_EQ(r.exit_code, 1) << r.err;
  const std::string child_dir = ks_test::read_file(named);
  // An empty path would make the next check pass without showing anything, so the test stops here
  // if the child wrote none.
  ASSERT_FALSE(child_dir.empty());
  EXPECT_FALSE(ks_test::file_exists(child_dir));
  // The child holds a forked copy of this object as well, and its cleanup must leave a directory
  // it did not create.
  EXPECT_TRUE(ks_test::file_exists(parent.path()));
}

TEST(Error, LongMessageIsCutAndShownOnce) {
  auto r = run_in_child([] {
    InitErrorReporting();
    Error("%s", std::string(3000, 'x').c_str());
  });
  EXPECT_EQ(r.exit_code, 1);
  // The cut counts the prefix: the 7 characters of "Error: " and 1993 of the text make 2000.
  EXPECT_EQ(r.err, "Kestrun 3 Error: Error: " + std::string(1993, 'x') + "\n");
}

TEST(Error, AnErrorWhileEndingFromAnotherShowsBoth) {
  auto r = run_in_child([] {
    InitErrorReporting();
    // The second call comes while exit() is already running its handlers. Both messages must still
    // appear, once each, with status 1. They are counted one by one, so their order is left open.
    atexit([] { Error("second"); });
    Error("first");
  });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(count_of(r.err, "Error: first"), 1);
  EXPECT_EQ(count_of(r.err, "Error: second"), 1);
}

// What escapes the program is reported through Error (status 1), not std::terminate.
TEST(Error, TheProgramEntryReportsWhatEscapes) {
  struct Case {
    std::function<int()> body;
    const char* text;
  } cases[] = {
      {[]() -> int { throw std::runtime_error("no more rooms"); }, "Unhandled exception: no more rooms"},
      {[]() -> int {
         // The expected text for this case includes the wording of what() as libstdc++ builds it.
         // Another standard library may phrase it differently.
         throw std::filesystem::filesystem_error("status", "/x", std::make_error_code(std::errc::io_error));
       },
       "Unhandled exception: filesystem error: status: Input/output error [/x]"},
      {[]() -> int {
         // The call throws, so the return after it exists just to satisfy the int result.
         cf_ThrowError(CFE_WRITING, nullptr, "disk full");
         return 0;
       },
       "Unhandled file error while writing: disk full"},
      {[]() -> int {
         cf_ThrowError(CFE_READING, nullptr, "short read");
         return 0;
       },
       "Unhandled file error while reading: short read"},
      {[]() -> int { throw 42; }, "Unhandled exception of an unknown kind."},
  };
  for (const Case& c : cases) {
    auto r = run_in_child([&] {
      InitErrorReporting();
      // Whatever leaves the body has to be caught inside this call and turned into Error(), so the
      // child ends with status 1 and the usual message line.
      ks_RunGuarded(c.body);
    });
    EXPECT_EQ(r.exit_code, 1) << c.text;
    EXPECT_EQ(r.err, std::string("Kestrun 3 Error: Error: ") + c.text + "\n");
  }
  // A body that returns normally has its value passed through. Nothing ends the process, so no
  // child is needed.
  EXPECT_EQ(ks_RunGuarded([] { return 7; }), 7);
}

TEST(MessageBox, OverflowIsAnnouncedFirst) {
  testing::internal::CaptureStderr();
  // 1100 characters do not fit the 1024-byte buffer. The warning comes as a message of its own,
  // followed by the first 1023 characters and the terminator.
  ShowMessage("%s", std::string(1100, 'm').c_str());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "Message: The dialog that follows this one overflowed its text buffer.  The program may crash.\n"
            "Message: " +
                std::string(1023, 'm') + "\n");
}

TEST(MessageBox, WithoutADisplayTheLastButtonIsTheAnswer) {
  // The two result columns differ in one row, MSGBOX_OKCANCEL: the two-part box answers Cancel,
  // the other two functions answer OK. An unknown type such as 99 behaves like a box with a single
  // OK button.
  struct Case {
    int type;
    int typed;     // ShowTypedMessage and ShowCaptionedMessageBox
    int two_part;  // ShowTwoPartMessageBox
  } cases[] = {
      {MSGBOX_OK, MSGBOX_IDOK, MSGBOX_IDOK},
      {MSGBOX_YESNO, MSGBOX_IDNO, MSGBOX_IDNO},
      {MSGBOX_YESNOCANCEL, MSGBOX_IDCANCEL, MSGBOX_IDCANCEL},
      {MSGBOX_ABORTRETRYIGNORE, MSGBOX_IDIGNORE, MSGBOX_IDIGNORE},
      {MSGBOX_OKCANCEL, MSGBOX_IDOK, MSGBOX_IDCANCEL},
      {99, MSGBOX_IDOK, MSGBOX_IDOK},
  };
  testing::internal::CaptureStderr();
  for (const auto& c : cases) {
    EXPECT_EQ(ShowTypedMessage(c.type, "typed %d", c.type), c.typed) << c.type;
    EXPECT_EQ(ShowCaptionedMessageBox(c.type, "Cap", "text"), c.typed) << c.type;
    EXPECT_EQ(ShowTwoPartMessageBox(c.type, "Cap", "text", "detail"), c.two_part) << c.type;
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Message: typed 2\n"), std::string::npos);
  // The two-part box puts an empty line between the text and the detail.
  EXPECT_NE(err.find("Cap: text\n\ndetail\n"), std::string::npos);
}

TEST(Clipboard, LoneLineFeedsGetACarriageReturn) {
  // SDL's clipboard belongs to the video subsystem, so it has to be up before the copy and is
  // released again at the end.
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  // The text mixes the cases: a lone line feed, one that already has its carriage return and must
  // not get a second, and two in a row that need one each.
  CopyTextToClipboard("one\ntwo\r\nthree\n\nend");
  char* text = SDL_GetClipboardText();
  EXPECT_STREQ(text, "one\r\ntwo\r\nthree\r\n\r\nend");
  // SDL hands over the string as a copy that the caller must free.
  SDL_free(text);
  // A null text must simply return. It comes after the comparison, so whatever it leaves in the
  // clipboard does not matter.
  CopyTextToClipboard(nullptr);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
