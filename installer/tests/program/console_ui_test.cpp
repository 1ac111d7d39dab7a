#include "console_ui.h"

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_manager.h"
#include "engine_test_support.h"
#include "scripted_provider.h"

using EngineTest::Engine;

namespace {

// The front-end writing into a pseudo-terminal of 100 columns and `rows`
// rows, over an engine of the given dialogs.
struct Console {
  explicit Console(const std::string& body, int quiet = 0, int rows = 10, std::vector<Packer::Entry> extra = {})
      : engine(description(body), false, std::move(extra)) {
    winsize size{};
    size.ws_col = 100;
    size.ws_row = static_cast<unsigned short>(rows);
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    out = fdopen(slave, "w");
    EXPECT_EQ(engine.installer->initInstallerData(), 0);
    ui = std::make_unique<ConsoleUI>(false, 0, quiet, out);
    ui->setInstaller(engine.installer.get());
    auto scripted = std::make_unique<ScriptedProvider>();
    provider = scripted.get();
    ui->setInputProvider(std::move(scripted));
    manager = std::make_unique<DialogManager>(engine.installer.get(), ui.get(), nullptr);
    ui->setDialogManager(manager.get());
  }
  ~Console() {
    if (out) std::fclose(out);
    close(master);
  }
  static std::string description(const std::string& body) {
    return "<MorvoGroupInstallation><Desc><ProductDesc><Fullname>P</Fullname><AbortMessages>"
           "<Cancel Skip=\"[SKIP] == 1\"></Cancel><AbortInstall Skip=\"[SKIP] == 1\"></AbortInstall></AbortMessages></ProductDesc></Desc>" +
           body + "<DefValues/></MorvoGroupInstallation>";
  }
  // What was printed so far, CR LF read as LF.
  std::string printed() {
    std::fflush(out);
    std::string text;
    char buffer[4096];
    for (;;) {
      pollfd fd{master, POLLIN, 0};
      if (poll(&fd, 1, 20) <= 0) break;
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) break;
      text.append(buffer, size_t(got));
    }
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i)
      if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) plain += text[i];
    return plain;
  }
  Engine engine;
  int master = -1;
  int slave = -1;
  FILE* out = nullptr;
  ScriptedProvider* provider = nullptr;
  std::unique_ptr<ConsoleUI> ui;
  std::unique_ptr<DialogManager> manager;
};

TEST(ConsoleQuestions, AnswersOfAskUserNeverTakeClosedInputAsConsent) {
  struct Case {
    int kind;
    int providerAnswer;
    bool expected;
    const char* asked;
  };
  const Case cases[] = {
      {0, 0, true, "0 OK/Cancel"},   {0, 1, false, "0 OK/Cancel"}, {0, -1, false, "0 OK/Cancel"},
      {2, 0, true, "0 yes/no"},      {2, -1, false, "0 yes/no"},   {1, 0, false, ""},
      {7, 0, true, ""},
  };
  for (const Case& c : cases) {
    Console console("<Dialogs><A/></Dialogs>");
    console.provider->answer = c.providerAnswer;
    EXPECT_EQ(console.ui->askUser("Go on?", c.kind), c.expected) << c.kind << " " << c.providerAnswer;
    EXPECT_EQ(console.provider->yesNo.empty() ? "" : console.provider->yesNo.back(), std::string(c.asked));
  }
  Console console("<Dialogs><A/></Dialogs>");
  EXPECT_FALSE(console.ui->askUser("", 0));
  EXPECT_EQ(console.provider->shown.size(), 0u);
  console.ui->askUser("Read this", 1);
  EXPECT_EQ(console.provider->shown, (std::vector<std::string>{"Read this"}));
  Console quiet("<Dialogs><A/></Dialogs>", 1);
  EXPECT_TRUE(quiet.ui->askUser("Go on?", 2));
  EXPECT_TRUE(quiet.provider->yesNo.empty());
}

TEST(ConsoleQuestions, CtrlCDependsOnWhatTheInstallerDoes) {
  struct Case {
    int state;
    const char* skip;
    bool stops;
    const char* printed;
  };
  const Case cases[] = {
      {0, "0", true, "\n[CTRL-C] Aborting installation...\n"},
      {1, "0", false, "\n[CTRL-C] The installation is running and can not be aborted!\n"},
      {5, "0", false, "\n[CTRL-C] The installer is busy and cannot be interrupted\n"},
      {0, "1", true, ""},
      {1, "1", false, ""},
  };
  for (const Case& c : cases) {
    Console console("<Dialogs><A/></Dialogs>");
    console.engine.installer->getVariableManager()->setVariable("SKIP", c.skip);
    console.engine.installer->setInstallerState(c.state);
    EXPECT_EQ(console.manager->requestCancel(), c.stops ? 1 : 0) << c.state << c.skip;
    EXPECT_EQ(console.manager->cancelled(), c.stops);
    EXPECT_EQ(console.provider->aborts, c.stops ? 1 : 0);
    EXPECT_EQ(console.printed(), c.printed) << c.state << c.skip;
  }
}

TEST(ConsoleDialogs, QuietRunsPrintOnlyWhatMustBeSeen) {
  for (const int quiet : {0, 1}) {
    Console console("<Dialogs><A><Text>Visible text</Text></A></Dialogs>", quiet);
    console.ui->buildSubdialog(5, -1);
    console.ui->buildDialog(0);
    console.ui->showMessage("Careful", "", 1, 0);
    console.ui->showMessage("No caption", "", 2, 1);
    const std::string printed = console.printed();
    EXPECT_EQ(printed.find("* Morvo Group installer       *") != std::string::npos, quiet == 0);
    EXPECT_EQ(printed.find("Visible text\n") != std::string::npos, quiet == 0);
    EXPECT_NE(printed.find("[Morvo Group Installer Warning]\033[0m\nCareful\n"), std::string::npos);
    EXPECT_NE(printed.find("No caption\n"), std::string::npos);
    EXPECT_EQ(printed.find("[Morvo Group Installer Error]"), std::string::npos);
  }
}

TEST(ConsoleDialogs, LongTextsArePagedByTheWindowHeight) {
  // Eight rows leave pages of six lines; each paragraph takes two. A text of
  // exactly two pages asks twice, one paragraph more a third time.
  for (const auto& [lines, prompts] : {std::pair{6, 2}, {7, 3}, {3, 1}}) {
    std::string text;
    for (int i = 1; i <= lines; ++i) text += "line " + std::to_string(i) + "\n\n";
    Console console("<Dialogs><A><PlainEditText Details=\"MorvoMarkdown\">notes.md</PlainEditText></A></Dialogs>", 0,
                    8, {{"notes.md", PayloadTest::bytesOf(text.c_str()), ""}});
    // The items handled are counted per page for the whole process: another
    // page shown first makes this one start afresh.
    console.ui->buildSubdialog(5, -1);
    console.ui->buildSubdialog(0, -1);
    const std::string printed = console.printed();
    std::vector<std::string> pagePrompts;
    for (const std::string& prompt : console.provider->prompts)
      if (prompt == "\nPress ENTER for the next page...") pagePrompts.push_back(prompt);
    EXPECT_EQ(int(pagePrompts.size()), prompts) << lines << printed;
    EXPECT_EQ(console.provider->prompts.front(), "Press Enter to continue...");
    EXPECT_NE(printed.find("line " + std::to_string(lines)), std::string::npos) << printed;
  }
}

}  // namespace
