/*
 * Turns the command line into checked options, a help text or a one-line error. ParseBatchOptions
 * works in two passes: it first collects each option's raw text by name, then converts and checks
 * the texts in a fixed order, so the order of the arguments does not decide which value error is
 * reported. Numbers go through ParseWhole, alone or by way of ParseSeedList. PathForSeed stands
 * apart and derives one seed's file name from a shared path.
 */
#include "batch/batch_options.h"

#include "analysis/measures.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <tuple>
#include <thread>

namespace vellorin::batch {

namespace {

constexpr std::size_t MaxSeeds = 100'000;

// Reads a whole number within [low, high], with spaces allowed around it but not inside. Empty
// text, trailing characters as in "12x", a leading plus and a number too big for long long all
// give nullopt.
std::optional<long long> ParseWhole(std::string_view text, long long low, long long high) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  long long value = 0;
  // from_chars stops at the first character that is no digit, so end must be compared with the end
  // of the text to refuse "12x".
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low || value > high)
    return std::nullopt;
  return value;
}

// The ranges and defaults in this text are written again in the checks of ParseBatchOptions, so a
// change to one needs the same change in the other.
const char* const Help =
    "Usage: vellorin-batch (--seed S | --seeds LIST) [options]\n"
    "\n"
    "Runs the Vellorin segregation model without a window: Fill World, then Run, with the\n"
    "clock reading the seed, Render Each Change off, for the given number of frames.\n"
    "\n"
    "Options:\n"
    "  -h, --help           Show this help and exit.\n"
    "  --seed S             Clock reading S (0..4294967295) that seeds both the fill and the run.\n"
    "  --seeds LIST         Run once per seed, in parallel: a list such as 1-8 or 3,7,20-25.\n"
    "  --fill-seed A --run-seed B\n"
    "                       Clock readings for Fill World and for Run apart, as when the\n"
    "                       two buttons were pressed at different times.\n"
    "  --frames N           Frames of 250,000 trials to run, 1..999 (default 999).\n"
    "  --threshold T        Like neighbours a destination needs, 0..7 (default 0).\n"
    "  --map FILE.bmp       Turn this bitmap's red channel into the threshold map and run\n"
    "                       with the bitmap rule on.\n"
    "  --image OUT.png      Write the final world as a 500 x 500 PNG.\n"
    "  --stats OUT.csv      Write one CSV row of measures per frame (- for standard output).\n"
    "  --plot OUT.png       Draw the per-frame measures as a chart (PNG).\n"
    "  --summary OUT.csv    Write one CSV row per seed (- for standard output; a sweep\n"
    "                       prints it there when this is not given).\n"
    "  --jobs N             Runs at once (default: one per processor).\n"
    "  --block-side N       Side of the square blocks over which theil_h and dissimilarity\n"
    "                       are measured: 1, 2, 4, 5, 10 (default), 20, 25, 50, 100, 125,\n"
    "                       250 or 500.\n"
    "\n"
    "In a sweep every output but the summary gets one file per seed: world.png becomes\n"
    "world-seed7.png. Every file is written whole or not at all; an existing device or FIFO\n"
    "is written into, never replaced. Errors give one line and exit status 2.\n"
    "\n"
    "Examples:\n"
    "  vellorin-batch --seed 42 --frames 200 --threshold 3 --image world.png --plot chart.png\n"
    "  vellorin-batch --seeds 1-16 --frames 100 --threshold 3 --stats run.csv --summary sweep.csv\n";

// Options that take a value, and where each value goes.
enum class Option { Seed, Seeds, FillSeed, RunSeed, Frames, Threshold, Map, Image, Stats, Plot, Summary, Jobs, BlockSide };
// A name missing here is refused as unknown. A new option needs an enumerator, an entry here and
// code in ParseBatchOptions that reads its value.
const std::map<std::string, Option, std::less<>> Options = {
    {"--seed", Option::Seed},   {"--seeds", Option::Seeds},   {"--fill-seed", Option::FillSeed},
    {"--run-seed", Option::RunSeed},   {"--frames", Option::Frames},
    {"--threshold", Option::Threshold}, {"--map", Option::Map}, {"--image", Option::Image},
    {"--stats", Option::Stats}, {"--plot", Option::Plot},     {"--summary", Option::Summary},
    {"--jobs", Option::Jobs},   {"--block-side", Option::BlockSide}};

}  // namespace

