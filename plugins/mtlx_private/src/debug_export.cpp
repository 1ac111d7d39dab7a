#include "debug_export.h"

#include <kelo/scene_exporter.h>
#include <kutils/file_utils.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "mtlx_node.h"

namespace mtlx_private {

namespace {

std::string component(std::string part) {
  for (char& c : part) {
    if (c == '/' || c == '\\' || c == ':') c = '_';
  }
  if (part.empty() || part == "." || part == "..") return "_";
  return part;
}

std::vector<std::string> nameParts(const char* name) {
  std::vector<std::string> parts(1);
  for (const char* c = name ? name : ""; *c; ++c) {
    if (*c == '|') {
      parts.emplace_back();
    } else {
      parts.back() += *c;
    }
  }
  return parts;
}

}  // namespace

std::string helperNetworkPath(const char* dir, const char* nodeName) {
  if (!dir || !*dir) return {};
  std::string path = dir;
  for (const std::string& part : nameParts(nodeName)) {
    if (path.back() != '/') path += '/';
    path += component(part);
  }
  return path + ".klscene";
}

bool exportHelperNetwork(const char* dir, KUtils::KeloMtlxPlugin& node) {
  const std::string path = helperNetworkPath(dir, node.getPluginName());
  if (path.empty()) return true;
  std::vector<PluginManager*> managers;
  node.collectPluginManagers(managers, 0);
  if (managers.empty() || !managers.front()) return true;
  // Creation failures show as the write failure below.
  KUtils::createPath(path.substr(0, path.rfind('/')).c_str());
  KUtils::SceneInfoWithPlugMan info;
  info.plugman = managers.front();
  std::unique_ptr<KUtils::KeloPluginsExporterBase, void (*)(KUtils::KeloPluginsExporterBase*)> exporter(
      KUtils::KeloPluginsExporterBaseExt::newKeloPluginsExporter(info, path.c_str(), 0, nullptr),
      &KUtils::KeloPluginsExporterBase::deleteKeloPluginsExporter);
  if (exporter && exporter->exportScene(1, 0.0, -1e30, 1e30, 0)) return true;
  std::fprintf(stderr, "Failed to export scene: %s\n", path.c_str());
  return false;
}

}  // namespace mtlx_private
