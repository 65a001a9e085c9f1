// SPDX-License-Identifier: Apache-2.0
#include "experiments/manifest.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "experiments/run_file.h"
#include "output/csv_reader.h"
#include "output/sha256.h"
#include "output/whole_file.h"

namespace vellorin::experiments {

namespace {

// Keeps append-only lists of SHA-256 digests for a grid's run files, and reads them back. A writer
// opens a manifest of its own, begins it with the digest of grid.json, then gathers a line per run
// and writes them in batches, since syncing the disk for each run would be slow. Reading merges
// the manifests into one digest per run, and collects whatever does not fit as problems instead of
// stopping. The digests of the two tables go in a separate manifest with no grid.json line.
constexpr std::size_t BatchFiles = 256;
constexpr std::chrono::milliseconds BatchAge{1000};

// The form sha256sum writes: 64 hex digits, two spaces, the file's name. ReadSome takes lines
// apart at these fixed places.
std::string Line(const Digest& digest, const std::string& file) { return HexOf(digest) + "  " + file + "\n"; }

}  // namespace

std::optional<Digest> DigestFromHex(std::string_view hex) {
  if (hex.size() != 64) return std::nullopt;
  Digest digest{};
  for (std::size_t i = 0; i < 64; ++i) {
    const char c = hex[i];
    // Capitals are refused, so a digest has just one accepted spelling, the one HexOf writes.
    const int value = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (value < 0) return std::nullopt;
    // Two digits fill one byte, the high one first: "a3" gives 10, then 10 * 16 + 3 = 163.
    digest[i / 2] = std::uint8_t(digest[i / 2] * 16 + value);
  }
  return digest;
}

std::string HexOf(const Digest& digest) {
  static const char* const Hex = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : digest) {
    text += Hex[byte >> 4];
    text += Hex[byte & 15];
  }
  return text;
}

Digest DigestOf(std::string_view bytes) {
  output::Sha256 sha;
  sha.Add(bytes);
  // The dereference relies on HexDigest giving 64 lowercase hex digits, the one form DigestFromHex
  // accepts.
  return *DigestFromHex(sha.HexDigest());
}

ManifestWriter::~ManifestWriter() {
  if (fd_ >= 0) {
    Flush();
    ::close(fd_);
  }
}

std::string ManifestWriter::Open(const output::Folder& root, const std::string& name, const Digest& gridDigest,
                                 const output::Folder& runs) {
  std::string error;
  const std::optional<output::Folder> manifests = root.Inside(ManifestsFolder, true, error);
  if (!manifests) return error;
  // A process that runs a grid twice in one second (Python's batch_run) keeps a manifest a run.
  for (int again = 1; fd_ < 0; ++again) {
    std::string numbered = name;
    if (again > 1) {
      std::string suffix = "-";
      suffix += std::to_string(again);
      // Seven is the length of ".sha256", so "x.sha256" becomes "x-2.sha256" and keeps the ending
      // ReadSome looks for. The name passed in must end that way.
      numbered.insert(numbered.size() - 7, suffix);
    }
    path_ = manifests->PathOf(numbered);
    fd_ = ::openat(manifests->Descriptor(), numbered.c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0666);
    // Only a name already taken leads to another try; O_EXCL makes sure that no existing manifest
    // is appended to.
    if (fd_ < 0 && (errno != EEXIST || again >= 1000)) return "cannot write " + path_ + ": " + std::strerror(errno);
  }
  runsFd_ = runs.Descriptor();
  // The folder is synced as well as the file, or the manifest's name could be lost in a crash
  // although its contents were on the disk.
  if (!output::WriteAll(fd_, Line(gridDigest, "grid.json")) || fsync(fd_) != 0 || fsync(manifests->Descriptor()) != 0)
    return "cannot write " + path_ + ": " + std::strerror(errno);
  return {};
}

std::string ManifestWriter::Written(std::size_t run, const Digest& digest) {
  std::unique_lock guard(lock_);
  if (pendingFiles_ == 0) pendingSince_ = std::chrono::steady_clock::now();
  pending_ += Line(digest, "runs/" + RunFileName(run));
  ++pendingFiles_;
  // The age is looked at only when a run comes in, as no timer runs: after a quiet spell, lines
  // wait for the next run or for Flush.
  if (pendingFiles_ < BatchFiles && std::chrono::steady_clock::now() - pendingSince_ < BatchAge) return {};
  return FlushTaken(guard);
}

std::string ManifestWriter::Flush() {
  std::unique_lock guard(lock_);
  return FlushTaken(guard);
}

