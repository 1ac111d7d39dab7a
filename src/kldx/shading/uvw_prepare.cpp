// Preparation of the UVW generators, the tri-planar projection and the
// falloff direction: what their kernels read in derived form, and which
// parts of the shading context their random variations need.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "kldx/shading/shading_callback_support.h"

namespace kldx {

namespace {

// Requirement bits: the random sources of the shading context a variation
// draws from.
constexpr int32_t kUVWNeedsRandomA = 0x01000000;
// Each bit is separate, so a node can ask for several sources by OR-ing them into one flags word.
constexpr int32_t kUVWNeedsRandomB = 0x02000000;
constexpr int32_t kUVWNeedsRandomC = 0x04000000;

// The shortest of the three columns of a matrix or transform input.
float shortestColumn(const ShadingNodeInput& input) {
  // Nine floats are read as three consecutive triples. In a transform the offset follows them at
  // index 9, so a translation has no effect: columns of length 2, 0.5 and 1 give 0.5 wherever the
  // origin lies.
  const float* f = input.floats.data();
  const auto length = [](const float* c) { return std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]); };
  return std::min({length(f), length(f + 3), length(f + 6)});
}

void uvwGenObjectPrepare(ShadingGraph&, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t&,
                         ShadingNodeCustomDataBase*&, float, KUtils::ThreadManager*) {
  // Stored as a transform input is: three columns, then the offset. The comparison against it is
  // exact, so a matrix that is off by one rounding step counts as a real transform.
  static constexpr std::array<float, 12> kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  const ShadingNodeInput& transform = inputOf(node, "uvw_transform");
  // The kernel leaves the coordinates alone when the transform is the
  // identity.
  inputOf(node, "apply_uvw_tm").intValue = !std::equal(kIdentity.begin(), kIdentity.end(), transform.floats.begin());
  inputOf(node, "minUVScale").floats[0] = shortestColumn(transform);
}

// Only the scale is derived here. Unlike the object generator, this one writes no switch for
// skipping an identity transform.
void uvwGenSelectPrepare(ShadingGraph&, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t&,
                         ShadingNodeCustomDataBase*&, float, KUtils::ThreadManager*) {
  inputOf(node, "minUVScale").floats[0] = shortestColumn(inputOf(node, "uvw_transform"));
}

// A variation drawn in `steps` steps over `range`: the step and its
// reciprocal, or step 0 (the reciprocal kept) when it is not stepped.
void variationStep(ShadingNode& node, const char* steps, float range, const char* step, const char* inverse) {
  const float count = inputOf(node, steps).floats[0];
  float& size = inputOf(node, step).floats[0];
  // The test keeps the division away from zero and negative counts. A rotation range of 360 in 8
  // steps gives a step of 45 and a reciprocal of 1/45.
  if (count > 0.0f) {
    size = range / count;
    inputOf(node, inverse).floats[0] = 1.0f / size;
  } else {
    // Step 0 marks a continuous variation. The reciprocal may then hold an old value, so it means
    // something only beside a step that is not 0.
    size = 0.0f;
  }
}

// Fills the step pairs from the step counts, then turns the mode bits into requests for random
// sources. The range passed to each call sets the unit of its step, so it must match the unit of
// the variation it belongs to.
void uvwGenRandomizerPrepare(ShadingGraph&, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t& flags,
                             ShadingNodeCustomDataBase*&, float, KUtils::ThreadManager*) {
  variationStep(node, "variance_u_steps", 1.0f, "variance_u_step_size", "variance_u_step_size_inv");
  variationStep(node, "variance_v_steps", 1.0f, "variance_v_step_size", "variance_v_step_size_inv");
  variationStep(node, "variance_rot_steps", 360.0f, "variance_rot_step_size", "variance_rot_step_size_inv");
  variationStep(node, "variance_uscale_steps", 100.0f, "variance_uscale_step_size", "variance_uscale_step_size_inv");
  variationStep(node, "variance_vscale_steps", 100.0f, "variance_vscale_step_size", "variance_vscale_step_size_inv");
  // A blend of 0.25 stores 4. At 0 or below there is no reciprocal to form, and the stored one is
  // left as it was.
  if (const float blend = inputOf(node, "tile_blend").floats[0]; blend > 0.0f) {
    inputOf(node, "tile_blend_inv").floats[0] = 1.0f / blend;
  }
  // The mode is a set of bits, and several can be on together. Bit 0 asks for source A, bits 2 to
  // 6 for B and bit 7 for C, while bit 1 asks for none. Mode 0x85 therefore raises all three
  // flags.
  const int32_t mode = inputOf(node, "mode").intValue;
  if (mode & 0x01) flags |= kUVWNeedsRandomA;
  if (mode & 0x7C) flags |= kUVWNeedsRandomB;
  if (mode & 0x80) flags |= kUVWNeedsRandomC;
}

