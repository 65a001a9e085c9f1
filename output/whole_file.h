// SPDX-License-Identifier: Apache-2.0
#pragma once

// Writing result files so that nothing is lost: a regular file is replaced whole or not at
// all (a temporary file beside it, every byte checked through to the disk, then renamed),
// and anything else that already exists (a device, a FIFO, a link to one) is written
// straight into, never replaced. Paths are the file system's own bytes.
#include <fcntl.h>

#include <string>
#include <string_view>

namespace vellorin::output {

inline constexpr std::string_view StandardOutputPath = "-";

// When a file written whole reaches the disk: at once (synced before it is renamed into
// place, and the rename synced), or later, by the caller's one sync of many files
// (syncfs), which costs a tenth of a sync each.
enum class Durability { Now, Later };

// Before any work: can `path` be written? Empty when it can, otherwise the reason,
// as "cannot write PATH: ...".
std::string CheckWritable(const std::string& path);

// Writes every byte to the open `fd`, through short writes and signals; false with errno
// set when it cannot.
bool WriteAll(int fd, std::string_view bytes);

// Writes `bytes` to `path` ("-" is standard output). Empty on success, otherwise the
// reason; on failure a regular file keeps its old contents.
std::string WriteWhole(const std::string& path, std::string_view bytes);

// The same for a file written piece by piece: nothing shows at `path` (when it is a
// regular file) until Commit succeeds; a writer dropped without Commit leaves no trace.
class WholeFileWriter {
 public:
  WholeFileWriter() = default;
  WholeFileWriter(const WholeFileWriter&) = delete;
  WholeFileWriter& operator=(const WholeFileWriter&) = delete;
  ~WholeFileWriter();

  std::string Open(const std::string& path);  // empty, or the reason
  // The same for `name` inside the folder open as `folderFd`, never through a link:
  // whatever stands at `name` is replaced. `shownPath` names it in messages. With
  // `removeStale`, a killed process's temporaries of that name go first (the caller that
  // cleared the whole folder already says false).
  std::string OpenIn(int folderFd, const std::string& name, const std::string& shownPath, bool removeStale = true);
  std::string Append(std::string_view bytes);  // empty, or the reason; later calls repeat it
  std::string Commit(Durability durability = Durability::Now);  // empty, or the reason

 private:
  std::string Fail(int error);
  std::string CreateTemporary();  // beside target_, in folderFd_
  void Abandon();

  std::string path_, target_, temporary_;  // temporary_ empty: written in place
  int folderFd_ = AT_FDCWD;  // what target_ and temporary_ are relative to
  int fd_ = -1;
  bool ownsFd_ = false;
  bool exists_ = false;
  unsigned mode_ = 0;
  std::string error_;
};

// The name of a temporary file beside `name` (a bare name, or a path): hidden, and
// telling which process of which host made it.
std::string TemporaryNameFor(const std::string& name);

// Whether `name` is a temporary file that a process of this host left behind and that is
// no longer running, so that nothing will ever finish it.
bool IsStaleTemporary(const std::string& name);

// From now on a write past the file-size limit (SIGXFSZ) or into a pipe whose reader has
// gone (SIGPIPE) fails like any other write, with its reason (EFBIG, EPIPE), instead of
// killing the process before it can say so or clean up.
void FailWritesInsteadOfSignals();

// Two paths with the same identity name the same file (links, "./a" and "a" alike).
std::string FileIdentity(const std::string& path);

}  // namespace vellorin::output
