/*
 * Reaches the members of an object known only by an untyped pointer and its definition. A dotted
 * path is split into names, and resolve follows them through nested definitions while moving the
 * object pointer in step; property queries, typed access and the accessor all rest on that walk.
 * Enumeration and assignment recurse over the definition tree instead and act on its leaves.
 */
#include "harnel/generic_object.h"

#include "harnel/text.h"

namespace Harnel {

using DataObjects::PropertyPath;
using DataObjects::TypeKind;

String PropertyPath::toString() const {
  std::string joined;
  for (const std::string& name : names) {
    if (!joined.empty()) joined += '.';
    joined += name;
  }
  return fromUtf8(joined);
}

const DataObjects::PropertyDefinition* DataObjects::ObjectDefinition::find(std::string_view propertyName) const {
  for (const PropertyDefinition& property : properties)
    if (property.name == propertyName) return &property;
  return nullptr;
}

GenericObject::GenericObject(void* object, SharedPtr<const DataObjects::ObjectDefinition> definition)
    : object_(object), definition_(std::move(definition)) {}

// Splits without consulting a definition, so a wrong name is noticed when the path is resolved.
PropertyPath GenericObject::parsePathUnchecked(std::string_view text) {
  PropertyPath path;
  size_t start = 0;
  // The comparison includes the end of the text, so a trailing dot yields an empty last name: "a."
  // becomes "a" and "". Empty text yields one empty name.
  while (start <= text.size()) {
    const size_t dot = text.find('.', start);
    const size_t end = dot == std::string_view::npos ? text.size() : dot;
    path.names.emplace_back(text.substr(start, end - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return path;
}

// Returns the last member's address with its property. For "a.b", the first step finds a, requires
// it to be an object and moves both pointers into it; the second finds b and returns. An empty
// path, an unknown name or a step through a non-object throws InvalidPathError.
GenericObject::Resolved GenericObject::resolve(const PropertyPath& path) const {
  if (path.names.empty()) throw InvalidPathError("Harnel: empty property path");
  void* object = object_;
  const DataObjects::ObjectDefinition* definition = definition_.get();
  for (size_t i = 0; i < path.names.size(); ++i) {
    const DataObjects::PropertyDefinition* property = definition->find(path.names[i]);
    if (!property) throw InvalidPathError("Harnel: no property " + toUtf8(path.toString()));
    void* member = property->member(object);
    if (i + 1 == path.names.size()) return {member, property};
    if (property->type->kind != TypeKind::Object)
      throw InvalidPathError("Harnel: not an object in " + toUtf8(path.toString()));
    object = member;
    definition = property->type->object.get();
  }
  throw InvalidPathError("Harnel: unreachable");
}

// The result is dropped; the exception from resolve is the whole check.
void GenericObject::throwIfInvalid(const PropertyPath& path) const { resolve(path); }

const DataObjects::PropertyDefinition* GenericObject::getPropertyDefinition(const PropertyPath& path) const {
  return resolve(path).property;
}

std::optional<DataObjects::Value> GenericObject::getDefaultValue(const PropertyPath& path) const {
  return resolve(path).property->defaultValue;
}

std::optional<DataObjects::Value> GenericObject::getMinimumValue(const PropertyPath& path) const {
  return resolve(path).property->minimum;
}

std::optional<DataObjects::Value> GenericObject::getMaximumValue(const PropertyPath& path) const {
  return resolve(path).property->maximum;
}

namespace {
// One path is shared by all levels of the recursion and changes after each visit, so a visitor
// that wants to keep it must copy it. A false from the visitor stops the enumeration at every
// level.
bool enumerateBelow(const DataObjects::ObjectDefinition& definition, PropertyPath& prefix,
                    const std::function<bool(const PropertyPath&)>& visit) {
  for (const DataObjects::PropertyDefinition& property : definition.properties) {
    prefix.names.push_back(property.name);
    const bool more = property.type->kind == TypeKind::Object ? enumerateBelow(*property.type->object, prefix, visit)
                                                               : visit(prefix);
    // The name is removed before the early return, so the caller gets its prefix back unchanged
    // even when the visit stops.
    prefix.names.pop_back();
    if (!more) return false;
  }
  return true;
}

// Both pointers must refer to objects of this definition. Just the described properties are
// copied; other fields of the target keep their values.
void assignBelow(const DataObjects::ObjectDefinition& definition, void* to, void* from) {
  for (const DataObjects::PropertyDefinition& property : definition.properties) {
    if (property.type->kind == TypeKind::Object) {
      assignBelow(*property.type->object, property.member(to), property.member(from));
    } else {
      property.type->copy(property.member(to), property.member(from));
    }
  }
}
}  // namespace

void GenericObject::enumerateLeafProperties(const std::function<bool(const PropertyPath&)>& visit) const {
  PropertyPath prefix;
  enumerateBelow(*definition_, prefix, visit);
}

void GenericObject::assignObject(const GenericObject& source) const {
  // Definitions are compared by address, so two separate definitions with equal content count as
  // different types.
  if (source.definition_ != definition_) throw InvalidPathError("Harnel: assignment between different types");
  if (source.object_ != object_) assignBelow(*definition_, object_, source.object_);
}

void* GenericObject::typedMember(const PropertyPath& path, std::type_index type) const {
  const Resolved resolved = resolve(path);
  // The type must match exactly, with no conversion: asking for a float at an int32_t property
  // throws.
  if (resolved.property->type->type != type) throw InvalidPathError("Harnel: type mismatch at " + toUtf8(path.toString()));
  return resolved.member;
}

// The path is walked once and the two resulting pointers are kept, so the object and its
// definition must outlive the accessor.
GenericPropertyAccessor::GenericPropertyAccessor(const GenericObject& object, const PropertyPath& path) {
  const GenericObject::Resolved resolved = object.resolve(path);
  property_ = resolved.property;
  member_ = resolved.member;
}

const std::any* GenericPropertyAccessor::getUserData(const String& key) const {
  auto found = property_->userData.find(key);
  return found == property_->userData.end() ? nullptr : &found->second;
}

// Gives the position in the item list, not the stored number: with items valued 10 and 20, a
// stored 20 gives 1. A property that is no enum, or a value not listed, gives nullopt.
std::optional<int32_t> GenericPropertyAccessor::getEnumValueIndex() const {
  if (!isEnum()) return std::nullopt;
  int32_t stored;
  std::memcpy(&stored, member_, sizeof stored);
  const auto& items = getEnumItems();
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].value == stored) return static_cast<int32_t>(i);
  return std::nullopt;
}

// Takes the same kind of position as getEnumValueIndex returns. On a bad index or a property that
// is no enum it returns false and the member stays untouched.
bool GenericPropertyAccessor::setEnumValueIndex(int32_t index) const {
  if (!isEnum() || index < 0 || static_cast<size_t>(index) >= getEnumItems().size()) return false;
  const auto stored = static_cast<int32_t>(getEnumItems()[static_cast<size_t>(index)].value);
  std::memcpy(member_, &stored, sizeof stored);
  return true;
}

}  // namespace Harnel
