/*
 * Cleans and describes primvar data for export. The NaN checks zero non-finite vectors in place
 * and warn through the exporter, and padVelocitySamples brings short velocity lists up to the
 * length of the points. Other functions map attribute names to primvar names and turn
 * interpolation modes and dirty bits into readable text.
 */
#include "hdKelo/exporter/primvar_checks.h"

#include "hdKelo/exporter/exporter.h"
#include "hdKelo/exporter/primvar_names.h"
#include "hdKelo/tokens.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// A NaN or an infinity: all eight exponent bits set.
bool isNonFinite(float value) { return (std::bit_cast<std::uint32_t>(value) & 0x7f800000u) == 0x7f800000u; }

// Cleans one list; answers whether anything was replaced.
bool zeroNonFiniteVectors(const Kelo::KUtils::VectorRefList& vectors) {
    bool replaced = false;
    for (std::int32_t i = 0; i < vectors.count(); ++i) {
        // One bad component condemns the whole vector: (NaN, 1, 2) becomes (0, 0, 0). The write
        // goes through the reference, so the caller's list changes.
        KUtils::Vector& v = vectors[i];
        if (isNonFinite(v.x) || isNonFinite(v.y) || isNonFinite(v.z)) {
            v = {0.0f, 0.0f, 0.0f};
            replaced = true;
        }
    }
    return replaced;
}

void warnNonFinite(const HdKeloExporter& exporter, const std::string& primName, const std::string& attribute) {
    exporter.warn(attribute.empty() ? primName + ": Invalid (NaN) values found."
                                    : primName + ": Invalid (NaN) values found for \"" + attribute + "\".");
}

struct DirtyBitName {
    std::uint32_t bit;
    const char* name;
};

constexpr DirtyBitName kStandardDirtyBits[] = {
    {0x200000, "Categories"}, {0x100000, "ComputationPrimvarDesc"}, {0x2000, "CullStyle"}, {0x10, "DisplayStyle"},
    {0x1000, "DoubleSided"},  {0x8, "Extent"},          {0x20000, "InstanceIndex"},   {0x10000, "Instancer"},
    {0x80, "MaterialId"},     {0x800, "Normals"},       {0x20, "Points"},             {0x4, "PrimID"},
    {0x40, "Primvar"},        {0x80000, "RenderTag"},   {0x40000, "Repr"},            {0x4000, "SubdivTags"},
    {0x100, "Topology"},      {0x200, "Transform"},     {0x400, "Visibility"},        {0x400000, "VolumeField"},
    {0x8000, "Widths"},       {0x1, "InitRepr"},        {0x800000, "NewRepr"},        {0x2, "Varying"},
};
constexpr DirtyBitName kCustomDirtyBits[] = {
    {0x20000000, "asset"},         {0x1000000, "displacement"}, {0x4000000, "meshLight"},
    {0x8000000, "sync_primvars"}, {0x10000000, "velocity"},    {0x2000000, "volume"},
};

}  // namespace

TfToken mapVisibilityPrimvar(const TfToken& name) {
    const std::vector<TfToken>& attributes = renderStatsAttributeTokens().allTokens;
    // The two token lists are parallel: the position in the first picks the name in the second, so
    // both must keep the same order and the second must not be shorter. Names not found get the
    // general mapping.
    const auto found = std::find(attributes.begin(), attributes.end(), name);
    if (found == attributes.end()) return HdKeloTokens::mapPrimvarName(name);
    return visibilityPrimvarTokens().allTokens[static_cast<std::size_t>(found - attributes.begin())];
}

std::string mapPrimvarNameString(const std::string& name) { return mapVisibilityPrimvar(TfToken(name)).GetString(); }

void checkVectorsForNaN(const HdKeloExporter& exporter, const std::string& primName,
                        const Kelo::KUtils::VectorRefList& vectors, const std::string& attribute) {
    if (zeroNonFiniteVectors(vectors)) warnNonFinite(exporter, primName, attribute);
}

void checkVectorSamplesForNaN(const HdKeloExporter& exporter, const std::string& primName,
                              const std::vector<Kelo::KUtils::VectorRefList>& samples, const std::string& attribute) {
    // Warns once for each list with bad values, so several samples can repeat the same message.
    for (const Kelo::KUtils::VectorRefList& vectors : samples) checkVectorsForNaN(exporter, primName, vectors, attribute);
}

// The target is the longest points list of all samples. With 8 points, a single velocity is
// repeated 8 times, while three velocities get five zero vectors after them. Empty lists and those
// already long enough stay as they are.
void padVelocitySamples(const std::vector<Kelo::KUtils::VectorRefList>& points,
                        std::vector<Kelo::KUtils::VectorRefList>& velocities) {
    std::int32_t longest = 0;
    for (const Kelo::KUtils::VectorRefList& list : points) longest = std::max(longest, list.count());
    if (longest == 0) return;
    for (Kelo::KUtils::VectorRefList& list : velocities) {
        const std::int32_t count = list.count();
        if (count == 0 || count >= longest) continue;
        Kelo::KUtils::VectorRefList padded;
        padded.allocate(longest);
        // If the allocation did not give the full length the short list is kept, since the copy
        // and fill below write `longest` elements.
        if (padded.count() != longest) continue;
        std::copy_n(list.data(), count, padded.data());
        const KUtils::Vector fill = count == 1 ? list[0] : KUtils::Vector{0.0f, 0.0f, 0.0f};
        std::fill(padded.data() + count, padded.data() + longest, fill);
        list = std::move(padded);
    }
}

bool isStringOrTokenArray(const VtValue& value) {
    return value.IsHolding<VtArray<std::string>>() || value.IsHolding<VtArray<TfToken>>();
}

std::string hdInterpolationName(HdInterpolation interpolation) {
    static const char* const kNames[] = {"HdInterpolationConstant", "HdInterpolationUniform",
                                         "HdInterpolationVarying",  "HdInterpolationVertex",
                                         "HdInterpolationFaceVarying", "HdInterpolationInstance"};
    // The enum value is the index, so kNames must follow the order of HdInterpolation; a value
    // past the end gives the Count name.
    const auto index = static_cast<std::size_t>(interpolation);
    return index < std::size(kNames) ? kNames[index] : "HdInterpolationCount";
}

std::string dirtyBitsText(std::uint32_t bits) {
    std::string text;
    const auto add = [&text](const char* name) {
        if (!text.empty()) text += ' ';
        text += name;
    };
    // Bits 0 to 23 and bit 31 count as standard, bits 24 to 30 as custom. Names come in table
    // order, not bit order: 0x1000014 gives "DisplayStyle PrimID displacement".
    const std::uint32_t standard = bits & 0x80FFFFFFu;
    // Matches exactly bits 0 to 22; with NewRepr (0x800000) or bit 31 also set, the names are
    // listed one by one.
    if (standard == 0x7FFFFFu) {
        add("all");
    } else {
        for (const DirtyBitName& entry : kStandardDirtyBits)
            if (standard & entry.bit) add(entry.name);
    }
    for (const DirtyBitName& entry : kCustomDirtyBits)
        if (bits & 0x7F000000u & entry.bit) add(entry.name);
    return text;
}
