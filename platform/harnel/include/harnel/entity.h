#pragma once
// Library objects that are known by class: an abstract class is registered
// with a test that tells whether an entity is one of it, and entities are
// cast to a registered class through that test.
#include <functional>
#include <typeindex>
#include <typeinfo>

#include "harnel/containers.h"

namespace Harnel {

class Entity;

struct EntityClassInfo {
  std::type_index type;
  const std::type_info* info = nullptr;
  std::function<bool(const Entity&)> isInstance;
};

class Entity {
 public:
  Entity() = default;
  Entity(const Entity&) = default;
  Entity& operator=(const Entity&) = default;
  virtual ~Entity() = default;

  // False when a class of that type is registered already.
  static bool registerAbstractClass(EntityClassInfo info);
  static void unregisterAbstractClass(std::type_index type);
  static bool isClassRegistered(std::type_index type);

  // `entity` as a `T` when `T` is registered and its test accepts the
  // entity; null otherwise.
  template <typename T>
  static SharedPtr<T> cast(const SharedPtr<Entity>& entity) {
    if (!entity || !isInstanceOf(typeid(T), *entity)) return nullptr;
    return std::static_pointer_cast<T>(entity);
  }

 private:
  static bool isInstanceOf(std::type_index type, const Entity& entity);
};

}  // namespace Harnel
