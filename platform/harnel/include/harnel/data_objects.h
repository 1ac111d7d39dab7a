#pragma once
// Declared data objects and the type database. A declared type derives from
// `ValueObject` and has a static `declare(ObjectDeclaration<T>&)` that lists
// its properties in order (a base type's first, through `inherit`); the
// database builds one definition per type from it. Defaults are the members'
// initial values, so a default-constructed object and its definition agree.
#include <any>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <variant>
#include <vector>

#include "harnel/containers.h"
#include "harnel/curve.h"
#include "harnel/maths.h"

namespace Harnel::DataObjects {

struct ValueObject {};

// A list of declared objects.
template <typename T>
struct List {
  using value_type = T;
  std::vector<T> items;
  friend bool operator==(const List& a, const List& b) { return a.items == b.items; }
};

// Defaults, minima and maxima.
using Value = std::variant<bool, int32_t, float, Dir>;

struct EnumItem {
  int64_t value;
  std::string name;
};

enum class TypeKind { Bool, Int, Float, Dir, Curve, String, List, Enum, Object };

struct ObjectDefinition;

struct TypeDefinition {
  TypeKind kind;
  std::type_index type;
  std::vector<EnumItem> enumItems;                   // Enum, in registration order
  int32_t width = 0;                                 // Enum: bytes of a value
  SharedPtr<const ObjectDefinition> object;          // Object; List: the element
  std::function<void(void*, const void*)> copy;      // assigns a value of the type
  // List: calls the visitor with each element of a value of the type.
  std::function<void(void*, const std::function<void(void*)>&)> forEachElement;
};

using UserData = std::map<String, std::any>;

struct PropertyDefinition {
  std::string name;
  std::vector<std::string> aliases;  // older names, accepted when stored data is read
  SharedPtr<const TypeDefinition> type;
  std::optional<Value> defaultValue;
  std::optional<Value> minimum;
  std::optional<Value> maximum;
  UserData userData;
  // The property's member within an object of the declaring type.
  std::function<void*(void*)> member;

  void setupDefaultValue(Value v) { defaultValue = v; }
  void setupMinimumValue(Value v) { minimum = v; }
  void setupMaximumValue(Value v) { maximum = v; }
  UserData& getMutableUserData() { return userData; }
};

struct ObjectDescriptor {
  size_t size;
  size_t alignment;
  void (*construct)(void* storage);
  void (*destroy)(void* object);
};

struct ObjectDefinition {
  std::string name;
  std::type_index type;
  ObjectDescriptor descriptor;
  std::vector<PropertyDefinition> properties;  // base type's first
  UserData options;                            // object options, e.g. an upgrade handler

  const PropertyDefinition* find(std::string_view propertyName) const;
};

class TypeDatabase;

template <typename M>
struct IsList : std::false_type {};
template <typename T>
struct IsList<List<T>> : std::true_type {};

// Fluent set-up of one declared property.
class PropertySetup {
 public:
  explicit PropertySetup(PropertyDefinition& definition) : definition_(definition) {}
  PropertySetup& minimum(Value v) {
    definition_.setupMinimumValue(v);
    return *this;
  }
  PropertySetup& maximum(Value v) {
    definition_.setupMaximumValue(v);
    return *this;
  }
  PropertySetup& alias(std::string older) {
    definition_.aliases.push_back(std::move(older));
    return *this;
  }
  PropertySetup& option(const String& key, std::any value) {
    definition_.userData[key] = std::move(value);
    return *this;
  }
  PropertyDefinition& definition() { return definition_; }

 private:
  PropertyDefinition& definition_;
};

template <typename T>
class ObjectDeclaration;

// The items of an enumeration, found by argument-dependent lookup of
// `harnelEnumItems(E{})` in the enumeration's namespace.
template <typename E>
std::vector<EnumItem> enumItemsOf() {
  return harnelEnumItems(E{});
}

class TypeDatabase {
 public:
  using RegistrationCallback = std::function<void(TypeDatabase&)>;
  // Which module a callback belongs to: the address of something the
  // module owns.
  using ModuleKey = const void*;

  // The library's database; the built-in value types are always there.
  static TypeDatabase& instance();
  TypeDatabase();

