/*
 * Reads and authors the geometry side of USD prims: visibility, purpose, transforms, cameras,
 * point instances, subsets, primvars and stage units. Most reads go through ValueOr, which swaps
 * in a fallback for a missing or unconvertible value. Transforms flow from xformOpOrder through
 * GetOrderedXformOps into an XformQuery, which multiplies the ops into a local matrix;
 * ComputeLocalToWorldTransform then chains local matrices up the ancestors. Matrices act on row
 * vectors, so the left factor of a product applies to a point first. A primvar is a value
 * attribute with an optional `:indices` companion, and ComputeFlattened joins the two.
 */
#include "pxr/usd/usdGeom/schemas.h"

#include <algorithm>
#include <cmath>
#include <numbers>

PXR_NAMESPACE_OPEN_SCOPE

const UsdGeomTokensType* UsdGeomTokensAccess::operator->() const {
    // The tokens are matched to the struct by position alone, so a new token must go in at the
    // same place here as in the struct's declaration; a swap would still compile and give names
    // the wrong text.
    static const UsdGeomTokensType tokens{
        TfToken("x"), TfToken("y"), TfToken("z"), TfToken("X"), TfToken("Y"), TfToken("Z"),
        TfToken("inherited"), TfToken("invisible"), TfToken("visible"),
        TfToken("default"), TfToken("render"), TfToken("proxy"), TfToken("guide"),
        TfToken("rightHanded"), TfToken("leftHanded"),
        TfToken("constant"), TfToken("uniform"), TfToken("varying"), TfToken("vertex"), TfToken("faceVarying"),
        TfToken("perspective"), TfToken("orthographic"),
        TfToken("face"), TfToken("point"), TfToken("edge"), TfToken("materialBind"),
        TfToken("xformOpOrder"), TfToken("visibility"), TfToken("purpose"), TfToken("points"), TfToken("normals"),
        TfToken("extent"), TfToken("orientation"),
        TfToken("faceVertexCounts"), TfToken("faceVertexIndices"), TfToken("widths"), TfToken("curveVertexCounts"),
        TfToken("radius"),
        TfToken("protoIndices"), TfToken("positions"), TfToken("orientations"), TfToken("scales"),
        TfToken("velocities"), TfToken("accelerations"), TfToken("angularVelocities"), TfToken("ids"),
        TfToken("invisibleIds"), TfToken("prototypes"),
        TfToken("upAxis"), TfToken("metersPerUnit")};
    return &tokens;
}

namespace {

const TfToken kReset("!resetXformStack!");
const std::string kInvert = "!invert!";

// Gives the attribute's value at `time` converted to T. A missing value and one that cannot be
// cast to T both yield `fallback`, so callers cannot tell the two apart. The cast lets a value
// authored in another precision still be read, such as a double where a float is wanted.
template <class T>
T ValueOr(const UsdAttribute& attribute, UsdTimeCode time, T fallback) {
    VtValue value;
    if (!attribute.Get(&value, time)) return fallback;
    const VtValue cast = value.Cast<T>();
    return cast.IsEmpty() ? fallback : cast.UncheckedGet<T>();
}

// Builds the rotation from a quaternion, which takes half the angle: degrees * pi / 360 is half of
// the angle in radians. For 90 degrees `half` is pi/4, so the real part and the chosen axis
// component are both about 0.7071. `axis` must be 0, 1 or 2 for x, y or z.
GfMatrix4d RotateAbout(int axis, double degrees) {
    const double half = degrees * std::numbers::pi / 360.0;
    GfVec3d imaginary;
    imaginary[static_cast<std::size_t>(axis)] = std::sin(half);
    GfMatrix4d m;
    m.SetRotate(GfQuatd(std::cos(half), imaginary));
    return m;
}

}  // namespace

// ---- imageable

TfToken UsdGeomImageable::ComputeVisibility(UsdTimeCode time) const {
    // One invisible ancestor hides the whole subtree, so the walk goes on to the root unless it
    // finds one. Prims that are not imageable are stepped over. The answer is `inherited` or
    // `invisible`, and an authored `visible` counts as not hidden.
    for (UsdPrim p = _prim; p && !p.IsPseudoRoot(); p = p.GetParent()) {
        const UsdGeomImageable imageable(p);
        if (imageable && ValueOr(imageable.GetVisibilityAttr(), time, UsdGeomTokens->inherited) ==
                             UsdGeomTokens->invisible)
            return UsdGeomTokens->invisible;
    }
    return UsdGeomTokens->inherited;
}

// The nearest authored purpose wins, starting at this prim and going up. Authoring is what is
// tested, not the value, so a child that explicitly says `default` under a `proxy` parent stays
// `default`. Purpose is read at the default time, as it is not treated as animated.
TfToken UsdGeomImageable::ComputePurpose() const {
    for (UsdPrim p = _prim; p && !p.IsPseudoRoot(); p = p.GetParent()) {
        const UsdGeomImageable imageable(p);
        if (imageable && imageable.GetPurposeAttr().HasAuthoredValue())
            return ValueOr(imageable.GetPurposeAttr(), UsdTimeCode::Default(), UsdGeomTokens->default_);
    }
    return UsdGeomTokens->default_;
}

