// Default values: sources, their precedence over a previous installation's
// values, the command line, the registry readers and the triggers.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>

#include "engine_test_support.h"
#include "kutils/streams/pbuf_stream.h"
#include "kutils/documents/pxml.h"
#include "parameters.h"
#include "recording_ui.h"
#include "system/registry_key.h"
#include "machine/registry_match.h"
#include "scoped_environment.h"

namespace {

using Win32::RegistryHive;

// An engine whose answers about installed and running applications come
// from the test.
class FakeInstaller : public Installer {
 public:
  FakeInstaller() : Installer(false) {}
  KUtils::ErrorCode getInstallLogPath(const char* name, KUtils::CharString& path) override {
    if (logPath.empty() || std::strcmp(name, "Pellorn") != 0) return Installer::getInstallLogPath(name, path);
    path = KUtils::CharString(logPath.c_str());
    return {};
  }
  bool isApplicationInstalled(const char* name, uint32_t) override { return std::strcmp(name, "Installed App") == 0; }
  bool isAppRunning(const char* name, const char* directory) override {
    runningAsked = std::string(name) + "|" + (directory ? directory : "-");
    return std::strcmp(name, "pellorn") == 0;
  }
  KUtils::ErrorCode getAppXMLData(const char* application, const char* path, KUtils::CharString& data) override {
    data = KUtils::CharString((std::string(application) + ":" + path).c_str());
    return {};
  }
  KUtils::ErrorCode compareAppVersion(const char*, const char*, KUtils::CharString&) override {
    return KUtils::ErrorCode("Installer::compareAppVersion", -1, "no description");
  }
  KUtils::ErrorCode getAppXMLHelper(const char*, const PXML*& document) override {
    PBufStream stream;
    stream.setBuffer(oldDescription.data(), int32_t(oldDescription.size()));
    oldDocument = std::make_unique<PXML>();
    document = oldDocument.get();
    return oldDocument->ParseAndInsertStreamStrict(stream, -1, PXML::FlagsStrict);
  }
  KUtils::ErrorCode getConfigFile(KUtils::CharString& path) override {
    path = KUtils::CharString(configFile.c_str());
    return {};
  }

  std::string logPath;
  std::string configFile;
  std::string runningAsked;
  std::unique_ptr<PXML> oldDocument;
  std::string oldDescription =
      "<MorvoGroupInstallation><DefValues><Value Name=\"CHANGED\">older</Value>"
      "<Value Name=\"SAME\">same</Value></DefValues></MorvoGroupInstallation>";
};

class DefaultValues : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("XDG_CONFIG_HOME", dir.path().c_str());
    env.set("PELLORN_TEST_ENV", "from environment");
    engine.setConsole(&console, 0);
  }
  // Opens the engine on a description holding `defValues` and reads them.
  int32_t read(const std::string& defValues) {
    const std::string path = dir.file("setup.bin");
    const std::string xml =
        "<MorvoGroupInstallation><Desc><ProductDesc><Fullname>Pellorn</Fullname></ProductDesc></Desc>" + defValues +
        "</MorvoGroupInstallation>";
    const int64_t offset = EngineTest::writeInstaller(path, xml);
    KUtils::ErrorCode error;
    engine.init(error, path.c_str(), offset, 0, Installer::kFromPayload);
    EXPECT_FALSE(error) << error.toString().ptr();
    return engine.readDefaultValues(engine.description());
  }
  std::string value(const char* name) {
    KUtils::CharString text;
    if (!VariableManager::isStored(variables().getVariableString(name, text))) return "<unknown>";
    return text.ptr() ? text.ptr() : "";
  }
  std::string defaultOf(const char* name) {
    char buffer[256] = {};
    variables().getDefaultValue(name, buffer, sizeof buffer);
    return buffer;
  }
  VariableManager& variables() { return *engine.getVariableManager(); }
  bool logged(const std::string& line) {
    const auto lines = console.lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  void setString(const char* key, const char* name, const char* text) {
    ASSERT_EQ(KUtils::installerRegistry().setValue(RegistryHive::CurrentUser, key, name, {Win32::kRegString, text}, false), 0);
  }
  void setRaw(const char* key, const char* name, uint32_t type, std::string data) {
    ASSERT_EQ(KUtils::installerRegistry().setValue(RegistryHive::CurrentUser, key, name, {type, std::move(data)}, false), 0);
  }

  PayloadTest::ScratchDir dir;
  ScopedEnvironment env;
  RecordingConsole console;
  FakeInstaller engine;
};

