#include "output/file_digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCryptographicHash>

namespace vellorin::output {

std::string Sha256OfFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  QCryptographicHash hash(QCryptographicHash::Sha256);
  char buffer[1 << 16];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) hash.addData(QByteArrayView(buffer, got));
  ::close(fd);
  return got < 0 ? std::string() : hash.result().toHex().toStdString();
}

}  // namespace vellorin::output
