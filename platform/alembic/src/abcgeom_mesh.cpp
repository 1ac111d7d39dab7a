// Polygon meshes, subdivision surfaces and face sets.
#include "Alembic/AbcGeom/IMesh.h"

namespace Alembic {
namespace AbcGeom {

IFaceSetSchema::IFaceSetSchema(const ICompoundProperty& compound, const IObject& /*object*/)
    : IGeomBaseSchema(compound), faces_(compound, ".faces") {}

void IFaceSetSchema::get(Sample& sample, const ISampleSelector& selector) const {
  sample.faces_ = faces_.getValue(selector);
  sample.bounds_ = selfBounds_.valid() ? selfBounds_.getValue(selector) : Box3d();
}

IFaceSetSchema::Sample IFaceSetSchema::getValue(const ISampleSelector& selector) const {
  Sample sample;
  get(sample, selector);
  return sample;
}

IMeshSchemaBase::IMeshSchemaBase(const ICompoundProperty& compound, const IObject& object)
    : IGeomBaseSchema(compound),
      positions_(compound, "P", kNoMatching),
      faceIndices_(compound, ".faceIndices"),
      faceCounts_(compound, ".faceCounts"),
      velocities_(compound, ".velocities", kNoMatching),
      uvs_(compound, "uv"),
      object_(object) {}

MeshTopologyVariance IMeshSchemaBase::getTopologyVariance() const {
  if (positions_.isConstant() && faceIndices_.isConstant() && faceCounts_.isConstant()) return kConstantTopology;
  // Positions are the only part left that can change here, as in a deforming mesh with fixed
  // faces. Changing face counts or indices make the topology heterogeneous even when P is
  // constant.
  if (faceIndices_.isConstant() && faceCounts_.isConstant()) return kHomogeneousTopology;
  return kHeterogenousTopology;
}

void IMeshSchemaBase::get(Sample& sample, const ISampleSelector& selector) const {
  sample.positions_ = positions_.getValue(selector);
  sample.faceIndices_ = faceIndices_.getValue(selector);
  sample.faceCounts_ = faceCounts_.getValue(selector);
  // A null pointer tells the caller that the mesh stores no velocities.
  sample.velocities_ = velocities_.valid() ? velocities_.getValue(selector) : nullptr;
  sample.bounds_ = selfBounds_.valid() ? selfBounds_.getValue(selector) : Box3d();
}

IMeshSchemaBase::Sample IMeshSchemaBase::getValue(const ISampleSelector& selector) const {
  Sample sample;
  get(sample, selector);
  return sample;
}

void IMeshSchemaBase::getFaceSetNames(std::vector<std::string>& names) const {
  names.clear();
  for (size_t i = 0; i < object_.getNumChildren(); ++i)
    if (IFaceSet::matches(object_.getChildHeader(i))) names.push_back(object_.getChildHeader(i).getName());
}

bool IMeshSchemaBase::hasFaceSet(const std::string& name) const {
  const IObject child = object_.getChild(name);
  // The header is asked for only once the child is known to exist.
  return child.valid() && IFaceSet::matches(child.getHeader());
}

IFaceSet IMeshSchemaBase::getFaceSet(const std::string& name) const {
  const IObject child = object_.getChild(name);
  // The child's kind is not tested here, unlike in hasFaceSet; a missing child gives a
  // default-constructed face set.
  return child.valid() ? IFaceSet(child) : IFaceSet();
}

IPolyMeshSchema::IPolyMeshSchema(const ICompoundProperty& compound, const IObject& object)
    : IMeshSchemaBase(compound, object), normals_(compound, "N") {}

}  // namespace AbcGeom
}  // namespace Alembic
