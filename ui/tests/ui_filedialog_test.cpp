// The file and path dialog on temporary directories: the wildcard table, entries whose status
// cannot be read, a file named like a directory row, deep paths, a FIFO, long paths in save mode,
// the log texts with their severities, and a picture of the dialog.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/dedicated.h"
#include "files/cfile.h"
#include "platform/game_globals.h"
#include "platform/log.h"
#include "render/gamefont.h"
#include "render/renderer.h"
#include "tests/support/fake_string_table.h"
#include "tests/support/output_capture.h"
#include "tests/support/skin_builder.h"
#include "ui/newui.h"
#include "ui/newui_gadgets.h"
#include "ui/tests/ui_fixture.h"
#include "ui/ui_edit.h"
#include "ui/ui_filedialog.h"
#include "ui/ui_skin.h"

namespace fs = std::filesystem;
using ks_test::UiScript;

namespace {

class FileDialogTest : public ui_test::SkinnedUiTest {
 protected:
  void SetUp() override {
    ui_test::SkinnedUiTest::SetUp();
    if (HasFatalFailure()) return;
    Dedicated_server = false;
    saved_threshold_ = Log_threshold;
    Log_threshold = KS_LOG_DEBUG;
    Last_file_dialog_dir.clear();
  }
  void TearDown() override {
    Log_threshold = saved_threshold_;
    ui_test::SkinnedUiTest::TearDown();
  }

  // A list box on a scratch window, filled for the directory.
  std::vector<std::string> Listed(const fs::path& dir, const std::vector<std::string>& wildcards) {
    UIWindow w;
    w.Create(0, 0, 300, 300);
    newuiListBox list;
    list.Create(&w, 1, 0, 0, 224, 124, 0);
    UpdateFileList(&list, dir, wildcards);
    std::vector<std::string> rows;
    char text[PATH_MAX];
    for (int i = 0; i < list.GetNumItems(); i++)
      if (list.GetItem(i, text, sizeof text)) rows.push_back(text);
    w.Destroy();
    return rows;
  }

  ks_test::TempDir dir_{"ks-file-dialog"};
  ks_test::FakeStringTable strings_;
  int saved_threshold_ = 0;
};

void Touch(const fs::path& path) { std::ofstream(path) << "x"; }

// True when a record of the severity's label holds the text.
bool HasRecord(const std::string& log, const char* label, const std::string& text) {
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    if (line.find(std::string(" ") + label + " ") != std::string::npos && line.find(text) != std::string::npos)
      return true;
    start = end + 1;
  }
  return false;
}

// Drives the open dialog: pass 0 tabs from the file list to the path box and pass 1 types into it,
// which hands the script the dialog's window; later steps pick gadgets by id.
class Driver {
 public:
  explicit Driver(UiScript& script) : script_(script) {
    script.Key(0, SDLK_TAB);
    script.Key(1, SDLK_x);
    script.Call(2, [this] {
      UIEdit* edit = UIEdit::GetActiveEdit();
      if (!edit) return;
      window_ = edit->GetWindow();
      edit->SetText("");
      edit->Deactivate();
    });
    pass_ = 3;
  }
  UIGadget* Find(int id) const {
    for (UIGadget* g = window_ ? window_->GetFirstGadget() : nullptr; g; g = g->GetNext())
      if (g->GetID() == id && !(g->GetFlags() & UIF_SLAVE)) return g;
    return nullptr;
  }
  // Runs call with the window in the next pass.
  Driver& Then(std::function<void(Driver&)> call) {
    script_.Call(pass_++, [this, call] {
      if (window_) call(*this);
    });
    return *this;
  }
  // Focuses the gadget and presses Enter on it.
  Driver& Press(int id) {
    script_.Call(pass_, [this, id] {
      if (UIGadget* g = Find(id)) window_->SetFocus(g);
    });
    script_.Key(pass_++, SDLK_RETURN);
    return *this;
  }
  // Puts text into the path box and confirms it.
  Driver& TypePath(const std::string& text) {
    Then([text](Driver& d) {
      if (auto* edit = static_cast<UIEdit*>(d.Find(UID_FD_PATH))) edit->SetText(text.c_str());
    });
    return Press(UID_FD_PATH);
  }
  // Selects the file list's row of that text (display order is the list's business).
  Driver& SelectRow(const std::string& text, int nth = 0) {
    return Then([text, nth](Driver& d) {
      auto* list = static_cast<newuiListBox*>(d.Find(UID_FD_FILES));
      char row[PATH_MAX];
      int seen = 0;
      for (int i = 0; list && i < list->GetNumItems(); i++)
        if (list->GetItem(i, row, sizeof row) && text == row && seen++ == nth) list->SetCurrentIndex(i);
    });
  }
  Driver& Abort() {
    script_.Abort(pass_++);
    return *this;
  }
  Driver& Escape() {
    script_.Key(pass_++, SDLK_ESCAPE);
    return *this;
  }
  std::string PathBox() const {
    auto* edit = static_cast<UIEdit*>(Find(UID_FD_PATH));
    return edit ? edit->GetBuffer() : "";
  }
  UIWindow* Window() const { return window_; }

