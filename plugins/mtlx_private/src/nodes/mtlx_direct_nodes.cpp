// Nodes that compute per shading point from their cached inputs: sign,
// remap, place2d (on the framework), and the plain textures premult,
// unpremult, rotate2d/3d, the channel separators with their per-channel
// outputs, the matrix transforms and transposes, and the uniform ramps of
// up to ten keys.

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "mtlx_desc.h"
#include "mtlx_gpu_record.h"
#include "mtlx_inputs.h"
#include "mtlx_node_types.h"

namespace mtlx_private {

using namespace KUtils;

namespace {

// Hands over the address of the field, not its value, so the field must live as long as the list
// may use it. Without a list the field keeps its null pointer.
template <class Field>
void cacheInput(KeloParameterList* list, const char* name, Field** field) {
  if (list) list->setParamCache(name, field);
}

// sign: 1 for components above 0, -1 for all others (zero and NaN too).
class SignNode final : public KeloMtlxPattern {
 public:
  // The kind decides which one pointer is bound to in. scalar_ records that choice so that
  // evalPattern reads the matching pointer; the other stays null.
  SignNode(MtlxNodeDesc* desc, int32_t kind) : KeloMtlxPattern(desc, kind, Uvw::None), scalar_(kind == kMtlxFloat) {
    if (scalar_) {
      cacheInput(getParameterList(), "in", &float_);
    } else {
      cacheInput(getParameterList(), "in", &color_);
    }
  }
  void evalPattern(AColor& out, const ShadeContext& context, const float*) const override {
    auto sign = [](float v) { return v > 0.0f ? 1.0f : -1.0f; };
    if (scalar_) {
      const float s = sign(readFloat(float_, context, 0.0f));
      out = {{s, s, s}, s};
      return;
    }
    const AColor v = readColor(color_, context, AColor{});
    out = {{sign(v.color.r), sign(v.color.g), sign(v.color.b)}, sign(v.alpha)};
  }

 private:
  bool scalar_;
  TextureFloatInterface* float_ = nullptr;
  TextureInterface* color_ = nullptr;
};

// remap: outlow + (outhigh - outlow) * (in - inlow) / (inhigh - inlow) per
// channel, unclamped.
class RemapNode final : public KeloMtlxPattern {
 public:
  // Float reads all five inputs as floats, Color reads all of them as colours, and ColorFA reads
  // in as a colour and the four range inputs as floats.
  enum class Kind { Float, Color, ColorFA };
  RemapNode(MtlxNodeDesc* desc, int32_t outputKind, Kind kind)
      : KeloMtlxPattern(desc, outputKind, Uvw::None), kind_(kind) {
    KeloParameterList* list = getParameterList();
    const char* names[5] = {"in", "inlow", "inhigh", "outlow", "outhigh"};
    for (int i = 0; i < 5; ++i) {
      const bool scalar = kind == Kind::Float || (kind == Kind::ColorFA && i > 0);
      if (scalar) {
        cacheInput(list, names[i], &floats_[i]);
      } else {
        cacheInput(list, names[i], &colors_[i]);
      }
    }
  }
  void evalPattern(AColor& out, const ShadeContext& context, const float*) const override {
    // Same order as the names in the constructor. With these ranges the formula returns in
    // unchanged: 0 + (1 - 0) * (in - 0) / (1 - 0).
    static constexpr float kFallback[5] = {0, 0, 1, 0, 1};
    auto remap = [](float in, float inLow, float inHigh, float outLow, float outHigh) {
      // With in 0.5, an input range of 0 to 2 and an output range of 10 to 20, the ratio is 0.25
      // and the result 10 * 0.25 + 10 = 12.5. The fused multiply-add rounds once, so splitting it
      // can change the last bits.
      return std::fma(outHigh - outLow, (in - inLow) / (inHigh - inLow), outLow);
    };
    if (kind_ == Kind::Float) {
      float v[5];
      for (int i = 0; i < 5; ++i) v[i] = readFloat(floats_[i], context, kFallback[i]);
      const float r = remap(v[0], v[1], v[2], v[3], v[4]);
      out = {{r, r, r}, 1.0f};
      return;
    }
    float c[5][4];
    for (int i = 0; i < 5; ++i) {
      // For ColorFA the range inputs were never cached as colours, so their colors_ slots are null
      // and they take the float branch, which spreads one value over all four channels. The other
      // two tests keep an unset colour input on the colour path.
      if (colors_[i] || i == 0 || kind_ == Kind::Color) {
        const float f = kFallback[i];
        const AColor a = readColor(colors_[i], context, AColor{{f, f, f}, f});
        c[i][0] = a.color.r, c[i][1] = a.color.g, c[i][2] = a.color.b, c[i][3] = a.alpha;
      } else {
        const float f = readFloat(floats_[i], context, kFallback[i]);
        std::fill(c[i], c[i] + 4, f);
      }
    }
    float r[4];
    for (int k = 0; k < 4; ++k) r[k] = remap(c[0][k], c[1][k], c[2][k], c[3][k], c[4][k]);
    out = {{r[0], r[1], r[2]}, r[3]};
  }

