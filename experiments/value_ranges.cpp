// SPDX-License-Identifier: Apache-2.0
#include "experiments/value_ranges.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace vellorin::experiments {

namespace {

// Expands a range such as 0.5-0.9/0.1 into its values, written as text. ExpandRange splits the
// text, ReadDecimal turns the three numbers into whole counts of billionths, the checks and steps
// are done on those integers, and WriteDecimal turns each count back into text. No floating point
// is involved, so "does the step land on TO" is an exact remainder test. Values are appended only
// after every check has passed, so a refused range leaves the caller's list as it was.
constexpr int MaxDecimals = 9;
constexpr std::int64_t Unit = 1'000'000'000;  // 10^MaxDecimals

// A number such as 0.25 as a count of billionths, with the decimals it was written with.
struct Decimal {
  std::int64_t billionths = 0;
  int decimals = 0;
};

std::optional<Decimal> ReadDecimal(std::string_view text) {
  Decimal number;
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot), fraction = dot == std::string_view::npos ? "" : text.substr(dot + 1);
  // Both sides of a dot need digits, so ".5" and "5." are refused. Six whole digits at most keep
  // the count below 10^15, well inside 64 bits.
  if (whole.empty() || whole.size() > 6 || (dot != std::string_view::npos && fraction.empty()) ||
      fraction.size() > MaxDecimals)
    return std::nullopt;
  for (char c : whole) {
    if (c < '0' || c > '9') return std::nullopt;
    number.billionths = number.billionths * 10 + (c - '0');
  }
  number.billionths *= Unit;
  std::int64_t scale = Unit;
  for (char c : fraction) {
    if (c < '0' || c > '9') return std::nullopt;
    // Each digit is worth a tenth of the one before: 0.25 adds 2 x 100,000,000 and 5 x 10,000,000,
    // making 250,000,000.
    scale /= 10;
    number.billionths += (c - '0') * scale;
  }
  number.decimals = int(fraction.size());
  return number;
}

std::string WriteDecimal(std::int64_t billionths, int decimals) {
  std::string text = std::to_string(billionths / Unit);
  if (decimals == 0) return text;
  std::string fraction = std::to_string(billionths % Unit);
  // The remainder loses its leading zeros as a number: 1.05 leaves "50000000", padded to
  // "050000000" and cut to two decimals as "05". Trailing zeros then go, so 1.50 is written 1.5
  // and 1.00 is written 1.
  fraction.insert(0, std::size_t(MaxDecimals) - fraction.size(), '0');
  fraction.resize(std::size_t(decimals));
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  return fraction.empty() ? text : text + "." + fraction;
}

}  // namespace

std::string ExpandRange(std::string_view text, std::vector<std::string>& values) {
  const std::string named = "the range '" + std::string(text) + "'";
  const std::size_t slash = text.find('/');
  const std::size_t dash = text.find('-');
  if (slash == std::string_view::npos || dash == std::string_view::npos || dash == 0 || dash > slash)
    return named + " is not FROM-TO/STEP, such as 0.5-0.9/0.1 or 0%-100%/10%";
  std::string_view from = text.substr(0, dash), to = text.substr(dash + 1, slash - dash - 1), step = text.substr(slash + 1);
  const bool percent = !from.empty() && from.back() == '%';
  // All three parts must agree with FROM on the percent sign, which is cut off here so that
  // ReadDecimal sees digits and a dot only.
  for (std::string_view* part : {&from, &to, &step}) {
    const bool hasPercent = !part->empty() && part->back() == '%';
    if (hasPercent != percent) return named + " mixes shares (30%) and plain numbers";
    if (hasPercent) part->remove_suffix(1);
  }
  const auto first = ReadDecimal(from), last = ReadDecimal(to), stride = ReadDecimal(step);
  if (!first || !last || !stride) return named + " is not FROM-TO/STEP with numbers of at most 9 decimals";
  if (stride->billionths == 0) return named + " has a step of 0";
  if (last->billionths < first->billionths) return named + " goes down: FROM must not be above TO";
  const std::int64_t span = last->billionths - first->billionths;
  // The range holds one value more than this quotient, so 9,999 steps (10,000 values) pass and
  // 10,000 steps do not.
  if (span / stride->billionths >= std::int64_t(MaxRangeValues))
    return named + " has more than " + std::to_string(MaxRangeValues) + " values";
  if (span % stride->billionths != 0) {
    // For 0-1/0.3 the quotient is 3, so the message names 0.9 as the last value reached.
    const std::int64_t reached = first->billionths + span / stride->billionths * stride->billionths;
    const int decimals = std::max({first->decimals, last->decimals, stride->decimals});
    return named + " does not reach " + std::string(to) + (percent ? "%" : "") + " in steps of " + std::string(step) +
           (percent ? "%" : "") + " (" + WriteDecimal(reached, decimals) + (percent ? "%" : "") + " is the last)";
  }
  const int decimals = std::max({first->decimals, last->decimals, stride->decimals});
  // The step is above zero and divides the span exactly, so the last pass writes TO itself.
  for (std::int64_t value = first->billionths; value <= last->billionths; value += stride->billionths)
    values.push_back(WriteDecimal(value, decimals) + (percent ? "%" : ""));
  return {};
}

}  // namespace vellorin::experiments
