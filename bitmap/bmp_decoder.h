// SPDX-License-Identifier: Apache-2.0
#pragma once

// Decoding Windows bitmap files, in plain C++. Every pixel of the result is defined by the
// file (or, where an RLE stream skips pixels, by palette entry 0, as in a zero-filled
// device-independent bitmap); nothing depends on what memory held before.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vellorin {

// Pictures larger than this on either side are refused before anything is read past the headers.
inline constexpr int MaxPictureSide = 65'535;

class BmpFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline const char* const StreamReadErrorMessage = "Stream read error";
inline const char* const NotValidMessage = "Bitmap image is not valid";

// Where the bytes come from. Read returns fewer bytes than asked only at the end.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::size_t Read(std::uint8_t* into, std::size_t count) = 0;
  // Bytes left, when the source knows (a regular file or memory); -1 otherwise.
  virtual std::int64_t Remaining() const { return -1; }
  // Passes over `count` bytes; returns how many there were.
  virtual std::size_t Skip(std::size_t count);
};

class MemorySource : public ByteSource {
 public:
  MemorySource(const void* data, std::size_t size) : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}
  std::size_t Read(std::uint8_t* into, std::size_t count) override;
  std::int64_t Remaining() const override { return std::int64_t(size_ - offset_); }
  std::size_t Skip(std::size_t count) override;

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
};

// Reads an open file descriptor (not closed here). Regular files report their size.
class FileSource : public ByteSource {
 public:
  explicit FileSource(int fd);
  std::size_t Read(std::uint8_t* into, std::size_t count) override;
  std::int64_t Remaining() const override;
  std::size_t Skip(std::size_t count) override;

 private:
  int fd_;
  bool seekable_ = false;
  std::int64_t size_ = 0;
  std::int64_t offset_ = 0;
};

// A decoded picture: its full size, and 24-bit pixels (blue, green, red) of its top-left
// `keptWidth` x `keptHeight` corner, row 0 at the top.
struct DecodedBitmap {
  int width = 0;
  int height = 0;
  int keptWidth = 0;
  int keptHeight = 0;
  std::vector<std::uint8_t> bgr;  // keptHeight rows of keptWidth * 3 bytes

  bool IsEmpty() const { return width == 0; }
};

// Decodes a whole file, keeping at most keepWidth x keepHeight pixels. A source with no
// bytes at all gives an empty picture. Throws BmpFormatError with the messages above, or
// with a sentence about the size for a picture over MaxPictureSide.
DecodedBitmap DecodeBmp(ByteSource& source, int keepWidth, int keepHeight);

}  // namespace vellorin
