#include "bitmap/open_picture_dialog.h"

#include "bitmap/bitmap_operations.h"

#include <QDir>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>

namespace vellorin {

namespace {
constexpr int PreviewSize = 160;
}

OpenPictureDialog::OpenPictureDialog(QWidget* parent) : QFileDialog(parent), preview_(new QLabel(this)) {
  setObjectName("OpenPictureDialog1");
  setOption(QFileDialog::DontUseNativeDialog);  // the preview needs Qt's own dialog
  setAcceptMode(QFileDialog::AcceptOpen);
  setFileMode(QFileDialog::AnyFile);  // the chosen file need not exist: loading says so
  setNameFilter("Bitmap (*.bmp)");
  setDirectory(QDir::rootPath());

  preview_->setObjectName("Preview");
  preview_->setFixedSize(PreviewSize, PreviewSize);
  preview_->setAlignment(Qt::AlignCenter);
  preview_->setFrameShape(QFrame::StyledPanel);
  if (auto* grid = qobject_cast<QGridLayout*>(layout()))
    grid->addWidget(preview_, 0, grid->columnCount(), grid->rowCount(), 1);
  connect(this, &QFileDialog::currentChanged, this, &OpenPictureDialog::ShowPreview);
}

void OpenPictureDialog::ShowPreview(const QString& path) {
  QImageReader reader(path);
  reader.setAllocationLimit(64);  // megabytes: a preview never needs more
  const QImage picture = reader.read();
  if (picture.isNull()) {
    preview_->clear();
    return;
  }
  preview_->setPixmap(QPixmap::fromImage(
      picture.scaled(PreviewSize, PreviewSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void LoadForOpenBMP(LoadedBitmap& bitmap, const QString& path) {
  LoadedBitmap loaded;
  loaded.LoadFromFile(path);
  RequireFullWidth(loaded);
  bitmap = std::move(loaded);
}

std::optional<QString> OpenBMP(QWidget* parent, LoadedBitmap& bitmap) {
  OpenPictureDialog dialog(parent);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const QString path = dialog.selectedFiles().first();
  LoadForOpenBMP(bitmap, path);
  return path;
}

}  // namespace vellorin