// Authors only this prim's own opinion. An invisible ancestor still hides it, because
// ComputeVisibility looks further up.
void UsdGeomImageable::MakeVisible(UsdTimeCode time) const {
    CreateVisibilityAttr().Set(UsdGeomTokens->inherited, time);
}

void UsdGeomImageable::MakeInvisible(UsdTimeCode time) const {
    CreateVisibilityAttr().Set(UsdGeomTokens->invisible, time);
}

// A prim below the pseudo-root with no transformable prim on its path gets the identity.
GfMatrix4d UsdGeomImageable::ComputeLocalToWorldTransform(UsdTimeCode time) const {
    GfMatrix4d world(1.0);
    // From this prim up: each local transform applies before its parent's.
    for (UsdPrim p = _prim; p && !p.IsPseudoRoot(); p = p.GetParent()) {
        const UsdGeomXformable xformable(p);
        // Skipping a prim that has no transform acts as an identity step, so its own ancestors
        // still contribute.
        if (!xformable) continue;
        GfMatrix4d local;
        bool resets = false;
        xformable.GetLocalTransformation(&local, &resets, time);
        world = world * local;
        // The resetting prim's own transform is already multiplied in; only its ancestors are left
        // out. Testing this before the multiplication would lose the local transform.
        if (resets) break;
    }
    return world;
}

// Starts at the parent, so this prim's own ops, and any reset among them, have no effect on the
// result. Without a parent it is the identity.
GfMatrix4d UsdGeomImageable::ComputeParentToWorldTransform(UsdTimeCode time) const {
    const UsdPrim parent = _prim.GetParent();
    return parent ? UsdGeomImageable(parent).ComputeLocalToWorldTransform(time) : GfMatrix4d(1.0);
}

// ---- transform ops

namespace {

struct OpTypeName {
    UsdGeomXformOp::Type type;
    TfToken token;
};

// The one table behind both lookups, type to token and token to type. An op type added to the enum
// needs an entry here, or its attributes will be read as TypeInvalid. TypeInvalid itself has no
// entry.
const std::vector<OpTypeName>& OpTypeNames() {
    static const std::vector<OpTypeName> names = {
        {UsdGeomXformOp::TypeTranslate, TfToken("translate")}, {UsdGeomXformOp::TypeScale, TfToken("scale")},
        {UsdGeomXformOp::TypeRotateX, TfToken("rotateX")},     {UsdGeomXformOp::TypeRotateY, TfToken("rotateY")},
        {UsdGeomXformOp::TypeRotateZ, TfToken("rotateZ")},     {UsdGeomXformOp::TypeRotateXYZ, TfToken("rotateXYZ")},
        {UsdGeomXformOp::TypeRotateXZY, TfToken("rotateXZY")}, {UsdGeomXformOp::TypeRotateYXZ, TfToken("rotateYXZ")},
        {UsdGeomXformOp::TypeRotateYZX, TfToken("rotateYZX")}, {UsdGeomXformOp::TypeRotateZXY, TfToken("rotateZXY")},
        {UsdGeomXformOp::TypeRotateZYX, TfToken("rotateZYX")}, {UsdGeomXformOp::TypeOrient, TfToken("orient")},
        {UsdGeomXformOp::TypeTransform, TfToken("transform")}};
    return names;
}

}  // namespace

// Returns a reference, so the fallback for an unlisted type is a static empty token rather than a
// temporary.
const TfToken& UsdGeomXformOp::GetOpTypeToken(Type type) {
    static const TfToken invalid;
    for (const OpTypeName& entry : OpTypeNames())
        if (entry.type == type) return entry.token;
    return invalid;
}

UsdGeomXformOp::Type UsdGeomXformOp::GetOpTypeEnum(const TfToken& token) {
    for (const OpTypeName& entry : OpTypeNames())
        if (entry.token == token) return entry.type;
    return TypeInvalid;
}

// Composes the name as it stands in xformOpOrder: a translate with suffix `pivot` gives
// `xformOp:translate:pivot`, and its inverse `!invert!xformOp:translate:pivot`. The prefix belongs
// to the list entry only; the attribute is named without it.
TfToken UsdGeomXformOp::GetOpName(Type type, const TfToken& suffix, bool inverse) {
    std::string name = "xformOp:" + GetOpTypeToken(type).GetString();
    if (!suffix.IsEmpty()) name += ":" + suffix.GetString();
    return TfToken(inverse ? kInvert + name : name);
}