 private:
  UiScript& script_;
  UIWindow* window_ = nullptr;
  int pass_ = 0;
};

struct DialogRun {
  bool chosen = false;
  std::string path;
  std::string log;
};

// Runs the dialog with the script; the caller's buffer holds size bytes starting as start.
DialogRun RunDialog(UiScript& script, const std::string& start, bool save, int flags,
                    const std::vector<std::string>& wildcards = {"*.txt"}, int size = PATH_MAX) {
  std::vector<char> buffer(size, 0);
  snprintf(buffer.data(), buffer.size(), "%s", start.c_str());
  DialogRun run;
  ks_test::OutputCapture out;
  script.Install();
  run.chosen = DoPathFileDialog(save, buffer.data(), size, "Choose", wildcards, flags);
  script.Uninstall();
  run.log = out.text();
  run.path = buffer.data();
  EXPECT_EQ(script.Failure(), "");
  return run;
}

}  // namespace

// Extensions compared ignoring case: "*" is no extension, "*." the lone dot, "*.*" nothing; two
// equal wildcards list a file twice. Directories always come, ".." first.
TEST_F(FileDialogTest, WildcardTable) {
  for (const char* name : {"a.BGF", "b.bgf", "c", ".hidden", "d.tar.bgf", "e.", "f.bgfx"}) Touch(dir_.file(name));
  fs::create_directory(dir_.file("sub"));
  struct wildcard_case {
    std::vector<std::string> wildcards;
    std::vector<std::string> files;
  } cases[] = {
      {{"*.bgf"}, {"a.BGF", "b.bgf", "d.tar.bgf"}},
      {{"*"}, {".hidden", "c"}},
      {{"*."}, {"e."}},
      {{"*.*"}, {}},
      {{"*.bgf", "*.BGF"}, {"a.BGF", "a.BGF", "b.bgf", "b.bgf", "d.tar.bgf", "d.tar.bgf"}},
      {{"*.bgfx", "*"}, {".hidden", "c", "f.bgfx"}},
  };
  for (const wildcard_case& c : cases) {
    SCOPED_TRACE(c.wildcards[0] + (c.wildcards.size() > 1 ? ";" + c.wildcards[1] : ""));
    std::vector<std::string> rows = Listed(dir_.path(), c.wildcards);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0], " [..]");
    std::vector<std::string> dirs(rows.begin(), rows.begin() + 2), files(rows.begin() + 2, rows.end());
    EXPECT_EQ(dirs, (std::vector<std::string>{" [..]", " [sub]"}));
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, c.files);
  }
  EXPECT_TRUE(IsDirectoryListEntry(" [x]"));
  EXPECT_FALSE(IsDirectoryListEntry("[x]"));
  EXPECT_FALSE(IsDirectoryListEntry(" [x"));
  EXPECT_FALSE(IsDirectoryListEntry(nullptr));
}

// A symlink loop hides only itself (a warning); a path that is no directory gives text 332 alone.
// An unreadable directory is the walk's own failure: text 332 and the error line.
TEST_F(FileDialogTest, EntriesThatCannotBeReadAndFailedWalks) {
  Touch(dir_.file("after.txt"));
  Touch(dir_.file("before.txt"));
  fs::create_symlink("loop", dir_.file("loop"));
  std::string log;
  std::vector<std::string> rows;
  {
    ks_test::OutputCapture out;
    rows = Listed(dir_.path(), {"*.txt"});
    log = out.text();
  }
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{" [..]", "after.txt", "before.txt"}));
  EXPECT_TRUE(HasRecord(log, "WARN", "loop")) << log;
  EXPECT_FALSE(HasRecord(log, "ERROR", "Error iterating directory")) << log;

  {
    ks_test::OutputCapture out;
    rows = Listed(dir_.file("after.txt"), {"*.txt"});
    log = out.text();
  }
  EXPECT_TRUE(rows.empty());
  EXPECT_TRUE(HasRecord(log, "INFO", "E332")) << log;
}

