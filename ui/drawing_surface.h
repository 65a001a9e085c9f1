// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QImage>
#include <QWidget>

#include "core/window_port.h"

namespace vellorin::ui {

// The 500 x 500 picture at the window's top-left: the simulation paints into its pixels,
// and it is copied to the screen whenever the window system asks, so nothing painted is
// lost when the window is covered. Given more room, it shows the picture at the largest
// whole zoom of screen pixels that fits (every cell as wide as every other), given less,
// each screen pixel the mean of the picture's pixels it covers; centred either way.
class DrawingSurface : public QWidget {
  Q_OBJECT
 public:
  explicit DrawingSurface(QWidget* parent);

  PixelBuffer Pixels();
  const QImage& Image() const { return image_; }
  void Fill(const QColor& colour);
  // Where the picture shows on the widget, in its own coordinates, and in screen pixels.
  QRectF Shown() const;
  QRect ShownOnScreen() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
};

}  // namespace vellorin::ui
