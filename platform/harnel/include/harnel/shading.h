#pragma once
// The shading library: its start-up, the shade context a map is evaluated
// in, maps and their evaluators, and a setting that is either a colour or a
// map. Maps are evaluated from many worker threads at once, so evaluators
// are immutable once made.
#include <array>
#include <cstdint>

#include "harnel/containers.h"
#include "harnel/entity.h"
#include "harnel/geometry.h"
#include "harnel/maths.h"

namespace Harnel {

// Start-ups and shut-downs are paired, as are the registrations of the
// library's types. Its one registered type is the map class (`IMap`), so
// that entities handed to a `ColorOrMap` are recognised as maps.
struct ShadingLib {
  static void startup();
  static void shutdown();
  static bool isStarted();
  static void registerDataTypes();
  static void unregisterDataTypes();
  static bool areDataTypesRegistered();
};

using AColor = std::array<float, 4>;
using DPos = std::array<double, 3>;

// What a map may ask of the point it is evaluated at.
class IShadeContext {
 public:
  IShadeContext() = default;
  IShadeContext(const IShadeContext&) = default;
  IShadeContext& operator=(const IShadeContext&) = default;
  virtual ~IShadeContext() = default;

  // The point in world space (codes 0 and 2) or object space (1 and 3).
  virtual DPos getPoint(int32_t space) const = 0;
  // The point's place in the object's box, 0 to 1 per axis.
  virtual Dir getBoxCoordinate() const = 0;
  virtual Dir getNormal() const = 0;
  // The coordinates of map channel `channel`.
  virtual Dir getUVW(int32_t channel) const = 0;
  // An integer attribute of the point by code, empty when it has none.
  virtual Optional<int32_t> getIntAttribute(int32_t code) const = 0;
  virtual AffineTm getWorldToObject() const = 0;
  // The object's box (code 0) or its world box (code 1).
  virtual Box3 getBounds(int32_t code) const = 0;
  // A reference point of the object.
  virtual DPos getOrigin() const = 0;
};

// A context that stands nowhere: zeros, the identity, no attributes.
class NullShadeContext : public IShadeContext {
 public:
  DPos getPoint(int32_t) const override { return {}; }
  Dir getBoxCoordinate() const override { return {}; }
  Dir getNormal() const override { return {}; }
  Dir getUVW(int32_t) const override { return {}; }
  Optional<int32_t> getIntAttribute(int32_t) const override { return std::nullopt; }
  AffineTm getWorldToObject() const override { return {}; }
  Box3 getBounds(int32_t) const override { return {}; }
  DPos getOrigin() const override { return {}; }
};

// One map's values at a context.
class IMapEvaluator {
 public:
  IMapEvaluator() = default;
  IMapEvaluator(const IMapEvaluator&) = delete;
  IMapEvaluator& operator=(const IMapEvaluator&) = delete;
  virtual ~IMapEvaluator() = default;

  virtual AColor evaluateColor(const IShadeContext& context) const = 0;
  // The value and its weight.
  virtual std::array<float, 2> evaluateFloat(const IShadeContext& context) const = 0;
};

class IMap : public Entity {
 public:
  // A new evaluator on each call.
  virtual SharedPtr<const IMapEvaluator> createEvaluator() const = 0;
};

// A setting that is a constant colour or a map.
class ColorOrMap {
 public:
  explicit ColorOrMap(AColor color = {1, 1, 1, 1}) : color_(color) {}
  // A map when `entity` is one (the shading library's types registered),
  // the colour otherwise.
  explicit ColorOrMap(const SharedPtr<Entity>& entity, AColor color = {1, 1, 1, 1})
      : color_(color), map_(Entity::cast<IMap>(entity)) {}

  bool isMap() const { return map_ != nullptr; }

  class Evaluator {
   public:
    explicit Evaluator(AColor color = {1, 1, 1, 1}) : color_(color) {}

    bool hasMap() const { return map_ != nullptr; }
    // The constant colour.
    const AColor& color() const { return color_; }
    AColor evaluateColor(const IShadeContext& context) const {
      return map_ ? map_->evaluateColor(context) : color_;
    }
    // The map's float value, or the constant's first component.
    float evaluateFloat(const IShadeContext& context) const {
      return map_ ? map_->evaluateFloat(context)[0] : color_[0];
    }

   private:
    friend class ColorOrMap;
    AColor color_;
    SharedPtr<const IMapEvaluator> map_;
  };

  // Asks the map for a new evaluator.
  Evaluator evaluator() const {
    Evaluator e(color_);
    if (map_) e.map_ = map_->createEvaluator();
    return e;
  }

 private:
  AColor color_;
  SharedPtr<IMap> map_;
};

}  // namespace Harnel
