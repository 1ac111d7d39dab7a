// Rescaling of the length settings: every leaf declared with the length
// quantity, float or vector, is multiplied; lists of objects are rescaled
// element by element.
#include <any>

#include "harnel/generic_object.h"
#include "harnel/ui_options.h"
#include "scatter/config/user_config_data.h"

namespace Harnel::Scatter {

namespace {

// Works on the live object: leaf.member() is the address of the setting itself, so the products
// are written in place and calling twice with 2 multiplies by 4.
void rescaleLengths(const GenericObject& object, float factor) {
  object.enumerateLeafProperties([&](const DataObjects::PropertyPath& path) {
    const GenericPropertyAccessor leaf(object, path);
    const DataObjects::TypeDefinition& type = leaf.getTypeDefinition();
    // Lists are handled before the quantity is looked at, so a list needs no length mark of its
    // own; the marks on its elements' properties decide.
    if (type.kind == DataObjects::TypeKind::List) {
      type.forEachElement(leaf.member(), [&](void* element) { rescaleLengths(GenericObject(element, type.object), factor); });
      return true;
    }
    const std::any* option = leaf.getUserData(OptionKeys::quantity);
    // The pointer form of any_cast gives null for an option holding another type, where the
    // reference form would throw.
    const Quantity* quantity = option ? std::any_cast<Quantity>(option) : nullptr;
    if (!quantity || quantity->kind != Quantity::Kind::Length) return true;
    if (type.kind == DataObjects::TypeKind::Float) {
      *static_cast<float*>(leaf.member()) *= factor;
    } else if (type.kind == DataObjects::TypeKind::Dir) {
      Dir& value = *static_cast<Dir*>(leaf.member());
      value = value * factor;
    }
    return true;
  });
}

}  // namespace

void UserConfigData::rescaleLengthProperties(float factor) { rescaleLengths(GenericObject::of(*this), factor); }

void AmbrelConfigData::rescaleLengthProperties(float factor) { rescaleLengths(GenericObject::of(*this), factor); }

}  // namespace Harnel::Scatter