 private:
  Kind kind_;
  TextureFloatInterface* floats_[5] = {};
  TextureInterface* colors_[5] = {};
};

// place2d: the UV coordinate moved by pivot, scale, rotation and offset, in
// that fixed order.
class Place2dNode final : public KeloMtlxPattern {
 public:
  Place2dNode(MtlxNodeDesc* desc, int32_t kind) : KeloMtlxPattern(desc, kind, Uvw::TexCoord) {
    KeloParameterList* list = getParameterList();
    cacheInput(list, "pivot", &pivot_);
    cacheInput(list, "scale", &scale_);
    cacheInput(list, "rotate", &rotate_);
    cacheInput(list, "offset", &offset_);
  }
  // The pivot is taken off before scaling and added back after the rotation, and the offset is
  // subtracted last, so it is neither scaled nor rotated. With pivot (0.5, 0.5), scale (2, 2),
  // rotate 90 and no offset, uv (1, 0.5) gives U = 0.25 and V = 0, then (0.5, 0.25): a positive
  // angle turns the coordinate clockwise.
  void evalPattern(AColor& out, const ShadeContext& context, const float uvw[4]) const override {
    const float theta = readFloat(rotate_, context, 0.0f) * 0.017453292f;
    const AColor pivot = readColor(pivot_, context, AColor{});
    const AColor offset = readColor(offset_, context, AColor{});
    const AColor scale = readColor(scale_, context, AColor{});
    const float s = std::sin(theta), c = std::cos(theta);
    // Keeps a divisor at least 1e-6 away from zero without changing its sign. Zero itself takes
    // the negative side and becomes -1e-6.
    auto guarded = [](float v) {
      const float m = std::max(std::fabs(v), 1e-6f);
      return v > 0.0f ? m : -m;
    };
    const float px = pivot.color.r, py = pivot.color.g;
    const float U = (uvw[0] - px) / guarded(scale.color.r);
    const float V = (uvw[1] - py) / guarded(scale.color.g);
    out = {{U * c + V * s + (px - offset.color.r), V * c - U * s + (py - offset.color.g), 0.0f}, 1.0f};
  }

 private:
  TextureInterface* pivot_ = nullptr;
  TextureInterface* scale_ = nullptr;
  TextureFloatInterface* rotate_ = nullptr;
  TextureInterface* offset_ = nullptr;
};

// A plain plug-in answering one texture interface itself, and the GPU
// interface when `Gpu` is set.
template <class Texture, bool Gpu>
class DirectNode : public KeloPlugin, public Texture, public RTTexInterface {
 public:
  explicit DirectNode(MtlxNodeDesc* desc) : KeloPlugin(desc) {}
  // The class answers for its own interfaces first and leaves other ids to KeloPlugin. The
  // static_cast is needed because each base may sit at a different address within the object. With
  // Gpu false the RT id is not answered here, although the class still derives from that
  // interface.
  PluginInterface* getInterface(uint64_t id) const override {
    auto* self = const_cast<DirectNode*>(this);
    if (id == Texture::getInterfaceID()) return static_cast<Texture*>(self);
    if (Gpu && id == kRTTexInterfaceId) return static_cast<RTTexInterface*>(self);
    return KeloPlugin::getInterface(id);
  }
  PluginBase* getOwner() const override { return KeloPlugin::getOwner(); }
  int writeShaderSource(const char*, const char*, const char*, ShaderSource&, const OCLData&) override { return 0; }

