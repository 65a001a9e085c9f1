#include "output/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace vellorin::output {

namespace {

std::string Failure(const std::string& path, const std::string& why) { return "cannot write " + path + ": " + why; }
std::string SystemFailure(const std::string& path) { return Failure(path, std::strerror(errno)); }

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes every byte, or says why not.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(std::size_t(written));
  }
  return true;
}

// A link is followed to the file it names, so that the link itself stays a link.
std::string Resolved(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

bool IsDanglingLink(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && stat(path.c_str(), &info) != 0;
}

std::string WriteInPlace(const std::string& path, int fd, std::string_view bytes) {
  if (!WriteAll(fd, bytes)) return SystemFailure(path);
  return {};
}

std::string TemporaryNameBeside(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937 random{std::random_device{}()};
  return FolderOf(target) + "/." + NameOf(target) + ".tmp-" + std::to_string(getpid()) + "-" +
         std::to_string(counter++) + "-" + std::to_string(random() % 1000000);
}

std::string ReplaceRegularFile(const std::string& path, std::string_view bytes) {
  const std::string target = Resolved(path);
  struct stat existing {};
  const bool exists = stat(target.c_str(), &existing) == 0;

  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = TemporaryNameBeside(target);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return SystemFailure(path);
  }
  if (fd < 0) return SystemFailure(path);

  // The first step that fails gives the reason; the old file is untouched until the rename.
  int failure = 0;
  auto step = [&failure](bool done) {
    if (!done && failure == 0) failure = errno ? errno : EIO;
  };
  step(WriteAll(fd, bytes));
  if (failure == 0) step(fsync(fd) == 0);
  if (failure == 0 && exists) step(fchmod(fd, existing.st_mode & 07777) == 0);
  step(::close(fd) == 0);
  if (failure == 0) step(std::rename(temporary.c_str(), target.c_str()) == 0);
  if (failure != 0) {
    ::unlink(temporary.c_str());
    errno = failure;
    return SystemFailure(path);
  }
  // Make the rename itself durable.
  const int folder = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);
    ::close(folder);
  }
  return {};
}

}  // namespace

std::string CheckWritable(const std::string& path) {
  if (path.empty()) return "cannot write an output with an empty name";
  if (path == StandardOutputPath) return {};
  if (IsDanglingLink(path)) return Failure(path, "it is a link to a file that does not exist");
  struct stat info {};
  const bool exists = stat(path.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) return Failure(path, "it is a folder");
  if (exists && access(path.c_str(), W_OK) != 0) return Failure(path, "it is not writable");
  if (exists && !S_ISREG(info.st_mode)) return {};  // written in place; a FIFO may have no reader yet
  if (exists) {
    // Opening without truncating changes nothing, and catches what permissions do not
    // show (read-only file systems, files that refuse writes even to root).
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return SystemFailure(path);
    ::close(fd);
  }
  const std::string target = Resolved(path);
  const std::string folder = FolderOf(target);
  struct stat folderInfo {};
  if (stat(folder.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode))
    return Failure(path, "no such folder " + folder);
  // The file is replaced through a temporary file beside it: try making one.
  const std::string probe = TemporaryNameBeside(target);
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    return Failure(path, errno == EACCES ? std::string("the folder is not writable")
                                         : "no file can be made beside it (" + std::string(std::strerror(errno)) + ")");
  ::close(fd);
  ::unlink(probe.c_str());
  return {};
}

std::string WriteWhole(const std::string& path, std::string_view bytes) {
  if (path == StandardOutputPath) return WriteInPlace("standard output", STDOUT_FILENO, bytes);
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    if (S_ISDIR(info.st_mode)) return Failure(path, "it is a folder");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return SystemFailure(path);
    std::string error = WriteInPlace(path, fd, bytes);
    if (::close(fd) != 0 && error.empty()) error = SystemFailure(path);
    return error;
  }
  if (IsDanglingLink(path)) return Failure(path, "it is a link to a file that does not exist");
  return ReplaceRegularFile(path, bytes);
}

std::string FileIdentity(const std::string& path) {
  if (path == StandardOutputPath) return path;
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  return Resolved(FolderOf(path)) + "/" + NameOf(path);
}

}  // namespace vellorin::output
