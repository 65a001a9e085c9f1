#include "analysis/measure_columns.h"

#include <charconv>

namespace vellorin::analysis {

const std::vector<MeasureColumn>& MeasureColumns() {
  static const std::vector<MeasureColumn> columns = {
      {"like_share", "like neighbours / occupied neighbours, over all agents", "share 0..1", false,
       [](const Measures& m) { return m.likeShare; }},
      {"like_share_group1", "the same for the agents of group 1", "share 0..1", false,
       [](const Measures& m) { return m.likeShareOfGroup[1]; }},
      {"like_share_group2", "the same for the agents of group 2", "share 0..1", false,
       [](const Measures& m) { return m.likeShareOfGroup[2]; }},
      {"like_share_group3", "the same for the agents of group 3", "share 0..1", false,
       [](const Measures& m) { return m.likeShareOfGroup[3]; }},
      {"group1_in_red_quadrant", "share of group 1 agents inside the top-left quarter", "share 0..1", false,
       [](const Measures& m) { return m.groupOneInRedQuadrant; }},
      {"unhappy_share", "share of agents with fewer like neighbours than the threshold at their cell (free zone: content)",
       "share 0..1", false, [](const Measures& m) { return m.unhappyShare; }},
      {"isolation_group1", "mean over group 1 agents of like / occupied neighbours", "share 0..1", false,
       [](const Measures& m) { return m.Isolation(1); }},
      {"isolation_group2", "mean over group 2 agents of like / occupied neighbours", "share 0..1", false,
       [](const Measures& m) { return m.Isolation(2); }},
      {"isolation_group3", "mean over group 3 agents of like / occupied neighbours", "share 0..1", false,
       [](const Measures& m) { return m.Isolation(3); }},
      {"exposure_1_2", "mean over group 1 agents of group 2 / occupied neighbours", "share 0..1", false,
       [](const Measures& m) { return m.exposure[1][2]; }},
      {"exposure_1_3", "mean over group 1 agents of group 3 / occupied neighbours", "share 0..1", false,
       [](const Measures& m) { return m.exposure[1][3]; }},
      {"exposure_2_1", "mean over group 2 agents of group 1 / occupied neighbours", "share 0..1", false,
       [](const Measures& m) { return m.exposure[2][1]; }},
      {"exposure_2_3", "mean over group 2 agents of group 3 / occupied neighbours", "share 0..1", false,
       [](const Measures& m) { return m.exposure[2][3]; }},
      {"exposure_3_1", "mean over group 3 agents of group 1 / occupied neighbours", "share 0..1", false,
       [](const Measures& m) { return m.exposure[3][1]; }},
      {"exposure_3_2", "mean over group 3 agents of group 2 / occupied neighbours", "share 0..1", false,
       [](const Measures& m) { return m.exposure[3][2]; }},
      {"theil_h", "Theil's multigroup information index H over square blocks", "index 0..1", false,
       [](const Measures& m) { return m.theilH; }},
      {"dissimilarity", "multigroup dissimilarity D over square blocks", "index 0..1", false,
       [](const Measures& m) { return m.dissimilarity; }},
      {"clusters", "connected same-group regions, 8-connected, wrapping", "count", true,
       [](const Measures& m) { return double(m.clusters); }, true},
      {"mean_cluster_size", "size-weighted mean cluster size, sum of size^2 / agents", "agents", false,
       [](const Measures& m) { return m.meanClusterSize; }, true},
      {"largest_cluster_share", "the largest cluster's share of all agents", "share 0..1", false,
       [](const Measures& m) { return m.largestClusterShare; }, true},
      {"agents_group1", "agents of group 1", "count", true, [](const Measures& m) { return double(m.cells[1]); }},
      {"agents_group2", "agents of group 2", "count", true, [](const Measures& m) { return double(m.cells[2]); }},
      {"agents_group3", "agents of group 3", "count", true, [](const Measures& m) { return double(m.cells[3]); }},
  };
  return columns;
}

std::string FormatValue(const MeasureColumn& column, const Measures& measures) {
  // to_chars ignores the locale: a decimal point always, never a comma.
  char text[64];
  const double value = column.value(measures);
  const auto end = column.whole ? std::to_chars(text, text + sizeof text, static_cast<long long>(value)).ptr
                                : std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6).ptr;
  return std::string(text, end);
}

}  // namespace vellorin::analysis
