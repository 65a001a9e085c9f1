#include "output/chart.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace vellorin::output {

namespace {

const QColor ShareColour(200, 40, 40), UnhappyColour(230, 150, 20), MovesColour(40, 90, 200);

// A round step for about five ticks over [0, top].
double NiceStep(double top) {
  const double raw = std::max(top, 1e-9) / 5;
  double step = 1;
  while (step * 10 <= raw) step *= 10;
  while (step > raw) step /= 10;
  for (double factor : {1.0, 2.0, 5.0, 10.0})
    if (step * factor >= raw) return step * factor;
  return step * 10;
}

// Counts tick at whole numbers.
double WholeStep(double top) { return std::max(1.0, NiceStep(top)); }

}  // namespace

QImage DrawChart(const std::vector<ChartFrame>& frames, const QString& title, const ChartStyle& style) {
  QImage image(int(std::lround(style.width * style.pixelRatio)), int(std::lround(style.height * style.pixelRatio)),
               QImage::Format_RGB32);
  image.setDevicePixelRatio(style.pixelRatio);
  image.fill(Qt::white);
  QPainter painter(&image);
  PaintChart(painter, frames, title, style);
  return image;
}

void PaintChart(QPainter& p, const std::vector<ChartFrame>& frames, const QString& title, const ChartStyle& style) {
  const int Width = style.width, Height = style.height;
  p.fillRect(QRectF(0, 0, Width, Height), Qt::white);
  p.setRenderHint(QPainter::Antialiasing);
  const QFont font = style.font;
  p.setFont(font);

  const int lastFrame = frames.empty() ? 1 : std::max(1, frames.back().frame);
  std::uint64_t maxMoves = 1;
  for (const ChartFrame& r : frames) maxMoves = std::max(maxMoves, r.moves);
  const double movesStep = WholeStep(double(maxMoves));
  const double movesTop = movesStep * std::ceil(double(maxMoves) / movesStep);
  // Margins that fit the text: tick labels, axis titles and the chart's title.
  const QFontMetricsF metrics(font);
  const double line = metrics.height();
  const double left = metrics.horizontalAdvance("0.0") + 2 * line + 12;
  const double right = metrics.horizontalAdvance(QString::number(movesTop, 'f', 0)) + 2 * line + 12;
  const QRectF plotArea(left, 2.2 * line + 10, Width - left - right, Height - 2.2 * line - 10 - (2.5 * line + 12));
  const QRect Plot = plotArea.toRect();
  auto xOf = [&](double frame) { return Plot.left() + Plot.width() * frame / lastFrame; };
  auto yShare = [&](double share) { return Plot.bottom() - Plot.height() * share; };
  auto yMoves = [&](double moves) { return Plot.bottom() - Plot.height() * moves / movesTop; };

  // Grid and ticks.
  p.setPen(QColor(225, 225, 225));
  for (int i = 0; i <= 5; ++i) p.drawLine(Plot.left(), int(yShare(i / 5.0)), Plot.right(), int(yShare(i / 5.0)));
  p.setPen(Qt::black);
  p.drawRect(Plot);
  const double frameStep = WholeStep(lastFrame);
  for (double f = 0; f <= lastFrame + 1e-9; f += frameStep) {
    p.drawLine(QPointF(xOf(f), Plot.bottom()), QPointF(xOf(f), Plot.bottom() + 5));
    p.drawText(QRectF(xOf(f) - 40, Plot.bottom() + 6, 80, line), Qt::AlignCenter, QString::number(f, 'f', 0));
  }
  p.setPen(ShareColour);
  for (int i = 0; i <= 5; ++i)
    p.drawText(QRectF(0, yShare(i / 5.0) - line / 2, Plot.left() - 6, line), Qt::AlignRight | Qt::AlignVCenter,
               QString::number(i / 5.0, 'f', 1));
  p.setPen(MovesColour);
  for (double m = 0; m <= movesTop + 1e-9; m += movesStep)
    p.drawText(QRectF(Plot.right() + 6, yMoves(m) - line / 2, right, line), Qt::AlignLeft | Qt::AlignVCenter,
               QString::number(m, 'f', 0));

  // Axis titles and the chart's title.
  p.setPen(Qt::black);
  p.drawText(QRectF(Plot.left(), Plot.bottom() + 8 + line, Plot.width(), line), Qt::AlignCenter, "frame");
  p.save();
  p.translate(4 + line / 2, Plot.center().y());
  p.rotate(-90);
  p.setPen(ShareColour);
  p.drawText(QRectF(-Plot.height() / 2.0, -line / 2, Plot.height(), line), Qt::AlignCenter, "share of agents or neighbours");
  p.restore();
  p.save();
  p.translate(Width - 4 - line / 2, Plot.center().y());
  p.rotate(90);
  p.setPen(MovesColour);
  p.drawText(QRectF(-Plot.height() / 2.0, -line / 2, Plot.height(), line), Qt::AlignCenter, "moves per frame");
  p.restore();
  QFont titleFont = font;
  titleFont.setPointSizeF(font.pointSizeF() * 1.3);
  titleFont.setBold(true);
  p.setFont(titleFont);
  p.drawText(QRectF(0, 4, Width, 1.4 * line), Qt::AlignCenter, title);

  // The three series.
  QPainterPath share, unhappy, moves;
  for (const ChartFrame& r : frames) {
    const QPointF a(xOf(r.frame), yShare(r.likeShare)), u(xOf(r.frame), yShare(r.unhappyShare)),
        b(xOf(r.frame), yMoves(double(r.moves)));
    if (share.elementCount() == 0) {
      share.moveTo(a);
      unhappy.moveTo(u);
      moves.moveTo(b);
    } else {
      share.lineTo(a);
      unhappy.lineTo(u);
      moves.lineTo(b);
    }
  }
  p.setClipRect(Plot.adjusted(-2, -2, 2, 2));
  p.setPen(QPen(MovesColour, 1.5));
  p.drawPath(moves);
  p.setPen(QPen(UnhappyColour, 2.0));
  p.drawPath(unhappy);
  p.setPen(QPen(ShareColour, 2.5));
  p.drawPath(share);
  p.setClipping(false);
  // Legend, top left inside the plot, on a box of its own so the lines never cross it.
  p.setFont(font);
  const std::pair<QColor, const char*> legend[] = {
      {ShareColour, "like share"}, {UnhappyColour, "unhappy share"}, {MovesColour, "moves (right axis)"}};
  const double swatch = 2 * line;
  double widest = 0;
  for (const auto& entry : legend) widest = std::max(widest, metrics.horizontalAdvance(entry.second));
  const QRectF box(Plot.left() + 8, Plot.top() + 8, swatch + widest + 24, 3 * line + 12);
  p.setPen(QColor(160, 160, 160));
  p.setBrush(QColor(255, 255, 255, 235));
  p.drawRect(box);
  p.setBrush(Qt::NoBrush);
  for (int i = 0; i < 3; ++i) {
    const QPointF at(box.left() + 8, box.top() + 6 + line * (i + 0.5));
    p.setPen(QPen(legend[i].first, 3));
    p.drawLine(at, at + QPointF(swatch, 0));
    p.setPen(Qt::black);
    p.drawText(QRectF(at.x() + swatch + 8, at.y() - line / 2, widest + 4, line), Qt::AlignLeft | Qt::AlignVCenter,
               legend[i].second);
  }

}

}  // namespace vellorin::output
