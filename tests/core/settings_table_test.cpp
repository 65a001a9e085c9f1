// SPDX-License-Identifier: Apache-2.0
// Settings read from text as every front end gives them, written back the same way.
#include <gtest/gtest.h>

#include "core/settings_table.h"

namespace vellorin {
namespace {

using Given = std::vector<std::pair<std::string, std::string>>;

// Passes settings text through ReadSettings, ReadDemand and ReadMillionths and checks the stored
// numbers, the text written back and the reason given for a refusal. Shares and densities are held
// as whole millionths, so they are compared in integer arithmetic. A demand typed as k/n keeps its
// denominator as well, which lets it be written back as typed. An empty string from a reader means
// success.
TEST(SettingsTable, EverySettingWritesWhatItReadsBack) {
  ModelSettings settings;
  ASSERT_EQ(ReadSettings({{"width", "200"}, {"height", "120"}, {"groups", "4"}, {"density", "0.915"},
                          {"group-shares", "3,0,1,2"}, {"neighbourhood", "von-neumann"}, {"radius", "2"},
                          {"group-thresholds", "2,37.5%,0,100%"}, {"move-rule", "unhappy-any"},
                          {"red-quadrant", "off"}, {"free-zone", "off"}, {"trials-per-frame", "999"},
                          {"stop-when", "content"}},
                         settings),
            "");
  EXPECT_EQ(settings.density, 915'000);
  EXPECT_EQ(settings.demands[1], Demand::Share(375'000));
  EXPECT_EQ(settings.demands[3], Demand::Share(Million));
  for (const SettingInfo& setting : SettingsTable()) {
    if (setting.name == "threshold") continue;  // one demand for all: group-thresholds says more
    ModelSettings fresh;
    // The group lists hold one value per group, and a setting read alone does not bring the group
    // count with it.
    fresh.groups = settings.groups;
    ASSERT_EQ(setting.read(setting.write(settings), fresh), "") << setting.name;
    // Texts are compared because fresh holds only this one setting and the group count.
    ASSERT_EQ(setting.write(fresh), setting.write(settings)) << setting.name;
  }
  EXPECT_EQ(FindSetting("density")->write(ModelSettings{}), "0.75");
  EXPECT_EQ(FindSetting("threshold")->write(ModelSettings{}), "0");  // the track bar's start, everywhere
}

TEST(SettingsTable, DemandsAndFractionsAreReadExactly) {
  // One millionth is 0.0001%, so four decimals of a percentage are exact. 2/3 is 666'666.67
  // millionths and is rounded down to 666'666, with the 3 kept beside it.
  const std::pair<const char*, Demand> good[] = {{"3", Demand::Count(3)},           {"0", Demand::Count(0)},
                                                 {"30%", Demand::Share(300'000)},   {"12.3456%", Demand::Share(123'456)},
                                                 {"0.0001%", Demand::Share(1)},     {"100%", Demand::Share(Million)},
                                                 {"2/3", Demand{true, 666'666, 3}},  {"0/7", Demand{true, 0, 7}},
                                                 {"1000/1000", Demand{true, Million, 1000}}};
  for (const auto& [text, expected] : good) {
    Demand demand;
    EXPECT_EQ(ReadDemand(text, demand), "") << text;
    EXPECT_EQ(demand, expected) << text;
    // The text has to come back as typed: 0/7 must not turn into 0, nor 1000/1000 into 100%.
    EXPECT_EQ(WriteDemand(demand), text);
  }
  // Among the refusals, 12.34567% has a fifth decimal, finer than a millionth, 4/3 is more than
  // the whole, and 1/1001 has a denominator above 1000.
  for (const char* bad : {"", "-1", "3.5", "12.34567%", "101%", "%", "x%", "30 %x", "1e3", "2/0", "4/3", "1/1001", "/3", "a/3", "-1/3"}) {
    Demand demand;
    EXPECT_NE(ReadDemand(bad, demand), "") << bad;
  }
  std::int64_t millionths = 0;
  EXPECT_EQ(ReadMillionths("0.123456", millionths), "");
  EXPECT_EQ(millionths, 123'456);
  EXPECT_EQ(ReadMillionths("1", millionths), "");
  EXPECT_EQ(millionths, Million);
  for (const char* bad : {"0.1234567", "1.000001", "-0.5", ".", "0,5", "nan"}) EXPECT_NE(ReadMillionths(bad, millionths), "") << bad;
}

// A share k/n kept as millionths meets exactly the censuses k/n meets, as a demand (at least)
// and as an upper share (at most), for every census of up to 120 neighbours; and an agent with
// exactly 2 of 3 like neighbours meets "2/3", which no percent of 4 decimals does but 66.6666%.
TEST(SettingsTable, SharesGivenAsFractionsAreMetExactly) {
  std::vector<std::int64_t> denominators;
  for (std::int64_t n = 1; n <= 130; ++n) denominators.push_back(n);
  for (const std::int64_t n : {333, 500, 719, 997, 1000}) denominators.push_back(n);
  for (const std::int64_t n : denominators)
    for (std::int64_t k = 0; k <= n; ++k) {
      // Rounding down loses less than one millionth. Two different fractions with denominators up
      // to 1000 and 120 lie at least 1/120000 apart, about 8 millionths, so the loss cannot carry
      // a census across the limit.
      const Demand demand = Demand::Fraction(k, n);
      ModelSettings upper;
      ASSERT_EQ(FindSetting("max-like-share")->read(std::to_string(k) + "/" + std::to_string(n), upper), "");
      // The pair comes back unreduced, so 2/4 stays (2, 4).
      ASSERT_EQ(upper.MaxLikeFraction(), std::make_pair(k, n));
      for (std::int64_t occupied = 1; occupied <= 120; ++occupied)
        for (std::int64_t like = 0; like <= occupied; ++like) {
          ASSERT_EQ(like * Million >= demand.value * occupied, like * n >= k * occupied) << k << "/" << n;
          // An upper share must not be rounded down: for 2/3, 666'666 * 3 is 1'999'998, below the
          // 2'000'000 of an agent with exactly 2 of 3 alike, which would then be refused.
          ASSERT_EQ(like * Million <= upper.maxLikeShare * occupied, like * n <= k * occupied) << k << "/" << n;
        }
    }
  ModelSettings s;
  ASSERT_EQ(ReadSettings({{"threshold", "2/3"}, {"max-like-share", "5/6"}}, s), "");
  EXPECT_EQ(FindSetting("threshold")->write(s), "2/3");
  EXPECT_EQ(FindSetting("max-like-share")->write(s), "5/6");
  Demand rounded;
  ASSERT_EQ(ReadDemand("66.6667%", rounded), "");
  // 666'666 * 3 is 1'999'998, which 2'000'000 reaches. The percentage below gives 666'667 * 3, or
  // 2'000'001, and misses by one.
  EXPECT_TRUE(2 * Million >= Demand::Fraction(2, 3).value * 3);
  EXPECT_FALSE(2 * Million >= rounded.value * 3);
}

TEST(SettingsTable, BadSettingsAreRefusedWithOneReason) {
  // Each reason is only a part of the message, so the wording around it may vary. 2147483648 is
  // one more than a 32-bit int holds and must be reported as typed, not wrapped to a negative
  // number. Radius 3 needs a side of 2 * 3 + 1 = 7, which a width of 6 does not give.
  const std::pair<Given, const char*> cases[] = {
      {{{"colour", "red"}}, "there is no model setting called colour"},
      {{{"width", "200"}, {"width", "300"}}, "width is given more than once"},
      {{{"threshold", "3"}, {"group-thresholds", "1,2,3"}}, "not both"},
      {{{"groups", "2"}, {"group-shares", "1,1,1"}}, "group-shares gives 3 values for 2 groups"},
      {{{"group-thresholds", "1,2"}}, "group-thresholds gives 2 values for 3 groups"},
      {{{"groups", "2"}, {"group-shares", "4"}}, "group-shares gives 1 value for 2 groups"},
      {{{"groups", "1"}, {"group-shares", "1,1"}}, "group-shares gives 2 values for 1 group"},
      {{{"width", "2147483648"}}, "width: the width must be 5..40000, not 2147483648"},
      {{{"radius", "-1"}}, "radius: the radius must be 1..5, not -1"},
      {{{"width", "4"}}, "the width must be 5..40000, not 4"},
      {{{"width", "wide"}}, "width: the width must be a whole number 5..40000, not 'wide'"},
      {{{"density", "1.5"}}, "density: the density must be a number from 0 to 1"},
      {{{"group-shares", "0,0,0"}}, "the group shares add up to 0"},
      {{{"threshold", "9"}}, "must be a count 0..8, not 9"},
      {{{"threshold", "120%"}}, "a share must be 0% to 100%"},
      {{{"radius", "3"}, {"width", "6"}}, "at least 2 x radius + 1 = 7"},
      {{{"move-rule", "teleport"}}, "the move rule must be one of destination, unhappy, unhappy-any"},
      {{{"trials-per-frame", "0"}}, "trials per frame must be 1..1000000000, not 0"},
  };
  for (const auto& [given, reason] : cases) {
    // Fresh settings for each case, so that nothing read before a refusal reaches the next one.
    ModelSettings settings;
    const std::string why = ReadSettings(given, settings);
    EXPECT_NE(why.find(reason), std::string::npos) << why << " / " << reason;
  }
  ModelSettings today;
  // Equal shares divide the agents evenly whatever their size, so 2,2,2 still has to count as
  // today's model.
  ASSERT_EQ(ReadSettings({{"density", "0.75"}, {"group-shares", "2,2,2"}}, today), "");
  EXPECT_TRUE(IsTodaysModel(today));
}

}  // namespace
}  // namespace vellorin
