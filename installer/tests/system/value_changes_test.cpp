// Environment and INI changes with their undo entries, against a scratch
// registry store and scratch INI files.

#include "changes/value_changes.h"


#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "logs/errors_summary.h"
#include "changes/ini_file.h"
#include "payload_test_support.h"
#include "recording_console.h"
#include "recording_ui.h"

namespace {

using Win32::RegistryHive;

class ValueChangesTest : public ::testing::Test {
 protected:
  Win32::Registry store() const { return Win32::Registry(dir.file("registry.ini")); }
  ValueChanges changes(bool elevated = false) { return ValueChanges(store(), elevated, &errors, &console); }
  void setEnv(const char* name, const char* text, uint32_t type = Win32::kRegString) {
    ASSERT_EQ(store().setValue(RegistryHive::CurrentUser, "Environment", name, {type, text}, false), 0);
  }
  // The stored value as "type:text", or "absent".
  std::string env(const char* name) const {
    Win32::RegistryValue value;
    if (store().queryValue(RegistryHive::CurrentUser, "Environment", name, value, false) != 0) return "absent";
    return std::to_string(value.type) + ":" + value.data;
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& d : ui.details) out.push_back(d.text);
    return out;
  }

  PayloadTest::ScratchDir dir;
  ErrorsSummary errors;
  RecordingConsole console;
  RecordingUI ui;
};

TEST_F(ValueChangesTest, EnvironmentTable) {
  struct Case {
    const char* name;
    const char* before;  // null: absent
    const char* value;
    int32_t mode;
    std::string after;
    std::string entry;
    std::string undone;
  };
  const Case cases[] = {
      {"append", "A;B", "C", ValueChanges::kAppend, "1:A;B;C", "ADD\tV\tC", "1:A;B"},
      {"append reduces separators", ";;A;;", "B", ValueChanges::kAppend, "1:A;B", "ADD\tV\tB", "1:A"},
      {"insert", "A", "B", ValueChanges::kInsert, "1:B;A", "ADD\tV\tB;", "1:A"},
      {"insert keeps separators", "A;;", "B", ValueChanges::kInsert, "1:B;A;;", "ADD\tV\tB;", "1:A;;"},
      {"append to absent", nullptr, "X", ValueChanges::kAppend, "1:X", "ADD\tV\tX", "absent"},
      {"insert into absent", nullptr, "X", ValueChanges::kInsert, "1:X", "ADD\tV\tX", "absent"},
      {"replace", "old", "new", ValueChanges::kReplace, "1:new", "REPLACE\tV\told", "1:old"},
      {"replace absent with empty", nullptr, "", ValueChanges::kReplace, "0:", "CREATE\tV", "absent"},
      {"replace absent with a reference", nullptr, "%HOME%", ValueChanges::kReplace, "2:%HOME%", "CREATE\tV",
       "absent"},
      // The undo removes the added element, not the first text that matches.
      {"undo removes whole elements", "/opt/t/bin;/x", "/opt/t", ValueChanges::kAppend, "1:/opt/t/bin;/x;/opt/t",
       "ADD\tV\t/opt/t", "1:/opt/t/bin;/x"},
      {"undo of append takes the last copy", "/a;/b", "/a", ValueChanges::kAppend, "1:/a;/b;/a", "ADD\tV\t/a",
       "1:/a;/b"},
      {"undo of insert takes the first copy", "/b;/a", "/a", ValueChanges::kInsert, "1:/a;/b;/a", "ADD\tV\t/a;",
       "1:/b;/a"},
      {"unknown mode", "A", "B", 7, "1:A", "NONE", "1:A"},
  };
  for (const Case& c : cases) {
    ValueChanges vc = changes();
    store().deleteValue(RegistryHive::CurrentUser, "Environment", "V", false);
    if (c.before) setEnv("V", c.before);
    std::string entry;
    EXPECT_TRUE(vc.changeEnvVariable("V", c.value, c.mode, &entry, nullptr, 0)) << c.name;
    EXPECT_EQ(env("V"), c.after) << c.name;
    EXPECT_EQ(entry, c.entry) << c.name;
    EXPECT_EQ(vc.undoEnvVariableChange(entry.c_str(), nullptr), c.mode != 7) << c.name;
    EXPECT_EQ(env("V"), c.undone) << c.name;
  }
}

