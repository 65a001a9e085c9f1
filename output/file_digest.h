// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace vellorin::output {

// SHA-256 of a file's bytes, read in pieces, as lower-case hex; empty when it cannot be read.
std::string Sha256OfFile(const std::string& path);

}  // namespace vellorin::output
