/*
 * Poses a prim's points and normals by its blend shapes and its skeleton at a given time. A query
 * finds the skeleton and animation once, through relationships inherited from ancestors, and each
 * compute call then reads the values afresh. Blend shape offsets are added first; the joint
 * matrices then blend the result in the skeleton's space, and a last step brings it back into the
 * prim's own space. Matrices act on row vectors, so a product applies its left factor first. Work
 * is done on copies, and a caller's array is replaced only on success.
 */
#include "pxr/usd/usdSkel/skinning.h"

#include "pxr/base/gf/quatd.h"
#include "pxr/base/tf/diagnostic.h"
#include "pxr/usd/usd/relationship.h"
#include "pxr/usd/usd/stage.h"
#include "pxr/usd/usdGeom/schemas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>

PXR_NAMESPACE_OPEN_SCOPE

namespace {

// Immortal tokens are never freed and skip reference counting, which suits names looked up again
// and again.
const TfToken kSkeletonRel("skel:skeleton", TfToken::Immortal);
const TfToken kAnimationRel("skel:animationSource", TfToken::Immortal);
const TfToken kJoints("skel:joints", TfToken::Immortal);
const TfToken kJointIndices("primvars:skel:jointIndices", TfToken::Immortal);
const TfToken kJointWeights("primvars:skel:jointWeights", TfToken::Immortal);
const TfToken kGeomBind("primvars:skel:geomBindTransform", TfToken::Immortal);
const TfToken kBlendShapes("skel:blendShapes", TfToken::Immortal);
const TfToken kBlendShapeTargets("skel:blendShapeTargets", TfToken::Immortal);

// The nearest attribute `name` authored on `prim` or an ancestor.
UsdAttribute InheritedAttribute(UsdPrim prim, const TfToken& name) {
    // An attribute that is declared but has no authored value does not stop the climb, so a
    // schema's built-in attribute cannot hide an ancestor's value. The pseudo-root ends the
    // search, and nothing found gives an invalid attribute.
    for (; prim && !prim.IsPseudoRoot(); prim = prim.GetParent())
        if (const UsdAttribute attr = prim.GetAttribute(name); attr.IsValid() && attr.HasAuthoredValue()) return attr;
    return {};
}

// The first target of the nearest relationship `name` with targets on
// `prim` or an ancestor.
UsdPrim InheritedTarget(UsdPrim prim, const TfToken& name) {
    for (; prim && !prim.IsPseudoRoot(); prim = prim.GetParent()) {
        SdfPathVector targets;
        // A relationship with no targets does not end the search; the parent is asked next. Once
        // there are targets, the first one decides, and if no prim exists at that path the result
        // is an invalid prim with no further climb.
        if (const UsdRelationship rel = prim.GetRelationship(name); rel && rel.GetForwardedTargets(&targets) &&
                                                                     !targets.empty())
            return prim.GetStage()->GetPrimAtPath(targets.front());
    }
    return {};
}

template <class T>
T ValueOf(const UsdPrim& prim, const char* name, UsdTimeCode time) {
    // A missing attribute or value gives T's empty value, an empty array for the array types used
    // here. Callers rely on this and test sizes instead of handling a separate error.
    T value{};
    if (const UsdAttribute attr = prim.GetAttribute(TfToken(name)); attr.IsValid()) attr.Get(&value, time);
    return value;
}

// Each token's position among `order`, or -1.
std::vector<int> PositionsIn(const VtTokenArray& tokens, const VtTokenArray& order) {
    std::unordered_map<TfToken, int, TfToken::HashFunctor> at;
    // The first of two equal tokens in the order keeps its position, because emplace does not
    // overwrite. Looking for [b, x] in [a, b] gives [1, -1].
    for (std::size_t i = 0; i < order.size(); ++i) at.emplace(order[i], static_cast<int>(i));
    std::vector<int> positions;
    positions.reserve(tokens.size());
    for (const TfToken& token : tokens) {
        const auto found = at.find(token);
        positions.push_back(found == at.end() ? -1 : found->second);
    }
    return positions;
}

// A shape of a blend shape: the attribute of its offsets and the shape's
// weight at which they apply in full.
struct SubShape {
    // Weights may lie outside 0 to 1. An empty offsets name stands for the rest shape, which moves
    // nothing.
    float weight;
    std::string offsets;
};

// The in-betweens of blend shape `shape`, by weight: each attribute
// "inbetweens:<name>" whose "weight" says where it applies in full (its
// normals in "inbetweens:<name>:normalOffsets" when `offsetsName` is
// "normalOffsets"). One of weight 0 or 1, or of none, is left out with a
// warning: the rest shape and the shape's own offsets stand there.
std::vector<SubShape> Inbetweens(const UsdPrim& shape, const char* offsetsName) {
    static const std::string kNamespace = "inbetweens:";
    std::vector<SubShape> inbetweens;
    for (const UsdAttribute& attr : shape.GetAuthoredAttributes()) {
        const std::string& name = attr.GetName().GetString();
        // A second colon marks an attribute that belongs to an in-between, such as
        // "inbetweens:smile:normalOffsets", and not an in-between itself.
        if (!name.starts_with(kNamespace) || name.find(':', kNamespace.size()) != std::string::npos) continue;
        VtValue held;
        attr.GetMetadata(TfToken("weight"), &held);
        // The metadata may hold a float or a double; anything else counts as no weight at all.
        const std::optional<float> weight = held.IsHolding<float>()    ? std::optional(held.UncheckedGet<float>())
                                            : held.IsHolding<double>() ? std::optional(float(held.UncheckedGet<double>()))
                                                                       : std::nullopt;
        // Weights 0 and 1 are refused because SubShapeWeights adds its own entries there, and its
        // spans need just one shape at each of those places. NaN and infinity would break the sort
        // and the division.
        if (!weight || !std::isfinite(*weight) || *weight == 0.0f || *weight == 1.0f) {
            TF_WARN("In-between <%s> of blend shape <%s> has no weight between its rest shape and its offsets; it is "
                    "left out",
                    name.c_str(), shape.GetPath().GetText());
            continue;
        }
        // The normal offsets attribute is named without a check that it exists. If it does not,
        // ValueOf later reads an empty array and the shape adds nothing for its share.
        inbetweens.push_back({*weight, std::strcmp(offsetsName, "offsets") == 0 ? name : name + ":normalOffsets"});
    }
    std::sort(inbetweens.begin(), inbetweens.end(), [](const SubShape& a, const SubShape& b) { return a.weight < b.weight; });
    return inbetweens;
}

// The shapes `weight` of blend shape `shape` passes through and the share of
// each, as UsdSkel weighs them: piecewise linear between the rest shape at
// 0, the in-betweens at their weights and the shape's `offsetsName` at 1,
// a weight beyond the first or last of them taking the span nearest it.
std::vector<std::pair<std::string, float>> SubShapeWeights(const UsdPrim& shape, float weight, const char* offsetsName) {
    std::vector<SubShape> shapes = Inbetweens(shape, offsetsName);
    // Without in-betweens the offsets are simply scaled by the weight, so 0.5 moves points half
    // the way and 2 moves them twice as far.
    if (shapes.empty()) return {{offsetsName, weight}};
    // The rest shape enters with an empty name so that it bounds a span but yields no share of its
    // own.
    shapes.push_back({0.0f, std::string()});
    shapes.push_back({1.0f, offsetsName});
    std::stable_sort(shapes.begin(), shapes.end(), [](const SubShape& a, const SubShape& b) { return a.weight < b.weight; });
    // The search leaves out the first and last entries, so there is a shape on either side of the
    // result for any weight. With an in-between at 0.5, weight 0.75 falls between 0.5 and 1 and
    // gives each a share of 0.5. Weight 0.25 falls between 0 and 0.5 and gives the in-between 0.5.
    // Weight 2 stays in the last span with t = 3, so the shares are -2 and 3.
    const auto above = std::upper_bound(shapes.begin() + 1, shapes.end() - 1, weight,
                                        [](float w, const SubShape& s) { return w < s.weight; });
    // Two in-betweens of the same weight can bound one span only at the outer ends of the list.
    // The test for equal weights below then avoids a division by zero.
    const SubShape& low = *(above - 1);
    const SubShape& high = *above;
    // In-betweens of one weight share their span's end.
    const float t = high.weight == low.weight ? 1.0f : (weight - low.weight) / (high.weight - low.weight);
    std::vector<std::pair<std::string, float>> shares;
    if (!low.offsets.empty()) shares.emplace_back(low.offsets, 1.0f - t);
    if (!high.offsets.empty()) shares.emplace_back(high.offsets, t);
    return shares;
}

// The move of each of `pointCount` points by `prim`'s blend shapes at
// `time`: each shape the animation weighs (matched by name, in any order)
// adds the offsets its weight passes through (`offsetsName`, "offsets" or
// "normalOffsets", and its in-betweens'; one per point or per entry of its
// "pointIndices") times their shares. A shape whose offsets do not fit the
// points is left out with a warning naming it. None when no shape weighs
// anything.
VtVec3fArray BlendShapeMoves(const UsdPrim& prim, const UsdPrim& animation, UsdTimeCode time, const char* offsetsName,
                             std::size_t pointCount) {
    // No animation means no weights, so nothing moves.
    if (!animation) return {};
    const auto names = ValueOf<VtTokenArray>(prim, kBlendShapes.GetText(), time);
    const auto animated = ValueOf<VtTokenArray>(animation, "blendShapes", time);
    const auto weights = ValueOf<VtFloatArray>(animation, "blendShapeWeights", time);
    // Weights belong to the animated names by position, so differing lengths make them unusable
    // and no shape is applied.
    if (names.empty() || weights.size() != animated.size()) return {};
    SdfPathVector targets;
    if (const UsdRelationship rel = prim.GetRelationship(kBlendShapeTargets)) rel.GetForwardedTargets(&targets);
    VtVec3fArray moves;
    // Maps each shape name on the prim to its place in the animation's list, which may have
    // another order or lack some of them.
    const std::vector<int> at = PositionsIn(names, animated);
    // Names and targets on the prim are paired by position; the shorter list ends the loop. A
    // shape the animation does not name gets weight 0 and is skipped.
    for (std::size_t k = 0; k < names.size() && k < targets.size(); ++k) {
        const float weight = at[k] < 0 ? 0.0f : weights[static_cast<std::size_t>(at[k])];
        const UsdPrim shape = prim.GetStage()->GetPrimAtPath(targets[k]);
        if (weight == 0.0f || !shape) continue;
        // The same point indices serve the shape's main offsets and those of its in-betweens, so
        // every set of offsets must have as many entries as there are indices.
        const auto indices = ValueOf<VtIntArray>(shape, "pointIndices", time);
        for (const auto& [offsetsAttr, share] : SubShapeWeights(shape, weight, offsetsName)) {
            const auto offsets = ValueOf<VtVec3fArray>(shape, offsetsAttr.c_str(), time);
            // Skipped without a warning: a shape may have no normal offsets, and a share of 0
            // arises when the weight sits exactly on an in-between.
            if (offsets.empty() || share == 0.0f) continue;
            // Two layouts are accepted. Without indices there must be one offset per point; with
            // indices [4, 7] there must be two offsets, for points 4 and 7. Each index is checked
            // here because the loop below uses them unchecked.
            const bool fits = indices.empty() ? offsets.size() == pointCount
                                              : indices.size() == offsets.size() &&
                                                    std::all_of(indices.begin(), indices.end(), [&](int i) {
                                                        return i >= 0 && static_cast<std::size_t>(i) < pointCount;
                                                    });
            if (!fits) {
                TF_WARN("Blend shape <%s> of <%s>: its %s do not fit the prim's %zu points; it is left out",
                        shape.GetPath().GetText(), prim.GetPath().GetText(), offsetsAttr.c_str(), pointCount);
                // Leaves out this one set of offsets; the shape's other shares and the remaining
                // shapes still apply.
                continue;
            }
            // Allocated only when something does apply, so an empty result tells callers that
            // there is nothing to add. Otherwise the result has one entry for each point.
            if (moves.empty()) moves.assign(pointCount, GfVec3f(0.0f));
            for (std::size_t i = 0; i < offsets.size(); ++i)
                moves[indices.empty() ? i : static_cast<std::size_t>(indices[i])] += offsets[i] * share;
        }
    }
    return moves;
}

}  // namespace

