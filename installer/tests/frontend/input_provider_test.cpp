#include "input_provider.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

namespace {

// A User provider reading what the test wrote into a pipe and writing its
// prompts into memory.
class Console {
 public:
  explicit Console(const std::string& input, bool closeInput = true) {
    EXPECT_EQ(pipe(fds_), 0);
    write(input);
    if (closeInput) closeWriter();
    out_ = open_memstream(&buffer_, &size_);
    user_ = std::make_unique<User>(false, fds_[0], out_);
  }
  ~Console() {
    user_.reset();
    std::fclose(out_);
    std::free(buffer_);
    close(fds_[0]);
    closeWriter();
  }
  void write(const std::string& text) {
    ASSERT_EQ(::write(fds_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void closeWriter() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }
  std::string printed() {
    std::fflush(out_);
    return std::string(buffer_, size_);
  }
  User& user() { return *user_; }

 private:
  int fds_[2] = {-1, -1};
  FILE* out_ = nullptr;
  char* buffer_ = nullptr;
  size_t size_ = 0;
  std::unique_ptr<User> user_;
};

TEST(InputProvider, YesNoWithPrefixesAndCase) {
  {
    Console console("C\n");
    EXPECT_EQ(console.user().askYesNo("Go on?", 0, "OK", "Cancel", true, true), 1);
    EXPECT_EQ(console.printed(), "Go on? ([OK] or Cancel): ");
  }
  {
    Console console("ok\nOK\n\n");
    EXPECT_EQ(console.user().askYesNo("Go on?", 0, "OK", "Cancel", true, true), 0);
    EXPECT_EQ(console.printed(), "Go on? ([OK] or Cancel): Please, answer with OK or Cancel: ");
    EXPECT_EQ(console.user().askYesNo("Again?", 0, "OK", "Cancel", true, true), 0);  // the empty line
  }
  {
    Console console("y\nYES\n");
    EXPECT_EQ(console.user().askYesNo("Sure?", -1, "no", "yes", false, false), 1);
    EXPECT_EQ(console.printed(), "Sure? (no or yes): Please, answer with no or yes: ");
  }
  {
    // Closed input answers -1 at once, also later.
    Console console("");
    EXPECT_EQ(console.user().askYesNo("Sure?", 1, "no", "yes", false, false), -1);
    EXPECT_EQ(console.user().askYesNo("Sure?", 1, "no", "yes", false, false), -1);
    EXPECT_FALSE(console.user().isInteractive());
  }
}

TEST(InputProvider, ChoicesRefuseDisabledAndOutOfRangeNumbers) {
  Console console("2\n4\nx\n3\n");
  EXPECT_EQ(console.user().askChoice("Pick:", 1, {"one", "two", "three"}, {true, false, true}), 2);
  EXPECT_EQ(console.printed(),
            "Pick:\n  1) one\n  2) two\n  3) three\n"
            "Enter your choice [1-3]: Choice 2 is disabled, choose something else!\n"
            "Enter your choice [1-3]: Please, answer with a number (1 to 3)\n"
            "Enter your choice [1-3]: Please, answer with a number (1 to 3)\n"
            "Enter your choice [1-3]: ");
  Console withDefault("\n");
  EXPECT_EQ(withDefault.user().askChoice("Pick:", 2, {"a", "b", "c"}, {true, true, true}), 2);
  EXPECT_NE(withDefault.printed().find("[1-3, default is 3]: "), std::string::npos);
}

TEST(InputProvider, TextAnswersFallBackToCurrentThenDefault) {
  char answer[8];
  {
    Console console("\n\nsomething long\n");
    EXPECT_TRUE(console.user().askText("Name", answer, sizeof answer, "cur", "def", true));
    EXPECT_STREQ(answer, "cur");
    EXPECT_TRUE(console.user().askText("Name", answer, sizeof answer, "", "def", true));
    EXPECT_STREQ(answer, "def");
    EXPECT_TRUE(console.user().askText("Name", answer, sizeof answer, "", "", true));
    EXPECT_STREQ(answer, "somethi");  // cut to the buffer
    EXPECT_EQ(console.printed(), "Name [cur]:Name [def]:Name:");
  }
  {
    // Hidden typing: backspace removes a character (nothing at the start),
    // Esc ends the answer.
    Console console("\x08" "ab\x7f" "c\x1b" "x\x1a");
    EXPECT_TRUE(console.user().askText("Password", answer, sizeof answer, "", "", false));
    EXPECT_STREQ(answer, "ac");
    EXPECT_TRUE(console.user().askText("Again", answer, sizeof answer, "", "", false));
    EXPECT_STREQ(answer, "x");
    EXPECT_EQ(console.printed(), "Password:\nAgain:\n");
    EXPECT_FALSE(console.user().askText("Closed", answer, sizeof answer, "", "", false));
  }
}

TEST(InputProvider, ShowTextTakesOneShortLine) {
  Console console("abcdefgh\n\n");
  console.user().showText("Licence");
  // Four characters of the long line were taken; the rest stays.
  char answer[16];
  EXPECT_TRUE(console.user().askText("Next", answer, sizeof answer, "", "", true));
  EXPECT_STREQ(answer, "efgh");
  EXPECT_EQ(console.printed(), "Licence\nPress Enter to continue...Next:");
}

TEST(InputProviderConcurrency, AbortWakesAWaitingQuestion) {
  Console console("", false);
  auto asked = std::async(std::launch::async, [&] {
    char answer[16];
    return console.user().askText("Wait", answer, sizeof answer, "", "", true);
  });
  EXPECT_EQ(asked.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  console.user().abort();
  ASSERT_EQ(asked.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(asked.get());
  // Closed for good, even with input waiting.
  console.write("late\n");
  EXPECT_EQ(console.user().askYesNo("More?", 0, "no", "yes", false, false), -1);
}

std::string runAutomated(const std::string& configFile, bool uninstall, bool& initialised) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  {
    Automated automated(configFile, uninstall, "https://example.org/legal", out);
    initialised = automated.init();
    automated.reportResult(!initialised);
  }
  std::fclose(out);
  std::string printed(buffer, size);
  std::free(buffer);
  return printed;
}

TEST(InputProvider, AutomatedChecksItsConfigurationFile) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("input_provider_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const auto write = [&](const char* name, const char* text) {
    std::ofstream(folder / name) << text;
    return (folder / name).string();
  };
  const std::string good = write("good.xml", "<Config><DefValues><V Name=\"A\" Value=\"1\"/></DefValues></Config>");
  const std::string other = write("other.xml", "<Config><Nothing/></Config>");
  const std::string broken = write("broken.xml", "<Config><DefValues></Config>");

  bool ok = false;
  std::string printed = runAutomated("", false, ok);
  EXPECT_TRUE(ok);
  EXPECT_NE(printed.find("https://example.org/legal"), std::string::npos);
  EXPECT_NE(printed.find("Automatic installation was successful!\n"), std::string::npos);

  printed = runAutomated(good, false, ok);
  EXPECT_TRUE(ok);

  const std::string missing = (folder / "missing.xml").string();
  printed = runAutomated(missing, true, ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(printed, "The file \"" + missing + "\" does not exist! Please specify existing file!\n"
                     "The automatic uninstaller has encountered an ERROR!\n");

  const std::string notConfig = "\" is not a propper XML installation config file. The installation can not continue!\n";
  printed = runAutomated(other, true, ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(printed, "The file \"" + other + notConfig + "The automatic uninstaller has encountered an ERROR!\n");

  printed = runAutomated(broken, true, ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(printed.rfind("Error parsing " + broken + ": ", 0), 0u) << printed;
  EXPECT_NE(printed.find("The file \"" + broken + notConfig), std::string::npos);
  std::filesystem::remove_all(folder);
}

TEST(InputProvider, AutomatedAnswersFromTheCurrentValues) {
  Automated automated("", false, "", stdout);
  char answer[4];
  EXPECT_TRUE(automated.askText("Folder", answer, sizeof answer, "/opt/app", "/usr", true));
  EXPECT_STREQ(answer, "/op");
  EXPECT_EQ(automated.askYesNo("Q", -1, "no", "yes", false, false), -1);
  EXPECT_EQ(automated.askChoice("Q", 1, {"a", "b"}, {true, false}), 1);  // even a disabled one
  EXPECT_FALSE(automated.isInteractive());
}

TEST(InputProvider, NamesChooseTheProvider) {
  EXPECT_NE(dynamic_cast<User*>(makeInputProvider("").get()), nullptr);
  EXPECT_NE(dynamic_cast<User*>(makeInputProvider("uninstall").get()), nullptr);
  EXPECT_NE(dynamic_cast<Automated*>(makeInputProvider("autoInstall").get()), nullptr);
  EXPECT_NE(dynamic_cast<Automated*>(makeInputProvider("autoUninstall").get()), nullptr);
  EXPECT_NE(dynamic_cast<Automated*>(makeInputProvider("/tmp/config.xml").get()), nullptr);
}

}  // namespace