  // Kind 1 registers an object type of `module`. Returns the id for removal.
  int32_t addRegistrationCallback(int32_t kind, RegistrationCallback callback, std::type_index type,
                                  ModuleKey module);
  // Drops the callback and the type's definition.
  void removeRegistrationCallback(int32_t id);
  // Runs the callbacks of `module` in the order they were added.
  void registerModuleTypes(ModuleKey module);
  // Drops the definitions the callbacks of `module` made; the callbacks
  // stay, and other modules' types too.
  void unregisterModuleTypes(ModuleKey module);

  SharedPtr<const TypeDefinition> lookupNativeTypeDefinition(std::type_index type) const;
  SharedPtr<const ObjectDefinition> lookupNativeObjectDefinition(std::type_index type) const;
  template <typename T>
  SharedPtr<const TypeDefinition> lookup() const {
    return lookupNativeTypeDefinition(typeid(T));
  }

  // Registers `T` (and, first, the object types it holds) unless it is
  // registered already; returns its definition.
  template <typename T>
  SharedPtr<const ObjectDefinition> registerObject();
  template <typename E>
  SharedPtr<const TypeDefinition> registerEnum(std::vector<EnumItem> items, int32_t width = 4);
  template <typename T>
  SharedPtr<const TypeDefinition> registerList();

  // Runs `handler` on the definition of `type` each time it is registered.
  void setObjectOptionsHandler(std::type_index type, std::function<void(ObjectDefinition&)> handler);
  void unsetObjectOptionsHandler(std::type_index type);

  // The type definition of a value of C++ type `M`, registering enumerations,
  // lists and objects on the way.
  template <typename M>
  SharedPtr<const TypeDefinition> typeOf();

 private:
  void addType(SharedPtr<const TypeDefinition> definition);
  SharedPtr<const ObjectDefinition> addObject(SharedPtr<ObjectDefinition> definition);
  template <typename M>
  void addBuiltin(TypeKind kind);

  struct Callback {
    int32_t id;
    int32_t kind;
    RegistrationCallback callback;
    std::type_index type;
    ModuleKey module;
  };
  mutable std::recursive_mutex mutex_;
  int32_t nextId_ = 1;
  std::vector<Callback> callbacks_;
  // The module whose callbacks run now, owner of the types they add.
  ModuleKey registering_ = nullptr;
  std::map<std::type_index, ModuleKey> owners_;
  std::map<std::type_index, SharedPtr<const TypeDefinition>> types_;
  std::map<std::type_index, SharedPtr<const ObjectDefinition>> objects_;
  std::map<std::type_index, std::function<void(ObjectDefinition&)>> optionsHandlers_;
};

template <typename T>
class ObjectDeclaration {
 public:
  ObjectDeclaration(TypeDatabase& database, ObjectDefinition& definition, const T& prototype)
      : database_(database), definition_(definition), prototype_(prototype) {}

  // Declares a property with the prototype's value as default; curves,
  // texts and lists have none.
  template <typename M>
  PropertySetup property(std::string name, M T::*member) {
    PropertyDefinition property;
    property.name = std::move(name);
    property.type = database_.typeOf<M>();
    if constexpr (std::is_same_v<M, bool> || std::is_same_v<M, int32_t> || std::is_same_v<M, float> ||
                  std::is_same_v<M, Dir>) {
      property.defaultValue = Value(prototype_.*member);
    } else if constexpr (std::is_enum_v<M>) {
      property.defaultValue = Value(static_cast<int32_t>(prototype_.*member));
    }
    property.member = [member](void* object) -> void* { return &(static_cast<T*>(object)->*member); };
    definition_.properties.push_back(std::move(property));
    return PropertySetup(definition_.properties.back());
  }

  // Declares the properties of base type `B` first.
  template <typename B>
  void inherit() {
    static_assert(std::is_base_of_v<B, T>);
    ObjectDefinition base{"", typeid(B), {}, {}, {}};
    ObjectDeclaration<B> declaration(database_, base, static_cast<const B&>(prototype_));
    B::declare(declaration);
    for (PropertyDefinition& property : base.properties) {
      property.member = [inner = std::move(property.member)](void* object) {
        return inner(static_cast<B*>(static_cast<T*>(object)));
      };
      definition_.properties.push_back(std::move(property));
    }
  }