TEST_F(DefaultValues, PreviousValuesSurviveOnlyWhereTheDescriptionSaysSo) {
  // Values restored from the previous installation's log.
  for (const char* name : {"KEEP", "REPLACE", "CHANGED", "SAME", "ENV", "RECALC_SAME", "RECALC_OTHER"})
    variables().setVariable(name, "old");
  variables().setVariable("RECALC_SAME", "/opt//app/");
  ASSERT_EQ(read(R"(<DefValues>
      <Value Name="KEEP" DataType="value" UseOld="1">new</Value>
      <Value Name="REPLACE" DataType="value" UseOld="0">new</Value>
      <Value Name="CHANGED" DataType="value" UseOld="1" ChangedDefault="1">new</Value>
      <Value Name="SAME" DataType="value" UseOld="1" ChangedDefault="1">same</Value>
      <Value Name="ENV" DataType="envvar" UseOld="1" Default="d">PELLORN_TEST_ENV</Value>
      <Value Name="RECALC_SAME" DataType="value" UseOld="1" Recalculate="1">/opt/app/</Value>
      <Value Name="RECALC_OTHER" DataType="value" UseOld="1" Recalculate="1">/opt/app/</Value>
      <Value Name="DERIVED" DataType="value" Recalculate="1">$KEEP/bin</Value>
      <Value Name="SKIPPED" DataType="value" Condition="1 == 2">x</Value>
      <value Name="LOWER" DataType="VALUE">lower</value>
    </DefValues>)"),
            0);
  struct Case {
    const char* name;
    const char* value;
    const char* defaultValue;
  } cases[] = {
      {"KEEP", "old", "new"},          {"REPLACE", "new", "new"},          {"CHANGED", "new", "new"},
      {"SAME", "old", "same"},         {"ENV", "from environment", "d"},   {"DERIVED", "old/bin", "old/bin"},
      {"SKIPPED", "<unknown>", ""},    {"LOWER", "lower", "lower"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(value(c.name), c.value) << c.name;
    if (std::strcmp(c.value, "<unknown>") != 0) {
      EXPECT_EQ(defaultOf(c.name), c.defaultValue) << c.name;
    }
  }
  // Recalculation stays on only where the kept value is the fresh one.
  std::vector<VariableEntry> entries;
  variables().copyVariables(entries);
  auto flags = [&](const char* name) {
    for (const VariableEntry& e : entries)
      if (e.name == name) return e.flags;
    return ~0u;
  };
  EXPECT_TRUE(flags("RECALC_SAME") & VariableManager::kRecalculate);
  EXPECT_FALSE(flags("RECALC_OTHER") & VariableManager::kRecalculate);
  EXPECT_TRUE(flags("DERIVED") & VariableManager::kRecalculate);
}

TEST_F(DefaultValues, CommandLineArgumentsAndVariableArguments) {
  ParameterList list;
  ASSERT_EQ(list.parse({"-Foo", "--foo=bar", "-alias", "-VARIABLE_x=1", "-VARIABLE_x=2", "-VARIABLE_", "-variable_NEW=n",
                        "-VARIABLE_KNOWN=k", "-VARIABLE_FLAG"}),
            0);
  engine.setCommandLine(&list);
  ASSERT_EQ(read(R"(<DefValues>
      <Value Name="FOO" DataType="cmdlinearg">fallback</Value>
      <Value Name="BY_ALIAS" DataType="cmdlinearg" ArgName="none" ArgAlias="ALIAS">fallback</Value>
      <Value Name="ABSENT" DataType="cmdlinearg" ArgName="none">fallback</Value>
      <Value Name="KNOWN" DataType="value">description</Value>
    </DefValues>)"),
            0);
  engine.applyVariableArguments();
  EXPECT_EQ(value("FOO"), "bar");
  EXPECT_EQ(value("BY_ALIAS"), "1");
  EXPECT_EQ(value("ABSENT"), "fallback");
  EXPECT_EQ(value("x"), "1");
  EXPECT_EQ(value("NEW"), "n");
  EXPECT_EQ(value("KNOWN"), "k");
  EXPECT_EQ(value("FLAG"), "1");
  EXPECT_EQ(value(""), "<unknown>");
  // Variables only the command line knows stay out of the log and the configuration file.
  EXPECT_FALSE(engine.isVariableIncluded("NEW", Installer::kExcludeFromLog));
  EXPECT_FALSE(engine.isVariableIncluded("x", Installer::kExcludeFromConfig));
  EXPECT_TRUE(engine.isVariableIncluded("KNOWN", Installer::kExcludeFromLog));
}

TEST_F(DefaultValues, RegistrySourcesAndTheirFallbacks) {
  setString("Software\\Maker\\Pellorn 7", "InstallDir", "/opt/pellorn7");
  setString("Software\\Maker\\Direct", "InstallDir", "/opt/direct");
  setString("Software\\Maker\\App1\\Setup", "Path", "one");
  setString("Software\\Maker\\App2\\Other", "Path", "two");
  setString("Software\\Maker\\App3\\Setup", "Path", "three");
  variables().setVariable("FILLED", "kept");
  ASSERT_EQ(read(R"(<DefValues>
      <Value Name="ROOT" DataType="value">Software\Maker</Value>
      <Value Name="DIRECT" DataType="registry" RegPlace="HKEY_CURRENT_USER" RegKey="[ROOT]\Direct">InstallDir</Value>
      <Value Name="MISSING" DataType="registry" RegPlace="HKEY_CURRENT_USER" RegKey="[ROOT]\None" Default="dflt">InstallDir</Value>
      <Value Name="WILD" DataType="registry" RegPlace="HKEY_CURRENT_USER" RegKey="Software\Maker\App*\Setup">Path</Value>
      <Value Name="MATCHED" DataType="registry_match" RegPlace="HKEY_CURRENT_USER" RegKey="Software\Maker" MatchKey="Pellorn \d+">InstallDir</Value>
      <Value Name="NO_MATCH" DataType="registry_match" RegPlace="HKEY_CURRENT_USER" RegKey="Software\Maker" MatchKey="Nothing" Default="dflt">InstallDir</Value>
      <Value Name="FILLED" DataType="registry_match" UseOld="1" RegPlace="HKEY_CURRENT_USER" RegKey="Software\Maker" MatchKey="Nothing" Default="dflt">InstallDir</Value>
      <Value Name="BAD" DataType="registry_match" RegPlace="HKEY_CURRENT_USER" RegKey="Software\Maker" MatchKey="(">InstallDir</Value>
      <Value Name="INCOMPLETE" DataType="registry_match" RegPlace="HKEY_CURRENT_USER">InstallDir</Value>
    </DefValues>)"),
            0);
  EXPECT_EQ(value("DIRECT"), "/opt/direct");
  EXPECT_EQ(value("MISSING"), "dflt");
  EXPECT_EQ(value("WILD"), "three");
  EXPECT_EQ(value("MATCHED"), "/opt/pellorn7");
  EXPECT_EQ(value("NO_MATCH"), "dflt");
  EXPECT_EQ(value("FILLED"), "kept");
  EXPECT_TRUE(logged("WARNING: Missing required attributes 'RegPlace', 'RegKey' and/or 'MatchKey' for registry value "
                     "extraction (Variable: [INCOMPLETE])"));
  const auto lines = console.lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("ERROR: Failed reading registry for registry_match value: ", 0) == 0;
  }));
}

