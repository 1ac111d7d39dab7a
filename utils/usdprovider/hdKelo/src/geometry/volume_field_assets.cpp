/*
 * Syncs a volume asset by reading its file path from the scene delegate and, when the path differs
 * from the stored one, marking the users of the field dirty. From debug level 2 on, a sync is also
 * logged with its dirty bits as text.
 */
#include "hdKelo/geometry/volume_field_assets.h"

#include "hdKelo/converters.h"
#include "hdKelo/exporter/exporter.h"
#include "hdKelo/prims/geometry_export.h"
#include "hdKelo/tokens.h"

#include "pxr/imaging/hd/renderIndex.h"
#include "pxr/imaging/hd/sceneDelegate.h"

PXR_NAMESPACE_USING_DIRECTIVE

std::string fieldDirtyBitsText(std::uint32_t bits) {
    if (bits == HdField::AllDirty) return "all";
    std::string text;
    const auto add = [&text](const char* name) { text += text.empty() ? name : std::string(" ") + name; };
    if (bits & HdField::DirtyTransform) add("transform");
    if (bits & HdField::DirtyParams) add("params");
    return text;
}

void HdKeloVolumeAsset::Sync(HdSceneDelegate* delegate, HdRenderParam* renderParam, HdDirtyBits* dirtyBits) {
    auto& exporter = *static_cast<HdKeloExporter*>(renderParam);
    const SdfPath& id = GetId();
    if (exporter.renderSettings.debugLevel >= 2)
        exporter.log(2, "HdKeloVolumeAsset::Sync(" + id.GetString() + " [" +
                            fieldDirtyBitsText(static_cast<std::uint32_t>(*dirtyBits)) + "])");
    if (*dirtyBits & DirtyParams) {
        std::string path;
        if (vtValueToString(delegate->Get(id, HdKeloDelegateTokens().filePath), path, 0, HdKelo::kConvertAny)) {
            // The stored path is replaced before the users are marked, and an equal path marks
            // none of them. A value that does not convert to text keeps the old path.
            const bool changed = path != filePath;
            filePath = std::move(path);
            if (changed)
                exporter.markFieldUsersDirty(delegate->GetRenderIndex().GetChangeTracker(), id, HdKeloDirtyAsset);
        }
    }
    *dirtyBits = Clean;
}
