#pragma once
// The bridge between declared data objects and renderer properties, over
// every leaf of an object: one property description per leaf (keyed by the
// leaf's dotted path, with its default, range, angle unit and enumeration
// items), and the copy of a property list's values back into an object.
#include <functional>

#include "harnel/generic_object.h"
#include "kutils/strings/charstring.h"
#include "kutils/containers/string_hash_map.h"
#include "props/kldx_property.h"
#include "props/kldx_property_desc.h"

namespace kldx {

// Property key -> display label.
using HarnelLabelMap = KUtils::StringHashMap<KUtils::CharString>;
using HarnelLeafVisitor = std::function<void(Harnel::GenericObject&, const Harnel::DataObjects::PropertyPath&)>;

// Calls `visit` once per leaf in the library's order; an empty visitor
// throws std::bad_function_call at the first leaf.
void recurseHarnelDataObject(Harnel::GenericObject& object, HarnelLeafVisitor visit);

// Declares one description per bool, int, float and enumeration leaf and
// three (".x", ".y", ".z") per vector leaf; curves, texts and lists get
// none. Pass a default-made object: enumerations take its current values.
void createPropertiesFromHarnelDataObject(PropertyDescriptionsManager& manager,
                                          const PropertyDescriptionsManager::NewPropertyContext& context,
                                          Harnel::GenericObject& object, const HarnelLabelMap& labels);

// Writes the values of the list's properties of those keys into the object;
// a leaf without a property keeps its value.
void copyPropertiesToHarnelDataObject(Harnel::GenericObject& object, const PropertyList& properties);

}  // namespace kldx
