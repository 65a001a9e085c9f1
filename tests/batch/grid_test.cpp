// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "experiments/batch_options.h"
#include "experiments/value_ranges.h"

namespace vellorin::experiments {
namespace {

// Checks how command-line options become a numbered list of runs, how that list is split into
// shards, and how FROM-TO/STEP ranges are expanded. Most run-list tests go from argument text
// through ParseBatchOptions to BuildRunList, and RunsOfShard then picks from the result, so they
// cover parsing and numbering together. The shard and range tests are tables of inputs with the
// expected value or error. The helper here marks the test as failed when parsing fails and hands
// back default options, so the test goes on without reading an empty optional.
BatchOptions Parsed(const std::vector<std::string>& arguments) {
  const ParseResult result = ParseBatchOptions(arguments);
  EXPECT_TRUE(result.options.has_value()) << result.error;
  return result.options.value_or(BatchOptions{});
}

TEST(RunList, SeedsOutermostThenThresholdsOrMapsNumberedFromOne) {
  const std::vector<RunSpec> byThreshold = BuildRunList(Parsed({"--seeds", "7,3", "--thresholds", "5,2", "--out", "x"}));
  // Pairs of threshold and seed in run order. Neither list is sorted on the command line, so this
  // also shows that values keep the order in which they were given.
  const std::vector<std::pair<int, std::uint32_t>> expected = {{5, 7}, {2, 7}, {5, 3}, {2, 3}};
  ASSERT_EQ(byThreshold.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(byThreshold[i].run, int(i) + 1);
    EXPECT_EQ(byThreshold[i].threshold, std::to_string(expected[i].first));
    // The threshold is kept twice, as the text the user wrote and as the parsed count that the
    // simulation settings carry.
    EXPECT_EQ(byThreshold[i].settings.demands[2], Demand::Count(expected[i].first));
    EXPECT_EQ(byThreshold[i].seed, expected[i].second);
    EXPECT_EQ(byThreshold[i].runSeed, expected[i].second);
    EXPECT_FALSE(byThreshold[i].map);
  }
  const std::vector<RunSpec> byMap = BuildRunList(Parsed({"--seeds", "1-2", "--maps", "a.bmp,b.bmp", "--out", "x"}));
  ASSERT_EQ(byMap.size(), 4u);
  // A run refers to its map by index into the list, from 0. Run 2 is seed 1 with the second map,
  // and run 3 starts again at the first map with seed 2.
  EXPECT_EQ(*byMap[1].map, 1);
  EXPECT_EQ(byMap[1].seed, 1u);
  EXPECT_EQ(*byMap[2].map, 0);
  EXPECT_EQ(byMap[2].seed, 2u);

  // The two seeds can be set apart, which gives a single run; elsewhere one seed value fills both.
  const std::vector<RunSpec> apart = BuildRunList(Parsed({"--fill-seed", "4", "--run-seed", "9", "--stats", "s.csv"}));
  ASSERT_EQ(apart.size(), 1u);
  EXPECT_EQ(apart[0].seed, 4u);
  EXPECT_EQ(apart[0].runSeed, 9u);
}

TEST(RunList, ShardsAreDisjointAndCoverTheGrid) {
  // Six seeds by two thresholds make 12 runs.
  const std::vector<RunSpec> runs = BuildRunList(Parsed({"--seeds", "1-6", "--thresholds", "0-1", "--out", "x"}));
  // The counts include ones that divide 12 and one that does not, exactly as many shards as runs,
  // and more shards than runs.
  for (int count : {1, 2, 3, 5, 12, 13, 40}) {
    // A multiset keeps repeats, so a run handed to two shards shows up as a count of 2, where a
    // set would hide it.
    std::multiset<int> seen;
    for (int index = 1; index <= count; ++index)
      for (const RunSpec& run : RunsOfShard(runs, {index, count})) seen.insert(run.run);
    EXPECT_EQ(seen.size(), runs.size()) << count;
    for (const RunSpec& run : runs) EXPECT_EQ(seen.count(run.run), 1u) << count;
  }
  EXPECT_EQ(RunsOfShard(runs, {13, 40}).size(), 0u);  // more shards than runs: some have none
}

TEST(RunList, TheShardComesFromTheSchedulersVariables) {
  // An empty shard together with no error means that no scheduler variables were set, which is an
  // ordinary unsharded start.
  struct Case {
    std::map<std::string, std::string> variables;
    std::optional<Shard> shard;
    bool error;
  };
  // Shards count from 1. An array task's place is (id - min) / step + 1: task 20 of 10 to 30 by 5
  // is (20 - 10) / 5 + 1 = 3, out of (30 - 10) / 5 + 1 = 5. MPI ranks start at 0, so rank 2 of 3
  // is shard 3 and rank 3 of 3 is an error. In the last case max - min does not fit in 64 signed
  // bits.
  const Case cases[] = {
      {{}, std::nullopt, false},
      {{{"SLURM_ARRAY_TASK_ID", "3"}, {"SLURM_ARRAY_TASK_COUNT", "4"}, {"SLURM_ARRAY_TASK_MIN", "0"}}, Shard{4, 4}, false},
      {{{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_MAX", "8"}}, Shard{1, 8}, false},
      {{{"SLURM_ARRAY_TASK_ID", "20"}, {"SLURM_ARRAY_TASK_MIN", "10"}, {"SLURM_ARRAY_TASK_MAX", "30"},
        {"SLURM_ARRAY_TASK_STEP", "5"}},
       Shard{3, 5}, false},
      {{{"SLURM_ARRAY_TASK_ID", "7"}, {"SLURM_ARRAY_TASK_MIN", "1"}}, std::nullopt, true},
      {{{"SLURM_ARRAY_TASK_ID", "x"}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_MAX", "2"}}, std::nullopt, true},
      {{{"OMPI_COMM_WORLD_RANK", "0"}, {"OMPI_COMM_WORLD_SIZE", "3"}}, Shard{1, 3}, false},
      {{{"PMI_RANK", "2"}, {"PMI_SIZE", "3"}}, Shard{3, 3}, false},
      {{{"OMPI_COMM_WORLD_RANK", "3"}, {"OMPI_COMM_WORLD_SIZE", "3"}}, std::nullopt, true},
      // Values of 2^31 and above are refused, never cut down to an int.
      {{{"OMPI_COMM_WORLD_RANK", "0"}, {"OMPI_COMM_WORLD_SIZE", "4294967296"}}, std::nullopt, true},
      {{{"OMPI_COMM_WORLD_RANK", "0"}, {"OMPI_COMM_WORLD_SIZE", "4294967297"}}, std::nullopt, true},
      {{{"PMI_RANK", "2147483648"}, {"PMI_SIZE", "2147483649"}}, std::nullopt, true},
      {{{"PMI_RANK", "0"}, {"PMI_SIZE", "1000000"}}, Shard{1, 1'000'000}, false},
      {{{"SLURM_ARRAY_TASK_ID", "2147483648"}, {"SLURM_ARRAY_TASK_MIN", "0"}, {"SLURM_ARRAY_TASK_COUNT", "2147483649"}},
       std::nullopt, true},
      {{{"SLURM_ARRAY_TASK_ID", "9223372036854775807"}, {"SLURM_ARRAY_TASK_MIN", "-9223372036854775807"},
        {"SLURM_ARRAY_TASK_MAX", "9223372036854775807"}},
       std::nullopt, true},
  };
  for (const Case& c : cases) {
    // Stands in for getenv, with null for an unset variable, so the test leaves the real
    // environment alone. The pointers stay valid because the map outlives the call.
    const ShardFromEnvironment found = ShardFromVariables([&](const char* name) -> const char* {
      const auto it = c.variables.find(name);
      return it == c.variables.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(!found.error.empty(), c.error) << found.error;
    EXPECT_EQ(found.shard.has_value(), c.shard.has_value());
    // Both must be present before they are compared; a mismatch has already failed the check
    // above.
    if (found.shard && c.shard) {
      EXPECT_EQ(found.shard->index, c.shard->index);
      EXPECT_EQ(found.shard->count, c.shard->count);
    }
  }
  // The index must lie between 1 and the count, and the count cannot be left out.
  EXPECT_FALSE(ParseShard("0/4"));
  EXPECT_FALSE(ParseShard("5/4"));
  EXPECT_FALSE(ParseShard("2"));
  EXPECT_EQ(ParseShard("2/4")->index, 2);
}

}  // namespace
}  // namespace vellorin::experiments

namespace vellorin::experiments {
namespace {

// Ranges FROM-TO/STEP in exact decimals, both ends included, and each bad one named.
TEST(ValueRanges, StepExactlyAndNameWhatIsWrong) {
  // Values come back as text, with the percent sign kept on shares. A range whose two ends are
  // equal gives one value, even when the step is larger than the distance.
  const std::pair<const char*, std::vector<std::string>> good[] = {
      {"0.5-0.9/0.1", {"0.5", "0.6", "0.7", "0.8", "0.9"}},
      {"1-3/1", {"1", "2", "3"}},
      {"0%-100%/25%", {"0%", "25%", "50%", "75%", "100%"}},
      {"0.1-0.3/0.1", {"0.1", "0.2", "0.3"}},  // 0.1 + 0.1 + 0.1 lands on 0.3 exactly
      {"12.5%-12.5%/1%", {"12.5%"}},
      {"0.000001-0.000003/0.000001", {"0.000001", "0.000002", "0.000003"}},
  };
  for (const auto& [text, expected] : good) {
    std::vector<std::string> values;
    // An empty message means success.
    EXPECT_EQ(ExpandRange(text, values), "") << text;
    EXPECT_EQ(values, expected) << text;
  }
  // From 0.5 in steps of 0.3 come 0.5 and 0.8, and the next would be 1.1, so 0.9 is missed. 0 to
  // 20000 by 1 would be 20001 values.
  const std::pair<const char*, const char*> bad[] = {
      {"0.5-0.9/0.3", "does not reach 0.9 in steps of 0.3 (0.8 is the last)"},
      {"1-3/0", "has a step of 0"},
      {"3-1/1", "goes down"},
      {"0%-100/10%", "mixes shares"},
      {"0-1/0.0000000001", "at most 9 decimals"},
      {"0-20000/1", "more than 10000 values"},
      {"-1-3/1", "is not FROM-TO/STEP"},
      {"a-b/1", "is not FROM-TO/STEP"},
  };
  for (const auto& [text, reason] : bad) {
    std::vector<std::string> values;
    const std::string why = ExpandRange(text, values);
    EXPECT_NE(why.find(reason), std::string::npos) << text << ": " << why;
    // The message must also repeat the range itself, so the user can find it among several on one
    // command line.
    EXPECT_NE(why.find(text), std::string::npos) << why;
  }
  // A range is the grid its values make one by one.
  EXPECT_EQ(Parsed({"--seed", "1", "--vary", "density=0.5-0.7/0.1", "--thresholds", "0%-20%/10%", "--out", "x"}).vary,
            Parsed({"--seed", "1", "--vary", "density=0.5,0.6,0.7", "--thresholds", "0%-20%/10%", "--out", "x"}).vary);
  // Both ends are included: 0, 4 and 8.
  EXPECT_EQ(Parsed({"--seed", "1", "--thresholds", "0-8/4", "--out", "x"}).thresholds, (std::vector<std::string>{"0", "4", "8"}));
}

}  // namespace
}  // namespace vellorin::experiments
