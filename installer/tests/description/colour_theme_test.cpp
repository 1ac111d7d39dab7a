#include <gtest/gtest.h>

#include "description/colour_theme.h"
#include "engine_test_support.h"

namespace {

TEST(ColourTheme, ColourTexts) {
  ColourTheme theme;
  theme.groups["Brand"] = 0x7F112233;
  struct Case {
    const char* text;
    const char* opacity;
    uint32_t value;
  } cases[] = {
      {"112233", "50%", 0x7F332211u}, {"112233", nullptr, 0xFF332211u}, {"FFFFFF", nullptr, 0xFFFFFFFFu},
      {"112233", "200%", 0xFF332211u}, {"112233", "1ff", 0xFF332211u},  {"112233", "40", 0x40332211u},
      {"group:Brand", nullptr, 0x7F112233u}, {"Group:brand", nullptr, 0xFFFFFFu}, {nullptr, nullptr, 0xFFFFFFu},
  };
  for (const Case& c : cases)
    EXPECT_EQ(uint32_t(colourFromAttribute(theme, c.text, c.opacity)), c.value) << (c.text ? c.text : "null");
  EXPECT_EQ(themeColourByIndex(theme, 1000, "Brand"), 0x7F112233);
  EXPECT_EQ(themeColourByIndex(theme, 1000, nullptr), ColourTheme::kUnset);
  EXPECT_EQ(themeColourByIndex(theme, 31, nullptr), ColourTheme::kUnset);
  EXPECT_EQ(themeColourByIndex(theme, -1, nullptr), ColourTheme::kUnset);
}

TEST(ColourTheme, ReadFromTheDescriptionWithGroupsFirst) {
  EngineTest::Engine engine(
      "<MorvoGroupInstallation><Desc><ProductDesc><Fullname>P</Fullname></ProductDesc></Desc>"
      "<ColourTheme><DialogBackground Opacity=\"50%\">112233</DialogBackground>"
      "<buttonstext>Group:Brand</buttonstext><CustomGroup Name=\"Brand\">0000FF</CustomGroup>"
      "<CustomGroup>123456</CustomGroup><Sparkle>FFFFFF</Sparkle>"
      "<ListBackground Condition=\"1 == 2\">123456</ListBackground></ColourTheme>"
      "<ColourTheme Condition=\"1 == 2\"><DialogForeground>123456</DialogForeground></ColourTheme>"
      "<DefValues/><Dialogs/></MorvoGroupInstallation>");
  engine.installer->setGraphicalFrontEnd(1);
  ASSERT_EQ(engine.installer->initInstallerData(), 0);
  EXPECT_TRUE(engine.installer->hasCustomColours());
  EXPECT_EQ(uint32_t(engine.installer->getThemeColour(0)), 0x7F332211u);
  EXPECT_EQ(uint32_t(engine.installer->getThemeColour(7)), 0xFFFF0000u);
  EXPECT_EQ(engine.installer->getThemeColour(1), ColourTheme::kUnset);
  EXPECT_EQ(engine.installer->getThemeColour(2), ColourTheme::kUnset);
  EXPECT_EQ(engine.installer->getThemeColour(31), ColourTheme::kUnset);
  const auto lines = engine.console.lines();
  for (const char* line : {"Getting GUI colour theme info", "WARNING: Theme custom group tag is missing 'Name' attribute!",
                           "WARNING: Colour theme tag is not supported by installer: \"Sparkle\"",
                           "Initializing GUI colour theme"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
}

TEST(ColourTheme, TheConsoleReadsNoTheme) {
  EngineTest::Engine engine(
      "<MorvoGroupInstallation><Desc><ProductDesc><Fullname>P</Fullname></ProductDesc></Desc>"
      "<ColourTheme><DialogBackground>112233</DialogBackground></ColourTheme><DefValues/><Dialogs/></MorvoGroupInstallation>");
  ASSERT_EQ(engine.installer->initInstallerData(), 0);
  EXPECT_FALSE(engine.installer->hasCustomColours());
  EXPECT_EQ(engine.installer->getThemeColour(0), ColourTheme::kUnset);
}

}  // namespace
