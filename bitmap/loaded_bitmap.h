#pragma once

#include <QImage>
#include <QString>
#include <cstdint>
#include <stdexcept>

namespace vellorin {

// A failure of the picture, with the message the operator sees.
class BitmapError : public std::runtime_error {
 public:
  explicit BitmapError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// The one picture the program holds. It loads Windows bitmap files and hands out its rows
// as 24-bit pixels, three bytes each in the order blue, green, red, row 0 at the top.
class LoadedBitmap {
 public:
  // Replaces the picture with the file's; on failure throws and keeps the old picture.
  // A file of 0 bytes leaves an empty picture.
  void LoadFromFile(const QString& path);
  // The same from bytes already read.
  void LoadFromBytes(const QByteArray& bytes);

  bool IsEmpty() const { return image_.isNull(); }
  int Width() const { return image_.width(); }
  int Height() const { return image_.height(); }

  // Start of row `row`; throws "Scan line index out of range" past the last row.
  const std::uint8_t* ScanLine(int row) const;

 private:
  QImage image_;  // Format_BGR888 when loaded
};

}  // namespace vellorin
