// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/cell_state.h"

namespace vellorin {

class ByteSource;

// A failure of the picture, with the message the operator sees.
class BitmapError : public std::runtime_error {
 public:
  explicit BitmapError(const std::string& message) : std::runtime_error(message) {}
};

// The one picture the program holds. It loads Windows bitmap files and hands out its rows
// as 24-bit pixels, three bytes each in the order blue, green, red, row 0 at the top.
// Only the top-left WorldSize x WorldSize pixels are kept: nothing ever reads further,
// so a picture of any loadable size costs no more memory than that.
class LoadedBitmap {
 public:
  // Replaces the picture with the file's, the path given as the file system's own bytes
  // (any encoding); on failure throws and keeps the old picture. A file of 0 bytes leaves
  // an empty picture.
  void LoadFromNativePath(const std::string& path);
  // The same from bytes already read.
  void LoadFromBytes(std::string_view bytes);
  // Any contiguous bytes (std::string, QByteArray).
  template <class Bytes>
  void LoadFromBytes(const Bytes& bytes) {
    LoadFromBytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), std::size_t(bytes.size())));
  }

  // How much of the next picture loaded is kept: WorldSize x WorldSize unless a larger
  // world needs more.
  void KeepUpTo(int width, int height) {
    keepWidth_ = width;
    keepHeight_ = height;
  }

  bool IsEmpty() const { return width_ == 0; }
  int Width() const { return width_; }
  int Height() const { return height_; }

  // Start of row `row` (0..WorldSize - 1); throws "Scan line index out of range" past the
  // picture's last row.
  const std::uint8_t* ScanLine(int row) const;

 private:
  void Decode(ByteSource& source);  // replaces the picture only when the whole file decodes

  int width_ = 0, height_ = 0;
  int keptWidth_ = 0, keptHeight_ = 0;
  int keepWidth_ = WorldSize, keepHeight_ = WorldSize;
  std::vector<std::uint8_t> bgr_;
};

}  // namespace vellorin
