// Measures of any model's world: the general way agrees with today's model's own where
// both apply, and gives the known answers on small hand-made worlds.
#include <gtest/gtest.h>

#include "analysis/measure_columns.h"
#include "analysis/model_measures.h"

namespace vellorin::analysis {
namespace {

TEST(ModelMeasures, TheGeneralWayAgreesWithTodaysModelsMeasures) {
  Simulation sim([] { return 2025; });
  sim.FillWorld();
  for (int frame = 0; frame < 3; ++frame) sim.RunTrials(TrialsPerFrame, {false, false}, {});
  for (int threshold : {2, 5}) {
    ModelSettings settings;
    settings.DemandForAll(Demand::Count(threshold));
    GeneralModel general(settings);
    for (int x = 0; x < WorldSize; ++x)
      for (int y = 0; y < WorldSize; ++y) general.SetCell(x, y, sim.World.Get(x, y));
    for (int side : {10, 25}) {
      const Measures expected = Measure(sim.World, {threshold, nullptr, side});
      const Measures actual = MeasureGeneral(general, {side});
      for (const MeasureColumn& column : MeasureColumns()) {
        if (column.AppliesTo(3)) {
          EXPECT_NEAR(column.value(actual), column.value(expected), 1e-9) << column.name;
        }
      }
      EXPECT_EQ(FormatValue(MeasureColumns().back(), actual), "");  // agents_group6
    }
  }
}

TEST(ModelMeasures, TwoHalvesOnASmallWorldWithFourNeighbours) {
  ModelSettings settings;
  settings.width = settings.height = 10;
  settings.groups = 2;
  settings.neighbourhood = Neighbourhood::VonNeumann;
  settings.DemandForAll(Demand::Count(4));
  GeneralModel model(settings);
  for (int x = 0; x < 10; ++x)
    for (int y = 0; y < 10; ++y) model.SetCell(x, y, x < 5 ? 1 : 2);
  const Measures m = MeasureGeneral(model, {5});
  // Columns 4, 5, 9 and 0 meet the other half (across the wrap too): 3 like of 4.
  EXPECT_DOUBLE_EQ(m.likeShare, (60 * 4 + 40 * 3) / 400.0);
  EXPECT_DOUBLE_EQ(m.exposure[1][2], 20 * 0.25 / 50);
  EXPECT_DOUBLE_EQ(m.unhappyShare, 39 / 100.0);  // those 40 but the one in the free zone, (5, 5)
  EXPECT_EQ(m.clusters, 2);
  EXPECT_DOUBLE_EQ(m.segregationCoefficient, 1.0);
  EXPECT_DOUBLE_EQ(m.theilH, 1.0);
  EXPECT_DOUBLE_EQ(m.dissimilarity, 1.0);
  EXPECT_DOUBLE_EQ(m.groupOneInRedQuadrant, 25 / 50.0);

  // Blocks of 4 leave a last row and column of 2: two of them straddle the halves.
  const Measures ragged = MeasureGeneral(model, {4});
  EXPECT_GT(ragged.theilH, 0.5);
  EXPECT_LT(ragged.theilH, 1.0);
}

}  // namespace
}  // namespace vellorin::analysis
