// The level goals: the goal table and its operations, completion by events and by the team's
// position, announcements, the primary and secondary lists, replication to network clients and
// the goal block.
#include "game/level_goals.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "files/cfile.h"
#include "files/stringtable.h"
#include "common/game_mode.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multisafe.h"
#include "common/netgame.h"
#include "objects/object.h"
#include "platform/log.h"
#include "savegame/demo.h"
#include "scripting/script_events.h"
#include "view/view_objects.h"
#include "world/room.h"
#include "world/trigger.h"

// Goal numbers used throughout are positions in this one table, so removing a goal renumbers the
// ones after it.
LevelGoals Level_goals;

namespace {

constexpr int STR_GOAL_COMPLETED = 285;  // the word put before a completed goal's name
constexpr int GOAL_MESSAGE_SIZE = 200;
constexpr uint8_t MP_WORLD_STATES = 86;
constexpr uint8_t WS_LEVEL_GOAL = 18;
constexpr uint8_t WS_END = 100;
// Longest name in a goal-state packet: its length byte counts the terminator too.
constexpr int PACKET_NAME_MAX = 254;
// The object marks owned by the goals: MarkGoalTargets wipes these three bits from the live
// objects and sets them again from the goal items.
constexpr uint32_t OBJ_GOAL_WATCH_BITS = OF_GOAL_FLAG_10 | OF_GOAL_FLAG_20 | OF_LEVEL_GOAL;
// Join states above this one count as in the level.
constexpr uint8_t JOIN_IN_LEVEL_AFTER = 12;

// False outside a network game and on clients, which is what keeps lgoal::SendStateToAll from
// sending anywhere but on the server.
bool IsNetworkServer() { return NetworkGame() && Netgame.local_role == LR_SERVER; }

// The event concerns the level and not an object, so me_handle is set to none; the goal number
// travels in the goal part of the info.
void SendGoalEvent(int event, int goal) {
  ScriptEventInfo info{};
  info.goal.goal_num = goal;
  info.me_handle = OBJECT_HANDLE_NONE;
  Daravu_SendLevelEvent(event, &info);
}

// Null leaves the old text in place and reports false. An empty string is stored as a present,
// empty text, which differs from having no text: NotifyCompleted and FindGoalByName test for
// presence.
bool SetText(std::optional<std::string>& slot, const char* text) {
  if (!text) return false;
  slot = text;
  return true;
}

// Copies what fits, always terminated, but returns the full length of the text so that the caller
// can notice a cut. With a 10-character text and length 5, four characters and the terminator are
// written and 10 is returned. A missing text gives an empty buffer and 0; an unusable buffer gives
// -1.
int GetText(const std::optional<std::string>& text, char* buffer, int length) {
  if (!buffer || length < 1) return -1;
  if (!text) {
    buffer[0] = 0;
    return 0;
  }
  const size_t n = std::min(text->size(), static_cast<size_t>(length - 1));
  memcpy(buffer, text->data(), n);
  buffer[n] = 0;
  return static_cast<int>(text->size());
}

// Where the team is, worked out once per completion check and only when a goal asks.
struct team_position {
  // Both answers start true and AddShip only ever clears them, so one ship outside and one inside
  // leave both false.
  bool all_outside = true;
  bool all_inside = true;
};

// A ship that is missing or in no room (-1) clears both answers: until it is somewhere, the team
// counts as neither wholly outside nor wholly inside. The room is tested for outside only once it
// is known to be linked.
void AddShip(team_position& team, const object* ship) {
  const bool linked = ship && ship->room != -1;
  const bool outside = linked && ROOMNUM_OUTSIDE(ship->room);
  if (!linked || !outside) team.all_outside = false;
  if (!linked || outside) team.all_inside = false;
}

// A single-player game asks only about the player's own ship. In a network game the ships are
// first sorted by player slot, then those of the players who count as in the level are combined.
team_position FindTeamPosition() {
  team_position team;
  if (!NetworkGame()) {
    AddShip(team, Player_object);
    return team;
  }
  // Indexed by the object's id, which is the player slot. A slot for which no player object is
  // found stays null, and AddShip then lets that player hold back both answers.
  const object* ships[MAX_NET_PLAYERS] = {};
  for (int i = 0; i <= Highest_object_index && i < MAX_OBJECTS; i++)
    if (Objects[i].type == OBJ_PLAYER && Objects[i].id < MAX_NET_PLAYERS) ships[Objects[i].id] = &Objects[i];
  for (int slot = 0; slot < MAX_NET_PLAYERS; slot++) {
    const netplayer& p = NetPlayers[slot];
    if ((p.flags & NPF_CONNECTED) && p.join_state > JOIN_IN_LEVEL_AFTER) AddShip(team, ships[slot]);
  }
  return team;
}

// Reads the goal block and remembers whether any field was missing, so that one test at the end
// of each record tells a short block.
struct block_reader {
  CFILE* file;
  bool ok = true;
  bool bytes(void* to, int count) {
    // Once a read comes up short, ok stays false and nothing more is read, so later numbers come
    // back as the zeros their buffers start with. A count of 0 reads nothing and is no failure.
    if (ok && count > 0 && cf_ReadBytes(to, count, file) != count) ok = false;
    return ok;
  }
  uint8_t u8() {
    uint8_t v = 0;
    bytes(&v, 1);
    return v;
  }
  int16_t i16() {
    uint8_t b[2] = {};
    bytes(b, 2);
    // Low byte first, whatever the machine's own order: bytes 0x2C 0x01 give 300. The cast
    // restores the sign, so 0xFF 0xFF gives -1, which the callers reject as a length or count.
    return static_cast<int16_t>(b[0] | (b[1] << 8));
  }
  uint32_t u32() {
    uint8_t b[4] = {};
    bytes(b, 4);
    // Each byte is widened to unsigned before its shift; a top byte of 0x80 or more shifted as a
    // plain int would run into the sign bit.
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
           (static_cast<uint32_t>(b[3]) << 24);
  }
  // A length-prefixed text, cut to limit characters; a negative length fails the block.
  std::string text(int limit) {
    const int length = i16();
    if (length < 0) ok = false;
    if (!ok) return {};
    // The whole stored length is read before the cut to limit, because the next field begins after
    // the full text. The length comes from a signed 16-bit number, so it is at most 32767.
    std::string s(static_cast<size_t>(length), '\0');
    bytes(s.data(), length);
    if (length > limit) s.resize(static_cast<size_t>(limit));
    return s;
  }
};

void Put16(CFILE* f, int v) { cf_WriteInt16(f, static_cast<int16_t>(v)); }
void Put32(CFILE* f, uint32_t v) { cf_WriteInt32(f, static_cast<int32_t>(v)); }
// Cuts to the same limit that LoadGoals passes when reading the field. A missing text and an empty
// one are both written as length 0, so the block does not tell them apart.
void PutText(CFILE* f, const std::optional<std::string>& text, int limit) {
  const int n = text ? static_cast<int>(std::min(text->size(), static_cast<size_t>(limit))) : 0;
  Put16(f, n);
  if (n > 0) cf_WriteBytes(text->data(), n, f);
}

}  // namespace