 protected:
  template <class Field>
  void cache(const char* name, Field** field) {
    cacheInput(getParameterList(), name, field);
  }
};

// A colour texture with inert bounds and zero answers.
template <bool Gpu>
class DirectColorNode : public DirectNode<TextureInterface, Gpu> {
 public:
  using DirectNode<TextureInterface, Gpu>::DirectNode;
  // Leaves both arguments untouched, so a caller has to initialise them before asking.
  void getTexColorBounds(AColor&, AColor&) override {}
  void getTexZero(AColor& result) override { result = {}; }
  bool getConstantTexColor(AColor&) override { return false; }
};

// premult and unpremult: colour by alpha, or divided by it when |alpha| is
// at least 1e-6; bounds are those of `in`.
template <bool Divide>
class PremultNode final : public DirectColorNode<Divide> {
 public:
  explicit PremultNode(MtlxNodeDesc* desc) : DirectColorNode<Divide>(desc) { this->cache("in", &in_); }
  AColor getTexColor(const ShadeContext& context) override {
    AColor c = readColor(in_, context, AColor{});
    float f = c.alpha;
    if (Divide) {
      // The test is negated so that a NaN alpha also returns the colour unchanged. The relative
      // term does not decide for a finite alpha: it exceeds 1e-6 only when |alpha| is above 1, and
      // |alpha| is then far larger than the term.
      if (!(std::fabs(c.alpha) >= std::max(1e-6f, 1e-6f * std::fabs(c.alpha)))) return c;
      // Alpha itself is kept: colour 0.2 with alpha 0.5 gives f = 2 and colour 0.4, with alpha
      // still 0.5.
      f = 1.0f / c.alpha;
    }
    c.color = {c.color.r * f, c.color.g * f, c.color.b * f};
    return c;
  }
  void getTexColorBounds(AColor& min, AColor& max) override {
    if (in_) {
      in_->getTexColorBounds(min, max);
    } else {
      min = max = {};
    }
  }
  int writeShaderSource(const char* name, const char* subName, const char* request, ShaderSource& source,
                        const OCLData& data) override {
    // Both versions name the unpremult operator, but the multiplying one derives from a base with
    // Gpu false, which does not answer the RT interface id. Only the dividing node offers this
    // method through getInterface.
    return writeOperatorRecord(name, subName, request, source, data, {in_}, kGpuOpUnpremult, {});
  }

 private:
  TextureInterface* in_ = nullptr;
};

// Rotation of v by `degrees` about `axis` through the unit quaternion of
// half the angle.
std::array<float, 3> rotate(const float v[3], const float axis[3], float degrees) {
  // The factor is pi / 360, which converts degrees to radians and halves them in one step: 90
  // gives 0.7854.
  const float h = degrees * 0.008726646f;
  const float len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  // The axis may have any length except zero, since it is divided by its own length.
  const float n[3] = {axis[0] / len, axis[1] / len, axis[2] / len};
  const float s = std::sin(h);
  // Stored as x, y, z, w. For 90 degrees about z this is (0, 0, 0.7071, 0.7071); v = (1, 0, 0)
  // then gives t = (0.7071, 0.7071, 0, 0) and the result (0, 1, 0), so a positive angle turns
  // counter-clockwise about the axis.
  const float q[4] = {n[0] * s, n[1] * s, n[2] * s, std::cos(h)};
  // t = q * (v, 0)
  const float t[4] = {q[3] * v[0] + q[1] * v[2] - q[2] * v[1], q[3] * v[1] + q[2] * v[0] - q[0] * v[2],
                      q[3] * v[2] + q[0] * v[1] - q[1] * v[0], -(q[0] * v[0] + q[1] * v[1] + q[2] * v[2])};
  // This is 1 up to rounding because the axis was normalised; dividing by it takes out the small
  // scale error that rounding leaves.
  const float norm = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  const float c[4] = {-q[0] / norm, -q[1] / norm, -q[2] / norm, q[3] / norm};
  // r = t * conj(q) / |q|^2, vector part
  return {t[3] * c[0] + t[0] * c[3] + t[1] * c[2] - t[2] * c[1], t[3] * c[1] + t[1] * c[3] + t[2] * c[0] - t[0] * c[2],
          t[3] * c[2] + t[2] * c[3] + t[0] * c[1] - t[1] * c[0]};
}

template <bool Is3d>
class RotateNode final : public DirectColorNode<true> {
 public:
  explicit RotateNode(MtlxNodeDesc* desc) : DirectColorNode<true>(desc) {
    cache("in", &in_);
    cache("amount", &amount_);
    if (Is3d) cache("axis", &axis_);
  }
  AColor getTexColor(const ShadeContext& context) override {
    const AColor in = readColor(in_, context, AColor{});
    const float amount = readFloat(amount_, context, 0.0f);
    // The z axis serves the 2D node, which never binds axis_, and also a 3D node whose axis has no
    // source.
    float axis[3] = {0, 0, 1};
    if (Is3d && axis_) {
      const AColor a = axis_->getTexColor(context);
      axis[0] = a.color.r, axis[1] = a.color.g, axis[2] = a.color.b;
    }
    const float v[3] = {in.color.r, in.color.g, Is3d ? in.color.b : 0.0f};
    const std::array<float, 3> r = rotate(v, axis, amount);
    return {{r[0], r[1], Is3d ? r[2] : 0.0f}, 1.0f};
  }
  int writeShaderSource(const char* name, const char* subName, const char* request, ShaderSource& source,
                        const OCLData& data) override {
    // The record lists amount before in, unlike the caching order in the constructor, and the 3D
    // record appends axis.
    if (Is3d) return writeOperatorRecord(name, subName, request, source, data, {amount_, in_, axis_}, kGpuOpRotate3d, {});
    return writeOperatorRecord(name, subName, request, source, data, {amount_, in_}, kGpuOpRotate2d, {});
  }

