#pragma once
// Names of geometries that lost their last instance: gathered while objects
// go, then dropped from the acceleration structures together.
#include <string>
#include <unordered_set>

namespace kldx {

using OrphanGeometry = std::unordered_set<std::string>;

}  // namespace kldx
