// The UsdGeom schema classes. Each has the header USD gives it
// ("pxr/usd/usdGeom/mesh.h" and so on), which includes this one.
#pragma once

#include "pxr/base/gf/camera.h"
#include "pxr/base/gf/matrix4d.h"
#include "pxr/usd/usd/schemaBase.h"
#include "pxr/usd/usdGeom/tokens.h"
#include "pxr/usd/usdGeom/xformOp.h"

#include <vector>

// Typed views over prims: each schema class ties a prim type name to accessors for its attributes
// and relationships, and C++ inheritance passes shared ones down, so a mesh view also reaches
// points, display color, extent, transform ops and visibility. Transforms flow from the ops listed
// in xformOpOrder to a local matrix, which is combined with those of the ancestors for world
// space. UsdGeomPrimvar wraps a single attribute instead of a prim, and UsdGeomPrimvarsAPI finds
// or creates such attributes on a prim. The free functions at the end deal with the units and up
// axis of a whole stage.
PXR_NAMESPACE_OPEN_SCOPE

class USDGEOM_API UsdGeomImageable : public UsdTyped {
    PXR_SCHEMA_CLASS(UsdGeomImageable, UsdTyped, "Imageable")
    PXR_SCHEMA_ATTR(Visibility, "visibility")
    PXR_SCHEMA_ATTR(Purpose, "purpose")
    PXR_SCHEMA_REL(ProxyPrim, "proxyPrim")

    // "invisible" when this prim or an ancestor is invisible at `time`.
    TfToken ComputeVisibility(UsdTimeCode time = UsdTimeCode::Default()) const;
    // The purpose of the nearest prim, this one or an ancestor, that authors one.
    TfToken ComputePurpose() const;
    // An invisible ancestor hides its whole subtree, so a value on this prim alone cannot show it
    // while an ancestor stays invisible. With the default time argument, time samples in the same
    // layer still win at numeric times.
    void MakeVisible(UsdTimeCode time = UsdTimeCode::Default()) const;
    void MakeInvisible(UsdTimeCode time = UsdTimeCode::Default()) const;
    // The time has no default here: the caller must choose, since UsdTimeCode::Default() reads
    // default values only and misses animation held in time samples.
    GfMatrix4d ComputeLocalToWorldTransform(UsdTimeCode time) const;
    // With row vectors, local x parent-to-world gives local-to-world, unless the prim resets the
    // transform stack; then its local transform stands alone.
    GfMatrix4d ComputeParentToWorldTransform(UsdTimeCode time) const;
};

class USDGEOM_API UsdGeomXformable : public UsdGeomImageable {
    PXR_SCHEMA_CLASS(UsdGeomXformable, UsdGeomImageable, "Xformable")
    PXR_SCHEMA_ATTR(XformOpOrder, "xformOpOrder")

    // True for "xformOpOrder" and every "xformOp:" attribute.
    static bool IsTransformationAffectedByAttrNamed(const TfToken& attrName) {
        // The order attribute needs its own test because it lacks the colon. "xformOp:translate"
        // passes the prefix test, while a name such as "xformOpacity" fails both.
        return attrName == "xformOpOrder" || attrName.GetString().starts_with("xformOp:");
    }

