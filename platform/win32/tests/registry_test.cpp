#include "win32/registry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using Win32::Registry;
using Win32::RegistryHive;

class RegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/registry_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string storePath() const { return dir_ + "/sub/registry.ini"; }

  std::string dir_;
};

TEST_F(RegistryTest, WrittenValuesReadBackByKeyAndNameInAnyCase) {
  Registry registry(storePath());
  const std::string awkward = "C:\\tools\\bin\nsecond line\r\\n";
  ASSERT_TRUE(registry.writeString(RegistryHive::CurrentUser, "Environment", "TOOLS", awkward));
  ASSERT_TRUE(registry.writeString(RegistryHive::CurrentUser, "Environment", "Other", "x"));
  ASSERT_TRUE(registry.writeString(RegistryHive::LocalMachine, "Environment", "TOOLS", "machine"));

  // A second object over the same file sees the values: nothing is cached.
  const Registry reader(storePath());
  EXPECT_EQ(reader.readString(RegistryHive::CurrentUser, "ENVIRONMENT", "tools"), awkward);
  EXPECT_EQ(reader.readString(RegistryHive::CurrentUser, "Environment", "Other"), "x");
  EXPECT_EQ(reader.readString(RegistryHive::LocalMachine, "environment", "TOOLS"), "machine");
  EXPECT_EQ(reader.readString(RegistryHive::CurrentUser, "Environment", "Missing"), std::nullopt);
  EXPECT_EQ(reader.readString(RegistryHive::CurrentUser, "Missing", "TOOLS"), std::nullopt);
}

TEST_F(RegistryTest, OverwritingKeepsOtherValuesAndKeys) {
  Registry registry(storePath());
  ASSERT_TRUE(registry.writeString(RegistryHive::CurrentUser, "A", "v", "1"));
  ASSERT_TRUE(registry.writeString(RegistryHive::CurrentUser, "B", "v", "2"));
  ASSERT_TRUE(registry.writeString(RegistryHive::CurrentUser, "A", "w", "3"));
  ASSERT_TRUE(registry.writeString(RegistryHive::CurrentUser, "a", "V", "4"));
  EXPECT_EQ(registry.readString(RegistryHive::CurrentUser, "A", "v"), "4");
  EXPECT_EQ(registry.readString(RegistryHive::CurrentUser, "A", "w"), "3");
  EXPECT_EQ(registry.readString(RegistryHive::CurrentUser, "B", "v"), "2");
  // Values of key B stay below B: the one added to A went into A's section.
  std::ifstream in(storePath());
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "[HKEY_CURRENT_USER\\A]\nV=4\nw=3\n[HKEY_CURRENT_USER\\B]\nv=2\n");
}

TEST_F(RegistryTest, ReadsHandWrittenStore) {
  std::filesystem::create_directories(dir_ + "/sub");
  std::ofstream(storePath()) << "; comment\r\n[HKEY_CURRENT_USER\\Environment]\r\n"
                                "# another\r\nKELO_NUM_THREADS=4\r\nEMPTY=\r\n";
  const Registry registry(storePath());
  EXPECT_EQ(registry.readString(RegistryHive::CurrentUser, "Environment", "KELO_NUM_THREADS"), "4");
  EXPECT_EQ(registry.readString(RegistryHive::CurrentUser, "Environment", "EMPTY"), "");
}

TEST_F(RegistryTest, MissingStoreReadsNothing) {
  const Registry registry(dir_ + "/none.ini");
  EXPECT_EQ(registry.readString(RegistryHive::CurrentUser, "Environment", "X"), std::nullopt);
}

TEST_F(RegistryTest, RefusesMalformedNamesAndSystemKeys) {
  Registry registry(storePath());
  const struct {
    RegistryHive hive;
    const char* key;
    const char* name;
  } refused[] = {
      {RegistryHive::CurrentUser, "bad]key", "v"},
      {RegistryHive::CurrentUser, "bad\nkey", "v"},
      {RegistryHive::CurrentUser, "key", ""},
      {RegistryHive::CurrentUser, "key", "a=b"},
      {RegistryHive::CurrentUser, "key", "a\nb"},
      {RegistryHive::LocalMachine, "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName", "ComputerName"},
  };
  for (const auto& r : refused) {
    EXPECT_FALSE(registry.writeString(r.hive, r.key, r.name, "x")) << r.key << " / " << r.name;
  }
  EXPECT_FALSE(std::filesystem::exists(storePath()));
}

TEST_F(RegistryTest, UnwritableStoreFails) {
  // The store's folder is a file, so the store cannot be created.
  std::ofstream(dir_ + "/sub") << "x";
  Registry registry(storePath());
  EXPECT_FALSE(registry.writeString(RegistryHive::CurrentUser, "k", "v", "x"));
}

TEST(Registry, ComputerNameIsTheHostName) {
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const Registry registry("/nonexistent/registry.ini");
  EXPECT_EQ(registry.readString(RegistryHive::LocalMachine,
                                "system\\currentcontrolset\\control\\computername\\computername", "computername"),
            host);
  EXPECT_EQ(registry.readString(RegistryHive::CurrentUser,
                                "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName", "ComputerName"),
            std::nullopt);
}

TEST(Registry, DefaultStoreFollowsConfigHome) {
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  const std::string restore = saved != nullptr ? saved : "";
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(Registry::defaultStorePath(), "/cfg/pellorn/registry.ini");
  if (saved != nullptr) {
    setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

}  // namespace
