// Geometry scopes, visibility and the properties of geometric schemas.
#include "Alembic/AbcGeom/Foundation.h"

namespace Alembic {
namespace AbcGeom {

GeometryScope GetGeometryScope(const MetaData& metaData) {
  const std::string scope = metaData.get("geoScope");
  // An empty scope means constant, while text that matches no known scope falls through to
  // kUnknownScope.
  if (scope.empty() || scope == "con") return kConstantScope;
  if (scope == "uni") return kUniformScope;
  if (scope == "var") return kVaryingScope;
  if (scope == "vtx") return kVertexScope;
  if (scope == "fvr") return kFacevaryingScope;
  return kUnknownScope;
}

ICharProperty GetVisibilityProperty(const IObject& object) { return ICharProperty(object.getProperties(), "visible"); }

ObjectVisibility GetVisibility(const IObject& object, const ISampleSelector& selector) {
  const ICharProperty property = GetVisibilityProperty(object);
  // An object without the property, or with no samples in it, defers just as a negative value
  // does.
  if (!property.valid() || property.getNumSamples() == 0) return kVisibilityDeferred;
  // The signed type matters: where plain char is unsigned, a stored -1 would read as 255 and count
  // as visible.
  const int8_t value = property.getValue(selector);
  return value < 0 ? kVisibilityDeferred : value == 0 ? kVisibilityHidden : kVisibilityVisible;
}

// Keeping compound_ lets derived schemas open further properties by name later on.
IGeomBaseSchema::IGeomBaseSchema(const ICompoundProperty& compound)
    : compound_(compound),
      selfBounds_(compound, ".selfBnds", kNoMatching),
      childBounds_(compound, ".childBnds", kNoMatching) {}

}  // namespace AbcGeom
}  // namespace Alembic
