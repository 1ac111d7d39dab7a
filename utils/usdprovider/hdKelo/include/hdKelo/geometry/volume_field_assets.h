// The field bprims of volumes: a field remembers the file its grid lives in
// and, when that file changes, makes every volume that reads the field sync
// again with `HdKeloDirtyAsset`.
#pragma once

#include "pxr/imaging/hf/perfLog.h"
#include "pxr/imaging/hd/field.h"

#include <cstdint>
#include <string>

class HdKeloVolumeAsset : public PXR_NS::HdField {
public:
    using HdField::HdField;

    // The render param is the exporter.
    void Sync(PXR_NS::HdSceneDelegate* delegate, PXR_NS::HdRenderParam* renderParam,
              PXR_NS::HdDirtyBits* dirtyBits) override;
    PXR_NS::HdDirtyBits GetInitialDirtyBitsMask() const override { return AllDirty; }

    const std::string& getFilePath() const { return filePath; }

private:
    std::string filePath;
};

// A field of an OpenVDB file ("openvdbAsset").
class HdKeloVDBAsset final : public HdKeloVolumeAsset {
public:
    HF_MALLOC_TAG_NEW("new HdKeloVDBAsset");

    using HdKeloVolumeAsset::HdKeloVolumeAsset;
};

// A field of a Houdini volume ("bprimHoudiniFieldAsset").
class HdKeloHoudiniVolumeAsset final : public HdKeloVolumeAsset {
public:
    HF_MALLOC_TAG_NEW("new HdKeloHoudiniVolumeAsset");

    using HdKeloVolumeAsset::HdKeloVolumeAsset;
};

// The names of the set field bits: "" for none, "all" for both, else
// "transform" and "params" joined by a space.
std::string fieldDirtyBitsText(std::uint32_t bits);
