// The tags of a subdivision surface that are not part of its faces: edge
// creases (runs of vertices, their lengths and sharpness), corners and the
// boundary interpolation rules.
#pragma once

#include "pxr/base/tf/token.h"
#include "pxr/base/vt/types.h"

PXR_NAMESPACE_OPEN_SCOPE

class PxOsdSubdivTags {
public:
    PxOsdSubdivTags() = default;

    const TfToken& GetVertexInterpolationRule() const { return _vertexInterpolationRule; }
    void SetVertexInterpolationRule(TfToken rule) { _vertexInterpolationRule = std::move(rule); }
    const TfToken& GetFaceVaryingInterpolationRule() const { return _faceVaryingInterpolationRule; }
    void SetFaceVaryingInterpolationRule(TfToken rule) { _faceVaryingInterpolationRule = std::move(rule); }

    // Each crease is a run of `length` vertices taken in order from the
    // indices; its weight is one per crease or one per edge of the run.
    const VtIntArray& GetCreaseIndices() const { return _creaseIndices; }
    void SetCreaseIndices(const VtIntArray& indices) { _creaseIndices = indices; }
    const VtIntArray& GetCreaseLengths() const { return _creaseLengths; }
    void SetCreaseLengths(const VtIntArray& lengths) { _creaseLengths = lengths; }
    const VtFloatArray& GetCreaseWeights() const { return _creaseWeights; }
    void SetCreaseWeights(const VtFloatArray& weights) { _creaseWeights = weights; }

    const VtIntArray& GetCornerIndices() const { return _cornerIndices; }
    void SetCornerIndices(const VtIntArray& indices) { _cornerIndices = indices; }
    const VtFloatArray& GetCornerWeights() const { return _cornerWeights; }
    void SetCornerWeights(const VtFloatArray& weights) { _cornerWeights = weights; }

    bool operator==(const PxOsdSubdivTags&) const = default;

private:
    TfToken _vertexInterpolationRule;
    TfToken _faceVaryingInterpolationRule;
    VtIntArray _creaseIndices;
    VtIntArray _creaseLengths;
    VtFloatArray _creaseWeights;
    VtIntArray _cornerIndices;
    VtFloatArray _cornerWeights;
};

PXR_NAMESPACE_CLOSE_SCOPE
