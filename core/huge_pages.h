// SPDX-License-Identifier: Apache-2.0
#pragma once

// Storage for a world: large buffers on 2 MB boundaries with transparent huge pages asked
// for, so that random trials over a world far larger than the caches do not also miss the
// TLB at every step. Small buffers are allocated as usual.
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

#ifndef __wasi__
#include <sys/mman.h>
#endif

namespace vellorin {

#ifdef __wasi__
// The browser's memory has no pages to ask for.
template <typename T>
using WorldAllocator = std::allocator<T>;
#else

template <typename T>
struct HugePageAllocator {
  using value_type = T;
  static constexpr std::size_t HugePage = std::size_t(2) << 20;

  HugePageAllocator() = default;
  template <typename U>
  HugePageAllocator(const HugePageAllocator<U>&) {}

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < HugePage) {
      if (void* p = std::malloc(bytes)) return static_cast<T*>(p);
      throw std::bad_alloc();
    }
    const std::size_t rounded = (bytes + HugePage - 1) / HugePage * HugePage;
    void* p = std::aligned_alloc(HugePage, rounded);
    if (!p) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    madvise(p, rounded, MADV_HUGEPAGE);  // advice only: without it, ordinary pages
#endif
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) { std::free(p); }

  template <typename U>
  bool operator==(const HugePageAllocator<U>&) const { return true; }
};

template <typename T>
using WorldAllocator = HugePageAllocator<T>;
#endif

}  // namespace vellorin
