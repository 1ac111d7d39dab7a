/*
 * Turns a Hydra basis curves prim into renderer hair. A sync refreshes the parts of hairData that
 * the dirty bits name, hashes them into a content key and asks the exporter for the geometry under
 * that key; HairExport fills a plug-in when one has to be made. Because hairData and exportState
 * outlive a sync, clean attributes keep the samples read earlier. Order matters: curve counts come
 * before map channels, which expand over them, and channel sorting and the default width fill come
 * before the hash. The node and its instances are written last, once the geometry plug-in is
 * settled.
 */
#include "hdKelo/geometry/curves.h"

#include "hdKelo/exporter/attribute_params.h"
#include "hdKelo/geometry/content_hashes.h"
#include "hdKelo/converters.h"
#include "hdKelo/exporter/plugin_values.h"
#include "hdKelo/exporter/primvar_checks.h"
#include "hdKelo/exporter/primvar_names.h"

#include "../exporter/plugin_text.h"

#include "pxr/imaging/hd/tokens.h"

#include <algorithm>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Names the plug-in type both when HairExport makes the plug-in and when hairKey hashes the
// authored parameters, so the two stay about the same type.
const char* const kHairType = "GeomMayaHair";
// Goes out exactly as written here: the half and the width scale that readWidths applies do not
// touch it.
constexpr float kHairDefaultWidth = 0.01f;

// A function-local static is built on first use, so the token does not depend on the order in
// which static objects of other files are initialised.
const TfToken& displaceAmountToken() {
    static const TfToken token("kelo_displace_curves_amount");
    return token;
}
const TfToken& displaceDirToken() {
    static const TfToken token("kelo_displace_curves_dir");
    return token;
}

// The vertices the curve counts add up to; -1 when a count is negative.
std::int64_t hairVertexTotal(const Kelo::KUtils::IntRefList& counts) {
    // Summed in 64 bits, so that large 32-bit counts do not overflow before the total is compared
    // with a point count. Counts {3, 4} give 7, {3, -1} give -1 and an empty list gives 0.
    std::int64_t total = 0;
    for (std::int32_t i = 0; i < counts.count(); ++i) {
        if (counts[i] < 0) return -1;
        total += counts[i];
    }
    return total;
}

// The point samples moved along their directions: a direction per point,
// or per curve when the curve counts cover the points exactly. Amounts or
// directions of any other count leave the points as they are.
std::vector<ListSample> displacedHairVertices(const HdKeloHairData& hair) {
    // front() needs both lists to hold a sample, which HairExport::create checks before calling.
    // Only the first sample is used, so each point sample is moved by the same offsets.
    const Kelo::KUtils::FloatRefList& amounts = hair.displaceAmountSamples.front().list;
    const Kelo::KUtils::VectorRefList& directions = hair.displaceDirSamples.front().list;
    std::vector<ListSample> out;
    for (const ListSample& sample : hair.pointSamples) {
        const std::int32_t k = sample.list.count();
        ListSample& moved = out.emplace_back();
        moved.time = sample.time;
        moved.list.allocate(k);
        // The copy comes first so that a sample whose amounts or directions do not match still
        // goes out with its original points.
        std::copy_n(sample.list.data(), k, moved.list.data());
        if (amounts.count() != k) continue;
        // Reads from sample and writes to moved, so an offset is applied once to the original
        // position. Point (1, 0, 0) with amount 0.5 and direction (0, 2, 0) becomes (1, 1, 0).
        const auto move = [&](std::int32_t i, const KUtils::Vector& d) {
            moved.list[i] = {sample.list[i].x + amounts[i] * d.x, sample.list[i].y + amounts[i] * d.y,
                             sample.list[i].z + amounts[i] * d.z};
        };
        if (directions.count() == k) {
            for (std::int32_t i = 0; i < k; ++i) move(i, directions[i]);
        } else if (directions.count() == hair.vertexCounts.count() && hairVertexTotal(hair.vertexCounts) == k) {
            // Runs on across the curves instead of restarting at each. With counts {3, 2} and two
            // directions, points 0 to 2 take the first direction and points 3 and 4 the second.
            std::int32_t i = 0;
            for (std::int32_t c = 0; c < hair.vertexCounts.count(); ++c)
                for (std::int32_t v = 0; v < hair.vertexCounts[c]; ++v) move(i++, directions[c]);
        }
    }
    return out;
}

