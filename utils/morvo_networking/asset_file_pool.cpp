#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>

#include <kutils/files/file_utils.h>
#include <kutils/files/path_text.h>
#include <kutils/files/temp_files.h>

#include "morvo_networking/address_and_port.h"
#include "morvo_networking/asset_file.h"
#include "morvo_networking/err.h"
#include "morvo_networking_private/asset_file_impl.h"
#include "morvo_networking_private/unit_error.h"

namespace Morvo::Networking {

struct SpillRecord {
  Buffer memory;
  KUtils::CharString folder;
  KUtils::CharString name;
  // Kibibytes: -1 spill at once, 0 never spill.
  int32_t limit = -1;
  FileHandleRAII file;
};

namespace {

constexpr char kErrorUnit[] = "asset_file";
// The mixing pair of the library's temporary names.
constexpr uint64_t kMixConstant = KUtils::TempNameGenerator::kSeedConstant;
constexpr uint64_t kMixMultiplier = KUtils::TempNameGenerator::kMultiplier;

// The part of a ServiceProcessUniqueID shared by the whole process.
struct ProcessPart {
  uint32_t interfaceAddress = 0xFFFFFFFFu;
  uint32_t random = 0;
};

uint32_t likelyInterfaceAddress() {
  Err err;
  NetworkInterfaceInfo::Array interfaces;
  if (!NetworkInterfaceInfo::listLocalInterfaces(err, interfaces)) return 0xFFFFFFFFu;
  const NetworkInterfaceInfo* best = interfaces.findLikelyRealPublicInterface();
  if (!best) return 0xFFFFFFFFu;
  if (best->address.isV4()) {
    const uint8_t* b = best->address.v4Bytes();
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
  }
  uint8_t raw[4];
  std::memcpy(raw, &best->address, sizeof raw);
  return uint32_t{raw[0]} | uint32_t{raw[1]} << 8 | uint32_t{raw[2]} << 16 | uint32_t{raw[3]} << 24;
}

uint32_t processRandom() {
  const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  uint64_t x = static_cast<uint64_t>(ticks.count()) ^ kMixConstant;
  x ^= x >> 20;
  x ^= x << 41;
  x ^= x >> 5;
  x *= kMixMultiplier;
  x ^= x >> 20;
  x ^= x << 41;
  x ^= x >> 5;
  return static_cast<uint32_t>(x) * static_cast<uint32_t>((kMixMultiplier & 0xFFFF) << 16);
}

const ProcessPart& processPart() {
  static const ProcessPart part{likelyInterfaceAddress(), processRandom()};
  return part;
}

// A new empty file for spilled data, never one planted in its place.
bool createSpillFile(Err& err, FileHandleRAII& file, const KUtils::CharString& path) {
  deleteFileIfPresent(path.ptr());
  if (!file.create(err, true, path.ptr())) return false;
  file.setAutoDeleteOnClose(path.ptr());
  return file.truncateAt(0);
}

}  // namespace

void ServiceProcessUniqueID::generate(const void* object, int value) {
  const ProcessPart& part = processPart();
  values[0] = part.interfaceAddress;
  values[1] = (static_cast<uint32_t>(value) & 0x7FFF) | part.random;
  values[2] = static_cast<uint32_t>((reinterpret_cast<uintptr_t>(object) >> 3) & 0x3FFF);
  values[3] = static_cast<uint32_t>(::getpid()) & 0x3FFFFF;
}

// --- AssetFileImpl: spilling an ephemeral file

bool AssetFileImpl::applySpillRule(Err& err, const KUtils::CharString& folder, bool writeData) {
  if (!m_inMemory || m_spillLimit == 0) return true;
  if (m_spillLimit > 0 && m_stat.size < uint64_t(m_spillLimit) * 1024) return true;
  m_inMemory = false;
  const KUtils::CharString path = joinAssetPath(folder, m_specificPath);
  if (!path.ptr()) return UNIT_ERR(err, ErrFile, nullptr);
  if (!createSpillFile(err, m_handle, path)) return false;
  m_fullPath = path;
  if (writeData) {
    bool written = true;
    for (uint32_t index = 0; written && index < m_blockCount; ++index) {
      const uint64_t offset = uint64_t{index} * m_blockSize;
      written = m_handle.write(static_cast<const char*>(m_memory.pullup(Buffer::kAll)) + offset, blockLength(index));
    }
    m_memory.freeBuffer();
    if (!written) {
      m_flags |= WriteFailed;
      return UNIT_ERR(err, ErrFile, nullptr);
    }
  } else {
    m_present.assign(m_blockCount, false);
  }
  m_flags &= ~PositionValid;
  return true;
}

// --- AssetFilePoolRecord

KUtils::CharString AssetFilePoolRecord::ephemeralFolder() {
  if (storageFolder.ptr()) return storageFolder;
  // Not the shared temporary folder itself: names there are predictable.
  if (!privateFolder.ptr()) {
    const std::string prefix = std::string(KUtils::getTempFolder()) + "morvo_ephemeral_";
    KUtils::createTempDirectory(privateFolder, prefix.c_str());
  }
  return privateFolder;
}

KUtils::CharString AssetFilePoolRecord::nextEphemeralName() {
  char name[96];
  std::snprintf(name, sizeof name, ":%u-%u-%u-%u-%016llX", uniqueId.values[0], uniqueId.values[1],
                uniqueId.values[2], uniqueId.values[3], static_cast<unsigned long long>(nameCounter++));
  return KUtils::CharString(name);
}

AssetFileImpl* AssetFilePoolRecord::newFile(void* tag) {
  auto* file = new AssetFileImpl(owner, tag);
  if (threadSafe) file->enableThreadSafety();
  return file;
}

void AssetFilePoolRecord::forget(AssetFileImpl* file) {
  Table& table = (file->m_flags & AssetFileImpl::Ephemeral) ? ephemeral : regular;
  if (!file->m_poolKey.ptr()) return;
  const auto found = table.find(file->m_poolKey.ptr());
  if (found != table.end() && found.value() == file) table.erase(file->m_poolKey.ptr());
}

// --- AssetFilePool

AssetFilePool::AssetFilePool() : m_record(new AssetFilePoolRecord) { m_record->owner = this; }

AssetFilePool::~AssetFilePool() {
  if (m_record->createdStorageFolder) KUtils::removeDirectory(m_record->storageFolder.ptr());
  if (m_record->privateFolder.ptr()) KUtils::removeDirectory(m_record->privateFolder.ptr());
  delete m_record;
}

void AssetFilePool::enableThreadSafety() { m_record->threadSafe = 1; }

AssetFile::Ref AssetFilePool::newAssetFile(const KUtils::CharString& base, const KUtils::CharString& specific,
                                           void* tag) {
  if (!base.ptr() || !specific.ptr()) return {};
  const KUtils::CharString full = joinAssetPath(base, specific);
  if (!full.ptr()) return {};
  AssetFilePoolRecord::Guard guard(*m_record);
  const auto found = m_record->regular.find(full.ptr());
  if (found != m_record->regular.end()) {
    found.value()->addRefCount(1);
    return AssetFile::Ref::adopt(found.value());
  }
  AssetFileImpl* file = m_record->newFile(tag);
  AssetFile::Ref ref = AssetFile::Ref::adopt(file);
  if (!file->setPath(base, specific)) return {};
  file->m_poolKey = full;
  m_record->regular.insert(full.ptr(), file);
  return ref;
}

void* AssetFilePool::getPoolTag(const AssetFile::Ref& file) {
  return file ? AssetFileImpl::of(file.get())->m_tag : nullptr;
}

void AssetFilePool::listOwnedObjects(void* tag, KUtils::Table<AssetFile::Ref, 100>& out) {
  AssetFilePoolRecord::Guard guard(*m_record);
  for (AssetFilePoolRecord::Table* table : {&m_record->regular, &m_record->ephemeral}) {
    for (uint32_t slot = 0; slot < table->bucketCount(); ++slot) {
      if (!table->isUsed(slot)) continue;
      AssetFileImpl* file = AssetFilePoolRecord::Table::Iterator(table, slot).value();
      if (tag && file->m_tag != tag) continue;
      file->addRefCount(1);
      out.append(AssetFile::Ref::adopt(file));
    }
  }
}

mgbool AssetFilePool::setEphemeralStorageDirectory(Err& err, const char* folder) {
  if (err.hasError()) return false;
  if (!folder || !*folder) return UNIT_ERR(err, ErrInvalidArgument, nullptr);
  AssetFilePoolRecord::Guard guard(*m_record);
  if (m_record->storageFolder.ptr()) return UNIT_ERR(err, ErrAlreadyDone, nullptr);
  if (!KUtils::isDirectory(folder)) {
    if (const KUtils::ErrorCode created = KUtils::createPath(folder)) return err.setError(ErrFile, created);
    // Ephemeral files of the pool are for its owner only.
    ::chmod(KUtils::toNativePath(folder).c_str(), 0700);
    m_record->createdStorageFolder = true;
  }
  m_record->storageFolder = KUtils::CharString(folder);
  return true;
}

void AssetFilePool::enableEphemeralAndSpillBufferSupport(int value) {
  AssetFilePoolRecord::Guard guard(*m_record);
  if (m_record->ephemeralSupport) return;
  m_record->uniqueId.generate(this, value);
  m_record->ephemeralSupport = true;
}

AssetFile::Ref AssetFilePool::openEphemeralAssetFile(Err& err, uint32_t& blockSize, uint64_t size, const char* name,
                                                     int spillLimit, mgbool* alreadyExisted, void* tag) {
  if (err.hasError()) return {};
  if (!name || name[0] != ':') {
    UNIT_ERR(err, ErrInvalidArgument, nullptr);
    return {};
  }
  AssetFilePoolRecord::Guard guard(*m_record);
  const auto found = m_record->ephemeral.find(name);
  if (found != m_record->ephemeral.end()) {
    AssetFileImpl* file = found.value();
    file->addRefCount(1);
    blockSize = file->getBlockSize();
    if (alreadyExisted) *alreadyExisted = true;
    return AssetFile::Ref::adopt(file);
  }
  if (blockSize == 0) {
    UNIT_ERR(err, ErrInvalidArgument, nullptr);
    return {};
  }
  const std::optional<BlockGeometry> geometry = computeBlockGeometry(blockSize, size);
  if (!geometry) {
    UNIT_ERR(err, ErrInvalidArgument, nullptr);
    return {};
  }
  const KUtils::CharString folder = m_record->ephemeralFolder();
  if (!folder.ptr()) {
    UNIT_ERR(err, ErrFile, "No folder for ephemeral files");
    return {};
  }
  AssetFileImpl* file = m_record->newFile(tag);
  AssetFile::Ref ref = AssetFile::Ref::adopt(file);
  if (!file->setPath(folder, name)) {
    UNIT_ERR(err, ErrInvalidArgument, nullptr);
    return {};
  }
  file->m_stat = FileStatInfo{size, FileStatInfo::kUnknownStamp};
  file->applyGeometry(*geometry);
  blockSize = geometry->blockSize;
  file->m_inMemory = true;
  file->m_spillLimit = spillLimit;
  file->m_flags = AssetFileImpl::Ephemeral | AssetFileImpl::OpenForReceiving;
  file->m_missing = geometry->blockCount;
  if (size > 0) {
    file->m_present.assign(geometry->blockCount, false);
    if (!file->applySpillRule(err, folder, false)) return {};
  }
  file->m_poolKey = KUtils::CharString(name);
  m_record->ephemeral.insert(name, file);
  if (alreadyExisted) *alreadyExisted = false;
  return ref;
}

mgbool AssetFilePool::initializeSpillBuffer(Err& err, SpillBuffer& spill, int limit) {
  if (err.hasError()) return false;
  spill.freeBuffer();
  AssetFilePoolRecord::Guard guard(*m_record);
  if (!m_record->ephemeralSupport) return UNIT_ERR(err, ErrNotInitialized, nullptr);
  auto* record = new SpillRecord;
  record->folder = m_record->ephemeralFolder();
  record->name = m_record->nextEphemeralName();
  record->limit = limit;
  spill.m_record = record;
  return true;
}

// --- SpillBuffer

namespace {

// Moves the buffer to its file when it would pass its limit; false when the
// file cannot be made.
bool spillIfDue(SpillRecord& record, uint64_t incoming) {
  if (record.file.isOpen()) return true;
  if (record.limit == 0) return true;
  if (record.limit > 0 && record.memory.getLength() + incoming < uint64_t(record.limit) * 1024) return true;
  const KUtils::CharString path = joinAssetPath(record.folder, record.name);
  Err err;
  if (!path.ptr() || !createSpillFile(err, record.file, path)) {
    record.file.close();
    return false;
  }
  const uint64_t length = record.memory.getLength();
  const bool written = length == 0 || record.file.write(record.memory.pullup(Buffer::kAll), length);
  record.memory.freeBuffer();
  return written;
}

}  // namespace

mgbool SpillBuffer::append(const void* data, uint64_t n) {
  if (!m_record) m_record = new SpillRecord;
  if (n == 0) return true;
  if (!spillIfDue(*m_record, n)) return false;
  if (m_record->file.isOpen()) return m_record->file.write(data, n);
  m_record->memory.append(data, n);
  return true;
}

mgbool SpillBuffer::appendBuf(Buffer& buffer) {
  if (!m_record) m_record = new SpillRecord;
  const uint64_t n = buffer.getLength();
  if (n == 0) return true;
  if (!spillIfDue(*m_record, n)) return false;
  if (!m_record->file.isOpen()) {
    m_record->memory.appendBuf(buffer);
    return true;
  }
  const bool written = m_record->file.write(buffer.pullup(Buffer::kAll), n);
  buffer.freeBuffer();
  return written;
}

uint64_t SpillBuffer::getLength() const {
  if (!m_record) return 0;
  if (!m_record->file.isOpen()) return m_record->memory.getLength();
  uint64_t length = 0;
  return m_record->file.getFileLength(&length) ? length : ~uint64_t{0};
}

void SpillBuffer::freeBuffer() {
  delete m_record;
  m_record = nullptr;
}

}  // namespace Morvo::Networking
