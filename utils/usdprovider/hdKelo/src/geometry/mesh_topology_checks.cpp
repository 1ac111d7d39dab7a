#include "hdKelo/mesh_topology_checks.h"

#include "hdKelo/exporter.h"

namespace {

void reportIndexRepair(const HdKeloExporter& exporter, const std::string& primPath, const std::string& channelName) {
    exporter.warn(channelName.empty()
                      ? primPath + ": Face vertex index out of range."
                      : primPath + ": Face texture vertex index out of range for \"" + channelName + "\".");
}

}  // namespace

bool validateTriangleIndices(const HdKeloExporter& exporter, const std::string& primPath, int vertexCount,
                             Kelo::KUtils::IntRefList& triangles, const std::string& channelName) {
    if (triangles.count() < 3) return false;
    if (vertexCount <= 0) {
        // Every index is out of range: no triangle can stay.
        triangles = Kelo::KUtils::IntRefList();
        reportIndexRepair(exporter, primPath, {});
        return true;
    }
    bool repaired = false;
    const std::int32_t whole = triangles.count() / 3 * 3;
    for (std::int32_t t = 0; t < whole; t += 3) {
        const auto outside = [&](std::int32_t index) { return index < 0 || index >= vertexCount; };
        if (outside(triangles[t]) || outside(triangles[t + 1]) || outside(triangles[t + 2])) {
            triangles[t] = triangles[t + 1] = triangles[t + 2] = 0;
            repaired = true;
        }
    }
    if (repaired) reportIndexRepair(exporter, primPath, channelName);
    return repaired;
}
