// SPDX-License-Identifier: Apache-2.0
#pragma once

// The rule a run uses, in plain words made from its settings: who moves, where to, when an
// agent is content and when the run stops; for a newcomer (the page's "How it works", the
// window's Help), so that what it reads is the rule in force, not a general account.
#include <string>
#include <vector>

#include "core/model_settings.h"

namespace vellorin {

struct RuleInWords {
  std::string world;    // the world, its groups and neighbourhoods
  std::string content;  // when an agent is content
  std::string moves;    // who moves, and where to
  std::string frame;    // what a frame is
  std::string stops;    // when the run stops (before its frames cap)
};

RuleInWords DescribeRule(const ModelSettings& settings);

// A demand in words: "at least 3 like neighbours", "at least 30% of its occupied neighbours alike".
std::string DemandInWords(const Demand& demand);

}  // namespace vellorin
