/*
 * Walks a property list, assigns each default through setValue and only then clears the modified
 * bit, skipping properties flagged KeepOnReset.
 */
#include "kldx/objects/property_callbacks.h"

#include "props/kldx_property_desc.h"

namespace kldx {

void resetPropertiesToDefaults(PropertyList& properties) {
  for (int i = 0; i < properties.count(); ++i) {
    Property& p = *properties.at(i);
    if ((p.desc().flags & PropertyDesc::KeepOnReset) != 0) continue;
    p.setValue(p.defaultValue());
    p.setFlags(p.flags() & ~Property::Modified);
  }
}

}  // namespace kldx
