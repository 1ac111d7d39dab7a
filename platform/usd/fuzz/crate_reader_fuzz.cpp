// Reads the input as a crate (binary) layer; a layer that reads is opened
// as a stage, traversed, and every attribute's value read.
#include "layers/crate_reader.h"
#include "pxr/usd/sdf/layer.h"
#include "pxr/usd/usd/attribute.h"
#include "pxr/usd/usd/stage.h"
#include "usd/diagnostics.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    pellorn::usd::DiagnosticCapture quiet;
    pxr::SdfData data;
    std::string error;
    const std::string_view file(reinterpret_cast<const char*>(bytes), size);
    if (!pellorn::usd::ReadCrateLayer(file, "fuzz.usdc", data, &error)) return 0;
    const pxr::SdfLayerRefPtr layer = pxr::SdfLayer::CreateAnonymous("fuzz.usda");
    layer->SetData(std::move(data));
    const pxr::UsdStageRefPtr stage = pxr::UsdStage::Open(layer);
    for (const pxr::UsdPrim& prim : stage->TraverseAll())
        for (const pxr::UsdAttribute& attribute : prim.GetAttributes()) {
            pxr::VtValue value;
            attribute.Get(&value, pxr::UsdTimeCode::EarliestTime());
        }
    return 0;
}
