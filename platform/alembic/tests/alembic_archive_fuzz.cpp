// The Ogawa reader on arbitrary bytes: opening, then every object, every
// property header and every sample through the public reader objects.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Alembic/Abc/All.h"
#include "Alembic/AbcGeom/All.h"
#include "archive_data.h"

namespace {

using namespace Alembic::Abc;

// Walks the compound depth first. Which reader object is opened depends on the header, so each
// property is opened as the kind the file declares.
void readProperties(const ICompoundProperty& compound) {
  for (size_t i = 0; i < compound.getNumProperties(); ++i) {
    const PropertyHeader& header = compound.getPropertyHeader(i);
    if (header.isCompound()) {
      readProperties(ICompoundProperty(compound, header.getName()));
    } else if (header.isScalar()) {
      IScalarProperty property(compound, header.getName());
      // The extra byte keeps the buffer from being empty when the type reports zero bytes. One
      // buffer serves all samples, since the data type belongs to the property and not to the
      // sample.
      std::vector<uint8_t> value(header.getDataType().getNumBytes() + 1);
      for (size_t s = 0; s < property.getNumSamples(); ++s) {
        property.get(value.data(), ISampleSelector(static_cast<index_t>(s)));
        // The string reads run whatever the declared type is, so numeric properties go through
        // them too.
        property.getStrings(ISampleSelector(static_cast<index_t>(s)));
        property.getWideStrings(ISampleSelector(static_cast<index_t>(s)));
      }
    } else {
      IArrayProperty property(compound, header.getName());
      for (size_t s = 0; s < property.getNumSamples(); ++s) {
        ArraySamplePtr sample;
        // Selecting by time instead of by index also runs the time sampling in both directions:
        // index to time here, then time back to index in the read.
        property.get(sample, ISampleSelector(header.getTimeSampling()->getSampleTime(static_cast<index_t>(s))));
      }
    }
  }
}

// The schemas' reads over the object, at every sample.
void readSchemas(const IObject& object) {
  namespace G = Alembic::AbcGeom;
  // The object is tried as every schema below regardless of its metadata, and valid() decides
  // whether the reads go on.
  const G::IXform xform(object);
  for (size_t s = 0; xform.valid() && s < xform.getSchema().getNumSamples(); ++s)
    (void)xform.getSchema().getValue(ISampleSelector(static_cast<index_t>(s))).getMatrix();
  // Generic because polygon meshes and subdivision surfaces offer the same calls. The UV parameter
  // is read without a validity check, so the read of an absent one is covered as well.
  const auto meshes = [](const auto& mesh) {
    if (!mesh.valid()) return;
    const auto& schema = mesh.getSchema();
    for (size_t s = 0; s < schema.getNumSamples(); ++s) (void)schema.getValue(ISampleSelector(static_cast<index_t>(s)));
    std::vector<std::string> names;
    schema.getFaceSetNames(names);
    // The names come from the file, so face sets are looked up with whatever text it holds.
    for (const auto& name : names) (void)schema.getFaceSet(name).getSchema().getValue();
    (void)schema.getUVsParam().getIndexProperty().getValue();
    (void)schema.getTopologyVariance();
  };
  meshes(G::IPolyMesh(object));
  meshes(G::ISubD(object));
  const G::ICurves curves(object);
  if (curves.valid()) {
    (void)curves.getSchema().getBasis();
    (void)curves.getSchema().getTopologyVariance();
    (void)curves.getSchema().getNumVerticesProperty().getValue();
  }
  const G::IPoints points(object);
  if (points.valid()) {
    (void)points.getSchema().getIdsProperty().getValue();
    (void)points.getSchema().getWidthsParam().getValueProperty().getValue();
  }
  const G::ICamera camera(object);
  if (camera.valid()) (void)camera.getSchema().getValue().getFocalLength();
  (void)G::GetVisibility(object);
}

// Depths 0 to 64 are read and 65 is cut off. The cap bounds the depth only, not the number of
// children at a level.
void readObject(const IObject& object, int depth) {
  if (depth > 64) return;  // instances may repeat subtrees; the shape is what matters here
  readProperties(object.getProperties());
  readSchemas(object);
  for (size_t i = 0; i < object.getNumChildren(); ++i) readObject(object.getChild(i), depth + 1);
}

}  // namespace

// The input is copied into a vector that the reader takes. Refused bytes give a null archive,
// which is an ordinary outcome: the error text is dropped and the run returns 0 as it does for a
// good file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  auto archive = Alembic::AbcCoreOgawa::readOgawaArchive("fuzz.abc", std::vector<uint8_t>(data, data + size), error);
  if (archive) readObject(IArchive(archive).getTop(), 0);
  return 0;
}