// Element i of a per-curve array, as a vector, repeated for each vertex of
// curve i; nothing for another type, fewer values than curves, or curves
// adding up past the points.
template <class T, class Widen>
Kelo::KUtils::VectorRefList expandUniform(const VtValue& value, const Kelo::KUtils::IntRefList& counts,
                                          std::int64_t pointCount, Widen widen) {
    Kelo::KUtils::VectorRefList out;
    // UncheckedGet does not test the held type, so the caller must have confirmed VtArray<T>
    // first, as uniformChannelValues does.
    const auto& array = value.UncheckedGet<VtArray<T>>();
    const std::int64_t total = hairVertexTotal(counts);
    // Unlike the displacement, the curves may cover fewer points than there are: the result then
    // has total entries. Counts {2, 3} with values {a, b} give a, a, b, b, b.
    if (array.size() < static_cast<std::size_t>(counts.count()) || total < 0 || total > pointCount) return out;
    out.allocate(static_cast<std::int32_t>(total));
    std::int32_t i = 0;
    for (std::int32_t c = 0; c < counts.count(); ++c)
        for (std::int32_t v = 0; v < counts[c]; ++v) out[i++] = widen(array[static_cast<std::size_t>(c)]);
    return out;
}

Kelo::KUtils::VectorRefList uniformChannelValues(const VtValue& value, const Kelo::KUtils::IntRefList& counts,
                                                 std::int64_t pointCount) {
    if (value.IsHolding<VtArray<float>>())
        return expandUniform<float>(value, counts, pointCount, [](float v) { return KUtils::Vector{v, 0.0f, 0.0f}; });
    if (value.IsHolding<VtArray<GfVec2f>>())
        return expandUniform<GfVec2f>(value, counts, pointCount,
                                      [](const GfVec2f& v) { return KUtils::Vector{v[0], v[1], 0.0f}; });
    if (value.IsHolding<VtArray<GfVec3f>>())
        return expandUniform<GfVec3f>(value, counts, pointCount,
                                      [](const GfVec3f& v) { return KUtils::Vector{v[0], v[1], v[2]}; });
    return {};
}

// Makes and fills the shared hair plug-in of one content key, only when the
// geometry cache holds none for it.
class HairExport final : public HdKeloCreatePluginCallback {
public:
    HairExport(HdSceneDelegate* delegate, const SdfPath& id, HdKeloExporter& exporter, const HdKeloNode& exportState,
               std::uint64_t key, const HdKeloHairData& hair, int nsamples)
        : delegate(delegate), id(id), exporter(exporter), exportState(exportState), key(key), hair(hair),
          nsamples(nsamples) {}

    void create(Kelo::Plugin& out) override {
        // The name comes from the content key and not from the prim's path, so prims with equal
        // hair arrive at the same plug-in.
        out = exporter.getOrCreatePlugin("|data|hair|" + HdKelo::hexText(key), kHairType);
        exporter.setInt(out, "compatibility_with", 1);
        exporter.setInt(out, "widths_in_pixels", 0);
        // Amounts without directions, or the reverse, cannot move a point, so the plain samples
        // are written then.
        const bool displaced = !hair.displaceAmountSamples.empty() && !hair.displaceDirSamples.empty();
        // Displaced points are made for the plug-in only and are not stored back in hairData. A
        // later sync that refreshes just one attribute therefore starts from undisplaced points
        // instead of moving them twice.
        setVectorListSamples(exporter, out, "hair_vertices", displaced ? displacedHairVertices(hair) : hair.pointSamples);
        setVectorListSamples(exporter, out, "velocities", hair.velocitySamples);
        exporter.setIntList(out, "num_hair_vertices", hair.vertexCounts);
        // Sync fills default widths whenever there are points, so an empty list here means hair
        // without points.
        if (hair.widths.count() > 0) exporter.setFloatList(out, "widths", hair.widths);
        if (!hair.mapChannels.empty()) exporter.setValueList(out, "map_channels", channelList());
        // The plug-in may be shared, so parameters authored on one prim would show on the others;
        // hairKey hashes them into the key to keep such prims apart.
        exportPluginParamsFromAttributes(delegate, id, exportState.primvars, exporter, out, {});
        exporter.registerHairPlugin(nsamples, out);
    }

private:
    Kelo::KUtils::ValueRefList channelList() const {
        Kelo::KUtils::ValueRefList list;
        list.allocate(static_cast<std::int32_t>(hair.mapChannels.size()));
        for (std::int32_t i = 0; i < list.count(); ++i) {
            const HdKeloHairMapChannel& channel = hair.mapChannels[static_cast<std::size_t>(i)];
            checkVectorsForNaN(exporter, id.GetString(), channel.values, {});
            Kelo::KUtils::ValueRefList entry;
            entry.allocate(4);
            // Each channel is a list of four in this order: index, vertex counts, values, name.
            // The index is the position after Sync's sort, so a name starting with "uv" or "map"
            // comes out ahead of the rest.
            entry[0].setNumber(i);
            entry[1].setIntList(channel.vertexCounts);
            entry[2].setVectorList(channel.values);
            entry[3].setString(channel.name);
            list[i].setList(entry);
        }
        return list;
    }

