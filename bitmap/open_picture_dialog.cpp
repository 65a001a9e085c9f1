// SPDX-License-Identifier: Apache-2.0
#include "bitmap/open_picture_dialog.h"

#include "bitmap/bitmap_operations.h"

#include <QApplication>
#include <QDir>
#include <QStyle>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>

namespace vellorin {

namespace {
// Lets the user pick a bitmap, shows a scaled preview while browsing, and replaces the caller's
// picture only after the chosen file has loaded and passed the width check. OpenBMP runs the
// dialog and hands the path to LoadForOpenBMP, whose exceptions pass through to the caller. The
// folder in LastFolder is shared by the dialogs set up through PrepareFileDialog, and changes only
// through the two Remember functions.
constexpr int PreviewSide = 160;

// Returns a reference, so callers assign through it; an empty string means no folder has been
// remembered yet.
QString& LastFolder() {
  static QString folder;
  return folder;
}
}  // namespace

QIcon NameOnlyIconProvider::icon(IconType type) const {
  return QApplication::style()->standardIcon(type == Folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
}

QIcon NameOnlyIconProvider::icon(const QFileInfo& info) const { return icon(info.isDir() ? Folder : File); }

QString NameOnlyIconProvider::type(const QFileInfo& info) const {
  if (info.isDir()) return "Folder";
  if (info.isSymLink()) return "Link";
  const QString suffix = info.suffix();
  return suffix.isEmpty() ? QString("File") : suffix.toUpper() + " File";
}

void PrepareFileDialog(QFileDialog& dialog, const QString& title) {
  // The dialog does not take ownership of its icon provider, so one static object serves them all
  // and outlives each of them.
  static NameOnlyIconProvider names;
  dialog.setWindowTitle(title);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setIconProvider(&names);
  dialog.setDirectory(LastFolder().isEmpty() ? QDir::homePath() : LastFolder());
  dialog.resize(900, 560);
}

void RememberFolderOf(const QString& path) { LastFolder() = QFileInfo(path).absolutePath(); }
QString RememberedFolder() { return LastFolder(); }
void RememberFolder(const QString& folder) { LastFolder() = folder; }

OpenPictureDialog::OpenPictureDialog(QWidget* parent)
    : QFileDialog(parent), preview_(new QLabel(this)), size_(new QLabel(this)) {
  setObjectName("OpenPictureDialog1");
  PrepareFileDialog(*this, "Open BMP: a picture for the threshold map");  // Qt's own dialog: the preview needs it
  setAcceptMode(QFileDialog::AcceptOpen);
  setFileMode(QFileDialog::AnyFile);  // the chosen file need not exist: loading says so
  setNameFilter("Bitmap (*.bmp)");

  preview_->setObjectName("Preview");
  preview_->setFixedSize(PreviewSide, PreviewSide);
  preview_->setAlignment(Qt::AlignCenter);
  preview_->setFrameShape(QFrame::StyledPanel);
  size_->setObjectName("PreviewSize");
  size_->setAlignment(Qt::AlignCenter);
  if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
    // Both counts are read before anything is added, since adding a widget enlarges the grid. With
    // 3 columns and 4 rows, the preview takes rows 0 to 2 of new column 3 and the size text row 3.
    const int column = grid->columnCount(), rows = grid->rowCount();
    grid->addWidget(preview_, 0, column, rows - 1, 1);
    grid->addWidget(size_, rows - 1, column);
  }
  connect(this, &QFileDialog::currentChanged, this, &OpenPictureDialog::ShowPreview);
}

void OpenPictureDialog::ShowPreview(const QString& path) {
  QImageReader reader(path);
  reader.setAllocationLimit(64);  // megabytes: a preview never needs more
  const QImage picture = reader.read();
  // A folder, an unreadable file or a picture over the limit gives a null image; clearing both
  // labels keeps the previous file's preview from lingering.
  if (picture.isNull()) {
    preview_->clear();
    size_->clear();
    return;
  }
  // A 500 x 250 picture is shown at 160 x 80, while the text below gives the unscaled size.
  preview_->setPixmap(QPixmap::fromImage(
      picture.scaled(PreviewSide, PreviewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  size_->setText(QString("%1 x %2 pixels").arg(picture.width()).arg(picture.height()));
}

void LoadForOpenBMP(LoadedBitmap& bitmap, const QString& path, int worldWidth) {
  // Loading into a separate object leaves `bitmap` untouched if either the load or the width check
  // throws.
  LoadedBitmap loaded;
  loaded.LoadFromNativePath(QFile::encodeName(path).toStdString());
  RequireWidth(loaded, worldWidth);
  bitmap = std::move(loaded);
}

std::optional<QString> OpenBMP(QWidget* parent, LoadedBitmap& bitmap, int worldWidth) {
  OpenPictureDialog dialog(parent);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const QString path = dialog.selectedFiles().first();
  LoadForOpenBMP(bitmap, path, worldWidth);
  RememberFolderOf(path);  // read: the next dialog opens there
  return path;
}

}  // namespace vellorin
