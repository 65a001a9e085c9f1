#include "analysis/clusters.h"

#include <numeric>

namespace vellorin::analysis {

namespace {

// A run of one group's cells down a column: rows first..last, all of one code.
struct Run {
  std::int32_t first, last;
  std::uint8_t code;
};

// Union-find over runs, with path halving and union by size (size in cells).
class DisjointRuns {
 public:
  void Reset(const std::vector<Run>& runs, std::size_t count) {
    parent_.resize(count);
    size_.resize(count);
    std::iota(parent_.begin(), parent_.end(), 0);
    for (std::size_t i = 0; i < count; ++i) size_[i] = runs[i].last - runs[i].first + 1;
  }

  std::int32_t Root(std::int32_t run) {
    while (parent_[run] != run) {
      parent_[run] = parent_[parent_[run]];
      run = parent_[run];
    }
    return run;
  }

  void Join(std::int32_t a, std::int32_t b) {
    a = Root(a);
    b = Root(b);
    if (a == b) return;
    if (size_[a] < size_[b]) std::swap(a, b);
    parent_[b] = a;
    size_[a] += size_[b];
  }

  std::int64_t SizeOfRoot(std::int32_t root) const { return size_[root]; }

 private:
  std::vector<std::int32_t> parent_;
  std::vector<std::int64_t> size_;
};

}  // namespace

ClusterSizes FindClusters(const WorldGrid& world) {
  const TorusGrid& grid = world.Cells();
  // Working memory is kept from call to call: fresh megabytes each frame cost more in
  // page faults than the whole search.
  thread_local std::vector<Run> runs;
  thread_local std::vector<std::int32_t> columnStart(WorldSize + 1);
  thread_local DisjointRuns sets;
  // Runs column by column; columnStart[x] is the first run of column x.
  runs.resize(std::size_t(WorldSize) * WorldSize);  // at most one run a cell; grows only once
  std::size_t count = 0;
  for (int x = 0; x < WorldSize; ++x) {
    columnStart[x] = std::int32_t(count);
    const std::uint8_t* column = grid.Data() + TorusGrid::IndexOf(x, 0);
    // Branch-free: every row writes a run start, kept only where the code changes.
    const std::size_t columnFirst = count;
    constexpr std::uint8_t Group = WorldGrid::GroupBits;  // the rest of a byte is not the world
    runs[count] = {0, 0, std::uint8_t(column[0] & Group)};
    count += 1;
    for (int y = 1; y < WorldSize; ++y) {
      runs[count] = {y, 0, std::uint8_t(column[y] & Group)};
      count += (column[y] & Group) != (column[y - 1] & Group);
    }
    for (std::size_t r = columnFirst; r + 1 < count; ++r) runs[r].last = runs[r + 1].first - 1;
    runs[count - 1].last = WorldSize - 1;
    // Empty stretches go.
    std::size_t kept = columnFirst;
    for (std::size_t r = columnFirst; r < count; ++r) {
      runs[kept] = runs[r];
      kept += runs[r].code != 0;
    }
    count = kept;
  }
  columnStart[WorldSize] = std::int32_t(count);

  sets.Reset(runs, count);
  for (int x = 0; x < WorldSize; ++x) {
    const std::int32_t begin = columnStart[x], end = columnStart[x + 1];
    if (begin == end) continue;
    // The column wraps: a run at its bottom touches one at its top.
    if (end - begin > 1 && runs[begin].first == 0 && runs[end - 1].last == WorldSize - 1 &&
        runs[begin].code == runs[end - 1].code)
      sets.Join(begin, end - 1);

    // Runs of the next column (wrapping) that touch, side by side or diagonally.
    const int nextX = x + 1 == WorldSize ? 0 : x + 1;
    const std::int32_t nextBegin = columnStart[nextX], nextEnd = columnStart[nextX + 1];
    std::int32_t from = nextBegin;
    for (std::int32_t a = begin; a < end; ++a) {
      while (from < nextEnd && runs[from].last < runs[a].first - 1) ++from;
      for (std::int32_t b = from; b < nextEnd && runs[b].first <= runs[a].last + 1; ++b)
        if (runs[b].code == runs[a].code) sets.Join(a, b);
    }
    // Diagonal neighbours across the top and bottom edge.
    if (nextBegin == nextEnd) continue;
    if (runs[end - 1].last == WorldSize - 1 && runs[nextBegin].first == 0 && runs[end - 1].code == runs[nextBegin].code)
      sets.Join(end - 1, nextBegin);
    if (runs[begin].first == 0 && runs[nextEnd - 1].last == WorldSize - 1 && runs[begin].code == runs[nextEnd - 1].code)
      sets.Join(begin, nextEnd - 1);
  }

  ClusterSizes result;
  for (std::int32_t run = 0; run < std::int32_t(count); ++run)
    if (sets.Root(run) == run) result.sizes.push_back(sets.SizeOfRoot(run));
  return result;
}

}  // namespace vellorin::analysis
