/*
 * Holds the process-wide tables of type and object definitions, filled by callbacks that are added
 * first and run later for one module at a time. While they run, registering_ names that module,
 * and addType records it as the owner so that unregisterModuleTypes can find its types again.
 * Lookups return shared pointers, so a definition already handed out outlives its removal from the
 * tables. The mutex is recursive because callbacks use the database while registerModuleTypes
 * holds it.
 */
#include "harnel/data_objects.h"

#include <algorithm>

namespace Harnel::DataObjects {

TypeDatabase& TypeDatabase::instance() {
  static TypeDatabase database;
  return database;
}

TypeDatabase::TypeDatabase() {
  addBuiltin<bool>(TypeKind::Bool);
  addBuiltin<int32_t>(TypeKind::Int);
  addBuiltin<float>(TypeKind::Float);
  addBuiltin<Dir>(TypeKind::Dir);
  addBuiltin<Curve>(TypeKind::Curve);
  addBuiltin<String>(TypeKind::String);
}

int32_t TypeDatabase::addRegistrationCallback(int32_t kind, RegistrationCallback callback, std::type_index type,
                                              ModuleKey module) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  const int32_t id = nextId_++;
  callbacks_.push_back({id, kind, std::move(callback), type, module});
  return id;
}

// Also removes the definitions registered for the callback's type. An unknown id does nothing.
void TypeDatabase::removeRegistrationCallback(int32_t id) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto found = std::find_if(callbacks_.begin(), callbacks_.end(), [id](const Callback& c) { return c.id == id; });
  if (found == callbacks_.end()) return;
  objects_.erase(found->type);
  types_.erase(found->type);
  owners_.erase(found->type);
  // Erased last, because found->type is needed for the other tables.
  callbacks_.erase(found);
}

void TypeDatabase::registerModuleTypes(ModuleKey module) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  // A callback may register further types; it does not add callbacks.
  const std::vector<Callback> callbacks = callbacks_;
  // The outer module is restored afterwards, so a callback that registers another module's types
  // does not change the owner of those it adds next.
  const ModuleKey outer = registering_;
  registering_ = module;
  for (const Callback& callback : callbacks) {
    if (callback.module == module) callback.callback(*this);
  }
  registering_ = outer;
}

void TypeDatabase::unregisterModuleTypes(ModuleKey module) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (auto owner = owners_.begin(); owner != owners_.end();) {
    if (owner->second != module) {
      ++owner;
      continue;
    }
    // The owner entry supplies the key and is therefore erased after the definitions.
    objects_.erase(owner->first);
    types_.erase(owner->first);
    owner = owners_.erase(owner);
  }
}

SharedPtr<const TypeDefinition> TypeDatabase::lookupNativeTypeDefinition(std::type_index type) const {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto found = types_.find(type);
  return found == types_.end() ? nullptr : found->second;
}

SharedPtr<const ObjectDefinition> TypeDatabase::lookupNativeObjectDefinition(std::type_index type) const {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto found = objects_.find(type);
  return found == objects_.end() ? nullptr : found->second;
}

void TypeDatabase::setObjectOptionsHandler(std::type_index type, std::function<void(ObjectDefinition&)> handler) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  // A type has one handler; setting another replaces it.
  optionsHandlers_[type] = std::move(handler);
}

void TypeDatabase::unsetObjectOptionsHandler(std::type_index type) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  optionsHandlers_.erase(type);
}

void TypeDatabase::addType(SharedPtr<const TypeDefinition> definition) {
  // The built-in value types belong to no module and stay.
  if (definition->kind == TypeKind::Enum || definition->kind == TypeKind::Object ||
      definition->kind == TypeKind::List) {
    // The first module to register a type stays its owner; registering the type again replaces
    // just the definition.
    owners_.try_emplace(definition->type, registering_);
  }
  types_.insert_or_assign(definition->type, std::move(definition));
}

// Enters the object in both tables: the type entry wraps the same definition, so either lookup
// leads to it. Like addType it takes no lock itself.
SharedPtr<const ObjectDefinition> TypeDatabase::addObject(SharedPtr<ObjectDefinition> definition) {
  auto type = std::make_shared<TypeDefinition>(TypeDefinition{TypeKind::Object, definition->type, {}, 0, definition, nullptr, nullptr});
  addType(type);
  objects_.insert_or_assign(definition->type, definition);
  return definition;
}

}  // namespace Harnel::DataObjects
