// SPDX-License-Identifier: Apache-2.0
#pragma once

// `vellorin-batch verify DIR`: an experiment folder checked to the last byte. grid.json
// against the manifests, the process records and metadata.json; every run file against
// its run of the grid and the digest its manifest gives; summary.csv and frames.csv
// against the run files, row by row, and against the digests merge recorded; and a sample
// of runs made again from their own records, every byte of each one's run file, world
// picture, animation and snapshots compared.
#include <cstddef>
#include <functional>
#include <string>

namespace vellorin::experiments {

struct VerifyRequest {
  std::string folder;
  std::size_t sample = 3;  // runs made again, spread over the grid
  bool all = false;        // every run made again
};

struct VerifyProblem {
  std::string file;  // the folder's path and the file's inside it
  std::size_t run = 0;  // the run it is of; 0 for none
  std::string what;
  std::string Line() const { return file + (run ? ": run " + std::to_string(run) : std::string()) + ": " + what; }
};

struct VerifyResult {
  std::size_t problems = 0;
  std::string cannotCheck;  // why (some of) the folder could not be checked
  std::string summary;      // the last line: what was checked
  int ExitStatus() const { return problems ? 1 : cannotCheck.empty() ? 0 : 2; }
};

// Each problem goes to `found` as it is found.
VerifyResult VerifyFolder(const VerifyRequest& request, const std::function<void(const VerifyProblem&)>& found);

}  // namespace vellorin::experiments