TEST_F(DefaultValues, RegistryValueTexts) {
  setRaw("Software\\Types", "all", Win32::kRegDword, std::string("\xff\xff\xff\xff", 4));
  setRaw("Software\\Types", "zero", Win32::kRegDword, std::string(4, '\0'));
  setRaw("Software\\Types", "bin", Win32::kRegBinary, std::string("\x01\xab\x10", 3));
  setRaw("Software\\Types", "multi", Win32::kRegMultiString, std::string("a\0b\0", 4));
  struct Case {
    const char* name;
    int size;
    int result;
    const char* text;
  } cases[] = {
      {"all", 64, 0, "ffffffff"}, {"zero", 64, 0, "0"}, {"bin", 7, 0, "01ab10"},
      {"bin", 6, -1, ""},         {"multi", 64, -1, ""}, {"none", 64, 2, ""},
  };
  for (const Case& c : cases) {
    char output[64] = "junk";
    EXPECT_EQ(readRegistryValueText("HKEY_CURRENT_USER", "Software/Types", c.name, output, c.size, false), c.result)
        << c.name;
    EXPECT_STREQ(output, c.text) << c.name;
  }
  char output[16];
  EXPECT_EQ(readRegistryValueText("HKEY_NOWHERE", "Software/Types", "all", output, 16, false), -1);
}

