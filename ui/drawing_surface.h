#pragma once

#include <QImage>
#include <QWidget>

#include "core/window_port.h"

namespace vellorin::ui {

// The 500 x 500 picture at the window's top-left: the simulation paints into its pixels,
// and it is copied to the screen whenever the window system asks, so nothing painted is
// lost when the window is covered.
class DrawingSurface : public QWidget {
  Q_OBJECT
 public:
  explicit DrawingSurface(QWidget* parent);

  PixelBuffer Pixels();
  const QImage& Image() const { return image_; }
  void Fill(const QColor& colour);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
};

}  // namespace vellorin::ui
