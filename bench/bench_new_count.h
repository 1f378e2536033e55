// Counts every operator new of a benchmark program, so a benchmark can tell whether its loop
// allocated (compare ks_bench::g_news before and after). The program's one file that includes it
// replaces the global operators: include it from exactly one file of a program.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace ks_bench {
inline std::atomic<long> g_news{0};
}  // namespace ks_bench

void* operator new(std::size_t size) {
  ks_bench::g_news.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Every other form that pairs with these goes to malloc and free as well: the sanitizers' runtime
// has its own nothrow and array forms, and would take a block from one of them freed by the
// operator delete here for a mismatch (as the file reader's nothrow new did).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ks_bench::g_news.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size) {
  ks_bench::g_news.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  ks_bench::g_news.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
