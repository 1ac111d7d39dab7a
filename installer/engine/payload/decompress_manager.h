#pragma once
// Access to the payload archive: the abstract FileManager and its
// implementation over an archive file, DecompressManager. Every size and
// offset read from the archive is checked against the bytes really present
// before it is used.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "kutils/strings/charstring.h"
#include "kutils/errors/error_code.h"
#include "payload/payload_format.h"

class PStream;

// A block from the C heap with its length.
struct HeapBlock {
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, Free> data;
  int64_t size = 0;
  void reset() {
    data.reset();
    size = 0;
  }
};

// One entry: its header's offset in the section blob and a copy of the
// header. The name stays empty.
struct FileInfo {
  KUtils::CharString name;
  int64_t offset = 0;
  Payload::EntryHeader header;
};

class FileManager {
 public:
  virtual ~FileManager() = default;
  // Load flags of init.
  static constexpr int kLoadSecond = 1;
  static constexpr int kLoadFirst = 2;
  static constexpr int kLoadInstallations = 4;

  virtual void init(KUtils::ErrorCode& error, const char* archivePath, int64_t payloadOffset, int loadFlags) = 0;
  virtual void freeData() = 0;
  // The buffer stored in *outBuffer replaces (and frees) the one it held; the
  // caller frees it with free(). A NUL follows its *outSize bytes.
  virtual void extractFile(KUtils::ErrorCode& error, const char* alias, uint64_t* outSize, void** outBuffer,
                           FileInfo* outInfo) = 0;
  virtual void extractFileWithDigest(KUtils::ErrorCode& error, const char* alias, uint64_t* outSize,
                                     void** outBuffer, uint8_t* digest) = 0;
  // *outData points into the manager's installations blob until freeData.
  virtual void extractInstallationFile(KUtils::ErrorCode& error, const char* alias, int64_t* outLength,
                                       const void** outData, Payload::InstallationRecord* outRecord) = 0;
  virtual void getFileInfo(KUtils::ErrorCode& error, FileInfo* outInfo, const char* alias) = 0;
  virtual bool hasFile(const char* alias) = 0;
  virtual bool hasInstallation(const char* alias) = 0;
};

class DecompressManager : public FileManager {
 public:
  // State bits.
  static constexpr uint32_t kHeaderRead = 1;
  static constexpr uint32_t kFirstLoaded = 2;
  static constexpr uint32_t kSecondLoaded = 4;
  static constexpr uint32_t kInstallationsLoaded = 8;

  struct EntryTable {
    HeapBlock blob;
    std::vector<FileInfo> rows;
    bool solid = false;
    // The index of the row that serves `alias` (following duplicates), or -1.
    int findAlias(std::string_view alias) const;
  };

  DecompressManager() = default;
  DecompressManager(const DecompressManager&) = delete;
  DecompressManager& operator=(const DecompressManager&) = delete;

  void init(KUtils::ErrorCode& error, const char* archivePath, int64_t payloadOffset, int loadFlags) override;
  void freeData() override;
  void extractFile(KUtils::ErrorCode& error, const char* alias, uint64_t* outSize, void** outBuffer,
                   FileInfo* outInfo) override;
  void extractFileWithDigest(KUtils::ErrorCode& error, const char* alias, uint64_t* outSize, void** outBuffer,
                             uint8_t* digest) override;
  void extractInstallationFile(KUtils::ErrorCode& error, const char* alias, int64_t* outLength, const void** outData,
                               Payload::InstallationRecord* outRecord) override;
  void getFileInfo(KUtils::ErrorCode& error, FileInfo* outInfo, const char* alias) override;
  bool hasFile(const char* alias) override;
  bool hasInstallation(const char* alias) override;

  const Payload::PayloadHeader& getHeader() const { return m_header; }
  uint32_t state() const { return m_state; }
  int64_t payloadOffset() const { return m_payloadOffset; }
  const std::vector<Payload::InstallationRecord>& installations() const { return m_installations; }
  const EntryTable& firstSection() const { return m_first; }
  const EntryTable& secondSection() const { return m_second; }

 private:
  KUtils::ErrorCode decompressBlob(PStream& stream, int64_t position, int64_t length, int32_t count,
                                   EntryTable& table);
  KUtils::ErrorCode extractInstallations(PStream& stream, int64_t position, int64_t fileSize);
  void extractFileByIndex(KUtils::ErrorCode& error, const EntryTable& table, int index, uint64_t* outSize,
                          void** outBuffer, FileInfo* outInfo);
  // The table and row serving `alias`: the first section, then the second.
  const EntryTable* lookup(std::string_view alias, int& index) const;

  EntryTable m_first;
  EntryTable m_second;
  HeapBlock m_installationsBlob;
  std::vector<Payload::InstallationRecord> m_installations;
  KUtils::CharString m_fileName;
  int64_t m_payloadOffset = -1;
  Payload::PayloadHeader m_header;
  Payload::InstallationsHeader m_installationsHeader;
  uint32_t m_state = 0;
};

namespace DecompressHelpers {

// Reads `length` bytes of a section (refusing a length beyond `available`
// bytes of the file before allocating), expands a solid container and walks
// the entry chain. On success the table holds the new blob and rows; on
// failure it keeps what it held.
KUtils::ErrorCode decompressBlob(PStream& stream, int64_t length, int32_t count, int64_t available,
                                 DecompressManager::EntryTable& table);
// The entry walk over a blob in memory. Every header lies inside the blob,
// every stored size is non-negative and its data inside the blob, and in a
// solid cabinet the stored size equals the uncompressed size.
KUtils::ErrorCode readCompressHeaders(const uint8_t* blob, int64_t length, bool solid,
                                      std::vector<FileInfo>& rows);
// Inflates one zlib stream; *capacityInOut is the room in, the produced
// length out.
KUtils::ErrorCode zlibDecompress(uint8_t* destination, uint64_t* capacityInOut, const uint8_t* source,
                                 uint64_t sourceLength);

}  // namespace DecompressHelpers