// The type is taken from the attribute's name, not from its value type. A name outside the xformOp
// namespace leaves `_type` at its initial value.
UsdGeomXformOp::UsdGeomXformOp(const UsdAttribute& attribute, bool isInverseOp)
    : _attribute(attribute), _inverse(isInverseOp) {
    const std::string& name = attribute.GetName().GetString();
    if (!name.starts_with("xformOp:")) return;
    // The prefix `xformOp:` is 8 characters long, so the type starts at index 8 and runs to the
    // next colon or the end. In `xformOp:rotateX:spin` the colon is at 15, and substr(8, 7) gives
    // `rotateX`; the suffix is ignored.
    const std::size_t end = name.find(':', 8);
    _type = GetOpTypeEnum(TfToken(name.substr(8, end == std::string::npos ? std::string::npos : end - 8)));
}

TfToken UsdGeomXformOp::GetOpName() const {
    return TfToken(_inverse ? kInvert + _attribute.GetName().GetString() : _attribute.GetName().GetString());
}

UsdGeomXformOp::Precision UsdGeomXformOp::GetPrecision() const {
    const std::string cpp = _attribute.GetTypeName().GetCPPTypeName();
    if (cpp.find('h') == cpp.size() - 1 || cpp == "GfHalf") return PrecisionHalf;
    if (cpp.find('f') == cpp.size() - 1 || cpp == "float") return PrecisionFloat;
    return PrecisionDouble;
}

// Turns one op value into a matrix without touching a stage. Values are cast to double precision
// first, so half, float and double ops share one path.
GfMatrix4d UsdGeomXformOp::GetOpTransform(Type type, const VtValue& value, bool isInverseOp) {
    GfMatrix4d m(1.0);
    auto vec = [&] {
        const VtValue v = value.Cast<GfVec3d>();
        return v.IsEmpty() ? GfVec3d() : v.UncheckedGet<GfVec3d>();
    };
    auto number = [&] {
        const VtValue v = value.Cast<double>();
        return v.IsEmpty() ? 0.0 : v.UncheckedGet<double>();
    };
    // Three rotations applied in the order the name gives them.
    auto euler = [&](int a, int b, int c) {
        // Each angle stays with its axis whatever the order of rotation. For rotateZXY with (10,
        // 20, 30) the calls are euler(2, 0, 1): 30 degrees about z, then 10 about x, then 20 about
        // y.
        const GfVec3d angles = vec();
        return RotateAbout(a, angles[static_cast<std::size_t>(a)]) * RotateAbout(b, angles[static_cast<std::size_t>(b)]) *
               RotateAbout(c, angles[static_cast<std::size_t>(c)]);
    };
    switch (type) {
    case TypeTranslate: m.SetTranslate(vec()); break;
    case TypeScale: m.SetScale(vec()); break;
    case TypeRotateX: m = RotateAbout(0, number()); break;
    case TypeRotateY: m = RotateAbout(1, number()); break;
    case TypeRotateZ: m = RotateAbout(2, number()); break;
    case TypeRotateXYZ: m = euler(0, 1, 2); break;
    case TypeRotateXZY: m = euler(0, 2, 1); break;
    case TypeRotateYXZ: m = euler(1, 0, 2); break;
    case TypeRotateYZX: m = euler(1, 2, 0); break;
    case TypeRotateZXY: m = euler(2, 0, 1); break;
    case TypeRotateZYX: m = euler(2, 1, 0); break;
    case TypeOrient: {
        const VtValue q = value.Cast<GfQuatd>();
        // Normalised because a quaternion that is not of unit length does not describe a pure
        // rotation. A value that is no quaternion gives no rotation.
        m.SetRotate(q.IsEmpty() ? GfQuatd::GetIdentity() : q.UncheckedGet<GfQuatd>().GetNormalized());
        break;
    }
    // No cast here: anything but a GfMatrix4d is treated as the identity.
    case TypeTransform: m = value.GetWithDefault<GfMatrix4d>(GfMatrix4d(1.0)); break;
    case TypeInvalid: break;
    }
    // Inverting the finished matrix also reverses the order of a three-axis rotation, so the
    // inverse op undoes the plain one; negating the three angles would not.
    return isInverseOp ? m.GetInverse() : m;
}

GfMatrix4d UsdGeomXformOp::GetOpTransform(UsdTimeCode time) const {
    VtValue value;
    // An op that is listed but has no value at this time leaves the point where it is, whether
    // inverted or not.
    if (!_attribute.Get(&value, time)) return GfMatrix4d(1.0);
    return GetOpTransform(_type, value, _inverse);
}

// ---- xformable

