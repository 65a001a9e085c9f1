// SPDX-License-Identifier: Apache-2.0
#pragma once

// A folder of its own for a test, under the system's temporary folder, removed with all it
// holds when the test is done.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace vellorin {

struct ScratchFolder {
  std::filesystem::path path;
  explicit ScratchFolder(const char* prefix = "vellorin-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    path = mkdtemp(pattern.data());
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() { std::filesystem::remove_all(path); }
  // The path of `name` in it.
  std::string File(const std::string& name) const { return (path / name).string(); }
};

}  // namespace vellorin