TEST_F(DefaultValues, WildcardKeysAreTriedLastEnumeratedFirst) {
  setString("Software\\W\\App1\\Setup", "Path", "one");
  setString("Software\\W\\App2\\Setup", "Path", "two");
  setString("Software\\W\\App3\\Setup", "Other", "three");
  setString("Software\\W\\Preferred", "Path", "preferred");
  std::vector<std::string> order;
  KUtils::installerRegistry().enumKeys(RegistryHive::CurrentUser, "Software\\W", order, false);
  ASSERT_EQ(order, (std::vector<std::string>{"App1", "App2", "App3", "Preferred"}));
  char output[64];
  // App3 (tried first) has no such value; App1 comes next.
  EXPECT_EQ(readRegistryValueWildcard("HKEY_CURRENT_USER", "Software\\W\\App*\\Setup", "Path", output, 64, nullptr, '*',
                                      false),
            0);
  EXPECT_STREQ(output, "one");
  EXPECT_EQ(readRegistryValueWildcard("HKEY_CURRENT_USER", "Software\\W\\App*\\Setup", "Path", output, 64,
                                      "Software\\W\\Preferred", '*', false),
            0);
  EXPECT_STREQ(output, "preferred");
  EXPECT_NE(readRegistryValueWildcard("HKEY_CURRENT_USER", "Software\\W\\Tool*", "Path", output, 64, nullptr, '*', false),
            0);
}