// Builds one matrix per joint that scales first, then rotates, then moves; another order would let
// the scale or the rotation act on the translation. Rotations are normalised so that they bring in
// no scale of their own. A null result pointer or arrays of different lengths give false and leave
// the output as it was.
bool UsdSkelMakeTransforms(const VtVec3fArray& translations, const VtQuatfArray& rotations,
                           const VtVec3hArray& scales, VtMatrix4dArray* xforms) {
    if (!xforms || translations.size() != rotations.size() || translations.size() != scales.size()) return false;
    xforms->resize(translations.size());
    for (std::size_t i = 0; i < translations.size(); ++i)
        (*xforms)[i] = GfMatrix4d(1.0).SetScale(GfVec3d(scales[i])) *
                       GfMatrix4d(1.0).SetRotate(GfQuatd(rotations[i]).GetNormalized()) *
                       GfMatrix4d(1.0).SetTranslate(GfVec3d(translations[i]));
    return true;
}

// Finds each joint's parent from its path by cutting names off the end until what is left is a
// joint in the list. For [Hips, Hips/Spine/Chest] the result is [-1, 0]: Hips/Spine is not a
// joint, so Chest hangs from Hips. A joint with no ancestor in the list gets -1 and is a root.
VtIntArray UsdSkelComputeParentIndices(const VtTokenArray& joints) {
    std::unordered_map<std::string, int> at;
    for (std::size_t i = 0; i < joints.size(); ++i) at.emplace(joints[i].GetString(), static_cast<int>(i));
    VtIntArray parents(joints.size(), -1);
    for (std::size_t i = 0; i < joints.size(); ++i) {
        std::string path = joints[i].GetString();
        for (std::size_t slash = path.rfind('/'); slash != std::string::npos; slash = path.rfind('/')) {
            path.resize(slash);
            if (const auto found = at.find(path); found != at.end()) {
                parents[i] = found->second;
                break;
            }
        }
    }
    return parents;
}

