#include "payload/decompress_manager.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "installer_file_utils.h"
#include "kutils/streams/pfile_stream.h"
#include "payload/solid_decompressor.h"

using KUtils::ErrorCode;

namespace {

constexpr const char* kManagerInitWhere = "DecompressManager::init";
constexpr const char* kExtractWhere = "DecompressManager::extractFile";
constexpr const char* kInstallationsWhere = "DecompressManager::extractInstallations";
constexpr int64_t kMaxManaged32 = 0xFFFFFFFFll;

bool isEmpty(const char* text) { return text == nullptr || *text == '\0'; }

uint8_t* allocateBlock(int64_t size) { return static_cast<uint8_t*>(std::malloc(size_t(std::max<int64_t>(size, 1)))); }

// The error a read reports when the file holds fewer bytes than a size
// field claims; checked before anything is allocated.
ErrorCode truncatedRead(int64_t wanted, int64_t available) {
  return ErrorCode("InstallerFileUtils::readStream", -3, "Unexpected end of stream (read %lld of %lld bytes)",
                   (long long)std::max<int64_t>(available, 0), (long long)wanted);
}

}  // namespace

// --- helpers ---------------------------------------------------------------

namespace DecompressHelpers {

ErrorCode readCompressHeaders(const uint8_t* blob, int64_t length, bool solid, std::vector<FileInfo>& rows) {
  static constexpr const char* kWhere = "DecompressHelpers::readCompressHeaders";
  if (blob == nullptr) return ErrorCode(kWhere, -1, "No supplied data buffer!");
  int64_t offset = 0;
  for (;;) {
    if (length - offset < Payload::kEntryHeaderSize)
      return ErrorCode(kWhere, -4, "Buffer overflow (size: %lld, offset: %lld)!", (long long)length, (long long)offset);
    FileInfo row;
    std::memcpy(row.header.raw, blob + offset, Payload::kEntryHeaderSize);
    const uint32_t tag = row.header.tag();
    if (tag == Payload::kEndTag) return {};
    if (tag != Payload::kEntryTag) return ErrorCode(kWhere, -2, "Encountered invalid compressed file version!");
    const int64_t stored = row.header.storedSize();
    const int64_t room = length - offset - Payload::kEntryHeaderSize;
    // The walk only ever moves forward and every entry's data lies inside
    // the blob; a solid cabinet holds each file's bytes as they are.
    const bool badSolid = solid && !row.header.duplicate() && stored != row.header.uncompressedSize();
    if (stored < 0 || stored > room || badSolid)
      return ErrorCode(kWhere, -4, "Buffer overflow (size: %lld, offset: %lld)!", (long long)length, (long long)offset);
    row.offset = offset;
    rows.push_back(std::move(row));
    offset += Payload::kEntryHeaderSize + stored;
  }
}

ErrorCode decompressBlob(PStream& stream, int64_t length, int32_t count, int64_t available,
                         DecompressManager::EntryTable& table) {
  static constexpr const char* kWhere = "DecompressHelpers::decompressBlob";
  if (length <= 0 || count <= 0)
    return ErrorCode(kWhere, 3, "Invalid size specification for data blob reading (cs: %lld, cnt: %d)!",
                     (long long)length, count);
  if (length > available) {
    ErrorCode inner = truncatedRead(length, available);
    ErrorCode error;
    ErrorCode::wrap(error, inner, kWhere, -3, "Error in stream reading: %d", -3);
    return error;
  }
  HeapBlock blob;
  blob.data.reset(allocateBlock(length));
  blob.size = length;
  if (!blob.data)
    return ErrorCode(kWhere, -5, "Failed to allocate memory for the compressed binary blob (size: %lld, message: %s)",
                     (long long)length, std::strerror(ENOMEM));
  if (ErrorCode inner = InstallerFileUtils::readStream(&stream, length, blob.data.get())) {
    const int code = inner.getErrorCode(0);
    ErrorCode error;
    ErrorCode::wrap(error, inner, kWhere, -3, "Error in stream reading: %d", code);
    return error;
  }
  bool solid = false;
  if (std::unique_ptr<SolidDecompressor> decompressor{SolidDecompressor::create(blob.data.get(), blob.size)}) {
    ErrorCode error;
    void* cabinet = nullptr;
    uint64_t cabinetSize = 0;
    decompressor->decompressData(error, blob.data.get(), blob.size, &cabinet, &cabinetSize);
    if (error) return error;
    blob.data.reset(static_cast<uint8_t*>(cabinet));
    blob.size = int64_t(cabinetSize);
    solid = true;
  }
  std::vector<FileInfo> rows;
  // The count is a hint; the blob bounds how many entries can exist.
  rows.reserve(size_t(std::min<int64_t>(count, blob.size / Payload::kEntryHeaderSize + 1)));
  if (ErrorCode error = readCompressHeaders(blob.data.get(), blob.size, solid, rows)) return error;
  table.blob = std::move(blob);
  table.rows = std::move(rows);
  table.solid = solid;
  return {};
}

ErrorCode zlibDecompress(uint8_t* destination, uint64_t* capacityInOut, const uint8_t* source, uint64_t sourceLength) {
  static constexpr const char* kWhere = "DecompressHelpers::zlibDecompress";
  if (source == nullptr || sourceLength > uint64_t(kMaxManaged32) || *capacityInOut > uint64_t(kMaxManaged32))
    return ErrorCode(kWhere, -1, "Invalid input parameters for zlib decompression!");
  uLongf produced = uLongf(*capacityInOut);
  const int result = uncompress(destination, &produced, source, uLong(sourceLength));
  if (result != Z_OK) return ErrorCode(kWhere, result, "Encountered error in zlib decompression!");
  *capacityInOut = uint32_t(produced);
  return {};
}

}  // namespace DecompressHelpers

