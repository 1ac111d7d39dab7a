// The engine's predefined variables, with the user's folders in a scratch
// home.

#include <gtest/gtest.h>

#include "engine_test_support.h"
#include "scoped_environment.h"
#include "system/system_dirs.h"

namespace {

// Points the folder variables into the scratch directory before an engine exists, so the expected
// paths can be built from dir.path().
class PredefinedVariables : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("HOME", dir.path().c_str());
    env.set("XDG_DATA_HOME", (dir.path() + "/data").c_str());
    env.set("XDG_CONFIG_HOME", (dir.path() + "/config").c_str());
    env.set("XDG_DOCUMENTS_DIR", (dir.path() + "/docs").c_str());
    // The trailing slashes are there to be removed: TEMP_DIR reads back as the path ending in
    // /tmp.
    env.set("TMPDIR", (dir.path() + "/tmp//").c_str());
    env.set("KELO_SEND_ANONYMIZED_FEEDBACK", "2");
    env.set("KELO_SEND_PERSONALIZED_FEEDBACK", nullptr);
    setInstallPrefix("");
  }
  // Members are destroyed in reverse order, so env goes before the directory its values point
  // into.
  PayloadTest::ScratchDir dir;
  ScopedEnvironment env;
};

// gui_install is found in lower case, and the XML and SHELL groups accept either slash after the
// word. Without a separator, as in XMLMorvoGroupInstallation, the name is not predefined. An
// existing but empty tag counts as found with an empty value, a missing tag as not found.
TEST_F(PredefinedVariables, Table) {
  EngineTest::Engine engine(
      "<MorvoGroupInstallation><Desc><ProductDesc><Fullname>Pellorn</Fullname><Empty/></ProductDesc></Desc>"
      "<DefValues><Value Name=\"OPERATING_SYSTEM\" DataType=\"value\">win</Value></DefValues><Dialogs/></MorvoGroupInstallation>");
  ASSERT_FALSE(engine.error) << engine.error.toString().ptr();
  ASSERT_EQ(engine.installer->initInstallerData(), 0);
  engine.installer->setInstallerState(5);
  VariableManager& variables = *engine.installer->getVariableManager();
  // INSTALLER_STATE is matched with its case, so this lower-case name stays an ordinary variable
  // beside the predefined 5.
  variables.setVariable("installer_state", "ordinary");
  struct Case {
    const char* name;
    int found;  // 1 predefined, 2 not
    std::string value;
  } cases[] = {
      {"gui_install", 1, "0"},
      {"INSTALLER_BINARY_NAME", 1, "setup.bin"},
      {"INSTALLER_FILE_MANAGER", 1, "1"},
      {"INSTALLER_INITIALIZATION_TYPE", 1, "0"},
      {"INSTALLER_ADMIN_ACCESS", 1, "0"},
      {"TEMP_DIR", 1, dir.path() + "/tmp"},
      {"WX_PORT", 1, "gtk"},
      {"OPERATING_SYSTEM", 1, "linux"},
      {"XML/MorvoGroupInstallation/Desc/ProductDesc/Fullname", 1, "Pellorn"},
      {"xml\\MorvoGroupInstallation/Desc/ProductDesc/Empty", 1, ""},
      {"XML/MorvoGroupInstallation/Nothing", 2, ""},
      {"XMLMorvoGroupInstallation", 2, ""},
      {"SHELL/PROGRAM_FILES", 1, dir.path() + "/data/Programs"},
      {"shell\\DOCUMENTS", 1, dir.path() + "/docs"},
      {"SHELL/NO_SUCH_FOLDER", 2, ""},
      {"INSTALLER_STATE", 1, "5"},
      {"INSTALLER_ARCH", 1, "x64"},
      {"PREVIOUS_ANONYMOUS_TELEMETRY", 1, "1"},
      {"PREVIOUS_PERSONALIZED_TELEMETRY", 1, "undefined"},
      {"ANYTHING_ELSE", 2, ""},
  };
  for (const Case& c : cases) {
    // The preset text shows that a lookup that finds nothing still clears the value.
    std::string value = "junk";
    EXPECT_EQ(engine.installer->getPredefinedVariable(c.name, value), c.found) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
  }
  // Through the variable manager: predefined names win, case rules included.
  KUtils::CharString text;
  // The description sets OPERATING_SYSTEM to win, yet the predefined linux is returned.
  variables.getVariableString("operating_system", text);
  EXPECT_STREQ(text.ptr(), "linux");
  variables.getVariableString("installer_state", text);
  EXPECT_STREQ(text.ptr(), "ordinary");
  const auto lines = engine.console.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "WARNING: Could not obtain system directory NO_SUCH_FOLDER : [SystemDirsCollection::getDirectory] "
                      "-2: Unknown system directory string ID: NO_SUCH_FOLDER"),
            lines.end());
}

// No installer file is opened here, so INSTALLER_BINARY_NAME is found but empty. The constructor
// argument turns INSTALLER_ADMIN_ACCESS to 1, and the graphical front end sets GUI_INSTALL to 1
// and INSTALLER_FILE_MANAGER to 0, the reverse of the table above.
TEST_F(PredefinedVariables, ElevationGraphicsAndExecutable) {
  Installer engine(true);
  engine.setGraphicalFrontEnd(1);
  std::string value;
  EXPECT_EQ(engine.getPredefinedVariable("INSTALLER_ADMIN_ACCESS", value), 1);
  EXPECT_EQ(value, "1");
  EXPECT_EQ(engine.getPredefinedVariable("GUI_INSTALL", value), 1);
  EXPECT_EQ(value, "1");
  EXPECT_EQ(engine.getPredefinedVariable("INSTALLER_FILE_MANAGER", value), 1);
  EXPECT_EQ(value, "0");
  EXPECT_EQ(engine.getPredefinedVariable("INSTALLER_BINARY_NAME", value), 1);
  EXPECT_EQ(value, "");
  EXPECT_EQ(engine.getPredefinedVariable("INSTALLER_FILE_NAME", value), 1);
  // The name of the running test program, so renaming the executable breaks this line.
  EXPECT_EQ(value, "installer_description_tests");
  EXPECT_EQ(engine.getPredefinedVariable("INSTALLER_DIR", value), 1);
  EXPECT_EQ(value.back(), '/');
}

}  // namespace