std::vector<UsdGeomXformOp> UsdGeomXformable::GetOrderedXformOps(bool* resetsXformStack) const {
    // The op order is read at the default time, so only the ops' values can vary over time, not
    // their sequence.
    std::vector<UsdGeomXformOp> ops;
    bool resets = false;
    for (const TfToken& entry : ValueOr(GetXformOpOrderAttr(), UsdTimeCode::Default(), VtTokenArray())) {
        if (entry == kReset) {
            // A reset also discards ops listed before it in the same prim. The list [translate,
            // !resetXformStack!, scale] yields just the scale, with `resets` true.
            ops.clear();
            resets = true;
            continue;
        }
        const bool inverse = entry.GetString().starts_with(kInvert);
        // The inversion mark is cut off before the lookup, so an op and its inverse share one
        // attribute and cannot drift apart.
        const TfToken name(inverse ? entry.GetString().substr(kInvert.size()) : entry.GetString());
        const UsdGeomXformOp op(_prim.GetAttribute(name), inverse);
        // An unusable entry is warned about and dropped, and the remaining ops still apply. The
        // returned list can therefore be shorter than xformOpOrder.
        if (op)
            ops.push_back(op);
        else
            TF_WARN("<%s> lists the missing or unknown transform op '%s'", GetPath().GetText(), entry.GetText());
    }
    if (resetsXformStack) *resetsXformStack = resets;
    return ops;
}

bool UsdGeomXformable::GetResetXformStack() const {
    bool resets = false;
    GetOrderedXformOps(&resets);
    return resets;
}

// Strips every existing reset marker before adding one, so repeated calls with true leave a single
// marker at the front. The other entries keep their relative order.
bool UsdGeomXformable::SetResetXformStack(bool reset) const {
    VtTokenArray order = ValueOr(GetXformOpOrderAttr(), UsdTimeCode::Default(), VtTokenArray());
    VtTokenArray updated;
    for (const TfToken& entry : order)
        if (entry != kReset) updated.push_back(entry);
    if (reset) {
        VtTokenArray withReset{kReset};
        for (const TfToken& entry : updated) withReset.push_back(entry);
        updated = withReset;
    }
    return CreateXformOpOrderAttr().Set(updated);
}

// Creates or reuses the op's attribute, then appends its name to xformOpOrder. Appending puts the
// op nearest the point: it applies before the ops already listed. Each failure returns an empty op
// and leaves the order untouched.
UsdGeomXformOp UsdGeomXformable::AddXformOp(UsdGeomXformOp::Type type, UsdGeomXformOp::Precision precision,
                                            const TfToken& suffix, bool isInverseOp) const {
    const TfToken name = UsdGeomXformOp::GetOpName(type, suffix);
    VtTokenArray order = ValueOr(GetXformOpOrderAttr(), UsdTimeCode::Default(), VtTokenArray());
    const TfToken listed = UsdGeomXformOp::GetOpName(type, suffix, isInverseOp);
    // The inversion mark takes part in the comparison, so a pivot can be listed once plainly and
    // once inverted, while the very same entry twice is refused.
    if (std::find(order.begin(), order.end(), listed) != order.end()) {
        TF_CODING_ERROR("<%s> already has the transform op '%s'", GetPath().GetText(), listed.GetText());
        return UsdGeomXformOp();
    }
    const auto& t = *SdfValueTypeNames.operator->();
    SdfValueTypeName typeName;
    const bool d = precision == UsdGeomXformOp::PrecisionDouble, f = precision == UsdGeomXformOp::PrecisionFloat;
    switch (type) {
    case UsdGeomXformOp::TypeTranslate:
    case UsdGeomXformOp::TypeScale:
    case UsdGeomXformOp::TypeRotateXYZ:
    case UsdGeomXformOp::TypeRotateXZY:
    case UsdGeomXformOp::TypeRotateYXZ:
    case UsdGeomXformOp::TypeRotateYZX:
    case UsdGeomXformOp::TypeRotateZXY:
    case UsdGeomXformOp::TypeRotateZYX: typeName = d ? t.Double3 : f ? t.Float3 : t.Half3; break;
    case UsdGeomXformOp::TypeRotateX:
    case UsdGeomXformOp::TypeRotateY:
    case UsdGeomXformOp::TypeRotateZ: typeName = d ? t.Double : f ? t.Float : t.Half; break;
    case UsdGeomXformOp::TypeOrient: typeName = d ? t.Quatd : f ? t.Quatf : t.Quath; break;
    // Matrices have a single value type, so the requested precision is ignored here.
    case UsdGeomXformOp::TypeTransform: typeName = t.Matrix4d; break;
    case UsdGeomXformOp::TypeInvalid: return UsdGeomXformOp();
    }
    // An existing attribute is reused with its values, which is what lets the inverse of an op
    // refer to the same numbers.
    UsdAttribute attribute = _prim.GetAttribute(name);
    if (!attribute) attribute = _prim.CreateAttribute(name, typeName, false);
    // A reused attribute may hold another precision or type than requested. It is refused rather
    // than retyped, so adding a float translate over an existing double one fails.
    if (!attribute || attribute.GetTypeName() != typeName) {
        TF_CODING_ERROR("Cannot add the transform op '%s' to <%s>", name.GetText(), GetPath().GetText());
        return UsdGeomXformOp();
    }
    // The order is written last, once the attribute is known to fit, so that the list does not
    // gain an entry with nothing behind it.
    order.push_back(listed);
    CreateXformOpOrderAttr().Set(order);
    return UsdGeomXformOp(attribute, isInverseOp);
}