// --- entry tables ---------------------------------------------------------

int DecompressManager::EntryTable::findAlias(std::string_view alias) const {
  // Each duplicate hop restarts from the end; more hops than rows means the
  // chain runs in a circle.
  for (size_t hops = 0; hops <= rows.size(); ++hops) {
    int found = -1;
    for (int i = int(rows.size()) - 1; i >= 0; --i) {
      if (rows[size_t(i)].header.alias() == alias) {
        found = i;
        break;
      }
    }
    if (found < 0) return -1;
    if (!rows[size_t(found)].header.duplicate()) return found;
    alias = rows[size_t(found)].header.targetAlias();
  }
  return -1;
}

// --- the manager ----------------------------------------------------------

void DecompressManager::init(ErrorCode& error, const char* archivePath, int64_t payloadOffset, int loadFlags) {
  error = {};
  if (!isEmpty(archivePath) && payloadOffset >= 0) {
    m_fileName = KUtils::CharString(archivePath);
    m_payloadOffset = payloadOffset;
    if (m_state & kHeaderRead) {
      freeData();
      m_state = 0;
    }
  }
  if (m_fileName.length() == 0 || m_payloadOffset < 0) {
    error = ErrorCode(kManagerInitWhere, -1, "The decompression manager was not initialized properly! (offset: %lld)",
                      (long long)m_payloadOffset);
    return;
  }
  PFileStream stream;
  if (ErrorCode inner = stream.open(m_fileName.ptr(), PFileStream::GenericRead, PFileStream::ShareRead,
                                    PFileStream::ModeOpenExisting)) {
    ErrorCode::wrap(error, inner, kManagerInitWhere, -6, "Failed reading input file: %s", m_fileName.ptr());
    return;
  }
  const int64_t P = m_payloadOffset;
  const int64_t S = stream.GetSize();
  if (S < P || S - P < Payload::kPayloadHeaderSize) {
    error = ErrorCode(kManagerInitWhere, -4, "The supplied file offset %lld is bigger than the file size %lld!", (long long)P,
                      (long long)S);
    return;
  }
  if (ErrorCode inner = stream.Seek(P)) {
    ErrorCode::wrap(error, inner, kManagerInitWhere, -6, "Failed to seek provided offset: %lld", (long long)P);
    return;
  }
  if (!(m_state & kHeaderRead)) {
    Payload::PayloadHeader header;
    if ((error = InstallerFileUtils::readStream(&stream, Payload::kPayloadHeaderSize, header.raw))) return;
    if (!header.magicValid()) {
      error = ErrorCode(kManagerInitWhere, -3, "Binary header control values mismatch!");
      return;
    }
    m_header = header;
    m_state |= kHeaderRead;
  }
  const int64_t sectionsStart = P + Payload::kPayloadHeaderSize;
  if ((loadFlags & kLoadFirst) && !(m_state & kFirstLoaded) && m_header.firstLength() >= 1 && m_header.sectioned()) {
    if ((error = decompressBlob(stream, sectionsStart, m_header.firstLength(), m_header.firstCount(), m_first))) return;
    m_state |= kFirstLoaded;
  }
  if ((loadFlags & kLoadSecond) && !(m_state & kSecondLoaded) && m_header.secondLength() >= 1) {
    const int64_t position = sectionsStart + int64_t(m_header.firstLength());
    const int64_t length = m_header.sectioned() ? m_header.secondLength() : S - sectionsStart;
    if ((error = decompressBlob(stream, position, length, m_header.secondCount(), m_second))) return;
    m_state |= kSecondLoaded;
  }
  if ((loadFlags & kLoadInstallations) && !(m_state & kInstallationsLoaded) && m_header.installationsOffset() >= 1) {
    const int64_t I = m_header.installationsOffset();
    if (I >= S - P) {
      error = ErrorCode(kManagerInitWhere, -4, "The supplied installations header offset %lld is bigger than the file size %lld!",
                        (long long)(I > INT64_MAX - P ? INT64_MAX : P + I), (long long)S);
      return;
    }
    if ((error = extractInstallations(stream, P + I, S))) return;
    m_state |= kInstallationsLoaded;
  }
}

