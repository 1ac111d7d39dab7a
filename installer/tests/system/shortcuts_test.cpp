// Shortcuts as desktop entries in scratch XDG folders.

#include "changes/shortcuts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "logs/errors_summary.h"
#include "payload_test_support.h"
#include "recording_console.h"
#include "recording_ui.h"
#include "scoped_environment.h"
#include "text_file_support.h"

namespace {

class ShortcutsTest : public ::testing::Test {
 protected:
  // Home, data, configuration and desktop all point into the scratch folder, so no entry reaches
  // the user's own menu. The folders are not created here; a test that writes into them makes them
  // first.
  void SetUp() override {
    env.set("HOME", dir.file("home").c_str());
    env.set("XDG_DATA_HOME", dir.file("data").c_str());
    env.set("XDG_CONFIG_HOME", dir.file("config").c_str());
    env.set("XDG_DESKTOP_DIR", dir.file("desk").c_str());
  }
  PayloadTest::ScratchDir dir;
  ScopedEnvironment env;
  RecordingUI ui;
  ErrorsSummary errors;
  RecordingConsole console;
};

TEST_F(ShortcutsTest, DestinationsMapToXdgFolders) {
  const std::string data = dir.file("data");
  // A path through Start Menu and Programs moves to the applications folder with its subfolders,
  // whatever the case and the kind of slash. ProgramsOld is a different folder name and does not
  // count. The endings .lnk and .url become .desktop, while a name without an ending gets none.
  const struct {
    std::string link;
    std::string mapped;
  } cases[] = {
      {"C:\\Users\\u\\Start Menu\\Programs\\Morvo\\Pellorn.lnk", data + "/applications/Morvo/Pellorn.desktop"},
      {"/x/start menu/programs/App.URL", data + "/applications/App.desktop"},
      {"/x/Start Menu/ProgramsOld/App.lnk", "/x/Start Menu/ProgramsOld/App.desktop"},
      {"/home/u/Desktop/App.lnk", dir.file("desk") + "/App.desktop"},
      {"/home/u/Public Desktop/App", dir.file("desk") + "/App"},
      {"/opt/links/App.lnk", "/opt/links/App.desktop"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Shortcuts::mapShortcutPath(c.link), c.mapped) << c.link;
    // Mapping a path that is already mapped changes nothing, so it does no harm to map a path
    // twice.
    EXPECT_EQ(Shortcuts::mapShortcutPath(c.mapped), c.mapped) << c.link;
  }
}

TEST_F(ShortcutsTest, ExecArgumentsAreQuotedByTheDesktopEntryRules) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"plain", "plain"}, {"", "\"\""}, {"a b", "\"a b\""}, {"100%", "100%%"},
               {"$HOME", "\"\\$HOME\""}, {"say \"hi\"", "\"say \\\"hi\\\"\""}, {"a\\b", "\"a\\\\b\""},
               {"x;rm -rf ~", "\"x;rm -rf ~\""}, {"`id`", "\"\\`id\\`\""}};
  for (const auto& c : cases) EXPECT_EQ(Shortcuts::quoteExecArgument(c.in), c.out) << c.in;
}

