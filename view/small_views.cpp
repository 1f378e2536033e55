// The small views' stand-ins: none is ever open.
#include "view/small_views.h"

bool Guided_missile_small_view = false;

namespace {

small_view_calls g_test_calls{};

}  // namespace

void SmallViewsInstallTestCalls(const small_view_calls* calls) { g_test_calls = calls ? *calls : small_view_calls{}; }

void RenderSmallViews() {
  if (g_test_calls.render) g_test_calls.render();
}
