// Stepping through the used slots of a fixed table (textures, game files, weapons, ships,
// megacells): the next or previous used slot from a given one, wrapping round the table's end.
#pragma once

#include <algorithm>

// The first slot after n (in 0..size-1) for which used(i) holds, going up and wrapping round to
// 0; n itself when no other slot is used. Any n is safe: the slots tried are always inside the
// table, and n's own slot is never tried.
template <typename Used>
int NextUsedSlot(int n, int size, Used used) {
  for (int i = std::max(n + 1, 0); i < size; i++)
    if (used(i)) return i;
  for (int i = 0; i < std::min(n, size); i++)
    if (used(i)) return i;
  return n;
}

// The first slot before n for which used(i) holds, going down and wrapping round to size - 1; n
// itself when no other slot is used. Any n is safe, as for NextUsedSlot.
template <typename Used>
int PrevUsedSlot(int n, int size, Used used) {
  for (int i = std::min(n, size) - 1; i >= 0; i--)
    if (used(i)) return i;
  for (int i = size - 1; i > std::max(n, -1); i--)
    if (used(i)) return i;
  return n;
}