// ---- One goal ----

void lgoal::Clear() {
  // The texts are reset to absent, not to empty. Old item entries may stay in the array because
  // item_count hides them and NewItem fills in each entry before it is used.
  name.reset();
  text1.reset();
  text2.reset();
  text3.reset();
  item_count = 0;
  priority = 0;
  flags = 0;
  group = 0;
  announced = 0;
}

// Gives the new item's number, or -1 when the goal is full. It takes over the type of the first
// item, which fits CheckCompletion, where the first item's type stands for the whole goal. Handle
// -1 and done 0 hold until Item sets them.
int lgoal::NewItem() {
  if (item_count >= MAX_GOAL_ITEMS) return -1;
  lgoal_item& it = items[item_count];
  it.type = item_count > 0 ? items[0].type : LIT_OBJECT;
  it.handle = -1;
  it.done = 0;
  return item_count++;
}

bool lgoal::RemoveItem(int item) {
  if (item < 0 || item >= item_count) return false;
  // The later items move down one place, so their numbers change: after removing item 1 of 4, the
  // old items 2 and 3 are 1 and 2.
  for (int i = item; i < item_count - 1; i++) items[i] = items[i + 1];
  item_count--;
  return true;
}

// Reads or writes only the fields whose pointers are given, so a caller can change the handle and
// leave type and done alone.
bool lgoal::Item(int item, int op, uint8_t* type, int32_t* handle, uint8_t* done) {
  if (item < 0 || item >= item_count) return false;
  lgoal_item& it = items[item];
  if (op == LGO_SET) {
    if (type) it.type = *type;
    if (handle) it.handle = *handle;
    if (done) it.done = *done ? 1 : 0;
  } else if (op == LGO_GET) {
    if (type) *type = it.type;
    if (handle) *handle = it.handle;
    if (done) *done = it.done;
  } else {
    return false;
  }
  return true;
}

