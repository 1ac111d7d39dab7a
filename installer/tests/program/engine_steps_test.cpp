// The engine steps the program runs before the dialogs: the description's
// command-line rules, the product's instruction-set requirements, and the
// language switch of the dialog texts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_test_support.h"
#include "parameters.h"
#include "recording_ui.h"

using EngineTest::Engine;

namespace {

// The body lands between the product description and the dialogs, so a test supplies just the
// section it is about; the empty dialog A and the empty DefValues complete the document.
std::string wrapWithDialogs(const std::string& body) {
  return "<MorvoGroupInstallation><Desc><ProductDesc><Fullname>P</Fullname></ProductDesc></Desc>" + body +
         "<Dialogs><A/></Dialogs><DefValues/></MorvoGroupInstallation>";
}

// Runs one set of rules against one command line and leaves the outcome in ui and error. The
// constructor uses EXPECT because ASSERT expands to a return statement that a constructor does not
// accept.
struct Overrides {
  explicit Overrides(const std::string& rules, const std::vector<const char*>& arguments) : engine(wrapWithDialogs(rules)) {
    EXPECT_EQ(parameters.parse(arguments), 0);
    engine.installer->setCommandLine(&parameters);
    engine.installer->executeCommandLineOverrides(error, &ui);
  }
  // The installer is handed this member's address, so it stands before engine and is destroyed
  // after it.
  ParameterList parameters;
  Engine engine;
  RecordingUI ui;
  KUtils::ErrorCode error;
};

TEST(CommandLineOverrides, FiltersAndArgumentRules) {
// A macro, because one case below joins it to another literal at compile time, which the pointer
// kFilter would not allow.
#define FILTER "<Filter><Arg>known</Arg><Title>Bad</Title></Filter>"
  constexpr const char* kFilter = FILTER;
  constexpr const char* kVerify =
      "<Argument Name=\"mode\" Action=\"verify\" Values=\"a;b\" ExitCode=\"5\"><Body>wrong mode</Body></Argument>";
  struct Case {
    const char* rules;
    std::vector<const char*> arguments;
    int code;      // of the error, 0 for none
    int exitCode;  // -100: none set
    // Compared in order: the print rule's "hello" comes before the filter's complaint, although
    // the filter stands first in the rules.
    std::vector<RecordingUI::Message> messages;
  };
  // -bin and -prefix pass the filter without being listed, while -Other given twice is reported
  // twice. The print rule for foo answers to -Foo, so case does not matter, yet the filter still
  // reports Foo: an Argument rule does not make its name known. For verify, A passes against a;b,
  // and x;b passes with one listed part; an empty value fails and sets the rule's exit code 5.
  const std::vector<Case> cases = {
      {"", {"-whatever"}, 0, -100, {}},
      {kFilter, {"-known", "-bin=x", "-prefix=/p"}, 0, -100, {}},
      {kFilter, {"-known", "-Other", "-third", "-Other"}, 1, -2,
       {{"Unrecognized command line arguments: \n  Other, third, Other", "Bad", 2, 0}}},
      {"<Filter List=\"0\"><Body>No!</Body></Filter>", {"-x"}, 1, -2, {{"No!", "", 2, 0}}},
      {FILTER "<Argument Name=\"foo\" Action=\"print\">hello</Argument>", {"-Foo"}, 1, -2,
       {{"hello", "", 0, 0}, {"Unrecognized command line arguments: \n  Foo", "Bad", 2, 0}}},
      {kVerify, {"-mode=A"}, 0, -100, {}},
      {kVerify, {"-mode=x;b"}, 0, -100, {}},
      {kVerify, {"-mode="}, 1, 5, {{"wrong mode", "", 2, 0}}},
      {"<Argument Name=\"key\" Action=\"print\" Details=\"required;untitled\">need a key</Argument>", {}, 0, -100,
       {{"need a key", "", 2, 1}}},
      {"<Argument Name=\"key\" Action=\"print\" Details=\"required\" ExitCode=\"7\">need a key</Argument>", {}, 1, 7,
       {{"need a key", "", 2, 0}}},
  };
#undef FILTER
  for (const Case& c : cases) {
    Overrides run(std::string("<CommandLineOverrides>") + c.rules + "</CommandLineOverrides>", c.arguments);
    EXPECT_EQ(run.error.getErrorCode(0), c.code) << c.rules;
    EXPECT_EQ(run.ui.isExitCodeSet() ? run.ui.exitCode() : -100, c.exitCode) << c.rules;
    EXPECT_EQ(run.ui.messages, c.messages) << c.rules;
  }
}

TEST(CommandLineOverrides, NeedTheDescriptionAndTheCommandLine) {
  Engine engine(wrapWithDialogs(""));
  KUtils::ErrorCode error;
  // setCommandLine was not called, so the step has no arguments to judge and reports -1; the
  // failure has to come back through error, as there is no ui.
  engine.installer->executeCommandLineOverrides(error, nullptr);
  EXPECT_EQ(error.getErrorCode(0), -1);
  EXPECT_STREQ(error.head()->message, "Incomplete initialization for command line overrides.");
}

TEST(ProductRequirements, MissingInstructionSetsStopTheInstallation) {
  Engine engine(wrapWithDialogs(R"(<ProductRequirements><x64>
      <InstructionSet>SSE2</InstructionSet><InstructionSet>AVX2</InstructionSet>
      <InstructionSet>MMX9</InstructionSet><Memory>8</Memory></x64></ProductRequirements>)"));
  RecordingUI ui;
  KUtils::ErrorCode error;
  // A processor with SSE2 only (leaf 1 EDX bit 26).
  const CpuidQuery sse2Only = [](uint32_t leaf, uint32_t) {
    // The array holds EAX, EBX, ECX and EDX in that order. AVX2 is reported in leaf 7, which
    // answers zero here, so it is the one known set found missing; MMX9 and Memory merely cause
    // warnings.
    return leaf == 1 ? std::array<uint32_t, 4>{0, 0, 0, 1u << 26} : std::array<uint32_t, 4>{};
  };
  engine.installer->checkProductSystemRequirements(error, &ui, sse2Only);
  EXPECT_EQ(error.getErrorCode(0), 3);
  EXPECT_STREQ(error.head()->message, "CPU ISA Requirement failure: Incompatible CPU detected! Missing instruction sets: AVX2");
  EXPECT_EQ(ui.messages, (std::vector<RecordingUI::Message>{
                             {"Incompatible CPU detected! Missing instruction sets: AVX2", "System Requirements", 2, 0}}));
  EXPECT_EQ(ui.exitCode(), -3);
  EXPECT_NE(engine.console.text.find("WARNING: Unrecognized required Instruction Set Architecture: MMX9"), std::string::npos);
  EXPECT_NE(engine.console.text.find("WARNING: Unknown CPU requirement type: Memory"), std::string::npos);

  const CpuidQuery everything = [](uint32_t, uint32_t) { return std::array<uint32_t, 4>{~0u, ~0u, ~0u, ~0u}; };
  RecordingUI quiet;
  // The same error object still holds code 3 from the first call, so this also checks that a
  // successful run clears it.
  engine.installer->checkProductSystemRequirements(error, &quiet, everything);
  EXPECT_FALSE(error);
  EXPECT_TRUE(quiet.messages.empty());
}

TEST(LanguageSwitch, StringsReplaceTheTextsOfTheChosenLanguage) {
  Engine engine(
      "<MorvoGroupInstallation><Desc><ProductDesc><Fullname>P</Fullname></ProductDesc></Desc>"
      "<InstallerControlVariables><InstallerLanguage>LANG</InstallerLanguage></InstallerControlVariables>"
      "<Localization><Lang Name=\"English\" Code=\"en\"><LS id=\"1\">Hello\\nthere</LS><LS id=\"2\">Folder</LS></Lang>"
      "<Lang Name=\"Deutsch\" Code=\"de\"><LS id=\"1\">Hallo\\nda</LS><LS id=\"2\"></LS></Lang></Localization>"
      "<Dialogs><A><Text LangID=\"1\">base</Text><Field LangID=\"2\" Label=\"label\">V</Field>"
      "<Button x=\"1\" y=\"1\" Style=\"LanguageMenu\">lang</Button></A></Dialogs><DefValues/></MorvoGroupInstallation>");
  ASSERT_EQ(engine.installer->initInstallerData(), 0);
  VariableManager& variables = *engine.installer->getVariableManager();
  RecordingUI ui;
  // Languages count from 0 in document order, so 1 is Deutsch.
  EXPECT_TRUE(engine.installer->setLanguageId(1));
  EXPECT_TRUE(engine.installer->applyLanguage(&ui));
  // The description's backslash and n become CR LF in the control's text.
  EXPECT_EQ(engine.installer->getDialogControl(0, 0, -1)->text, "Hallo\r\nda");
  // An empty string keeps the text it would replace.
  EXPECT_EQ(engine.installer->getDialogField(0, 0, -1)->label, "label");
  EXPECT_EQ(engine.installer->getDialogButton(0, 0, -1)->label, "de");
  // The language already applied changes nothing.
  EXPECT_FALSE(engine.installer->applyLanguage(&ui));
  // The variable named by InstallerLanguage selects the language too, as an index in text form.
  variables.setVariable("LANG", "0");
  EXPECT_TRUE(engine.installer->applyLanguage(&ui));
  EXPECT_EQ(engine.installer->getDialogControl(0, 0, -1)->text, "Hello\r\nthere");
  EXPECT_EQ(engine.installer->getDialogField(0, 0, -1)->label, "Folder");
  // With two languages the valid indexes are 0 and 1; 5 is refused.
  variables.setVariable("LANG", "5");
  EXPECT_FALSE(engine.installer->applyLanguage(&ui));
}

}  // namespace
