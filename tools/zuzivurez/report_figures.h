// The report's figures, drawn by PLplot's SVG driver into SVG elements
// that the page holds inline, each with the legend the page prints
// beneath it.
#pragma once

#include <string>
#include <vector>

#include "report_data.h"

namespace zuzivurez::tool {

// One entry of a figure's legend: a swatch of the colour (a patch, a
// line, a mark or an arrowhead) and what it stands for.
struct LegendEntry {
    enum class Swatch { patch, line, mark, arrow };
    Swatch swatch = Swatch::patch;
    std::string colour;  // "#rrggbb"
    std::string text;
};

struct FigureSection {
    std::string id, heading;
    std::string svg;  // the <svg> element
    std::vector<LegendEntry> legend;
    std::string note;  // a sentence beneath the legend, or empty
};

// The ground track, attitude and tilt, flag words, orbit fit and the
// swath's heights, in that order.  False when a figure could not be drawn.
bool draw_figures(const ReportData& d, float half_swath, std::vector<FigureSection>& figures,
                  std::string& error);

}  // namespace zuzivurez::tool
