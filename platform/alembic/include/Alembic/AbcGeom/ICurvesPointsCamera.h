/*
 * Reads curve, particle and camera samples stored under a compound property. The constructors open
 * properties by name, and valid() then tells whether the required ones were found, while the
 * others may stay invalid. Curves and points take their time sampling from the positions, whereas
 * a camera has one scalar property that getValue() unpacks into a CameraSample. Curve weights,
 * orders, knots and basis are not kept as members but opened from compound_ at each call.
 */
#pragma once
// Curves, particles and cameras.
#include <array>

#include "Alembic/AbcGeom/Foundation.h"

namespace Alembic {
namespace AbcGeom {

// The enumerators of these three enums equal the bytes stored in the file, which the getters cast
// directly, so their values must not be renumbered.
enum CurveType { kCubic = 0, kLinear = 1, kVariableOrder = 2 };
enum CurvePeriodicity { kNonPeriodic = 0, kPeriodic = 1 };
enum BasisType { kNoBasis = 0, kBezierBasis = 1, kBsplineBasis = 2, kCatmullromBasis = 3, kHermiteBasis = 4, kPowerBasis = 5 };

class ICurvesSchema : public IGeomBaseSchema {
 public:
  static const char* getSchemaTitle() { return "AbcGeom_Curve_v2"; }
  static const char* getDefaultSchemaName() { return ".geom"; }
  ICurvesSchema() = default;
  ICurvesSchema(const ICompoundProperty& compound, const IObject& object = {});
  // Widths, UVs, normals and velocities are optional and need their own valid() test.
  bool valid() const { return positions_.valid() && numVertices_.valid(); }
  size_t getNumSamples() const { return positions_.getNumSamples(); }
  TimeSamplingPtr getTimeSampling() const { return positions_.getTimeSampling(); }
  // Constant while neither the points nor the vertex counts change,
  // homogeneous while only the points do.
  MeshTopologyVariance getTopologyVariance() const;
  const IP3fArrayProperty& getPositionsProperty() const { return positions_; }
  const IInt32ArrayProperty& getNumVerticesProperty() const { return numVertices_; }
  const IV3fArrayProperty& getVelocitiesProperty() const { return velocities_; }
  const IFloatGeomParam& getWidthsParam() const { return widths_; }
  const IV2fGeomParam& getUVsParam() const { return uvs_; }
  const IN3fGeomParam& getNormalsParam() const { return normals_; }
  // Opens the property anew at each call, so a caller reading many samples does better to keep the
  // result.
  IFloatArrayProperty getPositionWeightsProperty() const { return IFloatArrayProperty(compound_, "w"); }
  IUcharArrayProperty getOrdersProperty() const { return IUcharArrayProperty(compound_, ".orders"); }
  IFloatArrayProperty getKnotsProperty() const { return IFloatArrayProperty(compound_, ".knots"); }
  // Type, periodicity and basis at a sample (cubic, non-periodic, no basis
  // without the property).
  CurveType getType(const ISampleSelector& selector = ISampleSelector()) const;
  CurvePeriodicity getWrap(const ISampleSelector& selector = ISampleSelector()) const;
  BasisType getBasis(const ISampleSelector& selector = ISampleSelector()) const;

 private:
  // Byte 0 is the type, byte 1 the periodicity and byte 2 the basis; the getters above do not read
  // byte 3.
  std::array<uint8_t, 4> basisAndType(const ISampleSelector& selector) const;
  IP3fArrayProperty positions_;
  // Splits the flat point list into curves: counts of 4 and 6 share out ten points as 0 to 3 and 4
  // to 9.
  IInt32ArrayProperty numVertices_;
  IV3fArrayProperty velocities_;
  IFloatGeomParam widths_;
  IV2fGeomParam uvs_;
  IN3fGeomParam normals_;
};
using ICurves = ISchemaObject<ICurvesSchema>;

class IPointsSchema : public IGeomBaseSchema {
 public:
  static const char* getSchemaTitle() { return "AbcGeom_Points_v1"; }
  static const char* getDefaultSchemaName() { return ".geom"; }
  IPointsSchema() = default;
  IPointsSchema(const ICompoundProperty& compound, const IObject& object = {});
  bool valid() const { return positions_.valid(); }
  // Ids may be sampled more often than positions, so the larger count wins: 1 position sample and
  // 10 id samples give 10. Missing ids count as 0 samples and leave the positions' count.
  size_t getNumSamples() const { return std::max(positions_.getNumSamples(), ids_.getNumSamples()); }
  TimeSamplingPtr getTimeSampling() const { return positions_.getTimeSampling(); }
  const IP3fArrayProperty& getPositionsProperty() const { return positions_; }
  const IUInt64ArrayProperty& getIdsProperty() const { return ids_; }
  const IV3fArrayProperty& getVelocitiesProperty() const { return velocities_; }
  const IFloatGeomParam& getWidthsParam() const { return widths_; }

 private:
  IP3fArrayProperty positions_;
  IUInt64ArrayProperty ids_;
  IV3fArrayProperty velocities_;
  IFloatGeomParam widths_;
};
using IPoints = ISchemaObject<IPointsSchema>;

// The sixteen values of a camera sample, with the library's defaults.
class CameraSample {
 public:
  CameraSample() = default;
  // The values must come in the order of the getters' indices, which is also the order of the
  // defaults in core_.
  explicit CameraSample(const std::array<double, 16>& core) : core_(core) {}
  double getFocalLength() const { return core_[0]; }
  double getHorizontalAperture() const { return core_[1]; }
  double getHorizontalFilmOffset() const { return core_[2]; }
  double getVerticalAperture() const { return core_[3]; }
  double getVerticalFilmOffset() const { return core_[4]; }
  double getLensSqueezeRatio() const { return core_[5]; }
  double getOverScanLeft() const { return core_[6]; }
  double getOverScanRight() const { return core_[7]; }
  double getOverScanTop() const { return core_[8]; }
  double getOverScanBottom() const { return core_[9]; }
  double getFStop() const { return core_[10]; }
  double getFocusDistance() const { return core_[11]; }
  double getShutterOpen() const { return core_[12]; }
  double getShutterClose() const { return core_[13]; }
  double getNearClippingPlane() const { return core_[14]; }
  double getFarClippingPlane() const { return core_[15]; }

 private:
  // The position in this list is the getter's index, for example 5.6 at index 10 for getFStop().
  // The shutter closes at 1.0 / 48, written as a floating-point division because 1 / 48 would be
  // 0.
  std::array<double, 16> core_ = {35, 3.6, 0, 2.4, 0, 1, 0, 0, 0, 0, 5.6, 5, 0, 1.0 / 48, 0.1, 100000};
};

// Does not derive from IGeomBaseSchema, so unlike curves and points it offers no bounds or
// compound of its own.
class ICameraSchema {
 public:
  static const char* getSchemaTitle() { return "AbcGeom_Camera_v1"; }
  static const char* getDefaultSchemaName() { return ".geom"; }
  ICameraSchema() = default;
  ICameraSchema(const ICompoundProperty& compound, const IObject& object = {});
  bool valid() const { return core_.valid(); }
  size_t getNumSamples() const { return core_.getNumSamples(); }
  TimeSamplingPtr getTimeSampling() const { return core_.getTimeSampling(); }
  CameraSample getValue(const ISampleSelector& selector = ISampleSelector()) const;

 private:
  // Set only when the stored property has the expected type; otherwise valid() is false and
  // getValue() returns the default camera.
  IScalarProperty core_;
};
using ICamera = ISchemaObject<ICameraSchema>;

}  // namespace AbcGeom
}  // namespace Alembic
