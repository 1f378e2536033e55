// The register of seams in docs/layout.md against the tree and the program's start-up: every seam
// header is listed and the files a row names exist, and a seam whose owner is built (state
// "filled") answers for real once the start-up has installed the seams, not with its stand-in.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/game_frame.h"
#include "game/game_main.h"
#include "menus/controls_menu.h"
#include "physics/fvi.h"
#include "physics/fvi_list.h"
#include "platform/log.h"
#include "sound/movie.h"
#include "tests/support/markdown_table.h"
#include "tests/support/world_kit.h"
#include "ui/newui.h"
#include "view/screen_mode.h"
#include "world/aabb.h"
#include "world/boa.h"
#include "world/bsp.h"
#include "world/room.h"
#include "world/world_fvi.h"

namespace {

namespace fs = std::filesystem;

struct SeamRow {
  int line = 0;
  std::string header;  // "world/world_fvi.h"
  std::string owner;   // "physics/"
  std::string state;   // "stand-in", "filled" or "test record"
  std::vector<std::string> recorded_by;
};

using ks_test::code_tokens;
using ks_test::split_table_row;
using ks_test::trim_cell;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Whether a header declares a function "void ...InstallTestCalls(const ...".
bool declares_test_installer(const std::string& text) {
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const size_t name = line.find("InstallTestCalls(const ");
    if (line.rfind("void ", 0) == 0 && name != std::string::npos && line.find_first_of(" (", 5) == name + 16)
      return true;
  }
  return false;
}

// The rows of the table under "## Register of seams"; problems with the table go to errors.
std::vector<SeamRow> parse_register(const std::string& text, std::vector<std::string>& errors) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  size_t i = 0;
  while (i < lines.size() && trim_cell(lines[i]) != "## Register of seams") i++;
  if (i == lines.size()) {
    errors.push_back("docs/layout.md has no section \"## Register of seams\"");
    return {};
  }
  // The section's table: the first row followed by a rule line, before the next section.
  for (i++; i + 1 < lines.size() && lines[i].rfind("## ", 0) != 0; i++)
    if (!split_table_row(lines[i]).empty() && trim_cell(lines[i + 1]).rfind("|---", 0) == 0) break;
  if (i + 1 >= lines.size() || lines[i].rfind("## ", 0) == 0) {
    errors.push_back("the register of seams has no table");
    return {};
  }
  const std::vector<std::string> head = split_table_row(lines[i]);
  auto column = [&](const char* name) {
    for (size_t c = 0; c < head.size(); c++)
      if (head[c] == name) return static_cast<int>(c);
    errors.push_back(std::string("the register of seams has no column \"") + name + "\"");
    return -1;
  };
  const int header_col = column("seam header"), owner_col = column("filled by"), state_col = column("state"),
            by_col = column("recorded by");
  if (header_col < 0 || owner_col < 0 || state_col < 0 || by_col < 0) return {};
  std::vector<SeamRow> rows;
  for (size_t r = i + 2; r < lines.size(); r++) {
    const std::vector<std::string> cells = split_table_row(lines[r]);
    if (cells.empty()) break;
    const std::string where = "docs/layout.md:" + std::to_string(r + 1) + ": ";
    if (cells.size() != head.size()) {
      errors.push_back(where + "row has " + std::to_string(cells.size()) + " cells");
      continue;
    }
    SeamRow row;
    row.line = static_cast<int>(r + 1);
    for (const std::string& t : code_tokens(cells[header_col]))
      if (t.size() > 2 && t.compare(t.size() - 2, 2, ".h") == 0 && t.find('/') != std::string::npos) {
        row.header = t;
        break;
      }
    const std::vector<std::string> owner = code_tokens(cells[owner_col]);
    if (owner.size() == 1) row.owner = owner[0];
    row.state = cells[state_col];
    row.recorded_by = code_tokens(cells[by_col]);
    if (row.header.empty()) errors.push_back(where + "the seam-header cell names no header");
    if (row.owner.empty() || row.owner.back() != '/')
      errors.push_back(where + "the filled-by cell needs one `folder/`");
    if (row.state != "stand-in" && row.state != "filled" && row.state != "test record")
      errors.push_back(where + "state is \"" + row.state + "\", not stand-in, filled or test record");
    rows.push_back(row);
  }
  return rows;
}

// ---- What a filled seam answers after the start-up ----

