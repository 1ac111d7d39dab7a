/*
 * Converts between live objects and documents of named values, driven by the property list of an
 * ObjectDefinition. Writing walks the definition and recurses into nested objects. Reading walks
 * the same definition, looks each property up in the document by name, and finally offers the
 * whole document to the upgrade handlers among the definition's options.
 */
#include "harnel/converter.h"

#include <cstring>

namespace Harnel {

using DataObjects::Document;
using DataObjects::DocumentValue;
using DataObjects::ObjectDefinition;
using DataObjects::TypeKind;

const DocumentValue* Document::find(std::string_view name) const {
  for (const auto& [memberName, value] : members)
    if (memberName == name) return &value;
  return nullptr;
}

namespace {

Document writeObject(const ObjectDefinition& definition, void* object) {
  Document document;
  for (const auto& property : definition.properties) {
    void* member = property.member(object);
    switch (property.type->kind) {
      case TypeKind::Bool: document.members.emplace_back(property.name, *static_cast<bool*>(member)); break;
      case TypeKind::Int: document.members.emplace_back(property.name, *static_cast<int32_t*>(member)); break;
      case TypeKind::Float: document.members.emplace_back(property.name, *static_cast<float*>(member)); break;
      case TypeKind::Dir: document.members.emplace_back(property.name, *static_cast<Dir*>(member)); break;
      case TypeKind::Enum: {
        int32_t stored;
        std::memcpy(&stored, member, sizeof stored);
        // The item's name is stored, not its number. A value that matches no item writes no
        // member, so a later read leaves its target alone.
        for (const auto& item : property.type->enumItems)
          if (item.value == stored) document.members.emplace_back(property.name, item.name);
        break;
      }
      case TypeKind::Object:
        document.members.emplace_back(property.name, writeObject(*property.type->object, member));
        break;
      default: break;
    }
  }
  return document;
}

template <typename T>
void readPlain(const DocumentValue& value, void* member) {
  // A value of another type is ignored rather than converted: an int32_t 2 stored for a float
  // property leaves the member as it was.
  if (const T* typed = std::get_if<T>(&value)) *static_cast<T*>(member) = *typed;
}

}  // namespace

Document DataObjectConverter::write(const GenericObject& object) const {
  return writeObject(object.definition(), object.data());
}

void DataObjectConverter::read(const Document& stored, const GenericObject& object) {
  const ObjectDefinition& definition = object.definition();
  for (const auto& property : definition.properties) {
    const DocumentValue* value = stored.find(property.name);
    // The current name wins over the aliases, which are tried in order until one is found.
    for (size_t i = 0; !value && i < property.aliases.size(); ++i) value = stored.find(property.aliases[i]);
    // A property absent from the document keeps the value the object already has.
    if (!value) continue;
    void* member = property.member(object.data());
    switch (property.type->kind) {
      case TypeKind::Bool: readPlain<bool>(*value, member); break;
      case TypeKind::Int: readPlain<int32_t>(*value, member); break;
      case TypeKind::Float: readPlain<float>(*value, member); break;
      case TypeKind::Dir: readPlain<Dir>(*value, member); break;
      case TypeKind::Enum:
        if (const auto* name = std::get_if<std::string>(value)) {
          for (const auto& item : property.type->enumItems) {
            if (item.name != *name) continue;
            const auto stored32 = static_cast<int32_t>(item.value);
            // The enum's own type is not known here, so its bytes are copied; this relies on the
            // enum being 32 bits wide.
            std::memcpy(member, &stored32, sizeof stored32);
            break;
          }
        }
        break;
      case TypeKind::Object:
        // The nested read also runs the nested definition's upgrade handlers, so they finish
        // before those of the enclosing object.
        if (const auto* nested = std::get_if<Document>(value))
          read(*nested, GenericObject(member, property.type->object));
        break;
      default: break;
    }
  }
  // Handlers run after the properties are read, so they can overwrite what was read and still see
  // the stored document. An option of another type makes any_cast return null and is skipped.
  for (const auto& [key, option] : definition.options) {
    if (const auto* handler = std::any_cast<UpgradeHandler>(&option); handler && handler->upgrade)
      handler->upgrade(stored, object, *this);
  }
}

}  // namespace Harnel
