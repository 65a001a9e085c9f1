#pragma once

#include <QFileDialog>
#include <optional>

#include "bitmap/loaded_bitmap.h"

class QLabel;

namespace vellorin {

// A file-open dialog for bitmaps with a preview of the selected picture beside the list.
class OpenPictureDialog : public QFileDialog {
  Q_OBJECT
 public:
  explicit OpenPictureDialog(QWidget* parent);

  void ShowPreview(const QString& path);
  QLabel* Preview() const { return preview_; }

 private:
  QLabel* preview_;
};

// Open BMP: shows the dialog; a confirmed file is loaded into the picture, a cancel
// changes nothing. Loading neither paints nor converts. Returns the file loaded, if any.
std::optional<QString> OpenBMP(QWidget* parent, LoadedBitmap& bitmap);

// Loads a file for Open BMP: a picture narrower than the world is refused here, with the
// picture kept, rather than later by Render BMP or BMP to array.
void LoadForOpenBMP(LoadedBitmap& bitmap, const QString& path);

}  // namespace vellorin
