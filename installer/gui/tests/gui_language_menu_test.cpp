#include "gui_test_support.h"
#include "language_menu.h"

namespace {

TEST(LanguageMenu, OneItemPerLanguageWithTheCurrentDisabled) {
  LanguageMenu languages({"English", "Deutsch", "Fran\xc3\xa7" "ais"});
  ASSERT_EQ(languages.count(), 3);
  EXPECT_EQ(languages.menu().GetLabel(1002), wxString::FromUTF8("Fran\xc3\xa7" "ais"));
  languages.enableFor(1);
  EXPECT_TRUE(languages.menu().IsEnabled(1000));
  EXPECT_FALSE(languages.menu().IsEnabled(1001));
  languages.enableFor(0);
  EXPECT_TRUE(languages.menu().IsEnabled(1001));
  EXPECT_FALSE(languages.menu().IsEnabled(1000));
  languages.enableFor(-1);
  for (int id = 1000; id < 1003; ++id) EXPECT_TRUE(languages.menu().IsEnabled(id));
}

TEST(LanguageMenu, ChoiceReportsTheIndex) {
  ShownFrame shown;
  LanguageMenu languages({"English", "Deutsch"});
  std::vector<int> chosen;
  languages.bindChoice(*shown.frame, [&](int index) { chosen.push_back(index); });
  wxCommandEvent pick(wxEVT_MENU, 1001);
  shown.frame->GetEventHandler()->ProcessEvent(pick);
  EXPECT_EQ(chosen, std::vector<int>{1});

  LanguageMenu single({});
  EXPECT_EQ(single.count(), 0);
  bool called = false;
  single.bindChoice(*shown.frame, [&](int) { called = true; });
  wxCommandEvent none(wxEVT_MENU, 1000);
  shown.frame->GetEventHandler()->ProcessEvent(none);
  EXPECT_FALSE(called);
}

TEST(LanguageMenu, ButtonPictureIsASquareWithAlpha) {
  const wxImage picture(40, 20, true);
  const wxImage square = languageButtonPicture(picture, {100, 30});
  EXPECT_EQ(square.GetSize(), wxSize(30, 30));
  EXPECT_TRUE(square.HasAlpha());
  EXPECT_EQ(square.GetAlpha(5, 5), 255);
}

}  // namespace
