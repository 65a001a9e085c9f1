// SPDX-License-Identifier: Apache-2.0
#pragma once

// The desktop's style with a focus ring one can see: a control that has the keyboard focus
// is outlined in 2 px of deep blue (the style's own mark is a faint line).
#include <QProxyStyle>

namespace vellorin::ui {

class FocusRingStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  static QColor RingColour() { return QColor(0x1d, 0x4f, 0x9a); }
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

}  // namespace vellorin::ui
