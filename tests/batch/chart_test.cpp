// The runner's --plot: the chart as SVG, drawn from the same layout the window paints.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <cmath>

#include "tests/batch/run_batch.h"

namespace vellorin::batch {
namespace {

struct Polyline {
  QString stroke;
  bool clipped = false;
  std::vector<std::pair<double, double>> points;
};

TEST(Chart, PlotIsAnSvgOfTheTablesRows) {
  QTemporaryDir dir;
  const Outcome outcome = RunBatch({"--seed", "3", "--frames", "40", "--threshold", "3", "--measure-every", "4",
                                    "--stats", dir.filePath("s.csv"), "--plot", dir.filePath("c.svg")});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();

  QFile svg(dir.filePath("c.svg"));
  ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
  QXmlStreamReader xml(&svg);
  std::vector<Polyline> series;
  QString title;
  QStringList texts;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    const auto attributes = xml.attributes();
    if (xml.name() == u"svg") {
      EXPECT_EQ(attributes.value("width"), u"960");
      EXPECT_EQ(attributes.value("height"), u"540");
    } else if (xml.name() == u"title") {
      title = xml.readElementText();
    } else if (xml.name() == u"text") {
      texts << xml.readElementText();
    } else if (xml.name() == u"polyline" && attributes.hasAttribute("clip-path")) {
      Polyline line{attributes.value("stroke").toString(), true, {}};
      for (const QString& point : attributes.value("points").toString().split(' ', Qt::SkipEmptyParts))
        line.points.emplace_back(point.section(',', 0, 0).toDouble(), point.section(',', 1, 1).toDouble());
      series.push_back(line);
    }
  }
  ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  EXPECT_EQ(title, "Vellorin: seed 3, threshold 3");
  for (const char* words : {"frame", "like share", "unhappy share", "moves (right axis)", "moves per frame"})
    EXPECT_TRUE(texts.contains(words)) << words;

  // Three series (moves, unhappy share, like share), a point for each row of the table.
  QFile table(dir.filePath("s.csv"));
  ASSERT_TRUE(table.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(table.readAll()).split('\n', Qt::SkipEmptyParts);
  const QStringList header = CsvFields(lines[0]);
  const qsizetype frameColumn = header.indexOf("frame"), shareColumn = header.indexOf("like_share");
  ASSERT_EQ(series.size(), 3u);
  ASSERT_EQ(series[2].points.size(), std::size_t(lines.size() - 1));
  for (const Polyline& line : series) EXPECT_EQ(line.points.size(), series[2].points.size());
  // The like share's line: x follows the frame and y the share, each by one straight scale.
  const auto& like = series[2].points;
  auto row = [&](std::size_t i) { return CsvFields(lines[qsizetype(i) + 1]); };
  const double xScale = (like.back().first - like.front().first) /
                        (row(like.size() - 1)[frameColumn].toDouble() - row(0)[frameColumn].toDouble());
  const double yScale = (like.back().second - like.front().second) /
                        (row(like.size() - 1)[shareColumn].toDouble() - row(0)[shareColumn].toDouble());
  EXPECT_GT(xScale, 0);
  EXPECT_LT(yScale, 0);  // a larger share is higher up
  for (std::size_t i = 1; i + 1 < like.size(); ++i) {
    EXPECT_NEAR(like[i].first - like.front().first,
                xScale * (row(i)[frameColumn].toDouble() - row(0)[frameColumn].toDouble()), 0.05) << i;
    EXPECT_NEAR(like[i].second - like.front().second,
                yScale * (row(i)[shareColumn].toDouble() - row(0)[shareColumn].toDouble()), 0.05) << i;
  }
}

}  // namespace
}  // namespace vellorin::batch
