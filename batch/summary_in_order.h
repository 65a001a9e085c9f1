// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "output/result_tables.h"
#include "output/whole_file.h"

namespace vellorin::experiments {

// The summary's rows in run order as the runs end in any order, kept in a scratch file
// (a million runs' rows are a gigabyte) until all are there: only then is the summary
// written, whole, where it was asked for.
class SummaryInOrder {
 public:
  ~SummaryInOrder() {
    if (scratch_) std::fclose(scratch_);
  }
  std::string Open(const output::TableShape& shape = {}) {
    scratch_ = std::tmpfile();
    if (!scratch_) return std::string("cannot make a scratch file for the summary: ") + std::strerror(errno);
    std::setvbuf(scratch_, nullptr, _IOFBF, 1 << 20);  // a megabyte a write, not 4 KB
    return Write(output::SummaryHeader(shape));
  }
  // Run `index`'s row (0-based): written once the rows before it are. Any thread; one at a
  // time writes, outside the lock, what has come in order meanwhile.
  std::string Add(std::size_t index, std::string row) {
    std::unique_lock guard(lock_);
    const std::size_t at = index - next_;
    if (at >= waiting_.size()) waiting_.resize(at + 1);
    waiting_[at] = std::move(row);  // never empty (a row ends in '\n'): an empty slot is one not yet there
    if (writing_) return {};      // the thread writing takes it up
    writing_ = true;
    std::string error;
    for (;;) {
      std::string batch;
      for (; !waiting_.empty() && !waiting_.front().empty(); waiting_.pop_front(), ++next_) {
        batch += waiting_.front();
      }
      if (batch.empty()) break;
      guard.unlock();
      if (error.empty()) error = Write(batch);
      guard.lock();
    }
    writing_ = false;
    if (!error.empty() && error_.empty()) error_ = error;
    return error;
  }
  std::string WriteTo(const std::string& path) {
    if (!error_.empty()) return error_;
    // What the scratch file's buffer holds goes to it first: a failure there is the summary's.
    if (std::fflush(scratch_) != 0 || std::ferror(scratch_))
      return std::string("cannot write the summary's scratch file: ") + std::strerror(errno);
    output::WholeFileWriter writer;
    if (std::string error = writer.Open(path); !error.empty()) return error;
    std::rewind(scratch_);
    char buffer[1 << 16];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, scratch_)) > 0;)
      if (std::string error = writer.Append(std::string_view(buffer, got)); !error.empty()) return error;
    if (std::ferror(scratch_)) return "cannot read back the summary's scratch file";
    return writer.Commit();
  }

 private:
  std::string Write(std::string_view bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), scratch_) != bytes.size())
      return std::string("cannot write the summary's scratch file: ") + std::strerror(errno);
    return {};
  }
  std::FILE* scratch_ = nullptr;
  std::mutex lock_;
  std::deque<std::string> waiting_;  // the rows from next_ on; empty: not yet there
  std::size_t next_ = 0;
  bool writing_ = false;
  std::string error_;
};

}  // namespace vellorin::experiments
