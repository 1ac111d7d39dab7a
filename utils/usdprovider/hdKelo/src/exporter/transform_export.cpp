#include "hdKelo/exporter/exporter.h"
#include "hdKelo/exporter/plugin_values.h"

#include "plugin_text.h"

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// The transform parameter of a plug-in type.
const char* transformParameter(const std::string& type) {
    if (type == "SklShaderSim") return "node_transform";
    if (type == "GeomInstancer") return "base_transform";
    return "transform";
}

// The sample-count parameter of a plug-in type, or null.
const char* sampleCountParameter(const std::string& type) {
    if (type == "Node") return "nsamples";
    if (type == "RenderView") return "frame_samples";
    return nullptr;
}

}  // namespace

KUtils::Transform HdKeloExporter::stageTransform(const GfMatrix4d& matrix, int flags) const {
    KUtils::Transform transform;
    gfMatrixToKeloTransform(transform.m, matrix, flags);
    transform.offset = {static_cast<float>(matrix[3][0]), static_cast<float>(matrix[3][1]),
                        static_cast<float>(matrix[3][2])};
    return transform;
}

KUtils::Transform HdKeloExporter::rendererTransform(const GfMatrix4d& matrix, int flags) const {
    KUtils::Transform transform = stageTransform(matrix, flags);
    applySceneTransform(transform);
    return transform;
}

void HdKeloExporter::exportTransform(const Kelo::Plugin& plugin, const HdKeloMatrixSamples& samples, int flags) {
    const std::string type = HdKelo::pluginTypeText(plugin);
    const char* parameter = transformParameter(type);
    // An instancer's base transform is applied before its instances', which
    // are in the stage's space: the scene transform is its node's alone.
    const bool inStageSpace = type == "GeomInstancer";
    const auto converted = [&](const GfMatrix4d& matrix) {
        return inStageSpace ? stageTransform(matrix, flags) : rendererTransform(matrix, flags);
    };
    if (samples.count <= 1) {
        setTransform(plugin, parameter, converted(samples.count ? samples.values[0] : GfMatrix4d(1.0)));
    } else {
        for (std::size_t i = 0; i < samples.count; ++i)
            setTransformAtTime(plugin, parameter, converted(samples.values[i]), samples.times[i]);
    }
    if (const char* count = sampleCountParameter(type))
        setInt(plugin, count, static_cast<int>(std::max<std::size_t>(samples.count, 1)));
}

void HdKeloExporter::exportIndexedTransformSamples(const Kelo::Plugin& plugin, const HdKeloMatrixArraySamples& samples,
                                                   int element, int flags) {
    const char* parameter = HdKelo::pluginTypeText(plugin) == "SklShaderSim" ? "node_transform" : "transform";
    for (std::size_t i = 0; i < samples.count; ++i) {
        const VtArray<GfMatrix4d>& matrices = samples.values[i];
        if (element < 0 || static_cast<std::size_t>(element) >= matrices.size()) continue;
        setTransformAtTime(plugin, parameter, rendererTransform(matrices[static_cast<std::size_t>(element)], flags),
                           samples.times[i]);
    }
}
