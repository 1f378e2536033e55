// The shared face sort list: SortRenderFaceList orders the entries it is given by key and leaves
// the rest of the list alone, whatever the order and repetition of the keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/gamerand.h"
#include "render/render_face_list.h"

namespace {

std::vector<int32_t> keys(int count) {
  std::vector<int32_t> k;
  for (int i = 0; i < count; i++) k.push_back(Render_face_list[i].key);
  return k;
}

TEST(RenderFaceList, SortsByKeyAndKeepsEveryItem) {
  struct Case {
    const char* what;
    std::vector<int32_t> keys;
  };
  std::vector<int32_t> random, descending, repeated;
  game_srand(7);
  for (int i = 0; i < 3000; i++) random.push_back(game_rand() - 16384);
  for (int i = 0; i < 500; i++) descending.push_back(500 - i);
  for (int i = 0; i < 700; i++) repeated.push_back(i % 3);
  const Case cases[] = {
      {"empty", {}},
      {"one", {5}},
      {"two reversed", {2, 1}},
      {"negative keys", {3, -7, 0, -1}},
      {"random", random},
      {"descending", descending},
      {"three keys repeated", repeated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int n = static_cast<int>(c.keys.size());
    for (int i = 0; i < n; i++) Render_face_list[i] = {i, c.keys[i]};
    Render_face_list[n] = {-1, -99};  // past the count: untouched
    SortRenderFaceList(n);
    std::vector<int32_t> want = c.keys;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(keys(n), want);
    // Every item is still there, with its own key.
    std::vector<bool> seen(n, false);
    for (int i = 0; i < n; i++) {
      const render_face_entry& e = Render_face_list[i];
      ASSERT_TRUE(e.item >= 0 && e.item < n);
      EXPECT_FALSE(seen[e.item]);
      seen[e.item] = true;
      EXPECT_EQ(e.key, c.keys[e.item]);
    }
    EXPECT_EQ(Render_face_list[n].item, -1);
  }
}

TEST(RenderFaceList, CountsBeyondTheListAreCut) {
  for (int i = 0; i < MAX_RENDER_FACES; i++) Render_face_list[i] = {i, MAX_RENDER_FACES - i};
  SortRenderFaceList(MAX_RENDER_FACES + 100);
  EXPECT_EQ(Render_face_list[0].key, 1);
  EXPECT_EQ(Render_face_list[MAX_RENDER_FACES - 1].key, MAX_RENDER_FACES);
  SortRenderFaceList(-5);
}

}  // namespace