// The world's record holds the collision code's queries and neighbourhood lists.
bool WorldRecordHoldsTheCollisionQueries() {
  return World_collision_queries.find_intersection == &fvi_WorldFindIntersection &&
         World_collision_queries.point_edge_mask == &fvi_WorldPointEdgeMask &&
         World_collision_queries.list_faces_near_point == &fvi_ListFacesNearPoint &&
         World_collision_queries.list_cells_near_point == &fvi_ListCellsNearPoint &&
         World_collision_queries.list_objects_near_point == &fvi_ListObjectsNearPoint;
}

// The world answers through its record as the collision code does: a path point outside its room
// is moved (the cast from the portal meets a wall), and the centre of a floor lies inside it.
bool WorldAnswersWithTheCollisionQueries(std::string& why) {
  ks_test::ClearKitRooms();
  const bool made = ks_test::MakeBoxRoomWithPortals(0, {0, 0, 0}, {20, 20, 20}, {{ks_test::KIT_BOX_MAX_X, 1, 0}}) &&
                    ks_test::MakeBoxRoomWithPortals(1, {20, 0, 0}, {40, 20, 20}, {{ks_test::KIT_BOX_MIN_X, 0, 0}});
  if (!made) {
    why = "the rooms of the check could not be made";
    return false;
  }
  AABB_mine_checksum = 0;
  memset(AABB_room_checksums, 0, sizeof AABB_room_checksums);
  ComputeAABB(true);
  room& r = Room_table[0];
  r.portals[0].path_point = {20, 10, 10};
  r.path_point = {-10, 10, 10};
  ValidateRoomPathPoint(0);
  const bool moved = r.path_point.x > 0;

  bsp_node node{};
  node.subnum = 128;
  node.room = 0;
  node.face = ks_test::KIT_BOX_MIN_Y;
  node.normal = r.faces[node.face].normal;
  const vector centre{10, 0, 10};
  const bool inside = PointInBSPNodeFace(&centre, &node);
  ks_test::ClearKitRooms();
  if (!moved) why = "a path point outside its room still counts as seeing its portals";
  if (!inside) why += std::string(why.empty() ? "" : "; ") + "the centre of a floor lies outside it";
  return moved && inside;
}

// The movie layer's record holds both of the view's frame calls.
bool MovieRecordHoldsTheViewCalls() {
  return MovieGetViewCalls().start_frame != nullptr && MovieGetViewCalls().end_frame != nullptr;
}

// A frame the movie layer starts through its record is pushed on the view's frame stack with the
// movie screen's rectangle, and ending it pops it.
bool MovieFramesReachTheView(std::string& why) {
  const movie_view_calls& calls = MovieGetViewCalls();
  if (!calls.start_frame || !calls.end_frame) {
    why = "the movie layer has no frame calls";
    return false;
  }
  const int depth = GetFrameDepth();
  calls.start_frame(0, 0, 640, 480, false, true);
  int x1 = -1, y1 = -1, x2 = -1, y2 = -1;
  bool clear = true;
  const bool pushed =
      GetFrameDepth() == depth + 1 && GetCurrentFrame(&x1, &y1, &x2, &y2, &clear) && x2 == 640 && y2 == 480 && !clear;
  calls.end_frame();
  if (!pushed) why = "the movie screen's frame did not reach the view's frame stack";
  if (GetFrameDepth() != depth) why += std::string(why.empty() ? "" : "; ") + "the frame was not popped";
  return why.empty();
}

// The modal UI frame's record holds the view's screenshot and screen mode and the game sound
// system's frame steps.
bool NewuiRecordHoldsTheFrameCalls() {
  const newui_frame_calls& calls = newui_GetFrameCalls();
  return calls.begin_sound_frame && calls.end_sound_frame && calls.take_screenshot == &TakeScreenshot &&
         calls.get_screen_mode == &GetScreenMode && calls.set_screen_mode;
}

// The screen mode the stock dialogs keep is the view's.
bool NewuiSeesTheViewsScreenMode(std::string& why) {
  const newui_frame_calls& calls = newui_GetFrameCalls();
  if (!calls.get_screen_mode || calls.get_screen_mode() != GetScreenMode()) {
    why = "the UI does not see the view's screen mode";
    return false;
  }
  return true;
}

// The control menu's record holds the game flow's frame and music frame.
bool ControlsMenuRecordHoldsTheGameCalls() {
  const controls_menu_game_calls& calls = ControlsMenuGetGameCalls();
  return calls.game_frame == &GameFrame && calls.music_frame == &RunMusicFrame;
}

// The music frame the menu runs through its record is the game's own, which runs outside a level.
bool ControlsMenuRunsTheMusicFrame(std::string& why) {
  const controls_menu_game_calls& calls = ControlsMenuGetGameCalls();
  if (!calls.music_frame) {
    why = "the control menu has no music frame";
    return false;
  }
  calls.music_frame();
  return true;
}

