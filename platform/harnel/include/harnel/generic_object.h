#pragma once
// Access to a declared object through its definition: paths of property
// names, typed reads and writes at a path, defaults and ranges, leaf
// enumeration, and whole-object assignment.
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "harnel/data_objects.h"

namespace Harnel {

namespace DataObjects {

struct PropertyPath {
  std::vector<std::string> names;
  // The names joined by dots.
  String toString() const;
  friend bool operator==(const PropertyPath&, const PropertyPath&) = default;
};

}  // namespace DataObjects

// Thrown for a path the object does not have and for a typed access whose
// type does not match the property's.
class InvalidPathError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class GenericObject {
 public:
  GenericObject(void* object, SharedPtr<const DataObjects::ObjectDefinition> definition);
  // A declared object; its type must be registered.
  template <typename T>
  static GenericObject of(T& object) {
    auto definition = DataObjects::TypeDatabase::instance().lookupNativeObjectDefinition(typeid(T));
    if (!definition) throw InvalidPathError("Harnel: object type not registered");
    return GenericObject(&object, std::move(definition));
  }

  const DataObjects::ObjectDefinition& definition() const { return *definition_; }
  void* data() const { return object_; }

  // Splits "a.b.c" at the dots without checking the names.
  static DataObjects::PropertyPath parsePathUnchecked(std::string_view text);
  void throwIfInvalid(const DataObjects::PropertyPath& path) const;
  bool hasPropertyImpl(std::string_view name) const { return definition_->find(name) != nullptr; }

  const DataObjects::PropertyDefinition* getPropertyDefinition(const DataObjects::PropertyPath& path) const;
  std::optional<DataObjects::Value> getDefaultValue(const DataObjects::PropertyPath& path) const;
  std::optional<DataObjects::Value> getMinimumValue(const DataObjects::PropertyPath& path) const;
  std::optional<DataObjects::Value> getMaximumValue(const DataObjects::PropertyPath& path) const;

  // Calls `visit` with the path of every leaf in declaration order, depth
  // first: nested objects are descended into, every other type is a leaf.
  // Stops when `visit` answers false.
  void enumerateLeafProperties(const std::function<bool(const DataObjects::PropertyPath&)>& visit) const;

  // Typed copies in and out at a path; the property's type must be `T`'s.
  template <typename T>
  void loadValue(const DataObjects::PropertyPath& path, const T& value) const {
    *static_cast<T*>(typedMember(path, typeid(T))) = value;
  }
  template <typename T>
  void storeValue(const DataObjects::PropertyPath& path, T& value) const {
    value = *static_cast<const T*>(typedMember(path, typeid(T)));
  }
  // The whole object, which must be of type `T`.
  template <typename T>
  void storeValue(T& value) const {
    if (definition_->type != typeid(T)) throw InvalidPathError("Harnel: object type mismatch");
    value = *static_cast<const T*>(object_);
  }
  template <typename T>
  void loadValue(const T& value) const {
    if (definition_->type != typeid(T)) throw InvalidPathError("Harnel: object type mismatch");
    *static_cast<T*>(object_) = value;
  }
  // Copies every property of `source`, which must have the same definition.
  void assignObject(const GenericObject& source) const;

  // The member and definition at `path`; throws for a bad path.
  struct Resolved {
    void* member;
    const DataObjects::PropertyDefinition* property;
  };
  Resolved resolve(const DataObjects::PropertyPath& path) const;

 private:
  void* typedMember(const DataObjects::PropertyPath& path, std::type_index type) const;

  void* object_;
  SharedPtr<const DataObjects::ObjectDefinition> definition_;
};

// One property of a generic object at a path.
class GenericPropertyAccessor {
 public:
  GenericPropertyAccessor(const GenericObject& object, const DataObjects::PropertyPath& path);

  const DataObjects::TypeDefinition& getTypeDefinition() const { return *property_->type; }
  const std::string& getName() const { return property_->name; }
  const std::any* getUserData(const String& key) const;
  bool isEnum() const { return property_->type->kind == DataObjects::TypeKind::Enum; }
  const std::vector<DataObjects::EnumItem>& getEnumItems() const { return property_->type->enumItems; }
  // The item index of the stored value; empty when no item has it.
  std::optional<int32_t> getEnumValueIndex() const;
  // False when `index` names no item.
  bool setEnumValueIndex(int32_t index) const;
  void* member() const { return member_; }

 private:
  const DataObjects::PropertyDefinition* property_;
  void* member_;
};

}  // namespace Harnel
