// SPDX-License-Identifier: Apache-2.0
#include "bitmap/loaded_bitmap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <new>

#include "bitmap/bmp_decoder.h"

namespace vellorin {

namespace {

// Closes a descriptor on every way out.
class OpenFile {
 public:
  // A failed open leaves a negative descriptor instead of throwing, so the caller must test Fd()
  // before using it.
  explicit OpenFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice.
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int Fd() const { return fd_; }

 private:
  int fd_;
};

// Serves the error message only, so it must not throw: if the absolute path cannot be found, the
// path is returned as given.
std::string FullPath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(path, error);
  return error ? path : full.lexically_normal().string();
}

}  // namespace

void LoadedBitmap::LoadFromNativePath(const std::string& path) {
  const OpenFile file(path);
  struct stat info {};
  // Opening a directory for reading can succeed, so it has to be refused here by its kind.
  if (file.Fd() < 0 || fstat(file.Fd(), &info) != 0 || S_ISDIR(info.st_mode))
    throw BitmapError("Cannot open file " + FullPath(path));
  // The source borrows the descriptor; `file` is declared first and so closes it after the source
  // is gone.
  FileSource source(file.Fd());
  Decode(source);
}

void LoadedBitmap::LoadFromBytes(std::string_view bytes) {
  MemorySource source(bytes.data(), bytes.size());
  Decode(source);
}

void LoadedBitmap::Decode(ByteSource& source) {
  try {
    // Decoding into a local first keeps the old picture when this throws; the assignments below
    // cannot fail halfway.
    DecodedBitmap decoded = DecodeBmp(source, keepWidth_, keepHeight_);
    width_ = decoded.width;
    height_ = decoded.height;
    keptWidth_ = decoded.keptWidth;
    keptHeight_ = decoded.keptHeight;
    bgr_ = std::move(decoded.bgr);
  } catch (const BmpFormatError& error) {
    throw BitmapError(std::string(error.what()));
  } catch (const std::bad_alloc&) {
    throw BitmapError(std::string("Not enough memory to load the picture"));
  }
}

const std::uint8_t* LoadedBitmap::ScanLine(int row) const {
  // The limit is the kept height, not the picture's full height. With 500 pixels kept per row, row
  // 2 starts at byte 3000.
  if (row < 0 || row >= keptHeight_) throw BitmapError(std::string("Scan line index out of range"));
  return bgr_.data() + std::size_t(row) * std::size_t(keptWidth_) * 3;
}

}  // namespace vellorin
