// Reads the input as a MaterialX document layer (its includes reading the
// input again); a layer that reads is opened as a stage, and each
// material's surface network is walked.
#include "layers/mtlx_reader.h"
#include "pxr/usd/sdf/layer.h"
#include "pxr/usd/usd/stage.h"
#include "pxr/usd/usdShade/material.h"
#include "usd/diagnostics.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    pellorn::usd::DiagnosticCapture quiet;
    pxr::SdfData data;
    std::string error;
    const std::string_view file(reinterpret_cast<const char*>(bytes), size);
    // Every include reads the input again under the name it gives, so an
    // input that includes itself meets the loop and depth bounds.
    const pellorn::usd::MtlxIncludeReader includes = [&](const std::string& href, const std::string& includer,
                                                         pellorn::usd::MtlxIncludedDocument* read, std::string*) {
        read->path = includer + "/" + href;
        read->text = std::string(file);
        return true;
    };
    if (!pellorn::usd::ReadMtlxLayer(file, "fuzz.mtlx", data, &error, includes)) return 0;
    const pxr::SdfLayerRefPtr layer = pxr::SdfLayer::CreateAnonymous("fuzz.usda");
    layer->SetData(std::move(data));
    const pxr::UsdStageRefPtr stage = pxr::UsdStage::Open(layer);
    for (const pxr::UsdPrim& prim : stage->TraverseAll())
        if (const pxr::UsdShadeMaterial material{prim})
            for (const pxr::UsdShadeInput& input : material.ComputeSurfaceSource({pxr::TfToken("mtlx")}).GetInputs())
                input.GetValueProducingAttributes();
    return 0;
}
