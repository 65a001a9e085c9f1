// SPDX-License-Identifier: Apache-2.0
#include "ui/drawing_surface.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cmath>

namespace vellorin::ui {

DrawingSurface::DrawingSurface(QWidget* parent)
    : QWidget(parent), image_(WorldSize, WorldSize, QImage::Format_RGB32) {
  setObjectName("DrawingSurface");
  setAttribute(Qt::WA_OpaquePaintEvent);  // every pixel is drawn from the image
  setGeometry(0, 0, WorldSize, WorldSize);
  image_.fill(palette().color(QPalette::Window));
}

PixelBuffer DrawingSurface::Pixels() {
  return {reinterpret_cast<Pixel*>(image_.bits()), image_.bytesPerLine() / std::ptrdiff_t{4}, image_.width(),
          image_.height()};
}

void DrawingSurface::Fill(const QColor& colour) {
  image_.fill(colour);
  update();
}

QRect DrawingSurface::ShownOnScreen() const {
  // In screen pixels: the widget's room, and the picture's size at the zoom chosen.
  const qreal ratio = devicePixelRatioF();
  const int roomWidth = int(std::lround(width() * ratio)), roomHeight = int(std::lround(height() * ratio));
  const qreal fit = std::min(qreal(roomWidth) / image_.width(), qreal(roomHeight) / image_.height());
  int shownWidth = 0, shownHeight = 0;
  if (fit >= 1) {
    const int zoom = int(std::floor(fit));
    shownWidth = image_.width() * zoom;
    shownHeight = image_.height() * zoom;
  } else {
    shownWidth = std::max(1, int(std::lround(image_.width() * fit)));
    shownHeight = std::max(1, int(std::lround(image_.height() * fit)));
  }
  // Centred on whole screen pixels, so that cell edges fall on pixel edges.
  return {(roomWidth - shownWidth) / 2, (roomHeight - shownHeight) / 2, shownWidth, shownHeight};
}

QRectF DrawingSurface::Shown() const {
  const QRect onScreen = ShownOnScreen();
  const qreal ratio = devicePixelRatioF();
  return {onScreen.x() / ratio, onScreen.y() / ratio, onScreen.width() / ratio, onScreen.height() / ratio};
}

void DrawingSurface::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const qreal ratio = devicePixelRatioF();
  const QRect shown = ShownOnScreen();
  if (ratio == 1 && shown == rect() && shown.size() == image_.size()) {
    painter.drawImage(event->rect(), image_, event->rect());  // a pixel a pixel, as painted
    return;
  }
  // Painted in screen pixels, so that nothing is drawn between two of them.
  painter.scale(1 / ratio, 1 / ratio);
  const QColor around = parentWidget() ? parentWidget()->palette().color(QPalette::Window) : palette().color(QPalette::Window);
  QRegion outside(QRect(0, 0, int(std::lround(width() * ratio)), int(std::lround(height() * ratio))));
  outside -= shown;
  for (const QRect& part : outside) painter.fillRect(part, around);
  if (shown.width() >= image_.width()) {
    // Each cell a whole block of screen pixels.
    painter.drawImage(shown, image_);
  } else {
    // Fewer screen pixels than cells: each pixel the mean of the cells it covers, so that
    // every row and column of the world counts alike and none is dropped from sight.
    painter.drawImage(shown.topLeft(), image_.scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  }
}

}  // namespace vellorin::ui