// Authors an empty list, which switches the ops off but leaves their attributes and values on the
// prim.
bool UsdGeomXformable::ClearXformOpOrder() const { return CreateXformOpOrderAttr().Set(VtTokenArray()); }

// Collects the ops afresh on each call. To evaluate one prim at many times, build an XformQuery
// once and ask it instead.
bool UsdGeomXformable::GetLocalTransformation(GfMatrix4d* transform, bool* resetsXformStack, UsdTimeCode time) const {
    const XformQuery query(*this);
    if (resetsXformStack) *resetsXformStack = query.GetResetXformStack();
    return query.GetLocalTransformation(transform, time);
}

bool UsdGeomXformable::TransformMightBeTimeVarying() const { return XformQuery(*this).TransformMightBeTimeVarying(); }

// Takes a snapshot of the op list and reset flag. Later edits to xformOpOrder are not seen, while
// op values are still read from the attributes at each evaluation.
UsdGeomXformable::XformQuery::XformQuery(const UsdGeomXformable& xformable) {
    _ops = xformable.GetOrderedXformOps(&_resets);
}

bool UsdGeomXformable::XformQuery::GetLocalTransformation(GfMatrix4d* transform, UsdTimeCode time) const {
    // The last op listed applies to a point first.
    GfMatrix4d m(1.0);
    // Walking backwards puts the last op leftmost. For [translate (5,0,0), scale 2] the product is
    // scale * translate, so the point (1,0,0) goes to (2,0,0) and then to (7,0,0). With no ops the
    // result is the identity.
    for (auto it = _ops.rbegin(); it != _ops.rend(); ++it) m = m * it->GetOpTransform(time);
    *transform = m;
    return true;
}

// Looks at this prim's ops only; an animated ancestor does not count.
bool UsdGeomXformable::XformQuery::TransformMightBeTimeVarying() const {
    return std::any_of(_ops.begin(), _ops.end(), [](const UsdGeomXformOp& op) { return op.MightBeTimeVarying(); });
}

// ---- gprims

TfToken UsdGeomPointBased::GetNormalsInterpolation() const {
    TfToken interpolation;
    const UsdAttribute normals = GetNormalsAttr();
    if (normals && normals.GetMetadata(TfToken("interpolation"), &interpolation)) return interpolation;
    return UsdGeomTokens->vertex;
}

// The camera is placed in world space, ancestors included, rather than relative to its parent.
// Each property falls back on its own, so a partly authored camera keeps what it has. Any
// projection other than `orthographic` is taken as perspective.
GfCamera UsdGeomCamera::GetCamera(UsdTimeCode time) const {
    GfCamera camera;
    camera.SetTransform(ComputeLocalToWorldTransform(time));
    camera.SetProjection(ValueOr(GetProjectionAttr(), time, UsdGeomTokens->perspective) ==
                                 UsdGeomTokens->orthographic
                             ? GfCamera::Orthographic
                             : GfCamera::Perspective);
    camera.SetHorizontalAperture(ValueOr(GetHorizontalApertureAttr(), time, 20.955f));
    camera.SetVerticalAperture(ValueOr(GetVerticalApertureAttr(), time, 15.2908f));
    camera.SetHorizontalApertureOffset(ValueOr(GetHorizontalApertureOffsetAttr(), time, 0.0f));
    camera.SetVerticalApertureOffset(ValueOr(GetVerticalApertureOffsetAttr(), time, 0.0f));
    camera.SetFocalLength(ValueOr(GetFocalLengthAttr(), time, 50.0f));
    const GfVec2f clipping = ValueOr(GetClippingRangeAttr(), time, GfVec2f(1, 1000000));
    camera.SetClippingRange(GfRange1f(clipping[0], clipping[1]));
    camera.SetFStop(ValueOr(GetFStopAttr(), time, 0.0f));
    camera.SetFocusDistance(ValueOr(GetFocusDistanceAttr(), time, 0.0f));
    return camera;
}

// ---- point instancer

std::size_t UsdGeomPointInstancer::GetInstanceCount(UsdTimeCode time) const {
    // The length of protoIndices defines the number of instances; the other arrays are checked
    // against it where transforms are computed.
    return ValueOr(GetProtoIndicesAttr(), time, VtIntArray()).size();
}