// Expands the list in the order written, so "3,7,20-22" gives 3, 7, 20, 21, 22. Duplicates are
// kept; the caller looks for them. An empty item, as in "3,,5" or after a last comma, makes the
// whole list malformed.
std::optional<std::vector<std::uint32_t>> ParseSeedList(const std::string& text, std::size_t limit) {
  std::vector<std::uint32_t> seeds;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string_view item = std::string_view(text).substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const std::size_t dash = item.find('-');
    if (dash != std::string_view::npos && item.find('-', dash + 1) != std::string_view::npos) return std::nullopt;
    const auto first = ParseWhole(item.substr(0, dash), 0, 4294967295LL);
    // A single number is a range of one. An open range such as "5-" or "-5" leaves one side empty,
    // which ParseWhole refuses.
    const auto last = dash == std::string_view::npos ? first : ParseWhole(item.substr(dash + 1), 0, 4294967295LL);
    if (!first || !last || *last < *first) return std::nullopt;
    // Tested before anything is added, so 0-4294967295 is refused without filling memory. A range
    // holds last - first + 1 seeds, hence >=: with a limit of 100000, 1-100000 passes and 0-100000
    // does not. The size never exceeds the limit, so the subtraction cannot wrap.
    if (std::size_t(*last - *first) >= limit - seeds.size()) return std::nullopt;
    // The counter is wider than a seed: a 32-bit one would wrap after 4294967295 and the loop
    // would not end.
    for (long long seed = *first; seed <= *last; ++seed) seeds.push_back(std::uint32_t(seed));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return seeds;
}

// Puts the seed before the first dot of the file name, so out.d/run.csv.gz becomes
// out.d/run-seed7.csv.gz. Dots in folder names are ignored. A name with no dot, or one that begins
// with a dot, gets the seed at its end.
std::string PathForSeed(const std::string& path, std::uint32_t seed) {
  const std::size_t nameStart = path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1;
  const std::size_t dot = path.find('.', nameStart);
  const std::size_t stemEnd = (dot == std::string::npos || dot == nameStart) ? path.size() : dot;
  return path.substr(0, stemEnd) + "-seed" + std::to_string(seed) + path.substr(stemEnd);
}

