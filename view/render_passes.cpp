// The passes of the view that later work fills in: light glows, scorch marks and the specular and
// fog face lists. Each draws nothing today; tests may watch the calls through
// RenderPassInstallTestCalls.
#include "view/render_mine.h"

namespace {

render_pass_calls g_test_calls{};

}  // namespace

void RenderPassInstallTestCalls(const render_pass_calls* calls) { g_test_calls = calls ? *calls : render_pass_calls{}; }

void ResetLightGlows() {}
void ResetScorches() {}
void CollectRoomGlows(int roomnum) { (void)roomnum; }
void DrawLightGlows() {
  if (g_test_calls.draw_light_glows) g_test_calls.draw_light_glows();
}
void ClearLightGlowSeenBits() {}
void FadeLightGlows() {}
void DrawScorchMarks(int roomnum, int facenum) {
  if (g_test_calls.draw_scorch_marks) g_test_calls.draw_scorch_marks(roomnum, facenum);
}
void AddScorchMark(int roomnum, int facenum, const vector* pos, int bitmap, float size) {
  if (g_test_calls.add_scorch_mark) g_test_calls.add_scorch_mark(roomnum, facenum, pos, bitmap, size);
}
void RenderSpecularFaces(int roomnum) { (void)roomnum; }
void RenderFogFaces(int roomnum) { (void)roomnum; }