// Marks each instance as shown (true) or hidden (false), combining the animatable invisibleIds
// with the inactiveIds metadata. An empty result means that nothing is hidden, not that there are
// no instances, so callers must test for empty before indexing.
std::vector<bool> UsdGeomPointInstancer::ComputeMaskAtTime(UsdTimeCode time, const VtInt64Array* ids) const {
    const std::size_t count = GetInstanceCount(time);
    const VtInt64Array invisible = ValueOr(GetInvisibleIdsAttr(), time, VtInt64Array());
    VtInt64Array inactive;
    // Ids may also arrive as doubles, which are converted one by one. Metadata of another type
    // counts as no inactive ids.
    if (VtValue v; _prim.GetMetadata(TfToken("inactiveIds"), &v)) {
        if (v.IsHolding<VtInt64Array>()) inactive = v.UncheckedGet<VtInt64Array>();
        else if (v.IsHolding<VtDoubleArray>())
            for (double d : v.UncheckedGet<VtDoubleArray>()) inactive.push_back(static_cast<int64_t>(d));
    }
    if (invisible.empty() && inactive.empty()) return {};
    const VtInt64Array authoredIds = ids ? *ids : ValueOr(GetIdsAttr(), time, VtInt64Array());
    std::vector<bool> mask(count, true);
    bool any = false;
    // With ids {10, 11, 12} and invisibleIds {11}, the mask is {true, false, true}. Without ids,
    // the same invisibleIds match no index below 3, and the result is empty.
    for (std::size_t i = 0; i < count; ++i) {
        // Without authored ids, an instance's id is its index.
        const int64_t id = i < authoredIds.size() ? authoredIds[i] : static_cast<int64_t>(i);
        const bool hidden = std::find(invisible.begin(), invisible.end(), id) != invisible.end() ||
                            std::find(inactive.begin(), inactive.end(), id) != inactive.end();
        mask[i] = !hidden;
        any = any || hidden;
    }
    // Ids that match no instance leave everything shown, which is reported in the same way as
    // having no hidden ids.
    return any ? mask : std::vector<bool>();
}

bool UsdGeomPointInstancer::ComputeInstanceTransformsAtTime(VtArray<GfMatrix4d>* xforms, UsdTimeCode time,
                                                            UsdTimeCode baseTime, ProtoXformInclusion doProtoXforms,
                                                            MaskApplication applyMask) const {
    // All arrays are sampled at `baseTime`, so their elements belong to the same instances; `time`
    // serves only to move positions along the velocities.
    const VtIntArray protoIndices = ValueOr(GetProtoIndicesAttr(), baseTime, VtIntArray());
    const VtVec3fArray positions = ValueOr(GetPositionsAttr(), baseTime, VtVec3fArray());
    const VtVec3fArray scales = ValueOr(GetScalesAttr(), baseTime, VtVec3fArray());
    const VtQuathArray orientations = ValueOr(GetOrientationsAttr(), baseTime, VtQuathArray());
    const VtVec3fArray velocities = ValueOr(GetVelocitiesAttr(), baseTime, VtVec3fArray());
    const std::size_t n = protoIndices.size();
    // Positions are required for each instance, whereas scales, orientations and velocities may be
    // absent but not of another length. These checks and the index check below come before
    // `xforms` is cleared, so a false return leaves the caller's array as it was.
    if (positions.size() != n || (!scales.empty() && scales.size() != n) ||
        (!orientations.empty() && orientations.size() != n) || (!velocities.empty() && velocities.size() != n))
        return false;
    SdfPathVector prototypes;
    GetPrototypesRel().GetTargets(&prototypes);
    for (int index : protoIndices)
        if (index < 0 || static_cast<std::size_t>(index) >= prototypes.size()) return false;
    // Velocities are per second but times are in time codes. From base 10 to time 22 at 24 codes
    // per second is 0.5 seconds, so a velocity of (2,0,0) moves the instance by 1 along x. If
    // either time is the default, there is no motion.
    double seconds = 0;
    if (!time.IsDefault() && !baseTime.IsDefault()) {
        const double perSecond = _prim.GetStage()->GetTimeCodesPerSecond();
        seconds = perSecond > 0 ? (time.GetValue() - baseTime.GetValue()) / perSecond : 0;
    }
    const std::vector<bool> mask = applyMask == ApplyMask ? ComputeMaskAtTime(baseTime) : std::vector<bool>();
    xforms->clear();
    for (std::size_t i = 0; i < n; ++i) {
        // Hidden instances are left out rather than filled in, so with a mask the output index is
        // not the instance index.
        if (!mask.empty() && !mask[i]) continue;
        GfMatrix4d m(1.0);
        // Only the prototype root's local transform is included, and it goes leftmost, so it
        // applies before the instance's own placement.
        if (doProtoXforms == IncludeProtoXform) {
            const UsdGeomXformable prototype(_prim.GetStage()->GetPrimAtPath(prototypes[static_cast<std::size_t>(protoIndices[i])]));
            if (prototype) prototype.GetLocalTransformation(&m, nullptr, baseTime);
        }
        // The product is prototype, scale, rotation, then translation. With scale 2, 90 degrees
        // about z and position (5,0,0), the point (1,0,0) goes to (2,0,0), (0,2,0) and finally
        // (5,2,0). Another order would turn or scale the position too.
        if (!scales.empty()) {
            GfMatrix4d s;
            s.SetScale(GfVec3d(scales[i]));
            m = m * s;
        }
        if (!orientations.empty()) {
            GfMatrix4d r;
            r.SetRotate(GfQuatd(orientations[i]).GetNormalized());
            m = m * r;
        }
        GfVec3d position(positions[i]);
        if (!velocities.empty()) position += GfVec3d(velocities[i]) * seconds;
        GfMatrix4d t;
        t.SetTranslate(position);
        xforms->push_back(m * t);
    }
    return true;
}

