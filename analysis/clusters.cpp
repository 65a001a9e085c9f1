// SPDX-License-Identifier: Apache-2.0
#include "analysis/clusters.h"

#include <array>
#include <map>
#include <memory>
#include <utility>

#include "core/per_thread.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vellorin::analysis {

namespace {

constexpr int Codes = 8;
// Runs of every code at once up to this much memory; beyond it, one code's at a time.
constexpr std::size_t CodeByCodeFromBytes = std::size_t(64) << 20;

// A run of one code's cells down a column: rows first..last. Rows fit 16 bits: a run is
// 4 bytes, and a world's runs take about 2 bytes a cell.
struct Run {
  std::uint16_t first, last;
};
static_assert(MaxSide <= 65'536);

// One code's runs, column by column, and their union-find forest. Runs are only ever
// linked to a run of lower index, so a run's parent always comes before it.
struct CodeRuns {
  // Room for as many runs as the code has cells, left untouched until written: memory is
  // taken only for the runs there are.
  std::unique_ptr<Run[]> runs;
  std::size_t room = 0;
  std::vector<std::int32_t> columnStart;  // first run of each column; one past the end last
  std::vector<std::int32_t> parent;

  std::int32_t Root(std::int32_t run) {
    // Trees stay shallow: two steps up without a branch reach the root nearly always.
    const std::int32_t up = parent[parent[run]];
    if (parent[up] == up) return up;
    run = up;
    while (parent[run] != run) {
      parent[run] = parent[parent[run]];
      run = parent[run];
    }
    return run;
  }

  void Join(std::int32_t a, std::int32_t b) { JoinRoot(Root(a), b); }

  // The same, for a root and any run.
  void JoinRoot(std::int32_t root, std::int32_t b) {
    b = Root(b);
    if (root < b) parent[b] = root;
    else parent[root] = b;
  }
};

// How many cells hold each code.
std::array<std::size_t, Codes> CountCells(const CellColumns& world) {
  const int h = world.height;
  // Four counts a code, so that cells of one code in a row do not wait on each other.
  std::array<std::array<std::uint32_t, Codes>, 4> counted{};
  std::array<std::size_t, Codes> cells{};
  for (int x = 0; x < world.width; ++x) {
    const std::uint8_t* column = world.first + std::size_t(x) * world.stride;
    int y = 0;
    for (; y + 4 <= h; y += 4)
      for (int k = 0; k < 4; ++k) ++counted[k][column[y + k] & world.mask];
    for (; y < h; ++y) ++counted[0][column[y] & world.mask];
    for (auto& part : counted)
      for (int c = 0; c < Codes; ++c) cells[c] += std::exchange(part[c], 0u);
  }
  return cells;
}

// Splits every column into runs, the wanted codes' runs each in its own list (the
// others', and code 0's, are dropped). A code has at most as many runs as `cells` says
// it has cells.
void CollectRuns(const CellColumns& world, std::array<CodeRuns, Codes>& codes, const std::array<bool, Codes>& wanted,
                 const std::array<std::size_t, Codes>& cells) {
  const int h = world.height;
  VELLORIN_PER_THREAD std::vector<Run> dropped;  // the dropped runs of one column
  dropped.resize(std::size_t(h));
  for (int c = 1; c < Codes; ++c)
    if (wanted[c] && codes[c].room < cells[c]) {
      codes[c].runs.reset(new Run[cells[c]]);  // not zeroed: untouched pages cost nothing
      codes[c].room = cells[c];
    }
  std::array<std::int32_t, Codes> count{};
  for (CodeRuns& code : codes) code.columnStart.resize(std::size_t(world.width) + 1);
  for (int x = 0; x < world.width; ++x) {
    std::array<Run*, Codes> to;
    for (int c = 0; c < Codes; ++c) {
      CodeRuns& code = codes[c];
      code.columnStart[x] = count[c];
      to[c] = wanted[c] ? code.runs.get() + count[c] : dropped.data();
    }
    const std::uint8_t* column = world.first + std::size_t(x) * world.stride;
    int runFirst = 0, runCode = column[0] & world.mask;
    // A new run begins at every row whose code differs from the row above.
    const auto begin = [&](int y) {
      *to[runCode]++ = {std::uint16_t(runFirst), std::uint16_t(y - 1)};
      runFirst = y;
      runCode = column[y] & world.mask;
    };
    int y = 1;
#if defined(__SSE2__)
    // Sixteen rows at a time: compare, then visit only the rows that differ.
    const __m128i mask = _mm_set1_epi8(char(world.mask));
    for (; y + 16 <= h; y += 16) {
      const __m128i here = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(column + y)), mask);
      const __m128i above = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(column + y - 1)), mask);
      for (unsigned changes = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(here, above))) & 0xFFFF; changes != 0;
           changes &= changes - 1)
        begin(y + __builtin_ctz(changes));
    }