 private:
  TextureInterface* in_ = nullptr;
  TextureFloatInterface* amount_ = nullptr;
  TextureInterface* axis_ = nullptr;
};

// One float output of a separate node: channel `n` of the node's input.
class ChannelOutput final : public PluginBase, public TextureFloatInterface, public RTTexInterface {
 public:
  // Takes the address of the node's in_ pointer, not its value: the outputs are created before the
  // input is cached, and they must see a source that is set later. The node holds both in_ and the
  // outputs, so the address stays valid for as long as an output exists.
  ChannelOutput(TextureInterface* const* in, int n) : in_(in), n_(n) {}
  PluginInterface* getInterface(uint64_t id) const override {
    auto* self = const_cast<ChannelOutput*>(this);
    if (id == kTextureFloatInterfaceId) return static_cast<TextureFloatInterface*>(self);
    if (id == kRTTexInterfaceId) return static_cast<RTTexInterface*>(self);
    return PluginBase::getInterface(id);
  }
  PluginBase* getOwner() const override { return const_cast<ChannelOutput*>(this); }
  float getTexFloat(const ShadeContext& context) override {
    return *in_ ? channelOf((*in_)->getTexColor(context), n_) : 0.0f;
  }
  void getTexFloatBounds(float& min, float& max) override {
    // Zeroed first because a source may leave them alone, as DirectColorNode does. The bounds are
    // then 0 to 0, the same as without a source.
    AColor a{}, b{};
    if (*in_) (*in_)->getTexColorBounds(a, b);
    // Ordering the pair again for the channel keeps min at or below max even if a source hands its
    // bounds over the other way round.
    min = std::min(channelOf(a, n_), channelOf(b, n_));
    max = std::max(channelOf(a, n_), channelOf(b, n_));
  }
  void getTexZero(float& result) override { result = 0.0f; }
  bool getConstantTexFloat(float&) override { return false; }
  int writeShaderSource(const char* name, const char* subName, const char* request, ShaderSource& source,
                        const OCLData& data) override {
    // The parameter is the channel number; SeparateNode writes the same operator with -1 when the
    // whole colour is passed through.
    return writeOperatorRecord(name, subName, request, source, data, {*in_}, kGpuOpSeparate,
                               {static_cast<float>(n_)});
  }