// ---- subsets and primvars

std::vector<UsdGeomSubset> UsdGeomSubset::GetGeomSubsets(const UsdGeomImageable& geom, const TfToken& elementType,
                                                         const TfToken& familyName) {
    // Only direct children are considered, in child order. An empty `elementType` or `familyName`
    // means no filter on it. A subset without an element type counts as `face`, while one without
    // a family matches no named family.
    std::vector<UsdGeomSubset> subsets;
    for (const UsdPrim& child : geom.GetPrim().GetChildren()) {
        const UsdGeomSubset subset(child);
        if (!subset) continue;
        if (!elementType.IsEmpty() &&
            ValueOr(subset.GetElementTypeAttr(), UsdTimeCode::Default(), UsdGeomTokens->face) != elementType)
            continue;
        if (!familyName.IsEmpty() &&
            ValueOr(subset.GetFamilyNameAttr(), UsdTimeCode::Default(), TfToken()) != familyName)
            continue;
        subsets.push_back(subset);
    }
    return subsets;
}

// The prefix is 9 characters, so the size test rejects a bare `primvars:`. Thus `primvars:st`
// passes and `primvars:st:indices`, which only serves another primvar, does not.
bool UsdGeomPrimvar::IsPrimvar(const UsdAttribute& attribute) {
    const std::string& name = attribute.GetName().GetString();
    return attribute.IsValid() && name.starts_with("primvars:") && name.size() > 9 && !name.ends_with(":indices");
}

// Strips the first namespace only, so deeper ones survive: `primvars:skel:weights` gives
// `skel:weights`.
TfToken UsdGeomPrimvar::GetPrimvarName() const {
    const std::string& name = _attribute.GetName().GetString();
    return name.starts_with("primvars:") ? TfToken(name.substr(9)) : TfToken();
}

// An unauthored interpolation means one value for the whole prim, unlike normals, which fall back
// to `vertex`.
TfToken UsdGeomPrimvar::GetInterpolation() const {
    TfToken interpolation;
    return _attribute.GetMetadata(TfToken("interpolation"), &interpolation) ? interpolation : UsdGeomTokens->constant;
}

bool UsdGeomPrimvar::SetInterpolation(const TfToken& interpolation) const {
    return _attribute.SetMetadata(TfToken("interpolation"), VtValue(interpolation));
}

int UsdGeomPrimvar::GetElementSize() const {
    int size = 1;
    return _attribute.GetMetadata(TfToken("elementSize"), &size) ? size : 1;
}

UsdAttribute UsdGeomPrimvar::GetIndicesAttr() const {
    return _attribute.GetPrim().GetAttribute(TfToken(_attribute.GetName().GetString() + ":indices"));
}

bool UsdGeomPrimvar::IsIndexed() const { return GetIndicesAttr().HasAuthoredValue(); }

namespace {

// Expands indexed values into one run of `elementSize` values per index. With values {a, b, c, d},
// size 2 and indices {1, 0}, the result is {c, d, a, b}; index 2 would need 6 values and fails.
// False means either another element type or a bad index, and `out` is then unchanged.
template <class T>
bool Flatten(const VtValue& values, const VtIntArray& indices, int elementSize, VtValue* out) {
    if (!values.IsHolding<VtArray<T>>()) return false;
    const auto& source = values.UncheckedGet<VtArray<T>>();
    const std::size_t size = static_cast<std::size_t>(std::max(elementSize, 1));
    VtArray<T> flat;
    flat.reserve(indices.size() * size);
    for (int index : indices) {
        // Out-of-range indices make the primvar unusable rather than read past the values.
        if (index < 0 || (static_cast<std::size_t>(index) + 1) * size > source.size()) return false;
        for (std::size_t k = 0; k < size; ++k) flat.push_back(source[static_cast<std::size_t>(index) * size + k]);
    }
    *out = VtValue(flat);
    return true;
}

// Tries the types in turn and stops at the first success. A VtValue holds one type, so at most one
// attempt gets past the type check.
template <class... T>
bool FlattenAny(const VtValue& values, const VtIntArray& indices, int elementSize, VtValue* out) {
    return (Flatten<T>(values, indices, elementSize, out) || ...);
}

}  // namespace