// How the test tells a filled seam from its stand-in.
struct Probe {
  std::function<void()> reset_to_stand_in;
  std::function<bool()> record_holds_owner;            // upward records: the owner's functions are installed
  std::function<bool(std::string&)> answers_for_real;  // the callers get the owner's answers
};

const std::map<std::string, Probe>& Probes() {
  static const std::map<std::string, Probe> probes = {
      {"world/world_fvi.h",
       {[] { WorldInstallCollisionQueries(nullptr); }, WorldRecordHoldsTheCollisionQueries,
        WorldAnswersWithTheCollisionQueries}},
      {"sound/movie.h", {[] { MovieSetViewCalls(nullptr); }, MovieRecordHoldsTheViewCalls, MovieFramesReachTheView}},
      {"ui/newui.h",
       {[] { newui_InstallFrameCalls(nullptr); }, NewuiRecordHoldsTheFrameCalls, NewuiSeesTheViewsScreenMode}},
      {"menus/controls_menu.h",
       {[] { ControlsMenuInstallGameCalls(nullptr); }, ControlsMenuRecordHoldsTheGameCalls,
        ControlsMenuRunsTheMusicFrame}},
  };
  return probes;
}

class SeamRegister : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::string> errors;
    rows_ = parse_register(read_file(root_ / "docs/layout.md"), errors);
    for (const std::string& e : errors) ADD_FAILURE() << e;
  }
  const fs::path root_{KS_SOURCE_DIR};
  std::vector<SeamRow> rows_;
};

TEST_F(SeamRegister, RowsNameFilesThatExistAndEverySeamHeaderIsListed) {
  ASSERT_FALSE(rows_.empty());
  std::set<std::string> listed;
  for (const SeamRow& row : rows_) {
    SCOPED_TRACE("docs/layout.md:" + std::to_string(row.line));
    listed.insert(row.header);
    EXPECT_TRUE(fs::is_regular_file(root_ / row.header)) << row.header;
    EXPECT_TRUE(fs::is_directory(root_ / row.owner)) << row.owner;
    EXPECT_FALSE(row.recorded_by.empty()) << "a seam no test records or checks";
    for (const std::string& f : row.recorded_by) EXPECT_TRUE(fs::is_regular_file(root_ / f)) << f;
  }
  // A header of the program that declares a test installer of a call record declares a seam.
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    const fs::path rel = fs::relative(entry.path(), root_);
    const std::string top = rel.begin()->string();
    if (top == "build" || top == "tests" || top == "bench" || top.front() == '.') continue;
    if (rel.generic_string().find("/tests/") != std::string::npos) continue;
    if (!entry.is_regular_file() || rel.extension() != ".h") continue;
    if (!declares_test_installer(read_file(entry.path()))) continue;
    EXPECT_TRUE(listed.count(rel.generic_string())) << rel.generic_string() << " declares a seam the register lacks";
  }
}

TEST_F(SeamRegister, FilledSeamsAnswerForRealAfterTheStartUpAndNotWithTheirStandIns) {
  std::set<std::string> filled;
  for (const SeamRow& row : rows_)
    if (row.state == "filled") filled.insert(row.header);
  EXPECT_FALSE(filled.empty()) << "no seam is marked filled";
  for (const auto& [header, probe] : Probes())
    EXPECT_TRUE(filled.count(header)) << header << " is checked here as filled; the register calls it a stand-in";

  Log_threshold = KS_LOG_ERROR;
  // Each check first sees the stand-in, so that it is known to tell the two apart.
  for (const std::string& header : filled) {
    SCOPED_TRACE(header);
    auto found = Probes().find(header);
    if (found == Probes().end()) {
      ADD_FAILURE() << "a filled seam has no check of its real answer in this test";
      continue;
    }
    std::string why;
    found->second.reset_to_stand_in();
    EXPECT_FALSE(found->second.record_holds_owner());
    EXPECT_FALSE(found->second.answers_for_real(why)) << "the check cannot tell the stand-in from the real answer";
  }
  InstallSeams();
  for (const std::string& header : filled) {
    auto found = Probes().find(header);
    if (found == Probes().end()) continue;
    std::string why;
    EXPECT_TRUE(found->second.record_holds_owner()) << header << ": the start-up did not install the owner's calls";
    EXPECT_TRUE(found->second.answers_for_real(why)) << header << " after the start-up: " << why;
  }
  Log_threshold = KS_LOG_INFO;
}

}  // namespace
