// Composes the input's layers: each piece starting with "#usda 1.0" is a
// layer ("l0.usda", "l1.usda", ... in a scratch folder, at most four), so
// arcs between them (@l1.usda@</A>) reach each other. The stage over the
// first is traversed, into instances and through every prototype, with
// every prim's children, attributes' values and relationships' targets read.
#include "fuzz_scratch.h"
#include "pxr/usd/usd/attribute.h"
#include "pxr/usd/usd/relationship.h"
#include "pxr/usd/usd/stage.h"
#include "usd/diagnostics.h"
#include "usdsupport/usda.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    static const bool registered = (KeloUsdSupport::registerUsdaFormat(), true);
    (void)registered;
    pellorn::usd::DiagnosticCapture quiet;
    const std::string input(reinterpret_cast<const char*>(bytes), size);
    const std::filesystem::path folder = fuzzScratchPath("usd_composition");
    std::filesystem::create_directories(folder);
    constexpr std::string_view kHeader = "#usda 1.0";
    std::size_t start = input.find(kHeader);
    for (int index = 0; index < 4 && start != std::string::npos; ++index) {
        const std::size_t next = input.find(kHeader, start + kHeader.size());
        std::ofstream(folder / ("l" + std::to_string(index) + ".usda"), std::ios::binary | std::ios::trunc)
            << input.substr(start, next == std::string::npos ? std::string::npos : next - start);
        start = next;
    }
    if (const pxr::UsdStageRefPtr stage = pxr::UsdStage::Open((folder / "l0.usda").string())) {
        std::vector<pxr::UsdPrim> prims;
        for (const pxr::UsdPrim& prim : stage->Traverse(pxr::UsdTraverseInstanceProxies(pxr::UsdPrimAllPrimsPredicate)))
            prims.push_back(prim);
        for (const pxr::UsdPrim& prototype : stage->GetPrototypes())
            for (const pxr::UsdPrim& prim : pxr::UsdPrimRange(prototype, pxr::UsdPrimAllPrimsPredicate))
                prims.push_back(prim);
        for (const pxr::UsdPrim& prim : prims) {
            prim.GetChildrenNames();
            for (const pxr::UsdAttribute& attribute : prim.GetAttributes()) {
                pxr::VtValue value;
                attribute.Get(&value, pxr::UsdTimeCode(1.0));
            }
            for (const pxr::UsdRelationship& relationship : prim.GetRelationships()) {
                pxr::SdfPathVector targets;
                relationship.GetTargets(&targets);
            }
        }
    }
    std::filesystem::remove_all(folder);
    return 0;
}
