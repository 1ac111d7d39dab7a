// The material sprim's network translation over the material exporter: each
// sync exports the material's networks through a shader exporter of its own.
#pragma once

#include "hdKelo/prims/material.h"

class HdKeloShaderNetworkTranslation final : public HdKeloMaterialNetworkTranslation {
public:
    void exportMaterial(HdKeloExporter& exporter, const PXR_NS::SdfPath& materialId,
                        const PXR_NS::HdMaterialNetworkMap& networks, HdKeloPrimExportSettings& settings) override;
};
