#include "batch/maps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>

#include "bitmap/bitmap_operations.h"

namespace vellorin::batch {

namespace {

// SHA-256 of a regular file, read in pieces; empty when it cannot be read.
std::string Sha256Of(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  QCryptographicHash hash(QCryptographicHash::Sha256);
  char buffer[1 << 16];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) hash.addData(QByteArrayView(buffer, got));
  ::close(fd);
  return got < 0 ? std::string() : hash.result().toHex().toStdString();
}

}  // namespace

std::string LoadMaps(const std::vector<std::string>& paths, std::vector<LoadedMap>& maps) {
  maps.clear();
  for (const std::string& path : paths) {
    LoadedMap map;
    map.path = path;
    map.name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    try {
      LoadedBitmap bitmap;
      bitmap.LoadFromNativePath(path);
      BMPtoArray(bitmap, map.grid);
    } catch (const BitmapError& error) {
      return path + ": " + error.what();
    }
    // Its hash names the map in every result: it must be a file that reads the same twice.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return path + ": a map must be a regular file";
    map.sha256 = Sha256Of(path);
    if (map.sha256.empty()) return path + ": cannot be read again to take its SHA-256";
    maps.push_back(std::move(map));
  }
  return {};
}

}  // namespace vellorin::batch
