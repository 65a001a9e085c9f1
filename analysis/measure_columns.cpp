// SPDX-License-Identifier: Apache-2.0
#include "analysis/measure_columns.h"

#include <algorithm>
#include <charconv>

namespace vellorin::analysis {

// Builds the table on the first call and hands out the same one afterwards, so references to its
// entries stay valid. The order of the pushes below is the order of the columns; moving one moves
// it in every table that follows this list. Each entry carries a function that picks its number
// out of a finished Measures, so nothing is measured here.
const std::vector<MeasureColumn>& MeasureColumns() {
  static const std::vector<MeasureColumn> columns = [] {
    std::vector<MeasureColumn> c;
    // Adds a column with the unit and flags that shares have in common. The group becomes
    // highestGroup; left at 0, the column applies to every model.
    auto share = [&c](std::string name, std::string meaning, std::function<double(const Measures&)> value,
                      int group = 0) {
      c.push_back({std::move(name), std::move(meaning), "share 0..1", false, std::move(value), false, group});
    };
    auto perGroup = [](const char* text, int g) { return std::string(text) + std::to_string(g); };
    share("like_share", "like neighbours / occupied neighbours, over all agents", [](const Measures& m) { return m.likeShare; });
    // The value functions outlive this loop, so they capture g by value; a reference would dangle
    // once the table is built.
    for (int g = 1; g <= MaxGroups; ++g)
      share(perGroup("like_share_group", g), "the same for the agents of group " + std::to_string(g),
            [g](const Measures& m) { return m.likeShareOfGroup[g]; }, g);
    share("group1_in_red_quadrant", "share of group 1 agents inside the top-left quarter",
          [](const Measures& m) { return m.groupOneInRedQuadrant; }, 1);
    share("unhappy_share", "share of agents not content at their cell by the model's demand (free zone: content)",
          [](const Measures& m) { return m.unhappyShare; });
    for (int g = 1; g <= MaxGroups; ++g)
      share(perGroup("isolation_group", g), "mean over group " + std::to_string(g) + " agents of like / occupied neighbours",
            [g](const Measures& m) { return m.Isolation(g); }, g);
    // Both orders of a pair get a column, since exposure_1_2 averages over group 1's agents and
    // exposure_2_1 over group 2's. The column needs both groups to exist, hence the larger number:
    // exposure_2_5 stays empty in a model of four groups.
    for (int g = 1; g <= MaxGroups; ++g)
      for (int h = 1; h <= MaxGroups; ++h)
        if (g != h)
          share("exposure_" + std::to_string(g) + "_" + std::to_string(h),
                "mean over group " + std::to_string(g) + " agents of group " + std::to_string(h) +
                    " / occupied neighbours",
                [g, h](const Measures& m) { return m.exposure[g][h]; }, std::max(g, h));
    // From here the entries are written out in member order, because their units or flags differ
    // from those of share(). Trailing members left out fall back to their defaults: no cluster
    // search, and no group required.
    c.push_back({"theil_h", "Theil's multigroup information index H over square blocks", "index 0..1", false,
                 [](const Measures& m) { return m.theilH; }});
    c.push_back({"dissimilarity", "multigroup dissimilarity D over square blocks", "index 0..1", false,
                 [](const Measures& m) { return m.dissimilarity; }});
    c.push_back({"entropy", "the world's diversity E: -sum over groups of p ln p, p a group's share of agents", "nats",
                 false, [](const Measures& m) { return m.entropy; }});
    c.push_back({"block_entropy", "the agents' mean entropy of their block's groups: theil_h = 1 - this / entropy",
                 "nats", false, [](const Measures& m) { return m.blockEntropy; }});
    c.push_back({"spatial_proximity", "White's spatial proximity SP over neighbours: 1 mixed at random, up to groups",
                 "index", false, [](const Measures& m) { return m.spatialProximity; }});
    c.push_back({"interface_density", "unlike neighbours / occupied neighbours, over all agents: 1 - like_share",
                 "share 0..1", false, [](const Measures& m) { return m.interfaceDensity; }});
    // The false before g is fromClusters: it has to be spelled out to reach highestGroup, the last
    // member.
    for (int g = 1; g <= MaxGroups; ++g)
      c.push_back({perGroup("morans_i_group", g),
                   "Moran's I of membership in group " + std::to_string(g) + " over the agents and their neighbours",
                   "index -1..1", false, [g](const Measures& m) { return m.moransI[g]; }, false, g});
    // The closing true sets fromClusters, as for the three columns after it. The first true is
    // whole: the count passes through a double, as every value function returns one, and is turned
    // back into an integer when written.
    c.push_back({"clusters", "connected same-group regions, 8-connected, across the edges of a torus", "count", true,
                 [](const Measures& m) { return double(m.clusters); }, true});
    c.push_back({"mean_cluster_size", "size-weighted mean cluster size, sum of size^2 / agents", "agents", false,
                 [](const Measures& m) { return m.meanClusterSize; }, true});
    c.push_back({"largest_cluster_share", "the largest cluster's share of all agents", "share 0..1", false,
                 [](const Measures& m) { return m.largestClusterShare; }, true});
    c.push_back({"segregation_coefficient",
                 "groups x sum of cluster size^2 / agents^2 (Gauvin et al. 2009): 1 when each group is one cluster",
                 "index", false, [](const Measures& m) { return m.segregationCoefficient; }, true});
    for (int g = 1; g <= MaxGroups; ++g)
      c.push_back({perGroup("agents_group", g), "agents of group " + std::to_string(g), "count", true,
                   [g](const Measures& m) { return double(m.cells[g]); }, false, g});
    return c;
  }();
  return columns;
}

// Built once, like the columns. Each row's first text must match a column name in MeasureColumns()
// exactly, so renaming a column there means renaming it here too.
const std::vector<ReadoutRow>& ReadoutRows() {
  static const std::vector<ReadoutRow> rows = [] {
    std::vector<ReadoutRow> r = {
        {"like_share", "Like share", 0, "of an agent's occupied neighbours, the share of its own group: the mean over all agents"},
        {"unhappy_share", "Unhappy share", 0, "the share of agents not content where they are"},
        {"theil_h", "Theil's H (10 x 10 blocks)", 0,
         "how much less mixed the 10 x 10 blocks are than the whole world: 0 each as mixed, 1 each block one group"},
        {"dissimilarity", "Dissimilarity", 0,
         "the share of agents that would have to move for every block to hold the groups as the world does"},
        {"clusters", "Clusters", 0, "regions of touching agents of one group (the 8 around, across the edges)"},
        {"segregation_coefficient", "Segregation coefficient", 0,
         "near 0 when the groups are scattered in small clusters, 1 when each group is one cluster"},
        {"largest_cluster_share", "Largest cluster's share", 0, "the largest cluster's share of all agents"}};
    // One row for each possible group, whatever the model has. The name is put together just as
    // perGroup does for the agents columns, and g in the third place marks the row as an agents
    // row, where the rows above have 0.
    for (int g = 1; g <= MaxGroups; ++g)
      r.push_back({"agents_group" + std::to_string(g), "Group " + std::to_string(g) + " agents", g,
                   "the agents of group " + std::to_string(g)});
    return r;
  }();
  return rows;
}

// The group test comes before the value is read, so a missing group gives an empty text while a
// group that exists but has no agents gives "0". For example, agents_group5 has highestGroup 5,
// and 5 <= 4 fails in a model of four groups.
std::string FormatValue(const MeasureColumn& column, const Measures& measures) {
  // to_chars ignores the locale: a decimal point always, never a comma.
  if (!column.AppliesTo(measures.groups)) return {};
  // A long long takes at most 20 characters with its sign; with six decimals and the point, 57
  // characters remain for a double's sign and whole digits.
  char text[64];
  const double value = column.value(measures);
  // A whole column is cast first, so 12.0 is written "12", while a share of 0.5 is written
  // "0.500000".
  const auto end = column.whole ? std::to_chars(text, text + sizeof text, static_cast<long long>(value)).ptr
                                : std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6).ptr;
  // to_chars writes no terminating null, so the string is built from the two ends of what was
  // written.
  return std::string(text, end);
}

}  // namespace vellorin::analysis
