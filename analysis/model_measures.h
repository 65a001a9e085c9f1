// SPDX-License-Identifier: Apache-2.0
#pragma once

// The measures of a model's world by the model's own settings: its size and groups, its
// neighbourhood for the neighbour measures, its demand (or map) and free zone for who is
// unhappy. Clusters join the neighbours asked for (8 by default), whatever the model's. Blocks for Theil's H and
// D are tiled from (0, 0); the last row and column of blocks may be smaller. On a bounded
// board nothing beyond an edge is a neighbour or joins a cluster.
#include "analysis/clusters.h"
#include "analysis/measures.h"
#include "core/general_model.h"
#include "core/model.h"

namespace vellorin::analysis {

struct ModelMeasureSettings {
  int blockSide = DefaultBlockSide;
  bool clusters = true;
  Neighbourhood clusterNeighbourhood = Neighbourhood::Moore;  // which neighbours join a cluster
};

Measures MeasureModel(const Model& model, const ModelMeasureSettings& settings = {});

// How many clusters of each size each group of the model's world has (group, then size).
std::vector<ClusterCount> ModelClusterDistribution(const Model& model, Neighbourhood joining = Neighbourhood::Moore);

// The general way, for any settings (MeasureModel takes the faster one for today's model).
Measures MeasureGeneral(const GeneralModel& model, const ModelMeasureSettings& settings = {});

}  // namespace vellorin::analysis