bool UsdGeomPrimvar::ComputeFlattened(VtValue* value, UsdTimeCode time) const {
    VtValue values;
    if (!_attribute.Get(&values, time)) return false;
    VtIntArray indices;
    // Without indices the values are already flat and pass through whatever their type.
    if (!GetIndicesAttr() || !GetIndicesAttr().Get(&indices, time)) {
        *value = values;
        return true;
    }
    // Indexed values can be expanded only for the element types listed here; a new array type must
    // be added to be usable with indices.
    if (FlattenAny<bool, int, float, double, GfHalf, TfToken, std::string, GfVec2f, GfVec3f, GfVec4f, GfVec2d,
                   GfVec3d, GfVec4d, GfVec2i, GfVec3i, GfVec4i, GfMatrix4d, GfQuatf, GfQuath, int64_t,
                   SdfAssetPath>(values, indices, GetElementSize(), value))
        return true;
    TF_WARN("Primvar <%s> has indices that do not fit its values", _attribute.GetPath().GetText());
    return false;
}

// Accepts the name with or without its namespace, so `st` and `primvars:st` find the same
// attribute.
UsdGeomPrimvar UsdGeomPrimvarsAPI::GetPrimvar(const TfToken& name) const {
    const std::string full = name.GetString().starts_with("primvars:") ? name.GetString() : "primvars:" + name.GetString();
    return UsdGeomPrimvar(_prim.GetAttribute(TfToken(full)));
}

namespace {

// The prim's primvars, the authored ones only when `authored` holds. Only
// names in the primvars namespace are looked up as attributes: a mesh's
// schema alone names dozens of other properties, and a stage of many
// meshes asks every one for its primvars.
std::vector<UsdGeomPrimvar> primvarsOf(const UsdPrim& prim, bool authored) {
    std::vector<UsdGeomPrimvar> primvars;
    for (const TfToken& name : prim.GetPropertyNames()) {
        if (!name.GetString().starts_with("primvars:")) continue;
        const UsdAttribute attribute = prim.GetAttribute(name);
        // IsPrimvar also drops the `:indices` companions, which share the namespace and would
        // otherwise be returned as primvars of their own.
        if (UsdGeomPrimvar::IsPrimvar(attribute) && (!authored || attribute.IsAuthored()))
            primvars.emplace_back(attribute);
    }
    return primvars;
}

}  // namespace

std::vector<UsdGeomPrimvar> UsdGeomPrimvarsAPI::GetPrimvars() const { return primvarsOf(_prim, false); }

std::vector<UsdGeomPrimvar> UsdGeomPrimvarsAPI::GetAuthoredPrimvars() const { return primvarsOf(_prim, true); }

UsdGeomPrimvar UsdGeomPrimvarsAPI::CreatePrimvar(const TfToken& name, const SdfValueTypeName& typeName,
                                                 const TfToken& interpolation, int elementSize) const {
    const UsdGeomPrimvar primvar(_prim.CreateAttribute(TfToken("primvars:" + name.GetString()), typeName, true));
    if (!primvar) return primvar;
    // An empty interpolation or a non-positive element size is left unauthored, so the getters
    // report their fallbacks, `constant` and 1.
    if (!interpolation.IsEmpty()) primvar.SetInterpolation(interpolation);
    if (elementSize > 0) primvar.GetAttr().SetMetadata(TfToken("elementSize"), VtValue(elementSize));
    return primvar;
}

// ---- stage metrics

TfToken UsdGeomGetStageUpAxis(const UsdStageWeakPtr& stage) {
    // Only Y and Z are accepted; a missing value, another type or an X axis all read as Y.
    VtValue axis;
    if (stage && stage->GetMetadata(UsdGeomTokens->upAxis, &axis) && axis.IsHolding<TfToken>() &&
        (axis.UncheckedGet<TfToken>() == UsdGeomTokens->Y || axis.UncheckedGet<TfToken>() == UsdGeomTokens->Z))
        return axis.UncheckedGet<TfToken>();
    return UsdGeomTokens->Y;
}

bool UsdGeomSetStageUpAxis(const UsdStageWeakPtr& stage, const TfToken& axis) {
    if (!stage || (axis != UsdGeomTokens->Y && axis != UsdGeomTokens->Z)) return false;
    return stage->SetMetadata(UsdGeomTokens->upAxis, VtValue(axis));
}

// Zero, negative or non-numeric metadata is ignored like missing metadata, so callers can divide
// by the result. The fallback of 0.01 makes a unit one centimetre.
double UsdGeomGetStageMetersPerUnit(const UsdStageWeakPtr& stage) {
    VtValue meters;
    if (stage && stage->GetMetadata(UsdGeomTokens->metersPerUnit, &meters)) {
        const VtValue number = meters.Cast<double>();
        if (!number.IsEmpty() && number.UncheckedGet<double>() > 0) return number.UncheckedGet<double>();
    }
    return 0.01;
}

// The comparison also turns away NaN, for which `> 0` is false.
bool UsdGeomSetStageMetersPerUnit(const UsdStageWeakPtr& stage, double metersPerUnit) {
    return stage && metersPerUnit > 0 && stage->SetMetadata(UsdGeomTokens->metersPerUnit, VtValue(metersPerUnit));
}

PXR_NAMESPACE_CLOSE_SCOPE
