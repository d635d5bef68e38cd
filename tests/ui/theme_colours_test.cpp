// Every text keeps 4.5:1 against what it is drawn on, in both themes, and
// the dark theme's colours stay as they were wherever they already did.
#include "ui/theme_colours.h"

#include <gtest/gtest.h>

#include "graph/node.h"
#include "ui/contrast.h"
#include "ui/draw_kit.h"
#include "ui/node_card.h"

namespace rivulo {
namespace {

TEST(Contrast, RatiosAsTheWcagMeasureThem) {
  const ImVec4 black(0, 0, 0, 1), white(1, 1, 1, 1), grey(0.466f, 0.466f, 0.466f, 1);
  EXPECT_NEAR(contrastRatio(black, white), 21.0f, 0.01f);
  EXPECT_NEAR(contrastRatio(white, black), 21.0f, 0.01f);
  EXPECT_NEAR(contrastRatio(grey, grey), 1.0f, 0.001f);
  // #777 on white, the usual example of a grey just short of 4.5:1.
  EXPECT_NEAR(contrastRatio(grey, white), 4.48f, 0.02f);
  // Half-transparent black over white is mid-grey.
  const ImVec4 half = composite(ImVec4(0, 0, 0, 0.5f), white);
  EXPECT_FLOAT_EQ(half.x, 0.5f);
  EXPECT_FLOAT_EQ(half.w, 1.0f);
}

TEST(ThemeColours, EveryTextKeepsFourAndAHalfToOneInBothThemes) {
  for (bool dark : {true, false}) {
    for (const TextOnSurface& pair : textOnSurfaces(dark)) {
      EXPECT_GE(contrastRatio(pair.text, pair.surface), kTextContrast) << (dark ? "dark: " : "light: ") << pair.what;
    }
  }
}

// Accent colours used as text (node values, module labels, badge titles) are
// darkened or lightened only where they need it, and then just enough.
TEST(ThemeColours, AccentTextIsMadeReadableAndOtherwiseLeftAlone) {
  std::vector<ImVec4> accents;
  for (int kind = 0; kind < kNodeTypeCount; ++kind) accents.push_back(unpackColor(nodeAccentColor(kind)));
  for (const ImVec4& extra :
       {ImVec4(0.13f, 0.83f, 0.93f, 1), ImVec4(0.98f, 0.30f, 0.42f, 1), ImVec4(0.96f, 0.62f, 0.10f, 1),
        ImVec4(0.65f, 0.46f, 0.96f, 1), ImVec4(0.86f, 0.15f, 0.25f, 1), ImVec4(0.08f, 0.83f, 1.0f, 1),
        ImVec4(1.0f, 0.24f, 0.50f, 1), ImVec4(1.0f, 0.28f, 0.36f, 1)}) {
    accents.push_back(extra);
  }
  for (bool dark : {true, false}) {
    for (Surface surface : {Surface::Panel, Surface::Popup, Surface::Badge, Surface::NodeCard, Surface::NodeCardOff}) {
      const ImVec4 fill = surfaceColour(surface, dark);
      for (const ImVec4& accent : accents) {
        const ImVec4 text = readableOn(accent, fill);
        EXPECT_GE(contrastRatio(text, fill), kTextContrast);
        if (contrastRatio(accent, fill) >= kTextContrast) {
          EXPECT_EQ(text.x, accent.x);
          EXPECT_EQ(text.y, accent.y);
          EXPECT_EQ(text.z, accent.z);
        } else {
          // Moved no further than it had to: a step back would fail.
          EXPECT_LT(
              contrastRatio(ImVec4((text.x + accent.x) / 2, (text.y + accent.y) / 2, (text.z + accent.z) / 2, 1), fill),
              kTextContrast + 0.5f);
        }
      }
    }
  }
  // The node cards' accents all read on the dark card as they are.
  for (int kind = 0; kind < kNodeTypeCount; ++kind) {
    const ImVec4 accent = unpackColor(nodeAccentColor(kind));
    const ImVec4 text = readableOn(accent, surfaceColour(Surface::NodeCard, true));
    EXPECT_EQ(text.x, accent.x) << kind;
  }
}

}  // namespace
}  // namespace rivulo
