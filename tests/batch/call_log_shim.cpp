// SPDX-License-Identifier: Apache-2.0
// Preloaded into the runner by a test: logs, in order, each fsync, fdatasync and syncfs
// (with the path of the file synced, or of one on the file system synced) and each rename, so that the test can see that a file reaches the disk
// before it takes its final name. The log goes to $CALL_LOG.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

void Log(const char* what, const char* first, const char* second) {
  const char* path = getenv("CALL_LOG");
  if (path == nullptr) return;
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char line[3 * PATH_MAX];
  const int length = snprintf(line, sizeof line, "%s %s %s\n", what, first, second ? second : "");
  if (length > 0) (void)!write(fd, line, std::size_t(length) < sizeof line ? std::size_t(length) : sizeof line - 1);
  close(fd);
}

template <typename Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int LoggedSync(const char* name, int fd) {
  const auto real = Real<int (*)(int)>(name);
  char link[64], target[PATH_MAX] = "";
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n > 0) target[n] = '\0';
  Log(name, target, nullptr);
  return real(fd);
}

int fsync(int fd) { return LoggedSync("fsync", fd); }
int fdatasync(int fd) { return LoggedSync("fdatasync", fd); }
int syncfs(int fd) { return LoggedSync("syncfs", fd); }

int rename(const char* from, const char* to) {
  static const auto real = Real<int (*)(const char*, const char*)>("rename");
  Log("rename", from, to);
  return real(from, to);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  static const auto real = Real<int (*)(int, const char*, int, const char*)>("renameat");
  Log("rename", from, to);
  return real(fromFolder, from, toFolder, to);
}

}  // extern "C"