TEST_F(DefaultValues, ApplicationSourcesThroughTheEngineOperations) {
  const std::string log = dir.file("previous.log");
  ASSERT_TRUE(PayloadTest::writeFile(
      log, PayloadTest::bytesOf("u\r\nb\r\nNUMVARS\t2\r\nVAR\tTARGET\t/opt/old\r\nVAR\tEMPTY\t\r\nFILE\tCREATE\t/x\r\n")));
  engine.logPath = log;
  const std::string existing = dir.file("present.txt");
  ASSERT_TRUE(PayloadTest::writeFile(existing, PayloadTest::bytesOf("x")));
  ASSERT_EQ(read(R"(<DefValues>
      <Value Name="TARGET" DataType="installvar" AppName="Pellorn" Default="d">TARGET</Value>
      <Value Name="EMPTY" DataType="installvar" AppName="Pellorn" Default="d">EMPTY</Value>
      <Value Name="OTHER_APP" DataType="installvar" AppName="Other" Default="d">TARGET</Value>
      <Value Name="INSTALLED" DataType="install_app">Installed App</Value>
      <Value Name="NOT_INSTALLED" DataType="install_app">Missing App</Value>
      <Value Name="RUNNING" DataType="checkproc" Directory="/opt//bin/">pellorn</Value>
      <Value Name="FILE" DataType="checkfile">)" + existing + R"(</Value>
      <Value Name="NO_FILE" DataType="checkfile" Default="none">/nowhere/file</Value>
      <Value Name="XML" DataType="install_xml_data" AppName="Pellorn">Desc/Version</Value>
      <Value Name="VERSION" DataType="compare_version" AppName="Pellorn">6.2</Value>
      <Value Name="NO_APP" DataType="compare_version">6.2</Value>
      <Value Name="UNSET_ENV" DataType="envvar">PELLORN_TEST_UNSET</Value>
    </DefValues>)"),
            0);
  EXPECT_EQ(value("TARGET"), "/opt/old");
  EXPECT_EQ(value("EMPTY"), "d");
  EXPECT_EQ(value("OTHER_APP"), "d");
  EXPECT_EQ(value("INSTALLED"), "1");
  EXPECT_EQ(value("NOT_INSTALLED"), "0");
  EXPECT_EQ(value("RUNNING"), "1");
  EXPECT_EQ(engine.runningAsked, "pellorn|/opt/bin/");
  EXPECT_EQ(value("FILE"), existing);
  EXPECT_EQ(value("NO_FILE"), "none");
  EXPECT_EQ(value("XML"), "Pellorn:Desc/Version");
  EXPECT_EQ(value("VERSION"), "0");
  EXPECT_EQ(value("UNSET_ENV"), "");
  EXPECT_TRUE(logged("WARNING: Failed extracting data from application XML: [Installer::compareAppVersion] -1: no description"));
  EXPECT_TRUE(logged("WARNING: Missing AppName attribute or tag data for initializing value NO_APP"));
}

TEST_F(DefaultValues, OnlyTheExactElementNameHoldsTheValues) {
  EXPECT_EQ(read("<defvalues><Value Name=\"A\" DataType=\"value\">1</Value></defvalues>"), -1);
  EXPECT_EQ(value("A"), "<unknown>");
}

TEST_F(DefaultValues, MalformedEntriesAreReportedAndSkipped) {
  ASSERT_EQ(read(R"(<DefValues>
      <Value DataType="value">1</Value>
      <Value Name="N">1</Value>
      <Value>1</Value>
      <Other/>
    </DefValues>)"),
            0);
  EXPECT_TRUE(logged("WARNING: A variable in <DefValues> is missing \"Name\" attribute! (Value index: 0)"));
  EXPECT_TRUE(logged("WARNING: A variable in <DefValues> is missing \"Type\" attribute! (Value index: 1 with name: N)"));
  EXPECT_TRUE(logged("WARNING: A variable in <DefValues> is missing \"Type\" and \"Name\" attribute! (Value index: 2)"));
  EXPECT_TRUE(logged("WARNING: Unrecognized tag type \"Other\" in <DefValues> tag!"));
}

TEST_F(DefaultValues, UnpackModeReadsEveryEntryAndDefaultsTheRest) {
  engine.setUnpackDirectory(dir.file("unpack").c_str());
  ASSERT_EQ(read(R"(<DefValues>
      <Value Name="OFF" DataType="value" Condition="1 == 2">read</Value>
      <Value Name="NOTHING" DataType="registry" Condition="1 == 2" Default="fallback">x</Value>
    </DefValues>)"),
            0);
  EXPECT_EQ(value("OFF"), "read");
  EXPECT_EQ(value("NOTHING"), "fallback");
}

