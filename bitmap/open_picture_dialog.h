#pragma once

#include <QFileDialog>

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
// changes nothing. Loading neither paints nor converts.
void OpenBMP(QWidget* parent, LoadedBitmap& bitmap);

}  // namespace vellorin
