// SPDX-License-Identifier: Apache-2.0
#include "output/folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "output/whole_file.h"

namespace vellorin::output {

namespace {

// Does file work relative to an open directory descriptor, so a path renamed after Open does not
// redirect it. ReadFile relies on OpenFile to turn away links and special files; CreateOnce fills
// a temporary file before the real name appears. Removal lists a folder through NamesIn and
// descends with RemoveTreeIn. RemoveStaleTemporaries sets staleRemoved_, which Inside passes on
// and WriteWhole consults, so it should run before folders are opened inside or many files are
// written.
std::string NotAFolder(const std::string& path, int error) {
  if (error == ENOTDIR || error == ELOOP) return path + " is not a folder";
  return "cannot open the folder " + path + ": " + std::strerror(error);
}

// A file, a link, or a folder with everything in it; a link is removed, never followed.
void RemoveTreeIn(int folderFd, const std::string& name) {
  // Unlinking a folder as a file fails with EISDIR or EPERM, depending on the system. Any other
  // error, such as a missing entry, ends the attempt.
  if (::unlinkat(folderFd, name.c_str(), 0) == 0 || (errno != EISDIR && errno != EPERM)) return;
  const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  // A folder can be removed only once it is empty, so its contents go first. Each level of nesting
  // holds a descriptor open.
  for (const std::string& inside : NamesIn(fd)) RemoveTreeIn(fd, inside);
  ::close(fd);
  ::unlinkat(folderFd, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

std::optional<Folder> Folder::Open(const std::string& path, bool create, std::string& error) {
  // EEXIST is accepted because the folder may already be there. If it is a file instead, the open
  // below fails with ENOTDIR and the message says so.
  if (create && ::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    error = "cannot make the folder " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = NotAFolder(path, errno);
    return std::nullopt;
  }
  return Folder(fd, path);
}

std::optional<Folder> Folder::Inside(const std::string& name, bool create, std::string& error) const {
  const std::string path = PathOf(name);
  if (create && ::mkdirat(fd_, name.c_str(), 0777) != 0 && errno != EEXIST) {
    error = "cannot make the folder " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = NotAFolder(path, errno);
    return std::nullopt;
  }
  Folder inside(fd, path);
  inside.staleRemoved_ = staleRemoved_;  // cleared with this one (an experiment's claim clears every folder it writes)
  return inside;
}

Folder::Folder(Folder&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), staleRemoved_(other.staleRemoved_) {
  // Leaves the source without a descriptor, so its destructor does not close the one taken over.
  other.fd_ = -1;
}

Folder& Folder::operator=(Folder&& other) noexcept {
  // Assigning a folder to itself would otherwise close the descriptor it goes on using.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    staleRemoved_ = other.staleRemoved_;
    other.fd_ = -1;
  }
  return *this;
}

Folder::~Folder() {
  if (fd_ >= 0) ::close(fd_);
}

Folder::Read Folder::OpenFile(const std::string& name, int& fd) const {
  // O_NONBLOCK: a FIFO planted under the name must not hang the open.
  fd = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Read::Missing;
    return errno == ELOOP ? Read::NotAFile : Read::Failed;
  }
  struct stat info {};
  // The type is checked on the open descriptor, so the file examined is the one that will be read,
  // even if the name changes meanwhile. On refusal `fd` goes back to -1.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    fd = -1;
    return Read::NotAFile;
  }
  return Read::Done;
}

Folder::Read Folder::ReadFile(const std::string& name, std::string& bytes) const {
  bytes.clear();
  int fd = -1;
  if (const Read opened = OpenFile(name, fd); opened != Read::Done) return opened;
  struct stat info {};
  fstat(fd, &info);
  // The size is just a hint; the loop reads to the end, so a file that has grown since is still
  // read whole.
  bytes.reserve(std::size_t(info.st_size));
  char buffer[1 << 16];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (got < 0 && errno == EINTR) continue;
    // `got` stays negative after the break, which the return below reports as Failed; `bytes` then
    // holds what was read so far.
    if (got < 0) break;
    bytes.append(buffer, std::size_t(got));
  }
  ::close(fd);
  return got < 0 ? Read::Failed : Read::Done;
}

std::string Folder::WriteWhole(const std::string& name, std::string_view bytes, Durability durability) const {
  WholeFileWriter writer;
  if (std::string error = writer.OpenIn(fd_, name, PathOf(name), !staleRemoved_); !error.empty()) return error;
  if (std::string error = writer.Append(bytes); !error.empty()) return error;
  return writer.Commit(durability);
}

Folder::Create Folder::CreateOnce(const std::string& name, std::string_view bytes, std::string& error) const {
  // Written whole under a temporary name first, then linked to `name`: the link either
  // makes it, whole, or finds something there, and no reader ever sees half of it.
  const std::string temporary = TemporaryNameFor(name);
  // O_EXCL makes the open fail rather than reuse an entry that already has the temporary name.
  const int fd = ::openat(fd_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = "cannot write " + PathOf(name) + ": " + std::strerror(errno);
    return Create::Failed;
  }
  // Synced before the link, so the contents are handed to the disk before the final name can point
  // at them.
  const bool written = WriteAll(fd, bytes) && fsync(fd) == 0;
  // Saved at once, because close may change errno.
  const int writeError = errno;
  ::close(fd);
  Create result = Create::Done;
  if (!written) {
    error = "cannot write " + PathOf(name) + ": " + std::strerror(writeError);
    result = Create::Failed;
  } else if (::linkat(fd_, temporary.c_str(), fd_, name.c_str(), 0) != 0) {
    // linkat does not replace an existing entry, so EEXIST means another writer or an older file
    // holds the name; `error` is left alone in that case.
    result = errno == EEXIST ? Create::Exists : Create::Failed;
    if (result == Create::Failed) error = "cannot write " + PathOf(name) + ": " + std::strerror(errno);
  }
  ::unlinkat(fd_, temporary.c_str(), 0);
  // Syncs the folder too, since the new entry is part of its data and not the file's.
  if (result == Create::Done) fsync(fd_);
  return result;
}

std::vector<std::string> Folder::Names() const { return NamesIn(fd_); }

void Folder::RemoveStaleTemporaries() const {
  RemoveStaleTemporariesIn(fd_);
  staleRemoved_ = true;
}

void Folder::RemoveTree(const std::string& name) const { RemoveTreeIn(fd_, name); }

void Folder::RemoveFile(const std::string& name) const { ::unlinkat(fd_, name.c_str(), 0); }

std::vector<std::string> NamesIn(int folderFd) {
  std::vector<std::string> names;
  // Opens the folder afresh because closedir closes the descriptor it was given, and so that each
  // listing starts at the beginning with its own position.
  const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return names;
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(dir);
  return names;
}

void RemoveStaleTemporariesIn(int folderFd, std::string_view of) {
  std::string prefix;
  // For "a.csv" the prefix is ".a.csv.tmp-". Without `of` it stays empty and matches every name,
  // leaving the choice to IsStaleTemporary.
  if (!of.empty()) prefix.append(".").append(of).append(".tmp-");
  for (const std::string& name : NamesIn(folderFd))
    if (name.starts_with(prefix) && IsStaleTemporary(name)) RemoveTreeIn(folderFd, name);
}

}  // namespace vellorin::output
