// The debug export of helper networks: where a node's file goes (each part
// of its name one component below the directory), what a frame writes with
// the setting on, and a failed write that rendering survives.

#include <gtest/gtest.h>
#include <kutils/system/environment.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "debug_dir.h"
#include "debug_export.h"
#include "fresh_process.h"
#include "mtlx_network_host.h"
#include "mtlx_node.h"

namespace {

using namespace KUtils;
using mtlx_private::exportHelperNetwork;
using mtlx_private::helperNetworkPath;
using mtlx_test::NetworkHost;

TEST(MtlxDebugExport, EveryNamePartIsOneComponent) {
  struct Case {
    const char* dir;
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {"/d", "a|b|c", "/d/a/b/c.klscene"},
      {"/d/", "range1", "/d/range1.klscene"},
      {"rel", "mat|range1", "rel/mat/range1.klscene"},
      {"/d", "..|x/y|C:", "/d/_/x_y/C_.klscene"},
      {"/d", "a||.", "/d/a/_/_.klscene"},
      {"/d", "/etc/passwd", "/d/_etc_passwd.klscene"},
      {"/d", "\\\\server\\share|y", "/d/__server_share/y.klscene"},
      {"", "a|b", ""},
      {nullptr, "a", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(helperNetworkPath(c.dir, c.name), c.expected) << c.name;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A frame of each node, with the setting on.
bool exportFrames(const std::filesystem::path& dir, const std::string& escape) {
  setEnv("KELO_MTLX_DEBUG_DIRPATH", dir.c_str());
  if (!mtlx_private::debugExportEnabled()) return false;
  NetworkHost host;
  KeloPlugin* node = host.make("ND_plus_color3", "a|b|c");
  KeloPlugin* random = host.make("ND_randomcolor_integer", "r");
  KeloPlugin* hostile = host.make("ND_plus_float", ("..|../" + escape + "|C:").c_str());
  for (KeloPlugin* p : {node, hostile, random}) {
    host.frameBegin(p);
    host.frameEnd(p);
  }
  return true;
}

// With the setting on (in a fresh process, since the setting is read once
// and other tests may have read it), a frame writes the node's network
// without do-not-export markers. The fresh start runs this test again, so
// the folder is handed to it by name.
TEST(MtlxDebugExport, FramesWriteTheNetworkBelowTheDirectory) {
  const char* const handed = "PELLORN_MTLX_EXPORT_TEST_DIR";
  const char* const inherited = std::getenv(handed);
  const std::filesystem::path dir =
      inherited ? std::filesystem::path(inherited)
                : std::filesystem::path(testing::TempDir()) / ("mtlx-export-" + std::to_string(getpid()));
  const std::string escape = "mtlx-escape-" + dir.filename().string();
  if (!inherited) {
    std::filesystem::remove_all(dir);
    setEnv(handed, dir.c_str());
  }
  EXPECT_IN_FRESH_PROCESS(exportFrames(dir, escape));
  setEnv(handed, nullptr);
  const std::string text = readFile(dir / "a" / "b" / "c.klscene");
  EXPECT_NE(text.find("\"klscene\""), std::string::npos) << text;
  EXPECT_NE(text.find("a|b|c|colorOp_plus"), std::string::npos) << text;
  EXPECT_NE(text.find("a|b|c|impl"), std::string::npos) << text;
  EXPECT_TRUE(std::filesystem::exists(dir / "_" / (".._" + escape) / "C_.klscene"));
  // Networks of compound helpers, nested to any depth, join the node's file.
  const std::string random = readFile(dir / "r.klscene");
  for (const char* name : {"\"r|N_convert1\"", "\"r|impl|N_rand_hue\"", "\"r|impl|N_rand_hue|N_cellnoise1\""}) {
    EXPECT_NE(random.find(name), std::string::npos) << name;
  }
  // Nothing left the directory.
  EXPECT_FALSE(std::filesystem::exists(dir.parent_path() / escape));
  std::filesystem::remove_all(dir);
}

// A pattern of the test's own with one helper, its UVW generator.
class Probe final : public KeloMtlxPattern {
 public:
  using KeloMtlxPattern::KeloMtlxPattern;
  void evalPattern(AColor& out, const ShadeContext&, const float*) const override { out = {}; }
};

TEST(MtlxDebugExport, AFailedWriteIsLoggedAndNothingElse) {
  NetworkHost host(NetworkHost::Renderer::Reference);
  auto* desc = static_cast<KeloPluginDesc*>(host.manager->getPluginDescByName("ND_add_color3"));
  Probe node(desc, kMtlxColor3, KeloMtlxPattern::Uvw::TexCoord);
  node.setPluginName("n");
  host.frameBegin(&node);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(exportHelperNetwork("/proc/no-such-dir", node));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to export scene: /proc/no-such-dir/n.klscene\n");
  // No directory, no export.
  EXPECT_TRUE(exportHelperNetwork("", node));
  // A writable directory gets the file.
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / ("mtlx-probe-" + std::to_string(getpid()));
  EXPECT_TRUE(exportHelperNetwork(dir.c_str(), node));
  EXPECT_TRUE(std::filesystem::exists(dir / "n.klscene"));
  std::filesystem::remove_all(dir);
  host.frameEnd(&node);
}

}  // namespace