    // The callback owns nothing: apart from the key and the sample count, its members point or
    // refer to what the running Sync holds. It must not be kept beyond that call.
    HdSceneDelegate* delegate;
    const SdfPath& id;
    HdKeloExporter& exporter;
    const HdKeloNode& exportState;
    std::uint64_t key;
    const HdKeloHairData& hair;
    int nsamples;
};

// Wraps a bare value as a primvar with one sample at time zero, so that readWidths serves the
// delegate's widths and those of the primvar map alike. Resize has to come before the first time
// and value are written.
HdKeloPrimvarEntry widthsEntry(const VtValue& value, HdInterpolation interpolation) {
    HdKeloPrimvarEntry entry;
    entry.Resize(1);
    entry.times[0] = 0.0f;
    entry.values[0] = value;
    entry.interpolation = interpolation;
    return entry;
}

}  // namespace

// An empty array gives an empty list without going through the converter.
Kelo::KUtils::IntRefList toIntList(const VtIntArray& array) {
    Kelo::KUtils::IntRefList list;
    if (!array.empty()) copyIntArrayToIntList(array, list, false);
    return list;
}

std::string valueTypeName(const VtValue& value) {
    std::string name = value.GetTypeName();
// Two macros are needed because # turns its argument into text unexpanded: the outer one expands
// PXR_NS first, or the prefix would read "PXR_NS::".
#define HD_KELO_NAMESPACE_TEXT(ns) #ns "::"
#define HD_KELO_NAMESPACE_PREFIX(ns) HD_KELO_NAMESPACE_TEXT(ns)
    const std::string prefix = HD_KELO_NAMESPACE_PREFIX(PXR_NS);
#undef HD_KELO_NAMESPACE_PREFIX
#undef HD_KELO_NAMESPACE_TEXT
    // The search resumes at the erased position, since the following text has moved there.
    // Prefixes inside template arguments go too: "ns::VtArray<ns::GfVec3f>" becomes
    // "VtArray<GfVec3f>".
    for (std::size_t at = name.find(prefix); at != std::string::npos; at = name.find(prefix, at)) name.erase(at, prefix.size());
    return name;
}

// Orders names starting with "uv" or "map" before the others, and by plain string order within
// each group: "Cd", "uv", "map1" sort as "map1", "uv", "Cd". Equal names compare false both ways,
// as std::sort requires.
bool compareMapChannelNames(const std::string& a, const std::string& b) {
    const auto leading = [](const std::string& name) { return name.starts_with("uv") || name.starts_with("map"); };
    if (leading(a) != leading(b)) return leading(a);
    return a < b;
}

HdKeloCurves::HdKeloCurves(const SdfPath& id) : HdKeloStrandPrim(HdPrimTypeTokens->basisCurves, id) {}

