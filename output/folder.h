// SPDX-License-Identifier: Apache-2.0
#pragma once

// A folder opened once and then used by name. Everything inside is reached relative to
// the folder's descriptor and never through a link: in a folder that others can write
// to (a shared cluster folder), a planted link must not make us read or overwrite a file
// elsewhere. The folder itself may be reached through a link.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/whole_file.h"

namespace vellorin::output {

// The names in the folder open as `folderFd`, without "." and "..".
std::vector<std::string> NamesIn(int folderFd);

// Removes, from the folder open as `folderFd`, what a process of this host that is no
// longer running left behind as temporary files or folders; with `of` given, only those
// made for that name (".NAME.tmp-...").
void RemoveStaleTemporariesIn(int folderFd, std::string_view of = {});

class Folder {
 public:
  // Opens (with `create`, first makes) the folder at `path`. nullopt and the reason
  // ("PATH is not a folder", ...) when it cannot be had.
  static std::optional<Folder> Open(const std::string& path, bool create, std::string& error);

  // The same for a folder inside this one; a link there is refused.
  std::optional<Folder> Inside(const std::string& name, bool create, std::string& error) const;

  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder();

  int Descriptor() const { return fd_; }
  // Has RemoveStaleTemporaries run here (or on the folder this was opened inside)?
  bool StaleRemoved() const { return staleRemoved_; }
  const std::string& Path() const { return path_; }
  std::string PathOf(const std::string& name) const { return path_ + "/" + name; }

  // A regular file's bytes. Missing: no such entry. NotAFile: a link, a folder, a FIFO,
  // a device (never opened, so never followed and never blocking).
  enum class Read { Done, Missing, NotAFile, Failed };
  Read ReadFile(const std::string& name, std::string& bytes) const;
  // The same file open for reading on its own terms (a table too large to hold): `fd`
  // is the caller's to close when Done.
  Read OpenFile(const std::string& name, int& fd) const;

  // Writes `bytes` whole under `name`: a temporary file beside it, synced, then renamed
  // over whatever stood there (a link is replaced, never followed). The reason, or empty.
  // Once RemoveStaleTemporaries has run here (or on the folder this was opened inside), a
  // write does not look for a killed process's temporaries of its name again, so writing
  // the millionth file costs what the first did.
  std::string WriteWhole(const std::string& name, std::string_view bytes,
                         Durability durability = Durability::Now) const;

  // Makes `name` hold `bytes` only if nothing of that name exists yet, atomically: of two
  // processes racing, exactly one succeeds. Exists when something was there already.
  enum class Create { Done, Exists, Failed };
  Create CreateOnce(const std::string& name, std::string_view bytes, std::string& error) const;

  // The names of the entries, without "." and "..".
  std::vector<std::string> Names() const;

  // Removes the temporary files (and folders) that a process of this host, no longer
  // running, left behind when it was killed mid-write.
  void RemoveStaleTemporaries() const;

  // Removes the folder `name` inside this one with all it holds (files and folders, never
  // following a link). Missing is fine.
  void RemoveTree(const std::string& name) const;
  // Removes the file `name` (a link itself, never what it names). Missing is fine.
  void RemoveFile(const std::string& name) const;

 private:
  Folder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
  mutable bool staleRemoved_ = false;  // RemoveStaleTemporaries has run on this folder
};

}  // namespace vellorin::output
