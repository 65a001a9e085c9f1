// SPDX-License-Identifier: Apache-2.0
#pragma once

// What an experiment folder's files were when they were written, so that an edited file
// is noticed without running anything again. Each process that writes runs keeps its own
// manifest, manifests/NAME.sha256, in the form sha256sum reads (`cd DIR && sha256sum -c
// manifests/*.sha256` checks a folder by hand): its first line grid.json's digest, then a
// line per run file. Run files are written without a sync each; a batch of them is synced
// at once and only then recorded, so every file a manifest names survives a power cut, and
// a run file that no manifest names was in flight when its process died: it is run again.
// Merge records the tables it writes in manifests/tables.sha256.
#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/folder.h"

namespace vellorin::experiments {

inline constexpr const char* ManifestsFolder = "manifests";
inline constexpr const char* TablesManifest = "tables.sha256";

using Digest = std::array<std::uint8_t, 32>;
std::optional<Digest> DigestFromHex(std::string_view hex);
std::string HexOf(const Digest& digest);
Digest DigestOf(std::string_view bytes);

// This process's manifest, added to as its run files are written.
class ManifestWriter {
 public:
  ManifestWriter() = default;
  ManifestWriter(const ManifestWriter&) = delete;
  ManifestWriter& operator=(const ManifestWriter&) = delete;
  ~ManifestWriter();

  // Starts manifests/NAME.sha256 in `root` with `gridDigest`; `runs` is the folder whose
  // files it records. Empty, or the reason.
  std::string Open(const output::Folder& root, const std::string& name, const Digest& gridDigest,
                   const output::Folder& runs);
  // Run `run`'s file was just written (Durability::Later) with these bytes' digest: it is
  // recorded with its batch, which is synced and recorded once it has 256 files or is a
  // second old. Any thread. Empty, or the reason.
  std::string Written(std::size_t run, const Digest& digest);
  // Syncs and records the batch pending. Empty, or the reason.
  std::string Flush();

 private:
  std::string FlushTaken(std::unique_lock<std::mutex>& guard);

  std::mutex lock_, flushLock_;
  std::string pending_;  // the batch's lines
  std::size_t pendingFiles_ = 0;
  std::chrono::steady_clock::time_point pendingSince_;
  int fd_ = -1, runsFd_ = -1;
  std::string path_;
};

// What the folder's manifests say.
struct Manifests {
  bool any = false;  // a folder of an earlier version has none: its files are only checked
  // By run: the digest recorded for its file, when one is.
  std::vector<Digest> digests;
  std::vector<std::uint8_t> recorded;  // 0 none, 1 one digest, 2 manifests that disagree
  std::vector<std::string> problems;   // "FILE: what is wrong", for verify
  std::optional<Digest> summary, frames;  // tables.sha256's

  enum class Says { Nothing, Same, Other };
  Says Of(std::size_t run, const Digest& digest) const {
    if (run >= recorded.size() || recorded[run] == 0) return Says::Nothing;
    return recorded[run] == 1 && digests[run] == digest ? Says::Same : Says::Other;
  }
};

// Reads root's manifests for a grid of `runCount` runs whose grid.json has `gridDigest`
// (a manifest of another grid.json is a problem, and its runs are not taken).
Manifests ReadManifests(const output::Folder& root, std::size_t runCount, const Digest& gridDigest);

// Only what manifests/tables.sha256 says (summary and frames), for a reader of the tables.
Manifests ReadTablesManifest(const output::Folder& root);

// manifests/tables.sha256: the digests of the tables merge wrote. Empty, or the reason.
std::string WriteTablesManifest(const output::Folder& root, const Digest& summary, const Digest& frames);

}  // namespace vellorin::experiments
