#pragma once
// Counts every heap allocation of the program that includes this header, by
// replacing the global operator new and delete. Include it in exactly one
// source file of a test or benchmark program, never in the product.
#include <cstdlib>
#include <new>

namespace quavette::testing {

inline long& allocationCount() {
  static long count = 0;
  return count;
}

}  // namespace quavette::testing

// The replaced operator new takes its memory from malloc, so free is the
// matching release; GCC cannot see that once it inlines both into a caller.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  ++quavette::testing::allocationCount();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop
