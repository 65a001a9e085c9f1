// SPDX-License-Identifier: Apache-2.0
#include "experiments/run_pictures.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace vellorin::experiments {

namespace {

// Builds the names a run's pictures should have and looks for them on disk. MissingPictures takes
// its expected names from RunName and SnapshotNames, then tests each through the descriptor of the
// folder that holds it. A link, a directory or a failed stat counts as absent, and only names and
// file types are judged, never the content.
bool IsFile(const output::Folder& folder, const std::string& name) {
  struct stat info {};
  return fstatat(folder.Descriptor(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::string RunName(std::size_t run) {
  char name[32];
  std::snprintf(name, sizeof name, "run-%06zu", run);
  return name;
}

std::vector<std::string> SnapshotNames(int every, int framesRun) {
  std::vector<std::string> names;
  auto add = [&](int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", frame);
    names.emplace_back(name);
  };
  // With every = 10 and framesRun = 25 this adds 10 and 20, and the remainder below adds 25; with
  // 20 frames the loop already ends on the last one. `every` must be above zero, which
  // MissingPictures checks before calling.
  for (int frame = every; frame <= framesRun; frame += every) add(frame);
  if (framesRun % every != 0) add(framesRun);
  return names;
}

std::vector<std::string> MissingPictures(const output::Folder& root, const BatchOptions& options, std::size_t run,
                                         int framesRun) {
  std::vector<std::string> missing;
  const std::string name = RunName(run);
  auto inside = [&](const char* folder) {
    // The reason is dropped: a folder that cannot be opened makes its pictures missing, not the
    // check fail.
    std::string error;
    return root.Inside(folder, false, error);
  };
  auto need = [&](const char* folder, const std::string& file) {
    const std::optional<output::Folder> held = inside(folder);
    if (!held || !IsFile(*held, file)) missing.push_back(std::string(folder) + "/" + file);
  };
  if (!options.imagePath.empty()) need("worlds", name + ".png");
  if (!options.animationPath.empty()) need("animations", name + ".gif");
  if (options.snapshotEvery > 0) {
    // Exactly the pictures of this cadence: one missing, or one of another, means the
    // folder is made again.
    const std::vector<std::string> wanted = SnapshotNames(options.snapshotEvery, framesRun);
    std::optional<output::Folder> snapshots = inside("snapshots");
    std::optional<output::Folder> pictures;
    if (snapshots) {
      std::string error;
      pictures = snapshots->Inside(name, false, error);
    }
    std::vector<std::string> held = pictures ? pictures->Names() : std::vector<std::string>{};
    std::sort(held.begin(), held.end());
    // all_of is true of an empty list, so the test of `pictures` is what reports an absent folder
    // when no frame is wanted either.
    const bool allFiles = pictures && std::all_of(held.begin(), held.end(), [&](const std::string& file) {
                            return IsFile(*pictures, file);
                          });
    if (held != wanted || !allFiles) missing.push_back("snapshots/" + name + "/");
  }
  return missing;
}

}  // namespace vellorin::experiments
