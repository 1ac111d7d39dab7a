// Opens archive files: tells a file's container by its signature, reads
// an Ogawa one whole (within a size cap) and reads it as an archive. A file is opened
// once and what it is (a regular file, its size, which file it is) is asked
// of the open handle, so that a name changed between the look and the read
// cannot hand over another file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <utility>

#include "Alembic/AbcCoreFactory/All.h"
#include "archive_data.h"

namespace Alembic {
namespace AbcCoreFactory {
namespace {

// Files larger than this are refused rather than read into memory; the
// layers of one archive share the same cap.
constexpr uint64_t kMaxArchiveBytes = uint64_t(8) << 30;
// Layers beyond this many distinct files are refused.
constexpr size_t kMaxLayers = 128;
constexpr uint8_t kHdf5Signature[8] = {0x89, 'H', 'D', 'F', 0x0D, 0x0A, 0x1A, 0x0A};

class ArchiveFile {
 public:
  // Without blocking: a pipe is refused once it is open, not waited on.
  explicit ArchiveFile(const std::string& name) : fd_(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
  ~ArchiveFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;
  // The file's record, or false when it is not open or not a regular file.
  bool regular(struct stat& info) const { return fd_ >= 0 && ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode); }
  // The file's first `count` bytes, read without moving its position;
  // false when it holds fewer.
  bool readHead(uint8_t* bytes, size_t count) const {
    size_t at = 0;
    while (at < count) {
      const ssize_t got = ::pread(fd_, bytes + at, count - at, static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      at += static_cast<size_t>(got);
    }
    return true;
  }
  bool readAll(std::vector<uint8_t>& bytes) const {
    size_t at = 0;
    while (at < bytes.size()) {
      const ssize_t got = ::read(fd_, bytes.data() + at, bytes.size() - at);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      at += static_cast<size_t>(got);
    }
    return true;
  }

 private:
  int fd_;
};

// What the layers of one archive have taken so far: the files read (by
// device and inode, however they are named) and their bytes.
struct LayerFiles {
  std::set<std::pair<dev_t, ino_t>> read;
  uint64_t bytes = 0;
};

// Opens `fileName`; with `layers`, a file already among them is not read
// again (`repeated` is set) and one past the layers' count or bytes is
// refused.
Abc::IArchive openOne(const std::string& fileName, IFactory::CoreType& coreType, LayerFiles* layers = nullptr,
                      bool* repeated = nullptr) {
  coreType = IFactory::kUnknown;
  const ArchiveFile file(fileName);
  struct stat info{};
  if (!file.regular(info)) return Abc::IArchive::invalid(fileName, "\"" + fileName + "\" is not a readable file");
  const auto size = static_cast<uint64_t>(info.st_size);
  if (size > kMaxArchiveBytes)
    return Abc::IArchive::invalid(fileName, "\"" + fileName + "\" is too large to read");
  if (layers) {
    if (!layers->read.insert({info.st_dev, info.st_ino}).second) {
      *repeated = true;
      return Abc::IArchive::invalid(fileName, "\"" + fileName + "\" is a layer already read");
    }
    if (layers->read.size() > kMaxLayers)
      return Abc::IArchive::invalid(fileName, "more than " + std::to_string(kMaxLayers) + " layers");
    if (size > kMaxArchiveBytes - layers->bytes)
      return Abc::IArchive::invalid(fileName, "the layers hold more than " + std::to_string(kMaxArchiveBytes) + " bytes");
    layers->bytes += size;
  }
  // The signature is told from the first bytes, before the file is read
  // whole.
  uint8_t head[8] = {};
  const bool headRead = file.readHead(head, sizeof head);
  if (headRead && std::memcmp(head, kHdf5Signature, 8) == 0) {
    coreType = IFactory::kHDF5;
    return Abc::IArchive::invalid(fileName, "\"" + fileName +
                                                "\" is an Alembic archive in the HDF5 layout, which this build "
                                                "does not read; export it again in the Ogawa layout");
  }
  if ((!headRead && !file.readHead(head, 5)) || std::memcmp(head, "Ogawa", 5) != 0)
    return Abc::IArchive::invalid(fileName, "\"" + fileName + "\" is not an Alembic archive");
  coreType = IFactory::kOgawa;
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return Abc::IArchive::invalid(fileName, "\"" + fileName + "\" (" + std::to_string(size) +
                                                " bytes) is larger than the memory left");
  }
  if (!file.readAll(bytes)) return Abc::IArchive::invalid(fileName, "\"" + fileName + "\" could not be read");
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
  // Layers are told apart by the file they name: one file under many
  // names is read once.
  LayerFiles files;
  std::vector<std::shared_ptr<const AbcCoreOgawa::ArchiveData>> layers;
  for (const std::string& name : fileNames) {
    bool repeated = false;
    Abc::IArchive archive = openOne(name, coreType, &files, &repeated);
    if (repeated) continue;
    if (!archive.valid()) return archive;
    layers.push_back(archive.getPtr());
  }
  if (layers.size() == 1) {
    coreType = kOgawa;
    return Abc::IArchive(layers.front());
  }
  std::string message;
  auto merged = AbcCoreOgawa::layerArchives(layers, message);
  if (!merged) return Abc::IArchive::invalid(fileNames.front(), "layered archive: " + message);
  coreType = kLayer;
  return Abc::IArchive(std::move(merged));
}

}  // namespace AbcCoreFactory
}  // namespace Alembic