// Call with lock_ held through guard. Once a batch is taken the lock is released, and it is not
// held again on return.
std::string ManifestWriter::FlushTaken(std::unique_lock<std::mutex>& guard) {
  if (pendingFiles_ == 0 || fd_ < 0) return {};
  // The batch is taken, so that the other threads' runs go on into the next one meanwhile.
  const std::string lines = std::move(pending_);
  pending_.clear();
  pendingFiles_ = 0;
  guard.unlock();
  // Taken only after lock_ is released, so a slow disk holds up other flushes but not threads
  // adding lines. Two batches may land in either order, which is harmless because run lines are
  // read in any order.
  std::lock_guard flushing(flushLock_);
  // The files (and their names in the folder) on the disk first, then the lines that vouch for them.
  if (syncfs(runsFd_) != 0 || !output::WriteAll(fd_, lines) || fdatasync(fd_) != 0)
    return "cannot write " + path_ + ": " + std::strerror(errno);
  return {};
}

namespace {

Manifests ReadSome(const output::Folder& root, std::size_t runCount, const Digest& gridDigest, bool tablesOnly) {
  Manifests said;
  std::string error;
  const std::optional<output::Folder> manifests = root.Inside(ManifestsFolder, false, error);
  if (!manifests) return said;
  std::vector<std::string> names = manifests->Names();
  // Sorted so that the problems, and which of two differing digests is kept, do not depend on the
  // order the folder lists its names.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (name.empty() || name[0] == '.' || !name.ends_with(".sha256") || (tablesOnly && name != TablesManifest)) continue;
    const std::string shown = std::string(ManifestsFolder) + "/" + name;
    output::CsvFileReader reader;
    if (reader.Open(*manifests, name) != output::Folder::Read::Done) {
      said.problems.push_back(shown + ": not a regular file that can be read");
      continue;
    }
    const bool tables = name == TablesManifest;
    if (!tables && said.digests.empty()) {
      // Runs count from 1, so slot 0 stays unused. Both vectors stay empty when there is no run
      // manifest.
      said.digests.resize(runCount + 1);
      said.recorded.resize(runCount + 1);
    }
    said.any = said.any || !tables;
    // A manifest's lines hold no comma and no quote: each is one record of one field.
    bool stopped = false;
    for (std::size_t line = 1; const auto record = reader.Next(); ++line) {
      const std::string& text = record->front();
      // 66 is the 64 digits and two spaces, so a longer text has at least one character of file
      // name.
      const std::optional<Digest> digest =
          record->size() == 1 && text.size() > 66 && text.compare(64, 2, "  ") == 0 ? DigestFromHex(text.substr(0, 64))
                                                                                   : std::nullopt;
      const std::string file = digest ? text.substr(66) : std::string();
      const std::string where = shown + ": line " + std::to_string(line);
      if (tables) {
        if (digest && file == "summary.csv") said.summary = digest;
        else if (digest && file == "frames.csv") said.frames = digest;
        else said.problems.push_back(where + " is not the digest of summary.csv or frames.csv");
        continue;
      }
      if (line == 1) {
        if (!digest || file != "grid.json") {
          said.problems.push_back(where + " is not grid.json's digest");
          stopped = true;
          break;
        }
        // A manifest begun for another grid is dropped whole, since its run numbers may mean
        // different runs.
        if (*digest != gridDigest) {
          said.problems.push_back("grid.json: changed since " + shown + " was begun (its SHA-256 is not the one there)");
          stopped = true;
          break;
        }
        continue;
      }
      const std::optional<std::size_t> run =
          digest && file.starts_with("runs/") ? RunOfFileName(file.substr(5)) : std::nullopt;
      if (!run || *run < 1 || *run > runCount) {
        said.problems.push_back(where + " is not the digest of a run file of the grid");
        continue;
      }
      // 0 is no digest yet, 1 one digest, 2 digests that disagree. Repeats of the same digest pass
      // silently; a conflict keeps the first digest, is reported once, and stays at 2 whatever
      // follows.
      if (said.recorded[*run] == 0) {
        said.recorded[*run] = 1;
        said.digests[*run] = *digest;
      } else if (said.digests[*run] != *digest) {
        if (said.recorded[*run] == 1)
          said.problems.push_back(file + ": the manifests give it different digests (" + where + ")");
        said.recorded[*run] = 2;
      }
    }
    // A manifest given up at its first line already has its problem, so its ending is not reported
    // too.
    if (!stopped && reader.Truncated()) said.problems.push_back(shown + ": it ends inside a line");
  }
  return said;
}

}  // namespace

Manifests ReadManifests(const output::Folder& root, std::size_t runCount, const Digest& gridDigest) {
  return ReadSome(root, runCount, gridDigest, false);
}

// The count and digest passed here go unused: a tables manifest's lines are handled before either
// is looked at.
Manifests ReadTablesManifest(const output::Folder& root) { return ReadSome(root, 0, Digest{}, true); }

std::string WriteTablesManifest(const output::Folder& root, const Digest& summary, const Digest& frames) {
  std::string error;
  const std::optional<output::Folder> manifests = root.Inside(ManifestsFolder, true, error);
  if (!manifests) return error;
  return manifests->WriteWhole(TablesManifest, Line(summary, "summary.csv") + Line(frames, "frames.csv"));
}

}  // namespace vellorin::experiments
