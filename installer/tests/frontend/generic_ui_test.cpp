#include "generic_ui.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class TestUI : public GenericUI {
 public:
  TestUI() : GenericUI(false, 7) {}
};

TEST(GenericUI, ModesChooseTheProvider) {
  TestUI ui;
  EXPECT_EQ(ui.inputProvider(), nullptr);
  EXPECT_EQ(ui.ignoresErrors(), 7);
  EXPECT_STREQ(ui.className(), "GenericUI");

  testing::internal::CaptureStdout();
  EXPECT_EQ(ui.initInputProvider("autoInstall"), 0);
  EXPECT_NE(dynamic_cast<Automated*>(ui.inputProvider()), nullptr);
  // The second choice replaces the first.
  EXPECT_EQ(ui.initInputProvider("uninstall"), 0);
  EXPECT_NE(dynamic_cast<User*>(ui.inputProvider()), nullptr);
  // Not a keyword: an answers file, which does not exist. The choice fails
  // rather than asking questions a scripted run cannot answer.
  EXPECT_EQ(ui.initInputProvider("Uninstall"), 1);
  EXPECT_NE(dynamic_cast<Automated*>(ui.inputProvider()), nullptr);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("The file \"Uninstall\" does not exist!"), std::string::npos);

  int context = 0;
  ui.setContext(&context);
  EXPECT_EQ(ui.getContext(), &context);
}

}  // namespace