 private:
  TextureInterface* const* in_;
  int n_;
};

// separate2/3/4: the input passed through, and one float output per
// channel under both its x..w and r..a names.
class SeparateNode final : public DirectColorNode<true> {
 public:
  explicit SeparateNode(MtlxNodeDesc* desc) : DirectColorNode<true>(desc) {
    for (int n = 0; n < 4; ++n) outputs_[n] = std::make_unique<ChannelOutput>(&in_, n);
    cache("in", &in_);
    if (KeloParameterList* list = getParameterList()) {
      const char* names[8] = {"outx", "outy", "outz", "outw", "outr", "outg", "outb", "outa"};
      for (int i = 0; i < 8; ++i) {
        // i % 4 folds both name sets onto the same four objects: outg is i = 5, hence channel 1,
        // the same object as outy. The list gets raw pointers while outputs_ keeps the ownership.
        list->setOutputParamCache(names[i], static_cast<TextureFloatInterface*>(outputs_[i % 4].get()));
      }
    }
  }
  AColor getTexColor(const ShadeContext& context) override { return readColor(in_, context, AColor{}); }
  void getTexColorBounds(AColor& min, AColor& max) override {
    if (in_) in_->getTexColorBounds(min, max);
  }
  bool getConstantTexColor(AColor& result) override { return in_ && in_->getConstantTexColor(result); }
  int writeShaderSource(const char* name, const char* subName, const char* request, ShaderSource& source,
                        const OCLData& data) override {
    return writeOperatorRecord(name, subName, request, source, data, {in_}, kGpuOpSeparate, {-1.0f});
  }

 private:
  TextureInterface* in_ = nullptr;
  std::unique_ptr<ChannelOutput> outputs_[4];
};

// transformmatrix: the matrix times (x, y, z), plus the offset of a 4x4
// transform; the fourth component is 1. An unset matrix is the identity.
template <bool Transform>
class TransformMatrixNode final : public DirectColorNode<false> {
 public:
  explicit TransformMatrixNode(MtlxNodeDesc* desc) : DirectColorNode<false>(desc) {
    cache("in", &in_);
    if (Transform) {
      cache("mat", &transform_);
    } else {
      cache("mat", &matrix_);
    }
  }
  AColor getTexColor(const ShadeContext& context) override {
    const AColor v = readColor(in_, context, AColor{});
    const float x = v.color.r, y = v.color.g, z = v.color.b;
    if (Transform) {
      if (!transform_) return {{x, y, z}, 1.0f};
      const Transform4 t = transform_->getTexTransform(context);
      // c0, c1 and c2 act as columns: c0 = (0, 1, 0) sends x into the y result. The offset is
      // added after the product, so an identity matrix with offset (1, 0, 0) maps (2, 3, 4) to (3,
      // 3, 4).
      return {{t.c0.x * x + t.c1.x * y + t.c2.x * z + t.offset.x, t.c0.y * x + t.c1.y * y + t.c2.y * z + t.offset.y,
               t.c0.z * x + t.c1.z * y + t.c2.z * z + t.offset.z},
              1.0f};
    }
    const Matrix m = matrix_ ? matrix_->getTexMatrix(context) : Matrix::identity();
    return {{m.c0.x * x + m.c1.x * y + m.c2.x * z, m.c0.y * x + m.c1.y * y + m.c2.y * z,
             m.c0.z * x + m.c1.z * y + m.c2.z * z},
            1.0f};
  }

 private:
  TextureInterface* in_ = nullptr;
  TextureMatrixInterface* matrix_ = nullptr;
  TextureTransformInterface* transform_ = nullptr;
};

// Each new column collects one component from the three old ones, so the old c1.x ends up in c0.y.
Matrix transposed(const Matrix& m) {
  return {{m.c0.x, m.c1.x, m.c2.x}, {m.c0.y, m.c1.y, m.c2.y}, {m.c0.z, m.c1.z, m.c2.z}};
}

class Transpose33Node final : public DirectNode<TextureMatrixInterface, false> {
 public:
  explicit Transpose33Node(MtlxNodeDesc* desc) : DirectNode(desc) { cache("in", &in_); }
  Matrix getTexMatrix(const ShadeContext& context) override {
    return transposed(in_ ? in_->getTexMatrix(context) : Matrix::identity());
  }

