/*
 * Exports one material through a temporary HdKeloShaderExporter, whose walk state ends with the
 * call; the results reach the caller through `settings`.
 */
#include "hdKelo/materials/shader_network_translation.h"

#include "hdKelo/materials/shader_exporter.h"

PXR_NAMESPACE_USING_DIRECTIVE

void HdKeloShaderNetworkTranslation::exportMaterial(HdKeloExporter& exporter, const SdfPath& materialId,
                                                    const HdMaterialNetworkMap& networks,
                                                    HdKeloPrimExportSettings& settings) {
    HdKeloShaderExporter(exporter, materialId, networks, settings).exportNetwork();
}
