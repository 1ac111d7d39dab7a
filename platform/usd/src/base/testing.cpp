/*
 * Edits a stage's internal instancing tables and composition bounds directly, and builds package
 * bytes in memory. Usd_StageAccess does the work on the stage; the free functions check for a null
 * stage and forward to it. Instancing is kept in two maps, from instance to prototype and from
 * prototype to source, changed together under the stage's mutex.
 */
#include "usd/testing.h"

PXR_NAMESPACE_OPEN_SCOPE

struct Usd_StageAccess {
    static UsdPrim MakeInstance(UsdStage& stage, const SdfPath& instance, const SdfPath& source) {
        const UsdPrim instancePrim = stage.GetPrimAtPath(instance);
        const UsdPrim sourcePrim = stage.GetPrimAtPath(source);
        // A path counts as its own prefix, so a prim cannot become an instance of itself. Instance
        // proxies are refused on either side.
        if (!instancePrim || !sourcePrim || instance.HasPrefix(source) || source.HasPrefix(instance) ||
            instancePrim.IsInstanceProxy() || sourcePrim.IsInstanceProxy()) {
            TF_CODING_ERROR("Cannot make <%s> an instance of <%s>", instance.GetText(), source.GetText());
            return UsdPrim();
        }
        instancePrim.SetInstanceable(true);
        SdfPath prototype;
        {
            std::lock_guard lock(stage._mutex);
            // The map is keyed by prototype, so finding the one that already shows this source
            // takes a search by value.
            for (const auto& [path, shown] : stage._prototypeSources)
                if (shown == source) prototype = path;
            if (prototype.IsEmpty()) {
                prototype = SdfPath("/__Prototype_" + std::to_string(++stage._prototypeCount));
                stage._prototypeSources[prototype] = source;
            }
            stage._instances[instance] = prototype;
            // Counted after both maps are changed: a thread that reads the new count with acquire
            // ordering sees those changes too.
            stage._stageEdits.fetch_add(1, std::memory_order_acq_rel);
        }
        return stage.GetPrimAtPath(prototype);
    }

    static void BoundComposition(UsdStage& stage, std::size_t prims, std::size_t opinions) {
        stage._maxComposedPrims = prims;
        stage._maxComposedOpinions = opinions;
    }
};

PXR_NAMESPACE_CLOSE_SCOPE

namespace pellorn::usd {

pxr::UsdPrim MakeNativeInstance(const pxr::UsdStageRefPtr& stage, const pxr::SdfPath& instance,
                                const pxr::SdfPath& source) {
    if (!stage) return pxr::UsdPrim();
    return pxr::Usd_StageAccess::MakeInstance(*stage, instance, source);
}

void BoundComposition(const pxr::UsdStageRefPtr& stage, std::size_t prims, std::size_t opinions) {
    if (stage) pxr::Usd_StageAccess::BoundComposition(*stage, prims, opinions);
}

std::string MakeStoredPackage(const std::vector<std::pair<std::string, std::string>>& files) {
    std::string zip;
    auto put = [&zip](std::uint32_t value, int bytes) {
        // Writes the low byte first whatever the host's byte order, as zip requires: 10 in two
        // bytes becomes 0A 00.
        for (int i = 0; i < bytes; ++i) zip.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    for (const auto& [name, data] : files) {
        // The extra field (id 0x1986) pads the data to a multiple of 64.
        const std::size_t pad = (64 - (zip.size() + 30 + name.size() + 4) % 64) % 64;
        put(0x04034b50, 4);
        put(10, 2);  // version needed
        put(0, 2);   // flags
        put(0, 2);   // stored
        put(0, 4);   // time and date
        put(0, 4);   // CRC-32, which readers of stored packages do not check
        // Compressed and uncompressed sizes are the same, since the data is stored as it is.
        put(static_cast<std::uint32_t>(data.size()), 4);
        put(static_cast<std::uint32_t>(data.size()), 4);
        put(static_cast<std::uint32_t>(name.size()), 2);
        // Counts the extra field's own 4-byte header. For a first file with a 6-character name, 30
        // + 6 + 4 is 40, so pad is 24, this length is 28 and the data starts at 64.
        put(static_cast<std::uint32_t>(4 + pad), 2);
        zip += name;
        put(0x1986, 2);
        put(static_cast<std::uint32_t>(pad), 2);
        zip.append(pad, '\0');
        zip += data;
    }
    put(0x06054b50, 4);  // the end of the central directory, which lists nothing
    // Zeros fill the rest of the 22-byte record, so its entry count is zero and files can be found
    // only by walking the local headers.
    zip.append(18, '\0');
    return zip;
}

}  // namespace pellorn::usd