 private:
  TextureMatrixInterface* in_ = nullptr;
};

// The 3x3 part transposed, the offset kept.
class Transpose44Node final : public DirectNode<TextureTransformInterface, false> {
 public:
  explicit Transpose44Node(MtlxNodeDesc* desc) : DirectNode(desc) { cache("in", &in_); }
  Transform4 getTexTransform(const ShadeContext& context) override {
    if (!in_) return {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {}};
    Transform4 t = in_->getTexTransform(context);
    // Swapping the three off-diagonal pairs in place is the whole transpose; the diagonal stays
    // where it is.
    std::swap(t.c0.y, t.c1.x);
    std::swap(t.c0.z, t.c2.x);
    std::swap(t.c1.z, t.c2.y);
    return t;
  }

 private:
  TextureTransformInterface* in_ = nullptr;
};

// The uniform ramps: `num` keys (at most ten) evenly spaced over [0, 1],
// read at `ramp`: Catmull-Rom cubic, linear, or the inverse of a rising
// linear ramp.
enum class RampKind { Cubic, Linear, InverseLinear };

// Interpolates one channel; `key(k)` reads key k.
template <class Key>
float uniformRamp(RampKind kind, int n, float r, Key key) {
  // Counts of 0 and 1 give key 0 wherever r lies, so the code below can rely on at least two keys.
  if (n <= 1) return key(0);
  if (kind == RampKind::Cubic) {
    const float t = std::clamp(r, 0.0f, 1.0f);
    n = std::min(n, 10);
    // A cubic segment needs a further key on each side, so ramps of two and three keys use
    // straight lines instead.
    if (n == 2) return key(0) * (1 - t) + key(1) * t;
    if (n == 3) {
      const float l = 2 * t;
      // At t = 1, l is 2 but k stays 1, so f = 1 returns key 2 and key 3 is not read.
      const int k = l < 1 ? 0 : 1;
      const float f = l - static_cast<float>(k);
      return key(k) * (1 - f) + key(k + 1) * f;
    }
    // The first and last keys only shape the tangents, and t runs over keys 1 to n - 2. With n = 5
    // and t = 0.75, m = 0.75 * 2 + 1 = 2.5, so k = 2 and f = 0.5: halfway between keys 2 and 3,
    // with keys 1 and 4 as neighbours.
    const float m = t * static_cast<float>(n - 3) + 1;
    // At t = 1 the floor is n - 2, and p3 would read key n. The cap keeps k + 2 at n - 1, and f =
    // 1 then returns p2.
    const int k = std::min(static_cast<int>(std::floor(m)), n - 3);
    const float f = m - static_cast<float>(k);
    const float p0 = key(k - 1), p1 = key(k), p2 = key(k + 1), p3 = key(k + 2);
    // The polynomial gives p1 at f = 0 and p2 at f = 1, so neighbouring segments meet at the key
    // they share.
    return p1 + 0.5f * f *
                    ((p2 - p0) + f * ((2 * p0 - 5 * p1 + 4 * p2 - p3) + f * (-p0 + 3 * p1 - 3 * p2 + p3)));
  }
  const int c = std::clamp(n, 2, 10);
  const int segments = c - 1;
  const float w = 1.0f / static_cast<float>(segments);
  if (kind == RampKind::Linear) {
    if (r <= 0) return key(0);
    if (r >= static_cast<float>(c - 1) * w) return key(c - 1);
    int k = 0;
    // Finds the last key at or before r. With three keys w is 0.5, and r = 0.75 gives k = 1 and a
    // weight of (0.75 - 0.5) * 2 = 0.5 between keys 1 and 2.
    for (int i = 1; i <= c - 2; ++i) {
      if (static_cast<float>(i) * w <= r) k = i;
    }
    return key(k) + (key(k + 1) - key(k)) * ((r - static_cast<float>(k) * w) * static_cast<float>(segments));
  }
  const float h = std::clamp(r, 0.0f, 1.0f);
  // Here r is a value to look up, and the first segment whose keys enclose it gives the position.
  // With keys 0, 0.25 and 1 and h = 0.5, k is 1 and the result is (1 + 0.25 / 0.75) * 0.5, about
  // 0.667.
  for (int k = 0; k <= c - 2; ++k) {
    const float a = key(k), b = key(k + 1);
    // The half-open test can hold only when a is below b, so flat and falling segments do not
    // match and b - a is never zero in the division.
    if (a <= h && h < b) return (static_cast<float>(k) + (h - a) / (b - a)) * w;
  }
  // Reached when no segment holds h, for instance when h equals a top key of 1, which the
  // half-open test leaves out.
  return 1.0f;
}

// The twelve inputs as the ramps name them, in cache order.
struct RampInputs {
  TextureFloatInterface* num = nullptr;
  TextureFloatInterface* ramp = nullptr;
  template <class Field>
  void cacheAll(KeloParameterList* list, const char* keyName, Field* (&keys)[10]) {
    cacheInput(list, "num", &num);
    cacheInput(list, "ramp", &ramp);
    // The name is a temporary string that dies at the end of the statement, so the pointer to its
    // characters must not be kept.
    for (int k = 0; k < 10; ++k) cacheInput(list, (keyName + std::to_string(k)).c_str(), &keys[k]);
  }
  // The key count, or -1 when `num` or `ramp` has no source. Counts below 1
  // (NaN too) read as 0, and every count above ten as eleven: both ends
  // behave alike beyond them.
  int count(const ShadeContext& context) const {
    if (!num || !ramp) return -1;
    const float n = num->getTexFloat(context);
    // The range is tested before the cast because converting a NaN or an out-of-range float to int
    // is undefined behaviour.
    if (!(n >= 1.0f)) return 0;
    return n >= 11.0f ? 11 : static_cast<int>(n);
  }
};

template <class Keys>
int writeRampRecord(const char* name, const char* subName, const char* request, ShaderSource& source,
                    const OCLData& data, const RampInputs& inputs, const Keys& keys, RampKind kind) {
  const int code = kind == RampKind::Cubic ? kGpuOpUniformCubic
                   : kind == RampKind::Linear ? kGpuOpUniformRamp
                                              : kGpuOpInverseLinear;
  // The keys follow num and ramp in falling order, 9 first, and the same twelve slots serve float
  // and colour keys.
  return writeOperatorRecord(name, subName, request, source, data,
                             {inputs.num, inputs.ramp, keys[9], keys[8], keys[7], keys[6], keys[5], keys[4], keys[3],
                              keys[2], keys[1], keys[0]},
                             code, {});
}

// Its float also as a grey colour: the inverse ramp's type lists the colour
// texture interface.
class FloatRampNode final : public DirectNode<TextureFloatInterface, true>, public TextureInterface {
 public:
  FloatRampNode(MtlxNodeDesc* desc, RampKind kind) : DirectNode(desc), kind_(kind) {
    inputs_.cacheAll(getParameterList(), kind == RampKind::InverseLinear ? "key" : "value", keys_);
  }
  PluginInterface* getInterface(uint64_t id) const override {
    if (id == kTextureInterfaceId) return static_cast<TextureInterface*>(const_cast<FloatRampNode*>(this));
    return DirectNode::getInterface(id);
  }
  PluginBase* getOwner() const override { return DirectNode::getOwner(); }
  AColor getTexColor(const ShadeContext& context) override {
    const float v = getTexFloat(context);
    return {{v, v, v}, 1.0f};
  }
  void getTexColorBounds(AColor&, AColor&) override {}
  void getTexZero(AColor& result) override { result = {}; }
  bool getConstantTexColor(AColor&) override { return false; }
  float getTexFloat(const ShadeContext& context) override {
    const int n = inputs_.count(context);
    // This check also guards the ramp pointer, which is dereferenced below without a test of its
    // own.
    if (n < 0) return 0.0f;
    // Keys are evaluated on demand: a cubic ramp reads at most four, while the inverse ramp reads
    // from key 0 until a segment matches.
    auto key = [&](int k) { return k >= 0 && k < 10 ? readFloat(keys_[k], context, 0.0f) : 0.0f; };
    return uniformRamp(kind_, n, inputs_.ramp->getTexFloat(context), key);
  }
  void getTexFloatBounds(float&, float&) override {}
  void getTexZero(float& result) override { result = 0.0f; }
  bool getConstantTexFloat(float&) override { return false; }
  int writeShaderSource(const char* name, const char* subName, const char* request, ShaderSource& source,
                        const OCLData& data) override {
    return writeRampRecord(name, subName, request, source, data, inputs_, keys_, kind_);
  }

