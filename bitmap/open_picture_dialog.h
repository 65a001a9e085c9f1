// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QAbstractFileIconProvider>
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
  QLabel* PreviewSize() const { return size_; }

 private:
  QLabel* preview_;
  QLabel* size_;  // the picture's width and height in pixels
};

// Icons and types of files told by their names and kinds alone: no file is opened to see
// what it holds, so a file whose reading never ends (/proc/kmsg, a pipe) cannot hold up
// the dialog that lists it.
class NameOnlyIconProvider : public QAbstractFileIconProvider {
 public:
  QIcon icon(IconType type) const override;
  QIcon icon(const QFileInfo& info) const override;
  QString type(const QFileInfo& info) const override;
};

// Every file dialog of the program: titled with its job, opening in the folder last used
// (else the home folder), big enough that its columns show, its files told by name.
void PrepareFileDialog(QFileDialog& dialog, const QString& title);
// Remembers the folder of a file read or written, for the next dialog.
void RememberFolderOf(const QString& path);
// The folder the next dialog opens in (empty: the home folder), as kept between sessions.
QString RememberedFolder();
void RememberFolder(const QString& folder);

// Open BMP: shows the dialog; a confirmed file is loaded into the picture, a cancel
// changes nothing. Loading neither paints nor converts. Returns the file loaded, if any.
// A picture narrower than `worldWidth` is refused.
std::optional<QString> OpenBMP(QWidget* parent, LoadedBitmap& bitmap, int worldWidth = WorldSize);

// Loads a file for Open BMP: a picture narrower than the world is refused here, with the
// picture kept, rather than later by Render BMP or BMP to array.
void LoadForOpenBMP(LoadedBitmap& bitmap, const QString& path, int worldWidth = WorldSize);

}  // namespace vellorin
