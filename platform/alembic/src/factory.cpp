// Opens archive files: reads a file whole (within a size cap), tells its
// container by the signature and reads the Ogawa ones.
#include <cstring>
#include <algorithm>
#include <fstream>
#include <system_error>
#include <filesystem>

#include "Alembic/AbcCoreFactory/All.h"
#include "archive_data.h"

namespace Alembic {
namespace AbcCoreFactory {
namespace {

// Files larger than this are refused rather than read into memory.
constexpr uint64_t kMaxArchiveBytes = uint64_t(8) << 30;
constexpr uint8_t kHdf5Signature[8] = {0x89, 'H', 'D', 'F', 0x0D, 0x0A, 0x1A, 0x0A};

Abc::IArchive openOne(const std::string& fileName, IFactory::CoreType& coreType) {
  coreType = IFactory::kUnknown;
  std::error_code error;
  if (!std::filesystem::is_regular_file(fileName, error))
    return Abc::IArchive::invalid(fileName, "\"" + fileName + "\" is not a readable file");
  const uint64_t size = std::filesystem::file_size(fileName, error);
  if (error || size > kMaxArchiveBytes)
    return Abc::IArchive::invalid(fileName, "\"" + fileName + "\" is too large to read");
  std::ifstream stream(fileName, std::ios::binary);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (!stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
    return Abc::IArchive::invalid(fileName, "\"" + fileName + "\" could not be read");
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kHdf5Signature, 8) == 0) {
    coreType = IFactory::kHDF5;
    return Abc::IArchive::invalid(fileName, "\"" + fileName +
                                                "\" is an Alembic archive in the HDF5 layout, which this build "
                                                "does not read; export it again in the Ogawa layout");
  }
  if (bytes.size() < 5 || std::memcmp(bytes.data(), "Ogawa", 5) != 0)
    return Abc::IArchive::invalid(fileName, "\"" + fileName + "\" is not an Alembic archive");
  coreType = IFactory::kOgawa;
  std::string message;
  auto archive = AbcCoreOgawa::readOgawaArchive(fileName, std::move(bytes), message);
  if (!archive) return Abc::IArchive::invalid(fileName, "\"" + fileName + "\" is damaged: " + message);
  return Abc::IArchive(std::move(archive));
}

}  // namespace

Abc::IArchive IFactory::getArchive(const std::string& fileName) const {
  CoreType coreType;
  return getArchive(fileName, coreType);
}

Abc::IArchive IFactory::getArchive(const std::string& fileName, CoreType& coreType) const {
  return openOne(fileName, coreType);
}

Abc::IArchive IFactory::getArchive(const std::vector<std::string>& fileNames, CoreType& coreType) const {
  if (fileNames.empty()) {
    coreType = kUnknown;
    return Abc::IArchive::invalid("", "no archive files given");
  }
  if (fileNames.size() == 1) return openOne(fileNames.front(), coreType);
  std::vector<std::shared_ptr<const AbcCoreOgawa::ArchiveData>> layers;
  for (const std::string& name : fileNames) {
    Abc::IArchive archive = openOne(name, coreType);
    if (!archive.valid()) return archive;
    layers.push_back(archive.getPtr());
  }
  std::string message;
  auto merged = AbcCoreOgawa::layerArchives(layers, message);
  if (!merged) return Abc::IArchive::invalid(fileNames.front(), "layered archive: " + message);
  coreType = kLayer;
  return Abc::IArchive(std::move(merged));
}

}  // namespace AbcCoreFactory
}  // namespace Alembic