 private:
  RampKind kind_;
  RampInputs inputs_;
  TextureFloatInterface* keys_[10] = {};
};

class ColorRampNode final : public DirectColorNode<true> {
 public:
  ColorRampNode(MtlxNodeDesc* desc, RampKind kind) : DirectColorNode<true>(desc), kind_(kind) {
    inputs_.cacheAll(getParameterList(), "value", keys_);
  }
  AColor getTexColor(const ShadeContext& context) override {
    const int n = inputs_.count(context);
    if (n < 0) return {};
    AColor values[10];
    // All ten keys are read once up front, because uniformRamp runs once per channel and would
    // otherwise evaluate the same key textures up to four times.
    for (int k = 0; k < 10; ++k) values[k] = readColor(keys_[k], context, AColor{});
    const float r = inputs_.ramp->getTexFloat(context);
    auto at = [&](int c) {
      return uniformRamp(kind_, n, r, [&](int k) { return k >= 0 && k < 10 ? channelOf(values[k], c) : 0.0f; });
    };
    return {{at(0), at(1), at(2)}, at(3)};
  }
  int writeShaderSource(const char* name, const char* subName, const char* request, ShaderSource& source,
                        const OCLData& data) override {
    return writeRampRecord(name, subName, request, source, data, inputs_, keys_, kind_);
  }

