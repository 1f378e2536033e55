// The shared face sort list: (item, key) pairs that the view's room pass, the terrain and model
// drawing fill, sort by key with SortRenderFaceList and then draw from the last entry to the first.
// It lives with the drawing code, the lowest of its users, so each of them reaches it downwards.
#pragma once

#include <cstdint>

constexpr int MAX_RENDER_FACES = 8000;  // entries of the list

// One entry: the caller's item number (a face, a terrain block) and its sort key.
struct render_face_entry {
  int32_t item;
  int32_t key;
};

// The list; callers fill it from entry 0 and sort the entries they filled.
extern render_face_entry Render_face_list[MAX_RENDER_FACES];

// Orders the first count entries by key, ascending (not stable). A count above MAX_RENDER_FACES
// sorts the whole list; a count below 2 does nothing.
void SortRenderFaceList(int count);