// The name is part of the state sent to clients and so marks the goal modified. The three other
// texts are not in that state, and their setters leave the mark alone. Sending is left to
// GoalSetName, which knows the goal's number.
bool lgoal::SetName(const char* text) {
  if (!SetText(name, text)) return false;
  modified = 1;
  return true;
}
bool lgoal::SetText1(const char* text) { return SetText(text1, text); }
bool lgoal::SetText2(const char* text) { return SetText(text2, text); }
bool lgoal::SetText3(const char* text) { return SetText(text3, text); }

int lgoal::Name(char* buffer, int length) const { return GetText(name, buffer, length); }
// No length is passed, so the caller's buffer must hold GOAL_TEXT1_MAX + 1 bytes.
int lgoal::Text1(char* buffer) const { return GetText(text1, buffer, GOAL_TEXT1_MAX + 1); }
int lgoal::Text2(char* buffer, int length) const { return GetText(text2, buffer, length); }
int lgoal::Text3(char* buffer, int length) const { return GetText(text3, buffer, length); }

bool lgoal::Group(int op, uint8_t* value) {
  if (!value) return false;
  if (op == LGO_SET) {
    // The byte is read as signed before it is limited to 0 to 3: 7 becomes 3, while 200 is read as
    // -56 and becomes 0. The value kept is written back to the caller.
    const int v = static_cast<int8_t>(*value);
    group = static_cast<uint8_t>(std::clamp(v, 0, 3));
    *value = group;
  } else if (op == LGO_GET) {
    *value = group;
  } else {
    return false;
  }
  return true;
}

// A goal does not know its own place in the table, so the caller passes index for the state
// message.
bool lgoal::Priority(int index, int op, int32_t* value) {
  if (!value) return false;
  if (op == LGO_GET) {
    *value = priority;
    return true;
  }
  if (op != LGO_SET) return false;
  priority = *value;
  modified = 1;
  SendStateToAll(index);
  return true;
}

// Set adds bits and clear removes them; neither replaces the whole word. Both mark the goal
// modified and send its state, while a get returns early and sends nothing. With suppress, a newly
// completed goal is recorded as announced without event or message, as LoadGoals needs.
bool lgoal::Flags(int index, int op, int32_t* value, bool suppress, bool show) {
  if (!value) return false;
  const uint32_t bits = static_cast<uint32_t>(*value);
  switch (op) {
    case LGO_SET:
      // The bits go in before the announcement because NotifyCompleted looks at the stored flags:
      // a call that sets active and completed together still shows its message.
      flags |= bits;
      modified = 1;
      if ((bits & LGF_COMPLETED) && !announced) {
        if (!suppress) NotifyCompleted(index, show);
        announced = 1;
      }
      break;
    case LGO_GET: *value = static_cast<int32_t>(flags); return true;
    case LGO_CLEAR:
      // Clearing everything (-1) keeps the announcement: only a deliberate clear of the completed
      // bit lets the goal be announced again.
      if (*value != -1 && announced && (bits & LGF_COMPLETED)) announced = 0;
      flags &= ~bits;
      modified = 1;
      break;
    default: return false;
  }
  SendStateToAll(index);
  return true;
}

