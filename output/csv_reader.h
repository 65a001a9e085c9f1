// SPDX-License-Identifier: Apache-2.0
#pragma once

// A table read record by record, never whole: a study's frames.csv can be larger than the
// memory of the machine that reports it. Records are read as NextCsvRecord reads them.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "output/folder.h"
#include "output/sha256.h"

namespace vellorin::output {

class CsvFileReader {
 public:
  CsvFileReader() = default;
  CsvFileReader(const CsvFileReader&) = delete;
  CsvFileReader& operator=(const CsvFileReader&) = delete;
  ~CsvFileReader();

  // Opens `name` in `folder` (a regular file only, as Folder::ReadFile). With `digest`,
  // every byte read goes into it as well.
  Folder::Read Open(const Folder& folder, const std::string& name, Sha256* digest = nullptr);

  // The next record, or nullopt at the end of the file. Then Failed() says whether a
  // read failed and Truncated() whether the file ended inside a record.
  std::optional<std::vector<std::string>> Next();
  bool Failed() const { return failed_; }
  bool Truncated() const { return !failed_ && offset_ < buffer_.size(); }
  // Records returned so far: the last one's line, when no field holds a line end.
  std::size_t Records() const { return records_; }

 private:
  bool Fill();  // more bytes into the buffer; false at the end or on failure

  int fd_ = -1;
  Sha256* digest_ = nullptr;
  std::string buffer_;
  std::size_t offset_ = 0, records_ = 0;
  bool ended_ = false, failed_ = false;
};

}  // namespace vellorin::output
