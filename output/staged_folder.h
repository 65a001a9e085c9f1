// SPDX-License-Identifier: Apache-2.0
#pragma once

// A folder of files that appears whole or not at all, as a run's snapshots must: the files
// go into a hidden folder beside it, and Commit puts that folder in its place (whatever
// stood under the name before goes). Dropped without Commit, nothing shows and the hidden
// folder goes too; one left by a killed process is removed as a stale temporary.
#include <optional>
#include <string>
#include <string_view>

#include "output/folder.h"

namespace vellorin::output {

class StagedFolder {
 public:
  // For the folder `name` inside `parent`. Empty, or the reason nothing can be staged.
  std::string Open(Folder parent, const std::string& name);
  std::string WriteWhole(const std::string& file, std::string_view bytes) const;
  std::string PathOf(const std::string& file) const { return parent_->PathOf(name_) + "/" + file; }
  // Puts the staged folder in place; empty, or the reason (then the old folder stands).
  std::string Commit();

  StagedFolder() = default;
  StagedFolder(const StagedFolder&) = delete;
  StagedFolder& operator=(const StagedFolder&) = delete;
  ~StagedFolder();

 private:
  std::optional<Folder> parent_, staging_;
  std::string name_, stagingName_;
};

}  // namespace vellorin::output
