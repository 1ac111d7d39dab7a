#pragma once
// Transforms: a sample is a list of operations (scale, translate, rotate,
// matrix, rotations about the axes) with their channel values, composed
// into a matrix that maps points as row vectors.
#include <vector>

#include "Alembic/AbcGeom/Foundation.h"

namespace Alembic {
namespace AbcGeom {

enum XformOperationType {
  kScaleOperation = 0,
  kTranslateOperation = 1,
  kRotateOperation = 2,
  kMatrixOperation = 3,
  kRotateXOperation = 4,
  kRotateYOperation = 5,
  kRotateZOperation = 6
};

enum TranslateHint {
  kTranslateHint = 0,
  kScalePivotPointHint = 1,
  kScalePivotTranslationHint = 2,
  kRotatePivotPointHint = 3,
  kRotatePivotTranslationHint = 4
};

class XformOp {
 public:
  XformOp() = default;
  XformOp(XformOperationType type, uint8_t hint = 0);
  // From the stored code: type in the high nibble, hint in the low one.
  explicit XformOp(uint8_t encoding) : XformOp(static_cast<XformOperationType>(encoding >> 4), encoding & 0xF) {}
  XformOperationType getType() const { return type_; }
  uint8_t getHint() const { return hint_; }
  uint8_t getOpEncoding() const { return static_cast<uint8_t>(type_ << 4 | hint_); }
  size_t getNumChannels() const { return channels_.size(); }
  double getChannelValue(size_t index) const { return channels_[index]; }
  void setChannelValue(size_t index, double value) { channels_[index] = value; }
  // The operation's matrix (row vectors).
  M44d getMatrix() const;

 private:
  XformOperationType type_ = kTranslateOperation;
  uint8_t hint_ = 0;
  std::vector<double> channels_ = std::vector<double>(3, 0.0);
};

class XformSample {
 public:
  size_t addOp(const XformOp& op) {
    ops_.push_back(op);
    return ops_.size() - 1;
  }
  size_t getNumOps() const { return ops_.size(); }
  const XformOp& getOp(size_t index) const { return ops_[index]; }
  XformOp& operator[](size_t index) { return ops_[index]; }
  const XformOp& operator[](size_t index) const { return ops_[index]; }
  size_t getNumOpChannels() const;
  bool getInheritsXforms() const { return inherits_; }
  void setInheritsXforms(bool inherits) { inherits_ = inherits; }
  // The product of the operations' matrices, the first operation applied
  // last.
  M44d getMatrix() const;
  void reset() {
    ops_.clear();
    inherits_ = true;
  }

 private:
  std::vector<XformOp> ops_;
  bool inherits_ = true;
};

class IXformSchema {
 public:
  static const char* getSchemaTitle() { return "AbcGeom_Xform_v3"; }
  static const char* getDefaultSchemaName() { return ".xform"; }

  IXformSchema() = default;
  explicit IXformSchema(const ICompoundProperty& compound, const IObject& object = {});
  bool valid() const { return valid_; }
  // The samples of ".inherits" (of ".vals" without it); 1 for a transform
  // without either (the identity).
  size_t getNumSamples() const;
  TimeSamplingPtr getTimeSampling() const;
  bool isConstant() const;
  bool isConstantIdentity() const;
  size_t getNumOps() const { return ops_.size(); }
  void get(XformSample& sample, const ISampleSelector& selector = ISampleSelector()) const;
  XformSample getValue(const ISampleSelector& selector = ISampleSelector()) const;
  bool getInheritsXforms(const ISampleSelector& selector = ISampleSelector()) const;
  const ICompoundProperty& getPtr() const { return compound_; }
  ICompoundProperty getArbGeomParams() const { return ICompoundProperty(compound_, ".arbGeomParams"); }
  ICompoundProperty getUserProperties() const { return ICompoundProperty(compound_, ".userProperties"); }

 private:
  ICompoundProperty compound_;
  bool valid_ = false;
  std::vector<XformOp> ops_;
  size_t channels_ = 0;
  IBoolProperty inherits_;
  IScalarProperty vals_;
  IDoubleArrayProperty arrayVals_;
  TimeSamplingPtr defaultSampling_;
};

using IXform = ISchemaObject<IXformSchema>;

}  // namespace AbcGeom
}  // namespace Alembic