TEST_F(FileDialogTest, UnreadableDirectory) {
  const std::string locked = dir_.file("locked");
  fs::create_directory(locked);
  Touch(locked + "/inside.txt");
  chmod(dir_.path().c_str(), 0755);
  chmod(locked.c_str(), 0);
  // Root reads every directory: the listing runs with an ordinary user's rights. Everything that
  // loads a file is made first (the list's frame, and the wait window's tiles held by a window).
  UIWindow w;
  w.Create(0, 0, 300, 300);
  newuiListBox list;
  list.Create(&w, 1, 0, 0, 224, 124, 0);
  NewUIGameWindow holder;
  holder.Create(0, 0, 256, 128, 0);
  std::string log;
  {
    ks_test::OutputCapture out;
    const bool dropped = geteuid() == 0;
    if (dropped) ASSERT_EQ(seteuid(65534), 0);
    UpdateFileList(&list, locked, {"*.txt"});
    if (dropped) ASSERT_EQ(seteuid(0), 0);
    log = out.text();
  }
  chmod(locked.c_str(), 0700);
  char row[64] = "";
  ASSERT_EQ(list.GetNumItems(), 1) << "what was collected is still listed";
  list.GetItem(0, row, sizeof row);
  EXPECT_STREQ(row, " [..]");
  EXPECT_TRUE(HasRecord(log, "INFO", "E332")) << log;
  EXPECT_TRUE(HasRecord(log, "ERROR", "Error iterating directory " + locked + ": ")) << log;
  holder.Destroy();
  w.Destroy();
}

// A file named " [sub]" beside a directory "sub": the rows read alike, but choosing the file
// returns it and choosing the directory enters it.
TEST_F(FileDialogTest, FileNamedLikeADirectoryRow) {
  Touch(dir_.file(" [sub]"));
  fs::create_directory(dir_.file("sub"));
  Touch(dir_.file("sub/inner.txt"));
  const std::string base = fs::canonical(dir_.path()).string();
  for (int nth : {0, 1}) {
    SCOPED_TRACE(nth);
    UiScript script;
    Driver d(script);
    bool entered = false;
    d.SelectRow(" [sub]", nth).Press(UID_FD_FILES).Then([&](Driver& dr) { entered = dr.PathBox() == base + "/sub"; });
    d.Escape();
    const DialogRun run = RunDialog(script, base, false, 0, {"*"});
    // The directory row was added first, so it comes first among equal texts' insertion indexes.
    if (nth == 0) {
      EXPECT_FALSE(run.chosen);
      EXPECT_TRUE(entered) << "the directory was entered";
    } else {
      EXPECT_TRUE(run.chosen);
      EXPECT_EQ(run.path, base + "/ [sub]");
      EXPECT_TRUE(HasRecord(run.log, "DEBUG", "New Path: " + base + "/ [sub]")) << run.log;
      EXPECT_TRUE(HasRecord(run.log, "DEBUG", "Selected Filename: " + base + "/ [sub]")) << run.log;
    }
  }
}

// A 4,000-byte deep path is typed, entered and listed; a file there whose path does not fit the
// caller's buffer is refused with text 331 instead of being cut; with room it is chosen and its
// directory is where the next run starts when its caller's path is no directory.
TEST_F(FileDialogTest, DeepPathsAreNeverCut) {
  fs::path deep = fs::canonical(dir_.path());
  const std::string part(200, 'd');
  while (deep.string().size() < 4000) deep /= part;
  ASSERT_TRUE(fs::create_directories(deep));
  Touch(deep / "short.txt");
  {
    UiScript script;
    Driver d(script);
    d.TypePath(deep.string()).SelectRow("short.txt").Press(UID_FD_FILES).Escape();
    const DialogRun run =
        RunDialog(script, dir_.path(), false, PFDF_FILEMUSTEXIST, {"*.txt"}, static_cast<int>(deep.string().size()));
    EXPECT_FALSE(run.chosen);
    EXPECT_EQ(run.path, dir_.path());
    EXPECT_TRUE(HasRecord(run.log, "INFO", "E331")) << run.log;
    // The record itself is cut by the log; its start shows the box took the whole path.
    EXPECT_TRUE(HasRecord(run.log, "DEBUG", "New Path: " + deep.string().substr(0, 200))) << "the box has room";
  }
  UiScript script;
  Driver d(script);
  d.TypePath(deep.string()).SelectRow("short.txt").Press(UID_FD_FILES);
  const DialogRun run = RunDialog(script, dir_.path(), false, PFDF_FILEMUSTEXIST);
  EXPECT_TRUE(run.chosen);
  EXPECT_EQ(run.path, (deep / "short.txt").string());
  EXPECT_EQ(Last_file_dialog_dir, deep);

  UiScript again;
  Driver d2(again);
  d2.SelectRow("short.txt").Press(UID_FD_FILES);
  const DialogRun second = RunDialog(again, "/no/such/file.txt", false, 0);
  EXPECT_TRUE(second.chosen);
  EXPECT_EQ(second.path, (deep / "short.txt").string());
}