TEST_F(ValueChangesTest, StoredTypeAndTextAreKept) {
  // A reference is neither expanded when read nor lost on the way back.
  setEnv("P", "%HOME%/bin", Win32::kRegExpandString);
  ValueChanges vc = changes();
  std::string entry;
  ASSERT_TRUE(vc.changeEnvVariable("P", "/x", ValueChanges::kAppend, &entry, nullptr, 0));
  EXPECT_EQ(env("P"), "2:%HOME%/bin;/x");
  ASSERT_TRUE(vc.changeEnvVariable("P", "plain", ValueChanges::kReplace, &entry, nullptr, 0));
  EXPECT_EQ(entry, "REPLACE\tP\t%HOME%/bin;/x");
  EXPECT_EQ(env("P"), "2:plain");
  ASSERT_TRUE(vc.undoEnvVariableChange(entry.c_str(), nullptr));
  EXPECT_EQ(env("P"), "2:%HOME%/bin;/x");
  // The expandable flag forces REG_EXPAND_SZ.
  ASSERT_TRUE(vc.changeEnvVariable("Q", "x", ValueChanges::kReplace, &entry, nullptr, ValueChanges::kExpandable));
  EXPECT_EQ(env("Q"), "2:x");
  // A REPLACE undo of a variable deleted meanwhile recreates it, typed by content.
  store().deleteValue(RegistryHive::CurrentUser, "Environment", "P", false);
  ASSERT_TRUE(vc.undoEnvVariableChange("REPLACE\tP\t%A%", nullptr));
  EXPECT_EQ(env("P"), "2:%A%");
  // A value of another type counts as absent.
  setEnv("B", "\x01\x02", Win32::kRegBinary);
  ASSERT_TRUE(vc.changeEnvVariable("B", "t", ValueChanges::kReplace, &entry, nullptr, 0));
  EXPECT_EQ(entry, "CREATE\tB");
}

TEST_F(ValueChangesTest, PathAlreadyListedGivesNone) {
  const std::string bin = dir.file("bin");
  std::filesystem::create_directory(bin);
  setEnv("PATH", ("/usr/bin;\"" + dir.path() + "/./bin/\"").c_str());
  const std::string before = env("PATH");
  ValueChanges vc = changes();
  std::string entry;
  EXPECT_TRUE(vc.changeEnvVariable("PATH", ("\"" + bin + "\"").c_str(), ValueChanges::kAppend, &entry, &ui,
                                   ValueChanges::kPath));
  EXPECT_EQ(entry, "NONE");
  EXPECT_EQ(env("PATH"), before);
  EXPECT_TRUE(ui.details.empty());
  // Nothing is written into the listed folder.
  EXPECT_TRUE(std::filesystem::is_empty(bin));
  // A folder that does not exist never matches.
  EXPECT_TRUE(vc.changeEnvVariable("PATH", dir.file("none").c_str(), ValueChanges::kAppend, &entry, nullptr,
                                   ValueChanges::kPath));
  EXPECT_EQ(entry, "ADD\tPATH\t" + dir.file("none"));
  // With the expandable flag a plain string is rewritten as REG_EXPAND_SZ.
  setEnv("PATH", bin.c_str());
  EXPECT_TRUE(vc.changeEnvVariable("PATH", bin.c_str(), ValueChanges::kAppend, &entry, nullptr,
                                   ValueChanges::kPath | ValueChanges::kExpandable));
  EXPECT_EQ(env("PATH"), "2:" + bin);
}

TEST_F(ValueChangesTest, OutcomeLinesAndFailures) {
  ValueChanges vc = changes();
  setEnv("E", "1");
  std::string entry;
  ASSERT_TRUE(vc.changeEnvVariable("E", "2", ValueChanges::kReplace, &entry, &ui, 0));
  ASSERT_TRUE(vc.changeEnvVariable("N", "2", ValueChanges::kReplace, &entry, &ui, 0));
  ASSERT_TRUE(vc.changeEnvVariable("E", "3", ValueChanges::kAppend, &entry, &ui, 0));
  ASSERT_TRUE(vc.undoEnvVariableChange(entry.c_str(), &ui));
  ASSERT_TRUE(vc.undoEnvVariableChange("CREATE\tN", &ui));
  ASSERT_TRUE(vc.changeEnvVariable("GONE", nullptr, ValueChanges::kRemove, nullptr, &ui, 0));
  EXPECT_FALSE(vc.undoEnvVariableChange("NONE", &ui));
  EXPECT_FALSE(vc.changeEnvVariable(nullptr, "x", ValueChanges::kReplace, &entry, &ui, 0));
  EXPECT_EQ(lines(), (std::vector<std::string>{"Replace E", "Create N", "Add to E", "Erase from E", "Remove N",
                                               "Removed GONE"}));
  EXPECT_EQ(errors.count(), 0);
  EXPECT_GE(ui.responsiveCalls, 5);

  // A store that cannot be written: failure lines, kept in the summary.
  std::ofstream(dir.file("plain")) << "a file, not a folder";
  ValueChanges broken(Win32::Registry(dir.file("plain/registry.ini")), false, &errors, &console);
  EXPECT_FALSE(broken.changeEnvVariable("E", "x", ValueChanges::kReplace, &entry, &ui, 0));
  EXPECT_FALSE(broken.undoEnvVariableChange("ADD\tE\tx", &ui));
  EXPECT_EQ(ui.details.back().text, "FAILED to erase from E");
  ASSERT_EQ(errors.count(), 2);
  EXPECT_STREQ(errors.line(0), "FAILED to create E");
}