    // The ops in "xformOpOrder"; those before the last "!resetXformStack!"
    // are dropped, and `resetsXformStack` says whether there was one.
    std::vector<UsdGeomXformOp> GetOrderedXformOps(bool* resetsXformStack) const;
    bool GetResetXformStack() const;
    bool SetResetXformStack(bool reset) const;
    // Appends an op; fails (empty op) when one of that name exists.
    UsdGeomXformOp AddXformOp(UsdGeomXformOp::Type type,
                              UsdGeomXformOp::Precision precision = UsdGeomXformOp::PrecisionDouble,
                              const TfToken& suffix = TfToken(), bool isInverseOp = false) const;
    // Ops added later apply to a point earlier: translate, then rotate, then scale added in that
    // sequence scales the point first. The suffix lets two ops of one type coexist, as in
    // "xformOp:translate:pivot".
    UsdGeomXformOp AddTranslateOp(UsdGeomXformOp::Precision p = UsdGeomXformOp::PrecisionDouble,
                                  const TfToken& suffix = TfToken(), bool inverse = false) const {
        return AddXformOp(UsdGeomXformOp::TypeTranslate, p, suffix, inverse);
    }
    // Defaults to float, unlike translate, so the attribute holds a float3 rather than a double3
    // unless the caller asks otherwise.
    UsdGeomXformOp AddScaleOp(UsdGeomXformOp::Precision p = UsdGeomXformOp::PrecisionFloat,
                              const TfToken& suffix = TfToken(), bool inverse = false) const {
        return AddXformOp(UsdGeomXformOp::TypeScale, p, suffix, inverse);
    }
    // One value holds three angles in degrees, applied about X first, then Y, then Z.
    UsdGeomXformOp AddRotateXYZOp(UsdGeomXformOp::Precision p = UsdGeomXformOp::PrecisionFloat,
                                  const TfToken& suffix = TfToken(), bool inverse = false) const {
        return AddXformOp(UsdGeomXformOp::TypeRotateXYZ, p, suffix, inverse);
    }
    // The rotation is a quaternion, which avoids the axis order that the Euler ops depend on.
    UsdGeomXformOp AddOrientOp(UsdGeomXformOp::Precision p = UsdGeomXformOp::PrecisionFloat,
                               const TfToken& suffix = TfToken(), bool inverse = false) const {
        return AddXformOp(UsdGeomXformOp::TypeOrient, p, suffix, inverse);
    }
    // Double is the default because USD's matrix value types exist in double precision only.
    UsdGeomXformOp AddTransformOp(UsdGeomXformOp::Precision p = UsdGeomXformOp::PrecisionDouble,
                                  const TfToken& suffix = TfToken(), bool inverse = false) const {
        return AddXformOp(UsdGeomXformOp::TypeTransform, p, suffix, inverse);
    }
    // An op attribute counts only while xformOpOrder lists it, so emptying the order drops the ops
    // even where their attributes stay on the prim.
    bool ClearXformOpOrder() const;
    // The product of the ops (the last listed applies first to a point).
    bool GetLocalTransformation(GfMatrix4d* transform, bool* resetsXformStack,
                                UsdTimeCode time = UsdTimeCode::Default()) const;
    // A true result is a hint and not proof: time samples may all hold the same value.
    bool TransformMightBeTimeVarying() const;

    // Keeps the op list and reset flag so that one prim can be evaluated at many times without
    // reading xformOpOrder again. Build a new query after the order changes, as the stored list
    // does not follow it.
    class USDGEOM_API XformQuery {
    public:
        XformQuery() = default;
        explicit XformQuery(const UsdGeomXformable& xformable);
        // Unlike the method of the same name on UsdGeomXformable, this one does not report a
        // reset. Check GetResetXformStack() before combining the result with a parent transform.
        bool GetLocalTransformation(GfMatrix4d* transform, UsdTimeCode time) const;
        bool GetResetXformStack() const { return _resets; }
        bool TransformMightBeTimeVarying() const;

    private:
        std::vector<UsdGeomXformOp> _ops;
        bool _resets = false;
    };
};

class USDGEOM_API UsdGeomXform : public UsdGeomXformable {
    PXR_SCHEMA_CLASS(UsdGeomXform, UsdGeomXformable, "Xform")
};

// Derives from UsdGeomImageable and not UsdGeomXformable: it groups prims and carries visibility
// and purpose, but has no transform ops of its own.
class USDGEOM_API UsdGeomScope : public UsdGeomImageable {
    PXR_SCHEMA_CLASS(UsdGeomScope, UsdGeomImageable, "Scope")
};

// The extent is a pair of points, minimum then maximum, in the prim's local space, before its own
// transform ops apply.
class USDGEOM_API UsdGeomBoundable : public UsdGeomXformable {
    PXR_SCHEMA_CLASS(UsdGeomBoundable, UsdGeomXformable, "Boundable")
    PXR_SCHEMA_ATTR(Extent, "extent")
};