 private:
  TypeDatabase& database_;
  ObjectDefinition& definition_;
  const T& prototype_;
};

template <typename M>
void TypeDatabase::addBuiltin(TypeKind kind) {
  auto definition = std::make_shared<TypeDefinition>(TypeDefinition{kind, typeid(M), {}, 0, nullptr, nullptr, nullptr});
  definition->copy = [](void* to, const void* from) { *static_cast<M*>(to) = *static_cast<const M*>(from); };
  addType(definition);
}

template <typename T>
SharedPtr<const ObjectDefinition> TypeDatabase::registerObject() {
  static_assert(std::is_base_of_v<ValueObject, T>);
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (auto existing = lookupNativeObjectDefinition(typeid(T))) return existing;
  auto definition = std::make_shared<ObjectDefinition>(ObjectDefinition{
      T::typeName(), typeid(T),
      ObjectDescriptor{sizeof(T), 8,
                       [](void* storage) {
                         std::memset(storage, 0, sizeof(T));
                         new (storage) T();
                       },
                       [](void* object) { static_cast<T*>(object)->~T(); }},
      {}, {}});
  const T prototype{};
  ObjectDeclaration<T> declaration(*this, *definition, prototype);
  T::declare(declaration);
  auto handler = optionsHandlers_.find(typeid(T));
  if (handler != optionsHandlers_.end()) handler->second(*definition);
  return addObject(definition);
}

template <typename E>
SharedPtr<const TypeDefinition> TypeDatabase::registerEnum(std::vector<EnumItem> items, int32_t width) {
  static_assert(std::is_enum_v<E> && sizeof(E) == 4);
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (auto existing = lookupNativeTypeDefinition(typeid(E))) return existing;
  auto definition =
      std::make_shared<TypeDefinition>(TypeDefinition{TypeKind::Enum, typeid(E), std::move(items), width, nullptr, nullptr, nullptr});
  definition->copy = [](void* to, const void* from) { *static_cast<E*>(to) = *static_cast<const E*>(from); };
  addType(definition);
  return definition;
}

template <typename T>
SharedPtr<const TypeDefinition> TypeDatabase::registerList() {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (auto existing = lookupNativeTypeDefinition(typeid(List<T>))) return existing;
  auto element = registerObject<T>();
  auto definition =
      std::make_shared<TypeDefinition>(TypeDefinition{TypeKind::List, typeid(List<T>), {}, 0, element, nullptr, nullptr});
  definition->copy = [](void* to, const void* from) {
    *static_cast<List<T>*>(to) = *static_cast<const List<T>*>(from);
  };
  definition->forEachElement = [](void* list, const std::function<void(void*)>& visit) {
    for (T& item : static_cast<List<T>*>(list)->items) visit(&item);
  };
  addType(definition);
  return definition;
}

template <typename M>
SharedPtr<const TypeDefinition> TypeDatabase::typeOf() {
  if constexpr (std::is_enum_v<M>) {
    return registerEnum<M>(enumItemsOf<M>());
  } else if constexpr (std::is_base_of_v<ValueObject, M>) {
    registerObject<M>();
    return lookupNativeTypeDefinition(typeid(M));
  } else if constexpr (IsList<M>::value) {
    return registerList<typename M::value_type>();
  } else {
    auto builtin = lookupNativeTypeDefinition(typeid(M));
    if (!builtin) throw std::logic_error("Harnel: a property of an undeclared type");
    return builtin;
  }
}

// Adds a registration callback for `T` of `module` while it lives (kind 1:
// object type).
template <typename T>
class TypeRegistration {
 public:
  explicit TypeRegistration(TypeDatabase::ModuleKey module)
      : id_(TypeDatabase::instance().addRegistrationCallback(
            1, [](TypeDatabase& database) { database.registerObject<T>(); }, typeid(T), module)) {}
  ~TypeRegistration() { TypeDatabase::instance().removeRegistrationCallback(id_); }
  TypeRegistration(const TypeRegistration&) = delete;
  TypeRegistration& operator=(const TypeRegistration&) = delete;
  int32_t id() const { return id_; }

 private:
  int32_t id_;
};

}  // namespace Harnel::DataObjects
