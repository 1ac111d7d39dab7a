/*
 * Cuts the leading "scene/" from a path and puts a given prefix in its place.
 */
#include "kldx/convert/scene_paths.h"

namespace kldx {

std::string replaceScenePathRoot(std::string_view path, std::string_view prefix) {
  constexpr std::string_view kScene = "scene/";
  if (path.substr(0, kScene.size()) != kScene) return {};
  if (prefix.empty()) return std::string(path.substr(kScene.size()));
  // Cut one character earlier to keep the slash: "scene/a" under "p" gives "p/a".
  return std::string(prefix) + std::string(path.substr(kScene.size() - 1));
}

}  // namespace kldx
