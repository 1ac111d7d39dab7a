// Installer variables: lookups, expansion, conditions, definitions,
// recomputation, embedded managers and dumps, as tables.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "recording_console.h"
#include "variable_manager.h"

namespace {

class FakeProvider : public PredefinedVariablesCallback {
 public:
  int getPredefinedVariable(const char* name, std::string& value) override {
    if (std::string(name) != "PRODUCT") return VariableManager::kNotFound;
    value = "Pellorn";
    return VariableManager::kComputed;
  }
};

class Variables : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(manager.init("HostInstallation", &provider, &log));
    manager.setVariable("LANG", "en");
    manager.setVariable("PATH_VAR", "C:\\Tools\\App");
    manager.setVariable("EMPTY", "");
    manager.setVariable("N", "10");
    setenv("INSTALLER_TEST_ENV", "from-env", 1);
    unsetenv("INSTALLER_TEST_UNSET");
  }
  std::string get(const char* name, int* result = nullptr) {
    char buffer[256];
    const int r = manager.getVariable(name, buffer, sizeof buffer);
    if (result) *result = r;
    return buffer;
  }
  std::string expand(const char* text, bool failOnUndefined = false) {
    KUtils::CharString out;
    manager.expandToString(text, out, failOnUndefined);
    return out.ptr() ? out.ptr() : "";
  }
  FakeProvider provider;
  RecordingConsole log;
  VariableManager manager;
};

TEST_F(Variables, LookupTable) {
  struct Case {
    const char* name;
    int result;
    const char* value;
  };
  const Case cases[] = {
      {"LANG", 3, "en"},          {"lang", 2, ""},           {"?LANG", 1, "1"},         {"?EMPTY", 1, "0"},
      {"?MISSING", 1, "0"},       {"?", 2, ""},              {"$INSTALLER_TEST_ENV", 1, "from-env"},
      {"PRODUCT", 1, "Pellorn"},  {"PATH_VAR:3", 3, "Tools\\App"}, {"PATH_VAR:#\\", 3, "Tools\\App"},
      {"PATH_VAR:0:#\\", 3, "C:"}, {"PATH_VAR::2", 3, "C:"},   {"PATH_VAR:3:5", 3, "Tools"},
      {"PATH_VAR:-2", 3, "C:\\Tools\\App"}, {"PATH_VAR:2:-1", 3, ""}, {"PATH_VAR:99", 3, ""},
      {"MISSING:1", 2, ""},       {"", 2, ""},
  };
  for (const Case& c : cases) {
    int result = -9;
    EXPECT_EQ(get(c.name, &result), c.value) << c.name;
    EXPECT_EQ(result, c.result) << c.name;
  }
  log.text.clear();
  EXPECT_EQ(manager.getVariable("?$INSTALLER_TEST_UNSET", nullptr, 0), 1);
  EXPECT_EQ(log.text, "");  // nothing was looked up, so nothing warned
  EXPECT_EQ(get("PATH_VAR:x"), "C:\\Tools\\App");
  EXPECT_EQ(get("PATH_VAR:0:y"), "C:\\Tools\\App");
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"WARNING: Invalid modifier used for substring of a variable: [PATH_VAR:x]",
                                                   "WARNING: Invalid modifier used for length of a substring of variable: [PATH_VAR:0:y]"}));
}

TEST_F(Variables, ExpansionTable) {
  struct Case {
    const char* expression;
    const char* result;
    int warnings;
  };
  const Case cases[] = {
      {"lang=[LANG]", "lang=en", 0},
      {"[?LANG][?EMPTY][?MISSING]", "100", 0},
      {"[?]", "[?]", 1},
      {"[$INSTALLER_TEST_ENV]", "from-env", 0},
      {"[$INSTALLER_TEST_UNSET]", "[$INSTALLER_TEST_UNSET]", 2},
      {"a [ b", "a [ b", 0},
      {"end [", "end []", 1},
      {"[UNSET] x", "[UNSET] x", 1},
      {"[PATH_VAR:0:2]/[N]", "C:/10", 0},
      {"[LANG", "en", 0},
  };
  for (const Case& c : cases) {
    log.text.clear();
    EXPECT_EQ(expand(c.expression), c.result) << c.expression;
    EXPECT_EQ(int(log.lines().size()), c.warnings) << c.expression << "\n" << log.text;
  }
  log.text.clear();
  expand("[UNSET]");
  EXPECT_EQ(log.lines().at(0), "WARNING: Variable [UNSET] is not initialized in the expression: \"[UNSET]\"");
}

