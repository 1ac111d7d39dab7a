#pragma once
// The descriptor table every geometry's hit groups read through the local
// root signature (register space 1).

#include "root_signature_desc.h"

namespace kldx {

// Descriptors per geometry in the scene heap, recorded when the table is
// built.
extern int GeometryLocalDescriptorCount;

// Appends the geometry table as the description's next root parameter.
void addGeometryDescriptorTable(RootSignatureDescWrapper& description);

}  // namespace kldx
