// Transform operations, their matrices and the transform schema. Points
// are row vectors: p maps to p·M, the translation in the last row.
#include <cmath>

#include "Alembic/AbcGeom/IXform.h"

namespace Alembic {
namespace AbcGeom {
namespace {

// Turns stored channel values into transform operations and composes these into one matrix.
// IXformSchema reads the operation list once at construction, checks that the stored values match
// its total channel count, and only then marks itself valid. Its get() copies the operations and
// deals one sample's values out to them in list order. XformOp builds a matrix from its own
// channels, and XformSample multiplies those matrices together.
size_t channelsOf(XformOperationType type) {
  switch (type) {
    case kScaleOperation: case kTranslateOperation: return 3;
    case kRotateOperation: return 4;
    case kMatrixOperation: return 16;
    default: return 1;
  }
}

// Builds the axis-angle matrix for row vectors, so the sine terms are transposed against the
// column form. With axis (0,0,1) and 90 degrees, m[0][1] is 1 and m[1][0] is -1, which takes
// (1,0,0) to (0,1,0).
M44d rotation(double x, double y, double z, double degrees) {
  const double length = std::sqrt(x * x + y * y + z * z);
  M44d m;
  // A zero axis has no direction to normalize, so the result stays the identity.
  if (length == 0) return m;
  x /= length, y /= length, z /= length;
  const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a), t = 1 - c;
  m[0][0] = x * x * t + c, m[0][1] = x * y * t + z * s, m[0][2] = x * z * t - y * s;
  m[1][0] = x * y * t - z * s, m[1][1] = y * y * t + c, m[1][2] = y * z * t + x * s;
  m[2][0] = x * z * t + y * s, m[2][1] = y * z * t - x * s, m[2][2] = z * z * t + c;
  return m;
}

}  // namespace

// The starting channels make a new operation the identity: factors of 1 for a scale, zeros for the
// others. An axis rotation starts with a zero axis, which rotation() also answers with the
// identity.
XformOp::XformOp(XformOperationType type, uint8_t hint)
    : type_(type), hint_(hint), channels_(channelsOf(type), type == kScaleOperation ? 1.0 : 0.0) {
  // The 16 channels are row-major, so steps of 5 hit 0, 5, 10 and 15, the diagonal.
  if (type == kMatrixOperation)
    for (int i = 0; i < 4; ++i) channels_[5 * i] = 1.0;
}

M44d XformOp::getMatrix() const {
  M44d m;
  const auto& v = channels_;
  switch (type_) {
    case kScaleOperation: m[0][0] = v[0], m[1][1] = v[1], m[2][2] = v[2]; break;
    case kTranslateOperation: m[3][0] = v[0], m[3][1] = v[1], m[3][2] = v[2]; break;
    case kRotateOperation: return rotation(v[0], v[1], v[2], v[3]);
    case kMatrixOperation:
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m[r][c] = v[4 * r + c];
      break;
    case kRotateXOperation: return rotation(1, 0, 0, v[0]);
    case kRotateYOperation: return rotation(0, 1, 0, v[0]);
    case kRotateZOperation: return rotation(0, 0, 1, v[0]);
  }
  return m;
}

size_t XformSample::getNumOpChannels() const {
  size_t channels = 0;
  for (const XformOp& op : ops_) channels += op.getNumChannels();
  return channels;
}

M44d XformSample::getMatrix() const {
  M44d m;
  // Each further operation goes on the left, so the last one in the list meets a row vector first.
  // Translate by 5 followed by scale by 2 gives S·T, and x = 1 becomes 2, then 7.
  for (const XformOp& op : ops_) m = op.getMatrix() * m;
  return m;
}

IXformSchema::IXformSchema(const ICompoundProperty& compound, const IObject& /*object*/) : compound_(compound) {
  if (!compound_.valid()) return;
  inherits_ = IBoolProperty(compound_, ".inherits");
  const IScalarProperty opsProperty(compound_, ".ops");
  // A missing or empty .ops leaves zero channels, which can still end as a valid transform without
  // operations.
  if (opsProperty.valid() && opsProperty.getNumSamples() > 0) {
    if (opsProperty.getDataType().getPod() != kUint8POD) return;
    // The extent of .ops is the number of operations, at one byte each.
    std::vector<uint8_t> codes(opsProperty.getDataType().getExtent());
    opsProperty.get(codes.data());
    for (const uint8_t code : codes) {
      if ((code >> 4) > kRotateZOperation) return;  // an unknown operation: not a transform this reader can read
      ops_.emplace_back(code);
      channels_ += ops_.back().getNumChannels();
    }
  }
  const PropertyHeader* vals = compound_.getPropertyHeader(".vals");
  if (vals && vals->getDataType().getPod() == kFloat64POD) {
    if (vals->isScalar()) {
      vals_ = IScalarProperty(compound_, ".vals");
      // The extent holds for all samples of a scalar property, so one comparison is enough. A
      // translate and a rotate-X need 3 + 1 = 4 values.
      if (vals->getDataType().getExtent() != channels_) return;
    } else {
      arrayVals_ = IDoubleArrayProperty(compound_, ".vals");
      // An array may have another length in each sample, so each one is measured.
      for (size_t i = 0; i < arrayVals_.getNumSamples(); ++i) {
        Dimensions dims;
        arrayVals_.getDimensions(dims, ISampleSelector(static_cast<index_t>(i)));
        if (dims.numPoints() != channels_) return;
      }
    }
  } else if (channels_ > 0) {
    return;  // operations without values
  }
  defaultSampling_ = compound_.getPropertyHeader(".inherits") ? inherits_.getTimeSampling()
                     : vals_.valid()                         ? vals_.getTimeSampling()
                                                             : arrayVals_.getTimeSampling();
  valid_ = true;
}

size_t IXformSchema::getNumSamples() const {
  if (inherits_.valid()) return inherits_.getNumSamples();
  if (vals_.valid()) return vals_.getNumSamples();
  if (arrayVals_.valid()) return arrayVals_.getNumSamples();
  return valid_ ? 1 : 0;
}

TimeSamplingPtr IXformSchema::getTimeSampling() const {
  return defaultSampling_ ? defaultSampling_ : std::make_shared<TimeSampling>();
}

bool IXformSchema::isConstant() const {
  return (!inherits_.valid() || inherits_.isConstant()) && (!vals_.valid() || vals_.isConstant()) &&
         (!arrayVals_.valid() || arrayVals_.isConstant());
}

// Only the presence of the property counts; its value is not read.
bool IXformSchema::isConstantIdentity() const { return !compound_.getPropertyHeader("isNotConstantIdentity"); }

bool IXformSchema::getInheritsXforms(const ISampleSelector& selector) const {
  // Without a stored flag the transform inherits from its parents.
  if (!inherits_.valid() || inherits_.getNumSamples() == 0) return true;
  return inherits_.getValue(selector);
}

void IXformSchema::get(XformSample& sample, const ISampleSelector& selector) const {
  sample.reset();
  if (!valid_) return;
  std::vector<double> values(channels_, 0.0);
  if (vals_.valid() && vals_.getNumSamples() > 0) {
    vals_.get(values.data(), selector);
  } else if (arrayVals_.valid() && arrayVals_.getNumSamples() > 0) {
    const auto stored = arrayVals_.getValue(selector);
    if (stored && stored->size() == channels_) values.assign(stored->get(), stored->get() + channels_);
  }
  size_t at = 0;
  // The operation is taken by value, so ops_ stays unchanged as the pattern for other samples. The
  // index runs on across operations: after a translate takes values 0 to 2, the next operation
  // starts at 3.
  for (XformOp op : ops_) {
    for (size_t c = 0; c < op.getNumChannels(); ++c) op.setChannelValue(c, values[at++]);
    sample.addOp(op);
  }
  sample.setInheritsXforms(getInheritsXforms(selector));
}

XformSample IXformSchema::getValue(const ISampleSelector& selector) const {
  XformSample sample;
  get(sample, selector);
  return sample;
}

}  // namespace AbcGeom
}  // namespace Alembic