// Turns transforms relative to the parent into transforms in the skeleton's space. With a root
// moved by 2 and its child by 3 along the same axis, the child ends at 5.
bool UsdSkelConcatJointTransforms(const VtIntArray& parents, const VtMatrix4dArray& localXforms,
                                  VtMatrix4dArray* skelXforms) {
    if (!skelXforms || parents.size() != localXforms.size()) return false;
    VtMatrix4dArray out(localXforms.size());
    for (std::size_t j = 0; j < localXforms.size(); ++j) {
        const int parent = parents[j];
        // Parents must come before their children, because the loop reads the parent's finished
        // result. This also turns away a joint that is its own parent, and a loop of parents.
        if (parent >= static_cast<int>(j)) return false;
        out[j] = parent < 0 ? localXforms[j] : localXforms[j] * out[static_cast<std::size_t>(parent)];
    }
    *skelXforms = std::move(out);
    return true;
}

namespace {

// Blends points (or, with `directions`, normals through the matrices'
// inverse transposes, of unit length after) by their joint influences.
bool SkinLBS(const GfMatrix4d& geomBindTransform, const VtMatrix4dArray& jointXforms, const VtIntArray& jointIndices,
             const VtFloatArray& jointWeights, int influencesPerPoint, bool directions, VtVec3fArray* values) {
    // All checks come before the first write, so a false result leaves the values untouched.
    if (!values || influencesPerPoint < 1 || jointIndices.size() != jointWeights.size()) return false;
    const auto n = static_cast<std::size_t>(influencesPerPoint);
    // Exactly one set of influences means the whole prim moves rigidly with the same joints, and
    // each value uses that set. Otherwise there must be a set for each value: 100 points with 4
    // influences need 400 entries.
    const bool constant = jointIndices.size() == n;
    if (!constant && jointIndices.size() != n * values->size()) return false;
    // Every index is checked, even where its weight is 0, so padding entries must name an existing
    // joint too.
    for (const int index : jointIndices)
        if (index < 0 || static_cast<std::size_t>(index) >= jointXforms.size()) return false;
    // Normals need the inverse transpose to stay at right angles to a surface under uneven scale.
    // A surface stretched by 2 along x has its normals' x part halved.
    const auto normalMatrix = [](const GfMatrix4d& m) { return m.GetInverse().GetTranspose(); };
    VtMatrix4dArray joints = jointXforms;
    // Done once for each joint here and not once for each value in the loop, since inverting is
    // the costly part.
    if (directions)
        for (GfMatrix4d& joint : joints) joint = normalMatrix(joint);
    const GfMatrix4d bind = directions ? normalMatrix(geomBindTransform) : geomBindTransform;
    const auto move = [directions](const GfMatrix4d& m, const GfVec3d& v) {
        return directions ? m.TransformDir(v) : m.Transform(v);
    };
    for (std::size_t i = 0; i < values->size(); ++i) {
        // The bind transform takes the value from the prim's space to where it stood in the
        // skeleton's space when it was bound, which is where the joint matrices expect it.
        const GfVec3d bound = move(bind, GfVec3d((*values)[i]));
        const std::size_t first = constant ? 0 : i * n;
        // Sums the value as moved by each joint, times its weight. The weights are not normalised
        // here, so a point stays in proportion only when its weights add up to 1.
        GfVec3d posed(0.0);
        for (std::size_t k = first; k < first + n; ++k)
            if (jointWeights[k] != 0.0f)
                posed += move(joints[static_cast<std::size_t>(jointIndices[k])], bound) *
                         static_cast<double>(jointWeights[k]);
        // Blended unit vectors come out shorter than 1. The test keeps a sum of zero, for instance
        // from weights that are all 0, from being normalised.
        if (directions && posed.GetLength() > 0.0) posed.Normalize();
        (*values)[i] = GfVec3f(posed);
    }
    return true;
}

}  // namespace