void lgoal::NotifyCompleted(int index, bool show) {
  // Set before the event goes out, so a script that answers the event by setting the completed bit
  // again does not cause a second announcement.
  announced = 1;
  SendGoalEvent(SEV_GOAL_COMPLETE, index);
  // The script event above is sent in every case; only the message on the screen depends on a
  // name, on show and on the goal being active.
  if (!name || !show || !(flags & LGF_ACTIVE)) return;
  char message[GOAL_MESSAGE_SIZE];
  snprintf(message, sizeof message, "%s %s", GetTableString(STR_GOAL_COMPLETED), name->c_str());
  // The finished text is passed as an argument and not as the format, so a percent sign in a goal
  // name is printed as it stands.
  if (DemoState != DS_PLAYING) AddHUDMessage("%s", message);
}

// Flags travel in the type field and priority in the count field. The name is cut to 254
// characters, the same limit as PACKET_NAME_MAX in the packet for a single player.
void lgoal::SendStateToAll(int index) const {
  if (!IsNetworkServer()) return;
  msafe_struct ms{};
  ms.index = index;
  if (name) snprintf(ms.message, sizeof ms.message, "%.254s", name->c_str());
  ms.type = static_cast<int32_t>(flags);
  ms.count = priority;
  msafe_CallFunction(MSAFE_GOAL_STATE, &ms);
}

