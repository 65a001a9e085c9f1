// SPDX-License-Identifier: Apache-2.0
// The runner's --plot: the chart as SVG, drawn from the same layout the window paints.
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "tests/batch/run_batch.h"

namespace vellorin::experiments {
namespace {

struct Polyline {
  std::string stroke;
  std::vector<std::pair<double, double>> points;
};

// The SVG's elements in order: name, attributes and the text up to the next tag.
struct Element {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string text;
};
std::vector<Element> ElementsOf(const std::string& svg) {
  static const std::regex tag(R"(<([A-Za-z]+)([^>]*)>([^<]*))"), attribute(R"(([A-Za-z][\w:-]*)="([^"]*)\")");
  std::vector<Element> elements;
  for (auto t = std::sregex_iterator(svg.begin(), svg.end(), tag); t != std::sregex_iterator(); ++t) {
    Element element{(*t)[1], {}, (*t)[3]};
    const std::string attributes = (*t)[2];
    for (auto a = std::sregex_iterator(attributes.begin(), attributes.end(), attribute); a != std::sregex_iterator(); ++a)
      element.attributes[(*a)[1]] = (*a)[2];
    elements.push_back(std::move(element));
  }
  return elements;
}

TEST(Chart, PlotIsAnSvgOfTheTablesRows) {
  const ScratchFolder dir;
  const Outcome outcome = RunBatch({"--seed", "3", "--frames", "40", "--threshold", "3", "--measure-every", "4",
                                    "--stats", dir.File("s.csv"), "--plot", dir.File("c.svg")});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;

  const std::string svg = ReadText(dir.File("c.svg"));
  ASSERT_TRUE(StartsWith(svg, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg "));
  // Well-formed XML, as a browser's parser wants it.
  const Outcome parsed = RunShell(dir.path.string(), "exec python3 -c 'import xml.dom.minidom; xml.dom.minidom.parse(\"c.svg\")'");
  ASSERT_EQ(parsed.exitCode, 0) << parsed.err;
  std::vector<Polyline> series;
  std::string title;
  std::vector<std::string> texts;
  for (const Element& element : ElementsOf(svg)) {
    if (element.name == "svg") {
      EXPECT_EQ(element.attributes.at("width"), "960");
      EXPECT_EQ(element.attributes.at("height"), "540");
    } else if (element.name == "title") {
      title = element.text;
    } else if (element.name == "text") {
      texts.push_back(element.text);
    } else if (element.name == "polyline" && element.attributes.count("clip-path")) {
      Polyline line{element.attributes.at("stroke"), {}};
      std::istringstream points(element.attributes.at("points"));
      for (std::string point; points >> point;)
        line.points.emplace_back(std::stod(point.substr(0, point.find(','))), std::stod(point.substr(point.find(',') + 1)));
      series.push_back(line);
    }
  }
  EXPECT_EQ(title, "Vellorin: seed 3, threshold 3");
  for (const char* words : {"frame", "like share", "unhappy share", "moves (right axis)", "moves per frame"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), words), texts.end()) << words;

  // Three series (moves, unhappy share, like share), a point for each row of the table (the
  // moves from frame 1: the starting world's row made none).
  const std::vector<std::string> lines = Lines(ReadText(dir.File("s.csv")));
  const std::vector<std::string> header = CsvFields(lines[0]);
  const std::size_t frameColumn = IndexOf(header, "frame"), shareColumn = IndexOf(header, "like_share");
  ASSERT_EQ(series.size(), 3u);
  ASSERT_EQ(series[2].points.size(), lines.size() - 1);
  EXPECT_EQ(series[0].points.size(), series[2].points.size() - 1);
  EXPECT_EQ(series[1].points.size(), series[2].points.size());
  // The like share's line: x follows the frame and y the share, each by one straight scale.
  const auto& like = series[2].points;
  auto value = [&](std::size_t i, std::size_t column) { return std::stod(CsvFields(lines[i + 1])[column]); };
  const double xScale = (like.back().first - like.front().first) /
                        (value(like.size() - 1, frameColumn) - value(0, frameColumn));
  const double yScale = (like.back().second - like.front().second) /
                        (value(like.size() - 1, shareColumn) - value(0, shareColumn));
  EXPECT_GT(xScale, 0);
  EXPECT_LT(yScale, 0);  // a larger share is higher up
  for (std::size_t i = 1; i + 1 < like.size(); ++i) {
    EXPECT_NEAR(like[i].first - like.front().first, xScale * (value(i, frameColumn) - value(0, frameColumn)), 0.05) << i;
    EXPECT_NEAR(like[i].second - like.front().second, yScale * (value(i, shareColumn) - value(0, shareColumn)), 0.05) << i;
  }
}

}  // namespace
}  // namespace vellorin::experiments
