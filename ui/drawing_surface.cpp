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

QRectF DrawingSurface::Shown() const {
  // In screen pixels: the widget's room, and the picture's size at the zoom chosen.
  const qreal ratio = devicePixelRatioF();
  const qreal roomWidth = width() * ratio, roomHeight = height() * ratio;
  qreal zoom = std::min(roomWidth / image_.width(), roomHeight / image_.height());
  if (zoom >= 1) zoom = std::floor(zoom);
  const qreal shownWidth = image_.width() * zoom / ratio, shownHeight = image_.height() * zoom / ratio;
  // Centred on a whole screen pixel, so that cell edges fall on pixel edges.
  const qreal left = std::floor((roomWidth - image_.width() * zoom) / 2) / ratio;
  const qreal top = std::floor((roomHeight - image_.height() * zoom) / 2) / ratio;
  return {left, top, shownWidth, shownHeight};
}

void DrawingSurface::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QRectF shown = Shown();
  if (shown == QRectF(rect()) && devicePixelRatioF() == 1) {
    painter.drawImage(event->rect(), image_, event->rect());  // a pixel a pixel, as painted
    return;
  }
  const QColor around = parentWidget() ? parentWidget()->palette().color(QPalette::Window) : palette().color(QPalette::Window);
  QRegion outside(rect());
  outside -= shown.toAlignedRect();
  for (const QRect& part : outside) painter.fillRect(part, around);
  // Larger: each cell a whole block of screen pixels; smaller: smoothed, so that no row
  // of the world is dropped from sight.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, shown.width() < image_.width() / devicePixelRatioF());
  painter.drawImage(shown, image_);
}

}  // namespace vellorin::ui
