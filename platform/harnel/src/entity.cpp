/*
 * Keeps a process-wide table of entity classes behind a mutex and uses it to test whether an
 * entity belongs to a class. A class missing from the table yields false.
 */
#include "harnel/entity.h"

#include <map>
#include <mutex>

namespace Harnel {

namespace {

struct ClassRegistry {
  std::mutex mutex;
  std::map<std::type_index, EntityClassInfo> classes;
};

ClassRegistry& registry() {
  static ClassRegistry classes;
  return classes;
}

}  // namespace

bool Entity::registerAbstractClass(EntityClassInfo info) {
  ClassRegistry& r = registry();
  const std::lock_guard<std::mutex> lock(r.mutex);
  const std::type_index type = info.type;
  // A second registration of the same type returns false and leaves the first entry in place.
  return r.classes.emplace(type, std::move(info)).second;
}

void Entity::unregisterAbstractClass(std::type_index type) {
  ClassRegistry& r = registry();
  const std::lock_guard<std::mutex> lock(r.mutex);
  r.classes.erase(type);
}

bool Entity::isClassRegistered(std::type_index type) {
  ClassRegistry& r = registry();
  const std::lock_guard<std::mutex> lock(r.mutex);
  return r.classes.contains(type);
}

bool Entity::isInstanceOf(std::type_index type, const Entity& entity) {
  ClassRegistry& r = registry();
  // The test is copied out and called after the lock is released, so it may use the registry
  // itself without deadlocking.
  std::function<bool(const Entity&)> test;
  {
    const std::lock_guard<std::mutex> lock(r.mutex);
    auto found = r.classes.find(type);
    if (found == r.classes.end()) return false;
    test = found->second.isInstance;
  }
  return test && test(entity);
}

}  // namespace Harnel
