// SPDX-License-Identifier: Apache-2.0
#include "output/chart.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPolygonF>
#include <cmath>

namespace vellorin::output {

namespace {

// Turns frames into a chart drawn with Qt. LayoutChart places the shapes using measures MetricsOf
// takes from the style's font, and PaintChart sends each shape, in order, to the PainterWriter
// overload for its type. Layout and painting need the same font, or the margins no longer fit the
// text.
QColor ColourOf(Pixel pixel) { return QColor::fromRgba(pixel); }

struct PainterWriter {
  QPainter& p;
  const QFont& font;
  QFont titleFont;
  QRectF clip;

  void operator()(const ChartBox& box) {
    p.setPen(QPen(ColourOf(box.stroke), 1));
    p.setBrush(box.fill ? QBrush(ColourOf(*box.fill)) : QBrush(Qt::NoBrush));
    p.drawRect(QRectF(box.x, box.y, box.width, box.height));
    p.setBrush(Qt::NoBrush);
  }
  void operator()(const ChartLine& line) {
    QPolygonF points;
    for (const ChartPoint& point : line.points) points << QPointF(point.x, point.y);
    // The clip is set for this line alone and dropped after it, so ticks and labels outside the
    // plot still show.
    if (line.clipped) p.setClipRect(clip);
    p.setPen(QPen(ColourOf(line.colour), line.width, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.drawPolyline(points);
    p.setClipping(false);
  }
  void operator()(const ChartArea& area) {
    QPolygonF points;
    for (const ChartPoint& point : area.points) points << QPointF(point.x, point.y);
    p.setPen(Qt::NoPen);
    p.setBrush(QBrush(ColourOf(area.fill)));
    p.drawPolygon(points);
    p.setBrush(Qt::NoBrush);
  }
  void operator()(const ChartText& text) {
    constexpr double Room = 4000;  // wider than any chart's text
    p.save();
    p.setFont(text.title ? titleFont : font);
    p.setPen(ColourOf(text.colour));
    // Moving the origin to the anchor before rotating makes the text turn about its own point.
    p.translate(text.at.x, text.at.y);
    p.rotate(text.rotation);
    // A box of room on the anchor's side of the point, the text aligned to the point.
    const double height = QFontMetricsF(p.font()).height();
    const int anchor = int(text.anchor);  // Start, Middle, End
    const Qt::Alignment alignments[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    // The box shifts left by half of Room per anchor step: x runs from 0 to 4000 for Start, -2000
    // to 2000 for Middle and -4000 to 0 for End.
    p.drawText(QRectF(-Room * anchor / 2.0, -height / 2, Room, height), alignments[anchor] | Qt::AlignVCenter,
               QString::fromStdString(text.text));
    p.restore();
  }
};

}  // namespace

TextMetrics MetricsOf(const QFont& font) {
  const QFontMetricsF metrics(font);
  // The lambda holds its own copy of the metrics, so it stays usable after this function returns.
  return {metrics.height(), [metrics](const std::string& text) { return metrics.horizontalAdvance(QString::fromStdString(text)); }};
}

ChartDrawing LayoutChart(const std::vector<ChartFrame>& frames, const QString& title, const ChartStyle& style) {
  return LayoutChart(frames, title.toStdString(), style.width, style.height, MetricsOf(style.font));
}

QImage DrawChart(const std::vector<ChartFrame>& frames, const QString& title, const ChartStyle& style) {
  QImage image(int(std::lround(style.width * style.pixelRatio)), int(std::lround(style.height * style.pixelRatio)),
               QImage::Format_RGB32);
  // Set before the painter opens, so that drawing stays in logical units: 960 by 540 at ratio 2
  // fills 1920 by 1080 pixels.
  image.setDevicePixelRatio(style.pixelRatio);
  image.fill(Qt::white);
  QPainter painter(&image);
  PaintChart(painter, LayoutChart(frames, title, style), style.font);
  return image;
}

void PaintChart(QPainter& painter, const ChartDrawing& drawing, const QFont& font) {
  painter.fillRect(QRectF(0, 0, drawing.width, drawing.height), Qt::white);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont titleFont = font;
  titleFont.setPointSizeF(font.pointSizeF() * 1.3);
  titleFont.setBold(true);
  const ChartBox& plot = drawing.plot;
  // Two units of slack keep the full stroke of a curve lying on the plot's edge: the widest
  // series, 2.5, reaches 1.25 past it.
  PainterWriter writer{painter, font, titleFont, QRectF(plot.x - 2, plot.y - 2, plot.width + 4, plot.height + 4)};
  for (const ChartShape& shape : drawing.shapes) std::visit(writer, shape);
}

std::string ChartSvg(const std::vector<ChartFrame>& frames, const QString& title, const ChartStyle& style) {
  return ChartSvg(LayoutChart(frames, title, style), QFontInfo(style.font).pixelSize());
}

}  // namespace vellorin::output
