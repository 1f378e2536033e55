// The shared face sort list; see render_face_list.h. The sort is a quicksort over an explicit
// stack of ranges (the smaller side first, so the stack stays shallow), with the last entry of a
// range as its pivot.
#include "render/render_face_list.h"

#include <utility>

render_face_entry Render_face_list[MAX_RENDER_FACES];

void SortRenderFaceList(int count) {
  if (count > MAX_RENDER_FACES) count = MAX_RENDER_FACES;
  if (count < 2) return;
  render_face_entry* a = Render_face_list;
  // Each push keeps the larger side, so at most log2(8000) + 1 ranges wait at once.
  struct range {
    int16_t lo, hi;
  };
  range stack[32];
  int depth = 0;
  int lo = 0, hi = count - 1;
  for (;;) {
    while (lo < hi) {
      const int32_t pivot = a[hi].key;
      int i = lo - 1, j = hi;
      for (;;) {
        do i++;
        while (a[i].key < pivot);
        do j--;
        while (j > 0 && a[j].key > pivot);
        if (i >= j) break;
        std::swap(a[i], a[j]);
      }
      std::swap(a[i], a[hi]);
      if (i - lo > hi - i) {
        stack[depth++] = {static_cast<int16_t>(lo), static_cast<int16_t>(i - 1)};
        lo = i + 1;
      } else {
        stack[depth++] = {static_cast<int16_t>(i + 1), static_cast<int16_t>(hi)};
        hi = i - 1;
      }
    }
    if (depth == 0) break;
    --depth;
    lo = stack[depth].lo;
    hi = stack[depth].hi;
  }
}
