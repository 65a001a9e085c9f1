// SPDX-License-Identifier: Apache-2.0
#include "output/csv_reader.h"

#include <unistd.h>

#include <cerrno>

#include "output/result_tables.h"

namespace vellorin::output {

// Serves CSV records out of a buffer that is topped up in reads of up to 1 MiB. Next parses at
// offset_ and calls Fill when no record is found there; Fill drops consumed bytes, appends new
// ones and feeds those to the digest.
CsvFileReader::~CsvFileReader() {
  if (fd_ >= 0) ::close(fd_);
}

Folder::Read CsvFileReader::Open(const Folder& folder, const std::string& name, Sha256* digest) {
  digest_ = digest;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buffer_.clear();
  offset_ = records_ = 0;
  ended_ = failed_ = false;
  return folder.OpenFile(name, fd_);
}

bool CsvFileReader::Fill() {
  if (ended_ || fd_ < 0) return false;
  // What is left of the buffer moves to its front, so that it holds a record or two, not the file.
  buffer_.erase(0, offset_);
  offset_ = 0;
  constexpr std::size_t Chunk = 1 << 20;
  const std::size_t had = buffer_.size();
  buffer_.resize(had + Chunk);
  ssize_t got;
  do got = ::read(fd_, buffer_.data() + had, Chunk);
  while (got < 0 && errno == EINTR);
  buffer_.resize(had + std::size_t(got > 0 ? got : 0));
  // Bytes before `had` were hashed by an earlier Fill.
  if (digest_ && got > 0) digest_->Add(std::string_view(buffer_).substr(had));
  if (got <= 0) {
    ended_ = true;
    failed_ = got < 0;
  }
  return got > 0;
}

std::optional<std::vector<std::string>> CsvFileReader::Next() {
  for (;;) {
    std::size_t at = offset_;
    if (auto record = NextCsvRecord(buffer_, at)) {
      // offset_ moves only when a record was parsed, so a failed parse is retried from the same
      // start after Fill.
      offset_ = at;
      ++records_;
      return record;
    }
    if (!Fill()) return std::nullopt;
  }
}

}  // namespace vellorin::output