TEST_F(ShortcutsTest, FileUrlAndUninstallShortcutsRoundTrip) {
  const std::string menu = dir.file("data/applications/Morvo");
  const std::string desk = dir.file("desk");
  // createShortcut does not make missing folders, as the failure test below shows, so both must
  // exist first.
  std::filesystem::create_directories(menu);
  std::filesystem::create_directories(desk);
  std::string fileUndo, urlUndo, uninstallUndo;
  Shortcuts::Request file;
  file.linkPath = "C:\\ProgramData\\Start Menu\\Programs\\Morvo\\Pellorn.lnk";
  file.target = "/opt/My App/pellorn";
  file.arguments = "-scene \"a b.scn\" 50%";
  file.workingDirectory = "/opt/My App";
  file.iconPath = "/opt/My App/icon.png";
  file.description = "Morvo Group installer shortcut";
  file.flags = Shortcuts::kRunAsAdministrator;
  ASSERT_TRUE(Shortcuts::createShortcut(file, &fileUndo, &ui, &errors, &console));
  EXPECT_EQ(fileUndo, "CREATE\t" + menu + "/Pellorn.desktop");
  // The argument text is split and written again by the Exec rules, which turns 50% into 50%%.
  // Path and Icon hold a single value and need no quotes for the blank. The administrator flag
  // leaves no trace in the entry.
  EXPECT_EQ(readAll(menu + "/Pellorn.desktop"),
            "[Desktop Entry]\nName=Pellorn\nType=Application\n"
            "Exec=\"/opt/My App/pellorn\" -scene \"a b.scn\" 50%%\nPath=/opt/My App\n"
            "Icon=/opt/My App/icon.png\nComment=Morvo Group installer shortcut\n");
  EXPECT_EQ(console.lines().size(), 1u);

  Shortcuts::Request url;
  url.type = Shortcuts::kUrl;
  url.linkPath = "/home/u/Desktop/Help.url";
  url.target = "www.example.com/help";
  ASSERT_TRUE(Shortcuts::createShortcut(url, &urlUndo, &ui, &errors, nullptr));
  EXPECT_EQ(readAll(desk + "/Help.desktop"), "[Desktop Entry]\nName=Help\nType=Link\nURL=http://www.example.com/help\n");

  Shortcuts::Request uninstall;
  uninstall.type = Shortcuts::kUninstall;
  const std::string uninstallLink = menu + "/Uninstall.lnk";
  uninstall.linkPath = uninstallLink.c_str();
  uninstall.target = "/opt/My App/uninstall";
  uninstall.arguments = "-uninstall=\"/opt/My App/install.log\" -uninstallApp=\"Pellorn\"";
  ASSERT_TRUE(Shortcuts::createShortcut(uninstall, &uninstallUndo, &ui, &errors, nullptr));
  // The quotes inside the first argument are read as grouping and dropped, and then the whole
  // argument is quoted because of its blank. The second has no blank left and goes without quotes.
  EXPECT_NE(readAll(menu + "/Uninstall.desktop")
                .find("Exec=\"/opt/My App/uninstall\" \"-uninstall=/opt/My App/install.log\" -uninstallApp=Pellorn\n"),
            std::string::npos);

  for (const std::string* undo : {&fileUndo, &urlUndo, &uninstallUndo})
    EXPECT_TRUE(Shortcuts::removeShortcut(undo->c_str(), &ui, &errors));
  EXPECT_TRUE(std::filesystem::is_empty(menu));
  EXPECT_TRUE(std::filesystem::is_empty(desk));
  // Three creations come first and three removals after them, so index 3 is the first removal.
  ASSERT_EQ(ui.details.size(), 6u);
  EXPECT_EQ(ui.details[0].text, "Create shortcut " + menu + "/Pellorn.desktop");
  EXPECT_EQ(ui.details[3].text, "Remove shortcut " + menu + "/Pellorn.desktop");
  EXPECT_EQ(errors.count(), 0);
}

TEST_F(ShortcutsTest, RefusalsAndFailures) {
  Shortcuts::Request link;
  link.type = Shortcuts::kSymlink;
  const std::string linkPath = dir.file("l");
  link.linkPath = linkPath.c_str();
  link.target = "/bin/true";
  std::string undo = "untouched";
  EXPECT_FALSE(Shortcuts::createShortcut(link, &undo, &ui, &errors, nullptr));
  // A kSymlink request is turned down without a word: no detail line, no error, and the undo text
  // stays as it was.
  EXPECT_TRUE(ui.details.empty());
  EXPECT_EQ(undo, "untouched");

  Shortcuts::Request missingFolder;
  const std::string where = dir.file("none/App.lnk");
  missingFolder.linkPath = where.c_str();
  missingFolder.target = "/bin/true";
  EXPECT_FALSE(Shortcuts::createShortcut(missingFolder, &undo, &ui, &errors, nullptr));
  ASSERT_EQ(errors.count(), 1);
  EXPECT_STREQ(errors.line(0), ("FAILED to create shortcut " + dir.file("none/App.desktop")).c_str());
  // A drive path outside the mapped folders, a network path and a relative path are all refused.
  // Each adds one error to the one above, which makes four.
  for (const char* where : {"C:\\Users\\Public\\App.lnk", "\\\\server\\share\\App.lnk", "links/App.lnk"}) {
    missingFolder.linkPath = where;
    EXPECT_FALSE(Shortcuts::createShortcut(missingFolder, &undo, &ui, &errors, nullptr)) << where;
  }
  EXPECT_EQ(errors.count(), 4);
  // A drive path taken for a relative one would have left a folder named C: in the working
  // directory.
  EXPECT_FALSE(std::filesystem::exists("C:"));

  // Undo texts that do not say CREATE touch nothing and show nothing.
  writeAll(dir.file("keep"), "x");
  EXPECT_TRUE(Shortcuts::removeShortcut(("NONE\t" + dir.file("keep")).c_str(), &ui, &errors));
  EXPECT_TRUE(std::filesystem::exists(dir.file("keep")));
  // The four failed creations gave one detail line each. The count has not grown, so the NONE undo
  // showed nothing.
  EXPECT_EQ(ui.details.size(), 4u);
  // A link is removed, not what it points to.
  ASSERT_EQ(symlink(dir.file("keep").c_str(), dir.file("link").c_str()), 0);
  EXPECT_TRUE(Shortcuts::removeShortcut(("CREATE\t" + dir.file("link")).c_str(), &ui, &errors));
  EXPECT_TRUE(std::filesystem::exists(dir.file("keep")));
  // The link is already gone, so a second removal fails and is shown as a failure.
  EXPECT_FALSE(Shortcuts::removeShortcut(("CREATE\t" + dir.file("link")).c_str(), &ui, &errors));
  EXPECT_EQ(ui.details.back().text, "FAILED to remove shortcut " + dir.file("link"));
}

}  // namespace