ErrorCode DecompressManager::decompressBlob(PStream& stream, int64_t position, int64_t length, int32_t count,
                                            EntryTable& table) {
  const int64_t size = stream.GetSize();
  // A position before the sections (a negative first-section length) or
  // beyond the file is no place a section can start.
  if (position < m_payloadOffset + Payload::kPayloadHeaderSize || position > size)
    return ErrorCode("DecompressManager::decompressBlob", -6, "Failed to seek in compressed stream.");
  if (ErrorCode inner = stream.Seek(position)) {
    ErrorCode error;
    ErrorCode::wrap(error, inner, "DecompressManager::decompressBlob", -6, "Failed to seek in compressed stream.");
    return error;
  }
  return DecompressHelpers::decompressBlob(stream, length, count, size - position, table);
}

ErrorCode DecompressManager::extractInstallations(PStream& stream, int64_t position, int64_t fileSize) {
  ErrorCode error;
  if (ErrorCode inner = stream.Seek(position)) {
    ErrorCode::wrap(error, inner, kInstallationsWhere, -6, "Failed to seek in stream.");
    return error;
  }
  Payload::InstallationsHeader header;
  if (ErrorCode inner = InstallerFileUtils::readStream(&stream, Payload::kInstallationsHeaderSize, header.raw)) {
    ErrorCode::wrap(error, inner, kInstallationsWhere, -6, "Failed to read in stream.");
    return error;
  }
  m_installationsHeader = header;
  const int32_t count = header.count();
  if (count < 0) return ErrorCode(kInstallationsWhere, -3, "Invalid number of installations.");
  if (count == 0) return {};
  const int64_t length = header.blobLength();
  const int64_t available = fileSize - position - Payload::kInstallationsHeaderSize;
  if (length < 0 || length > available) {
    ErrorCode inner = truncatedRead(length, available);
    ErrorCode::wrap(error, inner, kInstallationsWhere, -3, "Error in stream reading: %d", -3);
    return error;
  }
  HeapBlock blob;
  blob.data.reset(allocateBlock(length));
  blob.size = length;
  if (!blob.data)
    return ErrorCode(kInstallationsWhere, -5,
                     "Failed to allocate memory for the installations binary blob (size: %lld, message: %s)",
                     (long long)length, std::strerror(ENOMEM));
  if (length > 0) {
    if (ErrorCode inner = InstallerFileUtils::readStream(&stream, length, blob.data.get())) {
      const int code = inner.getErrorCode(0);
      ErrorCode::wrap(error, inner, kInstallationsWhere, -3, "Error in stream reading: %d", code);
      return error;
    }
  }
  std::vector<Payload::InstallationRecord> records;
  records.reserve(size_t(std::min<int64_t>(count, length / Payload::kInstallationRecordHeaderSize + 1)));
  int64_t offset = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (length - offset < Payload::kInstallationRecordHeaderSize)
      return ErrorCode(kInstallationsWhere, -3, "Unexpected end of data in installations blob");
    Payload::InstallationRecord record;
    std::memcpy(record.header, blob.data.get() + offset, Payload::kInstallationRecordHeaderSize);
    record.dataOffset = offset + Payload::kInstallationRecordHeaderSize;
    // The data must lie inside the blob too: a record never points outside
    // it nor moves the walk backwards.
    const int64_t dataLength = record.dataLength();
    if (dataLength < 0 || dataLength > length - record.dataOffset)
      return ErrorCode(kInstallationsWhere, -3, "Unexpected end of data in installations blob");
    offset = record.dataOffset + dataLength;
    records.push_back(record);
  }
  m_installationsBlob = std::move(blob);
  m_installations = std::move(records);
  return {};
}

