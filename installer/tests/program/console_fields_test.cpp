#include "console_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_test_support.h"
#include "scripted_provider.h"

using EngineTest::Engine;

namespace {

constexpr const char* kDescription =
    "<MorvoGroupInstallation><Desc><ProductDesc><Fullname>P</Fullname></ProductDesc></Desc>"
    "<Dialogs><A/></Dialogs><DefValues><Value Name=\"DIR\">/opt/default</Value></DefValues></MorvoGroupInstallation>";

struct Fields : testing::Test {
  Engine engine{kDescription};
  ScriptedProvider provider;
  VariableManager& variables = *engine.installer->getVariableManager();
  void SetUp() override { ASSERT_EQ(engine.installer->initInstallerData(), 0); }
  std::string value(const char* name) {
    char text[256] = "";
    variables.getVariable(name, text, sizeof text);
    return text;
  }
  FieldDescription field(const char* variable) {
    FieldDescription f;
    f.label = "Question";
    f.variable = variable;
    return f;
  }
};

TEST_F(Fields, ListItemsCarryTheirDescriptionsWhenThereAreEnough) {
  struct Case {
    const char* content;
    const char* description;
    const char* enable;
    const char* current;
    std::vector<std::string> items;
    std::vector<bool> enabled;
    int choice;
  };
  const Case cases[] = {
      {"l1;l2;l3", "d1;d2", "", "2", {"l1: d1", "l2: d2", "l3"}, {true, true, true}, 2},
      {"l1;l2", "d1;d2;d3", "", "7", {"l1", "l2"}, {true, true}, -1},
      {"a;b;c", "", "0|1 == 1", "0", {"a", "b", "c"}, {false, true, true}, 0},
  };
  for (const Case& c : cases) {
    FieldDescription f = field("PICK");
    f.content = c.content;
    f.description = c.description;
    f.enable = c.enable;
    variables.setVariable("PICK", c.current);
    provider.answer = 1;
    ConsoleInterface::RadioField radio;
    EXPECT_EQ(radio.show(f, provider, *engine.installer), 1);
    EXPECT_EQ(provider.choiceItems, c.items) << c.content;
    EXPECT_EQ(provider.choiceEnabled, c.enabled) << c.content;
    EXPECT_EQ(provider.choiceCurrent, c.choice) << c.content;
    EXPECT_EQ(value("PICK"), "1");
  }
}

TEST_F(Fields, CheckBoxOutsideZeroAndOneHasNoDefault) {
  for (const auto& [current, expected] : {std::pair{"2", "-1 no/yes"}, {"1", "1 no/yes"}, {"x", "-1 no/yes"}}) {
    variables.setVariable("BOX", current);
    provider.answer = -1;  // input closed
    ConsoleInterface::CheckboxField box;
    box.show(field("BOX"), provider, *engine.installer);
    EXPECT_EQ(provider.yesNo.back(), expected);
    EXPECT_EQ(value("BOX"), "-1");
  }
}

TEST_F(Fields, TextAnswersAreTrimmedPasswordsKeptAndHiddenFieldsSkipped) {
  provider.texts = {"   ", "  secret  "};
  ConsoleInterface::PlainTextField text;
  EXPECT_EQ(text.show(field("NAME"), provider, *engine.installer), 1);
  EXPECT_EQ(value("NAME"), "");
  ConsoleInterface::PasswordField password;
  EXPECT_EQ(password.show(field("PASS"), provider, *engine.installer), 1);
  EXPECT_EQ(value("PASS"), "  secret  ");
  EXPECT_EQ(provider.echoes, (std::vector<bool>{true, false}));
  FieldDescription hidden = field("NAME");
  hidden.condition = "0";
  EXPECT_EQ(text.show(hidden, provider, *engine.installer), 0);
  EXPECT_EQ(provider.echoes.size(), 2u);
}

TEST_F(Fields, DirectoriesAreNormalisedAndValidated) {
  provider.texts = {"  /opt//tools\\app  "};
  ConsoleInterface::DirectoryField directory;
  EXPECT_EQ(directory.show(field("DIR"), provider, *engine.installer), 1);
  EXPECT_EQ(value("DIR"), "/opt/tools/app");
  EXPECT_EQ(provider.currents.back(), "|/opt/default");

  // An invalid path is asked again of a person, and written anyway by an
  // automatic provider.
  FieldDescription checked = field("DIR");
  checked.details = FieldDescription::kPathValidation;
  provider.texts = {"/opt/a|b", "/opt/ok"};
  directory.show(checked, provider, *engine.installer);
  EXPECT_EQ(value("DIR"), "/opt/ok");
  ASSERT_EQ(provider.shown.size(), 1u);
  EXPECT_EQ(provider.shown[0],
            "The specified path FAILED validation - it is invalid or inaccessible path.\nPlease enter new path or "
            "restart process with elevated access.\n");
  provider.interactive = false;
  provider.texts = {"/opt/a*b"};
  directory.show(checked, provider, *engine.installer);
  EXPECT_EQ(value("DIR"), "/opt/a*b");
}

TEST(DirectoryValidation, FlagsChooseTheChecks) {
  const PayloadTest::ScratchDir dir;
  const std::string missingBelow = dir.file("new/sub");
  EXPECT_FALSE(ConsoleInterface::validateDirectoryPath("", 0));
  EXPECT_TRUE(ConsoleInterface::validateDirectoryPath("/x|y", 0));
  EXPECT_FALSE(ConsoleInterface::validateDirectoryPath("/x|y", FieldDescription::kPathValidation));
  EXPECT_TRUE(ConsoleInterface::validateDirectoryPath(missingBelow.c_str(), FieldDescription::kAccessCheck));
}

}  // namespace
