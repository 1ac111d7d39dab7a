#include "win32/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "win32/windows_version.h"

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

// Puts the presented Windows release back when a test ends.
struct WindowsVersionReset {
  WindowsVersionReset() = default;
  WindowsVersionReset(const WindowsVersionReset&) = delete;
  WindowsVersionReset& operator=(const WindowsVersionReset&) = delete;
  ~WindowsVersionReset() { win32::testing::resetWindowsVersion(); }
};

// The Windows release answers from the presented one wherever the store is
// silent, in either view; the store's own values win.
TEST_F(RegistryTest, TheWindowsVersionKeyAnswersThePresentedRelease) {
  const WindowsVersionReset reset;
  constexpr const char* kKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  Registry registry(storePath());
  const auto query = [&](const char* key, const char* name, bool view32) {
    Win32::RegistryValue value;
    const long result = registry.queryValue(RegistryHive::LocalMachine, key, name, value, view32);
    if (value.type != Win32::kRegDword) return std::make_pair(result, value.data);
    // All four little-endian bytes, so a wrong size or upper byte shows.
    if (value.data.size() != 4) return std::make_pair(result, "dword of " + std::to_string(value.data.size()) + " bytes");
    uint32_t number = 0;
    for (size_t i = 0; i < 4; ++i) number |= uint32_t(uint8_t(value.data[i])) << (8 * i);
    return std::make_pair(result, "dword:" + std::to_string(number));
  };
  using Answer = std::pair<long, std::string>;
  for (const bool view32 : {false, true}) {
    EXPECT_EQ(query(kKey, "CurrentMajorVersionNumber", view32), Answer(0, "dword:10"));
    EXPECT_EQ(query(kKey, "currentminorversionnumber", view32), Answer(0, "dword:0"));
    EXPECT_EQ(query(kKey, "CurrentBuildNumber", view32), Answer(0, "19045"));
    EXPECT_EQ(query(kKey, "ProductName", view32).first, Win32::kErrorFileNotFound);
    EXPECT_EQ(registry.openKey(RegistryHive::LocalMachine, kKey, view32), 0);
  }
  EXPECT_EQ(query("SOFTWARE\\Microsoft\\Windows NT", "CurrentBuildNumber", false).first, Win32::kErrorFileNotFound);
  EXPECT_EQ(registry.readString(RegistryHive::CurrentUser, kKey, "CurrentBuildNumber"), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(storePath())) << "answering writes nothing";

  ASSERT_TRUE(registry.writeString(RegistryHive::LocalMachine, kKey, "CurrentBuildNumber", "22631"));
  EXPECT_EQ(query(kKey, "CurrentBuildNumber", false), Answer(0, "22631"));
  EXPECT_EQ(query(kKey, "CurrentMajorVersionNumber", false), Answer(0, "dword:10"));

  win32::testing::setWindowsVersion(Win32::WindowsVersion{6, 3, 9600});
  EXPECT_EQ(query(kKey, "CurrentMajorVersionNumber", false), Answer(0, "dword:6"));
  EXPECT_EQ(query(kKey, "CurrentBuildNumber", false), Answer(0, "22631"));

  win32::testing::setWindowsVersion(std::nullopt);
  EXPECT_EQ(query(kKey, "CurrentMinorVersionNumber", false).first, Win32::kErrorFileNotFound);
  const Registry empty(dir_ + "/none.ini");
  EXPECT_EQ(empty.openKey(RegistryHive::LocalMachine, kKey, false), Win32::kErrorFileNotFound);
}