void DecompressManager::freeData() {
  m_first = EntryTable();
  m_second = EntryTable();
  m_installationsBlob.reset();
  m_installations.clear();
  m_state &= kHeaderRead;
}

const DecompressManager::EntryTable* DecompressManager::lookup(std::string_view alias, int& index) const {
  if ((m_state & kFirstLoaded) && m_first.blob.data) {
    index = m_first.findAlias(alias);
    if (index >= 0) return &m_first;
  }
  if ((m_state & kSecondLoaded) && m_second.blob.data) {
    index = m_second.findAlias(alias);
    if (index >= 0) return &m_second;
  }
  index = -1;
  return nullptr;
}

void DecompressManager::extractFile(ErrorCode& error, const char* alias, uint64_t* outSize, void** outBuffer,
                                    FileInfo* outInfo) {
  error = {};
  if (isEmpty(alias)) {
    error = ErrorCode(kExtractWhere, 3, "Empty alias for decompressing file!");
    return;
  }
  int index = -1;
  const EntryTable* table = lookup(alias, index);
  if (table == nullptr) {
    error = ErrorCode(kExtractWhere, -7, "Could not find requested alias in compressed binary (%s)!", alias);
    return;
  }
  extractFileByIndex(error, *table, index, outSize, outBuffer, outInfo);
}