// A variation input that a node feeds, or whose constant is above the
// threshold, makes the placement vary.
bool berconInputVaries(const ShadingGraph& graph, const ShadingNodeInput& input) {
  // This test comes first because an input without a source has no constant to look up either.
  if (input.source == kNoSource) return false;
  if (!input.isUnconnected()) return true;
  // An unconnected input names its constant by the bitwise complement of the index, so a source of
  // ~2 leads to constant 2.
  const auto index = static_cast<size_t>(~input.source);
  // An index past the table counts as not varying. Only the first component is compared, and a
  // negative constant does not vary either.
  return index < graph.constants.size() && graph.constants[index][0] > 1e-4f;
}

// Rows `rows` stored one after the other into a matrix input.
void storeRows(ShadingNodeInput& matrix, const std::array<KUtils::Vector, 3>& rows) {
  for (size_t r = 0; r < 3; ++r) storeVector(matrix.floats.data() + 3 * r, rows[r]);
}

// The placement without variation: the rotation Rz·Ry·Rx of the three
// angles, the offset turned by it and the rows scaled by the sizes.
void uvwGenBerconPrepare(ShadingGraph& graph, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t& flags,
                         ShadingNodeCustomDataBase*&, float, KUtils::ThreadManager*) {
  // The radian copies are stored for constant and varying placements alike, as this happens before
  // the variation test below.
  const float ax = inputOf(node, "angle_x").floats[0] * kRadiansPerDegree;
  const float ay = inputOf(node, "angle_y").floats[0] * kRadiansPerDegree;
  const float az = inputOf(node, "angle_z").floats[0] * kRadiansPerDegree;
  inputOf(node, "angle_x_rad").floats[0] = ax;
  inputOf(node, "angle_y_rad").floats[0] = ay;
  inputOf(node, "angle_z_rad").floats[0] = az;
  const float cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay);
  const float cz = std::cos(az), sz = std::sin(az);
  // Each vector is one row of the matrix. With angle_z at 90 degrees and the others 0 the rows
  // become (0, -1, 0), (1, 0, 0) and (0, 0, 1), which turns the x axis into the y axis.
  const std::array<KUtils::Vector, 3> rotation{KUtils::Vector{cy * cz, sx * sy * cz - cx * sz, cx * sy * cz + sx * sz},
                                               KUtils::Vector{cy * sz, sx * sy * sz + cx * cz, cx * sy * sz - sx * cz},
                                               KUtils::Vector{-sy, sx * cy, cx * cy}};
  const KUtils::Vector offset{inputOf(node, "offset_x").floats[0], inputOf(node, "offset_y").floats[0],
                              inputOf(node, "offset_z").floats[0]};
  // The offset is turned by the unscaled rows, so the sizes do not change it: offset (1, 0, 0)
  // under that 90 degree turn is stored as (0, 1, 0).
  storeVector(inputOf(node, "novariance_offs").floats.data(),
              {KUtils::dot(rotation[0], offset), KUtils::dot(rotation[1], offset), KUtils::dot(rotation[2], offset)});
  const std::array<KUtils::Vector, 3> scaled{rotation[0] / inputOf(node, "size_x").floats[0],
                                             rotation[1] / inputOf(node, "size_y").floats[0],
                                             rotation[2] / inputOf(node, "size_z").floats[0]};
  storeRows(inputOf(node, "novariance_m"), scaled);
  // Normalizing takes the magnitude of the sizes out again and leaves the directions. The sign of
  // a size survives, so a negative size still flips its row.
  storeRows(inputOf(node, "invMatrix"), {normalized(scaled[0]), normalized(scaled[1]), normalized(scaled[2])});
  // Rotation rows have unit length, so a scaled row is as long as the reciprocal of its size:
  // sizes 2 and 4 give 0.5 and 0.25, and 0.25 is stored. The third row takes no part.
  inputOf(node, "minUVScale").floats[0] = std::min(KUtils::length(scaled[0]), KUtils::length(scaled[1]));

  static constexpr const char* kVariations[] = {"offset_x2", "offset_y2", "offset_z2", "size_x2", "size_y2",
                                                "size_z2",   "angle_x2",  "angle_y2",  "angle_z2"};
  // One varying input is enough, and the scan stops at the first one found.
  const bool varies = std::any_of(std::begin(kVariations), std::end(kVariations),
                                  [&](const char* name) { return berconInputVaries(graph, inputOf(node, name)); });
  inputOf(node, "variance").intValue = varies;
  // Leaving here keeps the flags untouched, so the rand_ switches request nothing when there is no
  // variation to drive.
  if (!varies) return;
  if (inputOf(node, "rand_mat").intValue != 0) flags |= kUVWNeedsRandomA;
  if (inputOf(node, "rand_obj").intValue != 0 || inputOf(node, "rand_par").intValue != 0) flags |= kUVWNeedsRandomB;
}

