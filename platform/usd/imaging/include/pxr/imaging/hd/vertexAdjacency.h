// Which faces meet at each point of a polygon mesh, as the smooth-normal
// computation walks them.
#pragma once

#include "pxr/imaging/hd/sceneDelegate.h"

#include <cstddef>
#include <utility>
#include <vector>

PXR_NAMESPACE_OPEN_SCOPE

class Hd_VertexAdjacency {
public:
    // One corner of a face: the points before and after it in the face.
    struct Corner {
        int previous;
        int next;
    };

    // Rebuilds the table from the topology. Faces with fewer than three
    // vertices, or running past the index list, or naming a negative point,
    // take no part.
    bool BuildAdjacencyTable(const HdMeshTopology* topology) {
        _corners.clear();
        const VtIntArray& counts = topology->faceVertexCounts;
        const VtIntArray& indices = topology->faceVertexIndices;
        const bool flip = topology->orientation == "leftHanded";
        std::size_t base = 0;
        for (const int count : counts) {
            if (count < 0) break;
            const auto n = static_cast<std::size_t>(count);
            if (base + n > indices.size()) break;
            bool usable = n >= 3;
            for (std::size_t k = 0; usable && k < n; ++k) usable = indices[base + k] >= 0;
            for (std::size_t k = 0; usable && k < n; ++k) {
                const auto point = static_cast<std::size_t>(indices[base + k]);
                if (point >= _corners.size()) _corners.resize(point + 1);
                int previous = indices[base + (k + n - 1) % n];
                int next = indices[base + (k + 1) % n];
                if (flip) std::swap(previous, next);
                _corners[point].push_back({previous, next});
            }
            base += n;
        }
        return true;
    }

    // The corners at `point`; none for a point no face uses.
    const std::vector<Corner>& GetCorners(std::size_t point) const {
        static const std::vector<Corner> none;
        return point < _corners.size() ? _corners[point] : none;
    }

private:
    std::vector<std::vector<Corner>> _corners;
};

PXR_NAMESPACE_CLOSE_SCOPE