bool UsdSkelSkinPointsLBS(const GfMatrix4d& geomBindTransform, const VtMatrix4dArray& jointXforms,
                          const VtIntArray& jointIndices, const VtFloatArray& jointWeights, int influencesPerPoint,
                          VtVec3fArray* points) {
    return SkinLBS(geomBindTransform, jointXforms, jointIndices, jointWeights, influencesPerPoint, false, points);
}

bool UsdSkelSkinNormalsLBS(const GfMatrix4d& geomBindTransform, const VtMatrix4dArray& jointXforms,
                           const VtIntArray& jointIndices, const VtFloatArray& jointWeights, int influencesPerPoint,
                           VtVec3fArray* normals) {
    return SkinLBS(geomBindTransform, jointXforms, jointIndices, jointWeights, influencesPerPoint, true, normals);
}

UsdSkelSkinningQuery::UsdSkelSkinningQuery(const UsdPrim& prim) {
    // Joint influences, blend shapes or both.
    const UsdAttribute shapes = prim.GetAttribute(kBlendShapes);
    // With neither joint indices nor blend shapes the prim is not skinned, and the early return
    // leaves the query without a prim or skeleton. Joint indices may come from an ancestor, but
    // blend shapes must be on the prim itself.
    if (!InheritedAttribute(prim, kJointIndices).IsValid() && !(shapes && shapes.HasAuthoredValue())) return;
    const UsdPrim skeleton = InheritedTarget(prim, kSkeletonRel);
    // A skeleton is required even for a prim that has only blend shapes, since the animation with
    // their weights is found through it.
    if (!skeleton || skeleton.GetTypeName() != "Skeleton") return;
    _prim = prim;
    _skeleton = skeleton;
    // Looked up from the skeleton, not from the skinned prim. It may be invalid; the joints then
    // keep the rest pose and no blend shape applies.
    _animation = InheritedTarget(skeleton, kAnimationRel);
}

