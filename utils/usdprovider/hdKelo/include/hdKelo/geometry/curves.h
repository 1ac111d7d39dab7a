// The rprim of Hydra basis curves: every curve one hair strand over its
// control points, in one hair plug-in shared by every prim whose hair data
// hash alike, placed by a node with the prim's material and transform.
#pragma once

#include "pxr/imaging/hf/perfLog.h"
#include "hdKelo/geometry/points.h"
#include "hdKelo/geometry/strand_prim.h"

#include "pxr/imaging/hd/basisCurves.h"

#include <usdprovider/kelo_renderer.h>

#include <kutils/strings/charstring.h>

#include <cstdint>
#include <string>
#include <vector>

// One extra primvar as a hair map channel: a vector per hair vertex.
struct HdKeloHairMapChannel {
    Kelo::KUtils::VectorRefList values;
    // Shares the prim's vertex-count list.
    Kelo::KUtils::IntRefList vertexCounts;
    KUtils::CharString name;
};

// What a curves prim exports; each field is replaced only by the sync step
// that reads it, so a sync keeps what it did not read again.
struct HdKeloHairData {
    Kelo::KUtils::IntRefList vertexCounts;
    std::vector<ListSample> pointSamples;
    // In scene units per frame.
    std::vector<ListSample> velocitySamples;
    // Halved and scaled.
    Kelo::KUtils::FloatRefList widths;
    // The widths are the default fill of hair without widths, made for the
    // point count of their sync.
    bool defaultWidths = false;
    std::vector<FloatListSample> displaceAmountSamples;
    std::vector<ListSample> displaceDirSamples;
    // Rebuilt by every sync.
    std::vector<HdKeloHairMapChannel> mapChannels;
};

// A new renderer list holding a copy of the array.
Kelo::KUtils::IntRefList toIntList(const PXR_NS::VtIntArray& array);
// USD's name of the value's type without the USD namespace ("VtArray<double>").
std::string valueTypeName(const PXR_NS::VtValue& value);
// Channels named "uv..." or "map..." first, each group in byte order.
bool compareMapChannelNames(const std::string& a, const std::string& b);

class HdKeloCurves : public HdKeloStrandPrim<PXR_NS::HdBasisCurves> {
public:
    HF_MALLOC_TAG_NEW("new HdKeloCurves");

    explicit HdKeloCurves(const PXR_NS::SdfPath& id);

    void Sync(PXR_NS::HdSceneDelegate* delegate, PXR_NS::HdRenderParam* renderParam, PXR_NS::HdDirtyBits* dirtyBits,
              const PXR_NS::TfToken& reprToken) override;

    // The widths of a widths entry for `pointCount` points, halved and
    // scaled; empty (with a warning) for data the hair cannot take.
    Kelo::KUtils::FloatRefList readWidths(const HdKeloExporter& exporter, std::size_t pointCount,
                                          const HdKeloPrimvarEntry& entry, float widthScale) const;

protected:
    // Samples what the bits name; answers whether any hair data changed.
    bool sampleHairData(PXR_NS::HdSceneDelegate* delegate, const HdKeloExporter& exporter, PXR_NS::HdDirtyBits bits);
    void readSceneWidths(PXR_NS::HdSceneDelegate* delegate, const HdKeloExporter& exporter, PXR_NS::HdDirtyBits bits,
                         std::size_t pointCount, float widthScale);
    // Widths the scene gives, which replace a default fill.
    void setSceneWidths(Kelo::KUtils::FloatRefList widths);
    // Rebuilds the map channels; answers whether any was made.
    bool collectMapChannels(HdKeloExporter& exporter, std::size_t pointCount, float widthScale, bool syncPrimvars);
    std::uint64_t hairKey(PXR_NS::HdSceneDelegate* delegate, HdKeloExporter& exporter) const;

    HdKeloHairData hairData;
};
