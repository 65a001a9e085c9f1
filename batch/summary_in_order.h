// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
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
  std::string Open() {
    scratch_ = std::tmpfile();
    if (!scratch_) return std::string("cannot make a scratch file for the summary: ") + std::strerror(errno);
    return Write(output::SummaryHeader());
  }
  // Run `index`'s row (0-based): written at once when the rows before it are, else kept until they are.
  std::string Add(std::size_t index, std::string row) {
    std::lock_guard guard(lock_);
    waiting_.emplace(index, std::move(row));
    for (auto next = waiting_.begin(); next != waiting_.end() && next->first == written_; next = waiting_.erase(next), ++written_)
      if (std::string error = Write(next->second); !error.empty()) return error;
    return {};
  }
  std::string WriteTo(const std::string& path) {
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
  std::map<std::size_t, std::string> waiting_;
  std::size_t written_ = 0;
};

}  // namespace vellorin::experiments
