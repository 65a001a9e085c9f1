// SPDX-License-Identifier: Apache-2.0
#include "experiments/maps.h"

#include <sys/stat.h>

#include "experiments/grid.h"
#include "bitmap/bitmap_operations.h"
#include "output/file_digest.h"
#include "output/world_png.h"

namespace vellorin::experiments {

namespace {

// The file's name as the tables and the metadata write it; the file is opened by its bytes.
std::string NameOf(const std::string& path) {
  return output::NameAsText(path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1));
}

}  // namespace

std::string LoadInputs(const BatchOptions& options, RunInputs& inputs) {
  // The grid's largest world, and its models' sizes and groups.
  int width = 0, height = 0;
  std::vector<ModelSettings> models;
  AxesOf(options, RunInputs{}).ForEachModel([&](const ModelSettings& settings) {
    width = std::max(width, settings.width);
    height = std::max(height, settings.height);
    models.push_back(settings);
    return std::string();
  });
  std::vector<LoadedMap>& maps = inputs.maps;
  maps.clear();
  for (const std::string& path : options.mapPaths) {
    LoadedMap map;
    map.path = path;
    map.name = NameOf(path);
    try {
      LoadedBitmap bitmap;
      bitmap.KeepUpTo(std::max(width, int(WorldSize)), std::max(height, int(WorldSize)));
      bitmap.LoadFromNativePath(path);
      map.thresholds = ThresholdsFromBitmap(bitmap, width, height);
      map.width = width;
      map.height = height;
    } catch (const BitmapError& error) {
      return path + ": " + error.what();
    }
    // Its hash names the map in every result: it must be a file that reads the same twice.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return path + ": a map must be a regular file";
    map.sha256 = output::Sha256OfFile(path);
    if (map.sha256.empty()) return path + ": cannot be read again to take its SHA-256";
    maps.push_back(std::move(map));
  }
  if (!options.worldPath.empty()) {
    std::string error;
    int groups = MaxGroups;
    for (const ModelSettings& model : models) {
      if (model.width != width || model.height != height)
        return "--world gives every run the same world, so every run's world must be one size";
      groups = std::min(groups, model.groups);
    }
    inputs.world = output::LoadWorldCells(options.worldPath, width, height, groups, error);
    if (!inputs.world) return error;
    inputs.worldName = NameOf(options.worldPath);
    inputs.worldSha256 = output::Sha256OfFile(options.worldPath);
  }
  return {};
}

}  // namespace vellorin::experiments