// Returns one value per point, or an empty list when the type, the interpolation or the length
// cannot be used. Callers store the empty list too, and Sync takes it as the sign to fill in
// default widths.
Kelo::KUtils::FloatRefList HdKeloCurves::readWidths(const HdKeloExporter& exporter, std::size_t pointCount,
                                                    const HdKeloPrimvarEntry& entry, float widthScale) const {
    Kelo::KUtils::FloatRefList widths;
    const VtValue value = valueAtTimeZero(entry);
    if (!value.IsHolding<VtArray<float>>()) {
        exporter.warn(id.GetString() + ": Unsupportred hair width data type \"" + valueTypeName(value) + "\".");
        return widths;
    }
    const auto& array = value.UncheckedGet<VtArray<float>>();
    const auto count = static_cast<std::int32_t>(pointCount);
    if (entry.interpolation == HdInterpolationConstant) {
        // An empty constant has no value to repeat: no widths.
        if (array.empty()) return widths;
        widths.allocate(count);
        std::fill_n(widths.data(), widths.count(), array[0]);
    } else if (entry.interpolation == HdInterpolationVertex) {
        // A length mismatch warns in both directions but only a short array is refused. For 10
        // points, 12 widths warn and the first 10 are used, while 8 widths warn and give none.
        if (array.size() != pointCount)
            exporter.warn(id.GetString() + ": Invalid width count: vertexCount:" + std::to_string(pointCount) +
                          " widthsCount:" + std::to_string(array.size()));
        if (array.size() < pointCount) return widths;
        widths.allocate(count);
        std::copy_n(array.cdata(), widths.count(), widths.data());
    } else {
        exporter.warn(id.GetString() + ": Unsupportred hair width interpolation type \"" +
                      hdInterpolationName(static_cast<HdInterpolation>(entry.interpolation)) + "\".");
        return widths;
    }
    // Halves each width and applies the object's width scale: 0.4 with a scale of 1.5 becomes 0.3.
    for (std::int32_t i = 0; i < widths.count(); ++i) widths[i] *= 0.5f * widthScale;
    return widths;
}

void HdKeloCurves::Sync(HdSceneDelegate* delegate, HdRenderParam* renderParam, HdDirtyBits* dirtyBits,
                        const TfToken&) {
    auto& exporter = *static_cast<HdKeloExporter*>(renderParam);
    HdDirtyBits bits = 0;
    if (!openSync(delegate, exporter, "HdKeloCurves", 2, dirtyBits, bits, &HdKeloRenderSettings::exportsHair)) return;

    const bool syncPrimvars = (bits & HdKeloDirtySyncPrimvars) != 0;
    bool nodeDirty = HdChangeTracker::IsTransformDirty(bits, id) || HdChangeTracker::IsVisibilityDirty(bits, id) ||
                     (bits & HdChangeTracker::DirtyMaterialId) || syncPrimvars;
    // Asked for on each sync, even when the points are clean, because widths and map channels are
    // checked against this count.
    const std::size_t pointCount = delegate->Get(id, HdTokens->points).GetArraySize();
    const bool primvarsDirty = (bits & HdChangeTracker::DirtyPrimvar) || syncPrimvars;
    if (HdChangeTracker::IsTopologyDirty(bits, id))
        hairData.vertexCounts = toIntList(delegate->GetBasisCurvesTopology(id).GetCurveVertexCounts());
    const float widthScale = objectProperties.param<float>(HdKelo::ObjProperty::hair_width).effective();

    bool changed = sampleHairData(delegate, exporter, bits);
    // Runs before collectMapChannels, which takes widths from the primvar map only while hairData
    // has none or just the default fill.
    readSceneWidths(delegate, exporter, bits, pointCount, widthScale);
    if (HdChangeTracker::IsPrimvarDirty(bits, id, HdTokens->widths)) changed = true;
    // Called in a condition of its own, not behind a ||, because it must run even when changed is
    // already set: it rebuilds the channel list and may set the widths.
    if (collectMapChannels(exporter, pointCount, widthScale, syncPrimvars)) changed = true;

    bool instancesDirty = false;
    if (instancingState == 1) instancesDirty = primvarsDirty;
    else dropInstancePlugins(exporter);
    takeMaterial(exporter, delegate);
    // The order decides the index each channel gets in channelList and also enters the key, so it
    // is fixed before hashing. Otherwise equal hair could end up under different keys.
    std::sort(hairData.mapChannels.begin(), hairData.mapChannels.end(),
              [](const HdKeloHairMapChannel& a, const HdKeloHairMapChannel& b) {
                  // ptr() can be null, and building a std::string from a null pointer is
                  // undefined, so an empty text stands in.
                  return compareMapChannelNames(a.name.ptr() ? a.name.ptr() : "", b.name.ptr() ? b.name.ptr() : "");
              });
    int nsamples = nodeSampleCount(hairData.pointSamples.size());

    if (changed || !hairData.mapChannels.empty()) {
        // Hair without widths is drawn 0.01 wide; filled before hashing so
        // the key names what the plug-in holds.
        // The fill follows the points when their count changes.
        const bool refill = hairData.widths.count() == 0 ||
                            (hairData.defaultWidths && static_cast<std::size_t>(hairData.widths.count()) != pointCount);
        // If 100 points with filled widths become 120, the fill is made again with 120 entries.
        // Widths set from the scene are replaced here only when they are empty.
        if (refill && pointCount > 0) {
            hairData.widths.allocate(static_cast<std::int32_t>(pointCount));
            std::fill_n(hairData.widths.data(), hairData.widths.count(), kHairDefaultWidth);
            hairData.defaultWidths = true;
        }
        // Kept only to compare addresses after the call; it is not read through.
        const Kelo::Plugin* before = exportState.geometryPlugin;
        const std::uint64_t key = hairKey(delegate, exporter);
        HairExport create(delegate, id, exporter, exportState, key, hairData, nsamples);
        exporter.getOrCreateGeometry(id, exportState, key, create);
        // A node placing the previous hair must now place this one.
        if (exportState.geometryPlugin != before) nodeDirty = true;
    }
    // Comes after the geometry step so that the instances are exported with the plug-in this sync
    // settled on.
    if (instancesDirty && instancingState == 1) exportInstances(delegate, exporter, nsamples);
    if (nodeDirty || primvarsDirty) {
        exportNode(exporter);
        if (HdChangeTracker::IsTransformDirty(bits, id)) exportNodeTransform(exporter);
        if (changed) exporter.setInt(exportState.nodeHandle, "nsamples", nsamples);
        writeUserAttributes(exporter);
        if (primvarsDirty) exportNodeObjectProperties(exporter);
    }
    exportLightLinking(delegate, exporter, bits);
    exporter.takePendingChanges();
}