// Opening, listing and creating agree with the answered values: the version
// key and its parents exist, and list the answered names beside the store's.
TEST_F(RegistryTest, ThePresentedVersionKeyExistsToEveryReader) {
  const WindowsVersionReset reset;
  constexpr const char* kKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  Registry registry(storePath());
  using Names = std::vector<std::string>;
  const auto values = [&](bool view32) {
    Names names{"unset"};
    const long result = registry.enumValues(RegistryHive::LocalMachine, kKey, names, view32);
    return std::make_pair(result, names);
  };
  const auto keys = [&](const char* key, bool view32) {
    Names names{"unset"};
    const long result = registry.enumKeys(RegistryHive::LocalMachine, key, names, view32);
    return std::make_pair(result, names);
  };
  using Listing = std::pair<long, Names>;
  const Names answered{"CurrentBuildNumber", "CurrentMajorVersionNumber", "CurrentMinorVersionNumber"};
  for (const bool view32 : {false, true}) {
    EXPECT_EQ(values(view32), Listing(0, answered));
    EXPECT_EQ(keys("SOFTWARE\\Microsoft\\Windows NT", view32), Listing(0, Names{"CurrentVersion"}));
    EXPECT_EQ(keys(kKey, view32), Listing(0, Names{}));
    bool created = true;
    EXPECT_EQ(registry.createKey(RegistryHive::LocalMachine, kKey, view32, &created), 0);
    EXPECT_FALSE(created);
    EXPECT_EQ(registry.createKey(RegistryHive::LocalMachine, "SOFTWARE\\Microsoft", view32, &created), 0);
    EXPECT_FALSE(created) << "a parent of the answered key exists";
  }
  EXPECT_EQ(keys("SOFTWARE", false), Listing(0, Names{"Microsoft", "WOW6432Node"}));

  // The store's own values list once, beside the answered ones.
  ASSERT_TRUE(registry.writeString(RegistryHive::LocalMachine, kKey, "currentbuildnumber", "22631"));
  ASSERT_TRUE(registry.writeString(RegistryHive::LocalMachine, kKey, "ProductName", "Windows 10 Pro"));
  EXPECT_EQ(values(false), Listing(0, Names{"currentbuildnumber", "CurrentMajorVersionNumber",
                                            "CurrentMinorVersionNumber", "ProductName"}));

  win32::testing::setWindowsVersion(std::nullopt);
  EXPECT_EQ(values(false), Listing(0, Names{"currentbuildnumber", "ProductName"}));
  EXPECT_EQ(values(true), Listing(0, Names{})) << "the key created above, with none of its own values";
  Registry fresh(dir_ + "/fresh.ini");
  bool created = false;
  EXPECT_EQ(fresh.createKey(RegistryHive::LocalMachine, kKey, false, &created), 0);
  EXPECT_TRUE(created) << "without a release the key is the store's alone";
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

TEST_F(RegistryTest, TypedValuesRoundTripBesideOldFormStrings) {
  std::filesystem::create_directories(dir_ + "/sub");
  std::ofstream(storePath()) << "; kept\r\n[HKEY_CURRENT_USER\\Environment]\r\nPATHS=C:\\\\a\\nb\r\n";
  Registry registry(storePath());
  const struct {
    const char* name;
    Win32::RegistryValue value;
  } values[] = {
      {"dword", {Win32::kRegDword, std::string("\x2a\0\0\0", 4)}},
      {"qword", {Win32::kRegQword, std::string("\1\0\0\0\0\0\0\x80", 8)}},
      {"binary", {Win32::kRegBinary, std::string("\0\xff=\n]", 5)}},
      {"expand", {Win32::kRegExpandString, "%TEMP%\\x"}},
      {"multi", {Win32::kRegMultiString, std::string("a\0b\0\0", 5)}},
      {"", {Win32::kRegString, "default value"}},
      {"text", {Win32::kRegString, "line\nbreak\\T4:00"}},
  };
  for (const auto& v : values) {
    ASSERT_EQ(registry.setValue(RegistryHive::CurrentUser, "Environment", v.name, v.value, false), Win32::kErrorSuccess);
  }
  for (const auto& v : values) {
    Win32::RegistryValue read;
    ASSERT_EQ(registry.queryValue(RegistryHive::CurrentUser, "environment", v.name, read, false), Win32::kErrorSuccess)
        << v.name;
    EXPECT_EQ(read.type, v.value.type) << v.name;
    EXPECT_EQ(read.data, v.value.data) << v.name;
  }
  // The old reader's view: strings read as before, other types are not strings.
  EXPECT_EQ(registry.readString(RegistryHive::CurrentUser, "Environment", "PATHS"), "C:\\a\nb");
  EXPECT_EQ(registry.readString(RegistryHive::CurrentUser, "Environment", "text"), "line\nbreak\\T4:00");
  EXPECT_EQ(registry.readString(RegistryHive::CurrentUser, "Environment", "dword"), std::nullopt);
  std::ifstream in(storePath());
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.rfind("; kept\n", 0), 0u);
  Win32::RegistryValue missing;
  EXPECT_EQ(registry.queryValue(RegistryHive::CurrentUser, "Environment", "nope", missing, false),
            Win32::kErrorFileNotFound);
}