// Gives one matrix for each joint that takes a point from its bound place to its posed place, both
// in the skeleton's space. The matrices are in the skeleton's joint order, or in the prim's own
// order if it names joints. Data that does not fit together gives false and leaves xforms alone.
bool UsdSkelSkinningQuery::_SkinningTransforms(UsdTimeCode time, VtMatrix4dArray* xforms) const {
    const auto joints = ValueOf<VtTokenArray>(_skeleton, "joints", time);
    const auto bind = ValueOf<VtMatrix4dArray>(_skeleton, "bindTransforms", time);
    // Each joint needs a bind transform, as its inverse is used below.
    if (bind.size() != joints.size()) return false;
    const VtIntArray parents = UsdSkelComputeParentIndices(joints);
    // The pose: the rest pose (the bind pose where none is authored), with
    // the joints the animation moves in their animated place.
    VtMatrix4dArray local = ValueOf<VtMatrix4dArray>(_skeleton, "restTransforms", time);
    // Bind transforms are in the skeleton's space while the pose is relative to the parent, so the
    // parent's part is taken out. A parent bound at 2 and a child at 5 give the child a local move
    // of 3. Adding the parents up again returns the bind pose, and the joints then move nothing.
    if (local.size() != joints.size()) {
        local.resize(joints.size());
        for (std::size_t j = 0; j < joints.size(); ++j)
            local[j] = parents[j] < 0 ? bind[j] : bind[j] * bind[static_cast<std::size_t>(parents[j])].GetInverse();
    }
    if (_animation) {
        const auto animated = ValueOf<VtTokenArray>(_animation, "joints", time);
        auto translations = ValueOf<VtVec3fArray>(_animation, "translations", time);
        auto rotations = ValueOf<VtQuatfArray>(_animation, "rotations", time);
        auto scales = ValueOf<VtVec3hArray>(_animation, "scales", time);
        // What an animation leaves out stays at rest: no move, no turn, unit scale.
        if (translations.empty()) translations.assign(animated.size(), GfVec3f(0.0f));
        if (rotations.empty()) rotations.assign(animated.size(), GfQuatf::GetIdentity());
        if (scales.empty()) scales.assign(animated.size(), GfVec3h(GfHalf(1.0f)));
        VtMatrix4dArray moved;
        // After the empty arrays are filled, all three must have one entry per animated joint; a
        // partly filled array makes the pose fail and is not padded.
        if (!UsdSkelMakeTransforms(translations, rotations, scales, &moved) || moved.size() != animated.size())
            return false;
        // The animation may list its joints in any order and cover only some of them. Those the
        // skeleton lacks are ignored, and those the animation lacks keep their rest transform.
        const std::vector<int> at = PositionsIn(animated, joints);
        for (std::size_t i = 0; i < at.size(); ++i)
            if (at[i] >= 0) local[static_cast<std::size_t>(at[i])] = moved[i];
    }
    VtMatrix4dArray posed;
    if (!UsdSkelConcatJointTransforms(parents, local, &posed)) return false;
    // The inverse bind takes a point into the joint's own space and the posed matrix brings it
    // back out. A joint still in its bind pose therefore gives the identity.
    for (std::size_t j = 0; j < posed.size(); ++j) posed[j] = bind[j].GetInverse() * posed[j];
    // A prim naming joints of its own indexes them in its order.
    if (const UsdAttribute own = InheritedAttribute(_prim, kJoints); own.IsValid()) {
        VtTokenArray order;
        own.Get(&order, time);
        VtMatrix4dArray reordered(order.size());
        const std::vector<int> at = PositionsIn(order, joints);
        for (std::size_t k = 0; k < at.size(); ++k) {
            // The prim's indices would point at a joint with no matrix, so the whole result is
            // refused.
            if (at[k] < 0) return false;
            reordered[k] = posed[static_cast<std::size_t>(at[k])];
        }
        posed = std::move(reordered);
    }
    *xforms = std::move(posed);
    return true;
}

