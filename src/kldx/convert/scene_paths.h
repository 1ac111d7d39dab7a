#pragma once
// Scene paths of host nodes: "scene/" followed by the groups and the name.

#include <string>
#include <string_view>

namespace kldx {

// A scene path "scene/a/b" under a load's root full name: "prefix/a/b", or
// "a/b" without a prefix; any other path gives the empty text.
std::string replaceScenePathRoot(std::string_view path, std::string_view prefix);

}  // namespace kldx