void mayaPlace2dPrepare(ShadingGraph&, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t&,
                        ShadingNodeCustomDataBase*&, float, KUtils::ThreadManager*) {
  static constexpr const char* kTextures[] = {
      "coverage_u_tex", "coverage_v_tex", "translate_frame_u_tex", "translate_frame_v_tex",
      "rotate_frame_tex", "repeat_u_tex", "repeat_v_tex",          "offset_u_tex",
      "offset_v_tex",   "rotate_uv_tex", "noise_u_tex",            "noise_v_tex"};
  // Set only when none of the listed inputs has a texture. A new texture input has to join the
  // list, or its presence would go unnoticed here.
  inputOf(node, "no_textures").intValue = std::none_of(std::begin(kTextures), std::end(kTextures),
                                                       [&](const char* name) { return inputOf(node, name).isSet; });
  // Both angles are in radians already.
  const float frame = inputOf(node, "rotate_frame").floats[0], uv = inputOf(node, "rotate_uv").floats[0];
  const float sf = std::sin(frame), cf = std::cos(frame), su = std::sin(uv), cu = std::cos(uv);
  inputOf(node, "sin_rotate_frame").floats[0] = sf;
  inputOf(node, "cos_rotate_frame").floats[0] = cf;
  inputOf(node, "sin_rotate_uv").floats[0] = su;
  inputOf(node, "cos_rotate_uv").floats[0] = cu;
  // Negative repeats mirror their axis.
  const float a = inputOf(node, "repeat_v").floats[0] < 0 ? -1.0f : 1.0f;
  // Only the sign of a repeat enters the matrix, not its size, and a repeat of 0 counts as
  // positive.
  const float b = inputOf(node, "repeat_u").floats[0] < 0 ? -1.0f : 1.0f;
  // Read row by row, this is the uv rotation times the mirror times the frame rotation. With both
  // repeats positive the angles simply add: 30 and 60 degrees give the rows (0, -1, 0), (1, 0, 0),
  // (0, 0, 1). With one repeat negative the mirror stands between the rotations, so the angles
  // can't be added first.
  const std::array<float, 9> m{b * cf * cu - a * sf * su, -b * sf * cu - a * cf * su, 0, a * sf * cu + b * cf * su,
                               a * cf * cu - b * sf * su, 0, 0, 0, 1};
  std::copy(m.begin(), m.end(), inputOf(node, "invMatrix").floats.begin());
}

// An axis without a texture of its own (every axis in mode 0) shows the x
// texture.
void triPlanarTakeX(ShadingNode& node, const char* axis, bool sameForAll) {
  ShadingNodeInput& input = inputOf(node, axis);
  // In mode 0 this test never returns, so even an axis with its own texture is overwritten.
  if (!sameForAll && input.subgraph) return;
  input.subgraph = inputOf(node, "texture_x").subgraph;
  // Kept in step with the pointer: if the x texture is missing too, the axis ends up marked as
  // unset.
  input.isSet = input.subgraph != nullptr;
}