ParseResult ParseBatchOptions(const std::vector<std::string>& arguments) {
  ParseResult result;
  // Copies the result out with its error set and its options still empty.
  auto fail = [&result](const std::string& why) {
    result.error = why;
    return result;
  };

  std::map<Option, std::string> values;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Help ends the parse at once, but only if no earlier argument was already refused.
    if (argument == "-h" || argument == "--help") {
      result.message = Help;
      return result;
    }
    if (argument.rfind("--", 0) != 0 || argument == "--") return fail("unexpected argument: " + argument);
    const std::size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    const auto option = Options.find(name);
    if (option == Options.end()) return fail("unknown option: " + name);
    // Both --name=value and --name value are accepted, and a repeated option keeps its last value.
    // In the second form the next argument is taken whatever it looks like, which lets "--stats -"
    // through.
    if (equals != std::string::npos) {
      values[option->second] = argument.substr(equals + 1);
    } else {
      if (i + 1 >= arguments.size()) return fail(name + " needs a value");
      values[option->second] = arguments[++i];
    }
  }
  auto given = [&](Option o) { return values.count(o) > 0; };
  // The fallback is text too, so a default passes through the same parsing and range check as a
  // given value.
  auto value = [&](Option o, const std::string& fallback = {}) { return given(o) ? values[o] : fallback; };

  BatchOptions options;
  const bool separateSeeds = given(Option::FillSeed) || given(Option::RunSeed);
  // The fill and run pair counts as one way to seed, and exactly one way must be used. Half a pair
  // passes here and is caught by the next check.
  if (int(given(Option::Seed)) + int(given(Option::Seeds)) + int(separateSeeds) != 1)
    return fail("give one of --seed S, --seeds LIST, or --fill-seed A with --run-seed B");
  if (separateSeeds && !(given(Option::FillSeed) && given(Option::RunSeed)))
    return fail("--fill-seed and --run-seed go together");
  // Writes its own message into result.error, so callers only have to return result when it gives
  // nothing.
  auto seedOf = [&](Option option, const char* name) -> std::optional<std::uint32_t> {
    const auto seed = ParseWhole(value(option), 0, 4294967295LL);
    if (!seed) result.error = std::string(name) + " must be a whole number from 0 to 4294967295, not '" + value(option) + "'";
    return seed ? std::optional<std::uint32_t>(std::uint32_t(*seed)) : std::nullopt;
  };
  if (given(Option::Seed) || separateSeeds) {
    const auto fillSeed = given(Option::Seed) ? seedOf(Option::Seed, "--seed") : seedOf(Option::FillSeed, "--fill-seed");
    if (!fillSeed) return result;
    options.seeds = {*fillSeed};
    if (separateSeeds) {
      options.runSeed = seedOf(Option::RunSeed, "--run-seed");
      if (!options.runSeed) return result;
    }
  } else {
    const auto list = ParseSeedList(value(Option::Seeds), MaxSeeds);
    if (!list)
      return fail("--seeds must be seeds 0..4294967295 or ranges A-B, separated by commas, at most " +
                  std::to_string(MaxSeeds) + " in all, not '" + value(Option::Seeds) + "'");
    // Sorting brings equal seeds together for adjacent_find: "3,1-4" sorts to 1, 2, 3, 3, 4 and is
    // refused. A copy is sorted so that the runs keep the order given. Two runs of one seed would
    // get the same name from PathForSeed.
    std::vector<std::uint32_t> sorted = *list;
    std::sort(sorted.begin(), sorted.end());
    if (const auto twice = std::adjacent_find(sorted.begin(), sorted.end()); twice != sorted.end())
      return fail("--seeds names seed " + std::to_string(*twice) + " more than once");
    options.seeds = *list;
  }

  const auto frames = ParseWhole(value(Option::Frames, "999"), 1, 999);
  if (!frames) return fail("--frames must be a whole number from 1 to 999, not '" + value(Option::Frames) + "'");
  options.frames = int(*frames);

  const auto threshold = ParseWhole(value(Option::Threshold, "0"), 0, 7);
  if (!threshold) return fail("--threshold must be a whole number from 0 to 7, not '" + value(Option::Threshold) + "'");
  options.threshold = int(*threshold);

  // hardware_concurrency may return 0 when the count is unknown, and then one job is used.
  options.jobs = int(std::max(1u, std::thread::hardware_concurrency()));
  if (given(Option::Jobs)) {
    const auto jobs = ParseWhole(value(Option::Jobs), 1, 256);
    if (!jobs) return fail("--jobs must be a whole number from 1 to 256, not '" + value(Option::Jobs) + "'");
    options.jobs = int(*jobs);
  }

  if (given(Option::BlockSide)) {
    const auto side = ParseWhole(value(Option::BlockSide), 1, 500);
    if (!side || !analysis::IsBlockSide(int(*side)))
      return fail("--block-side must divide 500 (10, 20, 25, 50 ...), not '" + value(Option::BlockSide) + "'");
    options.blockSide = int(*side);
  }

  // Ties each path option to the field it fills, so that one loop handles them alike.
  const std::tuple<const char*, Option, std::string*> paths[] = {{"--map", Option::Map, &options.mapPath},
                                                                  {"--image", Option::Image, &options.imagePath},
                                                                  {"--stats", Option::Stats, &options.statsPath},
                                                                  {"--plot", Option::Plot, &options.plotPath},
                                                                  {"--summary", Option::Summary, &options.summaryPath}};
  for (const auto& [name, option, path] : paths) {
    if (!given(option)) continue;
    *path = value(option);
    // An empty field means "not given" further down, so "--image=" would otherwise be silently
    // dropped.
    if (path->empty()) return fail(std::string(name) + " needs a file name, not an empty one");
  }
  for (const std::string* picture : {&options.mapPath, &options.imagePath, &options.plotPath})
    if (*picture == "-") return fail("pictures are files: '-' (standard output) is only for --stats and --summary");
  // IsSweep counts the seeds, so this check must come after they are stored.
  if (options.IsSweep() && options.statsPath == "-")
    return fail("--stats - cannot hold a sweep's one file per seed: give a file name");

  const bool writesSomething = !options.imagePath.empty() || !options.statsPath.empty() ||
                               !options.plotPath.empty() || !options.summaryPath.empty();
  // A sweep may name no output because its summary then goes to standard output.
  if (!writesSomething && !options.IsSweep()) return fail("nothing to write: give --image, --stats, --plot or --summary");
  // Set only after every check has passed, so options with a value means a usable command line.
  result.options = options;
  return result;
}

}  // namespace vellorin::batch
