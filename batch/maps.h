#pragma once

#include <string>
#include <vector>

#include "batch/run_list.h"
#include "output/result_tables.h"

namespace vellorin::batch {

// Loads each map as BMP to array would, with its file name and the SHA-256 of its bytes.
// Returns the reason the first one fails (the loader's message), or empty.
std::string LoadMaps(const std::vector<std::string>& paths, std::vector<LoadedMap>& maps);

}  // namespace vellorin::batch