// Applies the joint influences to values already moved by blend shapes. With faceVertexIndices the
// values are taken as one per face corner, otherwise as one per point. On false, values is
// unchanged.
bool UsdSkelSkinningQuery::_Skin(UsdTimeCode time, const VtIntArray* faceVertexIndices, bool normals,
                                 VtVec3fArray* values) const {
    const UsdGeomPrimvar indices(InheritedAttribute(_prim, kJointIndices));
    VtIntArray jointIndices;
    VtFloatArray jointWeights;
    indices.Get(&jointIndices, time);
    if (const UsdAttribute weights = InheritedAttribute(_prim, kJointWeights); weights.IsValid())
        weights.Get(&jointWeights, time);
    // The primvar's element size is the number of influences for each point, the stride of both
    // arrays.
    const int perPoint = indices.GetElementSize();
    // Face-varying values take the influences of the point at each corner.
    if (faceVertexIndices && jointIndices.size() != static_cast<std::size_t>(perPoint)) {
        VtIntArray cornerIndices;
        VtFloatArray cornerWeights;
        // Kept at 1 or more so that the loop below has a usable stride; SkinLBS still refuses the
        // element size itself when it is below 1.
        const auto n = static_cast<std::size_t>(std::max(perPoint, 1));
        for (const int point : *faceVertexIndices)
            for (std::size_t k = 0; k < n; ++k) {
                // With 2 influences per point, a corner at point 3 copies entries 6 and 7. The
                // range check covers both arrays, which may differ in length. A single set shared
                // by the whole prim skips this expansion, as it already serves any number of
                // values.
                const std::size_t at = static_cast<std::size_t>(point) * n + k;
                if (point < 0 || at >= jointIndices.size() || at >= jointWeights.size()) return false;
                cornerIndices.push_back(jointIndices[at]);
                cornerWeights.push_back(jointWeights[at]);
            }
        jointIndices = std::move(cornerIndices);
        jointWeights = std::move(cornerWeights);
    }
    // The identity is kept when no bind transform is authored, so the values are then taken to be
    // in the skeleton's space already.
    GfMatrix4d geomBind(1.0);
    if (const UsdAttribute bind = InheritedAttribute(_prim, kGeomBind); bind.IsValid()) bind.Get(&geomBind, time);
    VtMatrix4dArray xforms;
    // The joints work on a copy, so the caller's values survive a failure.
    VtVec3fArray posed = *values;
    if (!_SkinningTransforms(time, &xforms) ||
        !(normals ? UsdSkelSkinNormalsLBS : UsdSkelSkinPointsLBS)(geomBind, xforms, jointIndices, jointWeights,
                                                                  perPoint, &posed)) {
        TF_WARN("Skinned prim <%s>: its skeleton <%s>, animation or joint influences do not match its %s; it is "
                "drawn in its bind pose",
                _prim.GetPath().GetText(), _skeleton.GetPath().GetText(), normals ? "normals" : "points");
        return false;
    }
    // Skinning poses in the skeleton's space.
    const GfMatrix4d toPrim = UsdGeomImageable(_skeleton).ComputeLocalToWorldTransform(time) *
                              UsdGeomImageable(_prim).ComputeLocalToWorldTransform(time).GetInverse();
    // Normals again need the inverse transpose, this time of the step from the skeleton's space
    // through the world into the prim's. When both prims have the same world transform that step
    // is the identity.
    const GfMatrix4d toPrimNormals = toPrim.GetInverse().GetTranspose();
    for (GfVec3f& value : posed)
        value = normals ? GfVec3f(toPrimNormals.TransformDir(GfVec3d(value)).GetNormalized())
                        : GfVec3f(toPrim.Transform(GfVec3d(value)));
    *values = std::move(posed);
    return true;
}