#endif
    for (; y < h; ++y)
      if ((column[y] & world.mask) != (column[y - 1] & world.mask)) begin(y);
    *to[runCode]++ = {std::uint16_t(runFirst), std::uint16_t(h - 1)};
    for (int c = 1; c < Codes; ++c)
      if (wanted[c]) count[c] = std::int32_t(to[c] - codes[c].runs.get());
  }
  // The lists keep their length from call to call; columnStart's last entry is the count.
  for (int c = 0; c < Codes; ++c) codes[c].columnStart[world.width] = count[c];
}

// Joins the runs of one code that touch, side by side, across an edge, and (with
// `diagonal`) corner to corner.
void JoinTouchingRuns(CodeRuns& code, int width, int height, bool diagonal, bool wraps) {
  const std::int32_t reach = diagonal ? 1 : 0;  // rows a run reaches past its ends in the next column
  const Run* runs = code.runs.get();
  const auto& start = code.columnStart;
  VELLORIN_PER_THREAD std::vector<std::pair<std::int32_t, std::int32_t>> touching;
  for (int x = 0; x < width; ++x) {
    const std::int32_t begin = start[x], end = start[x + 1];
    if (begin == end) continue;
    // The column wraps: a run at its bottom touches one at its top.
    if (wraps && end - begin > 1 && runs[begin].first == 0 && runs[end - 1].last == height - 1) code.Join(begin, end - 1);
    if (!wraps && x + 1 == width) continue;  // a board's last column has no next

    const int nextX = x + 1 == width ? 0 : x + 1;
    const std::int32_t nextBegin = start[nextX], nextEnd = start[nextX + 1];
    if (nextBegin == nextEnd) continue;
    // Runs of one code in a column are at least a cell apart, so walking both columns
    // together and stepping past whichever run ends first meets every touching pair.
    // The pairs are noted branch-free, then joined.
    touching.resize(std::size_t(end - begin + nextEnd - nextBegin));
    std::size_t pairs = 0;
    std::int32_t a = begin, b = nextBegin;
    while (a < end && b < nextEnd) {
      const Run left = runs[a], right = runs[b];
      touching[pairs] = {a, b};
      pairs += (right.first <= left.last + reach) & (left.first <= right.last + reach);
      a += left.last <= right.last;
      b += right.last <= left.last;
    }
    for (std::size_t p = 0; p < pairs; ++p) {
      const auto [left, right] = touching[p];
      const std::int32_t root = code.Root(left);
      // Most runs of the next column are met here first, still alone: they join at once.
      if (code.parent[right] == right && root < right) code.parent[right] = root;
      else code.JoinRoot(root, right);
    }
    // Diagonal neighbours across the top and bottom edge.
    if (!diagonal || !wraps) continue;
    if (runs[end - 1].last == height - 1 && runs[nextBegin].first == 0) code.Join(end - 1, nextBegin);
    if (runs[begin].first == 0 && runs[nextEnd - 1].last == height - 1) code.Join(begin, nextEnd - 1);
  }
}