// A FIFO typed into the path box of a must-exist dialog is refused (never opened, so never
// waited on); a regular file is taken; without the flag a missing name is taken as typed.
TEST_F(FileDialogTest, FifoAndMustExist) {
  const std::string fifo = dir_.file("pipe.txt");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Touch(dir_.file("real.txt"));
  {
    UiScript script;
    Driver d(script);
    d.TypePath(fifo).TypePath(dir_.file("missing.txt")).TypePath(dir_.file("real.txt"));
    const DialogRun run = RunDialog(script, dir_.path(), false, PFDF_FILEMUSTEXIST);
    EXPECT_TRUE(run.chosen);
    EXPECT_EQ(run.path, dir_.file("real.txt"));
    size_t refusals = 0;
    for (size_t at = run.log.find("E331"); at != std::string::npos; at = run.log.find("E331", at + 1)) refusals++;
    EXPECT_GE(refusals, 2u) << run.log;
  }
  {
    UiScript script;
    Driver d(script);
    d.TypePath(dir_.file("new.txt"));
    const DialogRun run = RunDialog(script, dir_.path(), true, 0);
    EXPECT_TRUE(run.chosen);
    EXPECT_EQ(run.path, dir_.file("new.txt"));
  }
}

// Save mode with a path longer than the caller's buffer: OK and the typed path refuse it with
// text 331 and keep the dialog open, the buffer untouched; a buffer with room takes it whole.
TEST_F(FileDialogTest, LongPathOnOkInSaveMode) {
  const std::string long_path = dir_.file(std::string(200, 'p') + "/" + std::string(200, 'q') + "/settings.mps");
  {
    UiScript script;
    Driver d(script);
    d.Then([&](Driver& dr) { static_cast<UIEdit*>(dr.Find(UID_FD_PATH))->SetText(long_path.c_str()); })
        .Press(UI_ID_OK)
        .TypePath(long_path)
        .Escape();
    const DialogRun run = RunDialog(script, dir_.path(), true, 0, {"*.mps"}, 260);
    EXPECT_FALSE(run.chosen);
    EXPECT_EQ(run.path, dir_.path()) << "never cut into the buffer";
    EXPECT_TRUE(HasRecord(run.log, "INFO", "E331")) << run.log;
    EXPECT_TRUE(HasRecord(run.log, "DEBUG", "Cancel!")) << run.log;
  }
  {
    UiScript script;
    Driver d(script);
    d.Then([&](Driver& dr) { static_cast<UIEdit*>(dr.Find(UID_FD_PATH))->SetText(long_path.c_str()); }).Press(UI_ID_OK);
    const DialogRun run = RunDialog(script, dir_.path(), true, 0, {"*.mps"}, PATH_MAX);
    EXPECT_TRUE(run.chosen);
    EXPECT_EQ(run.path, long_path);
  }
}

