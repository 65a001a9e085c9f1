// SPDX-License-Identifier: Apache-2.0
#include "output/whole_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "output/folder.h"

namespace vellorin::output {

namespace {

// Replaces a file by writing a temporary one in the same folder and renaming it over the target,
// and writes straight into standard output, devices and FIFOs. Open or OpenIn prepares the writer,
// Append adds bytes, and Commit finishes; a non-empty temporary_ marks the renaming way. The first
// error stays in error_ and is returned by later Append and Commit calls, while Fail and the
// destructor both clean up through Abandon. Temporary names carry process and host, so that
// IsStaleTemporary can tell leftovers from files still being written.
std::string Failure(const std::string& path, const std::string& why) { return "cannot write " + path + ": " + why; }
std::string SystemFailure(const std::string& path) { return Failure(path, std::strerror(errno)); }

// "a" gives ".", "/a" gives "/", and "/x/a" gives "/x".
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write of 0 bytes sets no errno, so one is supplied for the callers, who build their
      // message from it.
      if (written == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(std::size_t(written));
  }
  return true;
}

namespace {

// A link is followed to the file it names, so that the link itself stays a link.
std::string Resolved(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// lstat looks at the link itself and stat at what it leads to: the first succeeding and the second
// failing means a link to nothing reachable.
bool IsDanglingLink(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && stat(path.c_str(), &info) != 0;
}

constexpr std::string_view TemporaryMark = ".tmp-";

const std::string& HostName() {
  static const std::string name = [] {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) return std::string("unknown");
    return std::string(host);
  }();
  return name;
}

}  // namespace

// For "out/a.csv" this gives "out/.a.csv.tmp-PID-COUNTER-RANDOM@HOST". Staying in the same folder
// keeps the later rename within one file system. IsStaleTemporary parses this form, so the two
// must change together.
std::string TemporaryNameFor(const std::string& name) {
  static std::atomic<unsigned> counter{0};
  // One generator per thread, since std::mt19937 must not be shared unguarded; the counter is
  // shared and therefore atomic.
  thread_local std::mt19937 random{std::random_device{}()};
  const std::string base = NameOf(name);
  const std::string temporary = "." + base + std::string(TemporaryMark) + std::to_string(getpid()) + "-" +
                                std::to_string(counter++) + "-" + std::to_string(random() % 1000000) + "@" + HostName();
  const std::size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? temporary : name.substr(0, slash + 1) + temporary;
}

bool IsStaleTemporary(const std::string& name) {
  // .NAME.tmp-PID-COUNTER-RANDOM@HOST
  const std::size_t mark = name.rfind(TemporaryMark), at = name.rfind('@');
  if (name.empty() || name[0] != '.' || mark == std::string::npos || at == std::string::npos || at < mark) return false;
  // A process number means something only on its own host, so other hosts' temporaries in a shared
  // folder are left alone.
  if (name.compare(at + 1, std::string::npos, HostName()) != 0) return false;
  const char* digits = name.c_str() + mark + TemporaryMark.size();
  char* end = nullptr;
  errno = 0;
  const long pid = std::strtol(digits, &end, 10);
  if (end == digits || *end != '-' || errno != 0 || pid <= 0 || pid == getpid()) return false;
  // Signal 0 sends nothing and only asks whether the process exists. ESRCH alone counts as gone:
  // EPERM would mean that it runs under another user.
  return kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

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
  const std::string probe = TemporaryNameFor(target);
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    return Failure(path, errno == EACCES ? std::string("the folder is not writable")
                                         : "no file can be made beside it (" + std::string(std::strerror(errno)) + ")");
  ::close(fd);
  ::unlink(probe.c_str());
  return {};
}

std::string WriteWhole(const std::string& path, std::string_view bytes) {
  WholeFileWriter writer;
  if (std::string error = writer.Open(path); !error.empty()) return error;
  if (std::string error = writer.Append(bytes); !error.empty()) return error;
  return writer.Commit();
}

WholeFileWriter::~WholeFileWriter() { Abandon(); }

// Leaves fd_ at -1 and temporary_ empty, so that running it again, as the destructor does after
// Fail or Commit, does nothing. Standard output stays open because ownsFd_ is false for it.
void WholeFileWriter::Abandon() {
  if (fd_ >= 0 && ownsFd_) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlinkat(folderFd_, temporary_.c_str(), 0);
  temporary_.clear();
}

// Takes the error as a number and makes the message before Abandon, whose close and unlink can
// change errno.
std::string WholeFileWriter::Fail(int error) {
  errno = error;
  error_ = SystemFailure(path_);
  Abandon();
  return error_;
}

std::string WholeFileWriter::Open(const std::string& path) {
  path_ = path;
  if (path == StandardOutputPath) {
    path_ = "standard output";
    fd_ = STDOUT_FILENO;
    return {};
  }
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    // A device, a FIFO, or a link to one: written straight into, never replaced.
    if (S_ISDIR(info.st_mode)) return error_ = Failure(path, "it is a folder");
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) return Fail(errno);
    ownsFd_ = true;
    return {};
  }
  if (IsDanglingLink(path)) return error_ = Failure(path, "it is a link to a file that does not exist");
  // A regular file: a temporary file beside the link's target, renamed over it on Commit.
  folderFd_ = AT_FDCWD;
  target_ = Resolved(path);
  // What a killed process left while writing this name goes now: nothing else would finish it.
  if (const int folder = ::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0) {
    RemoveStaleTemporariesIn(folder, NameOf(target_));
    ::close(folder);
  }
  struct stat existing {};
  exists_ = stat(target_.c_str(), &existing) == 0;
  mode_ = existing.st_mode & 07777;
  return CreateTemporary();
}

