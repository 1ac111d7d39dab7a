/*
 * Checks how an engine builds its table of languages from a description and how a required font is
 * picked. initInstallerData() fills one string map per language: the default language takes the
 * texts written in the dialogs, the other takes its own LS entries, both keyed by the same
 * numbers. Selecting a language is a separate step after that. Font choice needs no engine and
 * works on an ordered list of family names.
 */
#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace {

// The dialog yields the numbers 10, 11, 20 and 21. The tooltip's number is the letter x, so its
// text gets no entry.
std::string localizedDescription(const std::string& localization) {
  return "<MorvoGroupInstallation><Desc><ProductDesc><Fullname>P</Fullname></ProductDesc></Desc>"
         "<InstallerControlVariables><InstallerLanguage>LANG</InstallerLanguage></InstallerControlVariables>"
         "<Dialogs><Dialog><Text LangID=\"10\">Welcome</Text><Button LangID=\"11\">Next</Button>"
         "<Field LangID=\"20\" Label=\"Folder\" DescLangID=\"21\" Description=\"Where\" TooltipLangID=\"x\" "
         "Tooltip=\"tip\">DIR</Field></Dialog></Dialogs>" +
         localization + "<DefValues/></MorvoGroupInstallation>";
}

TEST(Localization, TheDefaultLanguageTakesTheDescriptionsOwnTexts) {
  EngineTest::Engine engine(localizedDescription(
      "<Localization><Lang Name=\"Deutsch\" Code=\"de\" FontRequirement=\"Nowhere Sans;DejaVu Sans\">"
      "<LS id=\"10\">Willkommen</LS><LS id=\"x\">ignored</LS><Other id=\"11\">ignored</Other><LS id=\"11\">Weiter</LS>"
      "</Lang><Lang Name=\"English\" Code=\"en\" Default=\"1\"><LS id=\"10\">never read</LS></Lang></Localization>"));
  ASSERT_EQ(engine.installer->initInstallerData(), 0);
  const auto& languages = engine.installer->languages();
  ASSERT_EQ(languages.size(), 2u);
  EXPECT_TRUE(engine.installer->hasLocalization());
  EXPECT_EQ(engine.installer->defaultLanguage(), 1);
  EXPECT_EQ(languages[0].code, "de");
  EXPECT_EQ(languages[0].strings, (std::unordered_map<int32_t, std::string>{{10, "Willkommen"}, {11, "Weiter"}}));
  EXPECT_EQ(languages[0].requiredFonts, (std::vector<std::string>{"Nowhere Sans", "DejaVu Sans"}));
  EXPECT_EQ(languages[1].strings,
            (std::unordered_map<int32_t, std::string>{{10, "Welcome"}, {11, "Next"}, {20, "Folder"}, {21, "Where"}}));
  std::vector<std::string> names;
  engine.installer->getLanguageNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"Deutsch", "English"}));
  // Having a default does not select it: the number stays -1 until setLanguageId() accepts an
  // index.
  EXPECT_EQ(engine.installer->getLanguageId(), -1);
  EXPECT_FALSE(engine.installer->setLanguageId(-1));
  EXPECT_TRUE(engine.installer->setLanguageId(1));
  EXPECT_EQ(engine.installer->getLanguageId(), 1);
}

// Reading stops at the unknown tag and C is not reached: A and C together would be two languages
// and so offer a choice. Initialization still returns 0.
TEST(Localization, OneLanguageOffersNoChoiceAndAnUnknownTagStops) {
  EngineTest::Engine single(localizedDescription("<Localization><Lang Name=\"English\" Default=\"1\"/></Localization>"));
  ASSERT_EQ(single.installer->initInstallerData(), 0);
  EXPECT_FALSE(single.installer->hasLocalization());
  std::vector<std::string> names;
  single.installer->getLanguageNames(names);
  EXPECT_TRUE(names.empty());

  EngineTest::Engine wrong(localizedDescription(
      "<Localization><Lang Name=\"A\"/><Language Name=\"B\"/><Lang Name=\"C\"/></Localization>"));
  ASSERT_EQ(wrong.installer->initInstallerData(), 0);
  EXPECT_FALSE(wrong.installer->hasLocalization());
  const auto lines = wrong.console.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "ERROR: Unsupported tag <Language> found in the <Localization> tag"),
            lines.end());
}

TEST(Localization, RequiredFontsByPreference) {
  FontRequirementState state;
  state.positions = {{"First", 0}, {"Second", 1}, {"Third", 2}};
  for (const char* family : {"Other", "Third", "Second"}) EXPECT_EQ(fontRequirementEnumProc(family, state), 1);
  // Third has position 2 and Second has 1, so the lower one wins even though it came later. Other
  // is not listed and changes nothing.
  EXPECT_EQ(state.best, 1);
  // Against the installed families: a missing first choice gives the second.
  const std::vector<std::string> none = {"No Such Font Family"};
  EXPECT_EQ(chooseRequiredFont(none), -1);
  const int32_t best = chooseRequiredFont({"No Such Font Family", "DejaVu Sans"});
  // The result depends on the fonts of the machine, so a missing DejaVu Sans skips the test.
  if (best < 0) GTEST_SKIP() << "no DejaVu Sans installed";
  EXPECT_EQ(best, 1);
}

}  // namespace
