// The curves of a basis-curves prim: the type, basis and wrap of all its
// curves, the vertex count of each curve and the optional vertex indices.
#pragma once

#include "pxr/base/tf/token.h"
#include "pxr/base/vt/types.h"

PXR_NAMESPACE_OPEN_SCOPE

class HdBasisCurvesTopology {
public:
    HdBasisCurvesTopology() = default;
    HdBasisCurvesTopology(const TfToken& curveType, const TfToken& curveBasis, const TfToken& curveWrap,
                          const VtIntArray& curveVertexCounts, const VtIntArray& curveIndices)
        : _curveType(curveType), _curveBasis(curveBasis), _curveWrap(curveWrap),
          _curveVertexCounts(curveVertexCounts), _curveIndices(curveIndices) {}

    const TfToken& GetCurveType() const { return _curveType; }
    const TfToken& GetCurveBasis() const { return _curveBasis; }
    const TfToken& GetCurveWrap() const { return _curveWrap; }
    const VtIntArray& GetCurveVertexCounts() const { return _curveVertexCounts; }
    const VtIntArray& GetCurveIndices() const { return _curveIndices; }
    std::size_t GetNumCurves() const { return _curveVertexCounts.size(); }

    bool operator==(const HdBasisCurvesTopology&) const = default;

private:
    TfToken _curveType;
    TfToken _curveBasis;
    TfToken _curveWrap;
    VtIntArray _curveVertexCounts;
    VtIntArray _curveIndices;
};

PXR_NAMESPACE_CLOSE_SCOPE