class USDGEOM_API UsdGeomGprim : public UsdGeomBoundable {
    PXR_SCHEMA_CLASS(UsdGeomGprim, UsdGeomBoundable, "Gprim")
    PXR_SCHEMA_ATTR(DisplayColor, "primvars:displayColor")
    PXR_SCHEMA_ATTR(DisplayOpacity, "primvars:displayOpacity")
    PXR_SCHEMA_ATTR(DoubleSided, "doubleSided")
    PXR_SCHEMA_ATTR(Orientation, "orientation")
};

// Velocities are in units per second, not per time code, so the stage's time codes per second must
// enter any motion computed from them.
class USDGEOM_API UsdGeomPointBased : public UsdGeomGprim {
    PXR_SCHEMA_CLASS(UsdGeomPointBased, UsdGeomGprim, "PointBased")
    PXR_SCHEMA_ATTR(Points, "points")
    PXR_SCHEMA_ATTR(Velocities, "velocities")
    PXR_SCHEMA_ATTR(Accelerations, "accelerations")
    PXR_SCHEMA_ATTR(Normals, "normals")
    // The "interpolation" metadata of the normals ("vertex" when unauthored).
    TfToken GetNormalsInterpolation() const;
};

// The counts cut the flat index list into faces, so their sum must equal its length. Two quads
// sharing an edge have counts [4, 4] and eight indices into six points.
class USDGEOM_API UsdGeomMesh : public UsdGeomPointBased {
    PXR_SCHEMA_CLASS(UsdGeomMesh, UsdGeomPointBased, "Mesh")
    PXR_SCHEMA_ATTR(FaceVertexIndices, "faceVertexIndices")
    PXR_SCHEMA_ATTR(FaceVertexCounts, "faceVertexCounts")
    PXR_SCHEMA_ATTR(SubdivisionScheme, "subdivisionScheme")
    PXR_SCHEMA_ATTR(InterpolateBoundary, "interpolateBoundary")
    PXR_SCHEMA_ATTR(HoleIndices, "holeIndices")
};

class USDGEOM_API UsdGeomPoints : public UsdGeomPointBased {
    PXR_SCHEMA_CLASS(UsdGeomPoints, UsdGeomPointBased, "Points")
    PXR_SCHEMA_ATTR(Widths, "widths")
    PXR_SCHEMA_ATTR(Ids, "ids")
};

// The counts split the one points array into consecutive curves: [4, 3] makes the first four
// points one curve and the next three another.
class USDGEOM_API UsdGeomCurves : public UsdGeomPointBased {
    PXR_SCHEMA_CLASS(UsdGeomCurves, UsdGeomPointBased, "Curves")
    PXR_SCHEMA_ATTR(CurveVertexCounts, "curveVertexCounts")
    PXR_SCHEMA_ATTR(Widths, "widths")
};

// The basis matters only when the type is cubic; linear curves ignore it.
class USDGEOM_API UsdGeomBasisCurves : public UsdGeomCurves {
    PXR_SCHEMA_CLASS(UsdGeomBasisCurves, UsdGeomCurves, "BasisCurves")
    PXR_SCHEMA_ATTR(Type, "type")
    PXR_SCHEMA_ATTR(Basis, "basis")
    PXR_SCHEMA_ATTR(Wrap, "wrap")
};

class USDGEOM_API UsdGeomSphere : public UsdGeomGprim {
    PXR_SCHEMA_CLASS(UsdGeomSphere, UsdGeomGprim, "Sphere")
    PXR_SCHEMA_ATTR(Radius, "radius")
};

// Focal length and apertures share a unit, so it cancels in the field of view, 2 * atan(aperture /
// (2 * focal length)): 36 and 50 give about 39.6 degrees.
class USDGEOM_API UsdGeomCamera : public UsdGeomXformable {
    PXR_SCHEMA_CLASS(UsdGeomCamera, UsdGeomXformable, "Camera")
    PXR_SCHEMA_ATTR(Projection, "projection")
    PXR_SCHEMA_ATTR(HorizontalAperture, "horizontalAperture")
    PXR_SCHEMA_ATTR(VerticalAperture, "verticalAperture")
    PXR_SCHEMA_ATTR(HorizontalApertureOffset, "horizontalApertureOffset")
    PXR_SCHEMA_ATTR(VerticalApertureOffset, "verticalApertureOffset")
    PXR_SCHEMA_ATTR(FocalLength, "focalLength")
    PXR_SCHEMA_ATTR(ClippingRange, "clippingRange")
    PXR_SCHEMA_ATTR(FStop, "fStop")
    PXR_SCHEMA_ATTR(FocusDistance, "focusDistance")
    PXR_SCHEMA_ATTR(ShutterOpen, "shutter:open")
    PXR_SCHEMA_ATTR(ShutterClose, "shutter:close")
    // The lens and film back at `time`, with the camera's world transform.
    GfCamera GetCamera(UsdTimeCode time) const;
};