// Returns true when a dirty attribute was read, without comparing old and new values. Whether the
// hair really differs is left to the content key.
bool HdKeloCurves::sampleHairData(HdSceneDelegate* delegate, const HdKeloExporter& exporter, HdDirtyBits bits) {
    bool changed = false;
    const SampledValueMap& primvars = exportState.primvars;
    if (HdChangeTracker::IsPrimvarDirty(bits, id, HdTokens->points)) {
        // The primvar map is tried first, and the delegate is asked only when that call returns
        // false.
        if (!samplePrimvarFromMap(primvars, HdTokens->points, hairData.pointSamples, transformSampleCount))
            samplePrimvar(delegate, id, HdTokens->points, hairData.pointSamples, transformSampleCount, false);
        checkVectorSamplesForNaN(exporter, id.GetString(), vectorListsOf(hairData.pointSamples), {});
        changed = true;
    }
    if (HdChangeTracker::IsPrimvarDirty(bits, id, displaceAmountToken())) {
        // One sample is enough for the amounts, and for the directions below, as
        // displacedHairVertices reads only the first.
        sampleFloatPrimvar(delegate, id, displaceAmountToken(), hairData.displaceAmountSamples, 1, false);
        changed = true;
    }
    if (HdChangeTracker::IsPrimvarDirty(bits, id, displaceDirToken())) {
        samplePrimvar(delegate, id, displaceDirToken(), hairData.displaceDirSamples, 1, false);
        changed = true;
    }
    // In mode 0 dirty velocities are neither read nor reported as a change.
    if (velocityMode != 0 &&
        (HdChangeTracker::IsPrimvarDirty(bits, id, HdTokens->velocities) || (bits & HdKeloDirtyVelocity))) {
        if (!samplePrimvarFromMap(primvars, HdTokens->velocities, hairData.velocitySamples, transformSampleCount))
            samplePrimvar(delegate, id, HdTokens->velocities, hairData.velocitySamples, 1, false);
        // Stays in the branch that has just read the velocities: run on samples kept from an
        // earlier sync, it would scale them again. It also takes the point samples, which is why
        // points are read first.
        scaleVelocitiesToFrames(hairData.pointSamples, hairData.velocitySamples,
                                exporter.renderSettings.framesPerSecond);
        changed = true;
    }
    return changed;
}

