#include "hdKelo/shader_network_translation.h"

#include "hdKelo/shader_exporter.h"

PXR_NAMESPACE_USING_DIRECTIVE

void HdKeloShaderNetworkTranslation::exportMaterial(HdKeloExporter& exporter, const SdfPath& materialId,
                                                    const HdMaterialNetworkMap& networks,
                                                    HdKeloPrimExportSettings& settings) {
    HdKeloShaderExporter(exporter, materialId, networks, settings).exportNetwork();
}
