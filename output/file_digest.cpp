// SPDX-License-Identifier: Apache-2.0
#include "output/file_digest.h"

#include <fcntl.h>
#include <unistd.h>

#include "output/sha256.h"

namespace vellorin::output {

// Hashes in pieces of up to 64 KiB, so memory use does not grow with the file. A read error
// discards the partial hash.
std::string Sha256OfFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  Sha256 hash;
  char buffer[1 << 16];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) hash.Add(std::string_view(buffer, std::size_t(got)));
  ::close(fd);
  return got < 0 ? std::string() : hash.HexDigest();
}

}  // namespace vellorin::output