// Navigation: the parent button, the drive list (the first choice of "/" goes to "/", never
// "//", and the path box keeps its text), the wildcard box, and a gadget the dialog does not know
// (a warning); an aborted loop ends as a cancel; a second dialog while one is open is refused.
TEST_F(FileDialogTest, NavigationAndOtherResults) {
  fs::create_directory(dir_.file("inner"));
  Touch(dir_.file("inner/x.dem"));
  const std::string base = fs::canonical(dir_.path()).string();
  UiScript script;
  Driver d(script);
  std::string after_parent, after_drive, rows_after_drive;
  bool nested = true;
  ui_test::Probe stranger;
  d.Then([&](Driver& dr) { stranger.Create(dr.Window(), 77, 0, 0, 4, 4, 0); })
      .Press(77)
      .Press(UID_FD_PARENT)
      .Then([&](Driver& dr) { after_parent = dr.PathBox(); })
      .Then([&](Driver& dr) {
        auto* drives = static_cast<newuiListBox*>(dr.Find(UID_FD_DRIVES));
        drives->SetCurrentIndex(0);
      })
      .Press(UID_FD_DRIVES)
      .Then([&](Driver& dr) {
        after_drive = dr.PathBox();
        auto* files = static_cast<newuiListBox*>(dr.Find(UID_FD_FILES));
        char row[PATH_MAX];
        if (files->GetItem(0, row, sizeof row)) rows_after_drive = row;
        char path[64] = "/";
        nested = DoPathFileDialog(false, path, sizeof path, "again", {"*"}, 0);
        stranger.Destroy();
      })
      .Abort();
  const DialogRun run = RunDialog(script, base, false, 0, {"*.dem"});
  EXPECT_FALSE(run.chosen) << "aborted";
  EXPECT_FALSE(nested) << "not re-entrant";
  EXPECT_EQ(after_parent, fs::path(base).parent_path().string());
  EXPECT_EQ(after_drive, after_parent) << "a change of drive leaves the path box";
  EXPECT_EQ(rows_after_drive, " [..]");
  EXPECT_TRUE(HasRecord(run.log, "WARN", "No operation in DoPathFileDialog()!")) << run.log;
  EXPECT_TRUE(HasRecord(run.log, "DEBUG", "Cancel!")) << run.log;
  EXPECT_FALSE(DoPathFileDialog(false, nullptr, 10, "t", {"*"}, 0));
  char path[16] = "";
  EXPECT_FALSE(DoPathFileDialog(false, path, sizeof path, nullptr, {"*"}, 0));
  EXPECT_FALSE(DoPathFileDialog(false, path, sizeof path, "t", {}, 0));
}