TEST_F(Variables, ExpansionIntoSmallBuffersAndFailingOnUndefined) {
  char small[5];
  EXPECT_EQ(manager.expandExpression("lang=[LANG]", small, sizeof small, false), 8);
  EXPECT_STREQ(small, "lang");
  EXPECT_EQ(manager.expandExpression("lang=[LANG]", nullptr, 0, false), 8);
  char buffer[32] = "old";
  EXPECT_EQ(manager.expandExpression("[LANG] [NOPE]", buffer, sizeof buffer, true), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(manager.expandExpression("", buffer, sizeof buffer, false), 0);
  KUtils::CharString kept("kept");
  EXPECT_EQ(manager.expandToString("[NOPE]", kept, true), 0);
  EXPECT_STREQ(kept.ptr(), "kept");
  EXPECT_EQ(manager.expandToString("[LANG]!", kept, true), 4);
  EXPECT_STREQ(kept.ptr(), "en!");
}

TEST_F(Variables, ConditionTable) {
  struct Case {
    const char* condition;
    int result;
  };
  const Case cases[] = {
      {"'[LANG]' == 'en'", 1}, {"'abc' =~ 'ABC'", 1},  {"'abc' == 'ABC'", 0}, {"'abc' !~ 'ABD'", 1},
      {"010 == 8", 1},         {"0x10 == 16", 1},      {"10 > 9", 1},         {"1, 0; 1", 1},
      {"1, 0", 0},             {"''", 1},              {"0", 0},              {"", 1},
      {"(1;0),1", 1},          {"0xFFFFFFFF == 2147483647", 1}, {"0x123456789 == 0x12345678", 1},
      {"'a' < 'b'", 1},        {"'b' <= 'a'", 0},      {"2 >= 2", 1},         {"'\xc3' > 'z'", 1},
      {"4294967297 == 1", 1},  {"[N] == 10", 1},       {"1 trailing", 1},     {"(0", 0},
      {"1 = 1", -1},           {"5 == 'a'", -1},       {"'a' =~ 1", -1},      {"[UNSET] == 1", -1},
      {"[EMPTY]", -1},         {"   ", -1},           {"1 ! 1", -1},         {"-1 == 1", -1},
      {"(1 = 1), 1", -1},      {"0, 1 = 1", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(manager.evaluateCondition(c.condition), c.result) << c.condition;
  EXPECT_EQ(manager.evaluateCondition(nullptr), 1);
  log.text.clear();
  manager.evaluateCondition("[UNSET] == 1");
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"WARNING: Variable [UNSET] is not initialized in the expression: \"[UNSET] == 1\"",
                                                   "WARNING: Encountered errors in condition: \"[UNSET] == 1\""}));
}

TEST_F(Variables, DefinitionsCollapseSeparatorsUnlessVerbatim) {
  struct Case {
    const char* name;
    const char* value;
    uint32_t flags;
    const char* stored;
  };
  const Case cases[] = {{"URL", "http://x//y", 0, "http:/x/y"},
                        {"SHARE", "\\\\srv\\share\\\\dir", 0, "\\\\srv\\share\\dir"},
                        {"RAW", "http://x//y", VariableManager::kVerbatim, "http://x//y"}};
  for (const Case& c : cases) {
    EXPECT_EQ(manager.defineVariable(c.name, c.value, nullptr, c.flags, nullptr), 0);
    EXPECT_EQ(get(c.name), c.stored) << c.name;
  }
  // A verbatim variable stays verbatim when set with its flags kept.
  manager.setVariable("RAW", "a//b");
  EXPECT_EQ(get("RAW"), "a//b");
  // Predefined and environment names are never stored.
  EXPECT_EQ(manager.setVariable("PRODUCT", "other"), -1);
  EXPECT_EQ(get("PRODUCT"), "Pellorn");
  EXPECT_EQ(manager.setVariable("$INSTALLER_TEST_SET", "v"), -1);
  EXPECT_STREQ(std::getenv("INSTALLER_TEST_SET"), "v");
  std::vector<VariableEntry> table;
  manager.copyVariables(table);
  for (const VariableEntry& e : table) EXPECT_NE(e.name[0], '$');
  EXPECT_EQ(manager.defineVariable("", "x", nullptr, 0, nullptr), -1);
}

