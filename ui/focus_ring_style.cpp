// SPDX-License-Identifier: Apache-2.0
#include "ui/focus_ring_style.h"

#include <QPainter>
#include <QStyleOption>

namespace vellorin::ui {

namespace {

void DrawRing(QPainter* painter, const QRect& around) {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setPen(QPen(FocusRingStyle::RingColour(), 2));
  painter->setBrush(Qt::NoBrush);
  painter->drawRect(around.adjusted(1, 1, -1, -1));
  painter->restore();
}

}  // namespace

void FocusRingStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const {
  if (element == PE_FrameFocusRect) return DrawRing(painter, option->rect);
  QProxyStyle::drawPrimitive(element, option, painter, widget);
  // A push button's focus is drawn inside its own panel by most styles: ringed here too.
  if (element == PE_PanelButtonCommand && (option->state & State_HasFocus)) DrawRing(painter, option->rect);
}

}  // namespace vellorin::ui
