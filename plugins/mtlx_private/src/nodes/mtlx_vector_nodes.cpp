// Vector and matrix nodes: magnitude, determinant and matrix inversion
// compute themselves; distance is a subtraction feeding a magnitude node;
// normalize, dot and cross product wrap the renderer's vector operations.

#include <cmath>

#include "mtlx_desc.h"
#include "mtlx_node_types.h"

namespace mtlx_private {

using namespace KUtils;

namespace {

// Splits its nodes between those that evaluate in C++ at shading time and those that are entries
// in the registry, mapping inputs onto an existing plug-in. The evaluating ones read their input
// through a pointer registered as a parameter cache in the constructor and fall back to a default
// while it is null. The matrix nodes share one base for that and flatten their input to nine
// values in storage order, on which the determinant and inverse formulas depend. Distance owns no
// arithmetic: its type name's suffix picks the subtraction that feeds a magnitude implementation.
constexpr uint64_t kTexVectorProduct = 2008082702;
constexpr uint64_t kTexVectorOp = 2005072202;

constexpr MtlxInputPair kNormalizeMap[] = {{"in", "input1"}, {nullptr, nullptr}};
constexpr MtlxInputPair kVectorOperands[] = {{"in1", "vector_a"}, {"in2", "vector_b"}, {nullptr, nullptr}};

// |in|, evaluated by the node itself.
class MagnitudeNode final : public KeloMtlxPattern {
 public:
  MagnitudeNode(MtlxNodeDesc* desc, int32_t kind) : KeloMtlxPattern(desc, kind, Uvw::None) {
    if (KeloParameterList* list = getParameterList()) list->setParamCache("in", &in_);
  }

  void evalPattern(AColor& out, const ShadeContext& context, const float*) const override {
    const AColor v = in_ ? in_->getTexColor(context) : AColor{};
    // The output kind decides how many channels count, so a vector2 input of (3, 4, 7) gives 5 and
    // its third channel is ignored.
    float s = std::fma(v.color.g, v.color.g, v.color.r * v.color.r);
    if (outputKind() == kMtlxVector3 || outputKind() == kMtlxVector4) s = std::fma(v.color.b, v.color.b, s);
    if (outputKind() == kMtlxVector4) s = std::fma(v.alpha, v.alpha, s);
    const float m = std::sqrt(s);
    // The length is repeated in the first two channels with alpha 1, whatever the input's size.
    out = {{m, m, 0.0f}, 1.0f};
  }

 private:
  TextureInterface* in_ = nullptr;
};

// A plain plug-in with one texture interface over its matrix input `in`.
// An unset input reads as the identity it is declared with.
template <class Texture, class Cache>
class MatrixNode : public KeloPlugin, public Texture {
 public:
  explicit MatrixNode(MtlxNodeDesc* desc) : KeloPlugin(desc) {
    if (KeloParameterList* list = getParameterList()) list->setParamCache("in", &in_);
  }
  // The texture interface is matched before the base class is asked. The static_cast matters
  // because Texture is a second base, whose address may differ from the plug-in's own, and the
  // const_cast because this query is const while the interface it returns is not.
  PluginInterface* getInterface(uint64_t id) const override {
    if (id == Texture::getInterfaceID()) return static_cast<Texture*>(const_cast<MatrixNode*>(this));
    return KeloPlugin::getInterface(id);
  }
  PluginBase* getOwner() const override { return KeloPlugin::getOwner(); }