TEST_F(DefaultValues, ConfigurationFileOverridesAndABrokenOneFails) {
  const std::string config = dir.file("config.xml");
  ASSERT_TRUE(PayloadTest::writeFile(
      config, PayloadTest::bytesOf("<MorvoGroupInstallation><DefValues><Value Name=\"A\" DataType=\"value\">config</Value>"
                                   "</DefValues></MorvoGroupInstallation>")));
  engine.configFile = config;
  read("<DefValues><Value Name=\"A\" DataType=\"value\">description</Value></DefValues>");
  EXPECT_EQ(engine.initDefaultValues(), 0);
  EXPECT_EQ(value("A"), "config");
  ASSERT_TRUE(PayloadTest::writeFile(config, PayloadTest::bytesOf("<MorvoGroupInstallation><DefValues>")));
  EXPECT_EQ(engine.initDefaultValues(), -1);
  const auto lines = console.lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.rfind("Error loading configuration file \"" + config + "\" (", 0) == 0;
  }));
}

TEST_F(DefaultValues, DefValuesTriggersRunOnceInOrder) {
  ASSERT_EQ(read(R"(<DefValues>
      <Value Name="A" DataType="value">a</Value>
      <Trigger Variable="B" Value="[A]-b"/>
      <Trigger Type="VarChange" Variable="C" Value="[B]-c"/>
      <Trigger Type="StringReplace" Variable="A" Value="a"/>
      <Trigger Type="VarChange" Variable="D"/>
      <Trigger Type="DebugExpression" Value="[C]"/>
      <Trigger Type="ReadRegistry" Variable="R" Value="v"/>
    </DefValues>)"),
            0);
  EXPECT_EQ(value("B"), "a-b");
  EXPECT_EQ(value("C"), "a-b-c");
  EXPECT_TRUE(logged("WARNING: Unrecognized trigger type in DefValues: StringReplace"));
  EXPECT_TRUE(logged("DEBUG: DefValues trigger expanded value: a-b-c"));
  const auto lines = console.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "ERROR: Insufficient trigger attributes in DefValues!"), 2);
}

TEST_F(DefaultValues, TriggerKindsTable) {
  ASSERT_EQ(read("<DefValues/>"), 0);
  variables().setVariable("FRUIT", "banana");
  variables().defineVariable("RESET", "changed", "$FRUIT", 0, "default");
  variables().setVariable("FOUND", "before");
  variables().setVariable("DIR", dir.path().c_str());
  setString("Software\\Maker", "Path", "/opt/from-registry");
  auto trigger = [](int32_t kind, const char* variable, const char* value, const char* data, int32_t mask = 255) {
    TriggerEntry t;
    t.kind = kind;
    t.variable = variable;
    t.value = value;
    t.data = data;
    t.eventMask = mask;
    return t;
  };
  const std::vector<TriggerEntry> list = {
      trigger(TriggerEntry::kStringReplace, "FRUIT", "a", "bb"),
      trigger(TriggerEntry::kStringReplace, "OPERATING_SYSTEM", "a", "b"),
      trigger(TriggerEntry::kVarReset, "RESET", "", ""),
      trigger(TriggerEntry::kVarReset, "GHOST", "", ""),
      trigger(TriggerEntry::kFileCheck, "FOUND", "[DIR]//", ""),
      trigger(TriggerEntry::kFileCheck, "RESET", "/nowhere/at/all", ""),
      trigger(TriggerEntry::kReadRegistry, "REG", "Path", "HKEY_CURRENT_USER\\Software\\Maker"),
      trigger(TriggerEntry::kReadRegistry, "REG2", "Path", "HKEY_CURRENT_USER"),
      trigger(TriggerEntry::kDirectoryAccess, "ACCESS", "1 == 2", "/nowhere/x|[DIR]"),
      trigger(TriggerEntry::kVarChange, "MASKED", "x", "", 4),
      trigger(42, "X", "", ""),
  };
  std::unordered_set<std::string> changed;
  EXPECT_EQ(engine.evaluateTriggers(1, list, nullptr, &changed), 1);
  EXPECT_EQ(value("FRUIT"), "bbbnbbnbb");
  EXPECT_EQ(value("RESET"), "default");
  EXPECT_EQ(value("FOUND"), dir.path() + "/");
  EXPECT_EQ(value("REG"), "/opt/from-registry");
  EXPECT_EQ(value("ACCESS"), "1");
  EXPECT_EQ(value("MASKED"), "<unknown>");
  EXPECT_EQ(changed, (std::unordered_set<std::string>{"FRUIT", "RESET", "FOUND", "REG", "ACCESS"}));
  for (const char* line : {"WARNING: Unknown or predefined variable used for StringReplace trigger: OPERATING_SYSTEM",
                           "WARNING: Trying to reset non-existent variable: GHOST",
                           "ERROR: Failed to get the registry place and path for the key in trigger",
                           "WARNING: Mismatching count of conditions (in the 'Value' attribute) of a 'DirectoryAccess' "
                           "trigger. Excess conditions are ignored and missing ones are considered TRUE.",
                           "WARNING: Unrecognized trigger type (42)"})
    EXPECT_TRUE(logged(line)) << line;
}

}  // namespace