// Opened on a folder of the game's, the dialog focuses the first file in the list's order, so that
// Enter alone takes it; the path box shows paths from the game's folder, and a relative path typed
// there starts at it, a bare name at the folder shown. A path elsewhere shows whole.
TEST_F(FileDialogTest, OpensOnTheFirstFileAndShowsPathsFromTheGameFolder) {
  const fs::path base = fs::canonical(dir_.path());
  fs::create_directories(base / "demo" / "old");
  for (const char* name : {"walk.dem", "attack.dem", "notes.txt"}) Touch(base / "demo" / name);
  const std::string saved_base = Base_directory;
  snprintf(Base_directory, sizeof Base_directory, "%s", base.c_str());
  struct seen {
    std::string path_box, focus_row;
  };
  // The dialog's window is the top one; its path box and file list are found by id.
  const auto look = [](seen& out) {
    UIWindow* w = ui_GetTopWindow();
    for (UIGadget* g = w ? w->GetFirstGadget() : nullptr; g; g = g->GetNext()) {
      if (g->GetID() == UID_FD_PATH) out.path_box = static_cast<UIEdit*>(g)->GetBuffer();
      if (g->GetID() == UID_FD_FILES && w->GetFocus() == g) {
        char row[PATH_MAX] = "";
        static_cast<newuiListBox*>(g)->GetCurrentItem(row, sizeof row);
        out.focus_row = row;
      }
    }
  };
  {
    UiScript script;
    seen at_start;
    script.Call(2, [&] { look(at_start); });
    script.Key(3, SDLK_RETURN);
    const DialogRun run = RunDialog(script, (base / "demo").string(), false, PFDF_FILEMUSTEXIST, {"*.dem"});
    EXPECT_EQ(at_start.focus_row, "attack.dem") << "the first file, not the folders above it";
    EXPECT_EQ(at_start.path_box, "demo/attack.dem");
    EXPECT_TRUE(run.chosen);
    EXPECT_EQ(run.path, (base / "demo" / "attack.dem").string()) << "the caller gets the whole path";
  }
  {
    // Enter on the parent row: the folder is shown from the game's; a typed relative name is taken.
    UiScript script;
    seen parent;
    script.Call(2, [] {
      UIWindow* w = ui_GetTopWindow();
      for (UIGadget* g = w ? w->GetFirstGadget() : nullptr; g; g = g->GetNext())
        if (g->GetID() == UID_FD_FILES) static_cast<newuiListBox*>(g)->SetCurrentIndex(0);
    });
    script.Key(3, SDLK_RETURN);
    script.Call(5, [&] { look(parent); });
    script.Call(6, [] {
      UIWindow* w = ui_GetTopWindow();
      for (UIGadget* g = w ? w->GetFirstGadget() : nullptr; g; g = g->GetNext())
        if (g->GetID() == UID_FD_PATH) {
          static_cast<UIEdit*>(g)->SetText("demo/walk.dem");
          w->SetFocus(g);
        }
    });
    script.Key(7, SDLK_RETURN);
    const DialogRun run = RunDialog(script, (base / "demo").string(), false, PFDF_FILEMUSTEXIST, {"*.dem"});
    EXPECT_EQ(parent.path_box, ".") << "the game's folder itself";
    EXPECT_TRUE(run.chosen);
    EXPECT_EQ(run.path, (base / "demo" / "walk.dem").string());
  }
  {
    // A bare name typed there lies in the folder the dialog shows, not in the game's folder.
    Touch(base / "walk.dem");
    UiScript script;
    script.Call(2, [] {
      UIWindow* w = ui_GetTopWindow();
      for (UIGadget* g = w ? w->GetFirstGadget() : nullptr; g; g = g->GetNext())
        if (g->GetID() == UID_FD_PATH) {
          static_cast<UIEdit*>(g)->SetText("walk.dem");
          w->SetFocus(g);
        }
    });
    script.Key(3, SDLK_RETURN);
    const DialogRun run = RunDialog(script, (base / "demo").string(), true, 0, {"*.dem"});
    EXPECT_TRUE(run.chosen);
    EXPECT_EQ(run.path, (base / "demo" / "walk.dem").string());
    fs::remove(base / "walk.dem");
  }
  {
    // Outside the game's folder the path is shown whole; a folder without files keeps "[..]".
    snprintf(Base_directory, sizeof Base_directory, "%s", (base / "demo").c_str());
    UiScript script;
    seen outside;
    script.Call(2, [&] { look(outside); });
    script.Key(3, SDLK_ESCAPE);
    RunDialog(script, base.string(), false, 0, {"*.dem"});
    EXPECT_EQ(outside.path_box, base.string());
    EXPECT_EQ(outside.focus_row, " [..]");
  }
  snprintf(Base_directory, sizeof Base_directory, "%s", saved_base.c_str());
}

// A picture of the dialog and the legacy gadgets, for a person to look at.
TEST_F(FileDialogTest, Gallery) {
  Touch(dir_.file("alpha.bgf"));
  Touch(dir_.file("beta.bgf"));
  fs::create_directory(dir_.file("maps"));
  UiScript script;
  Driver d(script);
  d.SelectRow("beta.bgf").Then([](Driver&) {
    ks_test::SaveScreenPicture(fs::path(KS_BINARY_DIR) / "ui" / "file_dialog.png", "the file dialog");
  });
  d.Escape();
  RunDialog(script, dir_.path(), false, 0, {"*.bgf"});

  UIWindow w;
  w.Create(0, 0, 640, 480);
  w.SetBackgroundItem(new UIPrimativeItem(0x000000, 255));
  NewUIButton button;
  UITextItem ok("OK", 0xFFFFFF, 255);
  button.Create(&w, 1, &ok, 20, 20, 100, 25, 0);
  NewUIEdit edit;
  edit.Create(&w, 2, 20, 60, 160, 20, 0);
  edit.SetText("edit text");
  NewUIListBox list;
  list.Create(&w, 3, 20, 100, 160, 128, 0);
  UITextItem rows[3] = {UITextItem("one", 0xFFFFFF, 255), UITextItem("two", 0xFFFFFF, 255),
                        UITextItem("three", 0xFFFFFF, 255)};
  for (UITextItem& row : rows) list.AddItem(&row);
  NewUISlider slider;
  slider.Create(&w, 4, 20, 260, 0);
  NewUIComboBox combo;
  combo.Create(&w, 5, 20, 300, 120, 0);
  combo.AddItem(&rows[0]);
  ui_AddWindow(&w);
  UiScript shot;
  shot.RunPasses(2);
  ks_test::SaveScreenPicture(fs::path(KS_BINARY_DIR) / "ui" / "legacy_gadgets.png", "the legacy gadgets");
  ui_RemoveWindow(&w);
  w.Destroy();
}
