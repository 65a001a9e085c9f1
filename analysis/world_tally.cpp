// SPDX-License-Identifier: Apache-2.0
#include "analysis/world_tally.h"

#include <cmath>

namespace vellorin::analysis {

namespace {

double Share(double part, double whole) { return whole == 0 ? 0.0 : part / whole; }

// -sum p ln p over the groups' shares of `total`.
double Entropy(const GroupCounts& counts, int groups, double total) {
  double entropy = 0;
  for (int group = 1; group <= groups; ++group)
    if (counts[group] > 0) {
      const double p = double(counts[group]) / total;
      entropy -= p * std::log(p);
    }
  return entropy;
}

}  // namespace

Measures MeasuresOf(const WorldTally& tally) {
  Measures m;
  m.groups = tally.groups;
  m.cells = tally.cells;
  // Like share, pooled "percent similar" (Schelling 1971): like / occupied neighbours.
  // Exposure of g to h (Bell 1954; spatial form, Reardon and O'Sullivan 2004): mean over
  // g's agents of the h share of their occupied neighbours; agents with none are left out.
  std::int64_t allLike = 0, allOccupied = 0;
  for (int group = 1; group <= tally.groups; ++group) {
    m.likeShareOfGroup[group] = Share(double(tally.like[group]), double(tally.occupied[group]));
    allLike += tally.like[group];
    allOccupied += tally.occupied[group];
    for (int other = 1; other <= tally.groups; ++other)
      m.exposure[group][other] = Share(tally.exposureSum[group][other], double(tally.withNeighbours[group]));
  }
  m.likeShare = Share(double(allLike), double(allOccupied));
  m.interfaceDensity = allOccupied > 0 ? double(allOccupied - allLike) / double(allOccupied) : 0;
  const double agents = double(m.Agents());
  // With w_ij = 1 for agents i, j neighbours and W = sum w_ij (= all occupied neighbours):
  // White's SP = sum_g N_g P_gg / (N P_tt), P_gg = sum_{i,j in g} w_ij / N_g^2, P_tt = W / N^2
  // (White 1983); Moran's I of x_i = [i in g], x = N_g / N: (N / W) sum w_ij (x_i - x)(x_j - x)
  // / sum (x_i - x)^2 (Moran 1950), where sum w_ij x_i x_j is g's like neighbours and
  // sum w_ij x_i its occupied ones.
  if (allOccupied > 0) {
    const double w = double(allOccupied);
    double proximity = 0;
    for (int group = 1; group <= tally.groups; ++group) {
      if (m.cells[group] == 0) continue;
      proximity += double(tally.like[group]) / double(m.cells[group]);
      const double x = double(m.cells[group]) / agents;
      if (x < 1)
        m.moransI[group] = (double(tally.like[group]) - 2 * x * double(tally.occupied[group]) + x * x * w) / (w * x * (1 - x));
    }
    m.spatialProximity = proximity * agents / w;
  }
  m.unhappyShare = Share(double(tally.unhappy), agents);
  m.groupOneInRedQuadrant = Share(double(tally.groupOneInQuadrant), double(m.cells[1]));
  return m;
}

// H = sum_j t_j (E - E_j) / (T E), E = -sum_m pi_m ln pi_m;
// D = sum_m sum_j t_j |pi_jm - pi_m| / (2 T I), I = sum_m pi_m (1 - pi_m).
BlockIndices::BlockIndices(const Measures& m)
    : m_(m), agents_(double(m.Agents())), entropy_(agents_ > 0 ? Entropy(m.cells, m.groups, agents_) : 0) {
  if (agents_ == 0) return;
  for (int group = 1; group <= m.groups; ++group) {
    const double p = double(m.cells[group]) / agents_;
    interaction_ += p * (1 - p);
  }
}

void BlockIndices::Add(const GroupCounts& block) {
  std::int64_t inBlock = 0;
  for (int group = 1; group <= m_.groups; ++group) inBlock += block[group];
  if (inBlock == 0) return;
  const double t = double(inBlock);
  const double blockEntropy = Entropy(block, m_.groups, t);
  theilSum_ += t * (entropy_ - blockEntropy);
  blockEntropySum_ += t * blockEntropy;
  for (int group = 1; group <= m_.groups; ++group)
    dissimilaritySum_ += t * std::fabs(double(block[group]) / t - double(m_.cells[group]) / agents_);
}

void BlockIndices::Into(Measures& m) const {
  if (agents_ == 0) return;
  m.entropy = entropy_;
  m.blockEntropy = blockEntropySum_ / agents_;
  m.theilH = entropy_ > 0 ? theilSum_ / (agents_ * entropy_) : 0;
  m.dissimilarity = interaction_ > 0 ? dissimilaritySum_ / (2 * agents_ * interaction_) : 0;
}

// Clusters: same-group regions on the torus; mean size weighted by size, sum s^2 / agents;
// the largest one's share of agents; the segregation coefficient G sum s^2 / agents^2, 1
// when each group is one cluster.
void AddClusters(Measures& m, const ClusterSummary& clusters) {
  const double agents = double(m.Agents());
  m.clusters = clusters.count;
  m.meanClusterSize = Share(clusters.squares, agents);
  m.largestClusterShare = Share(double(clusters.largest), agents);
  m.segregationCoefficient = Share(m.groups * clusters.squares, agents * agents);
}

}  // namespace vellorin::analysis
