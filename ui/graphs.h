#pragma once
// The line-graph plotter of the NETWORK panel and the arithmetic behind it.
#include <cstdint>
#include <vector>

namespace rivulo {

// Lowest and highest valid entry (>= 0 and finite) of one or two series;
// 0 and 1 when there is none.
struct DataRange {
  float min = 0.0f;
  float max = 1.0f;
};
DataRange seriesRange(const std::vector<float>& seriesA, const std::vector<float>* seriesB);

// The vertical scale a graph draws with: the data range or the fixed ends,
// with 8 % headroom above (and below, when the bottom is automatic).
struct GraphScale {
  float min = 0.0f;
  float max = 1.0f;
};
GraphScale graphScale(DataRange data, float fixedMin, float fixedMax);

// Draws the title and a 92 px graph box of one or two series. seriesB, labelA
// and labelB may be null; fixedMin < 0 and fixedMax <= bottom mean automatic.
void drawGraph(const char* id, const char* title, const std::vector<float>& seriesA, uint32_t colourA,
               const char* labelA, const std::vector<float>* seriesB, uint32_t colourB, const char* labelB,
               float fixedMin, float fixedMax, bool darkTheme);

}  // namespace rivulo
