// Registry values and keys added and removed on a scratch store.

#include "changes/registry_changes.h"

#include <gtest/gtest.h>

#include "payload_test_support.h"
#include "system/registry_key.h"
#include "scoped_environment.h"

namespace {

using Win32::RegistryHive;

class RegistryChanges : public ::testing::Test {
 protected:
  // The store is found through this variable, so it has to be set before the first call of
  // store(). The tests then work in the scratch folder and not in the user's own settings.
  void SetUp() override { env.set("XDG_CONFIG_HOME", dir.path().c_str()); }
  Win32::Registry store() { return KUtils::installerRegistry(); }
  bool exists(const char* key) { return store().openKey(RegistryHive::CurrentUser, key, false) == 0; }
  PayloadTest::ScratchDir dir;
  ScopedEnvironment env;
};

TEST_F(RegistryChanges, ValuesByType) {
  // REG_DWORD data is read as hexadecimal with or without 0x and stored as four bytes, lowest
  // first: "ff" becomes ff 00 00 00. The expected strings are given a length because a zero byte
  // would end them early. A null type means a string, and REG_MULTI_SZ is stored as an empty
  // string.
  const struct {
    const char* type;
    const char* data;
    uint32_t storedType;
    std::string stored;
  } cases[] = {
      {nullptr, "text", Win32::kRegString, "text"},
      {"reg_sz", "text", Win32::kRegString, "text"},
      {"REG_DWORD", "ff", Win32::kRegDword, std::string("\xff\x00\x00\x00", 4)},
      {"REG_DWORD", "0x10", Win32::kRegDword, std::string("\x10\x00\x00\x00", 4)},
      {"REG_BINARY", "00ff10", Win32::kRegBinary, std::string("\x00\xff\x10", 3)},
      {"REG_MULTI_SZ", "x", Win32::kRegString, ""},
  };
  for (const auto& c : cases) {
    int created = -1;
    // The hive name is accepted in lower case, and slashes, even doubled ones, lead to the same
    // key as the backslashes used for reading it back.
    ASSERT_EQ(setRegistryValue("hkey_current_user", "Software/Morvo//Test", c.type, "V", c.data, &created), 0)
        << c.data;
    Win32::RegistryValue value;
    ASSERT_EQ(store().queryValue(RegistryHive::CurrentUser, "Software\\Morvo\\Test", "V", value, false), 0);
    EXPECT_EQ(value.type, c.storedType) << c.data;
    EXPECT_EQ(value.data, c.stored) << c.data;
  }
}

TEST_F(RegistryChanges, RefusalsWriteNothing) {
  int created = -1;
  EXPECT_EQ(setRegistryValue("HKEY_CURRENT_USER", "Software\\New", "REG_BINARY", "abc", "V", &created), -1);
  // created was -1 before the call, so the 0 shows that a refusal sets the count as well.
  EXPECT_EQ(created, 0);
  EXPECT_FALSE(exists("Software\\New"));
  EXPECT_EQ(setRegistryValue("HKEY_CURRENT_CONFIG", "Software\\New", nullptr, "V", "x", &created), -1);
  EXPECT_EQ(setRegistryValue("HKEY_CURRENT_USER", std::string(511, 'k').c_str(), nullptr, "V", "x", &created), -1);
  EXPECT_EQ(setRegistryValue("HKEY_CURRENT_USER", "Software\\New", nullptr, "V", nullptr, &created), -1);
  // Not even the first level may remain after all four refusals.
  EXPECT_FALSE(exists("Software"));
}

TEST_F(RegistryChanges, KeysCreatedAreCountedAndRemovedByLevels) {
  // Software exists beforehand, so the count below covers only the two new levels, Morvo and
  // Pellorn.
  ASSERT_EQ(store().createKey(RegistryHive::CurrentUser, "Software", false, nullptr), 0);
  int created = 0;
  ASSERT_EQ(setRegistryValue("HKEY_CURRENT_USER", "Software\\Morvo\\Pellorn", nullptr, "", "default", &created), 0);
  EXPECT_EQ(created, 2);
  Win32::RegistryValue value;
  ASSERT_EQ(store().queryValue(RegistryHive::CurrentUser, "Software\\Morvo\\Pellorn", "", value, false), 0);
  EXPECT_EQ(value.data, "default");
  EXPECT_EQ(createRegistryKeyPath("HKEY_CURRENT_USER", "Software\\Morvo\\Pellorn"), 0);
  EXPECT_EQ(createRegistryKeyPath("HKEY_CURRENT_USER", "Software\\Morvo\\Other\\Deep"), 2);

  EXPECT_EQ(deleteRegistryValue("HKEY_CURRENT_USER", "Software\\Morvo\\Pellorn", ""), 0);
  // A key with subkeys stays: Morvo still holds Other.
  EXPECT_EQ(deleteRegistryKeyLevels("HKEY_CURRENT_USER", "Software\\Morvo\\Pellorn", 2), 1);
  EXPECT_TRUE(exists("Software\\Morvo"));
  // Levels are removed from the deepest upwards: Deep, Other, then Morvo, which is empty by now.
  // The limit of 3 is what keeps Software, although nothing is left in it.
  EXPECT_EQ(deleteRegistryKeyLevels("HKEY_CURRENT_USER", "Software\\Morvo\\Other\\Deep", 3), 3);
  EXPECT_FALSE(exists("Software\\Morvo"));
  EXPECT_TRUE(exists("Software"));
  EXPECT_EQ(deleteRegistryKeyLevels("HKEY_NONE", "Software", 1), -1);
  EXPECT_EQ(deleteRegistryValue("HKEY_CURRENT_USER", "Software", nullptr), -1);
}

}  // namespace
