// SPDX-License-Identifier: Apache-2.0
#include "output/staged_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "output/whole_file.h"

namespace vellorin::output {

// Builds a folder under a temporary name inside its parent and renames it into place once its
// files are written. Open makes the hidden folder, WriteWhole passes each file on to it, and
// Commit swaps it in. A non-empty stagingName_ means that a hidden folder may still have to be
// removed, which the destructor does.
std::string StagedFolder::Open(Folder parent, const std::string& name) {
  parent.RemoveStaleTemporaries();
  parent_.emplace(std::move(parent));
  name_ = name;
  stagingName_ = TemporaryNameFor(name);
  std::string error;
  staging_ = parent_->Inside(stagingName_, true, error);
  if (!staging_) stagingName_.clear();
  return error;
}

std::string StagedFolder::WriteWhole(const std::string& file, std::string_view bytes) const {
  if (!staging_) return "cannot write " + name_ + "/" + file + ": the folder is not open";
  return staging_->WriteWhole(file, bytes);
}

std::string StagedFolder::Commit() {
  if (!parent_ || !staging_) return "cannot write " + name_ + ": the folder is not open";
  const int parent = parent_->Descriptor();
  fsync(staging_->Descriptor());
  // From here on WriteWhole and a second Commit answer that the folder is not open, even when the
  // rename below fails.
  staging_.reset();
  auto failure = [&] { return "cannot write " + parent_->PathOf(name_) + ": " + std::strerror(errno); };
  if (::renameat(parent, stagingName_.c_str(), parent, name_.c_str()) != 0) {
    struct stat existing {};
    if (fstatat(parent, name_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) return failure();
    // Something stands there (an older folder of pictures, or a planted link): moved
    // aside first, removed once the new folder is in place.
    const std::string old = TemporaryNameFor(name_);
    if (::renameat(parent, name_.c_str(), parent, old.c_str()) != 0) return failure();
    if (::renameat(parent, stagingName_.c_str(), parent, name_.c_str()) != 0) {
      // The message is made before the old folder is moved back, since that call can change errno.
      const std::string error = failure();
      ::renameat(parent, old.c_str(), parent, name_.c_str());
      return error;
    }
    parent_->RemoveTree(old);
  }
  // Tells the destructor that no hidden folder is left to remove.
  stagingName_.clear();
  fsync(parent);
  return {};
}

StagedFolder::~StagedFolder() {
  staging_.reset();
  if (parent_ && !stagingName_.empty()) parent_->RemoveTree(stagingName_);
}

}  // namespace vellorin::output