 protected:
  // Null until the parameter cache sets it, so every evaluation has to test it first.
  Cache* in_ = nullptr;
};

Matrix matrixOf(TextureMatrixInterface* in, const ShadeContext& context) {
  return in ? in->getTexMatrix(context) : Matrix::identity();
}

// The nine floats in storage order.
struct Nine {
  // Element 3 is c1.x, not c0.y: each of the c vectors is stored whole before the next.
  float m[9];
  explicit Nine(const Matrix& x) : m{x.c0.x, x.c0.y, x.c0.z, x.c1.x, x.c1.y, x.c1.z, x.c2.x, x.c2.y, x.c2.z} {}
};

// The inverse of the matrix given by nine values in storage order, each
// cofactor over the determinant in double precision.
Matrix inverseOf(const double m[9]) {
  // These are the cofactors already transposed, so c[i] * r lands at index i of the result. The
  // formula holds whether the triples are read as rows or columns, as transposing a matrix
  // transposes its inverse.
  const double c[9] = {m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
                       m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                       m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
  // Expands along the last triple, reusing three cofactors. For a diagonal of 2, 4, 5 only c[8] =
  // 8 counts, giving 8 * 5 = 40; c[0] = 20 then yields 20 / 40 = 0.5. The input must be
  // invertible, since a determinant of 0 makes r infinite.
  const double det = c[2] * m[6] + c[5] * m[7] + c[8] * m[8];
  const double r = 1.0 / det;
  auto f = [&](int i) { return static_cast<float>(c[i] * r); };
  return {{f(0), f(1), f(2)}, {f(3), f(4), f(5)}, {f(6), f(7), f(8)}};
}

class DeterminantNode final : public MatrixNode<TextureFloatInterface, TextureMatrixInterface> {
 public:
  using MatrixNode::MatrixNode;
  float getTexFloat(const ShadeContext& context) override {
    const Nine nine(matrixOf(in_, context));
    const float* m = nine.m;
    // The cofactors of the last triple, in float here. A diagonal of 2, 3, 4 gives a = 6, b = c =
    // 0 and the result 6 * 4 = 24.
    const float a = std::fma(m[0], m[4], -(m[3] * m[1]));
    const float b = std::fma(m[2], m[3], -(m[0] * m[5]));
    const float c = std::fma(m[1], m[5], -(m[2] * m[4]));
    return std::fma(a, m[8], std::fma(b, m[7], c * m[6]));
  }
  void getTexFloatBounds(float& min, float& max) override {
    min = 0.0f;
    max = 1.0f;
  }
  void getTexZero(float& result) override { result = 0.0f; }
  bool getConstantTexFloat(float&) override { return false; }
};

class InvertMatrix33Node final : public MatrixNode<TextureMatrixInterface, TextureMatrixInterface> {
 public:
  using MatrixNode::MatrixNode;
  Matrix getTexMatrix(const ShadeContext& context) override {
    const Nine nine(matrixOf(in_, context));
    const float* f = nine.m;
    // Widened before any product is formed, so the differences in the cofactors are taken in
    // double.
    const double m[9] = {f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]};
    return inverseOf(m);
  }
};

// The full affine inverse: the inverse of the 3x3 part, and the translation
// taken back through it.
class InvertMatrix44Node final : public MatrixNode<TextureTransformInterface, TextureTransformInterface> {
 public:
  using MatrixNode::MatrixNode;
  Transform4 getTexTransform(const ShadeContext& context) override {
    Transform4 t = in_ ? in_->getTexTransform(context) : Transform4{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 1}, {}};
    const double m[9] = {t.c0.x, t.c0.y, t.c0.z, t.c1.x, t.c1.y, t.c1.z, t.c2.x, t.c2.y, t.c2.z};
    const Matrix inv = inverseOf(m);
    const Float4 o = t.offset;
    // The fourth float repeats z, as the identity default above does in its third vector with {0,
    // 0, 1, 1}.
    auto lane = [](const Vector& v) { return Float4{v.x, v.y, v.z, v.z}; };
    // Undoing p * M + o means subtracting o before applying the inverse, which leaves the inverse
    // applied to -o as the new offset. With a uniform scale of 2 and an offset of (4, 0, 0),
    // moved.x is 0.5 * 4 = 2 and the result's offset is -2, so 1 maps to 6 and back to 1.
    const Vector moved{inv.c0.x * o.x + inv.c1.x * o.y + inv.c2.x * o.z,
                       inv.c0.y * o.x + inv.c1.y * o.y + inv.c2.y * o.z,
                       inv.c0.z * o.x + inv.c1.z * o.y + inv.c2.z * o.z};
    return {lane(inv.c0), lane(inv.c1), lane(inv.c2), {-moved.x, -moved.y, -moved.z, -moved.z}};
  }
};

template <class T>
Plugin* makeMatrixNode(MtlxNodeDesc* desc, int32_t) {
  // The kind is dropped because the matrix nodes' constructor takes the descriptor alone.
  return new T(desc);
}

Plugin* makeMagnitude(MtlxNodeDesc* desc, int32_t kind) { return new MagnitudeNode(desc, kind); }

void buildDistance(KeloMtlxPlugin& node, KeloSequenceData*) {
  // Needs a type name that starts with ND_distance_: ND_distance_vector3 leaves "vector3", which
  // selects ND_subtract_vector3 as the helper.
  const std::string suffix = std::string(getPluginTypeName(&node)).substr(std::string("ND_distance_").size());
  KeloPlugin* subtract = node.createHelperPlugin(mtlxTypeId(("ND_subtract_" + suffix).c_str()), "N_mtlxsubtract");
  node.forwardInput(subtract, "in1", "in1");
  node.forwardInput(subtract, "in2", "in2");
  node.connectHelperInput(node.implementation(), "in", {subtract});
}

}  // namespace

void addVectorNodes(MtlxNodeRegistry& registry) {
  for (const char* v : {"vector2", "vector3", "vector4"}) {
    const std::string suffix = v;
    MtlxNodeSpec magnitude;
    magnitude.make = makeMagnitude;
    registry.add("ND_magnitude_" + suffix, magnitude);
    // The implementation is the magnitude node of the same suffix, so the subtraction and the
    // length agree on the number of channels.
    registry.add("ND_distance_" + suffix, {mtlxTypeId(("ND_magnitude_" + suffix).c_str()), nullptr, nullptr,
                                           MtlxNodeBase::Texture, buildDistance});
    registry.add("ND_normalize_" + suffix, {kTexVectorProduct, nullptr, kNormalizeMap});
    registry.add("ND_dotproduct_" + suffix, {kTexVectorOp, "dot_product", kVectorOperands, MtlxNodeBase::TextureFloat});
  }
  registry.add("ND_dotproduct_float", {kTexVectorOp, "dot_product", kVectorOperands, MtlxNodeBase::TextureFloat});
  registry.add("ND_crossproduct_vector3",
               {kTexVectorOp, "cross_product", kVectorOperands, MtlxNodeBase::TextureVector});
  MtlxNodeSpec matrix;
  matrix.make = makeMatrixNode<DeterminantNode>;
  registry.add("ND_determinant_matrix33", matrix);
  matrix.make = makeMatrixNode<InvertMatrix33Node>;
  registry.add("ND_invertmatrix_matrix33", matrix);
  matrix.make = makeMatrixNode<InvertMatrix44Node>;
  registry.add("ND_invertmatrix_matrix44", matrix);
}

}  // namespace mtlx_private
