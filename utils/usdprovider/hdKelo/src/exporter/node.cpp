/*
 * Switches an exported object's visibility and writes its toon settings, both by setting
 * parameters on plug-ins whose handles an HdKeloNode holds. The parameter that hides an object
 * depends on its geometry kind, and some kinds have light or clipper plug-ins to switch as well.
 * Toon settings take their values from the node's primvars, and a successful read updates the
 * tracked setting before it is written.
 */
#include "hdKelo/exporter/node.h"

#include "hdKelo/exporter/exporter_interface.h"

#include <type_traits>

PXR_NAMESPACE_USING_DIRECTIVE
using namespace HdKelo;

namespace {

// The parameter through which each geometry kind shows its main plug-in:
// a plain node is "visible", a mesh light "invisible", the others "enabled".
void writeNodeVisibility(HdKeloExporterInterface& exporter, const Kelo::Plugin& node, HdKeloGeometryKind kind,
                         bool visible) {
    switch (kind) {
    case HdKeloGeometryKind::Plain:
        exporter.setBool(node, "visible", visible);
        break;
    case HdKeloGeometryKind::MeshLight:
        // The flag is inverted: visible = true writes invisible = false.
        exporter.setBool(node, "invisible", !visible);
        break;
    case HdKeloGeometryKind::EnvironmentFogGizmo:
    case HdKeloGeometryKind::Clipper:
    case HdKeloGeometryKind::FoamSource:
        exporter.setBool(node, "enabled", visible);
        break;
    }
}

}  // namespace

// The type of a setting's stored value picks the overload. The returned result is the exporter's
// own, and applyToonSettings ignores it.
bool writeToonValue(HdKeloExporterInterface& exporter, const Kelo::Plugin& toon, const std::string& name,
                    const KUtils::AColor& value) {
    return exporter.setAColorStr(toon, name, value);
}
bool writeToonValue(HdKeloExporterInterface& exporter, const Kelo::Plugin& toon, const std::string& name,
                    float value) {
    return exporter.setFloatStr(toon, name, value);
}
bool writeToonValue(HdKeloExporterInterface& exporter, const Kelo::Plugin& toon, const std::string& name,
                    int value) {
    return exporter.setIntStr(toon, name, value);
}
bool writeToonValue(HdKeloExporterInterface& exporter, const Kelo::Plugin& toon, const std::string& name,
                    bool value) {
    return exporter.setBoolStr(toon, name, value);
}

HdKeloNode::HdKeloNode() {
    // With at least 8 buckets and a load factor of 1.0, the table takes eight primvars before it
    // has to rehash.
    primvars.max_load_factor(1.0f);
    primvars.rehash(8);
}

void HdKeloNode::setNodeVisible(HdKeloExporterInterface& exporter, bool visible) const {
    if (nodeHandle.handle) writeNodeVisibility(exporter, nodeHandle, geometryKind, visible);
    // A mesh light lives in its light plug-in and a clipper mesh in its
    // clippers, not in a node: they are switched there. The light of a
    // prototype only serves its instances and stays off.
    if (geometryKind == HdKeloGeometryKind::MeshLight && lightHandle.handle)
        exporter.setBool(lightHandle, "enabled", visible && !instancesHandle.handle);
    if (geometryKind == HdKeloGeometryKind::Clipper)
        for (const Kelo::Plugin& clipper : prototypeExtraNodes) exporter.setBool(clipper, "enabled", visible);
    exporter.takePendingChanges();
}

void HdKeloNode::applyToonSettings(HdKeloExporterInterface& exporter) {
    const auto skipped = static_cast<std::size_t>(ToonProperty::outerOverlapThreshold);
    for (std::size_t i = 0; i < toonSettings.params.size(); ++i) {
        if (i == skipped) continue;
        std::visit(
            [&](auto& field) {
                // Settings of a type outside HdKeloToonValue compile to nothing here, so
                // writeToonValue needs no overload for them.
                if constexpr (HdKeloToonValue<std::decay_t<decltype(field.value)>>) {
                    const auto entry = primvars.find(field.attribute);
                    // Returning leaves the lambda, not the loop: the tracked setting and the
                    // plug-in keep what they had, and the next setting follows.
                    if (entry == primvars.end()) return;
                    // The read goes into a copy, so a failed one can't leave a changed value in
                    // the tracked setting.
                    auto read = field.value;
                    if (!readTrackedValue(valueAtTimeZero(entry->second), read, 0)) return;
                    field.value = read;
                    field.hasValue = true;
                    field.isDefault = false;
                    writeToonValue(exporter, toonHandle, field.parameter, field.value);
                }
            },
            toonSettings.params[i]);
    }
}