void HdKeloCurves::readSceneWidths(HdSceneDelegate* delegate, const HdKeloExporter& exporter, HdDirtyBits bits,
                                   std::size_t pointCount, float widthScale) {
    if (!HdChangeTracker::IsPrimvarDirty(bits, id, HdTokens->widths) && exportState.primvars.contains(HdTokens->widths))
        return;
    const VtValue value = delegate->Get(id, HdTokens->widths);
    // The value carries no interpolation here, so its length decides: one element is constant, one
    // per point is per vertex. Any other length, including a non-array value, whose array size is
    // 0, leaves the widths alone.
    if (value.GetArraySize() == 1)
        setSceneWidths(readWidths(exporter, pointCount, widthsEntry(value, HdInterpolationConstant), widthScale));
    else if (pointCount > 0 && value.GetArraySize() == pointCount)
        setSceneWidths(readWidths(exporter, pointCount, widthsEntry(value, HdInterpolationVertex), widthScale));
}

// Clears the default flag even for an empty list; Sync tests the count separately and still fills
// that case.
void HdKeloCurves::setSceneWidths(Kelo::KUtils::FloatRefList widths) {
    hairData.widths = std::move(widths);
    hairData.defaultWidths = false;
}

bool HdKeloCurves::collectMapChannels(HdKeloExporter& exporter, std::size_t pointCount, float widthScale,
                                      bool syncPrimvars) {
    hairData.mapChannels.clear();
    for (const auto& [primvar, entry] : exportState.primvars) {
        if (primvar == HdTokens->points) continue;
        // Widths already set from the scene win over the map's. The primvar then goes on as an
        // ordinary channel candidate and is exported only if the test below asks for its name.
        if (primvar == HdTokens->widths && (hairData.widths.count() == 0 || hairData.defaultWidths)) {
            setSceneWidths(readWidths(exporter, pointCount, entry, widthScale));
            continue;
        }
        const TfToken name = HdKeloTokens::mapPrimvarName(primvar);
        // Both tests use the mapped name, so a primvar is asked for under the name it will have in
        // the plug-in, not the one it has on the prim.
        if (!settings.userAttributeNames.contains(name) && !exporter.isPrimvarRequired(name)) continue;
        if (syncPrimvars && exporter.renderSettings.debugLevel >= 2)
            exporter.log(2, id.GetString() + ": Exporting additional primvar \"" + name.GetString() + "\"");
        Kelo::KUtils::VectorRefList values;
        const VtValue value = valueAtTimeZero(entry);
        if (entry.interpolation == HdInterpolationVertex) {
            // A channel of another length than the points has no vertex to follow.
            if (!vtValueToVectorList(value, values, 0, HdKelo::kConvertAny) ||
                static_cast<std::size_t>(values.count()) != pointCount)
                continue;
        } else if (entry.interpolation == HdInterpolationUniform) {
            values = uniformChannelValues(value, hairData.vertexCounts, static_cast<std::int64_t>(pointCount));
        }
        // Interpolations other than vertex and uniform match neither branch and arrive here
        // without values, so they make no channel.
        if (values.count() == 0) continue;
        // Uniform values have been spread over the vertices by now, so the hair's own vertex
        // counts describe channels of both kinds.
        hairData.mapChannels.push_back({std::move(values), hairData.vertexCounts, KUtils::CharString(name.GetText())});
    }
    // True whenever there is a channel, even one that has not changed; the content key then
    // decides whether that means new geometry.
    return !hairData.mapChannels.empty();
}

// Whatever HairExport::create takes from hairData has to be hashed here. A field written there but
// left out here would let different hair share one plug-in.
std::uint64_t HdKeloCurves::hairKey(HdSceneDelegate* delegate, HdKeloExporter& exporter) const {
    HdKeloCurvesData hashed;
    hashed.strandVertexCounts = hairData.vertexCounts;
    // The undisplaced points are hashed, with the displacement amounts and directions beside them,
    // so a change to any of the three changes what is hashed.
    hashed.hairVertices = vectorListsOf(hairData.pointSamples);
    hashed.velocities = vectorListsOf(hairData.velocitySamples);
    hashed.widths = hairData.widths;
    for (const FloatListSample& sample : hairData.displaceAmountSamples) hashed.vertexScalars.push_back(sample.list);
    hashed.vertexDirections = vectorListsOf(hairData.displaceDirSamples);
    for (const HdKeloHairMapChannel& channel : hairData.mapChannels)
        hashed.mapChannels.push_back({channel.values, channel.vertexCounts, channel.name.ptr() ? channel.name.ptr() : ""});
    const std::uint64_t words[] = {hashed.contentHash(),
                                   authoredParamsHash(delegate, exporter, id, exportState.primvars, kHairType, {})};
    return hashBytes(words, sizeof(words));
}
