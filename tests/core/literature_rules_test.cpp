// SPDX-License-Identifier: Apache-2.0
// The literature's rules (bounded boards, walks, nearest, best and chosen vacancies,
// swaps, the mover's own count, judging once a frame, the checkerboard start): the general
// engine leaves exactly what the rules written out plainly leave, alone and together.
#include <gtest/gtest.h>

#include <functional>

#include "core/count_tree.h"
#include "core/general_model.h"
#include "core/settings_table.h"
#include "tests/core/reference_general.h"

namespace vellorin {
namespace {

// One row of the rules table, applied to default settings. A row that needs a map must also write
// the frame count, as `map` is the last member.
struct Case {
  const char* name;
  std::function<void(ModelSettings&)> set;
  // A count below 3 would end the run before the cell is emptied at frame 2, so that check would
  // silently drop out of the row.
  int frames = 4;
  bool map = false;
};

// A small open world of two groups: no red quadrant, no free zone.
ModelSettings Open(int width, int height) {
  // These choices are what the rules ask for: a move distance, a walk and a swap are refused with
  // the red quadrant on, best and swap with the free zone on, and swap without the unhappy rule.
  // Rows that test the quadrant or the zone turn them on again where their rule allows it.
  ModelSettings s;
  s.width = width;
  s.height = height;
  s.groups = 2;
  s.redQuadrant = false;
  s.freeZone = false;
  s.density = 850'000;
  s.moveRule = MoveRule::Unhappy;
  s.DemandForAll(Demand::Share(500'000));
  return s;
}

// The fatal assertion leaves this helper alone, so after the first differing cell the caller goes
// on with its remaining checks.
void ExpectSameWorld(const GeneralModel& model, const reference::GeneralModel& plain) {
  for (int x = 0; x < model.Width(); ++x)
    for (int y = 0; y < model.Height(); ++y)
      ASSERT_EQ(model.Cell(x, y), plain.world[std::size_t(x)][std::size_t(y)]) << "cell " << x << "," << y;
}

// Filled and run from each seed by the engine and by the plain rule: the same worlds,
// moves, random sequence, contentment and settledness every frame.
void ExpectThePlainRule(const Case& c, std::initializer_list<std::uint32_t> seeds) {
  SCOPED_TRACE(c.name);
  ModelSettings settings;
  c.set(settings);
  // Several rules exclude each other, so a row is checked for a forbidden combination before
  // either model is built from it.
  ASSERT_EQ(SettingsProblem(settings), "");
  for (std::uint32_t seed : seeds) {
    GeneralModel model(settings);
    reference::GeneralModel plain(settings);
    model.Fill(seed);
    plain.Fill(seed);
    ASSERT_EQ(model.Random.State(), plain.State());
    if (c.map) {
      const int w = settings.width, h = settings.height;
      std::vector<std::uint8_t> map(std::size_t(w) * std::size_t(h));
      for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y) {
          // Thresholds lie in 0..5 and shift with the seed. With seed 5, cell (1, 2) has 5 + 6 + 5
          // = 16, so its threshold is 4.
          const int threshold = (x * 5 + y * 3 + int(seed)) % 6;
          // The engine's map is flat and runs column by column, so the height is the stride. The
          // plain rule takes the same number by x and y.
          map[std::size_t(x) * std::size_t(h) + std::size_t(y)] = std::uint8_t(threshold);
          plain.thresholds[std::size_t(x)][std::size_t(y)] = threshold;
        }
      model.SetThresholdMap(map);
      plain.useMap = true;
    }
    ExpectSameWorld(model, plain);
    model.Random.Seed(seed + 1);
    plain.Seed(seed + 1);
    std::uint64_t moves = 0;
    for (int frame = 0; frame < c.frames; ++frame) {
      if (frame == 2) {  // a cell emptied from outside between frames, as the window may
        // Whatever the engine carries over from one frame to the next has to follow this edit, or
        // the following comparisons fail. The engine is changed through SetCell, while the plain
        // rule's world can be written directly. Cell (1, 2) exists in every world of the table,
        // the smallest being 6 x 5.
        model.SetCell(1, 2, 0);
        plain.world[1][2] = 0;
      }
      moves += model.RunFrame();
      plain.Frame();
      // The random state goes first, since a difference in the draws would make the moves and
      // cells below differ as a consequence.
      ASSERT_EQ(model.Random.State(), plain.State()) << "frame " << frame;
      ASSERT_EQ(moves, plain.moves) << "frame " << frame;
      ExpectSameWorld(model, plain);
      ASSERT_EQ(model.AllContent(), plain.AllContent()) << "frame " << frame;
      ASSERT_EQ(model.Settled(), plain.Settled()) << "frame " << frame;
    }
    // A row in which nothing moves would agree without testing its rule. This holds for the full
    // world too, where there is no empty cell to go to and agents have to trade places.
    EXPECT_GT(moves, 0u) << "seed " << seed;
  }
}

TEST(LiteratureRules, EachRuleMatchesThePlainRule) {
  // The rows start from Open, which replaces the whole settings object, so it has to come before
  // the other changes. They then put one rule under different edges, schedules, demands and
  // neighbourhoods.
  const Case cases[] = {
      // Bounded boards.
      {"bounded, destination rule, counts", [](ModelSettings& s) {
         s = Open(23, 19); s.edges = Edges::Bounded; s.moveRule = MoveRule::Destination; s.DemandForAll(Demand::Count(3)); }},
      {"bounded, move distance, shares", [](ModelSettings& s) { s = Open(21, 17); s.edges = Edges::Bounded; s.moveDistance = 3; }},
      {"bounded, radius 2 von Neumann, sweeps, quadrant and zone", [](ModelSettings& s) {
         // A von Neumann neighbourhood of radius 2 has 12 cells inside the board and fewer at its
         // edges, so the number of neighbours depends on where the agent stands.
         s = Open(22, 22); s.groups = 3; s.edges = Edges::Bounded; s.neighbourhood = Neighbourhood::VonNeumann; s.radius = 2;
         s.redQuadrant = s.freeZone = true; s.schedule = Schedule::Sweeps; s.DemandForAll(Demand::Count(2)); }},
      {"bounded with a map and an upper share", [](ModelSettings& s) {
         // The 4 repeats the default number of frames because `map` can be reached only by filling
         // the member before it.
         s = Open(20, 18); s.edges = Edges::Bounded; s.maxLikeShare = 800'000; }, 4, true},
      // Walks.
      {"walk of one step", [](ModelSettings& s) { s = Open(19, 21); s.relocation = Relocation::Walk; s.moveDistance = 1; }},
      {"walk of five steps on a board, destination rule", [](ModelSettings& s) {
         // The name and the settings together tell how a walk is described: `attempts` gives its
         // five steps and `moveDistance` how far each may go.
         s = Open(18, 20); s.relocation = Relocation::Walk; s.edges = Edges::Bounded; s.moveDistance = 2; s.attempts = 5;
         s.moveRule = MoveRule::Destination; }},
      {"walk, unhappy-any, noise, spread", [](ModelSettings& s) {
         // A walk is refused without a move distance of at least 1, so every walking row sets one.
         s = Open(17, 17); s.relocation = Relocation::Walk; s.moveDistance = 1; s.attempts = 3;
         s.moveRule = MoveRule::UnhappyAny; s.noise = 80'000; s.thresholdSpread = Demand::Share(200'000); }},
      // Nearest.
      {"nearest, Moore, the mover uncounted", [](ModelSettings& s) {
         // With `countMover` off, the agent does not count itself as a neighbour when it judges an
         // empty cell beside its present one.
         s = Open(20, 19); s.relocation = Relocation::Nearest; s.countMover = false; }},
      {"nearest, von Neumann, a board, within 3", [](ModelSettings& s) {
         s = Open(19, 18); s.relocation = Relocation::Nearest; s.edges = Edges::Bounded;
         s.neighbourhood = Neighbourhood::VonNeumann; s.moveDistance = 3; s.DemandForAll(Demand::Count(1)); }},
      {"nearest on a small torus, radius 2", [](ModelSettings& s) {
         // On a torus 6 x 5 a neighbourhood of radius 2 is 5 cells across and spans the whole
         // height, and a search outward soon comes round to cells from the other side. With 30
         // cells in all, nearly every search meets this.
         s = Open(6, 5); s.relocation = Relocation::Nearest; s.radius = 2; s.density = 700'000; s.DemandForAll(Demand::Count(8)); }, 6},
      {"nearest von Neumann on a small torus", [](ModelSettings& s) {
         s = Open(7, 5); s.relocation = Relocation::Nearest; s.neighbourhood = Neighbourhood::VonNeumann;
         s.density = 600'000; s.DemandForAll(Demand::Count(2)); }, 6},
      {"nearest with the red quadrant and the free zone", [](ModelSettings& s) {
         s = Open(20, 20); s.groups = 3; s.relocation = Relocation::Nearest; s.redQuadrant = s.freeZone = true;
         s.moveRule = MoveRule::Destination; s.DemandForAll(Demand::Count(3)); }},
      {"nearest with noise and a count spread", [](ModelSettings& s) {
         s = Open(18, 18); s.relocation = Relocation::Nearest; s.noise = 100'000; s.DemandForAll(Demand::Count(3));
         // The spread is a count because the demand is one; the settings refuse to mix the two
         // kinds.
         s.thresholdSpread = Demand::Count(2); s.countMover = false; }},
      // Best.
      {"best of five, destination rule", [](ModelSettings& s) {
         s = Open(20, 21); s.relocation = Relocation::Best; s.attempts = 5; s.moveRule = MoveRule::Destination; }},
      {"best on a board within 3, upper share, the mover uncounted", [](ModelSettings& s) {
         // Four candidates are drawn within distance 3 on a board, so near an edge part of that
         // range lies outside the world.
         s = Open(19, 19); s.relocation = Relocation::Best; s.attempts = 4; s.edges = Edges::Bounded; s.moveDistance = 3;
         s.maxLikeShare = 750'000; s.countMover = false; }},
      {"best with noise and the red quadrant", [](ModelSettings& s) {
         s = Open(20, 20); s.relocation = Relocation::Best; s.attempts = 3; s.redQuadrant = true; s.noise = 60'000;
         s.moveRule = MoveRule::UnhappyAny; }},
      // Choose.
      {"choose anywhere", [](ModelSettings& s) { s = Open(18, 17); s.relocation = Relocation::Choose; }},
      {"choose within 2 on a board, the mover uncounted", [](ModelSettings& s) {
         s = Open(17, 19); s.relocation = Relocation::Choose; s.moveDistance = 2; s.edges = Edges::Bounded; s.countMover = false;
         s.DemandForAll(Demand::Count(3)); }},
      {"choose with the red quadrant and the free zone, unhappy-any", [](ModelSettings& s) {
         s = Open(20, 20); s.groups = 3; s.relocation = Relocation::Choose; s.redQuadrant = s.freeZone = true;
         s.moveRule = MoveRule::UnhappyAny; }},
      {"choose below an upper share, the mover uncounted", [](ModelSettings& s) {
         // The upper share of 70% and the demand of 30% make a band, so a cell can be refused for
         // having too many like neighbours as well as too few.
         s = Open(18, 19); s.relocation = Relocation::Choose; s.maxLikeShare = 700'000; s.countMover = false;
         s.moveRule = MoveRule::Destination; s.DemandForAll(Demand::Share(300'000)); }},
      {"choose with a map", [](ModelSettings& s) { s = Open(18, 18); s.relocation = Relocation::Choose; s.countMover = false; }, 4, true},
      {"choose with a count spread, sweeps", [](ModelSettings& s) {
         // The spread gives agents of one group different demands, so a cell that suits one of
         // them need not suit another.
         s = Open(17, 18); s.relocation = Relocation::Choose; s.schedule = Schedule::Sweeps; s.DemandForAll(Demand::Count(3));
         s.thresholdSpread = Demand::Count(2); }},
      {"best with a share spread, sweeps, the mover uncounted", [](ModelSettings& s) {
         s = Open(18, 17); s.relocation = Relocation::Best; s.attempts = 6; s.schedule = Schedule::Sweeps;
         s.thresholdSpread = Demand::Share(200'000); s.countMover = false; }},
      {"walk, sweeps, a board, von Neumann radius 2", [](ModelSettings& s) {
         s = Open(19, 17); s.relocation = Relocation::Walk; s.moveDistance = 2; s.attempts = 4; s.schedule = Schedule::Sweeps;
         s.edges = Edges::Bounded; s.neighbourhood = Neighbourhood::VonNeumann; s.radius = 2; }},
      {"shares as fractions: at least 2/3, best below an upper 5/6", [](ModelSettings& s) {
         // Two thirds has no exact value in millionths: 666'666 lies below it and 666'667 above.
         // An agent with exactly 2 like neighbours of 3 would be judged by the rounding, so the
         // demand is given as a fraction.
         s = Open(18, 18); s.relocation = Relocation::Best; s.attempts = 4; s.DemandForAll(Demand::Fraction(2, 3));
         // The upper limit goes through the reader of the settings table, so the row also covers a
         // fraction written as text.
         FindSetting("max-like-share")->read("5/6", s); }},
      {"a fraction of a von Neumann radius 2, the mover uncounted", [](ModelSettings& s) {
         s = Open(19, 17); s.neighbourhood = Neighbourhood::VonNeumann; s.radius = 2; s.countMover = false;
         // With 7 occupied neighbours the two limits fall on exactly 3 and 6 like ones, where a
         // rounded share could tip the verdict.
         s.DemandForAll(Demand::Fraction(3, 7)); FindSetting("max-like-share")->read("6/7", s); }},
      // Swaps.
      {"swap, sweeps, a board", [](ModelSettings& s) {
         s = Open(16, 17); s.relocation = Relocation::Swap; s.schedule = Schedule::Sweeps; s.edges = Edges::Bounded; s.density = 920'000; }},
      {"swap on a full world", [](ModelSettings& s) { s = Open(16, 15); s.relocation = Relocation::Swap; s.density = Million; }},
      {"swap within 3 on a board, spread, radius 2", [](ModelSettings& s) {
         // Radius 2 and distance 3 let the two partners of a swap stand in each other's
         // neighbourhood, or share neighbours, so the trade changes the very cells being counted.
         s = Open(18, 17); s.relocation = Relocation::Swap; s.edges = Edges::Bounded; s.moveDistance = 3; s.radius = 2;
         s.thresholdSpread = Demand::Share(150'000); }},
      {"swap with noise, three groups", [](ModelSettings& s) {
         s = Open(17, 16); s.groups = 3; s.relocation = Relocation::Swap; s.noise = 70'000; s.DemandForAll(Demand::Count(3)); }},
      // Judging once a frame, the mover's own count, the checkerboard.
      {"judged once a frame, jump with attempts", [](ModelSettings& s) {
         // Judging once a frame requires sweeps and one of the unhappy rules; Open already
         // supplies the rule.
         s = Open(20, 19); s.schedule = Schedule::Sweeps; s.judge = Judging::Frame; s.attempts = 4; }},
      {"judged once a frame, nearest, unhappy-any, noise", [](ModelSettings& s) {
         s = Open(18, 18); s.schedule = Schedule::Sweeps; s.judge = Judging::Frame; s.relocation = Relocation::Nearest;
         s.moveRule = MoveRule::UnhappyAny; s.noise = 50'000; }},
      {"judged once a frame, swap", [](ModelSettings& s) {
         s = Open(16, 16); s.schedule = Schedule::Sweeps; s.judge = Judging::Frame; s.relocation = Relocation::Swap; s.density = 950'000; }},
      {"the mover uncounted, jump with attempts and a distance", [](ModelSettings& s) {
         s = Open(21, 21); s.countMover = false; s.attempts = 3; s.moveDistance = 4; s.DemandForAll(Demand::Count(4)); }},
      {"checkerboard on a board, sweeps", [](ModelSettings& s) {
         s = Open(20, 20); s.start = Start::Checkerboard; s.edges = Edges::Bounded; s.schedule = Schedule::Sweeps;
         s.density = 700'000; s.DemandForAll(Demand::Count(3)); }},
      {"checkerboard of three groups, choose", [](ModelSettings& s) {
         // The checkerboard requires equal shares, which the defaults give to three groups, so the
         // row changes the number of groups and not the shares.
         s = Open(21, 18); s.groups = 3; s.start = Start::Checkerboard; s.relocation = Relocation::Choose;
         s.DemandForAll(Demand::Share(400'000)); }},
  };
  for (const Case& c : cases) ExpectThePlainRule(c, {5u, 77u});
}

// Settled under each relocation on small worlds made to end each way: nobody can move, or
// one agent still can.
TEST(LiteratureRules, SettledAgreesWithThePlainRuleOnEndings) {
  const Relocation relocations[] = {Relocation::Jump, Relocation::Walk, Relocation::Nearest,
                                    Relocation::Best, Relocation::Choose, Relocation::Swap};
  int endings = 0;
  // 720 is a multiple of 6, so each relocation gets 120 seeds. Seed 10, for example, gives choose
  // on a torus, a Moore neighbourhood, the mover counted, density 620'000, distance 2, a spread of
  // 30% and a demand of 20%.
  for (int seed = 1; seed <= 720; ++seed) {
    ModelSettings s = Open(9, 7);
    s.neighbourhood = seed % 13 < 4 ? Neighbourhood::VonNeumann : Neighbourhood::Moore;
    s.relocation = relocations[seed % 6];
    s.edges = seed % 4 < 2 ? Edges::Bounded : Edges::Wrap;
    s.countMover = seed % 5 < 3;
    s.density = 600'000 + 2'000 * (seed % 100);
    // A walk needs a distance of at least 1, while the other relocations also run with 0, which
    // sets no limit. The distance of 2 stays under the 3 that a world 7 cells high allows.
    s.moveDistance = s.relocation == Relocation::Walk ? 1 + seed % 2 : (seed % 7 < 3 ? 0 : 2);
    s.attempts = 1 + seed % 3;
    s.noise = seed % 11 == 0 ? 30'000 : 0;
    // A spread of 0 goes with either kind of demand, so it may stay a share when the demand below
    // is a count.
    s.thresholdSpread = Demand::Share(seed % 9 == 1 ? 300'000 : 0);
    s.DemandForAll(seed % 3 == 0 ? Demand::Count(seed % 4) : Demand::Share(100'000 * (seed % 8)));
    // A share spread in force needs share demands, so the demand is set as a share here whatever
    // the line above chose. Changing the remainders above then cannot produce a refused mixture.
    if (s.thresholdSpread.value > 0) s.DemandForAll(Demand::Share(100'000 * (seed % 8)));
    ASSERT_EQ(SettingsProblem(s), "") << seed;
    GeneralModel model(s);
    reference::GeneralModel plain(s);
    model.Fill(std::uint32_t(seed));
    plain.Fill(std::uint32_t(seed));
    model.Random.Seed(7);
    plain.Seed(7);
    for (int frame = 0; frame < 15; ++frame) {
      const bool settled = plain.Settled();
      ASSERT_EQ(model.Settled(), settled) << "seed " << seed << " frame " << frame;
      // Adds 1 for each settled verdict, not for each world: a world found settled at several
      // frames counts as often. The total is out of 720 * 15 = 10'800 verdicts.
      endings += settled;
      model.RunFrame();
      plain.Frame();
    }
  }
  EXPECT_GT(endings, 400);  // many worlds end, so both verdicts are checked
}

// A world drawn as rows ('1'..'6' an agent of that group, '.' empty), set in both models.
void Draw(GeneralModel& model, reference::GeneralModel& plain, const std::vector<std::string>& rows) {
  // Rows are y, downwards, and characters are x, so a drawing reads as the world looks. The rows
  // must not reach beyond the world of either model, as the cells are written without a check
  // here.
  for (int y = 0; y < int(rows.size()); ++y)
    for (int x = 0; x < int(rows[std::size_t(y)].size()); ++x) {
      const char c = rows[std::size_t(y)][std::size_t(x)];
      // The digits follow each other in the character set, so '2' - '0' is 2, the state of a
      // group-2 agent.
      const int state = c == '.' ? 0 : c - '0';
      model.SetCell(x, y, state);
      plain.world[std::size_t(x)][std::size_t(y)] = state;
    }
}

// Worlds made to turn on one detail of a rule: settled or not, by the engine and the plain
// rule alike.
TEST(LiteratureRules, SettledTurnsOnTheDetailsOfEachRule) {
  // A lone group-1 agent among empty cells that only it makes acceptable to itself.
  const std::vector<std::string> lone = {"222222222", "222222222", "222...222", "222.1.222",
                                         "222...222", "222222222", "222222222"};
  // A group-1 agent two cells across and two down from the one cell it accepts.
  const std::vector<std::string> corner = {"222222222", "221222222", "222222222", "2222.1122",
                                           "222222222", "222222222", "222222222"};
  // One empty cell between two groups that nobody accepts, at 70%.
  const std::vector<std::string> between = {"111112222", "111112222", "111112222", "1111.2222",
                                            "111122222", "111122222", "111122222"};
  // `world` refers to one of the drawings above, which therefore have to stay alive as long as the
  // table. `settled` is the verdict worked out by hand for that drawing.
  struct Ending {
    const char* name;
    const std::vector<std::string>& world;
    std::function<void(ModelSettings&)> set;
    bool settled;
  };
  auto lonely = [](Relocation relocation, int distance, bool countMover) {
    // Captured by value, because the parameters are gone by the time the returned function runs.
    return [=](ModelSettings& s) {
      s.relocation = relocation;
      s.moveDistance = distance;
      s.countMover = countMover;
      // The agent at (4, 3) has eight empty cells around it and wants one like neighbour. Judging
      // the cell beside it, it finds its own present place: counted, that makes 1 and it can move,
      // so the world is not settled; uncounted, it makes 0 and nobody can move.
      s.DemandForAll(Demand::Count(1));
    };
  };
  const Ending endings[] = {
      {"jump, the mover counted", lone, lonely(Relocation::Jump, 0, true), false},
      {"jump, the mover uncounted", lone, lonely(Relocation::Jump, 0, false), true},
      {"jump within 2, the mover uncounted", lone, lonely(Relocation::Jump, 2, false), true},
      {"walk, the mover counted", lone, lonely(Relocation::Walk, 1, true), false},
      {"walk, the mover uncounted", lone, lonely(Relocation::Walk, 1, false), true},
      {"nearest, the mover counted", lone, lonely(Relocation::Nearest, 0, true), false},
      {"nearest, the mover uncounted", lone, lonely(Relocation::Nearest, 0, false), true},
      {"nearest within 2, the mover uncounted", lone, lonely(Relocation::Nearest, 2, false), true},
      {"choose, the mover counted", lone, lonely(Relocation::Choose, 0, true), false},
      {"choose, the mover uncounted", lone, lonely(Relocation::Choose, 0, false), true},
      {"best, the mover counted", lone, lonely(Relocation::Best, 0, true), false},
      {"best, the mover uncounted", lone, lonely(Relocation::Best, 0, false), true},
      {"best within 2, the mover uncounted", lone, lonely(Relocation::Best, 2, false), true},
      {"nearest within 2 by Moore reaches the corner", corner, lonely(Relocation::Nearest, 2, true), false},
      {"nearest within 2 by von Neumann does not", corner, [&](ModelSettings& s) {
         // From (2, 1) to the empty cell (4, 3) is 2 by the larger of the two differences, which
         // is in reach, but 2 + 2 = 4 by their sum, which is not. The neighbourhood is changed
         // after the common settings have been applied.
         lonely(Relocation::Nearest, 2, true)(s); s.neighbourhood = Neighbourhood::VonNeumann; }, true},
      {"a walk's unacceptable end", between, [](ModelSettings& s) {
         // The empty cell (4, 3) has four neighbours of each group, 50% against the 70% asked for,
         // so neither group accepts it. The board's edges matter: on a torus the left and right
         // columns would touch, adding unhappy agents along that seam.
         s.relocation = Relocation::Walk; s.moveDistance = 2; s.edges = Edges::Bounded; s.DemandForAll(Demand::Share(700'000)); }, true},
      {"a walk's end with noise", between, [](ModelSettings& s) {
         // The world and demand are those of the row before. Noise lets an agent take a cell that
         // falls short of its demand, so a move remains possible and the verdict turns round.
         s.relocation = Relocation::Walk; s.moveDistance = 2; s.edges = Edges::Bounded; s.noise = 50'000;
         s.DemandForAll(Demand::Share(700'000)); }, false},
      {"best's unlikely end with noise", between, [](ModelSettings& s) {
         s.relocation = Relocation::Best; s.moveDistance = 2; s.edges = Edges::Bounded; s.noise = 50'000;
         s.DemandForAll(Demand::Share(700'000)); }, false},
  };
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.name);
    // The size has to match the drawings, seven rows of nine characters. Both models get their
    // whole world from them, so no fill is needed.
    ModelSettings s = Open(9, 7);
    e.set(s);
    ASSERT_EQ(SettingsProblem(s), "");
    GeneralModel model(s);
    reference::GeneralModel plain(s);
    Draw(model, plain, e.world);
    // The plain rule is held to the hand-made verdict as well. Comparing the two models alone
    // would let them be wrong together.
    EXPECT_EQ(plain.Settled(), e.settled);
    EXPECT_EQ(model.Settled(), e.settled);
  }
}

// choose's count of accepting cells against a plain list, through sets and clears at random.
TEST(CountTree, CountsAndFindsMembersAsAPlainListDoes) {
  // The sizes take in the smallest tree, both sides of 64 and two larger ones, the last of which
  // is no round number, so the end of the tree is not neatly filled.
  for (const std::size_t size : {std::size_t(1), std::size_t(63), std::size_t(64), std::size_t(1000), std::size_t(70'001)}) {
    CountTree tree;
    tree.Reset(size);
    std::vector<bool> plain(size, false);
    std::uint64_t state = size;
    for (int step = 0; step < 20'000; ++step) {
      // A linear congruential step; the overflow is intended, as unsigned arithmetic wraps modulo
      // 2 to the 64th. Its low bits repeat after short periods, so the position below is taken
      // from the high ones.
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      const std::size_t at = std::size_t(state >> 33) % size;
      // The shift is done before the mask, so this looks at two bits and is false for one of their
      // four values. Members are set about three times as often as cleared, and many calls repeat
      // what already holds, which must not change the count.
      const bool in = (state >> 20 & 3) != 0;
      tree.Set(at, in);
      plain[at] = in;
      // Rebuilding the list costs a pass over the whole size, so it is done at step 0 and then at
      // every 97th step, 207 times for each size.
      if (step % 97 != 0) continue;
      std::vector<std::size_t> members;
      for (std::size_t i = 0; i < size; ++i)
        if (plain[i]) members.push_back(i);
      ASSERT_EQ(tree.Total(), std::int64_t(members.size()));
      // The stride keeps the number of probes near 50 however many members there are: with 1'000
      // it is 21, which gives 48 probes. With no members the loop does not run and the total alone
      // is checked.
      for (std::size_t k = 0; k < members.size(); k += 1 + members.size() / 50) {
        // Select counts from 0 in ascending order, and Before undoes it. For members 3, 8 and 9,
        // Select(1) is 8 and Before(8) is 1.
        ASSERT_EQ(tree.Select(std::int64_t(k)), members[k]) << size << " " << k;
        ASSERT_EQ(tree.Before(members[k]), std::int64_t(k));
        ASSERT_TRUE(tree.Has(members[k]));
      }
    }
  }
}

// At their defaults the new rules leave today's worlds; each is one of the variants.
TEST(LiteratureRules, DefaultsKeepTheRuleAndEachRuleIsAVariant) {
  const ModelSettings defaults;
  EXPECT_FALSE(UsesVariants(defaults));
  for (const char* name : {"edges", "relocation", "count-mover", "judge", "start"}) {
    const SettingInfo* row = FindSetting(name);
    // The lookup can answer with null for a name it does not know, so this has to stop the test
    // before the row is read.
    ASSERT_NE(row, nullptr) << name;
    EXPECT_TRUE(row->variant) << name;
  }
  const std::pair<const char*, const char*> changes[] = {
      {"edges", "bounded"}, {"relocation", "choose"}, {"count-mover", "off"}, {"start", "checkerboard"}};
  for (const auto& [name, value] : changes) {
    // Each change starts from fresh defaults, so one setting alone has to be enough to make a
    // variant.
    ModelSettings s;
    ASSERT_EQ(FindSetting(name)->read(value, s), "");
    EXPECT_TRUE(UsesVariants(s)) << name;
  }
}

TEST(LiteratureRules, EachRefusalIsNamed) {
  // Settings are given as text, a name with its value. The swap and judging rows each leave a
  // single requirement unmet, so the reason does not depend on the order of the checks. The last
  // two rows fail earlier, because their value is not among the names allowed.
  const std::pair<std::vector<std::pair<std::string, std::string>>, const char*> cases[] = {
      {{{"relocation", "walk"}, {"red-quadrant", "off"}}, "the walk needs a move distance of at least 1"},
      {{{"relocation", "walk"}, {"move-distance", "1"}}, "a move distance needs the red quadrant off"},
      {{{"relocation", "walk"}}, "the walk needs the red quadrant off"},
      {{{"relocation", "best"}}, "best needs the free zone off"},
      {{{"relocation", "swap"}, {"red-quadrant", "off"}, {"free-zone", "off"}}, "swap needs the move rule unhappy"},
      {{{"relocation", "swap"}, {"move-rule", "unhappy"}, {"free-zone", "off"}}, "swap needs the red quadrant off"},
      {{{"relocation", "swap"}, {"move-rule", "unhappy"}, {"red-quadrant", "off"}}, "swap needs the free zone off"},
      {{{"judge", "frame"}, {"move-rule", "unhappy"}}, "judging once a frame needs the sweeps schedule"},
      {{{"judge", "frame"}, {"schedule", "sweeps"}}, "judging once a frame needs the move rule unhappy or unhappy-any"},
      {{{"start", "checkerboard"}, {"group-shares", "1,2,1"}}, "the checkerboard start needs equal group shares"},
      {{{"edges", "round"}}, "edges: the edges must be one of wrap, bounded, not 'round'"},
      {{{"relocation", "teleport"}}, "the relocation must be one of jump, walk, nearest, best, choose, swap"},
  };
  for (const auto& [given, reason] : cases) {
    ModelSettings s;
    // Reading and checking give their complaint through the same returned text, so one search
    // covers both a bad value and a forbidden combination.
    const std::string why = ReadSettings(given, s);
    EXPECT_NE(why.find(reason), std::string::npos) << why << " / " << reason;
  }
}

}  // namespace
}  // namespace vellorin
