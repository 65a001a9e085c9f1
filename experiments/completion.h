// SPDX-License-Identifier: Apache-2.0
#pragma once

// vellorin-batch's bash completion, made from its options' table and the settings table, so
// that it offers exactly what the runner takes.
#include <string>

namespace vellorin::experiments {

std::string BashCompletion();

}  // namespace vellorin::experiments