std::string WholeFileWriter::OpenIn(int folderFd, const std::string& name, const std::string& shownPath,
                                    bool removeStale) {
  path_ = shownPath;
  folderFd_ = folderFd;
  target_ = name;
  if (removeStale) RemoveStaleTemporariesIn(folderFd, name);
  struct stat existing {};
  const bool found = fstatat(folderFd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  if (found && S_ISDIR(existing.st_mode)) return error_ = Failure(path_, "it is a folder");
  exists_ = found && S_ISREG(existing.st_mode);  // the old file's permissions are kept; a link's are not
  mode_ = existing.st_mode & 07777;
  return CreateTemporary();
}

// O_EXCL refuses a name already in use, and then another is tried, up to 100 times; any other
// error ends it at once. The umask narrows 0666 for a new file, while Commit restores an old
// file's mode.
std::string WholeFileWriter::CreateTemporary() {
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    temporary_ = TemporaryNameFor(target_);
    fd_ = ::openat(folderFd_, temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) {
      // Cleared before Fail, so that Abandon does not unlink a file this writer never made.
      temporary_.clear();
      return Fail(errno);
    }
  }
  if (fd_ < 0) {
    temporary_.clear();
    return Fail(EEXIST);
  }
  ownsFd_ = true;
  return {};
}

std::string WholeFileWriter::Append(std::string_view bytes) {
  if (!error_.empty()) return error_;
  if (fd_ < 0) return error_ = Failure(path_, "not open");
  if (!WriteAll(fd_, bytes)) return Fail(errno);
  return {};
}

std::string WholeFileWriter::Commit(Durability durability) {
  if (!error_.empty()) return error_;
  if (fd_ < 0) return error_ = Failure(path_, "not open");
  if (temporary_.empty()) {  // written in place
    // A close can be the first to report a failed write, so its result counts.
    const bool closed = !ownsFd_ || ::close(fd_) == 0;
    fd_ = -1;
    if (!closed) return Fail(errno);
    return {};
  }
  // Every byte on the disk, the old file's permissions, then the rename: until that, the
  // old file stands untouched.
  if (durability == Durability::Now && fsync(fd_) != 0) return Fail(errno);
  if (exists_ && fchmod(fd_, mode_) != 0) return Fail(errno);
  const int closed = ::close(fd_);
  // Set before the result is looked at: Fail would otherwise close the same number again, which
  // another thread may have been given by then.
  fd_ = -1;
  if (closed != 0) return Fail(errno);
  if (::renameat(folderFd_, temporary_.c_str(), folderFd_, target_.c_str()) != 0) return Fail(errno);
  // The temporary name is gone now, and the new file stands: nothing after this reports a failure.
  temporary_.clear();
  // Make the rename itself durable.
  if (durability == Durability::Later) return {};
  // OpenIn's folder is already open and belongs to the caller, so it is synced and not closed;
  // after Open the folder has to be opened for the sync.
  if (folderFd_ != AT_FDCWD) {
    fsync(folderFd_);
    return {};
  }
  const int folder = ::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);
    ::close(folder);
  }
  return {};
}

void FailWritesInsteadOfSignals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  // Both settings hold for the whole process, and programs it starts inherit ignored signals.
  sigaction(SIGXFSZ, &ignore, nullptr);
}

// An existing file is known by device and inode, a missing one by its resolved folder and its
// name. The two forms differ, so an identity taken before a file is made does not equal one taken
// afterwards.
std::string FileIdentity(const std::string& path) {
  if (path == StandardOutputPath) return path;
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  return Resolved(FolderOf(path)) + "/" + NameOf(path);
}

}  // namespace vellorin::output
