// SPDX-License-Identifier: Apache-2.0
#pragma once

// A set of positions 0..n-1 that counts its members before any position and finds its k-th
// member in log n steps: a bit a position, 64 to a word, and a Fenwick tree of the words'
// counts (Fenwick, "A new data structure for cumulative frequency tables", 1994). The tree
// has a 64th of the positions, so that it stays in the caches.
#include <bit>
#include <cstdint>
#include <vector>

namespace vellorin {

class CountTree {
 public:
  void Reset(std::size_t size) {
    words_.assign((size + 63) / 64, 0);
    tree_.assign(words_.size() + 1, 0);
    total_ = 0;
    top_ = 1;
    while (top_ * 2 <= words_.size()) top_ *= 2;
  }
  bool Has(std::size_t at) const { return (words_[at / 64] >> (at % 64) & 1) != 0; }
  std::int64_t Total() const { return total_; }

  void Set(std::size_t at, bool in) {
    std::uint64_t& word = words_[at / 64];
    const std::uint64_t bit = std::uint64_t{1} << (at % 64);
    if (((word & bit) != 0) == in) return;
    word ^= bit;
    const std::int32_t step = in ? 1 : -1;
    total_ += step;
    for (std::size_t i = at / 64 + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += step;
  }

  // Members at positions below `at`.
  std::int64_t Before(std::size_t at) const {
    std::int64_t count = std::popcount(words_.empty() || at % 64 == 0 ? 0 : words_[at / 64] & ((std::uint64_t{1} << (at % 64)) - 1));
    for (std::size_t i = at / 64; i > 0; i -= i & (~i + 1)) count += tree_[i];
    return count;
  }

  // The position of member k (0 first); k < Total().
  std::size_t Select(std::int64_t k) const {
    std::size_t word = 0;  // words before the one holding member k
    for (std::size_t step = top_; step > 0; step /= 2)
      if (word + step < tree_.size() && tree_[word + step] <= k) {
        word += step;
        k -= tree_[word];
      }
    // Then the k-th set bit of that word, a byte at a time.
    std::uint64_t bits = words_[word];
    int at = 0;
    for (int count; (count = std::popcount(bits & 0xFF)) <= k; bits >>= 8, at += 8) k -= count;
    for (; k > 0 || (bits & 1) == 0; bits >>= 1, ++at) k -= std::int64_t(bits & 1);
    return word * 64 + std::size_t(at);
  }

 private:
  std::vector<std::uint64_t> words_;
  std::vector<std::int32_t> tree_;  // tree_[i]: members of words (i - lowbit(i), i]
  std::int64_t total_ = 0;
  std::size_t top_ = 1;
};

}  // namespace vellorin
