// SPDX-License-Identifier: Apache-2.0
#include <cstdio>

#include "output/chart_layout.h"

namespace vellorin::output {

namespace {

// Writes a laid-out chart as SVG text using only the standard library. ChartSvg emits the header,
// title style, clip path and white background, then visits the shapes in order with one SvgWriter,
// whose overloads append to the same string. Coordinates go out unscaled, since the viewBox equals
// the drawing's size.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string number = text;
  // Two decimals are always printed, so the zeros stripped here are never those of the whole part:
  // 12.50 gives 12.5, and 100.00 gives "100." and then 100.
  number.erase(number.find_last_not_of('0') + 1);
  if (number.back() == '.') number.pop_back();
  // A tiny negative such as -0.001 prints as -0.00 and is stripped to -0.
  return number == "-0" ? "0" : number;
}

std::string Colour(Pixel pixel) {
  char text[8];
  // The mask drops the alpha, leaving six digits that just fit the buffer with the # and the
  // terminator. Fills write their alpha separately as an opacity.
  std::snprintf(text, sizeof text, "#%06x", unsigned(pixel & 0xffffffu));
  return text;
}

std::string Escaped(const std::string& text) {
  std::string escaped;
  // One pass over the input, so the & of an entity just written is not escaped again. UTF-8 bytes
  // pass through unchanged.
  for (char c : text) switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c;
    }
  return escaped;
}

struct SvgWriter {
  std::string out;

  void operator()(const ChartBox& box) {
    out += "<rect x=\"" + Number(box.x) + "\" y=\"" + Number(box.y) + "\" width=\"" + Number(box.width) +
           "\" height=\"" + Number(box.height) + "\" stroke=\"" + Colour(box.stroke) + "\" fill=\"";
    if (box.fill)
      out += Colour(*box.fill) + "\" fill-opacity=\"" + Number((*box.fill >> 24) / 255.0) + "\"/>\n";
    else
      out += "none\"/>\n";
  }
  void operator()(const ChartLine& line) {
    out += "<polyline points=\"";
    for (const ChartPoint& p : line.points) out += Number(p.x) + ',' + Number(p.y) + ' ';
    // Turns the last point's trailing space into the closing quote. With no points it overwrites
    // the opening quote, so one is appended only by the loop's absence of output.
    out.back() = '"';
    out += " fill=\"none\" stroke=\"" + Colour(line.colour) + "\" stroke-width=\"" + Number(line.width) +
           "\" stroke-linejoin=\"round\"";
    out += line.clipped ? " clip-path=\"url(#plot)\"/>\n" : "/>\n";
  }
  void operator()(const ChartArea& area) {
    if (area.points.empty()) return;
    out += "<polygon points=\"";
    for (const ChartPoint& p : area.points) out += Number(p.x) + ',' + Number(p.y) + ' ';
    out.back() = '"';
    out += " fill=\"" + Colour(area.fill) + "\" fill-opacity=\"" + Number((area.fill >> 24) / 255.0) + "\" stroke=\"none\"/>\n";
  }
  void operator()(const ChartText& text) {
    // Indexed by the Anchor enum's value, so the order must match it.
    static constexpr const char* Anchors[] = {"start", "middle", "end"};
    out += "<text x=\"" + Number(text.at.x) + "\" y=\"" + Number(text.at.y) + "\" text-anchor=\"" +
           Anchors[int(text.anchor)] + "\" dominant-baseline=\"central\" fill=\"" + Colour(text.colour) + '"';
    // The anchor is given as the centre because SVG otherwise rotates about the origin.
    if (text.rotation != 0)
      out += " transform=\"rotate(" + Number(text.rotation) + ' ' + Number(text.at.x) + ' ' + Number(text.at.y) + ")\"";
    if (text.title) out += " class=\"title\"";
    out += '>' + Escaped(text.text) + "</text>\n";
  }
};

}  // namespace

std::string ChartSvg(const ChartDrawing& drawing, double fontPixels) {
  const std::string w = Number(drawing.width), h = Number(drawing.height);
  SvgWriter svg;
  svg.out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w +
            "\" height=\"" + h + "\" viewBox=\"0 0 " + w + ' ' + h +
            "\" font-family=\"DejaVu Sans, Liberation Sans, Arial, sans-serif\" font-size=\"" + Number(fontPixels) +
            "\">\n<title>" + Escaped(drawing.title) + "</title>\n<style>.title { font-size: " +
            Number(1.3 * fontPixels) + "px; font-weight: bold; }</style>\n";
  const ChartBox& plot = drawing.plot;
  // Defines the "plot" id that clipped polylines refer to, with the same two units of slack as
  // PaintChart.
  svg.out += "<clipPath id=\"plot\"><rect x=\"" + Number(plot.x - 2) + "\" y=\"" + Number(plot.y - 2) + "\" width=\"" +
             Number(plot.width + 4) + "\" height=\"" + Number(plot.height + 4) + "\"/></clipPath>\n";
  svg.out += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  // The writer is passed as an lvalue, so its text builds up from shape to shape.
  for (const ChartShape& shape : drawing.shapes) std::visit(svg, shape);
  return svg.out + "</svg>\n";
}

}  // namespace vellorin::output