// Calls found(code, size) for every cluster, code by code, each code's in the order of their
// first runs.
template <typename Found>
void VisitClusters(const CellColumns& world, Neighbourhood joining, Found found) {
  // Working memory is kept from call to call: fresh megabytes each frame cost more in
  // page faults than the whole search.
  VELLORIN_PER_THREAD std::array<CodeRuns, Codes> codes;
  // A cluster has at most MaxSide^2 cells: its size fits a run's 32-bit entry.
  static_assert(std::int64_t(MaxSide) * MaxSide < (std::int64_t(1) << 31));
  // The codes are joined one after another: one forest's room serves them all.
  VELLORIN_PER_THREAD std::vector<std::int32_t> forest;
  // On a world whose runs would take much memory, one code's runs at a time, in one room
  // that serves them all (a pass over the world for each code); else all in one pass.
  VELLORIN_PER_THREAD std::unique_ptr<Run[]> spareRuns;
  VELLORIN_PER_THREAD std::size_t spareRoom = 0;
  const std::array<std::size_t, Codes> cells = CountCells(world);
  std::size_t agents = 0;
  for (int c = 1; c < Codes; ++c) agents += cells[c];
  const bool codeByCode = agents * sizeof(Run) > CodeByCodeFromBytes;
  std::array<bool, Codes> wanted{};
  if (!codeByCode) {
    wanted.fill(true);
    wanted[0] = false;
    CollectRuns(world, codes, wanted, cells);
  }

  for (int c = 1; c < Codes; ++c) {
    CodeRuns& code = codes[c];
    if (codeByCode) {
      if (cells[c] == 0) continue;
      wanted.fill(false);
      wanted[c] = true;
      code.runs = std::move(spareRuns);
      code.room = std::exchange(spareRoom, 0);
      CollectRuns(world, codes, wanted, cells);
    }
    const std::int32_t count = code.columnStart[std::size_t(world.width)];
    if (count == 0) continue;
    code.parent = std::move(forest);
    code.parent.resize(std::size_t(count));
    for (std::int32_t run = 0; run < count; ++run) code.parent[run] = run;
    JoinTouchingRuns(code, world.width, world.height, joining == Neighbourhood::Moore, world.wraps);
    // Parents come first, so one pass in order settles every run on its root; a root's
    // entry then holds its cluster's size, negated, so that no array of sizes is needed.
    std::vector<std::int32_t>& parent = code.parent;
    for (std::int32_t run = 0; run < count; ++run) {
      const std::int32_t length = code.runs[run].last - code.runs[run].first + 1;
      const std::int32_t up = parent[run];
      if (up == run) {
        parent[run] = -length;
        continue;
      }
      const std::int32_t root = parent[up] < 0 ? up : parent[up];
      parent[run] = root;
      parent[root] -= length;
    }
    for (std::int32_t run = 0; run < count; ++run)
      if (parent[run] < 0) found(c, -std::int64_t(parent[run]));
    forest = std::move(parent);
    if (codeByCode) {
      spareRuns = std::move(code.runs);
      spareRoom = std::exchange(code.room, 0);
    }
  }
}

CellColumns ColumnsOf(const WorldGrid& world) {
  return CellColumns{world.Cells().Data() + TorusGrid::IndexOf(0, 0), TorusGrid::Stride, WorldSize, WorldSize,
                     WorldGrid::GroupBits};
}

}  // namespace

ClusterSizes FindClusters(const CellColumns& world, Neighbourhood joining) {
  ClusterSizes result;
  VisitClusters(world, joining, [&](int, std::int64_t size) { result.sizes.push_back(size); });
  return result;
}

std::vector<ClusterCount> ClusterDistribution(const CellColumns& world, Neighbourhood joining) {
  std::map<std::pair<int, std::int64_t>, std::int64_t> counted;
  VisitClusters(world, joining, [&](int code, std::int64_t size) { ++counted[{code, size}]; });
  std::vector<ClusterCount> distribution;
  for (const auto& [key, clusters] : counted) distribution.push_back({key.first, key.second, clusters});
  return distribution;
}

ClusterSummary SummariseClusters(const CellColumns& world, Neighbourhood joining) {
  ClusterSummary summary;
  VisitClusters(world, joining, [&](int, std::int64_t size) {
    ++summary.count;
    summary.squares += double(size) * double(size);
    summary.largest = std::max(summary.largest, size);
  });
  return summary;
}

ClusterSummary SummariseClusters(const WorldGrid& world, Neighbourhood joining) {
  return SummariseClusters(ColumnsOf(world), joining);
}

ClusterSizes FindClusters(const WorldGrid& world, Neighbourhood joining) { return FindClusters(ColumnsOf(world), joining); }

}  // namespace vellorin::analysis
