// Registry string matching against a scratch registry store.

#include <gtest/gtest.h>

#include "payload_test_support.h"
#include "system/registry_key.h"
#include "machine/registry_match.h"
#include "scoped_environment.h"

namespace {

using Win32::RegistryHive;

class RegistryMatch : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("XDG_CONFIG_HOME", dir.path().c_str());
    setString("Software\\Maker\\Pellorn 6\\Sub", "Other", "x");
    setString("Software\\Maker\\Pellorn 7", "Version", "2.1");
    setString("Software\\Maker\\Pellorn 7", "InstallDir", "/opt/pellorn7");
    setString("Software\\Maker\\Pellorn 6", "InstallDir", "/opt/pellorn6");
    setDword("Software\\Maker\\Pellorn 6", "Version", 2);
    setString("Software\\Maker\\Pellorn 8", "Version", "2.5");
    setDword("Software\\Maker\\Pellorn 8", "InstallDir", 5);
    setString("Software\\Maker\\Tool 1", "Version", "2.0");
    KUtils::installerRegistry().enumKeys(RegistryHive::CurrentUser, "Software\\Maker", order, false);
  }
  void setString(const char* key, const char* name, const char* text) {
    ASSERT_EQ(KUtils::installerRegistry().setValue(RegistryHive::CurrentUser, key, name, {Win32::kRegString, text}, false), 0);
  }
  void setDword(const char* key, const char* name, char number) {
    ASSERT_EQ(KUtils::installerRegistry().setValue(RegistryHive::CurrentUser, key, name,
                                                   {Win32::kRegDword, std::string{number, 0, 0, 0}}, false),
              0);
  }
  // The first of `names` in the store's enumeration order.
  std::string firstOf(std::initializer_list<std::string> names) const {
    for (const std::string& key : order)
      for (const std::string& name : names)
        if (key == name) return key;
    return {};
  }

  PayloadTest::ScratchDir dir;
  ScopedEnvironment env;
  std::vector<std::string> order;
};

TEST_F(RegistryMatch, FirstMatchingSubkeyInEnumerationOrder) {
  ASSERT_EQ(order.size(), 4u);
  KUtils::CharString result;
  ASSERT_FALSE(WinRegistryOperations::getWinRegStrMatch(result, "hkey_current_user", "Software/Maker", "Pellorn [67]",
                                                        "InstallDir", nullptr, nullptr));
  EXPECT_EQ(std::string(result.ptr()), firstOf({"Pellorn 6", "Pellorn 7"}) == "Pellorn 6" ? "/opt/pellorn6" : "/opt/pellorn7");
}

TEST_F(RegistryMatch, ValuePatternSkipsNonStringAndNonMatchingCandidates) {
  KUtils::CharString result;
  ASSERT_FALSE(WinRegistryOperations::getWinRegStrMatch(result, "HKEY_CURRENT_USER", "Software\\\\Maker", "Pellorn \\d",
                                                        "InstallDir", "Version", "2\\.1"));
  EXPECT_STREQ(result.ptr(), "/opt/pellorn7");
  // The only candidate whose version matches holds a number where the text is asked.
  KUtils::ErrorCode error = WinRegistryOperations::getWinRegStrMatch(result, "HKEY_CURRENT_USER", "Software\\Maker",
                                                                     "Pellorn \\d", "InstallDir", "Version", "2\\.5");
  EXPECT_STREQ(error.toString().ptr(),
               "[WinRegistryOperations::getWinRegStrMatch] 1: Could not read string from value: InstallDir");
}

TEST_F(RegistryMatch, FailuresTable) {
  struct Case {
    const char* place;
    const char* key;
    const char* matchKey;
    const char* matchValue;
    int32_t code;
  } cases[] = {
      {"", "Software\\Maker", "Pellorn.*", nullptr, -1},
      {"HKEY_CURRENT_USER", "Software\\Maker", "", nullptr, -1},
      {"HKEY_NOWHERE", "Software\\Maker", "Pellorn.*", nullptr, -2},
      {"HKEY_CURRENT_USER", "Software\\Missing", "Pellorn.*", nullptr, 2},
      {"HKEY_CURRENT_USER", "Software\\Maker", "Pellorn", nullptr, 2},
      {"HKEY_CURRENT_USER", "Software\\Maker", "Pellorn.*", "3\\..*", 2},
      {"HKEY_CURRENT_USER", "Software\\Maker", "Pellorn (", nullptr, -1},
      {"HKEY_CURRENT_USER", "Software\\Maker", "Pellorn.*", "[z-a]", -1},
  };
  for (const Case& c : cases) {
    KUtils::CharString result;
    const KUtils::ErrorCode error = WinRegistryOperations::getWinRegStrMatch(
        result, c.place, c.key, c.matchKey, "InstallDir", c.matchValue ? "Version" : nullptr, c.matchValue);
    EXPECT_EQ(error.getErrorCode(0), c.code) << c.place << " " << c.key << " " << c.matchKey;
  }
}

TEST_F(RegistryMatch, LongTextsAreNotHandedToTheMatcher) {
  const std::string longText(WinRegistryOperations::kMaxMatchedText + 1, 'a');
  setString("Software\\Maker\\Pellorn 7", "Version", longText.c_str());
  KUtils::CharString result;
  const KUtils::ErrorCode error = WinRegistryOperations::getWinRegStrMatch(
      result, "HKEY_CURRENT_USER", "Software\\Maker", "Pellorn 7", "InstallDir", "Version", "(a|aa)*");
  EXPECT_EQ(error.getErrorCode(0), 2);
}

TEST(RegistryRoots, NamesWithoutRegardToCase) {
  EXPECT_EQ(registryRootFromName("HKEY_LOCAL_MACHINE"), RegistryHive::LocalMachine);
  EXPECT_EQ(registryRootFromName("hkey_classes_root"), RegistryHive::ClassesRoot);
  EXPECT_EQ(registryRootFromName("HKEY_USERS"), RegistryHive::Users);
  EXPECT_EQ(registryRootFromName("HKEY_CURRENT_CONFIG"), std::nullopt);
  EXPECT_EQ(registryRootFromName(nullptr), std::nullopt);
}

}  // namespace