// Each entry of protoIndices is one instance and selects a target of the prototypes relationship
// by position. With [0, 1, 0] there are three instances, the third reusing the first prototype, so
// reordering the targets changes what is drawn.
class USDGEOM_API UsdGeomPointInstancer : public UsdGeomBoundable {
    PXR_SCHEMA_CLASS(UsdGeomPointInstancer, UsdGeomBoundable, "PointInstancer")
    PXR_SCHEMA_REL(Prototypes, "prototypes")
    PXR_SCHEMA_ATTR(ProtoIndices, "protoIndices")
    PXR_SCHEMA_ATTR(Ids, "ids")
    PXR_SCHEMA_ATTR(Positions, "positions")
    PXR_SCHEMA_ATTR(Orientations, "orientations")
    PXR_SCHEMA_ATTR(Scales, "scales")
    PXR_SCHEMA_ATTR(Velocities, "velocities")
    PXR_SCHEMA_ATTR(Accelerations, "accelerations")
    PXR_SCHEMA_ATTR(AngularVelocities, "angularVelocities")
    PXR_SCHEMA_ATTR(InvisibleIds, "invisibleIds")

    enum ProtoXformInclusion { IncludeProtoXform, ExcludeProtoXform };
    // ApplyMask leaves hidden instances out of the result, which shifts later positions. A caller
    // that matches matrices to protoIndices by position needs IgnoreMask.
    enum MaskApplication { ApplyMask, IgnoreMask };

    // One flag per instance, false for invisible ids and (metadata
    // "inactiveIds") inactive ones; empty when every instance shows.
    std::vector<bool> ComputeMaskAtTime(UsdTimeCode time, const VtInt64Array* ids = nullptr) const;
    // Per instance: prototype transform x scale x orientation x translation
    // (row vectors), positions moved by velocities from `baseTime` to `time`.
    // False when positions are missing or the arrays disagree in length.
    bool ComputeInstanceTransformsAtTime(VtArray<GfMatrix4d>* xforms, UsdTimeCode time, UsdTimeCode baseTime,
                                         ProtoXformInclusion doProtoXforms = IncludeProtoXform,
                                         MaskApplication applyMask = ApplyMask) const;
    // At the default time, protoIndices authored only as time samples are not seen; pass a numeric
    // time for animated instancers.
    std::size_t GetInstanceCount(UsdTimeCode time = UsdTimeCode::Default()) const;
};

// Not a UsdGeomImageable, so it has no visibility or purpose accessors. Its indices refer to
// elements of the parent geometry, such as faces.
class USDGEOM_API UsdGeomSubset : public UsdTyped {
    // The type name keeps "Geom", whereas the other schema classes here drop the whole "UsdGeom"
    // prefix.
    PXR_SCHEMA_CLASS(UsdGeomSubset, UsdTyped, "GeomSubset")
    PXR_SCHEMA_ATTR(ElementType, "elementType")
    PXR_SCHEMA_ATTR(Indices, "indices")
    PXR_SCHEMA_ATTR(FamilyName, "familyName")

    // The GeomSubset children of `geom`, in child order, filtered by element
    // type and family when those are given.
    static std::vector<UsdGeomSubset> GetGeomSubsets(const UsdGeomImageable& geom,
                                                     const TfToken& elementType = TfToken(),
                                                     const TfToken& familyName = TfToken());
};