void triPlanarPrepare(ShadingGraph&, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t& flags,
                      ShadingNodeCustomDataBase*&, float, KUtils::ThreadManager*) {
  const bool sameForAll = inputOf(node, "texture_mode").intValue == 0;
  triPlanarTakeX(node, "texture_y", sameForAll);
  triPlanarTakeX(node, "texture_z", sameForAll);
  // Collects the four random switches into one value. The source flags at the end depend on
  // random_mode alone, not on this result.
  inputOf(node, "hasRandomElements").intValue =
      inputOf(node, "random_texture_offset").intValue != 0 || inputOf(node, "random_texture_rotation").intValue != 0 ||
      inputOf(node, "random_axis").intValue != 0 || inputOf(node, "random_frame_rotation").intValue != 0;
  const float* rotation = inputOf(node, "texture_rotation").floats.data();
  float* radians = inputOf(node, "texture_rotation_rad").floats.data();
  for (size_t i = 0; i < 3; ++i) radians[i] = rotation[i] * kRadiansPerDegree;
  const ShadingNodeInput& reference = inputOf(node, "node_ref_transform");
  // Starting from the identity means that a node without a reference transform still stores a
  // valid inverse, with a smallest scale of 1.
  KUtils::Transform inverse{KUtils::Matrix::identity(), {}};
  if (reference.isSet) {
    inverse = transformOf(reference);
    inverse.makeInverse();
  }
  // Written in the column-then-offset layout that shortestColumn expects.
  ShadingNodeInput& stored = inputOf(node, "node_ref_transform_inv");
  for (int c = 0; c < 3; ++c) storeVector(stored.floats.data() + 3 * c, inverse.m[c]);
  storeVector(stored.floats.data() + 9, inverse.offset);
  // Has to follow the stores above, because it measures the stored inverse. A reference that
  // scales evenly by 2 has inverse columns of length 0.5, so 0.5 is the result.
  inputOf(node, "nodeRefTmInv_minUVScale").floats[0] = shortestColumn(stored);
  // Here the mode is a plain number rather than a set of bits, so at most one source is requested.
  // Values outside 0 to 7 request none.
  const int32_t randomMode = inputOf(node, "random_mode").intValue;
  if (randomMode == 0) flags |= kUVWNeedsRandomA;
  if ((randomMode >= 1 && randomMode <= 5) || randomMode == 7) flags |= kUVWNeedsRandomB;
  if (randomMode == 6) flags |= kUVWNeedsRandomC;
}

// Stores a unit-length copy beside the direction and leaves the input itself alone: (0, 0, 5)
// becomes (0, 0, 1).
void falloffPrepare(ShadingGraph&, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t&,
                    ShadingNodeCustomDataBase*&, float, KUtils::ThreadManager*) {
  storeVector(inputOf(node, "explicit_dir_norm").floats.data(),
              normalized(vectorOf(inputOf(node, "explicit_dir").floats.data())));
}

// Each entry fills only the middle one of its three callback slots. The functions are local to
// this file, so a new prepare step is reachable from outside only through an entry here.
const NamedCallbacks kUVWPrepareCallbacks[] = {
    {"UVWGenObject", {nullptr, uvwGenObjectPrepare, nullptr}},
    {"UVWGenSelect", {nullptr, uvwGenSelectPrepare, nullptr}},
    {"UVWGenRandomizer", {nullptr, uvwGenRandomizerPrepare, nullptr}},
    {"UVWGenBercon", {nullptr, uvwGenBerconPrepare, nullptr}},
    {"UVWGenMayaPlace2dTexture", {nullptr, mayaPlace2dPrepare, nullptr}},
    {"TexTriPlanar", {nullptr, triPlanarPrepare, nullptr}},
    {"TexFalloff", {nullptr, falloffPrepare, nullptr}},
};

}  // namespace

// The span refers to a static array, so it stays valid for the whole run and the caller owns
// nothing.
std::span<const NamedCallbacks> uvwPrepareCallbacks() { return kUVWPrepareCallbacks; }

}  // namespace kldx
