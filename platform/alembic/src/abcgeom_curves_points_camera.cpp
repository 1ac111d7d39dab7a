// Curves, particles and cameras.
#include "Alembic/AbcGeom/ICurvesPointsCamera.h"

namespace Alembic {
namespace AbcGeom {

ICurvesSchema::ICurvesSchema(const ICompoundProperty& compound, const IObject& /*object*/)
    : IGeomBaseSchema(compound),
      positions_(compound, "P", kNoMatching),
      numVertices_(compound, "nVertices"),
      velocities_(compound, ".velocities", kNoMatching),
      widths_(compound, "width"),
      uvs_(compound, "uv"),
      normals_(compound, "N") {}

MeshTopologyVariance ICurvesSchema::getTopologyVariance() const {
  // Counts are tested first because changing counts outweigh anything the points do. With fixed
  // counts, moving points give homogeneous and still points constant.
  if (!numVertices_.isConstant()) return kHeterogenousTopology;
  return positions_.isConstant() ? kConstantTopology : kHomogeneousTopology;
}

std::array<uint8_t, 4> ICurvesSchema::basisAndType(const ISampleSelector& selector) const {
  // These defaults remain when the property is missing, has another type or cannot be read, as
  // get() then leaves them untouched.
  std::array<uint8_t, 4> values{kCubic, kNonPeriodic, kNoBasis, kNoBasis};
  const IScalarProperty property(compound_, "curveBasisAndType");
  // The type test protects the four-byte array: get() copies the whole stored sample without
  // knowing the buffer's size.
  if (property.valid() && property.getDataType() == DataType(kUint8POD, 4)) property.get(values.data(), selector);
  return values;
}

CurveType ICurvesSchema::getType(const ISampleSelector& selector) const {
  const uint8_t type = basisAndType(selector)[0];
  // The byte comes from the file, so a value outside the enum, such as 7, reads as cubic.
  return type <= kVariableOrder ? static_cast<CurveType>(type) : kCubic;
}

CurvePeriodicity ICurvesSchema::getWrap(const ISampleSelector& selector) const {
  return basisAndType(selector)[1] == kPeriodic ? kPeriodic : kNonPeriodic;
}

BasisType ICurvesSchema::getBasis(const ISampleSelector& selector) const {
  const uint8_t basis = basisAndType(selector)[2];
  return basis <= kPowerBasis ? static_cast<BasisType>(basis) : kNoBasis;
}

IPointsSchema::IPointsSchema(const ICompoundProperty& compound, const IObject& /*object*/)
    : IGeomBaseSchema(compound),
      positions_(compound, "P", kNoMatching),
      ids_(compound, ".pointIds"),
      velocities_(compound, ".velocities", kNoMatching),
      widths_(compound, ".widths") {}

ICameraSchema::ICameraSchema(const ICompoundProperty& compound, const IObject& /*object*/) {
  const IScalarProperty core(compound, ".core");
  // Other types are rejected here, so getValue() can rely on a sample being exactly sixteen
  // doubles.
  if (core.valid() && core.getDataType() == DataType(kFloat64POD, 16)) core_ = core;
}

CameraSample ICameraSchema::getValue(const ISampleSelector& selector) const {
  std::array<double, 16> values;
  // The array is uninitialised until get() succeeds; on failure the default camera is returned
  // instead.
  if (!core_.valid() || !core_.get(values.data(), selector)) return {};
  return CameraSample(values);
}

}  // namespace AbcGeom
}  // namespace Alembic