TEST_F(Variables, RecalculationFollowsReferencesAndFlags) {
  manager.defineVariable("C", "c0", nullptr, 0, nullptr);
  manager.defineVariable("B", nullptr, "$C-b", VariableManager::kRecalculate, nullptr);
  manager.defineVariable("A", nullptr, "$B-a", VariableManager::kRecalculate, nullptr);
  // Creating variables recomputes nothing.
  EXPECT_EQ(get("A"), "");
  // Setting an existing one recomputes the chain in dependency order.
  manager.setVariable("C", "c1");
  EXPECT_EQ(get("B"), "c1-b");
  EXPECT_EQ(get("A"), "c1-b-a");
  // Setting a derived variable clears its own recalculation.
  manager.setVariable("B", "fixed");
  manager.setVariable("C", "c2");
  EXPECT_EQ(get("B"), "fixed");
  EXPECT_EQ(get("A"), "fixed-a");
  // Off while defaults are read.
  manager.setAutoRefresh(false);
  manager.setVariable("B", "again");
  EXPECT_EQ(get("A"), "fixed-a");
  manager.setAutoRefresh(true);
  // Reset: mode 2 takes the default, mode 1 the definition and recalculation.
  manager.defineVariable("D", "now", "$C!", 0, "dflt");
  EXPECT_EQ(manager.resetVariable("D", 2), 0);
  EXPECT_EQ(get("D"), "dflt");
  EXPECT_EQ(manager.resetVariable("D", 1), 0);
  EXPECT_EQ(get("D"), "c2!");
  EXPECT_EQ(manager.resetVariable("NOPE", 0), -1);
  char buffer[64];
  EXPECT_EQ(manager.getDefaultValue("D", buffer, sizeof buffer), 3);
  EXPECT_STREQ(buffer, "dflt");
}

TEST_F(Variables, DollarReferences) {
  char buffer[64];
  EXPECT_TRUE(manager.expandDollarReferences("$LANG/$$INSTALLER_TEST_ENV", buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "en/from-env");
  EXPECT_FALSE(manager.expandDollarReferences("$NOPE", buffer, sizeof buffer));
  EXPECT_FALSE(manager.expandDollarReferences("lone $", buffer, sizeof buffer));
  char tiny[2];  // "en" and its terminator need 3
  EXPECT_FALSE(manager.expandDollarReferences("$LANG", tiny, sizeof tiny));
}

TEST_F(Variables, AssignmentsAndEmbeddedManagers) {
  EXPECT_EQ(manager.setFromAssignment("[A]='1'"), 0);
  EXPECT_EQ(get("A"), "1");
  EXPECT_EQ(manager.setFromAssignment("]x['v'"), -1);

  VariableManager inner;
  EXPECT_TRUE(manager.addEmbeddedVariableManager(&inner));  // no alias yet
  ASSERT_FALSE(inner.init("Sub", nullptr, &log));
  ASSERT_FALSE(manager.addEmbeddedVariableManager(&inner));
  const KUtils::ErrorCode twice = manager.addEmbeddedVariableManager(&inner);
  ASSERT_TRUE(twice);
  EXPECT_STREQ(twice.head()->message,
               "Failed adding an embedded variable manager, because a manager with the same alias already embedded");
  EXPECT_EQ(manager.setVariable("Sub/X", "inner"), 0);
  int result = -1;
  EXPECT_EQ(get("Sub/X", &result), "inner");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(get("X", &result), "");
  EXPECT_EQ(result, 2);
  EXPECT_EQ(expand("[Sub/X]"), "inner");
  EXPECT_EQ(manager.resetVariable("Sub/X", 2), 0);
  EXPECT_EQ(get("Sub/X"), "");
  EXPECT_TRUE(VariableManager().init("", nullptr, nullptr));
}

TEST_F(Variables, DumpsShowDefaultsAndHideSecrets) {
  VariableManager dumped;
  RecordingConsole out;
  ASSERT_FALSE(dumped.init("HostInstallation", nullptr, &out));
  dumped.defineVariable("SAME", "v", nullptr, 0, "v");
  dumped.defineVariable("DIFF", "v", nullptr, 0, "d");
  dumped.defineVariable("PASSWORD", "hunter2", nullptr, VariableManager::kSecret, "x");
  dumped.setVariable("PASSWORD", "changed");  // keeps the secret mark
  dumped.dumpVariables();
  EXPECT_EQ(out.lines(), (std::vector<std::string>{"Main installation variables used (3):", "  [SAME] = \"v\"",
                                                   "  [DIFF] = \"v\" (d)", "  [PASSWORD] = \"********\" (********)"}));
  EXPECT_EQ(out.text.find("changed"), std::string::npos);

  VariableManager sub;
  RecordingConsole subOut;
  ASSERT_FALSE(sub.init("Sub", nullptr, &subOut));
  sub.defineVariable("X", "1", nullptr, 0, "1");
  sub.dumpVariables();
  EXPECT_EQ(subOut.lines(), (std::vector<std::string>{"Embedded installation variables used (1):", "  [Sub/X] = \"1\""}));
}

class VariablesConcurrency : public Variables {};

TEST_F(VariablesConcurrency, ConditionsAndSettersOnTwoThreads) {
  // A GUI thread and an install worker evaluate and set at once.
  std::thread worker([&] {
    for (int i = 0; i < 2000; ++i) manager.setVariable("COUNTER", std::to_string(i).c_str());
  });
  for (int i = 0; i < 2000; ++i) {
    const int r = manager.evaluateCondition("'[LANG]' == 'en', [N] > 9");
    ASSERT_EQ(r, 1);
  }
  worker.join();
  EXPECT_EQ(get("COUNTER"), "1999");
}

}  // namespace