TEST_F(RegistryTest, KeysAreCreatedEnumeratedAndDeletedLikeWindows) {
  Registry registry(storePath());
  bool created = false;
  EXPECT_EQ(registry.createKey(RegistryHive::LocalMachine, "SOFTWARE\\Morvo\\b", false, &created), Win32::kErrorSuccess);
  EXPECT_TRUE(created);
  EXPECT_EQ(registry.createKey(RegistryHive::LocalMachine, "software\\morvo\\B", false, &created), Win32::kErrorSuccess);
  EXPECT_FALSE(created);
  // A parent named only by its child exists too.
  EXPECT_EQ(registry.createKey(RegistryHive::LocalMachine, "SOFTWARE\\Morvo", false, &created), Win32::kErrorSuccess);
  EXPECT_FALSE(created);
  registry.createKey(RegistryHive::LocalMachine, "SOFTWARE\\Morvo\\Alpha", false, &created);
  registry.createKey(RegistryHive::LocalMachine, "SOFTWARE\\Morvo\\c\\deep", false, &created);
  std::vector<std::string> names;
  EXPECT_EQ(registry.enumKeys(RegistryHive::LocalMachine, "SOFTWARE\\Morvo", names, false), Win32::kErrorSuccess);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "b", "c"}));
  EXPECT_EQ(registry.openKey(RegistryHive::LocalMachine, "SOFTWARE\\Morvo\\c", false), Win32::kErrorSuccess);
  EXPECT_EQ(registry.openKey(RegistryHive::LocalMachine, "SOFTWARE\\Nope", false), Win32::kErrorFileNotFound);

  EXPECT_EQ(registry.deleteKey(RegistryHive::LocalMachine, "SOFTWARE\\Morvo\\c", false), Win32::kErrorAccessDenied);
  EXPECT_EQ(registry.deleteKey(RegistryHive::LocalMachine, "SOFTWARE\\Morvo\\c\\deep", false), Win32::kErrorSuccess);
  EXPECT_EQ(registry.deleteKey(RegistryHive::LocalMachine, "SOFTWARE\\Morvo\\c\\deep", false), Win32::kErrorFileNotFound);

  ASSERT_EQ(registry.setValue(RegistryHive::LocalMachine, "SOFTWARE\\Morvo\\b", "Zeta", {Win32::kRegString, "1"}, false), 0);
  ASSERT_EQ(registry.setValue(RegistryHive::LocalMachine, "SOFTWARE\\Morvo\\b", "alpha", {Win32::kRegString, "2"}, false), 0);
  EXPECT_EQ(registry.enumValues(RegistryHive::LocalMachine, "SOFTWARE\\Morvo\\b", names, false), Win32::kErrorSuccess);
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Zeta"}));
  EXPECT_EQ(registry.deleteValue(RegistryHive::LocalMachine, "SOFTWARE\\Morvo\\b", "ZETA", false), Win32::kErrorSuccess);
  EXPECT_EQ(registry.deleteValue(RegistryHive::LocalMachine, "SOFTWARE\\Morvo\\b", "ZETA", false), Win32::kErrorFileNotFound);
  EXPECT_EQ(registry.setValue(RegistryHive::CurrentUser, "k", "a=b", {Win32::kRegString, ""}, false),
            Win32::kErrorInvalidParameter);
}

TEST_F(RegistryTest, TheThirtyTwoBitViewIsTheWow6432NodeKey) {
  Registry registry(storePath());
  ASSERT_EQ(registry.setValue(RegistryHive::LocalMachine, "SOFTWARE\\Morvo", "v", {Win32::kRegString, "32"}, true), 0);
  ASSERT_EQ(registry.setValue(RegistryHive::LocalMachine, "SOFTWARE\\Morvo", "v", {Win32::kRegString, "64"}, false), 0);
  EXPECT_EQ(registry.readString(RegistryHive::LocalMachine, "SOFTWARE\\WOW6432Node\\Morvo", "v"), "32");
  EXPECT_EQ(registry.readString(RegistryHive::LocalMachine, "SOFTWARE\\Morvo", "v"), "64");
  Win32::RegistryValue value;
  ASSERT_EQ(registry.queryValue(RegistryHive::LocalMachine, "SOFTWARE\\WOW6432Node\\Morvo", "v", value, true), 0);
  EXPECT_EQ(value.data, "32");  // not moved twice
  // Only HKEY_LOCAL_MACHINE\SOFTWARE is redirected.
  ASSERT_EQ(registry.setValue(RegistryHive::CurrentUser, "SOFTWARE\\Morvo", "v", {Win32::kRegString, "user"}, true), 0);
  EXPECT_EQ(registry.readString(RegistryHive::CurrentUser, "SOFTWARE\\Morvo", "v"), "user");
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
  Registry registry(storePath());
  constexpr int kWrites = 60;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  const char* who = child == 0 ? "child" : "parent";
  bool ok = true;
  for (int i = 0; i < kWrites; ++i) {
    ok = registry.setValue(RegistryHive::CurrentUser, std::string("Shared\\") + who, "v" + std::to_string(i),
                           {Win32::kRegString, std::to_string(i)}, false) == Win32::kErrorSuccess && ok;
  }
  if (child == 0) _exit(ok ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(ok);
  for (const char* name : {"child", "parent"}) {
    std::vector<std::string> values;
    ASSERT_EQ(registry.enumValues(RegistryHive::CurrentUser, std::string("Shared\\") + name, values, false), 0);
    EXPECT_EQ(values.size(), size_t(kWrites)) << name;
  }
}

}  // namespace