TEST_F(ValueChangesTest, ElevatedEngineUsesTheMachineEnvironment) {
  ValueChanges vc = changes(true);
  std::string entry;
  ASSERT_TRUE(vc.changeEnvVariable("M", "v", ValueChanges::kReplace, &entry, nullptr, 0));
  EXPECT_EQ(env("M"), "absent");
  EXPECT_EQ(store().readString(RegistryHive::LocalMachine,
                               "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", "M"),
            "v");
  EXPECT_TRUE(vc.broadcastEnvironmentChange());
  EXPECT_NE(console.text.find("\"Environment\""), std::string::npos);
}

TEST_F(ValueChangesTest, IniChangesAndTheirUndo) {
  const std::string file = dir.file("app.ini");
  std::ofstream(file) << "[Main]\r\nkey=old\r\nOther=1\r\n";
  ValueChanges vc = changes();
  std::string replaced, created;
  // The section matches in any letter case; the CR LF file comes back with LF.
  ASSERT_TRUE(vc.changeIniValue(file.c_str(), "main", "key", "new", 1, &replaced, &ui, false, nullptr));
  EXPECT_EQ(replaced, "REPLACE\t" + file + "\tmain\tkey\told");
  ASSERT_TRUE(vc.changeIniValue(file.c_str(), "Main", "Added", "v", 1, &created, &ui, false, nullptr));
  EXPECT_EQ(created, "CREATE\t" + file + "\tMain\tAdded\tv");
  EXPECT_TRUE(vc.undoIniValueChange(created.c_str(), &ui));
  EXPECT_TRUE(vc.undoIniValueChange(replaced.c_str(), &ui));
  std::stringstream text;
  text << std::ifstream(file).rdbuf();
  EXPECT_EQ(text.str(), "[Main]\nkey=old\nOther=1\n");
  EXPECT_EQ(lines(), (std::vector<std::string>{"Replace [main]/key in " + file, "Create [Main]/Added in " + file,
                                               "Remove [Main]/Added in " + file, "Restore [main]/key in " + file}));
  EXPECT_TRUE(vc.changeIniValue(file.c_str(), "Main", "k", "v", 2, &created, &ui, false, nullptr));
  EXPECT_FALSE(vc.undoIniValueChange("NONE", &ui));
  EXPECT_EQ(ui.details.size(), 4u);
}

TEST_F(ValueChangesTest, IniPathNamedByAnyKeyGivesNone) {
  const std::string file = dir.file("paths.ini");
  const std::string data = dir.file("data");
  std::filesystem::create_directory(data);
  std::ofstream(file) << "[Dirs]\nLibrary=" << dir.path() << "/./data\n";
  ValueChanges vc = changes();
  std::string entry;
  EXPECT_TRUE(vc.changeIniValue(file.c_str(), "Dirs", "Other", data.c_str(), 1, &entry, &ui, true, nullptr));
  EXPECT_EQ(entry, "NONE");
  EXPECT_TRUE(ui.details.empty());
  EXPECT_TRUE(std::filesystem::is_empty(data));
  EXPECT_TRUE(vc.changeIniValue(file.c_str(), "Dirs", "Other", dir.path().c_str(), 1, &entry, &ui, true, nullptr));
  EXPECT_EQ(entry.substr(0, 7), "CREATE\t");

  // Direct writes.
  EXPECT_TRUE(vc.writeIniValue(file.c_str(), "Dirs", "First", "1", ValueChanges::kIniWriteBefore, "Library"));
  char buffer[64];
  EXPECT_EQ(readIniString(file.c_str(), "Dirs", nullptr, nullptr, buffer, sizeof buffer), 20);
  EXPECT_STREQ(buffer, "First");
  EXPECT_TRUE(vc.writeIniValue(file.c_str(), "Dirs", "First", nullptr, ValueChanges::kIniDelete, nullptr));
  EXPECT_FALSE(vc.writeIniValue(file.c_str(), "Dirs", "First", "1", 9, nullptr));
}

}  // namespace