class USDGEOM_API UsdGeomPrimvar {
public:
    UsdGeomPrimvar() = default;
    // Accepts an attribute of whatever name without checking it, so test the object as a bool
    // before relying on it.
    explicit UsdGeomPrimvar(const UsdAttribute& attribute) : _attribute(attribute) {}

    static bool IsPrimvar(const UsdAttribute& attribute);
    explicit operator bool() const { return IsPrimvar(_attribute); }
    const UsdAttribute& GetAttr() const { return _attribute; }
    // The full attribute name, such as "primvars:displayColor", for which GetPrimvarName() gives
    // "displayColor".
    TfToken GetName() const { return _attribute.GetName(); }
    // The name without "primvars:".
    TfToken GetPrimvarName() const;
    SdfValueTypeName GetTypeName() const { return _attribute.GetTypeName(); }
    // "constant" when unauthored.
    TfToken GetInterpolation() const;
    bool SetInterpolation(const TfToken& interpolation) const;
    // How many consecutive values make up one element: with size 2, ten vertices need twenty
    // values.
    int GetElementSize() const;
    bool IsIndexed() const;
    UsdAttribute GetIndicesAttr() const;
    // Returns the values as stored, without applying indices. Two values with indices [0, 1, 1, 0]
    // come back as two here and as four from ComputeFlattened().
    bool Get(VtValue* value, UsdTimeCode time = UsdTimeCode::Default()) const { return _attribute.Get(value, time); }
    // T must fit the attribute's value type, for example VtArray<GfVec3f> for color3f[]; the
    // VtValue overload suits callers that do not know the type beforehand.
    template <class T>
    bool Get(T* value, UsdTimeCode time = UsdTimeCode::Default()) const {
        return _attribute.Get(value, time);
    }
    // The values, expanded through the indices when indexed.
    bool ComputeFlattened(VtValue* value, UsdTimeCode time = UsdTimeCode::Default()) const;

private:
    UsdAttribute _attribute;
};

class USDGEOM_API UsdGeomPrimvarsAPI : public UsdAPISchemaBase {
public:
    static constexpr const char* schemaTypeName = "PrimvarsAPI";
    explicit UsdGeomPrimvarsAPI(const UsdPrim& prim = UsdPrim()) : UsdAPISchemaBase(prim, "", false) {}
    // Lets a typed schema object, such as a UsdGeomMesh, be passed directly; only its prim is
    // used.
    explicit UsdGeomPrimvarsAPI(const UsdSchemaBase& schema) : UsdGeomPrimvarsAPI(schema.GetPrim()) {}

    UsdGeomPrimvar GetPrimvar(const TfToken& name) const;
    // Follows the primvar's own bool test, so an attribute that fails IsPrimvar() counts as
    // absent.
    bool HasPrimvar(const TfToken& name) const { return static_cast<bool>(GetPrimvar(name)); }
    // Every primvar of the prim, in property order.
    std::vector<UsdGeomPrimvar> GetPrimvars() const;
    std::vector<UsdGeomPrimvar> GetAuthoredPrimvars() const;
    // The defaults, an empty token and -1, stand for "not given"; with no interpolation authored,
    // GetInterpolation() reports "constant".
    UsdGeomPrimvar CreatePrimvar(const TfToken& name, const SdfValueTypeName& typeName,
                                 const TfToken& interpolation = TfToken(), int elementSize = -1) const;
};

// The axis is stage metadata, "Y" or "Z", and applies to the whole stage rather than to a prim.
USDGEOM_API TfToken UsdGeomGetStageUpAxis(const UsdStageWeakPtr& stage);
USDGEOM_API bool UsdGeomSetStageUpAxis(const UsdStageWeakPtr& stage, const TfToken& axis);
// Multiply a stage length by this to get meters: at 0.01, 180 units are 1.8 meters.
USDGEOM_API double UsdGeomGetStageMetersPerUnit(const UsdStageWeakPtr& stage);
// Changes how lengths are interpreted and does not rescale geometry: going from 0.01 to 1 makes
// the same 180 units mean 180 meters.
USDGEOM_API bool UsdGeomSetStageMetersPerUnit(const UsdStageWeakPtr& stage, double metersPerUnit);

PXR_NAMESPACE_CLOSE_SCOPE
