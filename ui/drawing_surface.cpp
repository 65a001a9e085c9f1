#include "ui/drawing_surface.h"

#include <QPaintEvent>
#include <QPainter>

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

void DrawingSurface::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.drawImage(event->rect(), image_, event->rect());
}

}  // namespace vellorin::ui
