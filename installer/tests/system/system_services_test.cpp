// Folders, registry keys and values, the material library folder and the
// proxy settings, against a scratch home and registry store.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "system/material_library.h"
#include "payload_test_support.h"
#include "system/proxy_settings.h"
#include "system/registry_key.h"
#include "scoped_environment.h"
#include "system/system_dirs.h"

namespace {

class SystemServices : public ::testing::Test {
 protected:
  void SetUp() override {
    home = dir.path() + "/home";
    env.set("HOME", home.c_str());
    env.set("XDG_CONFIG_HOME", (dir.path() + "/config").c_str());
    env.set("XDG_DATA_HOME", (dir.path() + "/data").c_str());
    env.set("XDG_DOCUMENTS_DIR", nullptr);
    env.set("KELO_MTLIB_DOWNLOAD_DIR", nullptr);
    setInstallPrefix("");
  }
  void TearDown() override { setInstallPrefix(""); }
  Win32::Registry registry() { return KUtils::installerRegistry(); }
  std::string folder(const char* id, int flags = 0) {
    KUtils::ErrorCode error;
    std::string path;
    SystemDirsCollection::instance().getDirectory(error, id, path, flags);
    EXPECT_FALSE(error) << id;
    return path;
  }

  PayloadTest::ScratchDir dir;
  ScopedEnvironment env;
  std::string home;
};

TEST_F(SystemServices, FoldersFollowThePrefixAndTheXdgVariables) {
  const std::string d = dir.path();
  struct Case {
    const char* id;
    std::string path;
  };
  const Case defaults[] = {{"PROGRAM_FILES", d + "/data/Programs"},
                           {"PROGRAM_FILES_COMMON", d + "/data/Programs/Common Files"},
                           {"APPDATA", d + "/config"},
                           {"LOCAL_APPDATA", d + "/data"},
                           {"COMMON_APPDATA", d + "/data/Programs/ProgramData"},
                           {"DOCUMENTS", home + "/Documents"},
                           {"COMMON_DOCUMENTS", home + "/Documents"}};
  for (const Case& c : defaults) EXPECT_EQ(folder(c.id), c.path) << c.id;

  setInstallPrefix("/opt/morvo/");
  EXPECT_EQ(folder("PROGRAM_FILES"), "/opt/morvo");
  EXPECT_EQ(folder("PROGRAM_FILES_COMMON"), "/opt/morvo/Common Files");
  setInstallPrefix("");
  env.set("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(folder("PROGRAM_FILES"), home + "/.local/share/Programs");

  // The documents folder from user-dirs.dirs, then from the variable.
  std::filesystem::create_directories(d + "/config");
  std::ofstream(d + "/config/user-dirs.dirs") << "# xdg\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
  EXPECT_EQ(folder("DOCUMENTS"), home + "/Dokumente");
  env.set("XDG_DOCUMENTS_DIR", "/docs");
  EXPECT_EQ(folder("DOCUMENTS"), "/docs");
}

TEST_F(SystemServices, FolderIdsAndTheCreateFlag) {
  KUtils::ErrorCode error;
  std::string path = "unchanged";
  SystemDirsCollection::instance().getDirectory(error, "program_files", path, 0);
  EXPECT_EQ(error.getErrorCode(0), -2);
  EXPECT_STREQ(error.head()->message, "Unknown system directory string ID: program_files");
  SystemDirsCollection::instance().getDirectory(error, "", path, 0);
  EXPECT_STREQ(error.head()->message, "Empty system directory string ID");
  for (int id : {0, 8}) {
    SystemDirsCollection::instance().getDirectoryById(error, id, path, 0);
    EXPECT_EQ(error.getErrorCode(0), -2);
    EXPECT_EQ(std::string(error.head()->message), "Unknown system directory ID: " + std::to_string(id));
  }
  EXPECT_EQ(path, "unchanged");
  const std::string common = folder("PROGRAM_FILES_COMMON");
  EXPECT_FALSE(std::filesystem::exists(common));
  EXPECT_EQ(folder("PROGRAM_FILES_COMMON", SystemDirsCollection::kCreate), common);
  EXPECT_TRUE(std::filesystem::is_directory(common));
}

TEST_F(SystemServices, RegistryKeysOpenAndValuesConvert) {
  Win32::Registry store = registry();
  ASSERT_EQ(store.setValue(Win32::RegistryHive::CurrentUser, "Software\\Test", "sz", {Win32::kRegString, std::string("text\0junk", 9)}, false), 0);
  ASSERT_EQ(store.setValue(Win32::RegistryHive::CurrentUser, "Software\\Test", "expand", {Win32::kRegExpandString, "%HOME%/x"}, false), 0);
  ASSERT_EQ(store.setValue(Win32::RegistryHive::CurrentUser, "Software\\Test", "dword", {Win32::kRegDword, std::string("\x07\0\0\0", 4)}, false), 0);
  ASSERT_EQ(store.setValue(Win32::RegistryHive::CurrentUser, "Software\\Test", "qword", {Win32::kRegQword, std::string("\x07\0\0\0\0\0\0\0\x01", 9)}, false), 0);
  ASSERT_EQ(store.setValue(Win32::RegistryHive::CurrentUser, "Software\\Test", "multi", {Win32::kRegMultiString, std::string("a\0b\0", 4)}, false), 0);

  const KUtils::RegistryKey root(Win32::RegistryHive::CurrentUser);
  KUtils::RegistryKey key;
  KUtils::ErrorCode error;
  key.open(error, KUtils::RegistryKey(), "Software", KUtils::RegistryKey::kRead);
  EXPECT_EQ(error.getErrorCode(0), -2);
  key.open(error, root, "", KUtils::RegistryKey::kRead);
  EXPECT_STREQ(error.head()->message, "Can not key with empty sub key path");
  key.open(error, root, "Software\\Missing", KUtils::RegistryKey::kRead);
  EXPECT_EQ(error.getErrorCode(0), 2);
  EXPECT_STREQ(error.head()->message, "Failed to open registry sub key: Software\\Missing");
  EXPECT_EQ(key.openFlags(), 0u);

  key.open(error, root, "Software", 0);
  ASSERT_FALSE(error);
  KUtils::RegistryValue value;
  KUtils::readRegistryValue(error, key, "sz", value);
  EXPECT_STREQ(error.head()->message, "Invalid registry key");
  KUtils::RegistryKey sub;
  key.open(error, root, "Software", KUtils::RegistryKey::kRead);
  sub.open(error, key, "Test", KUtils::RegistryKey::kRead | KUtils::RegistryKey::kView32);
  ASSERT_FALSE(error);

  struct Case {
    const char* name;
    int toString;
    const char* text;
    int toDword;
    uint32_t number;
  };
  const Case cases[] = {{"sz", 0, "text", 1, 0},
                        {"expand", 0, nullptr, 1, 0},
                        {"dword", 1, nullptr, 0, 7},
                        {"qword", 1, nullptr, 1, 0},
                        {"multi", 1, nullptr, 1, 0}};
  for (const Case& c : cases) {
    KUtils::RegistryValue v;
    KUtils::readRegistryValue(error, sub, c.name, v);
    ASSERT_FALSE(error) << c.name;
    KUtils::CharString text;
    EXPECT_EQ(v.toString(text), c.toString) << c.name;
    if (c.text) {
      EXPECT_STREQ(text.ptr(), c.text);
    }
    uint32_t number = 0;
    EXPECT_EQ(v.toDword(number), c.toDword) << c.name;
    EXPECT_EQ(number, c.number) << c.name;
  }
  KUtils::RegistryValue expand;
  KUtils::readRegistryValue(error, sub, "expand", expand);
  KUtils::CharString text;
  expand.toString(text);
  EXPECT_EQ(std::string(text.ptr()), home + "/x");
  KUtils::readRegistryValue(error, sub, "nope", value);
  EXPECT_EQ(error.getErrorCode(0), 2);
  EXPECT_STREQ(error.head()->message, "Error in registry value query of nope (The system cannot find the file specified.)");
}

TEST_F(SystemServices, MaterialLibraryFolder) {
  const char* kKey = "Software\\Morvo Group\\Kelo Material Library";
  KUtils::ErrorCode error;
  std::string path;
  getPathToMTLLib(error, path);
  EXPECT_FALSE(error);
  EXPECT_EQ(path, home + "/Documents/Kelo Material Library");

  Win32::Registry store = registry();
  ASSERT_EQ(store.setValue(Win32::RegistryHive::CurrentUser, kKey, "Download Path", {Win32::kRegExpandString, "/x"}, false), 0);
  getPathToMTLLib(error, path);
  EXPECT_EQ(path, home + "/Documents/Kelo Material Library");
  getMTLLibDir(error, path);
  EXPECT_STREQ(error.head()->message, "Unexpected registry key (len=3, type=2)");

  ASSERT_EQ(store.setValue(Win32::RegistryHive::CurrentUser, kKey, "Download Path", {Win32::kRegString, "/mtl"}, false), 0);
  getPathToMTLLib(error, path);
  EXPECT_EQ(path, "/mtl");
  env.set("KELO_MTLIB_DOWNLOAD_DIR", "/from/env");
  getPathToMTLLib(error, path);
  EXPECT_EQ(path, "/from/env");
}

TEST_F(SystemServices, ProxySettingsTable) {
  const char* kKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
  SystemProxySettings settings;
  KUtils::ErrorCode error = getSystemProxySettings(settings, true);
  EXPECT_TRUE(error);  // no key
  EXPECT_EQ(settings.enabled, 0);
  EXPECT_FALSE(getSystemProxySettings(settings, false));  // cached, no error

  struct Case {
    uint32_t enable;
    const char* server;
    const char* bypass;
    const char *http, *https, *ftp;
    size_t bypassCount;
  };
  const Case cases[] = {
      {0, "proxy:80", "a;b", "", "", "", 0},
      {1, "proxy:80", "", "http://proxy:80", "http://proxy:80", "http://proxy:80", 0},
      {1, "http=h:1;https=s:2", "*.local;10.*", "http://h:1", "http://s:2", "", 2},
      {1, "http=h:1", "", "http://http=h:1", "http://http=h:1", "http://http=h:1", 0},
      {1, "HTTP=;ftp=f:3;gopher=g", "", "", "", "http://f:3", 0},
  };
  Win32::Registry store = registry();
  for (const Case& c : cases) {
    std::string dword(4, '\0');
    dword[0] = char(c.enable);
    ASSERT_EQ(store.setValue(Win32::RegistryHive::CurrentUser, kKey, "ProxyEnable", {Win32::kRegDword, dword}, false), 0);
    ASSERT_EQ(store.setValue(Win32::RegistryHive::CurrentUser, kKey, "ProxyServer", {Win32::kRegString, c.server}, false), 0);
    ASSERT_EQ(store.setValue(Win32::RegistryHive::CurrentUser, kKey, "ProxyOverride", {Win32::kRegString, c.bypass}, false), 0);
    EXPECT_FALSE(getSystemProxySettings(settings, true));
    EXPECT_EQ(settings.enabled, c.enable ? 1 : 0) << c.server;
    EXPECT_EQ(settings.httpProxy, c.http) << c.server;
    EXPECT_EQ(settings.httpsProxy, c.https) << c.server;
    EXPECT_EQ(settings.ftpProxy, c.ftp) << c.server;
    EXPECT_EQ(settings.bypassList.size(), c.bypassCount) << c.server;
    if (c.bypassCount) {
      EXPECT_EQ(settings.bypassText, c.bypass);
    }
  }
}

}  // namespace
