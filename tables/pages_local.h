// Helpers shared by the texture, megacell and weapon page units of the table manager.
#pragma once

#include <cstddef>
#include <cstring>

// Copies text into a name field of `size` bytes: at most size - 1 characters and a NUL.
inline void mng_CopyPageName(char* dest, size_t size, const char* text) {
  size_t n = strnlen(text, size - 1);
  memcpy(dest, text, n);
  dest[n] = 0;
}