// Brings one player up to date. Goals not modified since the last ClearAllModified are skipped, as
// are slots that are not connected or whose join state is not JOIN_PLAYING.
void lgoal::SendStateToPlayer(int index, int slot) const {
  if (!NetworkGame() || !modified || slot < 0 || slot >= MAX_NET_PLAYERS) return;
  const netplayer& p = NetPlayers[slot];
  if (!(p.flags & NPF_CONNECTED) || p.join_state != JOIN_PLAYING) return;
  LOG_DEBUG("Sending modified LevelGoal %d to player %d", index, slot);
  const size_t name_len = name ? std::min(name->size(), static_cast<size_t>(PACKET_NAME_MAX)) : 0;
  const int l = static_cast<int>(name_len) + 1;
  // The fixed fields take 1+2+1+2+4+1+4+1 = 16 bytes and the name with its terminator up to 255
  // more. For a 4-character name l is 5 and the size 21: the name starts at 11, the flags at 16
  // and the end mark is at 20.
  uint8_t packet[16 + PACKET_NAME_MAX + 1];
  const int size = l + 16;
  // Writes the low byte first on every machine. A size of 271 (0x010F) goes out as 0x0F, 0x01.
  auto put = [&](int at, uint32_t v, int width) {
    for (int i = 0; i < width; i++) packet[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(0, MP_WORLD_STATES, 1);
  put(1, static_cast<uint32_t>(size), 2);
  put(3, WS_LEVEL_GOAL, 1);
  put(4, static_cast<uint32_t>(index), 2);
  put(6, static_cast<uint32_t>(priority), 4);
  put(10, static_cast<uint32_t>(l), 1);
  if (name_len) memcpy(packet + 11, name->data(), name_len);
  packet[11 + name_len] = 0;
  put(11 + l, flags, 4);
  put(15 + l, WS_END, 1);
  MultiSendReliableToPlayer(slot, packet, size, false);
}

// ---- The table ----

LevelGoals::LevelGoals() = default;

// The slot is cleared before it is handed out, so a new goal starts without texts, items or flags.
// The result is its number, or -1 when the table is full.
int LevelGoals::NewGoal() {
  if (num_goals_ >= MAX_LEVEL_GOALS) return -1;
  goals_[num_goals_].Clear();
  return num_goals_++;
}

// Later goals move down one place, so goal numbers and lgoal pointers held by callers from before
// the call may now mean another goal.
bool LevelGoals::RemoveGoal(int goal) {
  if (goal < 0 || goal >= num_goals_) return false;
  goals_[goal].Clear();
  for (int i = goal; i < num_goals_ - 1; i++) goals_[i] = std::move(goals_[i + 1]);
  num_goals_--;
  // A moved-from text is left empty but present; the vacated slot holds none.
  goals_[num_goals_].Clear();
  return true;
}

void LevelGoals::RemoveAllGoals() {
  // Going from the last goal to the first leaves nothing behind the removed one to move.
  for (int i = num_goals_ - 1; i >= 0; i--) RemoveGoal(i);
}

// The bounds check for the goal calls below, which turn its null into false or -1. The pointer
// names a slot, not a goal, so it should not be kept across RemoveGoal.
lgoal* LevelGoals::At(int goal) { return goal >= 0 && goal < num_goals_ ? &goals_[goal] : nullptr; }
const lgoal* LevelGoals::At(int goal) const { return goal >= 0 && goal < num_goals_ ? &goals_[goal] : nullptr; }

bool LevelGoals::GoalSetName(int goal, const char* name) {
  lgoal* g = At(goal);
  if (!g || !g->SetName(name)) return false;
  g->SendStateToAll(goal);
  return true;
}
int LevelGoals::GoalName(int goal, char* buffer, int length) const {
  const lgoal* g = At(goal);
  return g ? g->Name(buffer, length) : -1;
}
bool LevelGoals::GoalSetText1(int goal, const char* text) {
  lgoal* g = At(goal);
  return g && g->SetText1(text);
}
bool LevelGoals::GoalSetText2(int goal, const char* text) {
  lgoal* g = At(goal);
  return g && g->SetText2(text);
}
bool LevelGoals::GoalSetText3(int goal, const char* text) {
  lgoal* g = At(goal);
  return g && g->SetText3(text);
}
int LevelGoals::GoalGetText1(int goal, char* buffer) const {
  const lgoal* g = At(goal);
  return g ? g->Text1(buffer) : -1;
}
int LevelGoals::GoalGetText2(int goal, char* buffer, int length) const {
  const lgoal* g = At(goal);
  return g ? g->Text2(buffer, length) : -1;
}
int LevelGoals::GoalGetText3(int goal, char* buffer, int length) const {
  const lgoal* g = At(goal);
  return g ? g->Text3(buffer, length) : -1;
}
bool LevelGoals::GoalPriority(int goal, int op, int32_t* value) {
  lgoal* g = At(goal);
  return g && g->Priority(goal, op, value);
}
bool LevelGoals::GoalGroup(int goal, int op, uint8_t* value) {
  lgoal* g = At(goal);
  return g && g->Group(op, value);
}
bool LevelGoals::GoalFlags(int goal, int op, int32_t* value, bool show) {
  lgoal* g = At(goal);
  return g && g->Flags(goal, op, value, false, show);
}
int LevelGoals::GoalNewItem(int goal) {
  lgoal* g = At(goal);
  return g ? g->NewItem() : -1;
}
bool LevelGoals::GoalRemoveItem(int goal, int item) {
  lgoal* g = At(goal);
  return g && g->RemoveItem(item);
}
bool LevelGoals::GoalItem(int goal, int item, int op, uint8_t* type, int32_t* handle, uint8_t* done) {
  lgoal* g = At(goal);
  return g && g->Item(item, op, type, handle, done);
}
int LevelGoals::GoalGetNumItems(int goal) const {
  const lgoal* g = At(goal);
  return g ? g->ItemCount() : -1;
}

bool LevelGoals::GlobalFlags(int op, int32_t* value) {
  if (!value) return false;
  switch (op) {
    case LGO_SET: global_flags_ |= static_cast<uint32_t>(*value); return true;
    case LGO_GET: *value = static_cast<int32_t>(global_flags_); return true;
    case LGO_CLEAR: global_flags_ &= ~static_cast<uint32_t>(*value); return true;
    default: return false;
  }
}

// Every active, unfinished goal of the kind (primary: active; secondary: active and secondary)
// whose priority is its group's most urgent, groups in order, table order within a group.
int LevelGoals::BuildList(uint32_t kind, int* list) {
  // Comparing all four bits with kind makes the clear ones count too: a primary goal must be
  // active and also not secondary, completed or failed.
  constexpr uint32_t mask = LGF_SECONDARY | LGF_ACTIVE | LGF_COMPLETED | LGF_FAILED;
  bool have[4] = {};
  int32_t best[4] = {};
  for (int i = 0; i < num_goals_; i++) {
    const lgoal& g = goals_[i];
    if ((g.flags & mask) != kind) continue;
    // Keeps the index within the four-entry arrays; a group above 3 is counted as 3.
    const int grp = std::min<int>(g.group, 3);
    // A lower number is more urgent. If a group holds goals with priorities 2, 1 and 1, the best
    // is 1 and the last two goals are listed, while the first waits until both have left the list.
    if (!have[grp] || g.priority < best[grp]) best[grp] = g.priority;
    have[grp] = true;
  }
  int n = 0;
  for (int grp = 0; grp < 4; grp++) {
    if (!have[grp]) continue;
    // Each goal belongs to one group and so is added at most once; the list gets no more than
    // num_goals_ entries.
    for (int i = 0; i < num_goals_; i++) {
      const lgoal& g = goals_[i];
      if ((g.flags & mask) == kind && std::min<int>(g.group, 3) == grp && g.priority == best[grp]) list[n++] = i;
    }
  }
  return n;
}

// The stored list is a snapshot that PrimaryAt reads from. Changes to goals show up only after the
// next build, which CheckCompletion does on each call.
int LevelGoals::BuildPrimaryList() { return num_primary_ = BuildList(LGF_ACTIVE, primary_); }
int LevelGoals::BuildSecondaryList() { return num_secondary_ = BuildList(LGF_ACTIVE | LGF_SECONDARY, secondary_); }

int LevelGoals::PrimaryAt(int position) const {
  return position >= 0 && position < num_primary_ ? primary_[position] : -1;
}
int LevelGoals::SecondaryAt(int position) const {
  return position >= 0 && position < num_secondary_ ? secondary_[position] : -1;
}

// Completion by events: the caller reports what happened to which handle, and each goal that waits
// for it is completed. MarkGoalTargets sets the marks on rooms, triggers and objects that
// correspond to these conditions.
void LevelGoals::Inform(int item_type, int condition, int handle) {
  // These four conditions count only while the goal is active. Other conditions are accepted for
  // inactive goals too.
  const bool needs_active = condition == LIT_COND_TRIGGER_FIRED || condition == LIT_COND_ROOM_ENTERED ||
                            condition == LIT_COND_OBJECT_HIT || condition == LIT_COND_OBJECT_TOUCHED;
  for (int i = 0; i < num_goals_; i++) {
    lgoal& g = goals_[i];
    if (needs_active && !(g.flags & LGF_ACTIVE)) continue;
    if (g.flags != LIT_COND_ANY && static_cast<int>(g.flags & LGF_CONDITION_MASK) != condition) continue;
    for (int k = 0; k < g.item_count; k++) {
      lgoal_item& it = g.items[k];
      // An item already done is skipped, so a repeated event for the same handle changes nothing
      // and sends nothing.
      if (it.done || it.type != item_type || it.handle != handle) continue;
      it.done = 1;
      // One matching item completes the goal; the others need not be done. They can still be
      // marked by later events, each with its own item event, while announced keeps the completion
      // itself from being reported twice.
      g.flags |= LGF_COMPLETED;
      g.modified = 1;
      if (!g.announced) g.NotifyCompleted(i, true);
      g.SendStateToAll(i);
      SendGoalEvent(SEV_GOAL_ITEM_COMPLETE, i);
    }
  }
}

// Completion by position, which no event reports: goals whose first item asks for the team outside
// or inside are tested on each call. It then looks whether primary goals are left.
void LevelGoals::CheckCompletion() {
  bool have_team = false;
  team_position team;
  for (int i = 0; i < num_goals_; i++) {
    lgoal& g = goals_[i];
    // Only goals that are active and neither completed nor failed pass. The item count is tested
    // here because the next line reads the first item.
    if ((g.flags & (LGF_ACTIVE | LGF_COMPLETED | LGF_FAILED)) != LGF_ACTIVE || g.item_count < 1) continue;
    const int kind = g.items[0].type;
    if (kind != LIT_TEAM_OUTSIDE && kind != LIT_TEAM_INSIDE) continue;
    if (!have_team) {
      team = FindTeamPosition();
      have_team = true;
    }
    if (!(kind == LIT_TEAM_OUTSIDE ? team.all_outside : team.all_inside)) continue;
    g.flags |= LGF_COMPLETED;
    g.modified = 1;
    if (!g.announced) g.NotifyCompleted(i, true);
    g.SendStateToAll(i);
  }
  // The list is also empty when no primary goal is active. The global flag limits the event to
  // once, until GlobalFlags clears it, and is set before the event so that a handler leading back
  // here does not send it again.
  if (BuildPrimaryList() == 0 && !(global_flags_ & LGG_PRIMARIES_DONE)) {
    global_flags_ |= LGG_PRIMARIES_DONE;
    SendGoalEvent(SEV_ALL_PRIMARY_GOALS_COMPLETE, 0);
  }
}

// Wipes the old marks first and then sets them from the present goals, so marks of removed goals
// do not linger. It has to run again after goals, items or conditions change.
void LevelGoals::MarkGoalTargets() {
  for (int i = 0; i <= Highest_object_index && i < MAX_OBJECTS; i++)
    if (Objects[i].type != OBJ_NONE) Objects[i].flags &= ~OBJ_GOAL_WATCH_BITS;
  for (int r = 0; r <= Highest_room_index && r < MAX_ROOMS; r++)
    if (Room_table[r].used) Room_table[r].flags &= ~RF_INFORM_GOALS;
  for (trigger& t : Triggers) t.flags &= static_cast<uint16_t>(~TF_INFORM_GOALS);

  for (int i = 0; i < num_goals_; i++) {
    const lgoal& g = goals_[i];
    const uint32_t condition = g.flags & LGF_CONDITION_MASK;
    for (int k = 0; k < g.item_count; k++) {
      const lgoal_item& it = g.items[k];
      if (it.type == LIT_ROOM && condition == LIT_COND_ROOM_ENTERED) {
        // The handle is a room number that may come from a file or a script, so it is checked
        // against the table before use, and unused rooms are left alone.
        if (it.handle >= 0 && it.handle <= Highest_room_index && it.handle < MAX_ROOMS && Room_table[it.handle].used)
          Room_table[it.handle].flags |= RF_INFORM_GOALS;
      } else if (it.type == LIT_OBJECT) {
        // An object handle is looked up each time; when it no longer leads to an object the item
        // is passed over.
        object* obj = ObjGet(static_cast<uint32_t>(it.handle));
        if (!obj) continue;
        if (condition == LIT_COND_OBJECT_TOUCHED) obj->flags |= OF_GOAL_FLAG_10;
        if (condition == LIT_COND_OBJECT_HIT) obj->flags |= OF_GOAL_FLAG_20;
        if (condition == LIT_COND_OBJECT_GONE) obj->flags |= OF_LEVEL_GOAL;
      } else if (it.type == LIT_TRIGGER && condition == LIT_COND_TRIGGER_FIRED) {
        if (it.handle >= 0 && it.handle < Num_triggers && it.handle < MAX_TRIGGERS)
          Triggers[it.handle].flags |= TF_INFORM_GOALS;
      }
    }
  }
}

// Ignores case and compares at most the first 199 characters. When several goals match, the lowest
// number wins; goals without a name are skipped.
int LevelGoals::FindGoalByName(const char* text) const {
  if (!text) return -1;
  for (int i = 0; i < num_goals_; i++)
    if (goals_[i].name && strncasecmp(goals_[i].name->c_str(), text, 199) == 0) return i;
  return -1;
}

int LevelGoals::ClearAllModified() {
  for (int i = 0; i < num_goals_; i++) goals_[i].ClearModified();
  return num_goals_;
}

void LevelGoals::SendStateToPlayer(int slot) const {
  for (int i = 0; i < num_goals_; i++) goals_[i].SendStateToPlayer(i, slot);
}

// ---- The goal block ----

bool LevelGoals::SaveGoals(CFILE* file) const {
  Put16(file, GOAL_BLOCK_VERSION);
  Put16(file, num_goals_);
  for (int i = 0; i < num_goals_; i++) {
    const lgoal& g = goals_[i];
    Put32(file, g.flags);
    Put32(file, static_cast<uint32_t>(g.priority));
    cf_WriteUInt8(file, g.group);
    PutText(file, g.name, GOAL_NAME_MAX);
    PutText(file, g.text1, GOAL_TEXT1_MAX);
    PutText(file, g.text2, GOAL_TEXT23_MAX);
    PutText(file, g.text3, GOAL_TEXT23_MAX);
    Put16(file, g.item_count);
    for (int k = 0; k < g.item_count; k++) {
      cf_WriteUInt8(file, g.items[k].type);
      Put32(file, static_cast<uint32_t>(g.items[k].handle));
      cf_WriteUInt8(file, g.items[k].done);
    }
  }
  Put32(file, global_flags_);
  return true;
}

bool LevelGoals::LoadGoals(CFILE* file) {
  // The old goals go before anything is read, so a failed load ends with an empty table and not
  // with the previous goals.
  RemoveAllGoals();
  block_reader r{file};
  const int version = r.i16();
  const int count = r.i16();
  if (count < 0) r.ok = false;
  for (int n = 0; n < count && r.ok; n++) {
    // Beyond 32 goals the record is read and dropped, so the rest stays in step.
    const int goal = NewGoal();
    lgoal discard;
    lgoal& g = goal >= 0 ? goals_[goal] : discard;
    int32_t flags = static_cast<int32_t>(r.u32());
    int32_t priority = static_cast<int32_t>(r.u32());
    // Fields added in later block versions are read only when the version has them: the global
    // flags from 2, the third text from 3, the group from 4. Reading one that is not there would
    // put every later field out of step.
    uint8_t group = version >= 4 ? r.u8() : 0;
    const std::string name = r.text(GOAL_NAME_MAX);
    const std::string text1 = r.text(GOAL_TEXT1_MAX);
    const std::string text2 = r.text(GOAL_TEXT23_MAX);
    const std::string text3 = version >= 3 ? r.text(GOAL_TEXT23_MAX) : std::string();
    const int items = r.i16();
    if (items < 0) r.ok = false;
    for (int k = 0; k < items && r.ok; k++) {
      uint8_t type = r.u8();
      int32_t handle = static_cast<int32_t>(r.u32());
      uint8_t done = r.u8() ? 1 : 0;
      // Items beyond the goal's capacity, like those of a dropped goal, are read but not stored.
      if (goal >= 0 && r.ok) {
        const int item = g.NewItem();
        if (item >= 0) g.Item(item, LGO_SET, &type, &handle, &done);
      }
    }
    // A record that came up short is not applied; the failed ok then ends the loop and the check
    // below empties the table.
    if (!r.ok || goal < 0) continue;
    // A goal stored as completed counts as announced: loading it announces nothing.
    g.Flags(goal, LGO_SET, &flags, true, false);
    // The setters are used so that their limits apply, but they also mark the goal modified;
    // ClearAllModified undoes that at the end.
    g.Priority(goal, LGO_SET, &priority);
    g.Group(LGO_SET, &group);
    GoalSetName(goal, name.c_str());
    g.SetText1(text1.c_str());
    g.SetText2(text2.c_str());
    g.SetText3(text3.c_str());
  }
  global_flags_ = version >= 2 ? r.u32() : 0;
  if (!r.ok) {
    RemoveAllGoals();
    global_flags_ = 0;
    return false;
  }
  // The freshly loaded state becomes the baseline: SendStateToPlayer then sends only goals changed
  // after the load.
  ClearAllModified();
  return true;
}
