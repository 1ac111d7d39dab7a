#include "hdKelo/exporter/exporter.h"

#include <array>
#include <cmath>
#include <numbers>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

struct FilterKind {
    const char* type;
    bool writesSize;
};

// Image-sampler filter kinds 1 to 8; kind 0 removes the filter.
constexpr std::array<FilterKind, 8> kFilterKinds{{
    {"FilterBox", true},
    {"FilterArea", true},
    {"FilterTriangle", true},
    {"FilterLanczos", true},
    {"FilterSinc", true},
    {"FilterCatmullRom", false},
    {"FilterGaussian", true},
    {"FilterCookVariable", true},
}};

constexpr const char* kAAFilterName = "kfuAAFilter";

}  // namespace

void HdKeloExporter::createClayMaterial() {
    if (!*renderer) return;
    const Kelo::Plugin texture = getOrCreatePlugin("|data|tex|clay", "TexAColor");
    writeDirect(texture, "texture", KUtils::AColor{{0.5f, 0.5f, 0.5f}, 0.5f});
    const Kelo::Plugin brdf = getOrCreatePlugin("|data|brdf|clay", "BRDFDiffuse");
    writeDirect(brdf, "color", KUtils::Color{0.5f, 0.5f, 0.5f});
    clayMaterial = getOrCreatePlugin("|data|mtl|clay", "MtlSingleBRDF");
    writeDirect(clayMaterial, "brdf", brdf);
}

Kelo::Plugin HdKeloExporter::getSampler() {
    if (!sceneState.sampler.handle) {
        sceneState.sampler = getOrCreatePlugin("|data|re|sampler", "TexSampler");
        // Text parameters: the renderer refuses the bool and they keep their defaults.
        for (const char* name : {"uv_set_name", "reference_vertex_attr", "reference_normal_attr"})
            writeDirect(sceneState.sampler, name, true);
    }
    return sceneState.sampler;
}

void HdKeloExporter::updateAAFilter() {
    if (!sceneState.isTopLevel) return;
    const int kind = renderSettings.filterType;
    if (kind == 0) {
        deletePlugin(sceneState.aaFilter);
        return;
    }
    if (kind < 1 || kind > static_cast<int>(kFilterKinds.size())) return;
    const FilterKind& filter = kFilterKinds[static_cast<std::size_t>(kind - 1)];
    sceneState.aaFilter = getOrCreatePlugin(kAAFilterName, filter.type);
    if (filter.writesSize) setFloat(sceneState.aaFilter, "size", renderSettings.filterSize);
}

void HdKeloExporter::registerHairPlugin(int key, const Kelo::Plugin& hair) {
    const std::lock_guard hold(globalHairTree.mutex);
    if (!globalHairTree.enabled) {
        setInt(hair, "use_global_hair_tree", 0);
        return;
    }
    if (globalHairTree.firstKey < 0) {
        globalHairTree.firstKey = key;
    } else if (key != globalHairTree.firstKey) {
        globalHairTree.enabled = 0;
        setInt(hair, "use_global_hair_tree", 0);
        for (const Kelo::Plugin& earlier : globalHairTree.plugins) setInt(earlier, "use_global_hair_tree", 0);
        globalHairTree.plugins.clear();
    }
    if (globalHairTree.enabled) globalHairTree.plugins.push_back(hair);
}

void HdKeloExporter::writeCylinderMesh(const Kelo::Plugin& mesh, float radius, float length, int segments,
                                       bool capped) {
    // Fewer than one segment has no ring to build.
    if (segments < 1) return;
    const float h = length / 2.0f;
    const auto n = static_cast<std::int32_t>(segments);
    const std::int32_t first = capped ? 2 : 0;
    Kelo::KUtils::VectorRefList vertices;
    vertices.allocate(first + 2 * (n + 1));
    if (capped) {
        vertices[0] = {-h, 0.0f, 0.0f};
        vertices[1] = {h, 0.0f, 0.0f};
    }
    const double step = 2.0 * std::numbers::pi / segments;
    for (std::int32_t i = 0; i <= n; ++i) {
        const double angle = i * step;
        const auto y = static_cast<float>(std::sin(angle) * radius);
        const auto z = static_cast<float>(-std::cos(angle) * radius);
        vertices[first + 2 * i] = {-h, y, z};
        vertices[first + 2 * i + 1] = {h, y, z};
    }
    Kelo::KUtils::IntRefList faces;
    faces.allocate(3 * (capped ? 4 * n : 2 * n));
    std::int32_t at = 0;
    const auto triangle = [&](std::int32_t a, std::int32_t b, std::int32_t c) {
        faces[at++] = a;
        faces[at++] = b;
        faces[at++] = c;
    };
    for (std::int32_t j = 0; j < n; ++j) {
        if (capped) {
            const std::int32_t m = 2 + 2 * j;
            triangle(0, m + 2, m);
            triangle(m, m + 2, m + 3);
            triangle(m + 3, m + 1, m);
            triangle(1, m + 1, m + 3);
        } else {
            const std::int32_t m = 2 * j + 3;
            triangle(m - 3, m - 1, m);
            triangle(m, m - 2, m - 3);
        }
    }
    setVectorList(mesh, "vertices", vertices);
    setIntList(mesh, "faces", faces);
}

void HdKeloExporter::setCurrentFrame(double frame) {
    Kelo::KeloRenderer* attached = *renderer;
    if (!attached) return;
    currentFrame = frame;
    const std::lock_guard hold(mutex);
    attached->clearKeyFramesUpToTime(frame);
}

void HdKeloExporter::markSkipNode(const Kelo::Plugin& plugin) {
    Kelo::KeloRenderer* attached = *renderer;
    if (!attached) return;
    const std::lock_guard hold(mutex);
    attached->setSkipMarker(plugin, 1);
}

void HdKeloExporter::setActiveCameraState(const HdKeloCameraState& state) { sceneState.activeCameraState = state; }

SdfPath HdKeloExporter::getActiveCameraPath() const { return sceneState.activeCameraState.path; }