// Reads the prim's points, adds the blend shape moves, then applies the joints if there are
// influences. A prim with blend shapes alone stops after the moves and stays in its own space. On
// false, the caller's array is not touched.
bool UsdSkelSkinningQuery::ComputeSkinnedPoints(UsdTimeCode time, VtVec3fArray* points) const {
    if (!IsValid() || !points) return false;
    VtVec3fArray posed = ValueOf<VtVec3fArray>(_prim, "points", time);
    // Blend shapes move the points where they are authored, before the joints pose them.
    const VtVec3fArray moves = BlendShapeMoves(_prim, _animation, time, "offsets", posed.size());
    // The moves are either empty or as many as the points, so the loop bound covers both cases.
    for (std::size_t i = 0; i < moves.size(); ++i) posed[i] += moves[i];
    if (InheritedAttribute(_prim, kJointIndices).IsValid() && !_Skin(time, nullptr, false, &posed)) return false;
    *points = std::move(posed);
    return true;
}

// Follows the same steps as the points, with offsets made for normals and with results of unit
// length. It returns false, leaving the caller's array alone, when the prim has no usable normals
// or they do not follow its points.
bool UsdSkelSkinningQuery::ComputeSkinnedNormals(UsdTimeCode time, VtVec3fArray* normals) const {
    if (!IsValid() || !normals) return false;
    // A normals primvar speaks for the prim's normals over the plain attribute.
    VtValue authored;
    // Stays empty when no interpolation is authored on the plain attribute; such normals are
    // treated below as one per point.
    TfToken interpolation;
    if (const UsdGeomPrimvar primvar(_prim.GetAttribute(TfToken("primvars:normals")));
        primvar && primvar.GetAttr().HasAuthoredValue()) {
        // Flattening resolves an indexed primvar into one value per element, which the loops below
        // need because they count by position.
        primvar.ComputeFlattened(&authored, time);
        interpolation = primvar.GetInterpolation();
    } else if (const UsdAttribute attr = _prim.GetAttribute(TfToken("normals")); attr.IsValid()) {
        attr.Get(&authored, time);
        attr.GetMetadata(TfToken("interpolation"), &interpolation);
    }
    // Covers a missing attribute and normals of any other value type.
    if (!authored.IsHolding<VtVec3fArray>()) return false;
    VtVec3fArray posed = authored.UncheckedGet<VtVec3fArray>();
    // Normals of faces or of the whole prim have no point to follow.
    const bool faceVarying = interpolation == "faceVarying";
    if (!faceVarying && !interpolation.IsEmpty() && interpolation != "vertex" && interpolation != "varying")
        return false;
    // Gives the point at each face corner; it is needed only for face-varying normals.
    const auto corners = ValueOf<VtIntArray>(_prim, "faceVertexIndices", time);
    // Blend shapes bend the normals of the points they move (those of face
    // corners by the point at each corner), before the joints.
    const std::size_t pointCount = ValueOf<VtVec3fArray>(_prim, "points", time).size();
    if (const VtVec3fArray moves = BlendShapeMoves(_prim, _animation, time, "normalOffsets", pointCount); !moves.empty()) {
        for (std::size_t i = 0; i < posed.size(); ++i) {
            // For face-varying normals, value 5 uses the move of the point that corners[5] names;
            // for the others, value 5 uses the move of point 5. A corner beyond the list gets
            // pointCount, which fails the next test, so its normal stays as it was. A negative
            // index becomes a huge number and fails it too.
            const std::size_t point = faceVarying ? (i < corners.size() ? static_cast<std::size_t>(corners[i]) : pointCount) : i;
            if (point < pointCount) posed[i] = (posed[i] + moves[point]).GetNormalized();
        }
    }
    if (InheritedAttribute(_prim, kJointIndices).IsValid() && !_Skin(time, faceVarying ? &corners : nullptr, true, &posed))
        return false;
    *normals = std::move(posed);
    return true;
}

// Lists the animation's attributes that drive the pose, so that a caller can ask them about time
// samples. Each is listed because it exists; whether it has more than one sample is not tested.
// Without an animation the list is empty.
std::vector<UsdAttribute> UsdSkelSkinningQuery::GetTimeVaryingAttributes() const {
    std::vector<UsdAttribute> attributes;
    if (!_animation) return attributes;
    for (const char* name : {"translations", "rotations", "scales", "blendShapeWeights"})
        if (const UsdAttribute attr = _animation.GetAttribute(TfToken(name)); attr.IsValid())
            attributes.push_back(attr);
    return attributes;
}

PXR_NAMESPACE_CLOSE_SCOPE
