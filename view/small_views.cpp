// The small views' stand-ins: windows are opened and closed, nothing is drawn in them.
#include "view/small_views.h"

#include <cstdio>

bool Guided_missile_small_view = false;

namespace {

small_view_calls g_test_calls{};
// Which windows are open; nothing is drawn in them yet.
bool g_open[3] = {};

}  // namespace

void SmallViewsInstallTestCalls(const small_view_calls* calls) { g_test_calls = calls ? *calls : small_view_calls{}; }

void RenderSmallViews() {
  if (g_test_calls.render) g_test_calls.render();
}

bool CreateSmallView(int window, int, int flags, float, float, int, const char* label) {
  if (g_test_calls.change) {
    char what[96];
    snprintf(what, sizeof what, "create %d %d %s", window, flags, label ? label : "");
    g_test_calls.change(what);
  }
  if (window < 0 || window > 2) return false;
  g_open[window] = true;
  return true;
}

void CloseSmallView(int window) {
  if (window >= 0 && window <= 2) g_open[window] = false;
  if (g_test_calls.change) {
    char what[32];
    snprintf(what, sizeof what, "close %d", window);
    g_test_calls.change(what);
  }
}

void ResetSmallViews() {
  for (bool& open : g_open) open = false;
  Guided_missile_small_view = false;
  if (g_test_calls.change) g_test_calls.change("reset");
}

bool SmallViewIsOpen(int window) { return window >= 0 && window <= 2 && g_open[window]; }
