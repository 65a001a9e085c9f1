#include "output/chart.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace vellorin::output {

namespace {

constexpr int Width = 960, Height = 540;
const QRect Plot(90, 60, Width - 90 - 100, Height - 60 - 70);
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

}  // namespace

QImage DrawChart(const std::vector<ChartFrame>& frames, const QString& title, double scale) {
  // Laid out at 960 x 540 and painted at `scale`: a small chart costs only its pixels.
  QImage image(int(Width * scale), int(Height * scale), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.scale(scale, scale);
  p.setRenderHint(QPainter::Antialiasing);
  QFont font("Sans Serif", 10);
  p.setFont(font);

  const int lastFrame = frames.empty() ? 1 : std::max(1, frames.back().frame);
  std::uint64_t maxMoves = 1;
  for (const ChartFrame& r : frames) maxMoves = std::max(maxMoves, r.moves);
  const double movesStep = NiceStep(double(maxMoves));
  const double movesTop = movesStep * std::ceil(double(maxMoves) / movesStep);
  auto xOf = [&](double frame) { return Plot.left() + Plot.width() * frame / lastFrame; };
  auto yShare = [&](double share) { return Plot.bottom() - Plot.height() * share; };
  auto yMoves = [&](double moves) { return Plot.bottom() - Plot.height() * moves / movesTop; };

  // Grid and ticks.
  p.setPen(QColor(225, 225, 225));
  for (int i = 0; i <= 5; ++i) p.drawLine(Plot.left(), int(yShare(i / 5.0)), Plot.right(), int(yShare(i / 5.0)));
  p.setPen(Qt::black);
  p.drawRect(Plot);
  const double frameStep = NiceStep(lastFrame);
  for (double f = 0; f <= lastFrame + 1e-9; f += frameStep) {
    p.drawLine(QPointF(xOf(f), Plot.bottom()), QPointF(xOf(f), Plot.bottom() + 5));
    p.drawText(QRectF(xOf(f) - 30, Plot.bottom() + 8, 60, 18), Qt::AlignCenter, QString::number(f));
  }
  p.setPen(ShareColour);
  for (int i = 0; i <= 5; ++i)
    p.drawText(QRectF(Plot.left() - 60, yShare(i / 5.0) - 9, 52, 18), Qt::AlignRight | Qt::AlignVCenter,
               QString::number(i / 5.0, 'f', 1));
  p.setPen(MovesColour);
  for (double m = 0; m <= movesTop + 1e-9; m += movesStep)
    p.drawText(QRectF(Plot.right() + 8, yMoves(m) - 9, 90, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QString::number(m, 'f', 0));

  // Axis titles and the chart's title.
  p.setPen(Qt::black);
  p.drawText(QRectF(Plot.left(), Height - 36, Plot.width(), 20), Qt::AlignCenter, "frame");
  p.save();
  p.translate(22, Plot.center().y());
  p.rotate(-90);
  p.setPen(ShareColour);
  p.drawText(QRectF(-150, -10, 300, 20), Qt::AlignCenter, "share of agents or neighbours");
  p.restore();
  p.save();
  p.translate(Width - 14, Plot.center().y());
  p.rotate(90);
  p.setPen(MovesColour);
  p.drawText(QRectF(-150, -10, 300, 20), Qt::AlignCenter, "moves per frame");
  p.restore();
  QFont titleFont = font;
  titleFont.setPointSize(13);
  titleFont.setBold(true);
  p.setFont(titleFont);
  p.drawText(QRectF(0, 12, Width, 30), Qt::AlignCenter, title);

  // Legend, top left inside the plot.
  p.setFont(font);
  const std::pair<QColor, const char*> legend[] = {
      {ShareColour, "like share"}, {UnhappyColour, "unhappy share"}, {MovesColour, "moves (right axis)"}};
  for (int i = 0; i < 3; ++i) {
    const QPointF at(Plot.left() + 12, Plot.top() + 16 + 18 * i);
    p.setPen(QPen(legend[i].first, 3));
    p.drawLine(at, at + QPointF(24, 0));
    p.setPen(Qt::black);
    p.drawText(at + QPointF(30, 5), legend[i].second);
  }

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
  return image;
}

}  // namespace vellorin::output