 private:
  RampKind kind_;
  RampInputs inputs_;
  TextureInterface* keys_[10] = {};
};

// Gives one factory function for each pairing of node class and ramp kind; the unnamed int32_t
// argument is ignored.
template <class Node, RampKind Kind>
Plugin* makeRamp(MtlxNodeDesc* desc, int32_t) {
  return new Node(desc, Kind);
}


}  // namespace

void addDirectNodes(MtlxNodeRegistry& registry) {
  for (const char* type : {"float", "color3", "color4", "vector2", "vector3", "vector4"}) {
    registry.add(std::string("ND_sign_") + type, classSpec(makeNode<SignNode>));
  }
  registry.add("ND_remap_float", classSpec(makeNode<RemapNode, RemapNode::Kind::Float>));
  for (const char* type : {"color3", "color4", "vector2", "vector3", "vector4"}) {
    registry.add(std::string("ND_remap_") + type, classSpec(makeNode<RemapNode, RemapNode::Kind::Color>));
    registry.add(std::string("ND_remap_") + type + "FA", classSpec(makeNode<RemapNode, RemapNode::Kind::ColorFA>));
  }
  registry.add("ND_place2d_vector2", classSpec(makeNode<Place2dNode>));
  registry.add("ND_premult_color4", classSpec(makePlain<PremultNode<false>>));
  registry.add("ND_unpremult_color4", classSpec(makePlain<PremultNode<true>>));
  registry.add("ND_rotate2d_vector2", classSpec(makePlain<RotateNode<false>>));
  registry.add("ND_rotate3d_vector3", classSpec(makePlain<RotateNode<true>>));
  for (const char* type :
       {"ND_separate2_vector2", "ND_separate3_color3", "ND_separate3_vector3", "ND_separate4_color4",
        "ND_separate4_vector4"}) {
    registry.add(type, classSpec(makePlain<SeparateNode>));
  }
  // The template argument picks how mat is read: false binds a 3x3 matrix, true a transform with
  // an offset.
  registry.add("ND_transformmatrix_vector3", classSpec(makePlain<TransformMatrixNode<false>>));
  registry.add("ND_transformmatrix_vector3M4", classSpec(makePlain<TransformMatrixNode<true>>));
  registry.add("ND_transformmatrix_vector4", classSpec(makePlain<TransformMatrixNode<true>>));
  registry.add("ND_transpose_matrix33", classSpec(makePlain<Transpose33Node>));
  registry.add("ND_transpose_matrix44", classSpec(makePlain<Transpose44Node>));
  registry.add("ND_huniformcubic_float", classSpec(makeRamp<FloatRampNode, RampKind::Cubic>));
  registry.add("ND_huniformramp_float", classSpec(makeRamp<FloatRampNode, RampKind::Linear>));
  registry.add("ND_hinvlinear_float", classSpec(makeRamp<FloatRampNode, RampKind::InverseLinear>));
  registry.add("ND_huniformcubic_color3", classSpec(makeRamp<ColorRampNode, RampKind::Cubic>));
  registry.add("ND_huniformramp_color3", classSpec(makeRamp<ColorRampNode, RampKind::Linear>));
}

}  // namespace mtlx_private
