// The Ogawa reader on arbitrary bytes: opening, then every object, every
// property header and every sample through the public reader objects.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Alembic/Abc/All.h"
#include "archive_data.h"

namespace {

using namespace Alembic::Abc;

void readProperties(const ICompoundProperty& compound) {
  for (size_t i = 0; i < compound.getNumProperties(); ++i) {
    const PropertyHeader& header = compound.getPropertyHeader(i);
    if (header.isCompound()) {
      readProperties(ICompoundProperty(compound, header.getName()));
    } else if (header.isScalar()) {
      IScalarProperty property(compound, header.getName());
      std::vector<uint8_t> value(header.getDataType().getNumBytes() + 1);
      for (size_t s = 0; s < property.getNumSamples(); ++s) {
        property.get(value.data(), ISampleSelector(static_cast<index_t>(s)));
        property.getStrings(ISampleSelector(static_cast<index_t>(s)));
        property.getWideStrings(ISampleSelector(static_cast<index_t>(s)));
      }
    } else {
      IArrayProperty property(compound, header.getName());
      for (size_t s = 0; s < property.getNumSamples(); ++s) {
        ArraySamplePtr sample;
        property.get(sample, ISampleSelector(header.getTimeSampling()->getSampleTime(static_cast<index_t>(s))));
      }
    }
  }
}

void readObject(const IObject& object, int depth) {
  if (depth > 64) return;  // instances may repeat subtrees; the shape is what matters here
  readProperties(object.getProperties());
  for (size_t i = 0; i < object.getNumChildren(); ++i) readObject(object.getChild(i), depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  auto archive = Alembic::AbcCoreOgawa::readOgawaArchive("fuzz.abc", std::vector<uint8_t>(data, data + size), error);
  if (archive) readObject(IArchive(archive).getTop(), 0);
  return 0;
}