namespace {

TEST(DialogTriggers, ReadWithTheirEventsTypesAndUpdates) {
  EngineTest::Engine engine(
      "<MorvoGroupInstallation><Desc><ProductDesc><Fullname>P</Fullname></ProductDesc></Desc><Dialogs>"
      "<Dialog Name=\"Target\">"
      "<Trigger EvaluateOn=\"Start\" Type=\"VarReset\" Variable=\"A\" UpdateList=\"Fields;Buttons\"/>"
      "<trigger EvaluateOn=\"Start;End\" Variable=\"B\"/>"
      "<Trigger EvaluateOn=\"Sometimes\" Type=\"VarReset\" Variable=\"C\"/>"
      "<Trigger EvaluateOn=\"set;Button;Odd\" Type=\"Strange\" Variable=\"D\" Value=\"[X]\" Condition=\"[Y] == 1\">data</Trigger>"
      "<Other/></Dialog></Dialogs><DefValues/></MorvoGroupInstallation>");
  ASSERT_FALSE(engine.error) << engine.error.toString().ptr();
  DialogDescription dialog;
  dialog.element = engine.installer->description().findPath("MorvoGroupInstallation/Dialogs/Dialog", -1, nullptr);
  dialog.name = "Target";
  ASSERT_EQ(engine.installer->readTrigger(dialog), 2);
  const std::vector<TriggerEntry>& triggers = dialog.triggers;
  EXPECT_EQ(triggers[0].kind, TriggerEntry::kVarReset);
  EXPECT_EQ(triggers[0].eventMask, 1);
  EXPECT_EQ(triggers[0].updateList, 2 | 8);
  EXPECT_EQ(triggers[1].kind, TriggerEntry::kVarChange);
  EXPECT_EQ(triggers[1].eventMask, 1 | 0x10);
  EXPECT_EQ(triggers[1].variable, "D");
  EXPECT_EQ(triggers[1].condition, "[Y] == 1");
  EXPECT_EQ(triggers[1].data, "data");
  const auto lines = engine.console.lines();
  for (const char* line : {"WARNING: Extracted a trigger with no type nor specified value (Parent dlg name: Target)",
                           "WARNING: Unrecognized trigger evaluation: Sometimes (Parent dlg name: Target)",
                           "WARNING: Unrecognized trigger evaluation: Odd (Parent dlg name: Target)",
                           "WARNING: Unrecognized trigger type = Strange (Parent dlg name: Target)"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "WARNING: Extracted a trigger with no type nor specified value (Parent dlg name: Target)"),
            2);
}

}  // namespace
