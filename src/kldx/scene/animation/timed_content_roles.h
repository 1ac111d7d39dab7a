#pragma once
// What the time-dependent content reaches beyond its own area: the removal
// of a structure no instance uses any more, the frame a live host stands
// at, and the geometry reading of a loaded file's plug-ins. The scene serves
// them.
#include <memory>
#include <optional>

namespace kldx {

class BLASWrapper;
class SceneGeometryLoading;
struct LoadContext;

class GeometryRelease {
 public:
  virtual ~GeometryRelease() = default;
  // Releases a structure that lost its last use, with the loaded files
  // left holding nothing used.
  virtual void releaseGeometry(BLASWrapper* geometry) = 0;
};

class LiveHostFrame {
 public:
  virtual ~LiveHostFrame() = default;
  // The frame a live host stands at (0 before it names one); none without
  // a live link.
  virtual std::optional<double> liveHostFrame() const = 0;
};

class GeometryReading {
 public:
  virtual ~GeometryReading() = default;
  // What reads geometry for a load of `context`, which it refers to: the
  // scene's structures, tasks and mesh files, and the asset's cache.
  virtual std::unique_ptr<SceneGeometryLoading> geometryReading(LoadContext& context) = 0;
};

}  // namespace kldx
