/*
 * Reads polygon meshes, subdivision surfaces and face sets. Both mesh schemas inherit the common
 * properties and sampling calls from one base, then add either normals or crease, corner and hole
 * data. The arrays for one selector are handed out together in a Sample, whose fields are private
 * to the schema that fills it. Sample count and time sampling follow the positions for a mesh and
 * the face list for a face set. From a mesh, getFaceSet() leads on to the IFaceSet of a child
 * object.
 */
#pragma once
// Polygon meshes, subdivision surfaces and their face sets.
#include <string>
#include <vector>

#include "Alembic/AbcGeom/Foundation.h"

namespace Alembic {
namespace AbcGeom {

class IFaceSetSchema : public IGeomBaseSchema {
 public:
  static const char* getSchemaTitle() { return "AbcGeom_FaceSet_v1"; }
  static const char* getDefaultSchemaName() { return ".faceset"; }
  class Sample {
   public:
    // Null in a default-constructed Sample, so test the pointer before use.
    Int32ArraySamplePtr getFaces() const { return faces_; }
    Box3d getSelfBounds() const { return bounds_; }

   private:
    // Lets the schema fill the fields while callers get read access only.
    friend class IFaceSetSchema;
    Int32ArraySamplePtr faces_;
    Box3d bounds_;
  };
  IFaceSetSchema() = default;
  explicit IFaceSetSchema(const ICompoundProperty& compound, const IObject& object = {});
  bool valid() const { return faces_.valid(); }
  size_t getNumSamples() const { return faces_.getNumSamples(); }
  TimeSamplingPtr getTimeSampling() const { return faces_.getTimeSampling(); }
  void get(Sample& sample, const ISampleSelector& selector = ISampleSelector()) const;
  Sample getValue(const ISampleSelector& selector = ISampleSelector()) const;
  const IInt32ArrayProperty& getFacesProperty() const { return faces_; }

 private:
  IInt32ArrayProperty faces_;
};
using IFaceSet = ISchemaObject<IFaceSetSchema>;

// What polygon meshes and subdivision surfaces share: points, topology,
// velocities, UVs, bounds and face sets (child objects of the mesh).
class IMeshSchemaBase : public IGeomBaseSchema {
 public:
  class Sample {
   public:
    P3fArraySamplePtr getPositions() const { return positions_; }
    Int32ArraySamplePtr getFaceIndices() const { return faceIndices_; }
    Int32ArraySamplePtr getFaceCounts() const { return faceCounts_; }
    V3fArraySamplePtr getVelocities() const { return velocities_; }
    Box3d getSelfBounds() const { return bounds_; }
    // Velocities and bounds are not tested, so getVelocities() may be null even in a valid sample.
    bool valid() const { return positions_ && faceIndices_ && faceCounts_; }

   private:
    friend class IMeshSchemaBase;
    P3fArraySamplePtr positions_;
    Int32ArraySamplePtr faceIndices_;
    // Tells how many consecutive entries of faceIndices_ belong to each face: counts of 4 and 3
    // use seven indices, the first four for a quad and the next three for a triangle.
    Int32ArraySamplePtr faceCounts_;
    V3fArraySamplePtr velocities_;
    Box3d bounds_;
  };

  // Asks whether the properties exist, while Sample::valid() asks whether arrays were actually
  // read. Velocities and UVs are left out because a mesh may lack them.
  bool valid() const { return positions_.valid() && faceIndices_.valid() && faceCounts_.valid(); }
  // The positions' samples and time sampling.
  size_t getNumSamples() const { return positions_.getNumSamples(); }
  TimeSamplingPtr getTimeSampling() const { return positions_.getTimeSampling(); }
  // True for kConstantTopology alone: a mesh whose points move over fixed faces is homogeneous and
  // gives false.
  bool isConstant() const { return getTopologyVariance() == kConstantTopology; }
  MeshTopologyVariance getTopologyVariance() const;
  void get(Sample& sample, const ISampleSelector& selector = ISampleSelector()) const;
  Sample getValue(const ISampleSelector& selector = ISampleSelector()) const;
  const IP3fArrayProperty& getPositionsProperty() const { return positions_; }
  const IInt32ArrayProperty& getFaceIndicesProperty() const { return faceIndices_; }
  const IInt32ArrayProperty& getFaceCountsProperty() const { return faceCounts_; }
  const IV3fArrayProperty& getVelocitiesProperty() const { return velocities_; }
  const IV2fGeomParam& getUVsParam() const { return uvs_; }
  void getFaceSetNames(std::vector<std::string>& names) const;
  bool hasFaceSet(const std::string& name) const;
  // Invalid when the mesh has no face set of that name.
  IFaceSet getFaceSet(const std::string& name) const;

 protected:
  // Protected, as are the members below, so that the base exists only as part of a concrete mesh
  // schema with its own title.
  IMeshSchemaBase() = default;
  IMeshSchemaBase(const ICompoundProperty& compound, const IObject& object);
  IP3fArrayProperty positions_;
  IInt32ArrayProperty faceIndices_;
  IInt32ArrayProperty faceCounts_;
  IV3fArrayProperty velocities_;
  IV2fGeomParam uvs_;
  // Kept because face sets are child objects, which cannot be reached through compound_. The
  // constructors of the derived schemas default it to an empty IObject, which has no children.
  IObject object_;
};

class IPolyMeshSchema : public IMeshSchemaBase {
 public:
  static const char* getSchemaTitle() { return "AbcGeom_PolyMesh_v1"; }
  static const char* getDefaultSchemaName() { return ".geom"; }
  IPolyMeshSchema() = default;
  explicit IPolyMeshSchema(const ICompoundProperty& compound, const IObject& object = {});
  // Normals are optional and play no part in valid(), so test the parameter itself.
  const IN3fGeomParam& getNormalsParam() const { return normals_; }

 private:
  IN3fGeomParam normals_;
};
using IPolyMesh = ISchemaObject<IPolyMeshSchema>;

class ISubDSchema : public IMeshSchemaBase {
 public:
  static const char* getSchemaTitle() { return "AbcGeom_SubD_v1"; }
  static const char* getDefaultSchemaName() { return ".geom"; }
  ISubDSchema() = default;
  // Adds no members: everything specific to subdivision surfaces is opened on request by the
  // getters below, whose results should be tested with valid().
  explicit ISubDSchema(const ICompoundProperty& compound, const IObject& object = {})
      : IMeshSchemaBase(compound, object) {}
  IInt32ArrayProperty getCreaseIndicesProperty() const { return IInt32ArrayProperty(compound_, ".creaseIndices"); }
  // Divides the crease indices into runs: lengths of 2 and 3 split five indices into a crease of
  // two points and one of three.
  IInt32ArrayProperty getCreaseLengthsProperty() const { return IInt32ArrayProperty(compound_, ".creaseLengths"); }
  IFloatArrayProperty getCreaseSharpnessesProperty() const { return IFloatArrayProperty(compound_, ".creaseSharpnesses"); }
  IInt32ArrayProperty getCornerIndicesProperty() const { return IInt32ArrayProperty(compound_, ".cornerIndices"); }
  IFloatArrayProperty getCornerSharpnessesProperty() const { return IFloatArrayProperty(compound_, ".cornerSharpnesses"); }
  IInt32ArrayProperty getHolesProperty() const { return IInt32ArrayProperty(compound_, ".holes"); }
  IStringProperty getSubdivisionSchemeProperty() const { return IStringProperty(compound_, ".scheme"); }
};
using ISubD = ISchemaObject<ISubDSchema>;

}  // namespace AbcGeom
}  // namespace Alembic