void DecompressManager::extractFileByIndex(ErrorCode& error, const EntryTable& table, int index, uint64_t* outSize,
                                           void** outBuffer, FileInfo* outInfo) {
  error = {};
  if (!table.blob.data || index < 0 || size_t(index) >= table.rows.size()) {
    error = ErrorCode(kExtractWhere, -4, "Invalid input parameters for file decompression (file index: %d).", index);
    return;
  }
  const FileInfo& row = table.rows[size_t(index)];
  const Payload::EntryHeader& header = row.header;
  if (header.duplicate()) {
    error = ErrorCode(kExtractWhere, 1, "Decompressed file is a duplicate. (flags: %x)", header.flags());
    return;
  }
  const int64_t stored = header.storedSize();
  if (stored <= 0) {
    error = ErrorCode(kExtractWhere, 2, "Decompressed file is empty. (size: %lld)", (long long)stored);
    return;
  }
  const int64_t uncompressed = header.uncompressedSize();
  if (uncompressed < 0 || (!table.solid && (uncompressed + 1024 > kMaxManaged32 || stored > kMaxManaged32))) {
    error = ErrorCode(kExtractWhere, -4, "Invalid input parameters for file decompression (file index: %d).", index);
    return;
  }
  const int64_t capacity = table.solid ? uncompressed : uncompressed + 1024;
  if (!table.solid && uncompressed > Payload::maxInflatedSize(stored)) {
    error = ErrorCode(kExtractWhere, -5, "Failed to allocate memory for the decompressed file (size: %lld, message: %s)",
                      (long long)capacity + 1, "larger than the stored data can expand to");
    return;
  }
  uint8_t* buffer = allocateBlock(capacity + 1);
  if (buffer == nullptr) {
    error = ErrorCode(kExtractWhere, -5, "Failed to allocate memory for the decompressed file (size: %lld, message: %s)",
                      (long long)capacity + 1, std::strerror(ENOMEM));
    return;
  }
  const uint8_t* data = table.blob.data.get() + row.offset + Payload::kEntryHeaderSize;
  uint64_t size = uint64_t(capacity);
  if (table.solid) {
    // The walk made sure stored == uncompressed bytes follow the header.
    std::memcpy(buffer, data, size_t(capacity));
  } else if (ErrorCode inner = DecompressHelpers::zlibDecompress(buffer, &size, data, uint64_t(stored))) {
    std::free(buffer);
    ErrorCode::wrap(error, inner, kExtractWhere, -1, "ZLib decompression error.");
    return;
  }
  buffer[size] = 0;
  std::free(*outBuffer);
  *outBuffer = buffer;
  *outSize = size;
  if (outInfo) *outInfo = row;
}

void DecompressManager::extractFileWithDigest(ErrorCode& error, const char* alias, uint64_t* outSize, void** outBuffer,
                                              uint8_t* digest) {
  FileInfo info;
  extractFile(error, alias, outSize, outBuffer, &info);
  if (!error && digest != nullptr) std::memcpy(digest, info.header.digest(), 16);
}

void DecompressManager::extractInstallationFile(ErrorCode& error, const char* alias, int64_t* outLength,
                                                const void** outData, Payload::InstallationRecord* outRecord) {
  static constexpr const char* kWhere = "DecompressManager::extractInstallationFile";
  error = {};
  if (isEmpty(alias)) {
    error = ErrorCode(kWhere, 3, "Empty alias for extracting file!");
    return;
  }
  for (const Payload::InstallationRecord& record : m_installations) {
    if (record.alias() == alias) {
      if (outRecord) *outRecord = record;
      *outLength = record.dataLength();
      *outData = m_installationsBlob.data.get() + record.dataOffset;
      return;
    }
  }
  error = ErrorCode(kWhere, -7, "Could not find requested installation alias (%s)!", alias);
}

void DecompressManager::getFileInfo(ErrorCode& error, FileInfo* outInfo, const char* alias) {
  static constexpr const char* kWhere = "DecompressManager::getFileInfo";
  error = {};
  if (isEmpty(alias)) {
    error = ErrorCode(kWhere, 3, "Empty alias for getting file info!");
    return;
  }
  int index = -1;
  const EntryTable* table = lookup(alias, index);
  if (table == nullptr) {
    error = ErrorCode(kWhere, -7, "Could not find alias for file info (%s)!", alias);
    return;
  }
  if (outInfo) *outInfo = table->rows[size_t(index)];
}

bool DecompressManager::hasFile(const char* alias) {
  int index = -1;
  return !isEmpty(alias) && lookup(alias, index) != nullptr;
}

bool DecompressManager::hasInstallation(const char* alias) {
  if (isEmpty(alias)) return false;
  return std::any_of(m_installations.begin(), m_installations.end(),
                     [&](const Payload::InstallationRecord& r) { return r.alias() == alias; });
}
